// The BR/EDR link-key store link_key.txt: records of two lines, the link key
// as 32 upper-case hexadecimal digits (key octet 0 first), then the peer
// address as 12 upper-case hexadecimal digits (address octet 0, the lowest,
// first), each line ended by "\n". Readers take whitespace-separated words,
// whole.
//
// Reading: the file is read whole (up to a sanity cap of 64 MiB). The first
// record whose address word equals the address text wins. A first key word
// that is not 32 characters long makes the file unusable for every request.
// A record is a word of 32 hexadecimal digits followed by a word of 12
// upper-case hexadecimal digits; a word that does not start one is skipped
// alone (a detail line), so the records after it are still found.
//
// Writing: every change rewrites the whole file atomically (a new file of
// mode 0600 made exclusively in the same folder, synced, then renamed over
// the old one); the peer's earlier records are dropped, the other records
// keep their order, and the words that are not part of a record stay where
// they were, one per line (an error line counts them); only when dropping
// the leading record would put a word without a key's length first (which
// would make the file unusable), the words before the next record go behind
// it. A file larger than
// the cap is not rewritten (an error line; it stays as it was). A
// link_key.txt that is a symbolic link or not a regular file is neither read
// nor written. An existing file of ours that others may read or write is
// made owner-only when it is first used (an error line).
//
// No key digit ever reaches a log line.
//
// THREAD-SAFETY: the functions keep no state; callers (the security handlers
// of one test-case thread) do not write one file from two threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class LogHandlerInterface;

namespace events {

inline constexpr std::size_t kLinkKeyLength = 16;

enum class LinkKeyLookup {
    kFound,
    kNotFound,   // no record for the address (or the first key word is unusable)
    kNoFile,     // the file is missing or cannot be opened
    kRefused,    // a symbolic link or not a regular file
};

struct LinkKeyResult {
    LinkKeyLookup status = LinkKeyLookup::kNoFile;
    uint8_t key[kLinkKeyLength] = {};
    // The last address word read (the "stored bd_addr" of the not-found line).
    std::string lastAddressWord;
    // True when the first key word did not have 32 characters.
    bool firstKeyUnusable = false;
};

// The 12-digit address text: octet 0 first, upper case, no separators.
std::string LinkKeyAddressText(const uint8_t* address);

// Looks the address text up in the file at path.
LinkKeyResult FindLinkKey(const std::string& path, const std::string& addressText, LogHandlerInterface* log);

// Replaces the address's records with one holding key (appended last).
// False (an error line written) when the file could not be rewritten; the
// old file then stays as it was.
bool StoreLinkKey(const std::string& path, const uint8_t* address, const uint8_t* key, LogHandlerInterface* log);

// Drops the address's records. True when the file is missing, had none of
// them, or was rewritten without them.
bool RemoveLinkKey(const std::string& path, const uint8_t* address, LogHandlerInterface* log);

namespace test {
// Makes the rename step of the next rewrites fail (as a full disk or a
// vanished folder would).
void SetLinkKeyRenameFails(bool fails);
// Lowers the read cap (0: the default) so that tests reach it with small files.
void SetLinkKeyFileCap(std::size_t octets);
}  // namespace test

}  // namespace events
