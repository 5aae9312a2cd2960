// The queue clean-up and the close-event wait of the prompt threads.
#include <gtest/gtest.h>

#include "events/tests/events_fixture.h"
#include "platform/os/clock.h"
#include "runtime/db_interface.h"
#include "runtime/event_records.h"
#include "runtime/mmi_interface.h"

namespace {

using events_test::CountLines;
using events_test::EventsFixture;
using events_test::kEngine;

class CleanUpQueueTest : public EventsFixture {};

TEST_F(CleanUpQueueTest, EveryQueuedEventGoesWithoutItsHandler) {
    const uint8_t value[4] = {1, 2, 3, 4};
    ASSERT_TRUE(Push(sim::records::HciStatus(::stack::hci_op::kResetComplete)));
    StackEvent* write = sim::records::Record(kModuleAtt, ::stack::att_op::kSrvWriteInd);
    write->SetU16(6, 0x0003).SetU16(8, 4).SetBlock(12, value, sizeof value);
    ASSERT_TRUE(Push(write));
    ASSERT_TRUE(Push(sim::records::Record(kModuleSec, ::stack::sec_op::kPinRequestInd)));
    ASSERT_TRUE(Push(sim::records::Record(kModuleSdap, ::stack::sdap_op::kSearchCompleteRsp)));
    ASSERT_TRUE(Push(sim::records::Record(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm)));
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    mmi_event* answer = MakeMmiAnswerEvent("typed", 1, 0);
    ASSERT_TRUE(mmi->Write(&answer));
    ASSERT_TRUE(CdbInterface::GetInstance(key_)->WriteErrorEvent("database error"));
    ASSERT_TRUE(CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."));
    control_->ClearJournal();
    common::test::ClearCaptured();

    handler_->cleanUpQueue(0);

    for (auto queue : {::stack::StackQueue::kHci, ::stack::StackQueue::kAtt, ::stack::StackQueue::kSec,
                       ::stack::StackQueue::kSdap, ::stack::StackQueue::kL2cap}) {
        EXPECT_EQ(control_->QueueSize(queue), 0u) << static_cast<int>(queue);
    }
    mmi_event* leftMmi = nullptr;
    EXPECT_FALSE(mmi->Read(&leftMmi));
    db_event* leftDb = nullptr;
    EXPECT_FALSE(CdbInterface::GetInstance(key_)->Read(&leftDb));
    eh_event* leftEh = nullptr;
    EXPECT_FALSE(CErrorHandler::GetInstance()->Read(&leftEh));
    // Nothing was dispatched and nothing answered the stack: only the reads.
    for (const sim::SimCall& call : control_->Journal()) {
        EXPECT_NE(call.name.find("_ReadBuffer"), std::string::npos) << call.name;
    }
    for (const common::test::LogLine& line : common::test::LogLines()) {
        EXPECT_EQ(line.text.find("ReceivedFromQueue"), std::string::npos) << line.text;
    }
    EXPECT_FALSE(events_test::HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "cleanUpQueue(), timeout = 0"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "cleanUpQueue()"));
}

TEST_F(CleanUpQueueTest, NothingQueuedReturnsAtOnce) {
    const uint32_t start = os::clock::TickCount();
    handler_->cleanUpQueue(0);
    EXPECT_LT(os::clock::TickCount() - start, 1000u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Wait timed out"));
}

class WaitCloseEventTest : public EventsFixture {};

TEST_F(WaitCloseEventTest, ACloseEventEndsTheWaitAndSetsTheThreadStartedEvent) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);  // the current prompt object
    os::ResetEvent(mmi->ThreadStartedEvent());
    mmi_event* close = MakeMmiClosedEvent(kMmiStatusOk);
    ASSERT_TRUE(mmi->Write(&close));
    uint32_t timeout = 250;
    EXPECT_EQ(wait_close_event(&timeout), 1u);
    EXPECT_TRUE(common::test::HasLogLine(41, 1, "wait_close_event() - timeout = 250"));
    EXPECT_TRUE(common::test::HasLogLine(41, 2, "wait_close_event() - receive close event"));
    EXPECT_EQ(os::WaitForSingleObject(mmi->ThreadStartedEvent(), 0), os::kWaitObject0);
}

TEST_F(WaitCloseEventTest, NoCloseEventWithinTheTimeOut) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    os::ResetEvent(mmi->ThreadStartedEvent());
    uint32_t timeout = 0;
    EXPECT_EQ(wait_close_event(&timeout), 1u);
    EXPECT_TRUE(common::test::HasLogLine(41, 2, "wait_close_event() - timeout"));
    EXPECT_EQ(os::WaitForSingleObject(mmi->ThreadStartedEvent(), 0), os::kWaitObject0);
}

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
    ReleaseMmiEvent(left);
}

}  // namespace
