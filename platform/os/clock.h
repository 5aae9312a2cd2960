// The one clock and sleep seam. Every time-out, pause and tick count of the
// system goes through here, so tests can run time faster than real time.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace os::clock {

using SteadyPoint = std::chrono::steady_clock::time_point;

// Milliseconds since this library was loaded, advancing Speed() times faster
// than real time. Wraps at 2^32 like a tick count.
uint32_t TickCount();
// The same count read from the system's coarse clock: its resolution is a few
// milliseconds, its cost a fraction of TickCount's. For time stamps taken on
// every packet; compare it only with other CoarseTickCount values.
uint32_t CoarseTickCount();

// Sleeps for the given milliseconds of system time (real time / Speed()).
void Sleep(uint32_t milliseconds);

// The steady-clock point at which a wait of this many system milliseconds
// ends; SteadyPoint::max() for os::kInfinite (0xFFFFFFFF).
SteadyPoint Deadline(uint32_t milliseconds);

// Tests: make system time run factor times faster (1 = real time).
void SetSpeed(uint32_t factor);
uint32_t Speed();

// Tests: an observer that sees every Sleep request before it sleeps (null
// removes it). Used to record pauses such as the stack replacement's.
using SleepObserver = std::function<void(uint32_t milliseconds)>;
void SetSleepObserver(SleepObserver observer);

}  // namespace os::clock
