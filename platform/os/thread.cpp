// Threads on std::thread. Nothing in the system joins its threads, so the
// library keeps each std::thread in a process-wide list and joins the ones
// whose body has ended: at every Create, and when the process exits (after a
// short wait for threads that are just ending). A thread still running at
// exit is detached. The Thread object and the running thread share a small
// state block that outlives whichever ends last.
#include "platform/os/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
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

// The started threads not joined yet.
struct ThreadList {
    std::mutex mutex;
    std::list<std::pair<std::thread, std::shared_ptr<ThreadState>>> threads;
};

ThreadList& Started() {
    static ThreadList* list = new ThreadList;  // never destroyed: threads may still run at exit
    return *list;
}

bool HasFinished(ThreadState& state) {
    std::lock_guard lock(state.mutex);
    return state.finished;
}

// Joins every listed thread whose body has ended (never the calling thread).
void JoinFinished() {
    std::list<std::thread> done;
    {
        ThreadList& list = Started();
        std::lock_guard lock(list.mutex);
        for (auto it = list.threads.begin(); it != list.threads.end();) {
            if (it->first.get_id() != std::this_thread::get_id() && HasFinished(*it->second)) {
                done.push_back(std::move(it->first));
                it = list.threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : done) thread.join();
}

// At exit: threads that are just ending get a moment to end and are joined,
// so none is half way through its exit while the process ends; the rest are
// detached.
struct ExitJoin {
    ~ExitJoin() {
        constexpr auto kGrace = std::chrono::milliseconds(200);
        const auto deadline = std::chrono::steady_clock::now() + kGrace;
        for (;;) {
            JoinFinished();
            {
                ThreadList& list = Started();
                std::lock_guard lock(list.mutex);
                if (list.threads.empty() || std::chrono::steady_clock::now() >= deadline) {
                    for (auto& entry : list.threads) entry.first.detach();
                    list.threads.clear();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
} g_exitJoin;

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
        JoinFinished();
        {
            ThreadList& list = Started();
            std::lock_guard lock(list.mutex);
            list.threads.emplace_back(std::move(worker), state);
        }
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
