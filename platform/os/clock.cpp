// The clock seam. System time runs Speed() times faster than the steady
// clock; the tick count stays continuous when the speed changes.
#include "platform/os/clock.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/os/handle.h"

namespace os::clock {
namespace {

using Steady = std::chrono::steady_clock;

struct ClockState {
    std::mutex mutex;
    Steady::time_point base = Steady::now();  // real time of the last speed change
    uint64_t baseMicros = 0;                   // system microseconds at base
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

uint64_t SystemMicrosLocked(ClockState& s, Steady::time_point now) {
    auto real = std::chrono::duration_cast<std::chrono::microseconds>(now - s.base).count();
    return s.baseMicros + static_cast<uint64_t>(real) * s.speed.load(std::memory_order_relaxed);
}

std::chrono::nanoseconds RealDuration(uint32_t milliseconds) {
    uint32_t speed = State().speed.load(std::memory_order_relaxed);
    return std::chrono::nanoseconds(static_cast<int64_t>(milliseconds) * 1'000'000 / speed);
}

}  // namespace

uint32_t TickCount() {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    return static_cast<uint32_t>(SystemMicrosLocked(s, Steady::now()) / 1000);
}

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
    auto now = Steady::now();
    s.baseMicros = SystemMicrosLocked(s, now);
    s.base = now;
    s.speed.store(factor, std::memory_order_relaxed);
}

uint32_t Speed() { return State().speed.load(std::memory_order_relaxed); }

void SetSleepObserver(SleepObserver observer) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

}  // namespace os::clock
