// Sink bits and the level filter: see log_sinks.h.
#include "platform/common/log_sinks.h"

#include <map>
#include <mutex>

namespace common::detail {

// Files may be on until the first line finds out.
std::atomic<uint32_t> g_logSinks{kSinkFiles};

namespace {

struct LevelFilter {
    std::mutex lock;
    std::map<int, uint32_t> masks;  // category -> levels written
};

// Allocated on first use and never deleted, so a thread that still logs while static objects are
// destroyed at exit finds a live mutex and map.
LevelFilter& Filter() {
    static LevelFilter* filter = new LevelFilter;
    return *filter;
}

}  // namespace

void SetLogSink(uint32_t bit, bool on) {
    if (on) {
        g_logSinks.fetch_or(bit, std::memory_order_acq_rel);
    } else {
        g_logSinks.fetch_and(~bit, std::memory_order_acq_rel);
    }
}

bool LevelWritten(int category, int level) {
    LevelFilter& filter = Filter();
    std::lock_guard<std::mutex> guard(filter.lock);
    auto it = filter.masks.find(category);
    // A category without an entry passes. Otherwise one shared bit is enough: with mask 0x6, level
    // 4 is written (4 & 6 = 4) and level 1 is dropped (1 & 6 = 0).
    return it == filter.masks.end() || (static_cast<uint32_t>(level) & it->second) != 0;
}

void SetLevelMask(int category, std::optional<uint32_t> mask) {
    LevelFilter& filter = Filter();
    std::lock_guard<std::mutex> guard(filter.lock);
    if (mask) {
        filter.masks[category] = *mask;
    } else {
        filter.masks.erase(category);
    }
    // Updated while the lock is held, so the bit agrees with the map; LineWanted consults the map
    // only when the bit is set.
    SetLogSink(kLevelFilterOn, !filter.masks.empty());
}

void ClearLevelMasks() {
    LevelFilter& filter = Filter();
    std::lock_guard<std::mutex> guard(filter.lock);
    filter.masks.clear();
    SetLogSink(kLevelFilterOn, false);
}

}  // namespace common::detail
