// Fuzz entry for the INI and registry-file readers and the INI writer: a file
// as a user or an installer leaves it, read for a section and key, written
// and read back. Built with libFuzzer under clang (FUZZ=ON); other builds
// replay the seed corpus in os_profile_fuzz_replay.
//
// Input: octet 0 gives the size of the read buffer (bits 0-4, 0 to 31); the
// rest is four texts separated by zero octets: the file, a section, a key and
// a value. The file is written to a private folder and serves as the INI
// file and as the registry file.
//
// Checked: the string read fits its buffer, is zero-terminated and is the
// start of the value read as a whole; the registry's install path ends with
// '/'. A write of a name and value that the writer's rules allow (a section
// without "[]", a key without "=" that does not begin with ';' or '[',
// neither with blanks around it nor empty, nothing with a line break) succeeds, and reading the key back gives the
// value (without blanks around it, as reads trim them); the keys read before
// in other sections read the same after it.
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/profile.h"

namespace {

// A private folder, removed when the program ends (its name is never freed,
// so the removal can still read it).
const std::string& Folder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/kv_profile_fuzz_XXXXXX";
        auto* made = new std::string(::mkdtemp(pattern));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return made;
    }();
    return *folder;
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool Writable(const std::string& section, const std::string& key, const std::string& value) {
    return !section.empty() && !key.empty() && section.find_first_of("[]\r\n") == std::string::npos &&
           key.find_first_of("=\r\n") == std::string::npos && key[0] != ';' && key[0] != '[' &&
           value.find_first_of("\r\n") == std::string::npos &&
           Trimmed(section) == section && Trimmed(key) == key;
}

// The "[section]" names and "key=" names of a text, as probes for reads.
std::vector<std::pair<std::string, std::string>> Probes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> probes;
    std::string section;
    size_t start = 0;
    while (start < text.size() && probes.size() < 8) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.size() >= 2 && line[0] == '[' && line.find(']') != std::string::npos) {
            section = Trimmed(line.substr(1, line.find(']') - 1));
        } else if (line.find('=') != std::string::npos && !line.empty() && line[0] != ';') {
            probes.emplace_back(section, Trimmed(line.substr(0, line.find('='))));
        }
    }
    return probes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t bufferSize = data[0] & 0x1F;
    std::vector<std::string> texts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 4) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    texts.resize(4);
    const std::string& text = texts[0];
    const std::string& section = texts[1];
    const std::string& key = texts[2];
    const std::string& value = texts[3];

    const std::string file = Folder() + "/fuzz.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::setenv("KV_REGISTRY_FILE", file.c_str(), 1);

    const std::string whole = os::GetProfileString(section, key, "\x01", file);
    std::unique_ptr<char[]> buffer(new char[bufferSize == 0 ? 1 : bufferSize]);
    const uint32_t copied = os::GetPrivateProfileString(section, key, "\x01", buffer.get(), bufferSize, file);
    if (bufferSize == 0) {
        if (copied != 0) std::abort();
    } else if (copied >= bufferSize || buffer[copied] != '\0' || whole.compare(0, copied, buffer.get(), copied) != 0 ||
               copied != std::min<size_t>(whole.size(), bufferSize - 1)) {
        std::abort();
    }
    (void)os::GetPrivateProfileInt(section, key, -1, file);
    std::string registryValue;
    (void)os::RegQueryString(section, key, registryValue);
    const std::string install = os::InstallPath();
    if (install.empty() || install.back() != '/') std::abort();

    if (!Writable(section, key, value)) {
        (void)os::WritePrivateProfileString(section, key, value, file);
        return 0;
    }
    // Other keys, as read before the write.
    std::vector<std::pair<std::string, std::string>> others;
    std::vector<std::string> before;
    for (const auto& probe : Probes(text)) {
        if (strcasecmp(probe.first.c_str(), section.c_str()) == 0) continue;
        others.push_back(probe);
        before.push_back(os::GetProfileString(probe.first, probe.second, "\x01", file));
    }
    if (!os::WritePrivateProfileString(section, key, value, file)) std::abort();
    if (os::GetProfileString(section, key, "\x01", file) != Trimmed(value)) std::abort();
    for (size_t i = 0; i < others.size(); ++i) {
        if (os::GetProfileString(others[i].first, others[i].second, "\x01", file) != before[i]) std::abort();
    }
    return 0;
}
