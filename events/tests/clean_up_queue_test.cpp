// The queue clean-up and the close-event wait of the prompt threads.
#include <gtest/gtest.h>

#include <functional>

#include "events/tests/events_fixture.h"
#include "platform/os/clock.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace {

using events_test::CountLines;
using events_test::EventsFixture;
using events_test::kEngine;

class CleanUpQueueTest : public EventsFixture {};

// Queues one event of every module: the protocol events, an operator's
// answer, a database error and the operator's stop.
void QueueOneOfEach(const std::string& key, const std::function<bool(StackEvent*)>& push) {
    const uint8_t value[4] = {1, 2, 3, 4};
    // A failed ASSERT here leaves just this helper, and the calling test runs on with fewer events
    // queued. Fatal assertions also need a function that returns void.
    ASSERT_TRUE(push(sim::records::HciStatus(::stack::hci_op::kResetComplete)));
    StackEvent* write = sim::records::Record(kModuleAtt, ::stack::att_op::kSrvWriteInd);
    // The 4 at offset 8 is the length of the block placed at offset 12, so it must change together
    // with value.
    write->SetU16(6, 0x0003).SetU16(8, 4).SetBlock(12, value, sizeof value);
    ASSERT_TRUE(push(write));
    ASSERT_TRUE(push(sim::records::Record(kModuleSec, ::stack::sec_op::kPinRequestInd)));
    ASSERT_TRUE(push(sim::records::Record(kModuleSdap, ::stack::sdap_op::kSearchCompleteRsp)));
    ASSERT_TRUE(push(sim::records::Record(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm)));
    // This answer and the five stack events above are the six that the drain counts as dropped.
    // The two errors queued below are put back and not counted.
    mmi_event* answer = MakeMmiAnswerEvent("typed", 1, 0);
    ASSERT_TRUE(CmmiInterface::GetInstance(key)->Write(&answer));
    ASSERT_TRUE(CdbInterface::GetInstance(key)->WriteErrorEvent("database error"));
    ASSERT_TRUE(CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."));
}

TEST_F(CleanUpQueueTest, EveryQueuedEventGoesWithoutItsHandlerButTheErrorsStay) {
    QueueOneOfEach(key_, [&](StackEvent* event) { return Push(event); });
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    // Journal and captured lines are cleared after the queuing, so the checks below see nothing
    // but what the drain itself did.
    control_->ClearJournal();
    common::test::ClearCaptured();

    handler_->cleanUpQueue(0);

    for (auto queue : {::stack::StackQueue::kHci, ::stack::StackQueue::kAtt, ::stack::StackQueue::kSec,
                       ::stack::StackQueue::kSdap, ::stack::StackQueue::kL2cap}) {
        EXPECT_EQ(control_->QueueSize(queue), 0u) << static_cast<int>(queue);
    }
    mmi_event* leftMmi = nullptr;
    EXPECT_FALSE(mmi->Read(&leftMmi));
    // Nothing was dispatched and nothing answered the stack: only the reads.
    for (const sim::SimCall& call : control_->Journal()) {
        EXPECT_NE(call.name.find("_ReadBuffer"), std::string::npos) << call.name;
    }
    // The dispatchers' entry and exit lines contain "ReceivedFromQueue", so a log without that
    // text means no dispatcher ran.
    for (const common::test::LogLine& line : common::test::LogLines()) {
        EXPECT_EQ(line.text.find("ReceivedFromQueue"), std::string::npos) << line.text;
    }
    EXPECT_FALSE(events_test::HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "cleanUpQueue(), timeout = 0"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "cleanUpQueue() - 6 events dropped."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "cleanUpQueue()"));
    // The database error and the stop are back in their queues: the next
    // wait ends on them.
    OwnedExpectedEvents records;
    // No HCI event is left to match this record, so the waits below can end only on the errors or
    // on the time-out.
    records.Add(kModuleHci, ::stack::hci_op::kResetComplete, ::stack::hci_op::kResetComplete);
    EXPECT_EQ(handler_->waitForEvent(records.list(), 0), INCONC);
    EXPECT_TRUE(events_test::HasOutputLine("database error"));
    EXPECT_EQ(handler_->waitForEvent(records.list(), 0), INCONC);
    EXPECT_TRUE(events_test::HasOutputLine("User Stopped Test Case."));
    // The third wait timing out shows that each error was put back once, not twice.
    EXPECT_EQ(handler_->waitForEvent(records.list(), 0), TIME_OUT);
}

// Unlike cleanUpQueue, this form consumes the error it meets and turns it into the verdict. The
// HCI event queued ahead of the stop must still be dropped on the way.
TEST_F(CleanUpQueueTest, TheVerdictFormEndsOnTheStopWithItsLine) {
    ASSERT_TRUE(Push(sim::records::HciStatus(::stack::hci_op::kResetComplete)));
    ASSERT_TRUE(CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."));
    EXPECT_EQ(handler_->cleanUpQueueVerdict(0), INCONC);
    EXPECT_TRUE(events_test::HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "EH_MODULE_ERROR"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "INCONC"));
    eh_event* left = nullptr;
    EXPECT_FALSE(CErrorHandler::GetInstance()->Read(&left)) << "the stop was the drain's";
    EXPECT_EQ(control_->QueueSize(::stack::StackQueue::kHci), 0u);

    // Clearing the captured lines keeps the output of the stop from mixing with the check for the
    // database error.
    common::test::ClearCaptured();
    ASSERT_TRUE(CdbInterface::GetInstance(key_)->WriteErrorEvent("database error"));
    EXPECT_EQ(handler_->cleanUpQueueVerdict(0), INCONC);
    EXPECT_TRUE(events_test::HasOutputLine("database error"));

    // PASS here also proves that the database error was consumed by the call before; had it been
    // put back, this call would give INCONC again.
    EXPECT_EQ(handler_->cleanUpQueueVerdict(0), PASS) << "nothing queued";
}

// Events that keep coming end the drain at its bound, which says how many
// it dropped.
TEST_F(CleanUpQueueTest, ADrainEndsAtItsBoundWhileEventsKeepComing) {
    // A faster clock keeps the real time spent on waiting out the bound short. It goes back to 1
    // right after the measurement, before the checks.
    os::clock::SetSpeed(10);
    const uint32_t bound = TestCaseHandler::kCleanUpQueueBoundMs;
    // Events fall due 250 ms apart, well inside the 1000 ms given to each wait, so the queue does
    // not go quiet by itself. With the 3000 ms named in the log line, that is 36 events, the last
    // due at 8750, long after the drain has to stop.
    for (uint32_t at = 0; at < 3 * bound; at += 250)
        ASSERT_TRUE(Push(sim::records::HciStatus(::stack::hci_op::kResetComplete), at));
    const uint32_t start = os::clock::TickCount();
    handler_->cleanUpQueue(1000);
    const uint32_t took = os::clock::TickCount() - start;
    os::clock::SetSpeed(1);
    EXPECT_GE(took, bound);
    // The margin allows for one more wait of the 1000 ms passed in, should the bound be reached
    // while that wait is running.
    EXPECT_LT(took, bound + 1000);
    bool logged = false;
    // rfind with position 0 tests for a prefix. The number of dropped events between the two texts
    // depends on timing, so it is left unchecked.
    for (const common::test::LogLine& line : common::test::LogLines())
        logged |= line.category == kEngine && line.level == 4 &&
                  line.text.rfind("cleanUpQueue() - events still arriving after 3000 ms; ", 0) == 0 &&
                  line.text.find(" events dropped.") != std::string::npos;
    EXPECT_TRUE(logged);
    control_->Reset();  // the events still due
}

TEST_F(CleanUpQueueTest, NothingQueuedReturnsAtOnce) {
    const uint32_t start = os::clock::TickCount();
    handler_->cleanUpQueue(0);
    EXPECT_LT(os::clock::TickCount() - start, 1000u);
    // The drain ends because a wait for any event times out, so this line is its normal end and
    // not an error.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Wait timed out"));
}

class WaitCloseEventTest : public EventsFixture {};

TEST_F(WaitCloseEventTest, ACloseEventEndsTheWaitAndSetsTheThreadStartedEvent) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);  // the current prompt object
    // The event is reset first, so finding it signalled at the end proves that wait_close_event
    // set it.
    os::ResetEvent(mmi->ThreadStartedEvent());
    mmi_event* close = MakeMmiClosedEvent(kMmiStatusOk);
    ASSERT_TRUE(mmi->Write(&close));
    uint32_t timeout = 250;
    // The return value is 1 whether a close event came, the time ran out or no time-out was given;
    // the log line is what tells these apart.
    EXPECT_EQ(wait_close_event(&timeout), 1u);
    EXPECT_TRUE(common::test::HasLogLine(41, 1, "wait_close_event() - timeout = 250"));
    EXPECT_TRUE(common::test::HasLogLine(41, 2, "wait_close_event() - receive close event"));
    // A wait of 0 only polls the event, so a missing signal fails the test at once instead of
    // blocking it.
    EXPECT_EQ(os::WaitForSingleObject(mmi->ThreadStartedEvent(), 0), os::kWaitObject0);
}

TEST_F(WaitCloseEventTest, NoCloseEventWithinTheTimeOut) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    os::ResetEvent(mmi->ThreadStartedEvent());
    uint32_t timeout = 0;
    EXPECT_EQ(wait_close_event(&timeout), 1u);
    EXPECT_TRUE(common::test::HasLogLine(41, 2, "wait_close_event() - timeout"));
    // The event is set after a time-out as well, so a thread waiting on it is released either way.
    EXPECT_EQ(os::WaitForSingleObject(mmi->ThreadStartedEvent(), 0), os::kWaitObject0);
}

// A null pointer is logged as a time-out, although a close event is ready. The missing
// waitForEvent() line shows that the queue was not even looked at.
TEST_F(WaitCloseEventTest, ANullTimeOutDoesNotWait) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    mmi_event* close = MakeMmiClosedEvent(kMmiStatusOk);
    ASSERT_TRUE(mmi->Write(&close));
    common::test::ClearCaptured();
    EXPECT_EQ(wait_close_event(nullptr), 1u);
    EXPECT_TRUE(common::test::HasLogLine(41, 2, "wait_close_event() - timeout"));
    EXPECT_EQ(CountLines(kEngine, 1, "waitForEvent()"), 0);
    // The close event is still queued for whoever waits next.
    mmi_event* left = nullptr;
    ASSERT_TRUE(mmi->Read(&left));
    // Read handed the event over to the test, which therefore has to release it.
    ReleaseMmiEvent(left);
}

}  // namespace
