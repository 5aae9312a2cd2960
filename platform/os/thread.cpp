// Threads on std::thread. Every thread is detached at creation, so a thread
// that ends releases its resources by itself; the Thread object and the
// running thread share a small state block that outlives whichever ends last.
#include "platform/os/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/test_controls.h"

namespace os {
namespace {

std::atomic<int> g_failNextCreates{0};

struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> body;
    bool released = false;   // Resume was called (or the thread never waited)
    bool abandoned = false;  // the Thread object went away before Resume
    bool finished = false;
    std::thread::id id;
};

void RunThread(std::shared_ptr<ThreadState> state) {
    std::function<void()> body;
    {
        std::unique_lock lock(state->mutex);
        state->cv.wait(lock, [&] { return state->released || state->abandoned; });
        if (!state->abandoned) body = std::move(state->body);
        state->body = nullptr;
    }
    if (body) {
        try {
            body();
        } catch (const std::exception& e) {
            std::fputs("os::Thread: the thread body ended with an exception: ", stderr);
            std::fputs(e.what(), stderr);
            std::fputs("\n", stderr);
        } catch (...) {
            std::fputs("os::Thread: the thread body ended with an unknown exception\n", stderr);
        }
    }
    body = nullptr;  // destroy what the body captured before reporting the end
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->cv.notify_all();
}

class ThreadImpl final : public Thread {
public:
    explicit ThreadImpl(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}

    ~ThreadImpl() override {
        // A thread that was never resumed would wait forever: let it end unrun.
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->released) state_->abandoned = true;
        }
        state_->cv.notify_all();
    }

    bool Resume() override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->released) return false;
            state_->released = true;
        }
        state_->cv.notify_all();
        return true;
    }

    bool SetPriority(int priority) override {
        priority_.store(priority);
        return true;
    }
    int Priority() const override { return priority_.load(); }

    bool Join(uint32_t milliseconds) override {
        std::unique_lock lock(state_->mutex);
        if (state_->finished) return true;
        // A thread cannot wait for its own end, nor for a body that was never released.
        if (std::this_thread::get_id() == state_->id) return false;
        auto done = [&] { return state_->finished; };
        auto deadline = clock::Deadline(milliseconds);
        if (deadline == clock::SteadyPoint::max()) {
            if (!state_->released) return false;
            state_->cv.wait(lock, done);
            return true;
        }
        return state_->cv.wait_until(lock, deadline, done);
    }

    bool Finished() const override {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

private:
    std::shared_ptr<ThreadState> state_;
    std::atomic<int> priority_{kThreadPriorityNormal};
};

}  // namespace

std::shared_ptr<Thread> Thread::Create(std::function<void()> body, bool suspended) {
    if (!body) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    int pending = g_failNextCreates.load();
    while (pending > 0 && !g_failNextCreates.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    try {
        auto state = std::make_shared<ThreadState>();
        state->body = std::move(body);
        state->released = !suspended;
        auto thread = std::make_shared<ThreadImpl>(state);
        std::thread worker(RunThread, state);
        {
            std::lock_guard lock(state->mutex);
            state->id = worker.get_id();
        }
        worker.detach();
        return thread;
    } catch (const std::system_error&) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
}

namespace test {
void FailNextThreadCreates(int n) { g_failNextCreates.store(n < 0 ? 0 : n); }
}  // namespace test

}  // namespace os
