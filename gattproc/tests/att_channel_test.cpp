// ATT channel retrieval: error checking off only around the attempt, no
// request while a channel exists, and the BR/EDR form's refused request.
#include "gattproc/tests/support/gattproc_fixture.h"

namespace gptest {
namespace {

// Checks that the helper switches ATT error checking off before it looks for or opens a channel,
// and back on afterwards on success, refusal and time-out alike. Sequence() reduces the
// simulator's journal to those switches and the connect requests, so a test compares one short
// ordered list. SetUp stores kIut in the context, and the accepted-connect tests expect the same
// six octets, in the same order, as the request's first argument.
const uint8_t kIut[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

class AttChannelTest : public GattProcFixture {
protected:
    void SetUp() override {
        GattProcFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the next line would still run on a half-built fixture.
        if (HasFatalFailure()) return;
        context_->SetBdAddrIut(kIut);
    }
    // The error-checking switches and the connect request, in order.
    std::vector<std::string> Sequence() const {
        std::vector<std::string> out;
        for (const sim::SimCall& call : control_->Journal()) {
            // The argument means "disable", so a non-zero value is recorded as "off" and 0 as
            // "on".
            if (call.name == "ATT_SetDisableErrorChecking")
                out.push_back(call.args[0].value != 0 ? "off" : "on");
            else if (call.name == "ATT_ConnectReq" || call.name == "ATT_ConnectBrEdrReq")
                out.push_back(call.name);
        }
        return out;
    }
};

TEST_F(AttChannelTest, RetrieveConnectsWhenNoChannelExists) {
    context_->SetPeerAddrRandom(true);
    EXPECT_EQ(helper_->RetrieveAttLcidVerdict(), PASS);
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "ATT_ConnectReq", "on"}));
    EXPECT_EQ(ArgOctets("ATT_ConnectReq", 0), std::vector<uint8_t>(kIut, kIut + 6));
    EXPECT_EQ(ArgValue("ATT_ConnectReq", 1), 1u);
    EXPECT_EQ(ArgValue("ATT_ConnectReq", 2), 0u);
    EXPECT_EQ(ArgValue("ATT_ConnectReq", 3), 70u);
    EXPECT_EQ(ArgValue("ATT_ConnectReq", 4), 50u);
    EXPECT_EQ(ArgValue("ATT_ConnectReq", 5), 0u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "RetrieveAttLcid"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "RetrieveAttLcid"));
}

TEST_F(AttChannelTest, RetrieveSendsNothingWhileAChannelExists) {
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", 0x0004));
    helper_->RetrieveAttLcid();
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "on"}));
    // With a channel in place the verdict is NONE, not PASS: the same value a refused BR/EDR
    // request gives below.
    EXPECT_EQ(helper_->RetrieveAttLcidVerdict(), NONE);
}

TEST_F(AttChannelTest, ARefusedConnectStillWaitsAndSwitchesCheckingBackOn) {
    // The refusal does not cut the attempt short: the helper logs it, waits anyway and ends in
    // TIME_OUT.
    ASSERT_TRUE(control_->SetResult("ATT_ConnectReq", 255));
    EXPECT_EQ(helper_->AttemptToConnectVerdict(), TIME_OUT);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Stack Failed ATT_ConnectReq"));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "ATT_ConnectReq", "on"}));
}

TEST_F(AttChannelTest, AttemptConnectsEvenWithAChannel) {
    // Only the Retrieve form lets an existing channel suppress the request; this one sends it
    // regardless.
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", 0x0004));
    helper_->AttemptToConnect();
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "ATT_ConnectReq", "on"}));
    EXPECT_TRUE(HasLine(kvlog::kExit, "AttemptToConnect"));
}

TEST_F(AttChannelTest, BrEdrAcceptedIsTheWaitsVerdict) {
    EXPECT_EQ(helper_->RetrieveAttLcidBrEdr(), PASS);
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "ATT_ConnectBrEdrReq", "on"}));
    EXPECT_EQ(ArgOctets("ATT_ConnectBrEdrReq", 0), std::vector<uint8_t>(kIut, kIut + 6));
}

TEST_F(AttChannelTest, BrEdrRefusedIsNoneWithoutStackFailed) {
    // Unlike the refused ATT_ConnectReq above, a refusal here skips the wait, so the verdict is
    // NONE instead of TIME_OUT.
    ASSERT_TRUE(control_->SetResult("ATT_ConnectBrEdrReq", 255));
    EXPECT_EQ(helper_->RetrieveAttLcidBrEdr(), NONE);
    EXPECT_EQ(CountLinesContaining("Stack Failed"), 0);
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0);
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"off", "ATT_ConnectBrEdrReq", "on"}));
    EXPECT_TRUE(HasLine(kvlog::kExit, "RetrieveAttLcidBrEdr"));
}

}  // namespace
}  // namespace gptest
