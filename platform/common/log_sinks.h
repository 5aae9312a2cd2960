// Who takes a log line right now: the log files, the test capture, the host's
// log callback. AppSetting_WriteVroLog asks LineWanted before it formats
// anything, so a line nobody takes costs a load and a test, no formatting and
// no copy.
//
// The bits are kept by the owners of the sinks: the log files clear theirs
// when there is no log folder or it cannot be written (and set it again when
// the files are closed or the folder changes), the test controls keep the
// capture bit, the host link the host bit. A level filter (test controls)
// drops lines of a category whose level it does not list, from every sink.
//
// THREAD-SAFETY: every function may be called from any thread. A sink that
// is switched on while another thread logs may miss that thread's line.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace common::detail {

inline constexpr uint32_t kSinkFiles = 0x1;
inline constexpr uint32_t kSinkCapture = 0x2;
inline constexpr uint32_t kSinkHost = 0x4;
inline constexpr uint32_t kAnySink = kSinkFiles | kSinkCapture | kSinkHost;
inline constexpr uint32_t kLevelFilterOn = 0x8;

// The sink bits; defined in the library (visible to modules built with hidden
// symbols, which inline LineWanted).
extern __attribute__((visibility("default"))) std::atomic<uint32_t> g_logSinks;

inline uint32_t LogSinks() { return g_logSinks.load(std::memory_order_acquire); }
void SetLogSink(uint32_t bit, bool on);

// False when the level filter drops lines of this category and level.
__attribute__((visibility("default"))) bool LevelWritten(int category, int level);

// True when some sink takes a line of this category and level.
inline bool LineWanted(int category, int level) {
    const uint32_t sinks = LogSinks();
    if ((sinks & kAnySink) == 0) return false;
    return (sinks & kLevelFilterOn) == 0 || LevelWritten(category, level);
}

// Level filter: lines of the category are written only when (level & mask)
// is not 0; nullopt removes the category's filter.
void SetLevelMask(int category, std::optional<uint32_t> mask);
void ClearLevelMasks();

}  // namespace common::detail
