// DatabaseTimerHelper over a loaded database and the simulated stack: the
// indication gate, trigger conditions, read answers, EnableNotification, one
// rate per slot, one-shots that CleanAtExit still reaches, no callback after
// the database is freed, reloaded or unloaded, CleanAtExit waiting for a
// send in progress, and timers reading while the test thread rewrites.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gattdb/tests/timer_test_support.h"
#include "platform/common/common_test.h"
#include "platform/os/test_controls.h"

namespace {

using timertest::Line;
using timertest::Send;

constexpr uint16_t kValue = 0x0010;        // readable
constexpr uint16_t kNotReadable = 0x0011;  // RD N

// The tests look up both databases and timer helpers by key, so each test takes a key of its own:
// Key("gate") is "timers-gate".
std::string Key(const char* test) { return std::string("timers-") + test; }

constexpr uint16_t kWatched = 0x0012;     // the sentinel's

// Fixture for the timer tests. A second key, "timers-watch", is loaded next to the one under test,
// so its sentinel send marks the passing of time without using the tested key's timers. Tests tell
// sends apart by handle and by kind.
class TimerHelper : public timertest::TimerEnvironment {
protected:
    void SetUp() override {
        TimerEnvironment::SetUp();
        LoadValues(Key("watch"));
        watch_ = DatabaseTimerHelper::GetInstance(Key("watch"));
    }
    // The values are set after the load, so sends can be compared with 11 22 33 whatever the line
    // text gave. Handle 0x0012 keeps its loaded value and is left to the sentinel.
    TestCaseHandler* LoadValues(const std::string& key) {
        TestCaseHandler* handler =
            Load(key, {Line("0010", "2A19"), Line("0011", "2A19", "N", "N", "N"), Line("0012", "2A19")});
        SetValue(handler, kValue, {0x11, 0x22, 0x33});
        SetValue(handler, kNotReadable, {0x44});
        return handler;
    }
    // Waits for an always-send one-shot of another key on the process's
    // default queue, due after the expiries a test expects before it
    // (callbacks of a queue run in due order).
    void RunSentinel(DatabaseTimerHelper*, uint32_t dueMs) {
        auto watched = [](const std::vector<Send>& sends) {
            std::size_t n = 0;
            for (const Send& send : sends) n += send.handle == kWatched ? 1 : 0;
            return n;
        };
        // Taken before the timer is made: an earlier sentinel's send may still be in the list, and
        // only a count above this one proves the new send.
        const std::size_t before = watched(sends_.All());
        Sentinel(watch_, &sentinelWord_, dueMs);
        ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& sends) { return watched(sends) > before; }));
    }
    std::vector<Send> Of(uint16_t handle, bool indication) {
        std::vector<Send> out;
        for (const Send& send : sends_.All())
            if (send.handle == handle && send.indication == indication) out.push_back(send);
        return out;
    }
    // Counts the database log lines that start with "Process", as the timer callbacks' lines do.
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    static int CallbackLines() {
        int n = 0;
        for (const auto& line : common::test::LogLines())
            n += line.category == kvlog::kDatabase && line.text.rfind("Process", 0) == 0 ? 1 : 0;
        return n;
    }
    DatabaseTimerHelper* watch_ = nullptr;
    uint16_t sentinelWord_ = kWatched;
    // Word 0 is the handle to send and word 1 the trigger condition. Timers get pointers to both,
    // so a write to block_[1] can also reach a timer already running.
    uint16_t block_[2] = {kValue, 0};
};

TEST_F(TimerHelper, IndicationsWaitForEnableIndicationAndANewTimerClosesTheGateAgain) {
    TestCaseHandler* handler = LoadValues(Key("gate"));
    (void)handler;
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(Key("gate"));
    // Condition 1 sends on every expiry, so the empty list below comes from the closed gate and
    // not from the condition.
    block_[1] = 1;
    timers->CreateTimerForIndication(0, 100, gattdb::TimerBlock{&block_[0], &block_[1]});
    // The timer is due at 0 with a period of 100, so expiries at about 0, 100, 200 and 300 pass
    // before the sentinel at 350.
    RunSentinel(timers, 350);
    EXPECT_TRUE(Of(kValue, true).empty());
    // The log line shows that the callback did run and stopped at the gate; without this check, a
    // timer that never fired would pass as well.
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kEntry, "ProcessIndTimerCallback(handle=0x0010) - m_IndicationTimerEnabled=FALSE"));

    timers->EnableIndication();
    ASSERT_TRUE(sends_.WaitFor(sends_.Count() + 1));
    std::vector<Send> indications = Of(kValue, true);
    ASSERT_FALSE(indications.empty());
    EXPECT_EQ(indications[0].octets, (std::vector<uint8_t>{0x11, 0x22, 0x33}));

    // Making a timer closes the gate opened above. This one replaces the sending timer, the cancel
    // then waits for callbacks still at work, and only after that is the send list cleared, so no
    // late send can land in it.
    timers->CreateTimerForIndication(0, 100, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->CancelAllAndWait();  // nothing of the earlier timer still running
    timers->CreateTimerForIndication(0, 100, gattdb::TimerBlock{&block_[0], &block_[1]});
    sends_.Clear();
    RunSentinel(timers, 350);
    EXPECT_TRUE(Of(kValue, true).empty());
}

// A period of 0 makes no timer, even with a due time of 0, but the running one is still stopped:
// the count goes from 1 to 0.
TEST_F(TimerHelper, PeriodZeroOnlyStopsTheIndicationTimer) {
    LoadValues(Key("period0"));
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(Key("period0"));
    timers->CreateTimerForIndication(100, 100, gattdb::TimerBlock{&block_[0], &block_[1]});
    EXPECT_EQ(timers->ActiveTimerCount(), 1u);
    timers->CreateTimerForIndication(0, 0, gattdb::TimerBlock{&block_[0], &block_[1]});
    EXPECT_EQ(timers->ActiveTimerCount(), 0u);
}

// Trigger conditions over a periodic indication of an unchanged value: the
// first expiry always sends; 0 sends again only after a change, 1 on every
// expiry, anything else never again.
TEST_F(TimerHelper, TriggerConditions) {
    struct Case {
        uint8_t condition;
        bool repeats;
        bool sendsAfterChange;
    };
    // Value 7 covers the conditions other than 0 and 1. After the change, the count for condition
    // 1 grows as it would anyway, while for condition 0 only the change makes it grow.
    const Case cases[] = {{0, false, true}, {1, true, true}, {7, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string key = Key("conditions") + std::to_string(c.condition);
        TestCaseHandler* handler = LoadValues(key);
        DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
        block_[1] = c.condition;
        sends_.Clear();
        timers->CreateTimerForIndication(0, 100, gattdb::TimerBlock{&block_[0], &block_[1]});
        // Must follow the creation, which closes the gate.
        timers->EnableIndication();
        // Expiries at about 0, 100, 200, 300 and 400 fall before 450, so condition 1 gives several
        // sends while 0 and 7 stay at the first one.
        RunSentinel(timers, 450);
        const std::size_t first = Of(kValue, true).size();
        if (c.repeats) {
            EXPECT_GE(first, 2u);
        } else {
            EXPECT_EQ(first, 1u);
        }
        SetValue(handler, kValue, {0x55});
        RunSentinel(timers, 450);
        const std::vector<Send> after = Of(kValue, true);
        EXPECT_EQ(after.size() > first, c.sendsAfterChange);
        if (c.sendsAfterChange) {
            EXPECT_EQ(after.back().octets, (std::vector<uint8_t>{0x55}));
        }
        if (c.condition == 7) {
            EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "Trigger condition value is not correct."));
        }
        // Stops this case's timer before the next case: the cases share block_ and the send list,
        // so a timer left running would add sends to the next case's counts.
        timers->CleanAtExit();
    }
}

// A read answering 0x0100 or 2 (not readable, value delivered) sends; 1 does not.
TEST_F(TimerHelper, ReadAnswersDecideTheSend) {
    struct Case {
        const char* name;
        bool loaded;
        uint16_t handle;
        bool sends;
    };
    const Case cases[] = {{"readable", true, kValue, true},
                          {"notreadable", true, kNotReadable, true},
                          {"unknownhandle", true, 0x0099, false},
                          {"nodatabase", false, kValue, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = Key("reads-") + c.name;
        if (c.loaded) {
            LoadValues(key);
        } else {
            keys_.push_back(key);
        }
        DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
        // Local to this pass of the loop, which is long enough: the one-shot is due at 0 and has
        // expired before the sentinel at 300 lets the pass end.
        uint16_t block[2] = {c.handle, 0};
        sends_.Clear();
        timers->CreateNtfySignalOnceTimer(0, gattdb::TimerBlock{&block[0], &block[1]});
        RunSentinel(timers, 300);
        EXPECT_EQ(Of(c.handle, false).size(), c.sends ? 1u : 0u);
    }
}

TEST_F(TimerHelper, EnableNotificationNeedsAHandle) {
    LoadValues(Key("enable"));
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(Key("enable"));
    timers->EnableNotification();
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "Notification handle is invalid."));
    EXPECT_EQ(timers->ActiveTimerCount(), 0u);

    timers->SetNotificationHandle(kValue);
    EXPECT_EQ(timers->GetNotificationHandle(), kValue);
    const uint32_t start = os::clock::TickCount();
    timers->EnableNotification();
    ASSERT_TRUE(sends_.WaitFor(1));
    const std::vector<Send> sent = Of(kValue, false);
    ASSERT_EQ(sent.size(), 1u);
    // Ticks are whole numbers, so a wait of 200 can read as 199; the 1 added allows for it. The
    // subtraction is unsigned and stays right when the tick count wraps between the two readings.
    EXPECT_GE(sent[0].tick - start + 1, 200u);
    EXPECT_EQ(sent[0].octets, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(TimerHelper, CreationFailuresAreLoggedAndThePeriodicOnesPosted) {
    const std::string key = Key("failures");
    LoadValues(key);
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
    const gattdb::TimerBlock block{&block_[0], &block_[1]};
    // One failure for each of the seven creation calls below, four periodic and three one-shot. A
    // call added to the list needs a higher number here.
    os::test::FailNextTimerCreates(7);
    timers->CreateTimerForIndication(0, 100, block);
    timers->CreateTimerForNotification(0, 100, block);
    timers->CreateTimerForGlucoseNotification(0, 100, block);
    timers->CreateTimerForSecondNotification(0, 100, block);
    timers->CreateIndSignalOnceTimer(0, block);
    timers->CreateNtfySignalOnceTimer(0, block);
    timers->CreateNotificationSignalOnceTimer(0, block);
    os::test::FailNextTimerCreates(0);
    EXPECT_EQ(timers->ActiveTimerCount(), 0u);
    for (const char* line : {"CreateTimerForIndication, CreateTimerQueueTimer failed (87)\n",
                             "CreateTimerForNotification, CreateTimerQueueTimer failed (87)\n",
                             "CreateTimerForGlucoseNotification, CreateTimerQueueTimer failed (87)\n",
                             "CreateTimerForSecondNotification, CreateTimerQueueTimer failed (87)\n",
                             "DatabaseHelper::CreateIndSignalOnceTimer(), CreateTimerQueueTimer failed (87)\n",
                             "DatabaseHelper::CreateNotSignalOnceTimer(), CreateTimerQueueTimer failed (87)\n",
                             "DatabaseHelper::CreateNotificationSignalOnceTimer(), CreateTimerQueueTimer failed (87)\n"})
        EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, line)) << line;
    // Comparing the whole list checks order and count too: the four periodic calls post in the
    // order they were made, without the code and newline of the log text, and the one-shots post
    // nothing.
    EXPECT_EQ(dbtest::TakePosts(key), (std::vector<std::string>{
                                          "CreateTimerForIndication, CreateTimerQueueTimer failed.",
                                          "CreateTimerForNotification, CreateTimerQueueTimer failed.",
                                          "CreateTimerForGlucoseNotification, CreateTimerQueueTimer failed.",
                                          "CreateTimerForSecondNotification, CreateTimerQueueTimer failed.",
                                      }));
}

TEST_F(TimerHelper, StartingTheNotificationTimerTwiceKeepsOneRate) {
    LoadValues(Key("twice"));
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(Key("twice"));
    block_[1] = 1;
    const uint32_t start = os::clock::TickCount();
    // Due well after both calls, so the first timer cannot have fired before it is replaced.
    timers->CreateTimerForNotification(2000, 1000, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->CreateTimerForNotification(2000, 1000, gattdb::TimerBlock{&block_[0], &block_[1]});
    EXPECT_EQ(timers->ActiveTimerCount(), 1u);
    ASSERT_TRUE(sends_.WaitFor(3));
    const std::vector<Send> sent = Of(kValue, false);
    ASSERT_GE(sent.size(), 3u);
    // One timer sends at about 2000, 3000 and 4000, and index 2 is the third send. The 1 added
    // allows for tick rounding.
    EXPECT_GE(sent[2].tick - start + 1, 4000u);  // two timers would have sent 3 by 3000
}

// A second one-shot of the same kind takes the place of the first, yet CleanAtExit must still
// reach the first. The five counted are two from CreateNtfySignalOnceTimer, one from
// CreateNotificationSignalOnceTimer and two from CreateIndSignalOnceTimer.
TEST_F(TimerHelper, OverwrittenOneShotsAreStillCancelledByCleanAtExit) {
    LoadValues(Key("oneshots"));
    constexpr uint32_t kLate = 10000;  // none fires while the test counts them
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(Key("oneshots"));
    timers->CreateNtfySignalOnceTimer(kLate, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->CreateNtfySignalOnceTimer(kLate, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->CreateNotificationSignalOnceTimer(kLate, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->EnableIndication();
    timers->CreateIndSignalOnceTimer(kLate, gattdb::TimerBlock{&block_[0], &block_[1]});
    timers->CreateIndSignalOnceTimer(kLate, gattdb::TimerBlock{&block_[0], &block_[1]});
    EXPECT_EQ(timers->ActiveTimerCount(), 5u);
    timers->CleanAtExit();
    EXPECT_EQ(timers->ActiveTimerCount(), 0u);
    // Due 500 after the one-shots would have been, so one that outlived the clean-up would have
    // sent by then. The sentinel belongs to another key.
    RunSentinel(timers, kLate + 500);
    EXPECT_TRUE(Of(kValue, false).empty());
    EXPECT_TRUE(Of(kValue, true).empty());
}

// After FreeDatabase, a second LoadDatabase or UnloadDatabaseFile returns, no
// callback of the key runs any more: the periodic timers read blocks inside
// the freed DatabaseHelper (ASan would report a late one).
TEST_F(TimerHelper, NoCallbackAfterTheDatabaseGoes) {
    enum class Action { kFree, kReload, kUnload };
    for (Action action : {Action::kFree, Action::kReload, Action::kUnload}) {
        SCOPED_TRACE(static_cast<int>(action));
        const std::string key = Key("frees") + std::to_string(static_cast<int>(action));
        TestCaseHandler* handler = LoadValues(key);
        DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
        // These words belong to the database's helper, and the blocks below point straight at
        // them, so the actions take away memory that running timers read.
        uint16_t* words = handler->GetCharacteristicHandles();
        gattdb::StoreTimerWord(&words[DatabaseHelper::kNotificationHandle], kValue);
        gattdb::StoreTimerWord(&words[DatabaseHelper::kNotificationCondition], 1);
        gattdb::StoreTimerWord(&words[DatabaseHelper::kIndicationHandle], kValue);
        gattdb::StoreTimerWord(&words[DatabaseHelper::kIndicationCondition], 1);
        const gattdb::TimerBlock notification{&words[DatabaseHelper::kNotificationHandle],
                                              &words[DatabaseHelper::kNotificationCondition]};
        const gattdb::TimerBlock indication{&words[DatabaseHelper::kIndicationHandle],
                                            &words[DatabaseHelper::kIndicationCondition]};
        timers->EnableIndication();
        timers->CreateTimerForIndication(0, 1, indication);
        timers->CreateTimerForNotification(0, 1, notification);
        timers->CreateTimerForSecondNotification(0, 1, notification);
        // The spread gives the action one-shots in different stages: those due at 0, 5 and 10 are
        // around their expiry, those due at 2000 are still pending.
        for (uint32_t due : {0u, 5u, 10u, 2000u}) {
            timers->CreateIndSignalOnceTimer(due, indication);
            timers->CreateNtfySignalOnceTimer(due, notification);
        }
        ASSERT_TRUE(sends_.WaitFor(sends_.Count() + 6));
        switch (action) {
            case Action::kFree: EXPECT_TRUE(handler->FreeDatabase()); break;
            case Action::kReload: EXPECT_TRUE(handler->LoadDatabase(0)); break;
            case Action::kUnload: handler->UnloadDatabaseFile(); break;
        }
        EXPECT_EQ(timers->ActiveTimerCount(), 0u);
        const int lines = CallbackLines();
        // The own queue's next due points were 1 ms away; the default queue's sentinel ends the watch.
        os::clock::Sleep(50);
        RunSentinel(timers, 100);
        EXPECT_EQ(CallbackLines(), lines + 1);  // the sentinel's own line only
    }
}

TEST_F(TimerHelper, CleanAtExitWaitsForASendInProgress) {
    const std::string key = Key("held");
    LoadValues(key);
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
    timers->SetNotificationHandle(kValue);
    sends_.HoldNext();
    timers->EnableNotification();
    ASSERT_TRUE(sends_.WaitHeld());
    std::atomic<bool> returned{false};
    std::thread cleaner([&] {
        timers->CleanAtExit();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // still waiting (never a false pass)
    // An EXPECT and not an ASSERT: returning here would leave the send held and destroy a thread
    // not yet joined, which ends the program.
    EXPECT_FALSE(returned.load());
    // Must come before the join, since the cleaner waits for this send and the join waits for the
    // cleaner.
    sends_.Release();
    cleaner.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(timers->GetNotificationHandle(), 0u);
}

// Timers read the value while the test thread rewrites it: every send is one
// whole value as written (n octets of n).
TEST_F(TimerHelper, TimersReadWhileTheValueIsRewritten) {
    const std::string key = Key("rewrite");
    TestCaseHandler* handler = LoadValues(key);
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(key);
    // Each timer has a block of its own, since the notification's condition is switched during the
    // loop while the indication's stays 1. Both are locals, so CleanAtExit must stop the timers
    // before the test returns.
    uint16_t notificationBlock[2] = {kValue, 0};
    uint16_t indicationBlock[2] = {kValue, 1};
    timers->EnableIndication();
    timers->CreateTimerForIndication(0, 1, gattdb::TimerBlock{&indicationBlock[0], &indicationBlock[1]});
    timers->CreateTimerForNotification(0, 1, gattdb::TimerBlock{&notificationBlock[0], &notificationBlock[1]});
    // Bounded: until the timers have sent a number of values, or 200000 rewrites.
    for (int i = 0; i < 200000 && sends_.Count() < 200; ++i) {
        // Length and content are tied: i = 4 gives five octets of 5, i = 19 gives twenty of 20,
        // and i = 20 starts again with one octet of 1. A send that mixes two rewrites then shows
        // in its length or its octets.
        const uint8_t n = static_cast<uint8_t>(i % 20 + 1);
        SetValue(handler, kValue, std::vector<uint8_t>(n, n));
        // Every 100 rewrites the condition switches: i = 100 stores 1, i = 200 stores 0.
        // StoreTimerWord is used because a timer may read the word at the same time.
        if (i % 100 == 0) gattdb::StoreTimerWord(&notificationBlock[1], static_cast<uint16_t>(i / 100 % 2));
    }
    timers->CleanAtExit();
    const std::vector<Send> sent = sends_.All();
    EXPECT_GE(sent.size(), 50u);
    for (const Send& send : sent) {
        if (send.handle != kValue) continue;
        // The value set by LoadValues may be sent before the first rewrite, and it does not follow
        // the pattern of n octets of n.
        const std::vector<uint8_t> whole = {0x11, 0x22, 0x33};
        if (send.octets == whole) continue;
        // An empty value would match the next comparison, zero octets of 0, so it is ruled out
        // first.
        ASSERT_FALSE(send.octets.empty());
        EXPECT_EQ(send.octets, std::vector<uint8_t>(send.octets.size(), static_cast<uint8_t>(send.octets.size())));
    }
}

}  // namespace
