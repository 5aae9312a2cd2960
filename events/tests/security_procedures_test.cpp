// The security procedures over the simulated stack: what each sends, in
// which order, and the verdict from the confirmation it waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/tests/events_fixture.h"

namespace {

using events_test::EventsFixture;
using events_test::HasOutputLine;
using events_test::kEngine;
namespace rec = sim::records;

// Six different octets, so a request carrying the address reversed or shifted fails the
// comparisons below.
const uint8_t kIut[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};

// Gives each test a handler whose context has security on and kIut as the address, and a journal
// of stack calls to check against. The handler gets a raw pointer while context_ keeps ownership,
// so TearDown takes the pointer back before the fixture frees the context.
class SecurityProceduresTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        context_ = std::make_unique<BasicPixitContext>(key_);
        context_->SetBdAddrIut(kIut);
        context_->SetTimeGuard(0);  // the stack answers at the call
        context_->SetSecurityEnabled(true);
        handler_->SetTestContext(context_.get());
    }
    void TearDown() override {
        handler_->SetTestContext(nullptr);
        handler_->cleanUpQueue(0);
        control_->Reset();
        EventsFixture::TearDown();
    }
    // The names of the security calls in journal order.
    std::vector<std::string> SecurityCalls() {
        std::vector<std::string> names;
        for (const sim::SimCall& call : control_->Journal()) {
            // Other stack calls are left out, so the tests can compare whole sequences exactly. A
            // security call not named here stays invisible to them until it is added.
            if (call.name == "SEC_leAccessReq" || call.name == "SEC_accessReq" ||
                call.name == "RVK_SEC_LE_Set_Bondable_Mode" || call.name == "HCI_setConnectionEncryption")
                names.push_back(call.name);
        }
        return names;
    }

    std::unique_ptr<BasicPixitContext> context_;
};

using Names = std::vector<std::string>;

TEST_F(SecurityProceduresTest, LeSecurityTable) {
    struct Case {
        const char* name;
        bool enabled;
        bool ongoing;
        bool ltk;
        bool bondable;
        Names calls;
        int verdict;
    };
    const Names request = {"SEC_leAccessReq"};
    const Names bondableRequest = {"RVK_SEC_LE_Set_Bondable_Mode", "SEC_leAccessReq"};
    // Ongoing security counts as started by the IUT only together with an LTK; either one alone
    // still sends the request. Sending nothing is also a PASS, so the verdict cannot tell these
    // cases apart and the call list has to be compared.
    const Case cases[] = {
        {"disabled", false, false, false, true, {}, PASS},
        {"started by the IUT", true, true, true, true, {}, PASS},
        {"ongoing only", true, true, false, false, request, PASS},
        {"LTK only", true, false, true, false, request, PASS},
        {"bondable first", true, false, false, true, bondableRequest, PASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_->Reset();
        common::test::ClearCaptured();
        context_->SetSecurityEnabled(c.enabled);
        control_->SetState("SEC_GetSecurityOngoingSecurity", c.ongoing);
        control_->SetState("SEC_GetSecurityStatusForLTK", c.ltk);
        EXPECT_EQ(handler_->initiateLESecurity(c.bondable), c.verdict);
        EXPECT_EQ(SecurityCalls(), c.calls);
        EXPECT_EQ(HasOutputLine("LE Security not initiated due to TSPX_security_enabled value."), !c.enabled);
        EXPECT_EQ(common::test::HasLogLine(kEngine, 8, "Security started by IUT, skip sending LE Access Request."),
                  c.enabled && c.ongoing && c.ltk);
    }
    // Three of the cases send this request, yet one is expected: the Reset at the start of each
    // round leaves only the calls of the last case, "bondable first". A case added after it would
    // change what is checked here.
    const auto requests = control_->Calls("SEC_leAccessReq");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].args[0].octets, std::vector<uint8_t>(kIut, kIut + 6));
    EXPECT_EQ(requests[0].args[3].value, 2u);
    EXPECT_EQ(requests[0].args[4].value, 1u);
    EXPECT_EQ(*requests[0].args[5].text, "Test");
}

TEST_F(SecurityProceduresTest, TheAccessResultDecidesLeSecurityButNotTheDualModeOne) {
    struct Case {
        int64_t granted;
        int le;
        int dual;
    };
    // Of the three results only 0 fails the LE procedure; 2 passes just as 1 does. The dual-mode
    // procedure runs under the same result and passes even with 0, so its PASS does not show that
    // access was granted.
    for (const Case& c : {Case{1, PASS, PASS}, Case{0, FAIL, PASS}, Case{2, PASS, PASS}}) {
        SCOPED_TRACE(c.granted);
        control_->Reset();
        common::test::ClearCaptured();
        control_->SetState(sim::kStateAccessResult, c.granted);
        control_->SetState("ATT_GetDisableErrorChecking", 1);  // a refusal posts nothing
        EXPECT_EQ(handler_->initiateLESecurity(false), c.le);
        EXPECT_EQ(HasOutputLine("FAIL: LE Security procedure failed."), c.le == FAIL);
        EXPECT_EQ(handler_->initiateDualModeSecurity(false), c.dual);
    }
}

TEST_F(SecurityProceduresTest, NoConfirmationIsATimeOut) {
    // With the default answers off no confirmation follows the requests, so each procedure has to
    // report TIME_OUT, which is distinct from the FAIL of a refusal.
    control_->SetDefaultAnswer("SEC_leAccessReq", false);
    control_->SetDefaultAnswer("SEC_accessReq", false);
    EXPECT_EQ(handler_->initiateLESecurity(false), TIME_OUT);
    bool encrypted = false;
    EXPECT_EQ(handler_->initiateLESecurityEncryption(&encrypted), TIME_OUT);
    EXPECT_EQ(handler_->initiateBrSecurity(nullptr), TIME_OUT);
    EXPECT_EQ(handler_->initiateDualModeSecurity(true), TIME_OUT);
}

TEST_F(SecurityProceduresTest, LeSecurityWithEncryption) {
    struct Case {
        const char* name;
        bool changeFirst;
        uint8_t status;
        int verdict;
        bool encrypted;
    };
    // PASS does not imply encryption, because the event that comes first decides. An encryption
    // change with status 0 gives PASS and sets the flag, status 6 gives FAIL, and an access
    // confirmation gives PASS with the flag still false.
    const Case cases[] = {
        {"encryption change 0 first", true, 0, PASS, true},
        {"encryption change 6 first", true, 6, FAIL, false},
        {"access confirmation first", false, 0, PASS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_->Reset();
        common::test::ClearCaptured();
        control_->SetState("ATT_GetDisableErrorChecking", 1);  // status 6 posts no error event
        if (c.changeFirst) {
            // Otherwise the default confirmation could end the wait before the scripted encryption
            // change does.
            control_->SetDefaultAnswer("SEC_leAccessReq", false);
            ASSERT_TRUE(control_->React("SEC_leAccessReq", {rec::HciStatus(stack::hci_op::kEncryptionChange, c.status)}));
        }
        bool encrypted = false;
        EXPECT_EQ(handler_->initiateLESecurityEncryption(&encrypted), c.verdict);
        EXPECT_EQ(encrypted, c.encrypted);
        EXPECT_EQ(HasOutputLine("Encryption successfully done."), c.encrypted);
        EXPECT_EQ(HasOutputLine("FAIL: Encrytion failed."), c.verdict == FAIL);
        // An event left in the handler's queue could answer the next case's wait.
        handler_->cleanUpQueue(0);
    }
}

TEST_F(SecurityProceduresTest, BrEdrSecurityAndEncryption) {
    // The confirmation's result reaches the buffer with error checking off.
    control_->SetState("ATT_GetDisableErrorChecking", 1);
    // A start value other than the expected 1 shows that the procedure wrote the buffer.
    uint8_t result = 0xEE;
    control_->SetState(sim::kStateAccessResult, 1);
    EXPECT_EQ(handler_->initiateBrSecurity(&result), PASS);
    EXPECT_EQ(result, 1);
    const auto requests = control_->Calls("SEC_accessReq");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].args[0].value, 0u);
    EXPECT_EQ(requests[0].args[1].value, 1u);
    EXPECT_EQ(*requests[0].args[2].octets, std::vector<uint8_t>(kIut, kIut + 6));
    EXPECT_EQ(requests[0].args[3].value, 1u);
    EXPECT_EQ(requests[0].args[4].value, 7u);

    for (int64_t status : {0, 6}) {
        SCOPED_TRACE(status);
        control_->SetState(sim::kStateEncryptionChangeStatus, status);
        EXPECT_EQ(handler_->initiateBrSecurityEncryption(), status == 0 ? PASS : FAIL);
    }
    // The journal is not cleared between the rounds, so 2 means one request per status, the
    // failing one included.
    EXPECT_EQ(control_->Calls("HCI_setConnectionEncryption").size(), 2u);
}

TEST_F(SecurityProceduresTest, DualModeBranches) {
    // The BR/EDR branch sends its access request alone, although bondable is true. The LE branch
    // below sets the bondable mode first, the same sequence as initiateLESecurity(true).
    context_->SetBrEdr(true);
    EXPECT_EQ(handler_->initiateDualModeSecurity(true), PASS);
    EXPECT_EQ(SecurityCalls(), (Names{"SEC_accessReq"}));
    EXPECT_TRUE(HasOutputLine("Security procedures completed successfully."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "initiateDualModeSecurity(), brEdr = 1"));
    // Drops the calls made so far, so that the next comparison sees only its own branch.
    control_->ClearJournal();
    context_->SetBrEdr(false);
    EXPECT_EQ(handler_->initiateDualModeSecurity(true), PASS);
    EXPECT_EQ(SecurityCalls(), (Names{"RVK_SEC_LE_Set_Bondable_Mode", "SEC_leAccessReq"}));
    control_->ClearJournal();
    // With the switch off all three procedures report PASS and send nothing.
    context_->SetSecurityEnabled(false);
    EXPECT_EQ(handler_->initiateDualModeSecurity(true), PASS);
    EXPECT_EQ(handler_->initiateBrSecurityEncryption(), PASS);
    EXPECT_EQ(handler_->initiateBrSecurity(nullptr), PASS);
    EXPECT_TRUE(SecurityCalls().empty());
    // Without the security switch the LE start without waiting still sends.
    EXPECT_EQ(handler_->initiateLESecurityWithoutWaiting(), PASS);
    EXPECT_EQ(SecurityCalls(), (Names{"SEC_leAccessReq"}));
}

}  // namespace
