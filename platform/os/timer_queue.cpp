// Timer queues over one worker thread each. The worker sleeps on a condition
// variable until the earliest due point (steady clock), takes that timer,
// re-arms or removes it, and runs its callback without the queue's lock; it
// ends when no timer is pending, and Add starts a new one. The
// state block is shared with the worker, so a queue destroyed from its own
// callback leaves the worker a valid state to end on.
#include "platform/os/timer_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/test_controls.h"
#include "platform/os/thread.h"

namespace os {
namespace {

std::atomic<int> g_failNextTimerCreates{0};

bool TakeTimerCreateFailure() {
    int pending = g_failNextTimerCreates.load();
    while (pending > 0 && !g_failNextTimerCreates.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

using Steady = std::chrono::steady_clock;

struct Timer {
    clock::SteadyPoint due;
    uint32_t periodMs = 0;
    std::shared_ptr<TimerQueue::Callback> callback;
};

}  // namespace

struct TimerQueue::State {
    std::mutex mutex;
    std::condition_variable wake;  // the worker: a timer was added or removed, or stop
    std::condition_variable idle;  // waiting cancels: a callback ended
    std::map<TimerId, Timer> timers;
    TimerId nextId = 1;
    TimerId running = 0;        // the timer whose callback runs now
    uint64_t runSequence = 0;   // callbacks started so far
    bool stop = false;
    bool workerStarted = false;
    std::thread::id workerId;
    std::shared_ptr<Thread> worker;

    bool OnWorker() const { return workerStarted && std::this_thread::get_id() == workerId; }

    // Waits (lock held) until the callback that runs now has ended, when
    // running satisfies match; never from the worker itself.
    template <typename Match>
    void WaitForRunning(std::unique_lock<std::mutex>& lock, Match match) {
        if (OnWorker() || running == 0 || !match(running)) return;
        const uint64_t sequence = runSequence;
        idle.wait(lock, [&] { return running == 0 || runSequence != sequence; });
    }
};

namespace {

void RunCallback(const std::shared_ptr<TimerQueue::Callback>& callback) {
    try {
        (*callback)();
    } catch (const std::exception& e) {
        std::fputs("os::TimerQueue: a timer callback ended with an exception: ", stderr);
        std::fputs(e.what(), stderr);
        std::fputs("\n", stderr);
    } catch (...) {
        std::fputs("os::TimerQueue: a timer callback ended with an unknown exception\n", stderr);
    }
}

void RunWorker(const std::shared_ptr<TimerQueue::State>& state) {
    std::unique_lock lock(state->mutex);
    state->workerId = std::this_thread::get_id();
    while (!state->stop) {
        auto next = std::min_element(state->timers.begin(), state->timers.end(),
                                     [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (next == state->timers.end()) {
            // Nothing pending: the worker ends and the next Add starts another,
            // so an idle queue keeps no thread (none is left running at exit).
            state->workerStarted = false;
            state->workerId = std::thread::id();
            state->worker.reset();
            return;
        }
        if (next->second.due == clock::SteadyPoint::max()) {
            state->wake.wait(lock);
            continue;
        }
        const auto now = Steady::now();
        if (next->second.due > now) {
            const clock::SteadyPoint due = next->second.due;  // the timer may go while we wait
            state->wake.wait_until(lock, due);
            continue;
        }
        const TimerId id = next->first;
        std::shared_ptr<TimerQueue::Callback> callback = next->second.callback;
        if (next->second.periodMs == 0) {
            state->timers.erase(next);
        } else {
            // The period in steady time at the present speed.
            const auto period = clock::Deadline(next->second.periodMs) - Steady::now();
            next->second.due = std::max(next->second.due + period, now);
        }
        state->running = id;
        ++state->runSequence;
        lock.unlock();
        RunCallback(callback);
        callback.reset();
        lock.lock();
        state->running = 0;
        state->idle.notify_all();
    }
}

}  // namespace

TimerQueue::TimerQueue() : state_(std::make_shared<State>()) {}

TimerQueue::~TimerQueue() {
    std::shared_ptr<Thread> worker;
    {
        std::unique_lock lock(state_->mutex);
        state_->timers.clear();
        state_->WaitForRunning(lock, [](TimerId) { return true; });
        state_->stop = true;
        if (!state_->OnWorker()) worker = state_->worker;
        state_->worker.reset();
    }
    state_->wake.notify_all();
    if (worker) worker->Join(kInfinite);
}

bool TimerQueue::StartWorker() {
    // Called with the state's lock held.
    if (state_->workerStarted) return true;
    std::shared_ptr<State> state = state_;
    std::shared_ptr<Thread> worker = Thread::Create([state] { RunWorker(state); });
    if (!worker) return false;
    state_->worker = std::move(worker);
    state_->workerStarted = true;
    return true;
}

std::unique_ptr<TimerQueue> TimerQueue::Create() {
    std::unique_ptr<TimerQueue> queue(new (std::nothrow) TimerQueue);
    if (!queue) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    std::lock_guard lock(queue->state_->mutex);
    if (!queue->StartWorker()) return nullptr;  // the thread's error stays set
    return queue;
}

TimerQueue& TimerQueue::Default() {
    static TimerQueue* queue = new TimerQueue;  // never destroyed: callbacks may run at exit
    return *queue;
}

TimerId TimerQueue::Add(uint32_t dueMs, uint32_t periodMs, Callback callback) {
    if (!callback || TakeTimerCreateFailure()) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    TimerId id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop || !StartWorker()) {
            SetLastError(kErrorInvalidParameter);
            return 0;
        }
        id = state_->nextId++;
        Timer timer;
        timer.due = clock::Deadline(dueMs);
        timer.periodMs = periodMs;
        timer.callback = std::make_shared<Callback>(std::move(callback));
        state_->timers.emplace(id, std::move(timer));
    }
    state_->wake.notify_all();
    return id;
}

bool TimerQueue::Cancel(TimerId id, bool wait) {
    bool known = false;
    {
        std::unique_lock lock(state_->mutex);
        known = state_->timers.erase(id) > 0 || (id != 0 && state_->running == id);
        if (wait) state_->WaitForRunning(lock, [id](TimerId running) { return running == id; });
    }
    state_->wake.notify_all();
    if (!known) SetLastError(kErrorInvalidParameter);
    return known;
}

void TimerQueue::CancelAll(bool wait) {
    {
        std::unique_lock lock(state_->mutex);
        state_->timers.clear();
        if (wait) state_->WaitForRunning(lock, [](TimerId) { return true; });
    }
    state_->wake.notify_all();
}

std::size_t TimerQueue::PendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.size();
}

bool TimerQueue::IsActive(TimerId id) const {
    std::lock_guard lock(state_->mutex);
    return id != 0 && (state_->timers.count(id) > 0 || state_->running == id);
}

namespace test {
void FailNextTimerCreates(int n) { g_failNextTimerCreates.store(n < 0 ? 0 : n); }
}  // namespace test

}  // namespace os
