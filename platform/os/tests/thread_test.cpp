// Threads: start, suspended start, failure control, lifetime.
#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/test_controls.h"

namespace {

// Create marks an unsuspended thread as released from the start, so the late Resume finds nothing
// to release and returns false.
TEST(Thread, RunsItsBodyAndCanBeJoined) {
    std::atomic<bool> ran{false};
    auto thread = os::Thread::Create([&] { ran = true; });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Join(os::kInfinite));
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(thread->Finished());
    EXPECT_FALSE(thread->Resume());  // it was never suspended
}

TEST(Thread, SuspendedThreadWaitsForResume) {
    os::Event started(true);
    auto thread = os::Thread::Create([&] { started.Set(); }, true);
    ASSERT_NE(thread, nullptr);
    // A zero wait takes Join's timed path and simply runs out; the infinite wait below is turned
    // down because the body is still unreleased.
    EXPECT_FALSE(thread->Join(0));
    EXPECT_FALSE(thread->Join(os::kInfinite));  // would never end: refused, not hung
    EXPECT_EQ(started.Wait(0), os::kWaitTimeout);
    EXPECT_TRUE(thread->SetPriority(os::kThreadPriorityNormal));
    EXPECT_TRUE(thread->Resume());
    EXPECT_FALSE(thread->Resume());
    EXPECT_EQ(started.Wait(os::kInfinite), os::kWaitObject0);
    EXPECT_TRUE(thread->Join(os::kInfinite));
}

TEST(Thread, PriorityIsRemembered) {
    auto thread = os::Thread::Create([] {}, true);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Priority(), os::kThreadPriorityNormal);
    // SetPriority only stores the number, with no range check, so even -2 reads back unchanged.
    for (int priority : {os::kThreadPriorityHighest, os::kThreadPriorityTimeCritical, -2}) {
        EXPECT_TRUE(thread->SetPriority(priority));
        EXPECT_EQ(thread->Priority(), priority);
    }
    // Needed before the infinite Join, which returns false for a thread still held suspended.
    thread->Resume();
    EXPECT_TRUE(thread->Join(os::kInfinite));
}

TEST(Thread, FailNextThreadCreatesMakesCreateReturnNull) {
    // The counter goes 2, 1, 0 over the first two calls, suspended or not, so the third creates a
    // real thread and runs ends at 1.
    os::test::FailNextThreadCreates(2);
    std::atomic<int> runs{0};
    EXPECT_EQ(os::Thread::Create([&] { ++runs; }), nullptr);
    EXPECT_EQ(os::Thread::Create([&] { ++runs; }, true), nullptr);
    auto third = os::Thread::Create([&] { ++runs; });
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->Join(os::kInfinite));
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, EmptyBodyIsRefused) {
    EXPECT_EQ(os::Thread::Create(nullptr), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);
}

TEST(Thread, FinishedThreadReleasesWhatItsBodyHeld) {
    auto token = std::make_shared<int>(1);
    auto thread = os::Thread::Create([token] { (void)*token; });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Join(os::kInfinite));
    // RunThread destroys the body before it sets finished, so once Join returns the captured copy
    // is gone and only the local token counts.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Thread, DroppedSuspendedThreadEndsWithoutRunning) {
    auto token = std::make_shared<int>(1);
    std::atomic<bool> ran{false};
    auto thread = os::Thread::Create([token, &ran] { ran = true; }, true);
    ASSERT_NE(thread, nullptr);
    // The destructor marks the unreleased thread abandoned, which wakes it to discard its body
    // uncalled. With no object left to join, the token's use count shows when that has happened.
    thread.reset();
    while (token.use_count() > 1) std::this_thread::yield();
    EXPECT_FALSE(ran.load());
}

TEST(Thread, BodyFinishesAfterTheObjectIsDropped) {
    // The object may go away while the body runs; the body still finishes.
    os::Event release(true), done(true);
    auto thread = os::Thread::Create([&] {
        release.Wait(os::kInfinite);
        done.Set();
    });
    ASSERT_NE(thread, nullptr);
    // The thread was already released, so dropping the object does not abandon it; the worker
    // holds its own reference to the shared state.
    thread.reset();
    release.Set();
    EXPECT_EQ(done.Wait(os::kInfinite), os::kWaitObject0);
}

TEST(Thread, JoinFromItsOwnBodyReturnsFalse) {
    std::shared_ptr<os::Thread> self;
    os::Event ready(true);
    std::atomic<int> joined{-1};
    // Starting suspended ensures self is assigned before the body reads it. The initial -1 in
    // joined tells a body that never got there from a refused Join, which stores 0.
    self = os::Thread::Create(
        [&] {
            ready.Wait(os::kInfinite);
            joined = self->Join(os::kInfinite) ? 1 : 0;
        },
        true);
    ASSERT_NE(self, nullptr);
    self->Resume();
    ready.Set();
    EXPECT_TRUE(self->Join(os::kInfinite));
    EXPECT_EQ(joined.load(), 0);
}

TEST(Thread, BodyThatThrowsStillFinishes) {
    // RunThread catches the exception and still sets finished; one escaping a std::thread would
    // terminate the process.
    auto thread = os::Thread::Create([] { throw std::runtime_error("boom"); });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Join(os::kInfinite));
    EXPECT_TRUE(thread->Finished());
}

TEST(Thread, JoinTimesOutOnTheSpedUpClock) {
    // At speed 1000 the 5000 ms Join below lasts about 5 ms of real time.
    os::clock::SetSpeed(1000);
    os::Event release(true);
    auto thread = os::Thread::Create([&] { release.Wait(os::kInfinite); });
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->Join(5000));
    // The body waits without limit, so it must be released before the infinite Join.
    release.Set();
    EXPECT_TRUE(thread->Join(os::kInfinite));
    os::clock::SetSpeed(1);
}

}  // namespace
