// Timer queues: due times and periods on the sped-up clock, cancels with and
// without waiting (also from the timer's own callback), CancelAll, creation
// failures, concurrency between queues, and no callback after a waited cancel.
#include "platform/os/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/test_controls.h"

namespace {

using namespace std::chrono_literals;

// Tick counts of the calls, with a bounded wait for a number of them.
class Recorder {
public:
    void Record() {
        std::lock_guard lock(mutex_);
        ticks_.push_back(os::clock::TickCount());
        changed_.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ticks_.size() >= count; });
    }
    std::vector<uint32_t> Ticks() {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return ticks_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> ticks_;
};

// A gate a callback waits at until the test opens it; tells when it is reached.
class Gate {
public:
    void Arrive() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool WaitReached(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reached_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

class TimerQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::clock::SetSpeed(20);
        queue_ = os::TimerQueue::Create();
        ASSERT_NE(queue_, nullptr);
    }
    void TearDown() override {
        queue_.reset();
        os::clock::SetSpeed(1);
        os::test::FailNextTimerCreates(0);
        os::test::FailNextThreadCreates(0);
    }
    // A one-shot on the same queue due after everything the test expects:
    // callbacks of one queue run in due order, so once it has run nothing
    // earlier is still to come.
    void RunSentinel(uint32_t dueMs) {
        Recorder sentinel;
        ASSERT_NE(queue_->Add(dueMs, 0, [&] { sentinel.Record(); }), 0u);
        ASSERT_TRUE(sentinel.WaitFor(1));
    }
    std::unique_ptr<os::TimerQueue> queue_;
};

TEST_F(TimerQueueTest, PeriodicTimerFiresAfterItsDueTimeThenEveryPeriod) {
    Recorder calls;
    const uint32_t start = os::clock::TickCount();
    const os::TimerId id = queue_->Add(500, 1000, [&] { calls.Record(); });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(calls.WaitFor(4));
    EXPECT_TRUE(queue_->Cancel(id, true));
    const std::vector<uint32_t> ticks = calls.Ticks();
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Never early (1 ms of rounding); the next due time is the last due time plus the period.
        EXPECT_GE(ticks[k] - start + 1, 500 + 1000 * k);
        // Generous upper bound for a loaded machine: 4 s of system time is 200 ms real.
        EXPECT_LT(ticks[k] - start, 500 + 1000 * k + 4000);
    }
}

TEST_F(TimerQueueTest, OneShotFiresOnceAfterItsDueTime) {
    Recorder calls;
    const uint32_t start = os::clock::TickCount();
    ASSERT_NE(queue_->Add(200, 0, [&] { calls.Record(); }), 0u);
    ASSERT_TRUE(calls.WaitFor(1));
    EXPECT_GE(calls.Ticks()[0] - start + 1, 200u);
    RunSentinel(600);
    EXPECT_EQ(calls.Count(), 1u);
    EXPECT_EQ(queue_->PendingCount(), 0u);
    EXPECT_FALSE(queue_->Cancel(1, false));  // fired and gone
}

TEST_F(TimerQueueTest, CancelWithoutWaitReturnsWhileTheCallbackRunsAndStopsTheTimer) {
    Gate gate;
    Recorder calls;
    const os::TimerId id = queue_->Add(0, 100, [&] {
        calls.Record();
        if (calls.Count() == 1) gate.Arrive();
    });
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_TRUE(queue_->Cancel(id, false));  // the callback is still held at the gate
    gate.Open();
    RunSentinel(500);
    EXPECT_EQ(calls.Count(), 1u);
}

TEST_F(TimerQueueTest, CancelWithWaitReturnsOnlyAfterTheRunningCallback) {
    Gate gate;
    std::atomic<bool> callbackEnded{false};
    std::atomic<bool> cancelReturned{false};
    std::atomic<bool> endedBeforeReturn{false};
    const os::TimerId id = queue_->Add(0, 100, [&] {
        gate.Arrive();
        callbackEnded = true;
    });
    ASSERT_TRUE(gate.WaitReached());
    std::thread canceller([&] {
        queue_->Cancel(id, true);
        endedBeforeReturn = callbackEnded.load();
        cancelReturned = true;
    });
    std::this_thread::sleep_for(20ms);  // the cancel must still be waiting (never a false pass)
    EXPECT_FALSE(cancelReturned.load());
    gate.Open();
    canceller.join();
    EXPECT_TRUE(endedBeforeReturn.load());
}

TEST_F(TimerQueueTest, CancelFromTheTimersOwnCallbackDoesNotWait) {
    Recorder calls;
    std::atomic<os::TimerId> id{0};
    std::atomic<bool> cancelled{false};
    std::mutex idSet;
    idSet.lock();
    id = queue_->Add(0, 50, [&] {
        std::lock_guard wait(idSet);  // the id is stored before the first call uses it
        calls.Record();
        cancelled = queue_->Cancel(id.load(), true);
    });
    idSet.unlock();
    ASSERT_TRUE(calls.WaitFor(1));
    RunSentinel(500);
    EXPECT_TRUE(cancelled.load());
    EXPECT_EQ(calls.Count(), 1u);
}

TEST_F(TimerQueueTest, CancelAllStopsEveryTimerAndWaitsForTheRunningOne) {
    Gate gate;
    Recorder calls;
    std::atomic<bool> ended{false};
    queue_->Add(0, 0, [&] {
        gate.Arrive();
        ended = true;
    });
    for (uint32_t due : {300u, 400u, 500u}) queue_->Add(due, 100, [&] { calls.Record(); });
    ASSERT_TRUE(gate.WaitReached());
    std::thread opener([&] {
        std::this_thread::sleep_for(10ms);
        gate.Open();
    });
    queue_->CancelAll(true);
    EXPECT_TRUE(ended.load());
    opener.join();
    EXPECT_EQ(queue_->PendingCount(), 0u);
    RunSentinel(800);
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(TimerQueueTest, CreationFailures) {
    os::test::FailNextThreadCreates(1);
    os::SetLastError(0);
    EXPECT_EQ(os::TimerQueue::Create(), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);

    os::test::FailNextTimerCreates(1);
    os::SetLastError(0);
    EXPECT_EQ(queue_->Add(10, 0, [] {}), 0u);
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);
    EXPECT_EQ(queue_->Add(10, 0, nullptr), 0u);
    Recorder calls;
    EXPECT_NE(queue_->Add(10, 0, [&] { calls.Record(); }), 0u);  // the failure was used up
    EXPECT_TRUE(calls.WaitFor(1));
    EXPECT_FALSE(queue_->Cancel(0, true));
}

TEST_F(TimerQueueTest, CallbacksOfTwoQueuesRunConcurrently) {
    std::unique_ptr<os::TimerQueue> other = os::TimerQueue::Create();
    ASSERT_NE(other, nullptr);
    Gate firstHeld;
    std::atomic<bool> secondRan{false};
    queue_->Add(0, 0, [&] { firstHeld.Arrive(); });
    ASSERT_TRUE(firstHeld.WaitReached());
    Recorder second;
    other->Add(0, 0, [&] { second.Record(); });
    EXPECT_TRUE(second.WaitFor(1));  // ran while the first queue's callback is held
    firstHeld.Open();
    queue_->CancelAll(true);  // the held callback has left the gate before the gate goes
}

TEST_F(TimerQueueTest, NoCallbackAfterAWaitedCancel) {
    auto counter = std::make_unique<std::atomic<int>>(0);
    std::atomic<int>* shared = counter.get();
    Recorder calls;
    const os::TimerId id = queue_->Add(0, 1, [shared, &calls] {
        shared->fetch_add(1);
        calls.Record();
    });
    ASSERT_TRUE(calls.WaitFor(5));
    ASSERT_TRUE(queue_->Cancel(id, true));
    const std::size_t count = calls.Count();
    counter.reset();  // a later call would touch freed memory (ASan)
    RunSentinel(200);
    EXPECT_EQ(calls.Count(), count);
}

TEST_F(TimerQueueTest, DestructionCancelsPendingTimers) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 3; ++i) queue_->Add(100, 100, [counter] { counter->fetch_add(1); });
    queue_.reset();
    EXPECT_EQ(counter->load(), 0);
    EXPECT_EQ(counter.use_count(), 1);  // the callbacks are gone with the queue
}

TEST_F(TimerQueueTest, TheDefaultQueueRunsTimers) {
    Recorder calls;
    const os::TimerId id = os::TimerQueue::Default().Add(0, 0, [&] { calls.Record(); });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(calls.WaitFor(1));
    os::TimerQueue::Default().Cancel(id, true);
    EXPECT_EQ(&os::TimerQueue::Default(), &os::TimerQueue::Default());
}

}  // namespace
