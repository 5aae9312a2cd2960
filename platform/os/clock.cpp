// The clock seam. System time runs Speed() times faster than the steady
// clock; the tick count stays continuous when the speed changes.
#include "platform/os/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/os/handle.h"

namespace os::clock {
namespace {

using Steady = std::chrono::steady_clock;

// The base the tick count is reckoned from is read without a lock: every
// thread that logs or times something reads the clock, and a lock would make
// them wait for each other. SetSpeed, the only writer, rewrites the base
// between two steps of sequence (odd while it writes); a reader that sees
// sequence change reads again.
struct ClockState {
    std::mutex mutex;                    // SetSpeed and the observer
    std::atomic<uint32_t> sequence{0};   // odd while the base is rewritten
    std::atomic<int64_t> baseNanos{Steady::now().time_since_epoch().count()};  // real time of the last speed change
    std::atomic<uint64_t> baseMicros{0};  // system microseconds at base
    std::atomic<uint32_t> speed{1};
    SleepObserver observer;  // guarded by mutex
};

// Never destroyed: other modules may read the clock from their exit code.
ClockState& State() {
    static ClockState* state = new ClockState;
    return *state;
}

// Starts the tick count when the library is loaded.
[[maybe_unused]] const bool g_started = (State(), true);

uint64_t SystemMicrosAt(int64_t nowNanos, int64_t baseNanos, uint64_t baseMicros, uint32_t speed) {
    const int64_t real = nowNanos > baseNanos ? (nowNanos - baseNanos) / 1000 : 0;
    return baseMicros + static_cast<uint64_t>(real) * speed;
}

int64_t CoarseNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t SteadyNanos() { return Steady::now().time_since_epoch().count(); }

// The steady clock counts CLOCK_MONOTONIC nanoseconds, the epoch of both.
uint64_t SystemMicrosNow(ClockState& s, int64_t (*nowNanos)() = SteadyNanos) {
    for (;;) {
        const uint32_t before = s.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        // Taken after the even sequence: a base written before it is older.
        const int64_t now = nowNanos();
        const int64_t base = s.baseNanos.load(std::memory_order_relaxed);
        const uint64_t micros = s.baseMicros.load(std::memory_order_relaxed);
        const uint32_t speed = s.speed.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.sequence.load(std::memory_order_relaxed) == before) return SystemMicrosAt(now, base, micros, speed);
    }
}

std::chrono::nanoseconds RealDuration(uint32_t milliseconds) {
    uint32_t speed = State().speed.load(std::memory_order_relaxed);
    return std::chrono::nanoseconds(static_cast<int64_t>(milliseconds) * 1'000'000 / speed);
}

}  // namespace

uint32_t TickCount() { return static_cast<uint32_t>(SystemMicrosNow(State()) / 1000); }

uint32_t CoarseTickCount() { return static_cast<uint32_t>(SystemMicrosNow(State(), CoarseNanos) / 1000); }

void Sleep(uint32_t milliseconds) {
    SleepObserver observer;
    {
        ClockState& s = State();
        std::lock_guard lock(s.mutex);
        observer = s.observer;
    }
    if (observer) observer(milliseconds);
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(RealDuration(milliseconds));
}

SteadyPoint Deadline(uint32_t milliseconds) {
    if (milliseconds == kInfinite) return SteadyPoint::max();
    return Steady::now() + RealDuration(milliseconds);
}

void SetSpeed(uint32_t factor) {
    if (factor == 0) factor = 1;
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    // The sequence turns odd before the new base's time is read: a reader
    // that read the clock later than that sees the change and reads again,
    // so no reader gets a count from the old speed that the new base undercuts.
    const uint32_t sequence = s.sequence.load(std::memory_order_relaxed);
    s.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int64_t now = SteadyNanos();
    const uint64_t micros = SystemMicrosAt(now, s.baseNanos.load(std::memory_order_relaxed),
                                           s.baseMicros.load(std::memory_order_relaxed),
                                           s.speed.load(std::memory_order_relaxed));
    s.baseNanos.store(now, std::memory_order_relaxed);
    s.baseMicros.store(micros, std::memory_order_relaxed);
    s.speed.store(factor, std::memory_order_relaxed);
    s.sequence.store(sequence + 2, std::memory_order_release);
}

uint32_t Speed() { return State().speed.load(std::memory_order_relaxed); }

void SetSleepObserver(SleepObserver observer) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

}  // namespace os::clock
