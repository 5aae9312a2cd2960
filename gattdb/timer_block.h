// The parameter block of a notification or indication timer: where its
// callback reads the attribute handle and the trigger condition (low byte;
// 0: send when the value changed, 1: on every expiry) at each expiry. The
// words belong to their owner (the DatabaseHelper's characteristic-handle
// words, or the timer helper's own block); the timer keeps only their
// addresses, so a new handle or condition written there applies from the
// next expiry on.
//
// THREAD-SAFETY: the words are read and written with atomic loads and stores
// (LoadTimerWord/StoreTimerWord) by the timer threads and the test-case thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace gattdb {

inline uint16_t LoadTimerWord(uint16_t* word) {
    return word == nullptr ? 0 : std::atomic_ref<uint16_t>(*word).load(std::memory_order_relaxed);
}

inline void StoreTimerWord(uint16_t* word, uint16_t value) {
    if (word != nullptr) std::atomic_ref<uint16_t>(*word).store(value, std::memory_order_relaxed);
}

struct TimerBlock {
    uint16_t* handle = nullptr;     // null: no block
    uint16_t* condition = nullptr;  // null: condition 0

    bool Missing() const { return handle == nullptr; }
    uint16_t Handle() const { return LoadTimerWord(handle); }
    uint8_t Condition() const { return static_cast<uint8_t>(LoadTimerWord(condition) & 0xFF); }
};

}  // namespace gattdb
