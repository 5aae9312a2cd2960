// Background flusher: see log_flusher.h.
#include "platform/common/log_flusher.h"

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/thread.h"

namespace common::detail {

namespace {
// How long Stop waits for the thread (system milliseconds).
constexpr uint32_t kStopJoinMs = 5000;
}  // namespace

LogFlusher::LogFlusher(std::function<void()> flush, uint32_t periodMs)
    : flush_(std::move(flush)), periodMs_(periodMs) {}

void LogFlusher::SetPeriod(uint32_t periodMs) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        periodMs_ = periodMs;
    }
    wake_.notify_all();
}

LogFlusher::~LogFlusher() { Stop(); }

// The thread is created under lock_, so simultaneous first pokes start only one, and Run waits
// until this call lets the lock go. A failed start sets failed_ and is not tried again.
bool LogFlusher::Poke() {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopped_ || failed_) return false;
    if (!thread_) {
        thread_ = os::Thread::Create([this] { Run(); });
        if (!thread_) {
            failed_ = true;
            return false;
        }
    }
    if (!poked_) {
        poked_ = true;
        guard.unlock();
        wake_.notify_one();
    }
    return true;
}

void LogFlusher::Stop() {
    std::shared_ptr<os::Thread> thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        thread = thread_;
    }
    wake_.notify_all();
    // Joined without lock_, because Run needs it to see stopped_ and return.
    if (thread) thread->Join(kStopJoinMs);
}

void LogFlusher::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return poked_ || stopped_; });
        if (stopped_) return;
        // Let the lines of one period gather, then write them out together.
        // A new period starts the wait again.
        uint32_t period = periodMs_;
        // The wait ends early on Stop or a new period. If 100 ms is changed to 20 ms after 50 ms,
        // the wait starts over and the flush comes at about 70 ms.
        for (;;) {
            const auto deadline = os::clock::Deadline(period);
            auto changed = [&] { return stopped_ || periodMs_ != period; };
            if (period == os::kInfinite) {
                wake_.wait(guard, changed);
            } else if (!wake_.wait_until(guard, deadline, changed)) {
                break;  // the period is over
            }
            if (stopped_) return;
            period = periodMs_;
        }
        // Cleared before the flush, so a poke that comes while flush_ runs is kept and starts
        // another round instead of being lost.
        poked_ = false;
        guard.unlock();
        flush_();
        guard.lock();
    }
}

}  // namespace common::detail
