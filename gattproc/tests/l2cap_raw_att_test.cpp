// L2CAP and single ATT PDUs: one table of the stack's result against the
// verdict, then the G-frame steps that stop early and the traced write.
#include <functional>

#include "gattproc/tests/support/gattproc_fixture.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

// Six different octets, so a reversed or shifted copy of the address would show in the
// comparisons.
const uint8_t kIut[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const uint8_t kValue[2] = {0x01, 0x00};

// One request whose verdict depends only on the stack's result. The request field is the name
// under which the result is set and the call is looked up in the journal; line is the text logged
// on both entry and exit.
struct TakenRow {
    const char* name;
    const char* request;
    std::function<int(GattTestHelper&)> invoke;
    const char* line;
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name in
// failure messages; without it the struct would be dumped as raw bytes.
void PrintTo(const TakenRow& row, std::ostream* out) { *out << row.name; }

// Names go into the generated test names, so they must be unique and use only characters allowed
// there. SetupGframe first creates a channel inside the helper, but only the result of the later
// ACL setup is varied; the creation keeps its default result.
const TakenRow kTakenRows[] = {
    {"DataReq", "L2CA_DataReq", [](GattTestHelper& h) { return h.SendL2capDataReq(0x0040, 0x1234); },
     "SendL2capDataReq()"},
    {"CloseGframe", "L2CA_closeGFrameACLconnection", [](GattTestHelper& h) { return h.CloseL2capGframeConnection(); },
     "CloseL2capGframeConnection()"},
    {"ErrorRsp", "ATT_srvErrorRsp", [](GattTestHelper& h) { return h.SendATTErrorRsp(0x0010, 0x0A); },
     "SendATTErrorRsp()"},
    {"PrepareWriteRsp", "ATT_srvPrepareWriteRsp",
     [](GattTestHelper& h) { return h.SendPrepareWriteRsp(0x0010, 0, 2, kValue, "trace"); }, "SendPrepareWriteRsp()"},
    {"WriteWithoutWaiting", "ATT_cltWriteReq",
     [](GattTestHelper& h) { return h.SendWriteRequestWithoutWaiting(0x0010, 2, kValue); },
     "SendWriteRequestWithoutWaiting()"},
    {"SetupGframe", "L2CA_setupGFrameACLconnection", [](GattTestHelper& h) { return h.CreateL2capGframeConnection(); },
     "CreateL2capGframeConnection()"},
};

class TakenRequests : public GattProcFixture,
                      public ::testing::WithParamInterface<std::tuple<TakenRow, int>> {};

// For these requests 0 means taken. Both 1 and 255 give INCONC, so the helpers compare with zero
// and do not look for one particular error code.
TEST_P(TakenRequests, ResultZeroIsPassElseInconc) {
    const TakenRow& row = std::get<0>(GetParam());
    const int result = std::get<1>(GetParam());
    context_->SetBdAddrIut(kIut);
    // The result has to be in place before the helper runs, and the assertion stops the test if
    // the control does not accept the request name.
    ASSERT_TRUE(control_->SetResult(row.request, result));
    EXPECT_EQ(row.invoke(*helper_), result == 0 ? PASS : INCONC);
    EXPECT_EQ(control_->Calls(row.request).size(), 1u);
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0) << "nothing is awaited";
    EXPECT_TRUE(HasLine(kvlog::kEntry, row.line));
    EXPECT_TRUE(HasLine(kvlog::kExit, row.line));
}

// Six rows combined with three results give eighteen tests, named like DataReq_0 or ErrorRsp_255.
INSTANTIATE_TEST_SUITE_P(Rows, TakenRequests, ::testing::Combine(::testing::ValuesIn(kTakenRows), ::testing::Values(0, 1, 255)),
                         [](const ::testing::TestParamInfo<TakenRequests::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

class L2capTest : public GattProcFixture {
protected:
    void SetUp() override {
        GattProcFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be checked
        // here before context_ is used.
        if (HasFatalFailure()) return;
        context_->SetBdAddrIut(kIut);
    }
};

// The value needs 47 bits. Cut to 32 bits anywhere on the way, it would reach the stack as
// 0xDEADBEEF and the comparison would fail on a 64-bit build.
TEST_F(L2capTest, DataReqPassesThePointerWidthValueUnchanged) {
    const uintptr_t data = static_cast<uintptr_t>(0x7F00DEADBEEFull);
    EXPECT_EQ(helper_->SendL2capDataReq(0x0041, data), PASS);
    EXPECT_EQ(ArgValue("L2CA_DataReq", 0), 0x0041u);
    EXPECT_EQ(ArgValue("L2CA_DataReq", 1), data);
}

// LE signalling is registered before the verdict is awaited, and the caller's last value, 300,
// lands in argument 5. The verdict comes from the confirmation and not from the request's own
// result.
TEST_F(L2capTest, ConnectionUpdateReqWaitsForTheConfirmation) {
    EXPECT_EQ(helper_->SendL2capConnectionUpdateReq(6, 12, 0, 300), PASS);
    EXPECT_EQ(Calls("RVK_register_L2CAP_LE").size(), 1u);
    EXPECT_EQ(ArgOctets("L2CA_l2capLeConnectionUpdateReq", 0), std::vector<uint8_t>(kIut, kIut + 6));
    EXPECT_EQ(ArgValue("L2CA_l2capLeConnectionUpdateReq", 1), 0u);
    EXPECT_EQ(ArgValue("L2CA_l2capLeConnectionUpdateReq", 5), 300u);
    // With 255 no confirmation follows, so the helper waits its full time and reports TIME_OUT,
    // where the requests in the table above would give INCONC at once.
    ASSERT_TRUE(control_->SetResult("L2CA_l2capLeConnectionUpdateReq", 255));
    EXPECT_EQ(helper_->SendL2capConnectionUpdateReq(6, 12, 0, 300), TIME_OUT) << "a refusal still waits";
}

// The return value is the stack's raw number and not a verdict, so callers must not compare it
// with PASS or INCONC. The random-address flag and the caller's 1 both reach the stack as 1.
TEST_F(L2capTest, ConnectionUpdateRspHandsBackTheStacksResult) {
    context_->SetPeerAddrRandom(true);
    ASSERT_TRUE(control_->SetResult("L2CA_l2capLeConnectionUpdateRsp", 9));
    EXPECT_EQ(helper_->SendL2capConnectionUpdateRsp(1), 9);
    EXPECT_EQ(ArgValue("L2CA_l2capLeConnectionUpdateRsp", 1), 1u);
    EXPECT_EQ(ArgValue("L2CA_l2capLeConnectionUpdateRsp", 2), 1u);
}

TEST_F(L2capTest, ConnectionUpdateRspOfAMissingExportIs255) {
    // The binding's fallback for a missing stack or export, handed back as it is.
    ASSERT_TRUE(control_->SetResult("L2CA_l2capLeConnectionUpdateRsp", 255));
    EXPECT_EQ(helper_->SendL2capConnectionUpdateRsp(0), 255);
    EXPECT_TRUE(HasLine(kvlog::kExit, "SendL2capConnectionUpdateRsp()"));
}

// For this registration 0 means failure, the reverse of the ATT requests above. Old registrations
// are cleared first, then the PSM 0x0021 is registered, and a refusal ends the sequence before
// L2CA_allowGframe.
TEST_F(L2capTest, RegistrationFailureSkipsAllowGframe) {
    ASSERT_TRUE(control_->SetResult("RVK_L2CAP_register", 0));
    EXPECT_EQ(helper_->SetL2capAllowReceiveGframe(), INCONC);
    EXPECT_TRUE(control_->Calls("L2CA_allowGframe").empty());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "SetL2capAllowReceiveGframe() - failed on RVK_L2CAP_register(SDP_PSM_3D_SYNC)!"));
    EXPECT_TRUE(HasOutputLine("Failed to register L2CAP module for 3D notification! - cannot register 3D PSM"));
    EXPECT_EQ(Calls("RVK_L2CAP_"), (std::vector<std::string>{"RVK_L2CAP_unregister_all", "RVK_L2CAP_register"}));
    EXPECT_EQ(ArgValue("RVK_L2CAP_register", 0), 0x0021u);
}

// Both steps need a nonzero result to pass. The arguments are read after the first, successful
// call; then only the second step is made to fail, which gives its own log lines.
TEST_F(L2capTest, AllowGframeAfterRegistration) {
    ASSERT_TRUE(control_->SetResult("RVK_L2CAP_register", 1));
    ASSERT_TRUE(control_->SetResult("L2CA_allowGframe", 1));
    EXPECT_EQ(helper_->SetL2capAllowReceiveGframe(), PASS);
    EXPECT_EQ(ArgValue("L2CA_allowGframe", 0), 0x0021u);
    EXPECT_EQ(ArgValue("L2CA_allowGframe", 1), 1u);
    ASSERT_TRUE(control_->SetResult("L2CA_allowGframe", 0));
    EXPECT_EQ(helper_->SetL2capAllowReceiveGframe(), INCONC);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "SetL2capAllowReceiveGframe() - failed on allowGframe(SDP_PSM_3D_SYNC, true)!"));
    EXPECT_TRUE(HasOutputLine("Failed to allowGframe for 3D notification!"));
}

TEST_F(L2capTest, RegisterL2capReportsARefusal) {
    ASSERT_TRUE(control_->SetResult("RVK_L2CAP_register", 1));
    EXPECT_EQ(helper_->RegisterL2cap(), PASS);
    ASSERT_TRUE(control_->SetResult("RVK_L2CAP_register", 0));
    // The output window is made to fail as well. The verdict must still be the INCONC of the
    // refused registration, with the lost output noted only as an error line.
    common::test::SetOutputWindowResult(false);
    EXPECT_EQ(helper_->RegisterL2cap(), INCONC);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "RegisterL2cap() - failed on RVK_L2CAP_register(SDP_PSM_3D_SYNC)!"));
    EXPECT_TRUE(HasLine(kvlog::kError, "SendLogToOutputWindow failed."));
}

// A result of 0 from the creation means there is no channel, so neither the channel number nor the
// ACL may be set up with it.
TEST_F(L2capTest, AFailedCreationSetsUpNoAcl) {
    ASSERT_TRUE(control_->SetResult("L2CA_createGframe", 0));
    EXPECT_EQ(helper_->CreateL2capGframeConnection(), INCONC);
    EXPECT_TRUE(control_->Calls("L2CA_SetLCID").empty());
    EXPECT_TRUE(control_->Calls("L2CA_setupGFrameACLconnection").empty());
    EXPECT_TRUE(HasOutputLine("Failed to create G frame connection for 3D notification!"));
    EXPECT_TRUE(HasLine(kvlog::kDetail,
                        "CreateL2capGframeConnection() - failed on CreateL2capGframeConnection(SDP_PSM_3D_SYNC, "
                        "QEL_HCI_BROADCAST_FLAG_ACTIVE_BROADCAST, LCID_3D_GFRAME)!"));
}

// The channel's value is chosen by the simulated stack, so the test reads it from L2CA_SetLCID,
// checks that it is not zero and expects the same value in the ACL setup.
TEST_F(L2capTest, CreationHandsTheChannelToTheStackAndTheAcl) {
    EXPECT_EQ(helper_->CreateL2capGframeConnection(), PASS);
    EXPECT_EQ(ArgValue("L2CA_createGframe", 0), 0x0021u);
    EXPECT_EQ(ArgValue("L2CA_createGframe", 1), 1u);
    const uint64_t channel = ArgValue("L2CA_SetLCID", 0);
    EXPECT_NE(channel, 0u);
    EXPECT_EQ(ArgValue("L2CA_setupGFrameACLconnection", 0), channel);
    EXPECT_EQ(ArgOctets("L2CA_setupGFrameACLconnection", 1), std::vector<uint8_t>(kIut, kIut + 6));
}

// The helper takes no channel argument; it asks the stack for the current one, so that state has
// to be set before the call.
TEST_F(L2capTest, HandleValueRspGoesOnTheCurrentChannel) {
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", 0x0040));
    helper_->SendHandleValueRsp();
    EXPECT_EQ(ArgValue("ATT_cltHandleValueRsp", 0), 0x0040u);
}

TEST_F(L2capTest, AWriteWithoutWaitingIsTracedEvenWhenRefused) {
    ASSERT_TRUE(control_->SetResult("ATT_cltWriteReq", 255));
    EXPECT_EQ(helper_->SendWriteRequestWithoutWaiting(0x0010, 2, kValue), INCONC);
    // The expected text comes from the same formatter with the same arguments. The check that it
    // is not empty matters, because two empty strings would also compare equal.
    const std::string expected = AttTraceFormatter::GetInstance(key_)->writeReq(0x0010, 2, kValue);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ArgText("ATT_cltWriteReq", 3), expected);
    EXPECT_EQ(ArgOctets("ATT_cltWriteReq", 2), (std::vector<uint8_t>{0x01, 0x00}));
}

}  // namespace
}  // namespace gptest
