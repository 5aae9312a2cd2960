// The event wait: the wait primitive's outcomes, what ends a wait and what
// does not, the order of the modules, the time-out restart, the ATT
// transaction time-out rule, the operator's stop, the stamping of the records
// and the copy of an edit-box answer.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "events/tests/events_fixture.h"
#include "platform/os/clock.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace {

using events_test::CountLines;
using events_test::EventsFixture;
using events_test::IndexOfLine;
using events_test::kEngine;

namespace hci = ::stack::hci_op;

// ---- the wait primitive through the seam ----------------------------------------

uint32_t g_outcome = 0;
// The error code that ScriptedWait leaves behind. The WAIT_FAILED case shows its use, as the
// logged line there prints it.
uint32_t g_lastError = 0;

// Replaces the platform wait: it looks at neither the handles nor the time-out and returns the
// scripted outcome at once. The last error is set first, so that waitForMessage() can read it
// after a failed outcome.
uint32_t ScriptedWait(uint32_t, const os::Handle*, uint32_t) {
    os::SetLastError(g_lastError);
    return g_outcome;
}

class WaitForMessageTest : public EventsFixture {};

// The 16 handles are two for each of eight queues. An odd slot means data is ready and is returned
// as it is (1, 9, 15); an even slot (0, 2, 14) gives 0, the same result as a time-out, an
// abandoned wait or a failure. Callers therefore cannot tell these apart by the slot, only by the
// logged line.
TEST_F(WaitForMessageTest, OutcomesGiveTheirLineAndSlot) {
    struct Case {
        uint32_t outcome;
        uint32_t error;
        const char* line;
        int slot;
    };
    // Slot 15 is the last valid one, so kWaitObject0 + 16 already counts as unknown. The unknown
    // outcomes are printed in hexadecimal, which turns 16 into 10.
    const Case cases[] = {
        {os::kWaitTimeout, 0, "Wait timed out", 0},
        {os::kWaitObject0, 0, "WAIT_OBJECT_0", 0},
        {os::kWaitObject0 + 1, 0, "WAIT_OBJECT_0 + 1", 1},
        {os::kWaitObject0 + 2, 0, "WAIT_OBJECT_0 + 2", 0},
        {os::kWaitObject0 + 9, 0, "WAIT_OBJECT_0 + 9", 9},
        {os::kWaitObject0 + 14, 0, "WAIT_OBJECT_0 + 14", 0},
        {os::kWaitObject0 + 15, 0, "WAIT_OBJECT_0 + 15", 15},
        {os::kWaitAbandoned0, 0, "Wait timeout abandoned (WAIT_ABANDONED_0)", 0},
        {os::kWaitIoCompletion, 0, "Wait timeout abandoned (WAIT_IO_COMPLETION)", 0},
        {os::kWaitFailed, 6, "Wait timeout failed (WAIT_FAILED, code = 6)", 0},
        {os::kWaitObject0 + 16, 0, "Wait failed for unknown reasons (wait_object = 10)", 0},
        {0x12345, 0, "Wait failed for unknown reasons (wait_object = 12345)", 0},
    };
    events::test::SetWaitPrimitive(&ScriptedWait);
    const TestCaseHandler::WaitHandleArray handles = handler_->GetWaitHandles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The entry and exit lines are the same for all outcomes; without clearing, those of the
        // first case would satisfy the checks of the later ones.
        common::test::ClearCaptured();
        g_outcome = c.outcome;
        g_lastError = c.error;
        EXPECT_EQ(handler_->waitForMessage(16, handles.data(), 10, 0, 0), c.slot);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, c.line));
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "waitForMessage()"));
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "waitForMessage()"));
    }
}

// ---- what ends a wait ---------------------------------------------------------------

class EventWaitTest : public EventsFixture {
protected:
    // Uses the op code as the record's tag as well. The returned pointer stays owned by expected_
    // and lets a test read the stamp after the wait.
    ExpectedEvent* Expect(uint8_t module, uint8_t opCode) { return expected_.Add(module, opCode, opCode); }
    int Wait(uint32_t timeoutMs) { return handler_->waitForEvent(expected_.list(), timeoutMs); }
    OwnedExpectedEvents expected_;
};

TEST_F(EventWaitTest, TimeOutZeroWithNothingQueuedTimesOutAtOnce) {
    Expect(kModuleHci, hci::kResetComplete);
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(Wait(0), TIME_OUT);
    EXPECT_LT(os::clock::TickCount() - start, 1000u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Wait timed out"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "waitForMessage() return = 0"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "waitForEvent() - TIME_OUT"));
}

TEST_F(EventWaitTest, AQueuedHciEventIsHandledAndMatched) {
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete)));
    ExpectedEvent* record = Expect(kModuleHci, hci::kResetComplete);
    EXPECT_EQ(Wait(0), PASS);
    EXPECT_EQ(record->returnType, hci::kResetComplete);
    // The wait has taken the event off the queue; the fixture's TearDown also checks that its
    // record was released.
    EXPECT_EQ(control_->QueueSize(::stack::StackQueue::kHci), 0u);
    for (const char* line : {"hci_received.", "size = 1", "Received HCI = 0x60, Waiting for HCI 0x60",
                             "Match found in HCI module."}) {
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, line)) << line;
    }
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "waitForEvent()"));
}

TEST_F(EventWaitTest, HciIsServedBeforeL2capOneEventPerCycle) {
    // The L2CAP event is pushed first on purpose: being handled second shows that the order comes
    // from the modules (HCI has slot 1, L2CAP slot 15) and not from the arrival.
    ASSERT_TRUE(Push(AllocateStackEvent(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm)));
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete)));
    Expect(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm);
    EXPECT_EQ(Wait(0), PASS);
    const int hci = IndexOfLine("hciReceivedFromQueue(), op_code = 0x60");
    const int l2cap = IndexOfLine("l2capReceivedFromQueue()");
    ASSERT_GE(hci, 0);
    ASSERT_GE(l2cap, 0);
    EXPECT_LT(hci, l2cap);
    EXPECT_EQ(CountLines(70, 8, "Loop Back"), 1);  // the HCI event did not match
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Match found in L2CAP module."));
}

// The second event of the HCI pair is slot 0, which waitForMessage() returns as 0 just as it does
// for a time-out. The verdict is thus TIME_OUT although nearly all of the 5 s are left.
TEST_F(EventWaitTest, TheSecondEventOfAModuleEndsTheWaitAsATimeOut) {
    ASSERT_TRUE(control_->SignalSecond(::stack::StackQueue::kHci));
    Expect(kModuleHci, hci::kResetComplete);
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(Wait(5000), TIME_OUT);
    EXPECT_LT(os::clock::TickCount() - start, 2500u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "WAIT_OBJECT_0"));
}

TEST_F(EventWaitTest, AHandlerWithoutAStackFailsEveryWaitAtOnce) {
    // No SetHandleArrays() is called for this key, so the handler has no stack's wait handles. The
    // platform wait fails, the failure gives slot 0, and waitForEvent() reports that as TIME_OUT
    // without waiting out the 5 s.
    TestCaseHandler* bare = TestCaseHandler::GetInstance(events_test::UniqueKey("-bare"));
    OwnedExpectedEvents expected;
    expected.Add(kModuleHci, hci::kResetComplete, hci::kResetComplete);
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(bare->waitForEvent(expected.list(), 5000), TIME_OUT);
    EXPECT_LT(os::clock::TickCount() - start, 2500u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Wait timeout failed (WAIT_FAILED, code = 6)"));
}

// The seam reports a data-ready slot whose queue is empty.
int g_emptySlot = 0;
// It reports the same slot on each call and returns at once, so a wait that tried again after the
// failed read would go on without end.
uint32_t ReportEmptySlot(uint32_t, const os::Handle*, uint32_t) { return os::kWaitObject0 + g_emptySlot; }

TEST_F(EventWaitTest, AReadThatFindsNoEventEndsTheWaitWithNone) {
    struct Case {
        int slot;
        const char* line;
    };
    // The odd slots in rising order are the eight queues' data-ready events. A failed read gives
    // NONE, which keeps it distinct from the TIME_OUT of slot 0.
    const Case cases[] = {
        {1, "hci_buffer.Read failed."},   {3, "att_buffer.Read failed."},  {5, "mmi_buffer.Read failed."},
        {7, "sec_buffer.Read failed."},   {9, "db_buffer.Read failed."},   {11, "eh_buffer.Read failed."},
        {13, "sdap_buffer.Read failed."}, {15, "l2cap_buffer.Read failed."},
    };
    events::test::SetWaitPrimitive(&ReportEmptySlot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        common::test::ClearCaptured();
        g_emptySlot = c.slot;
        EXPECT_EQ(Wait(1000), NONE);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, c.line));
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "waitForEvent()"));
    }
}

TEST_F(EventWaitTest, AnUnmatchedEventStartsTheTimeOutAgain) {
    Expect(kModuleHci, 0x61);
    // Taken before the push because the 30 ms delay counts from there. The event arrives at about
    // 30 ms, fails to match 0x61 and restarts the full 50 ms, so the wait lasts at least 30 + 50 =
    // 80 ms; without the restart it would end near 50 ms.
    const uint32_t start = os::clock::TickCount();
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete), 30));
    EXPECT_EQ(Wait(50), TIME_OUT);
    EXPECT_GE(os::clock::TickCount() - start, 80u);
    EXPECT_EQ(CountLines(70, 8, "Loop Back"), 1);
}

// An empty list does not stop the wait from taking and handling the event. There is just nothing
// to compare it with, so the loop goes round once and then runs into the time-out.
TEST_F(EventWaitTest, AnEmptyListLoopsBackUntilTheTimeOut) {
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete)));
    EXPECT_EQ(Wait(0), TIME_OUT);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "size = 0"));
    EXPECT_EQ(CountLines(70, 8, "Loop Back"), 1);
}

// Stamping and comparing are separate steps: the stamp goes to both records of the op code,
// whereas the comparison stops at the first match.
TEST_F(EventWaitTest, TheFirstOfTwoEqualRecordsMatches) {
    ExpectedEvent* first = Expect(kModuleHci, hci::kResetComplete);
    ExpectedEvent* second = Expect(kModuleHci, hci::kResetComplete);
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete)));
    EXPECT_EQ(Wait(0), PASS);
    // Only the first record was compared; both carry the stamp.
    EXPECT_EQ(CountLines(kEngine, 8, "Received HCI = 0x60, Waiting for HCI 0x60"), 1);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "size = 2"));
    EXPECT_EQ(first->returnType, hci::kResetComplete);
    EXPECT_EQ(second->returnType, hci::kResetComplete);
}

// The position in the list decides. With the ATT 0x3D record in front the wait passes; with the
// same record in second place the time-out ends the wait as INCONC, although a record for it
// exists. The event is consumed in both cases.
TEST_F(EventWaitTest, ATransactionTimeOutEndsTheWaitUnlessTheFirstRecordAwaitsIt) {
    struct Case {
        bool timeOutFirst;
        int verdict;
    };
    for (const Case& c : {Case{false, INCONC}, Case{true, PASS}}) {
        SCOPED_TRACE(c.timeOutFirst);
        OwnedExpectedEvents expected;
        if (c.timeOutFirst) expected.Add(kModuleAtt, 0x3D, 0x3D);
        expected.Add(kModuleSecLe, 0x16, 0x16);
        if (!c.timeOutFirst) expected.Add(kModuleAtt, 0x3D, 0x3D);
        ASSERT_TRUE(Push(sim::records::AttTransactionTimeout()));
        EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), c.verdict);
        EXPECT_EQ(control_->QueueSize(::stack::StackQueue::kAtt), 0u);
    }
}

TEST_F(EventWaitTest, AStopFromAnotherThreadEndsALongWaitPromptly) {
    Expect(kModuleHci, hci::kResetComplete);
    const uint32_t start = os::clock::TickCount();
    // The error handler is reached without a key, so another thread needs no access to the
    // fixture. The write may come before the wait begins or while it blocks, and the verdict is
    // the same. The thread must be joined before its object goes out of scope, or the program is
    // terminated.
    std::thread host([] { CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."); });
    const int verdict = Wait(5000);
    host.join();
    EXPECT_EQ(verdict, INCONC);
    // Far below the 5 s time-out: the stop woke the wait.
    EXPECT_LT(os::clock::TickCount() - start, 1000u);
    EXPECT_TRUE(events_test::HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "EH_MODULE_ERROR"));
}

// ---- stamping -------------------------------------------------------------------------

TEST_F(EventWaitTest, StampingLooksAtOpCodesOnly) {
    // The HCI and ATT disconnect op codes are both 0x05. The ATT event therefore stamps the HCI
    // record too, while the match needs the module as well and falls to the ATT record. The third
    // record, with another op code, stays at 0.
    ExpectedEvent* hciDisconnect = Expect(kModuleHci, hci::kDisconnectionComplete);
    ExpectedEvent* other = Expect(kModuleHci, hci::kResetComplete);
    ExpectedEvent* attDisconnect = Expect(kModuleAtt, ::stack::att_op::kDisconnectInd);
    ASSERT_TRUE(Push(AllocateStackEvent(kModuleAtt, ::stack::att_op::kDisconnectInd)));
    EXPECT_EQ(Wait(0), PASS);
    EXPECT_EQ(hciDisconnect->returnType, 0x05);
    EXPECT_EQ(other->returnType, 0);
    EXPECT_EQ(attDisconnect->returnType, 0x05);
}

TEST_F(EventWaitTest, AnInvalidOpCodeStampsZeroEverywhere) {
    ExpectedEvent* a = Expect(kModuleHci, 0x04);
    ExpectedEvent* b = Expect(kModuleHci, hci::kResetComplete);
    // A new record already holds 0, so both get another value first to make the stamping with zero
    // visible.
    a->returnType = 0x77;
    b->returnType = 0x77;
    ASSERT_TRUE(Push(AllocateStackEvent(kModuleHci, 0x04)));
    // The list does hold a record for 0x04, yet the unknown op code ends the wait as INCONC before
    // that record can match.
    EXPECT_EQ(Wait(0), INCONC);
    EXPECT_EQ(a->returnType, 0);
    EXPECT_EQ(b->returnType, 0);
}

TEST_F(EventWaitTest, AnEditBoxAnswerLeavesTheStampsAlone) {
    ExpectedEvent* answer = Expect(kModuleMmi, kMmiOpAnswer);
    ExpectedEvent* close = Expect(kModuleMmi, kMmiOpPromptClosed);
    // Two different marks, so that a stamp on either record or a mix-up between them would show.
    // The answer is matched (PASS) without writing to returnType.
    answer->returnType = 0x33;
    close->returnType = 0x44;
    mmi_event* event = MakeMmiAnswerEvent(nullptr, 0, 0);
    ASSERT_TRUE(CmmiInterface::GetInstance(key_)->Write(&event));
    EXPECT_EQ(Wait(0), PASS);
    EXPECT_EQ(answer->returnType, 0x33);
    EXPECT_EQ(close->returnType, 0x44);
}

TEST_F(EventWaitTest, ASecLeEventDoesNotMatchASecRecordOfItsOpCode) {
    ExpectedEvent* sec = Expect(kModuleSec, 0x16);
    // Access granted: the confirmation's handler posts nothing of its own.
    ASSERT_TRUE(Push(&AllocateStackEvent(kModuleSecLe, 0x16)->SetU8(20, 1)));
    EXPECT_EQ(Wait(0), TIME_OUT);
    EXPECT_EQ(sec->returnType, 0x16);  // stamped, not matched
    // The loop-back line after a SEC_LE event is logged under category 83, not 70 as after an HCI
    // event.
    EXPECT_EQ(CountLines(83, 8, "Loop Back"), 1);
}

// Ids 0 to 8 have names; 9 is the first without one and is printed as a number. The equal op code
// 0x60 does not help such a record, because the module differs, so the wait times out.
TEST_F(EventWaitTest, ARecordOfAModuleIdBeyondTheNineIsNamedUnknown) {
    Expect(9, hci::kResetComplete);
    ASSERT_TRUE(Push(sim::records::HciStatus(hci::kResetComplete)));
    EXPECT_EQ(Wait(0), TIME_OUT);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Received HCI = 0x60, Waiting for UNKNOWN(9) 0x60"));
}

// ---- the edit-box answer copy ------------------------------------------------------------

TEST_F(EventWaitTest, AnEditBoxAnswerIsCopiedBoundedByTheBuffer) {
    struct Case {
        const char* name;
        const char* text;
        uint8_t flag;
        // The size declared in the record, not the real size of the buffer. The buffer has 8
        // octets in all cases, so a copy beyond a declared size of 4 would overwrite an x and be
        // noticed.
        std::size_t size;
        const char* expected;  // the buffer's first octets afterwards
        std::size_t compared;
        bool sizeLine;
    };
    // With size 4, "123456789" is cut to three characters plus the terminator and octets 4 to 7
    // keep their x. No answer writes two zero octets, a flag without a text writes nothing, and
    // size 0 writes nothing but logs a line. The verdict is PASS throughout, so a caller must look
    // at the buffer to learn what was entered.
    const Case cases[] = {
        {"answer", "123", 1, 8, "123\0xxxx", 8, false},
        {"no answer", nullptr, 0, 8, "\0\0xxxxxx", 8, false},
        {"flag without a text", nullptr, 1, 8, "xxxxxxxx", 8, false},
        {"too long", "123456789", 1, 4, "123\0xxxx", 8, false},
        {"no size", "123", 1, 0, "xxxxxxxx", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        OwnedExpectedEvents expected;
        expected.Add(kModuleMmi, kMmiOpAnswer, kMmiOpAnswer, buffer, c.size);
        mmi_event* event = MakeMmiAnswerEvent(c.text, c.flag, 0);
        ASSERT_TRUE(CmmiInterface::GetInstance(key_)->Write(&event));
        EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
        // The expected texts contain zero octets, so a string comparison would stop early and miss
        // the octets behind the terminator.
        EXPECT_EQ(std::memcmp(buffer, c.expected, c.compared), 0);
        EXPECT_EQ(CountLines(kEngine, 4, "waitForEvent() - edit-box answer not copied: the result buffer has no size."),
                  c.sizeLine ? 1 : 0);
    }
}

}  // namespace
