#include "events/link_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "platform/os/replacing_file.h"

namespace events {

namespace {

constexpr std::size_t kKeyDigits = 2 * kLinkKeyLength;
constexpr std::size_t kAddressDigits = 12;
// A sanity cap far above any real store (a record takes 46 octets, so this
// holds over a million records). A larger file is read only up to here and
// never rewritten, so nothing past the cap is lost.
constexpr std::size_t kDefaultMaxFileSize = std::size_t{64} << 20;
constexpr const char* kRefusedLine = "link_key.txt is a symbolic link or not a regular file; it is not used.";

std::atomic<bool> g_renameFails{false};
std::atomic<std::size_t> g_maxFileSize{kDefaultMaxFileSize};

struct Record {
    std::string key;
    std::string address;
};

// One piece of the file in its order: a record, or a word that does not
// start one (kept as it is by a rewrite).
struct Entry {
    Record record;
    std::string stray;  // non-empty for a word that is not part of a record
    std::size_t word = 0;  // 1-based position of the entry's first word
};

enum class ReadStatus { kRead, kMissing, kUnreadable, kRefused };

struct FileWords {
    std::vector<std::string> words;
    bool cut = false;  // the file is larger than the cap; only its start was read
};

// The file's words, whole; a symbolic link or a non-regular file is refused
// (opened without following links and without blocking on a FIFO). A file of
// ours that others may read or write is made owner-only (logged once, as the
// next use finds it owner-only).
ReadStatus ReadWords(const std::string& path, FileWords& file, LogHandlerInterface* log) {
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
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        if (::fchmod(fd, info.st_mode & 0700) == 0) {
            log->WriteLine(kvlog::kEngine, kvlog::kError,
                           "link_key.txt could be read by others; it is now readable by its owner only.");
        }
    }
    const std::size_t cap = g_maxFileSize.load();
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() + static_cast<std::size_t>(n) > cap) {
            text.append(buffer, cap - text.size());
            file.cut = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (file.cut) {
        // The word the cap cut through is not taken.
        while (!text.empty() && !std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    }
    std::vector<std::string>& words = file.words;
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

// The file's records and the words between them, in order. A record is a
// word of 32 hexadecimal digits followed by one of 12 upper-case hexadecimal
// digits; any other word is a stray one, and the search for the next record
// goes on at the word after it, so one stray word hides nothing behind it.
std::vector<Entry> Entries(const std::vector<std::string>& words) {
    std::vector<Entry> entries;
    std::size_t i = 0;
    while (i < words.size()) {
        Entry entry;
        entry.word = i + 1;
        if (i + 1 < words.size() && IsWellFormed(Record{words[i], words[i + 1]})) {
            entry.record = {words[i], words[i + 1]};
            i += 2;
        } else {
            entry.stray = words[i];
            i += 1;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Writes text as the new file: a new file of mode 0600 next to path (made
// exclusively, never through a link), synced, then renamed over path.
bool ReplaceFile(const std::string& path, const std::string& text, LogHandlerInterface* log) {
    os::ReplacingFile file;
    if (!file.Open(path, 0600)) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not open link_key.txt");
        return false;
    }
    if (!file.Write(text) || g_renameFails.load() || !file.Commit()) {
        file.Abandon();
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not store link_key.txt; the old file is left as it was.");
        return false;
    }
    return true;
}

// Rewrites the file without the address's records, with the extra record
// (if any) last. Nothing is written when the file is refused.
bool Rewrite(const std::string& path, const std::string& addressText, const Record* extra, LogHandlerInterface* log,
             bool* changed) {
    FileWords file;
    const ReadStatus status = ReadWords(path, file, log);
    if (status == ReadStatus::kRefused) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, kRefusedLine);
        return false;
    }
    if (status == ReadStatus::kUnreadable) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not open link_key.txt");
        return false;
    }
    if (file.cut) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "link_key.txt is larger than %d octets; it is not rewritten and stays as it was.",
                                    static_cast<int>(g_maxFileSize.load()));
        return false;
    }
    // The new file's pieces in order: stray words, one per line, and records.
    std::vector<std::string> pieces;
    std::size_t firstRecord = std::string::npos;  // index in pieces
    bool dropped = false;
    int kept = 0;
    auto addRecord = [&](const Record& record) {
        if (firstRecord == std::string::npos) firstRecord = pieces.size();
        pieces.push_back(record.key + "\n" + record.address + "\n");
    };
    for (const Entry& entry : Entries(file.words)) {
        if (!entry.stray.empty()) {
            // Words the reader does not take as a record stay, one per line.
            ++kept;
            pieces.push_back(entry.stray + "\n");
            continue;
        }
        if (entry.record.address == addressText) {
            dropped = true;
            continue;
        }
        addRecord(entry.record);
    }
    if (extra != nullptr) addRecord(*extra);
    // The reader takes a file only while its first word has the length of a
    // key. A usable file whose leading record is dropped keeps the stray
    // words that followed it behind the next record, so the rewrite does not
    // make the records left (and the one stored) unusable.
    const bool usableBefore = !file.words.empty() && file.words[0].size() == kKeyDigits;
    if (usableBefore && firstRecord != std::string::npos && firstRecord > 0 &&
        pieces[0].size() != kKeyDigits + 1) {
        std::rotate(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(firstRecord),
                    pieces.begin() + static_cast<std::ptrdiff_t>(firstRecord) + 1);
    }
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    *changed = extra != nullptr || dropped;
    if (!*changed) return true;
    if (kept > 0) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "link_key.txt: %d word(s) that are not part of a record kept on rewriting.", kept);
    }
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
    FileWords file;
    switch (ReadWords(path, file, log)) {
        case ReadStatus::kMissing:
        case ReadStatus::kUnreadable: result.status = LinkKeyLookup::kNoFile; return result;
        case ReadStatus::kRefused: result.status = LinkKeyLookup::kRefused; return result;
        case ReadStatus::kRead: break;
    }
    result.status = LinkKeyLookup::kNotFound;
    const std::vector<std::string>& words = file.words;
    if (words.empty() || words[0].size() != kKeyDigits) {
        result.firstKeyUnusable = true;
        return result;
    }
    for (const Entry& entry : Entries(words)) {
        if (!entry.stray.empty()) {
            if (entry.word == words.size()) break;  // a last word without a partner ends the file
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                        "link_key.txt: word %d skipped: it does not start a record of 32 "
                                        "hexadecimal digits and an address of 12 upper-case hexadecimal digits.",
                                        static_cast<int>(entry.word));
            continue;
        }
        const Record& record = entry.record;
        result.lastAddressWord = record.address;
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
void SetLinkKeyFileCap(std::size_t octets) { g_maxFileSize.store(octets == 0 ? kDefaultMaxFileSize : octets); }
}  // namespace test

}  // namespace events
