// Timer queues: timers that call a callback once or periodically on the
// queue's own worker thread.
//
// One worker thread per queue (an os::Thread) while it has timers pending
// (it ends when none is left, and the next Add starts another): callbacks of
// one queue run one at a time, in due order; callbacks of different queues
// run concurrently.
// Due times go through os::clock::Deadline, so os::clock::SetSpeed speeds
// timers up. A periodic timer's next due time is its last due time plus the
// period, never earlier than now (a late expiry is not repeated to catch up).
//
// Cancel and CancelAll never block on their own without `wait`; with `wait`
// they return once the cancelled callbacks are not running and will not run
// again, except when called from a callback of this queue (that callback is
// the one running, so they do not wait for it). Never hold a lock that a
// callback takes while cancelling with `wait`.
//
// OWNERSHIP: Create gives the caller the queue; Default() is the process-wide
// queue, never destroyed. The destructor cancels every timer, waits for a
// running callback and ends the worker (called from the queue's own callback
// it does not wait; the worker then ends by itself).
//
// THREAD-SAFETY: every member may be called from any thread, callbacks included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace os {

using TimerId = uint64_t;  // 0 = no timer

class TimerQueue {
public:
    using Callback = std::function<void()>;

    // A queue whose worker thread could be started; null (os::GetLastError
    // set) when it cannot.
    static std::unique_ptr<TimerQueue> Create();
    // The process-wide queue. Its worker starts with an Add.
    static TimerQueue& Default();

    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Calls callback dueMs system milliseconds from now, then every periodMs
    // (0: once). os::kInfinite as the due time never fires. Returns the
    // timer's id, or 0 (os::GetLastError set) when the timer cannot be made:
    // an empty callback, a worker that cannot be started, or a test failure.
    TimerId Add(uint32_t dueMs, uint32_t periodMs, Callback callback);
    // The timer never fires again; with wait, also returns only once its
    // callback is not running (see above). True when the timer was pending
    // or running; false (kErrorInvalidParameter) for an unknown id.
    bool Cancel(TimerId id, bool wait);
    // Cancel for every timer of the queue.
    void CancelAll(bool wait);
    // Timers pending now (tests and diagnostics).
    std::size_t PendingCount() const;
    // True while the timer may still call its callback: pending, or its
    // callback running now. A cancelled timer whose callback is not running
    // never calls it again.
    bool IsActive(TimerId id) const;

    struct State;

private:
    TimerQueue();
    bool StartWorker();

    std::shared_ptr<State> state_;
};

}  // namespace os
