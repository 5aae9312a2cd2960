// Events and the wait-any.
#include "platform/os/handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/test_controls.h"

namespace {

using os::Handle;

// Blocks (yielding) until n waits are blocked on the event.
void AwaitWaiters(Handle event, size_t n) {
    while (os::test::WaiterCount(event) < n) std::this_thread::yield();
}

// How one event of a table case is created. A manual event stays set when a wait succeeds, while
// an automatic one is cleared by the wait that reports it.
struct EventSpec {
    bool manual;
    bool signalled;
};

// One row for the wait-any test. signalledAfter runs parallel to events and must have an entry for
// each of them, because the check loop indexes both with the same position.
struct WaitAnyCase {
    const char* name;
    std::vector<EventSpec> events;
    uint32_t expected;
    std::vector<bool> signalledAfter;
};

TEST(WaitAny, ReportsLowestSignalledIndexAndConsumesOnlyThatAutomaticEvent) {
    // With automatic events unset, set, set, the wait reports index 1 and clears only that one,
    // leaving false, false, true. A set event at a higher index must keep its signal, or a later
    // wait would miss it.
    const std::vector<WaitAnyCase> cases = {
        {"nothing signalled polls to a time-out", {{true, false}, {false, false}}, os::kWaitTimeout, {false, false}},
        {"single manual stays set", {{true, true}}, os::kWaitObject0, {true}},
        {"single automatic is consumed", {{false, true}}, os::kWaitObject0, {false}},
        {"lowest of two automatic, the other kept", {{false, false}, {false, true}, {false, true}},
         os::kWaitObject0 + 1, {false, false, true}},
        {"manual before automatic: neither consumed", {{false, false}, {true, true}, {false, true}},
         os::kWaitObject0 + 1, {false, true, true}},
        {"odd data-ready slot of sixteen",
         {{false, false}, {true, false}, {false, false}, {true, false}, {false, false}, {true, true},
          {false, false}, {true, false}, {false, false}, {true, false}, {false, false}, {true, true},
          {false, false}, {true, false}, {false, false}, {true, true}},
         os::kWaitObject0 + 5,
         {false, false, false, false, false, true, false, false, false, false, false, true, false, false, false, true}},
        {"even slot reported before its pair",
         {{false, false}, {true, false}, {false, true}, {true, true}}, os::kWaitObject0 + 2,
         {false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Handle> handles;
        for (const auto& spec : c.events) handles.push_back(os::CreateEvent(spec.manual, spec.signalled));
        // The zero time-out makes this a poll, so the case with nothing signalled returns at once.
        EXPECT_EQ(os::WaitForMultipleObjects(static_cast<uint32_t>(handles.size()), handles.data(), 0), c.expected);
        for (size_t i = 0; i < handles.size(); ++i) {
            SCOPED_TRACE(i);
            // Reading the state with a poll consumes an automatic event, which is fine here.
            EXPECT_EQ(os::WaitForSingleObject(handles[i], 0) == os::kWaitObject0, c.signalledAfter[i]);
            EXPECT_TRUE(os::CloseHandle(handles[i]));
        }
    }
}

TEST(WaitAny, InvalidArgumentsFailAtOnceWithTheirCode) {
    Handle a = os::CreateEvent(true, true);
    Handle closed = os::CreateEvent(true, true);
    ASSERT_TRUE(os::CloseHandle(closed));
    // A value that was not obtained from CreateEvent. It must be rejected as a handle and not
    // followed as a pointer.
    Handle unknown = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x7));
    // One entry more than the limit, so that the array really is as long as the count passed with
    // it.
    std::vector<Handle> many(os::kMaximumWaitObjects + 1, a);

    struct Case {
        const char* name;
        std::vector<Handle> handles;
        uint32_t count;
        uint32_t error;
    };
    // The event a is signalled and comes first in several rows, yet those waits must still fail.
    // The whole list is thus checked before any signal is reported.
    const std::vector<Case> cases = {
        {"null handle", {a, nullptr}, 2, os::kErrorInvalidHandle},
        {"closed handle", {closed, a}, 2, os::kErrorInvalidHandle},
        {"unknown handle", {a, unknown}, 2, os::kErrorInvalidHandle},
        {"handle given twice", {a, a}, 2, os::kErrorInvalidParameter},
        {"count of zero", {a}, 0, os::kErrorInvalidParameter},
        {"count above the maximum", many, os::kMaximumWaitObjects + 1, os::kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row so that a code left by the previous one cannot satisfy the check.
        os::SetLastError(0);
        // An infinite time-out proves the failure does not wait.
        EXPECT_EQ(os::WaitForMultipleObjects(c.count, c.handles.data(), os::kInfinite), os::kWaitFailed);
        EXPECT_EQ(os::GetLastError(), c.error);
    }
    os::SetLastError(0);
    // A null array with a count of one is a bad parameter, not a bad handle.
    EXPECT_EQ(os::WaitForMultipleObjects(1, nullptr, 0), os::kWaitFailed);
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);
    EXPECT_TRUE(os::CloseHandle(a));
}

TEST(Events, OperationsOnBadHandlesFailWithInvalidHandle) {
    Handle closed = os::CreateEvent(false, false);
    ASSERT_TRUE(os::CloseHandle(closed));
    // Null and an already closed handle must behave alike in each operation, including a wait with
    // a zero time-out, which fails instead of timing out.
    for (Handle bad : {static_cast<Handle>(nullptr), closed}) {
        os::SetLastError(0);
        EXPECT_FALSE(os::SetEvent(bad));
        EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
        EXPECT_FALSE(os::ResetEvent(bad));
        EXPECT_FALSE(os::CloseHandle(bad));
        EXPECT_FALSE(os::IsValidHandle(bad));
        EXPECT_EQ(os::WaitForSingleObject(bad, 0), os::kWaitFailed);
    }
}

// The second event is created straight after the first is closed, when a recycled value would be
// most likely. A stale handle must stay invalid, or its holder could signal someone else's event.
TEST(Events, HandlesAreNeverReused) {
    Handle first = os::CreateEvent(true, false);
    ASSERT_TRUE(os::CloseHandle(first));
    Handle second = os::CreateEvent(true, true);
    EXPECT_NE(first, second);
    EXPECT_FALSE(os::IsValidHandle(first));
    EXPECT_FALSE(os::SetEvent(first));
    EXPECT_TRUE(os::CloseHandle(second));
}

TEST(Events, SetAndResetAreIdempotent) {
    // Without a second argument the event starts unsignalled, as the first poll shows.
    os::Event manual(true);
    EXPECT_EQ(manual.Wait(0), os::kWaitTimeout);
    EXPECT_TRUE(manual.Set());
    EXPECT_TRUE(manual.Set());
    EXPECT_EQ(manual.Wait(0), os::kWaitObject0);
    // The repeated poll shows that a successful wait does not clear a manual event.
    EXPECT_EQ(manual.Wait(0), os::kWaitObject0);
    EXPECT_TRUE(manual.Reset());
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(manual.Wait(0), os::kWaitTimeout);

    os::Event automatic(false, true);
    EXPECT_TRUE(automatic.Set());  // already set: still one signal
    EXPECT_EQ(automatic.Wait(0), os::kWaitObject0);
    EXPECT_EQ(automatic.Wait(0), os::kWaitTimeout);
}

TEST(WaitAny, SetFromAnotherThreadWakesTheWaiter) {
    os::Event a(false), b(true);
    Handle handles[] = {a.handle(), b.handle()};
    std::atomic<uint32_t> result{0xDEAD};
    std::thread waiter([&] { result = os::WaitForMultipleObjects(2, handles, os::kInfinite); });
    // Setting b only once the waiter is blocked makes this a test of waking. An earlier Set would
    // merely let the wait find the event already signalled.
    AwaitWaiters(b.handle(), 1);
    EXPECT_TRUE(b.Set());
    waiter.join();
    EXPECT_EQ(result.load(), os::kWaitObject0 + 1);
    EXPECT_EQ(b.Wait(0), os::kWaitObject0);  // manual: still set after the wake
}

TEST(WaitAny, AutomaticEventWithTwoWaitersIsConsumedOnce) {
    os::Event event(false);
    std::atomic<int> woken{0};
    auto wait = [&] {
        EXPECT_EQ(event.Wait(os::kInfinite), os::kWaitObject0);
        ++woken;
    };
    std::thread first(wait), second(wait);
    // Both threads have to be blocked before the Set, so that the single signal has two waiters to
    // choose between.
    AwaitWaiters(event.handle(), 2);

    EXPECT_TRUE(event.Set());
    while (woken.load() < 1) std::this_thread::yield();
    // One signal woke one waiter; the other is still blocked and the signal is gone.
    AwaitWaiters(event.handle(), 1);
    EXPECT_EQ(os::test::WaiterCount(event.handle()), 1u);
    // Checked after one waiter is seen still blocked, so the count shows that a single signal did
    // not release both.
    EXPECT_EQ(woken.load(), 1);

    // This comes only after the first signal was consumed. Setting an automatic event that is
    // still set adds nothing, so two quick Sets could count as one and leave a thread blocked for
    // good.
    EXPECT_TRUE(event.Set());
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
    // Two signals were sent and two waits consumed them, so nothing is left for this poll.
    EXPECT_EQ(event.Wait(0), os::kWaitTimeout);
}

TEST(WaitAny, ManualEventWakesEveryWaiterAndStaysSet) {
    os::Event event(true);
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // Only a wait that ended with a signal is counted, so a failed wait would show as a
            // total below three.
            if (event.Wait(os::kInfinite) == os::kWaitObject0) ++woken;
        });
    }
    // All three threads are blocked first, so one Set has to release each of them.
    AwaitWaiters(event.handle(), 3);
    EXPECT_TRUE(event.Set());
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(event.Wait(0), os::kWaitObject0);
}

TEST(WaitAny, ClosingAnAwaitedEventEndsTheWaitAsFailed) {
    Handle event = os::CreateEvent(false, false);
    std::atomic<uint32_t> result{0};
    std::atomic<uint32_t> error{0};
    std::thread waiter([&] {
        result = os::WaitForSingleObject(event, os::kInfinite);
        // Read in the waiter itself, because the last error of the main thread is a separate
        // value.
        error = os::GetLastError();
    });
    AwaitWaiters(event, 1);
    // Closing must end the infinite wait. Otherwise the join below would never return.
    EXPECT_TRUE(os::CloseHandle(event));
    waiter.join();
    EXPECT_EQ(result.load(), os::kWaitFailed);
    EXPECT_EQ(error.load(), os::kErrorInvalidHandle);
}

TEST(WaitAny, TimeOutRunsOnTheSpedUpClock) {
    // The speed divides the waiting time: 20000 ms at speed 1000 last 20 ms of real time.
    os::clock::SetSpeed(1000);
    os::Event a(false), b(true);
    Handle handles[] = {a.handle(), b.handle()};
    auto start = std::chrono::steady_clock::now();
    // 20 system seconds are 20 real milliseconds at this speed.
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 20000), os::kWaitTimeout);
    // Real time is measured with the steady clock. An unscaled wait would take 20 seconds and
    // exceed this bound, while a slow machine still has ample room above 20 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Restores normal speed so that later time-outs in this process are not shortened.
    os::clock::SetSpeed(1);
}

TEST(LastError, IsPerThread) {
    // The value 42 has to survive the other thread's write of 7, and the new thread has to start
    // at zero instead of inheriting it.
    os::SetLastError(42);
    std::thread other([] {
        EXPECT_EQ(os::GetLastError(), 0u);
        os::SetLastError(7);
    });
    other.join();
    EXPECT_EQ(os::GetLastError(), 42u);
}

}  // namespace
