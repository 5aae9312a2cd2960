// Pairings end to end over sim_stack.so, the prompts answered by the host's
// automatic implicit send: a BR/EDR pairing with a dynamic PIN whose link key
// then answers the next link-key request, and an LE pairing with pass-key
// entry through the key distribution to its completion.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "events/key_random.h"
#include "events/state_files.h"
#include "events/tests/events_fixture.h"
#include "runtime/mmi_interface.h"
#include "runtime/ts_parameter_handler.h"

namespace {

using events_test::EventsFixture;
namespace rec = sim::records;
namespace sop = stack::sec_op;

// The octets stand in array order in the key file too, so the test expects this address there as
// 010203040506. SetUp also gives it to the context as the IUT address.
const uint8_t kPeer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

class SecEndToEndTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        context_ = std::make_unique<BasicPixitContext>(key_);
        context_->SetBdAddrIut(kPeer);
        handler_->SetTestContext(context_.get());
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal. The fresh folder keeps the link-key file of this run
        // apart from that of another run.
        char folder[] = "/tmp/kv-sec-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        events::test::SetStateFolder(folder_);
        common::test::SetAutoImplicitSend(true);
    }
    // The order matters: rmdir removes an empty folder only, so link_key.txt goes first. The
    // handler lets go of the context here, while context_ still owns it, because the member is
    // destroyed after TearDown.
    void TearDown() override {
        common::test::SetAutoImplicitSend(std::nullopt);
        common::test::SetAutoImplicitSendAnswer(nullptr);
        events::test::SetStateFolder(std::nullopt);
        ::unlink((folder_ + "/link_key.txt").c_str());
        ::rmdir(folder_.c_str());
        handler_->SetTestContext(nullptr);
        handler_->cleanUpQueue(0);
        EventsFixture::TearDown();
    }
    // The lambda holds its own copy of the answer, so it stays valid after this method returns and
    // gives the same text to every prompt.
    void AnswerWith(const std::string& answer) {
        common::test::SetAutoImplicitSendAnswer(
            [answer](const std::string&, uint32_t) -> std::optional<std::string> { return answer; });
    }
    // Waits (at most 5 s) for the module's pairing completion.
    int WaitForCompletion(uint8_t module, uint8_t opCode) {
        OwnedExpectedEvents awaited;
        awaited.Add(module, opCode, opCode);
        return handler_->waitForEvent(awaited.list(), 5000);
    }

    std::unique_ptr<BasicPixitContext> context_;
    std::string folder_;
};

// Nothing here sends the PIN by hand. The pushed request raises a prompt, the automatic answer
// supplies 1234, and the wait runs the handlers until the pairing completion arrives. The same
// folder then serves the second half, where the stored key has to come back for the same peer.
TEST_F(SecEndToEndTest, DynamicPinPairingStoresTheKeyThatAnswersTheNextRequest) {
    CTSParameterHandler::StoreParameter(key_, "TSPX_use_dynamic_pin", "BOOLEAN", "TRUE");
    AnswerWith("1234");
    ASSERT_TRUE(Push(rec::SecWithAddress(kModuleSec, sop::kPinRequestInd, kPeer)));
    ASSERT_EQ(WaitForCompletion(kModuleSec, sop::kPairingCompleteInd), PASS);

    const auto pins = control_->Calls("SEC_pinRequestRsp");
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].args[1].value, 1u);
    EXPECT_EQ(std::string(pins[0].args[3].octets->begin(), pins[0].args[3].octets->end()), "1234");

    // The file holds two words, the key first and the address second. A key of 16 octets makes 32
    // hex digits.
    std::ifstream file(folder_ + "/link_key.txt");
    std::string keyText, addressText;
    file >> keyText >> addressText;
    EXPECT_EQ(addressText, "010203040506");
    ASSERT_EQ(keyText.size(), 32u);

    ASSERT_TRUE(Push(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRequestInd, kPeer)));
    // With an empty list there is nothing that could satisfy the wait, so TIME_OUT is the good
    // outcome: the queued request was handled on the way and nothing ended the wait early.
    OwnedExpectedEvents none;
    EXPECT_EQ(handler_->waitForEvent(none.list(), 0), TIME_OUT);
    const auto answers = control_->Calls("SEC_linkKeyRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[1].value, 1u);
    std::string sent;
    // The test does not know the key beforehand, so it turns the sent octets into the file's form,
    // two upper-case digits each, and compares the two texts.
    for (uint8_t octet : *answers[0].args[2].octets) sent += fmt::format("{:02X}", octet);
    EXPECT_EQ(sent, keyText);
    EXPECT_EQ(answers[0].args[3].value, 5u);
    EXPECT_EQ(answers[0].args[4].value, 3u);
}

TEST_F(SecEndToEndTest, LePasskeyEntryDistributesTheKeysAndCompletes) {
    AnswerWith("123456");
    // The request carries 0 as its number, so the 123456 checked below can come only from the
    // prompt's answer.
    ASSERT_TRUE(Push(rec::SecLePairRequest(1, 0)));
    ASSERT_EQ(WaitForCompletion(kModuleSecLe, sop::kLePairingCompleteInd), PASS);
    std::vector<std::string> order;
    // The journal keeps calls in order, and the filter leaves out other calls, so the check fails
    // if the keys are distributed before the pass key is answered or if either call is repeated.
    for (const sim::SimCall& call : control_->Journal()) {
        if (call.name == "SEC_pairRequestRsp" || call.name == "SEC_keyDistributionRsp") order.push_back(call.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"SEC_pairRequestRsp", "SEC_keyDistributionRsp"}));
    const auto pairs = control_->Calls("SEC_pairRequestRsp");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].args[0].value, 1u);
    EXPECT_EQ(pairs[0].args[1].value, 123456u);
    const auto distributed = control_->Calls("SEC_keyDistributionRsp");
    ASSERT_EQ(distributed.size(), 1u);
    EXPECT_EQ(distributed[0].args[1].value, 0x07u);  // the peer's key distribution
}

}  // namespace
