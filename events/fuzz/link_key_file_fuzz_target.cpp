// Fuzz entry for link_key.txt: any file text through the reader
// (FindLinkKey), then a store and a removal of one peer's key.
// Built with libFuzzer under clang (FUZZ=ON); other builds replay the seed
// corpus in events_link_key_file_fuzz_replay.
//
// Input: octets 0-5 the peer's address, 6-21 its new key, the rest (at most
// 64 KiB) the file's text, written into a temporary folder of this program.
//
// Checked: no sanitizer report; every 12-character word of the text that
// names a record found before the store is found after it with the same
// key, unless it is the peer's address; after the store the peer's address
// is found with the new key (when the file was usable before); after the
// removal the other records are still found and the peer's is not.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "events/link_key_file.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "platform/os/tests/temp_dir.h"

namespace {

constexpr std::size_t kMostText = 64 * 1024;

const std::string& FilePath() {
    static const std::string path = os::testing::ProcessTempFolder("kv-fuzz-link-key-") + "/link_key.txt";
    return path;
}

// The reader's lines go to no log file (the default folder is "logfiles/" in
// the current folder).
LogHandlerInterface* Log() {
    static LogHandlerInterface* log = [] {
        common::test::SetLogFolder(std::string());
        return LogHandlerInterface::GetInstance("fuzz-link-key");
    }();
    return log;
}

bool SameKey(const events::LinkKeyResult& result, const uint8_t* key) {
    return result.status == events::LinkKeyLookup::kFound && std::memcmp(result.key, key, events::kLinkKeyLength) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t address[6] = {};
    uint8_t key[events::kLinkKeyLength] = {};
    std::size_t at = 0;
    for (uint8_t& octet : address) octet = at < size ? data[at++] : 0;
    for (uint8_t& octet : key) octet = at < size ? data[at++] : 0;
    const std::string text(reinterpret_cast<const char*>(data) + at, std::min(size - at, kMostText));

    const std::string& path = FilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return 0;  // no room for the input: nothing to check
    }
    const std::string peer = events::LinkKeyAddressText(address);

    // The records found now, by their address words.
    std::map<std::string, events::LinkKeyResult> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t\n\r\v\f", start);
        if (begin == std::string::npos) break;
        std::size_t end = text.find_first_of(" \t\n\r\v\f", begin);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(begin, end - begin);
        start = end;
        if (word.size() != 12 || word == peer || found.count(word) != 0 || found.size() >= 64) continue;
        const events::LinkKeyResult result = events::FindLinkKey(path, word, Log());
        if (result.status == events::LinkKeyLookup::kFound) found.emplace(word, result);
    }
    const events::LinkKeyResult peerBefore = events::FindLinkKey(path, peer, Log());
    const bool usable = !peerBefore.firstKeyUnusable;

    auto stillFound = [&] {
        for (const auto& [word, before] : found) {
            if (!SameKey(events::FindLinkKey(path, word, Log()), before.key)) std::abort();
        }
    };
    if (events::StoreLinkKey(path, address, key, Log())) {
        stillFound();
        if (usable && !SameKey(events::FindLinkKey(path, peer, Log()), key)) std::abort();
    }
    if (events::RemoveLinkKey(path, address, Log())) {
        stillFound();
        if (events::FindLinkKey(path, peer, Log()).status == events::LinkKeyLookup::kFound) std::abort();
    }
    return 0;
}
