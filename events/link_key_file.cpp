#include "events/link_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/common/log_handler.h"
#include "runtime/format_std_string.h"

namespace events {

namespace {

constexpr std::size_t kKeyDigits = 2 * kLinkKeyLength;
constexpr std::size_t kAddressDigits = 12;
// A store of this size holds tens of thousands of records; a larger file is
// read only up to here.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr const char* kRefusedLine = "link_key.txt is a symbolic link or not a regular file; it is not used.";

std::atomic<bool> g_renameFails{false};

struct Record {
    std::string key;
    std::string address;
};

enum class ReadStatus { kRead, kMissing, kUnreadable, kRefused };

// The file's words, whole; a symbolic link or a non-regular file is refused
// (opened without following links and without blocking on a FIFO).
ReadStatus ReadWords(const std::string& path, std::vector<std::string>& words) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::kMissing;
        return errno == ELOOP ? ReadStatus::kRefused : ReadStatus::kUnreadable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadStatus::kRefused;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxFileSize) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return ReadStatus::kRead;
}

bool IsHexDigits(const std::string& word, std::size_t count, bool upperOnly) {
    if (word.size() != count) return false;
    for (char c : word) {
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'F';
        const bool lower = c >= 'a' && c <= 'f';
        if (!digit && !upper && !(lower && !upperOnly)) return false;
    }
    return true;
}

bool IsWellFormed(const Record& record) {
    return IsHexDigits(record.key, kKeyDigits, false) && IsHexDigits(record.address, kAddressDigits, true);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

std::string KeyText(const uint8_t* key) {
    std::string text;
    for (std::size_t i = 0; i < kLinkKeyLength; ++i) text += formatStdString("%.2X", key[i]);
    return text;
}

// The records of the word list; an unpaired last word is a record without
// an address (malformed).
std::vector<Record> Records(const std::vector<std::string>& words) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        records.push_back({words[i], i + 1 < words.size() ? words[i + 1] : std::string()});
    }
    return records;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes text as the new file: a new file of mode 0600 next to path (made
// exclusively, never through a link), synced, then renamed over path.
bool ReplaceFile(const std::string& path, const std::string& text, LogHandlerInterface* log) {
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = formatStdString("%s.%d.%u.tmp", path.c_str(), static_cast<int>(::getpid()), counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not open link_key.txt");
        return false;
    }
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const bool renamed =
        written && closed && !g_renameFails.load() && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!renamed) {
        ::unlink(temporary.c_str());
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not store link_key.txt; the old file is left as it was.");
        return false;
    }
    return true;
}

// Rewrites the file without the address's records, with the extra record
// (if any) last. Nothing is written when the file is refused.
bool Rewrite(const std::string& path, const std::string& addressText, const Record* extra, LogHandlerInterface* log,
             bool* changed) {
    std::vector<std::string> words;
    const ReadStatus status = ReadWords(path, words);
    if (status == ReadStatus::kRefused) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, kRefusedLine);
        return false;
    }
    if (status == ReadStatus::kUnreadable) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not open link_key.txt");
        return false;
    }
    std::string text;
    bool dropped = false;
    int malformed = 0;
    for (const Record& record : Records(words)) {
        if (!IsWellFormed(record)) {
            ++malformed;
            continue;
        }
        if (record.address == addressText) {
            dropped = true;
            continue;
        }
        text += record.key + "\n" + record.address + "\n";
    }
    if (malformed > 0) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "link_key.txt: %d malformed record(s) dropped on rewriting.", malformed);
    }
    if (extra != nullptr) text += extra->key + "\n" + extra->address + "\n";
    *changed = extra != nullptr || dropped || malformed > 0;
    if (!*changed) return true;
    if (status == ReadStatus::kMissing && extra == nullptr) return true;
    return ReplaceFile(path, text, log);
}

}  // namespace

std::string LinkKeyAddressText(const uint8_t* address) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += formatStdString("%.2X", address[i]);
    return text;
}

LinkKeyResult FindLinkKey(const std::string& path, const std::string& addressText, LogHandlerInterface* log) {
    LinkKeyResult result;
    std::vector<std::string> words;
    switch (ReadWords(path, words)) {
        case ReadStatus::kMissing:
        case ReadStatus::kUnreadable: result.status = LinkKeyLookup::kNoFile; return result;
        case ReadStatus::kRefused: result.status = LinkKeyLookup::kRefused; return result;
        case ReadStatus::kRead: break;
    }
    result.status = LinkKeyLookup::kNotFound;
    if (words.empty() || words[0].size() != kKeyDigits) {
        result.firstKeyUnusable = true;
        return result;
    }
    const std::vector<Record> records = Records(words);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        if (record.address.empty()) break;  // a key word without an address ends the file
        // Only a well-formed address is ever shown; a misaligned file could
        // put a key word in its place.
        result.lastAddressWord = IsHexDigits(record.address, kAddressDigits, true) ? record.address : "(malformed)";
        if (!IsWellFormed(record)) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                        "link_key.txt: record %d skipped: not 32 hexadecimal digits and an "
                                        "address of 12 upper-case hexadecimal digits.",
                                        static_cast<int>(i + 1));
            continue;
        }
        if (record.address != addressText) continue;
        for (std::size_t k = 0; k < kLinkKeyLength; ++k) {
            result.key[k] = static_cast<uint8_t>(HexValue(record.key[2 * k]) << 4 | HexValue(record.key[2 * k + 1]));
        }
        result.status = LinkKeyLookup::kFound;
        return result;
    }
    return result;
}

bool StoreLinkKey(const std::string& path, const uint8_t* address, const uint8_t* key, LogHandlerInterface* log) {
    const Record record{KeyText(key), LinkKeyAddressText(address)};
    bool changed = false;
    return Rewrite(path, record.address, &record, log, &changed);
}

bool RemoveLinkKey(const std::string& path, const uint8_t* address, LogHandlerInterface* log) {
    bool changed = false;
    return Rewrite(path, LinkKeyAddressText(address), nullptr, log, &changed);
}

namespace test {
void SetLinkKeyRenameFails(bool fails) { g_renameFails.store(fails); }
}  // namespace test

}  // namespace events
