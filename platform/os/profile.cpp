// The registry stand-in and INI files: one small INI engine for both.
//
// Files are read whole (up to kMaxIniBytes) and parsed on every call, so a
// change by another process is seen at once. Writes hold one process-wide
// lock, write a temporary file beside the target and rename it over the
// target, so a reader never sees a half-written file.
#include "platform/os/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/library.h"

namespace os {
namespace {

// Larger files are not INI files of this system; they read as empty and are not rewritten.
constexpr size_t kMaxIniBytes = 1u << 20;

std::mutex& WriteLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The lines of a file; nullopt when it is missing, unreadable or too large.
// *crlf (when given) tells whether its first line ends with "\r\n".
std::optional<std::vector<std::string>> ReadLines(const std::string& file, bool* crlf = nullptr) {
    if (file.empty()) return std::nullopt;
    // Non-blocking, so a name that turns out to be a pipe cannot hang the read.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxIniBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    if (crlf != nullptr) {
        const size_t newline = data.find('\n');
        *crlf = newline != std::string::npos && newline > 0 && data[newline - 1] == '\r';
    }
    std::vector<std::string> lines;
    std::istringstream stream(data);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    auto close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// "key=value" of a line; false for blank lines, comments and lines without '='.
bool SplitEntry(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t.front() == ';') return false;
    auto eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Matches a section name; sectionMatches decides which names count.
template <typename SectionMatches>
std::optional<std::string> FindValue(const std::vector<std::string>& lines, SectionMatches sectionMatches,
                                     const std::string& key) {
    bool inSection = false;
    for (const auto& line : lines) {
        if (auto name = SectionName(line)) {
            inSection = sectionMatches(*name);
            continue;
        }
        std::string k, v;
        if (inSection && SplitEntry(line, k, v) && EqualIgnoringCase(k, key)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key, const std::string& file) {
    auto lines = ReadLines(ToNativePath(file));
    if (!lines) return std::nullopt;
    return FindValue(*lines, [&](const std::string& name) { return EqualIgnoringCase(name, section); }, key);
}

bool SafeName(const std::string& text, const char* forbidden) {
    return text.find_first_of(forbidden) == std::string::npos;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A fresh temporary file (never through an existing name or link) with the
// target's permissions, then a rename over the target.
bool WriteFileAtomically(const std::string& file, const std::vector<std::string>& lines, const char* lineEnd) {
    static std::atomic<unsigned> counter{0};
    std::string temp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    std::string data;
    for (const auto& line : lines) data += line + lineEnd;
    bool ok = WriteAll(fd, data);
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string RegistryFile() {
    if (const char* env = std::getenv("KV_REGISTRY_FILE"); env != nullptr && env[0] != '\0') return env;
    return ModuleFolderOf(reinterpret_cast<const void*>(&RegistryFile)) + "registry.ini";
}

uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

}  // namespace

bool RegQueryString(const std::string& key, const std::string& value, std::string& out) {
    auto lines = ReadLines(RegistryFile());
    if (!lines) return false;
    auto matches = [&](const std::string& name) {
        return EqualIgnoringCase(name, "HKLM\\" + key) || EqualIgnoringCase(name, "HKEY_LOCAL_MACHINE\\" + key);
    };
    auto found = FindValue(*lines, matches, value);
    if (!found) return false;
    out = *found;
    return true;
}

std::string InstallPath() {
    std::string path;
    if (!RegQueryString(kProductRegistryKey, "InstallPath", path) || path.empty()) {
        return ModuleFolderOf(reinterpret_cast<const void*>(&InstallPath));
    }
    path = ToNativePath(path);
    if (path.back() != '/') path += '/';
    return path;
}

uint32_t GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                                 char* buffer, uint32_t size, const std::string& file) {
    return CopyOut(GetProfileString(section, key, fallback, file), buffer, size);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                             const std::string& file) {
    auto value = ReadValue(section, key, file);
    return value ? *value : fallback;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback, const std::string& file) {
    auto value = ReadValue(section, key, file);
    if (!value) return fallback;
    // The leading decimal number, clamped to int; no digits give 0.
    long long number = std::strtoll(value->c_str(), nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file) {
    // Names and values that would break the line structure are refused, and
    // so is a key whose line would read as a comment or a section header.
    if (section.empty() || key.empty() || !SafeName(section, "[]\r\n") || !SafeName(key, "=\r\n") ||
        key.front() == ';' || key.front() == '[' ||
        !SafeName(value, "\r\n") || Trim(key) != key || Trim(section) != section || file.empty()) {
        return false;
    }
    const std::string path = ToNativePath(file);
    std::lock_guard lock(WriteLock());
    // The rename would replace a symbolic link by a plain file (and cut the
    // link to wherever the user keeps the real file): such a file is not
    // rewritten.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::fprintf(stderr, "os: the INI file %s is a symbolic link; it is not rewritten\n", path.c_str());
        errno = ELOOP;
        return false;
    }
    std::vector<std::string> lines;
    bool crlf = false;  // a new file gets "\n"; an existing one keeps its line ends
    if (::access(path.c_str(), F_OK) == 0) {
        auto existing = ReadLines(path, &crlf);
        if (!existing) return false;  // unreadable or too large: leave it as it is
        lines = std::move(*existing);
    }
    const char* lineEnd = crlf ? "\r\n" : "\n";
    const std::string entry = key + "=" + value;
    bool inSection = false;
    size_t sectionEnd = std::string::npos;  // index after the section's last entry line
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            if (inSection) break;
            inSection = EqualIgnoringCase(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::string k, v;
        if (SplitEntry(lines[i], k, v)) {
            if (EqualIgnoringCase(k, key)) {
                lines[i] = entry;
                return WriteFileAtomically(path, lines, lineEnd);
            }
            sectionEnd = i + 1;
        } else if (!Trim(lines[i]).empty()) {
            sectionEnd = i + 1;
        }
    }
    if (sectionEnd != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    return WriteFileAtomically(path, lines, lineEnd);
}

}  // namespace os
