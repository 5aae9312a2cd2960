// Two diagnostics of the SCO paths that the drivers do not call: a gatherer
// of SCO bytes that writes what it gathered to "mbuf_log.txt" in the current
// folder once its buffer is full, and an appender of text lines to
// "logfiles/hacklog.txt".
//
// ScoGatherer: Gather appends a piece while it fits in the 153 599-byte
// buffer; the first piece that would not fit writes the file instead (the
// caller's text and the totals on the first line, then every gathered byte
// as "%.2X ", a new paragraph starting wherever that byte and the next two
// equal the 3-byte pattern) and nothing is gathered after that.
//
// THREAD-SAFETY: ScoGatherer's members may be called from any thread (one
// lock); AppendHackLog may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zt {

inline constexpr size_t kScoGatherSize = 153599;
inline constexpr const char* kScoGatherFile = "mbuf_log.txt";
inline constexpr const char* kHackLogFile = "logfiles/hacklog.txt";

class ScoGatherer {
public:
    ScoGatherer();

    // True when the piece was gathered; false once the file was written
    // (the piece that did not fit writes it) or nothing is gathered any more.
    bool Gather(const std::string& caller, const uint8_t* data, size_t length, uint64_t received,
                uint64_t transmitted);
    // The 3 bytes that start a paragraph in the file (the SCO header).
    void SetPattern(const std::array<uint8_t, 3>& pattern);
    size_t Gathered() const;
    bool Written() const;

    // The text written to the file (tests; also used by Gather).
    static std::string Render(const std::string& caller, const std::vector<uint8_t>& bytes,
                              const std::array<uint8_t, 3>& pattern, uint64_t received, uint64_t transmitted);

    // The process-wide gatherer.
    static ScoGatherer& Instance();

private:
    mutable std::mutex lock_;
    std::vector<uint8_t> bytes_;          // guarded by lock_
    std::array<uint8_t, 3> pattern_{};    // guarded by lock_
    bool done_ = false;                   // guarded by lock_
};

// Appends "<text>\n" to logfiles/hacklog.txt (made owner-only); false when
// the file cannot be written.
bool AppendHackLog(const std::string& text);

}  // namespace zt
