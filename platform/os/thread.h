// Threads. A thread runs its body once and ends on its own; nothing kills a
// thread (stops are cooperative). Creation can fail and is reported.
//
// THREAD-SAFETY: a Thread object may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace os {

inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

class Thread {
public:
    // Starts body on a new thread (or holds it until Resume when suspended).
    // Returns null when the thread cannot be created.
    static std::shared_ptr<Thread> Create(std::function<void()> body, bool suspended = false);

    virtual ~Thread() = default;
    // Lets a suspended thread run; false when it was already running.
    virtual bool Resume() = 0;
    // Accepted and remembered; scheduling is left to the system.
    virtual bool SetPriority(int priority) = 0;
    virtual int Priority() const = 0;
    // Waits until the body has returned; false on time-out (system ms).
    virtual bool Join(uint32_t milliseconds) = 0;
    virtual bool Finished() const = 0;
};

}  // namespace os
