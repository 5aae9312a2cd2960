// The waits for actions of the implementation under test, with the prompt
// script acting for the IUT: prompts shown and closed, the records' tags and
// expected handles, the written values judged on the octets received, and the
// operator's answers.
#include <cstring>

#include "events/att_captures.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/iut_actions.h"
#include "gattproc/tests/support/scripted_fixture.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "valuetext/att_results.h"

namespace gptest {
namespace {

// Each rule given to the script pairs a fragment of the prompt text with an operator answer and,
// where listed, the peer actions that arrive once a matching prompt is shown. Answer::kNone leaves
// the prompt unpressed, so a PASS under it can come only from the peer's request.
class IutWaitsTest : public Scripted<GattProcFixture> {};

TEST_F(IutWaitsTest, PromptAnsweredOkIsPassAndTheScriptSeesTheCode) {
    Script().On("{1001,", Answer::kOk);
    EXPECT_EQ(helper_->ShowPromptAndWait(kPrompt, 0, 0), PASS);
    // This has to be an assertion that ends the test, because the next line indexes the first
    // prompt.
    ASSERT_EQ(Script().Seen().size(), 1u);
    EXPECT_NE(Script().Seen()[0].find("{1001,"), std::string::npos);
}

TEST_F(IutWaitsTest, CancelAndStoppedAreInconc) {
    for (const Answer answer : {Answer::kCancel, Answer::kStopped}) {
        // Both answers are tied to the same fragment, so each round starts with a new script
        // holding only its own rule.
        script_.reset();
        Script().On("{1001,", answer);
        EXPECT_EQ(helper_->ShowPromptAndWait(kPrompt, 0, 0), INCONC) << static_cast<int>(answer);
    }
}

// Nobody presses the prompt, so the wait of 2000 runs out. The later close returns true without
// any close event posted. With a window still open it would be false, as
// CloseWithoutACloseEventIsFalse shows, so the timed-out wait must have taken the prompt down
// itself.
TEST_F(IutWaitsTest, AFixedWaitTimesOutAndClosesThePrompt) {
    Script().On("{1001,", Answer::kNone);
    EXPECT_EQ(helper_->ShowPromptAndWait(kPrompt, 1, 2000), TIME_OUT);
    EXPECT_TRUE(helper_->close_mmi_msg_box(kPrompt)) << "nothing left to press";
}

// With no matching window there is nothing to press and no event to expect. The missing wait line
// and the missing close-event line show that the early return was taken, and not a wait that
// happened to succeed.
TEST_F(IutWaitsTest, CloseWithoutAWindowIsTrueAtOnce) {
    EXPECT_TRUE(helper_->close_mmi_msg_box("{1001,%s,GATT}Nothing shown."));
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0);
    EXPECT_FALSE(common::test::HasLogLine(gattproc::logcat::kPrompts, kvlog::kExit,
                                          "close_mmi_msg_box(text) - receive close event"));
}

// The window is opened directly, without ShowPromptAndWait, so the test alone decides whether a
// close event exists. Closing is two steps: press OK in the window, then wait for the close event.
TEST_F(IutWaitsTest, CloseOfAnOpenPromptWaitsForItsCloseEvent) {
    const os::Window window =
        os::OpenPromptWindow("User Action Required", {{os::kPromptTextItem, "Connect the IUT"}}, {os::kIdOk});
    // The event is posted before the call because close_mmi_msg_box blocks this thread while it
    // waits; a post placed after it would come too late.
    CmmiInterface::GetInstance(key_)->PostEvent(MakeMmiClosedEvent(kMmiStatusOk), "test");
    EXPECT_TRUE(helper_->close_mmi_msg_box("Connect the IUT"));
    // A wait of 0 only polls, so kIdOk here means the helper had already pressed the button.
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);
    EXPECT_TRUE(common::test::HasLogLine(gattproc::logcat::kPrompts, kvlog::kExit,
                                         "close_mmi_msg_box(text) - receive close event"));
    os::ClosePromptWindow(window);  // later tests find no window of this caption
}

// The same sequence without the posted event: OK is still pressed, but the result is false because
// the confirmation never comes. The return value therefore tells of the close event, not of the
// press.
TEST_F(IutWaitsTest, CloseWithoutACloseEventIsFalse) {
    const os::Window window =
        os::OpenPromptWindow("User Action Required", {{os::kPromptTextItem, "Connect the IUT"}}, {os::kIdOk});
    EXPECT_FALSE(helper_->close_mmi_msg_box("Connect the IUT"));
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);
    EXPECT_TRUE(common::test::HasLogLine(gattproc::logcat::kPrompts, kvlog::kExit,
                                         "close_mmi_msg_box(text) - failed verdict = 4"));
    os::ClosePromptWindow(window);  // later tests find no window of this caption
}

TEST_F(IutWaitsTest, DeleteLtkPromptIsTheShownPrompt) {
    Script().On("{1001,", Answer::kOk);
    EXPECT_EQ(helper_->promptIutToDeleteLTK(kPrompt), PASS);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "promptIutToDeleteLTK"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "promptIutToDeleteLTK"));
}

// Attribute types travel low octet first, so {0x00, 0x28} is 0x2800, the Primary Service
// declaration. One helper accepts two kinds of request, and the output line tells which one
// arrived; that is why the other line is checked to be absent.
TEST_F(IutWaitsTest, PrimaryServiceByGroupTypeWritesItsLine) {
    Script().On("{1001,", Answer::kNone, {TypedRequest(stack::att_op::kSrvReadByGroupTypeInd, {0x00, 0x28})});
    EXPECT_EQ(helper_->iutDiscoverPrimaryService(kPrompt, 0x1800), PASS);
    EXPECT_TRUE(HasOutputLine("Successfully received Discover All Primary Services Request."));
    EXPECT_FALSE(HasOutputLine("Successfully received Discover Primary Services by Service UUID Request."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "iutDiscoverPrimaryService, uuid = 0x1800"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "iutDiscoverPrimaryService"));
}

TEST_F(IutWaitsTest, PrimaryServiceByTypeValueWritesItsLine) {
    SimPeerAction request = TypedRequest(stack::att_op::kSrvFindByTypeValueInd, {0x00, 0x28});
    // The service UUID 0x1800 in ATT order, low octet first, the same UUID that is passed to the
    // helper below.
    request.value = {0x00, 0x18};
    Script().On("{1001,", Answer::kNone, {request});
    EXPECT_EQ(helper_->iutDiscoverPrimaryService(kPrompt, 0x1800), PASS);
    EXPECT_TRUE(HasOutputLine("Successfully received Discover Primary Services by Service UUID Request."));
    EXPECT_FALSE(HasOutputLine("Successfully received Discover All Primary Services Request."));
}

// The success lines belong to a received request, so a time-out must leave both of them out.
TEST_F(IutWaitsTest, PrimaryServiceTimeOutWritesNeitherLine) {
    Script().On("{1001,", Answer::kNone);
    EXPECT_EQ(helper_->iutDiscoverPrimaryService(kPrompt, 0x1800), TIME_OUT);
    EXPECT_FALSE(HasOutputLine("Successfully received Discover All Primary Services Request."));
    EXPECT_FALSE(HasOutputLine("Successfully received Discover Primary Services by Service UUID Request."));
}

TEST_F(IutWaitsTest, DescriptorDiscoveryTimeOutWritesNoLine) {
    Script().On("{1001,", Answer::kNone);
    EXPECT_EQ(helper_->iutDiscoverCharacteristicDescriptors(kPrompt), TIME_OUT);
    EXPECT_FALSE(HasOutputLine("Successfully received Discover all Characteristic Descriptors Request."));
}

TEST_F(IutWaitsTest, DescriptorDiscoveryWritesItsLine) {
    Script().On("{1001,", Answer::kNone, {Request(stack::att_op::kSrvFindInfoInd)});
    EXPECT_EQ(helper_->iutDiscoverCharacteristicDescriptors(kPrompt), PASS);
    EXPECT_TRUE(HasOutputLine("Successfully received Discover all Characteristic Descriptors Request."));
}

// Both discoveries arrive as the same Read By Type indication and differ in the attribute type:
// {0x02, 0x28} is 0x2802 for an include and {0x03, 0x28} is 0x2803 for a characteristic.
TEST_F(IutWaitsTest, IncludedServiceAndCharacteristicDiscoveryAwaitReadByType) {
    Script().On("{1001,", Answer::kNone, {TypedRequest(stack::att_op::kSrvReadByTypeInd, {0x02, 0x28})});
    EXPECT_EQ(helper_->iutFindIncludedService(kPrompt, 0x180F), PASS);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "iutFindIncludedService, uuid = 0x180F"));
    // The second rule uses the same fragment as the first, so the old script has to go before it
    // is added.
    script_.reset();
    Script().On("{1001,", Answer::kNone, {TypedRequest(stack::att_op::kSrvReadByTypeInd, {0x03, 0x28})});
    EXPECT_EQ(helper_->iutDiscoverCharacteristic(kPrompt, 0x2803), PASS);
    EXPECT_TRUE(HasLine(kvlog::kExit, "iutDiscoverCharacteristic"));
}

// A wrong value is reported but does not end the wait. {0x00, 0x00} is read as 0x0000 and logged
// against 0x0001, then {0x01, 0x00} is read as 0x0001 and passes. The prompt stays as it was in
// between, unlike the control point helper, which shows it again.
TEST_F(IutWaitsTest, DescriptorWriteReportsAMismatchAndPassesOnTheExpectedValue) {
    Script().On("{1001,", Answer::kNone, {Write(0x0016, {0x00, 0x00}), Write(0x0016, {0x01, 0x00})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(kPrompt, 0x0016, 2, 0x0001), PASS);
    EXPECT_TRUE(HasOutputLine("Received Write Request with value = 0x0000, expect value = 0x0001."));
    EXPECT_TRUE(HasOutputLine("PASS: Successfully received Write Request with value = 0x0001."));
    EXPECT_TRUE(HasOutputLine("Wait for IUT to write with handle = 0x0016, length = 2, value = 0x0001."));
    EXPECT_TRUE(HasOutputLine("Wait for IUT write to Client Configuration Characteristic Descriptor completed."));
    EXPECT_EQ(Script().Seen().size(), 1u) << "the prompt is shown once";
}

// The single octet 0x01 would equal 0x0001 if it were padded with a zero. The received length has
// to fit the expected 2 as well, so the write is passed over and the wait runs out.
TEST_F(IutWaitsTest, AOneOctetWriteNeverPassesATwoOctetExpectation) {
    Script().On("{1001,", Answer::kNone, {Write(0x0016, {0x01})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(kPrompt, 0x0016, 2, 0x0001), TIME_OUT);
    EXPECT_FALSE(HasOutputLine("PASS: Successfully received Write Request with value = 0x0001."));
}

// With an expected length of 1 a single octet is enough. 0x02 is reported as 0x0002 and the wait
// goes on, then 0x01 matches the low octet of 0x0001.
TEST_F(IutWaitsTest, AnExpectedLengthOfOneComparesOctetZero) {
    Script().On("{1001,", Answer::kNone, {Write(0x0016, {0x02}), Write(0x0016, {0x01})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(kPrompt, 0x0016, 1, 0x0001), PASS);
    EXPECT_TRUE(HasOutputLine("Received Write Request with value = 0x0002, expect value = 0x0001."));
}

// All three writes hang on the first prompt, and there is no rule for the second. An entry is
// matched by handle and value, whichever prompt is on the screen.
TEST_F(IutWaitsTest, ListEntriesSatisfiedInReverseOrder) {
    std::vector<GattTestHelper::ExpectedCccdWrite> list{{"{1001,%s,GATT}First.", 0x0016, 0x0001},
                                                        {"{1001,%s,GATT}Second.", 0x0020, 0x0002}};
    // A one-octet write is skipped, then the second entry, then the first.
    Script().On("First.", Answer::kNone,
                {Write(0x0016, {0x01}), Write(0x0020, {0x02, 0x00}), Write(0x0016, {0x01, 0x00})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(list), PASS);
    // The helper works on the caller's own list and removes each entry once it is satisfied, so an
    // empty list means that every expected write came. A caller that needs the entries afterwards
    // must keep a copy.
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Successfully received Write Request to handle = 0x0020 with value."));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Successfully received Write Request to handle = 0x0016 with value."));
    // The size is logged on entry, before any removal, so it is still 2 although the list ends up
    // empty.
    EXPECT_TRUE(HasLine(kvlog::kEntry, "iutWriteToClientCharacteristicConfiguration, Size = 0x02"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "iutWriteToClientCharacteristicConfiguration"));
}

// Each write is tied to its own prompt, so the second can arrive only if the helper shows the next
// entry's text after the first is satisfied. The list running empty and the two prompts seen in
// order confirm this.
TEST_F(IutWaitsTest, ASatisfiedEntryBringsUpTheNextPrompt) {
    std::vector<GattTestHelper::ExpectedCccdWrite> list{{"{1001,%s,GATT}First.", 0x0016, 0x0001},
                                                        {"{1001,%s,GATT}Second.", 0x0020, 0x0002}};
    Script().On("First.", Answer::kNone, {Write(0x0016, {0x01, 0x00})});
    Script().On("Second.", Answer::kNone, {Write(0x0020, {0x02, 0x00})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(list), PASS);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(Script().Seen().size(), 2u);
    EXPECT_NE(Script().Seen()[1].find("Second."), std::string::npos);
}

// On a time-out the unsatisfied entry stays in the list, which lets the caller see what was still
// missing.
TEST_F(IutWaitsTest, AOneOctetWriteSatisfiesNoListEntry) {
    std::vector<GattTestHelper::ExpectedCccdWrite> list{{kPrompt, 0x0016, 0x0001}};
    Script().On("{1001,", Answer::kNone, {Write(0x0016, {0x01})});
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(list), TIME_OUT);
    EXPECT_EQ(list.size(), 1u);
}

// An empty list gives NONE, not PASS, and returns before any wait. A caller has to treat it as its
// own case.
TEST_F(IutWaitsTest, AnEmptyListIsNone) {
    std::vector<GattTestHelper::ExpectedCccdWrite> list;
    EXPECT_EQ(helper_->iutWriteToClientCharacteristicConfiguration(list), NONE);
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0);
}

// OnInTurn gives the first showing the first group of actions and the second showing the next.
// 0x0007 differs from 0x0005, so the helper shows the prompt again, and only that brings the
// matching write.
TEST_F(IutWaitsTest, ControlPointRetriesShowThePromptAgain) {
    // The first showing brings a wrong value, the second the right one.
    Script().OnInTurn("{1001,", Answer::kNone, {{Write(0x0030, {0x07, 0x00})}, {Write(0x0030, {0x05, 0x00})}});
    EXPECT_EQ(helper_->iutWriteToAlertNotificationControlPoint(kPrompt, 0x0030, 2, 0x0005), PASS);
    EXPECT_TRUE(HasOutputLine("Successfully received Write Request with value = 0x0005."));
    EXPECT_EQ(Script().Seen().size(), 2u) << "shown again after the mismatch";
    EXPECT_TRUE(HasLine(kvlog::kExit, "iutWriteToAlertNotificationControlPoint"));
}

TEST_F(IutWaitsTest, ControlPointMismatchThenSilenceTimesOut) {
    // The wrong write is queued before the call and not tied to the rule, so it comes only once.
    // The mismatch brings the second showing, and that one ends in silence.
    control_->PeerAction(Write(0x0030, {0x07, 0x00}));
    Script().On("{1001,", Answer::kNone);
    EXPECT_EQ(helper_->iutWriteToAlertNotificationControlPoint(kPrompt, 0x0030, 2, 0x0005), TIME_OUT);
    EXPECT_EQ(Script().Seen().size(), 2u);
    EXPECT_FALSE(HasOutputLine("Successfully received Write Request with value = 0x0005."));
}

// Kind 1 waits for a notification and kind 2 for an indication; both store handle, length and
// octets in the same capture type. Checking value[2] shows that the last of the three octets was
// copied too.
TEST_F(IutWaitsTest, NotificationAndIndicationFillTheCapture) {
    struct Case {
        uint16_t kind;
        SimPeerActionKind action;
    };
    for (const Case c : {Case{1, SimPeerActionKind::kNotify}, Case{2, SimPeerActionKind::kIndicate}}) {
        script_.reset();
        Script().On("{1001,", Answer::kNone, {Notify(0x0015, {0xAA, 0xBB, 0xCC}, c.action)});
        AttHandleValueCapture capture{};
        EXPECT_EQ(helper_->WaitForIndNtfy(kPrompt, 1, c.kind, 0x0015, &capture, 0, 0), PASS) << c.kind;
        EXPECT_EQ(capture.handle, 0x0015) << c.kind;
        EXPECT_EQ(capture.length, 3) << c.kind;
        EXPECT_EQ(capture.value[2], 0xCC) << c.kind;
    }
}

// The notification is queued up front because no script rule exists to bring it. The handle
// argument is 0 here, and a notification from 0x0015 still passes. This capture type is checked by
// its length alone.
TEST_F(IutWaitsTest, NotificationWithoutAPromptAndWithAnOwnTime) {
    control_->PeerAction(Notify(0x0015, {0x01}));
    AttValueCapture capture{};
    EXPECT_EQ(helper_->WaitForIndNtfy("", 1, 1, 0, &capture, 500, 1), PASS);
    EXPECT_EQ(capture.length, 1);
}

// Kind 3 is neither notification nor indication, so the helper logs the accepted values and
// returns NONE before waiting.
TEST_F(IutWaitsTest, AnotherKindIsNoneWithoutAWait) {
    AttValueCapture capture{};
    EXPECT_EQ(helper_->WaitForIndNtfy(kPrompt, 1, 3, 0, &capture, 0, 0), NONE);
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "WaitForIndNtfy(): Please pass in a valid parameter for Indication(0x0002) or "
                                        "Notification(0x0001)"));
}

}  // namespace
}  // namespace gptest
