// The LE key store: the closed key-store file, FindInExistedList, and the
// resolution of a resolvable private address with the controller's LE
// Encrypt (the ah sample: IRK ec0234a357c8ad05341010a60a397d9b, prand
// 708194, hash 0dfbaa), including the nested-wait rules it runs under.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "events/att_captures.h"
#include "events/tests/events_fixture.h"
#include "stack/event_records.h"

namespace {

using events_test::EventsFixture;
using events_test::kEngine;
namespace rec = sim::records;
using Octets = std::vector<uint8_t>;

// The sample in stored order (lowest octet first).
const uint8_t kSampleAddress[6] = {0xAA, 0xFB, 0x0D, 0x94, 0x81, 0x70};
Octets SampleIrk() {
    Octets irk = {0xEC, 0x02, 0x34, 0xA3, 0x57, 0xC8, 0xAD, 0x05, 0x34, 0x10, 0x10, 0xA6, 0x0A, 0x39, 0x7D, 0x9B};
    std::reverse(irk.begin(), irk.end());
    return irk;
}
const uint8_t kLtk[16] = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

stack::LeSecurityInfo Bonded(uint8_t irkSeed, uint32_t roleOfKeys = 1) {
    stack::LeSecurityInfo info{};
    info.PeerAddress[0] = irkSeed;
    info.KeyType = 4;
    info.EncryptionKeySize = 16;
    std::memcpy(info.ltk, kLtk, 16);
    if (irkSeed == 0xFF) {
        const Octets irk = SampleIrk();
        std::memcpy(info.irk, irk.data(), 16);
    } else {
        std::memset(info.irk, irkSeed, 16);  // 0: no IRK
    }
    info.RoleofKeys = roleOfKeys;
    return info;
}

// An LE Encrypt completion whose low 24 bits resolve the sample address.
StackEvent* ResolvingCompletion() {
    uint8_t encrypted[16] = {0xAA, 0xFB, 0x0D};
    return rec::HciStatusAndOctets(stack::hci_op::kLeEncryptComplete, 0, encrypted, sizeof encrypted);
}

class LeKeyStoreTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        context_ = std::make_unique<BasicPixitContext>(key_);
        context_->SetTimeGuard(0);  // the stack answers at the call
        handler_->SetTestContext(context_.get());
    }
    void TearDown() override {
        handler_->SetMyRole(0);
        handler_->SetTestContext(nullptr);
        handler_->cleanUpQueue(0);
        control_->Reset();  // the reactions' records
        EventsFixture::TearDown();
    }
    std::size_t Encrypts() { return control_->Calls("HCI_leEncrypt").size(); }
    stack::LeSecurityList* List() { return CStackInterface::GetInstance(key_)->SEC_LE_SecurityInformationList(); }

    std::unique_ptr<BasicPixitContext> context_;
};

TEST_F(LeKeyStoreTest, TheKeyStoreFileStaysClosed) {
    char folder[] = "/tmp/kv-le-keys-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder), 0);
    control_->AddLeSecurityInfo(Bonded(1));
    handler_->SaveSecurityInformation();
    handler_->RetrieveSecurityInformation();
    EXPECT_NE(::access("le_security_info.txt", F_OK), 0);
    ASSERT_EQ(::chdir(previous), 0);
    ::rmdir(folder);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "Could not open file to save LE security information."));
    EXPECT_EQ(List()->size(), 1u);
}

TEST_F(LeKeyStoreTest, FindInExistedListComparesAddressAndRole) {
    control_->AddLeSecurityInfo(Bonded(1, 1));
    stack::LeSecurityInfo probe = Bonded(1, 1);
    EXPECT_TRUE(handler_->FindInExistedList(&probe));
    probe.RoleofKeys = 0;
    EXPECT_FALSE(handler_->FindInExistedList(&probe));
    probe = Bonded(2, 1);
    EXPECT_FALSE(handler_->FindInExistedList(&probe));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "FindInExistedList() found = 0"));
}

TEST_F(LeKeyStoreTest, ResolutionTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> records;  // IRK seeds; 0xFF: the sample IRK, 0: no IRK
        int64_t encryptResult;         // the command's status (0 accepted)
        bool answered;                 // the controller completes the command
        bool resolved;
        int index;
        std::size_t encrypts;
    };
    const Case cases[] = {
        {"empty list", {}, 0, true, false, -1, 0},
        {"third of three", {1, 2, 0xFF}, 0, true, true, 2, 3},
        {"first match wins", {0xFF, 0xFF}, 0, true, true, 0, 1},
        {"no IRK is not tried", {0, 0xFF}, 0, true, true, 1, 1},
        {"none resolves", {1, 2}, 0, true, false, -1, 2},
        {"refused command: no wait", {1, 0xFF}, 1, true, false, -1, 1},
        {"no completion: the search stops", {1, 0xFF}, 0, false, false, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_->Reset();
        common::test::ClearCaptured();
        for (uint8_t seed : c.records) control_->AddLeSecurityInfo(Bonded(seed));
        if (c.encryptResult != 0) control_->SetResult("HCI_leEncrypt", c.encryptResult);
        if (!c.answered) control_->SetDefaultAnswer("HCI_leEncrypt", false);
        int index = -1;
        EXPECT_EQ(handler_->resolvePrivateRandomAddressProcedure(kSampleAddress, &index), c.resolved);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(Encrypts(), c.encrypts);
        EXPECT_EQ(common::test::HasLogLine(kEngine, 4, "Stack failed HCI_leEncrypt."), c.encryptResult != 0);
    }
    // The IRK is never logged.
    for (const common::test::LogLine& line : common::test::LogLines()) {
        EXPECT_EQ(line.text.find("9B7D390A"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("EC0234A3"), std::string::npos) << line.text;
    }
}

TEST_F(LeKeyStoreTest, TheResolvedAddressIsLogged) {
    control_->AddLeSecurityInfo(Bonded(0xFF));
    EXPECT_TRUE(handler_->resolvePrivateRandomAddressProcedure(kSampleAddress, nullptr));
    EXPECT_TRUE(common::test::HasLogLine(
        kEngine, 1, "resolvePrivateRandomAddressProcedure, randomAddress = 0x7081940DFBAA"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "resolvableAddress = 0x7081940DFBAA"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "resolvePrivateRandomAddressProcedure"));
}

// A resolvable private address in an encryption-key request: the resolved
// record passes the role and LTK checks; an LTK remove that a nested wait
// dispatches meanwhile frees the list, and the answer comes from the copy.
TEST_F(LeKeyStoreTest, AnLtkRemoveDuringTheResolutionFreesTheListButNotTheAnswer) {
    handler_->SetMyRole(1);
    context_->SetTimeGuard(2000);
    control_->AddLeSecurityInfo(Bonded(1));
    control_->AddLeSecurityInfo(Bonded(0xFF));
    control_->SetDefaultAnswer("HCI_leEncrypt", false);
    ASSERT_TRUE(control_->React("HCI_leEncrypt", {ResolvingCompletion()}, 30));
    ASSERT_TRUE(Push(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4)));
    ASSERT_TRUE(Push(rec::Record(kModuleSecLe, stack::sec_op::kLeLtkRemoveInd)));
    OwnedExpectedEvents outer;
    outer.Add(kModuleAtt, 0x02, 0x02);
    EXPECT_EQ(handler_->waitForEvent(outer.list(), 0), TIME_OUT);
    const auto answers = control_->Calls("SEC_encryptionKeyRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers[0].args[0].octets, Octets(kSampleAddress, kSampleAddress + 6));
    EXPECT_EQ(answers[0].args[1].value, 1u);
    EXPECT_EQ(*answers[0].args[3].octets, Octets(kLtk, kLtk + 16));
    EXPECT_TRUE(List()->empty());
}

TEST_F(LeKeyStoreTest, AResolvedRecordOfAnotherRoleIsRefused) {
    handler_->SetMyRole(3);  // takes keys of role 0
    control_->AddLeSecurityInfo(Bonded(0xFF, 1));
    StackEventPtr event(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4));
    handler_->secReceivedFromQueue(event.get(), nullptr);
    const auto answers = control_->Calls("SEC_encryptionKeyRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[1].value, 0u);
    EXPECT_EQ(Encrypts(), 1u);
}

// ---- nested waits -----------------------------------------------------------------------

TEST_F(LeKeyStoreTest, AStopDuringTheResolutionEndsTheEnclosingWaitAtOnce) {
    context_->SetTimeGuard(2000);
    control_->AddLeSecurityInfo(Bonded(0xFF));
    control_->SetDefaultAnswer("HCI_leEncrypt", false);  // the resolution waits
    // No encryption change follows the refusal: only the nested wait's
    // verdict can end the enclosing wait.
    control_->SetDefaultAnswer("SEC_encryptionKeyRequestRsp", false);
    ASSERT_TRUE(Push(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4)));
    ASSERT_TRUE(CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."));
    // Served after the stop's queue: it stays unless the enclosing wait goes on.
    ASSERT_TRUE(Push(rec::Record(kModuleL2cap, stack::l2cap_op::kLeConnectionUpdateCfm)));
    OwnedExpectedEvents outer;
    outer.Add(kModuleAtt, 0x02, 0x02);
    EXPECT_EQ(handler_->waitForEvent(outer.list(), 2000), INCONC);
    EXPECT_TRUE(events_test::HasOutputLine("User Stopped Test Case."));
    // The request is refused; nothing else ran.
    const auto answers = control_->Calls("SEC_encryptionKeyRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[1].value, 0u);
    EXPECT_EQ(control_->QueueSize(stack::StackQueue::kL2cap), 1u) << "no second event was dispatched";
}

// Two notifications arrive while the resolution waits for its encryption:
// the first is the enclosing wait's; the second stays queued for the next
// wait, as it would without the nesting, and does not overwrite the first.
TEST_F(LeKeyStoreTest, ASecondAwaitedEventDuringTheResolutionStaysQueued) {
    context_->SetTimeGuard(2000);
    control_->AddLeSecurityInfo(Bonded(0xFF));
    ASSERT_TRUE(control_->React("HCI_leEncrypt", {ResolvingCompletion()}, 300, /*replaceDefault=*/true));
    control_->SetDefaultAnswer("SEC_encryptionKeyRequestRsp", false);  // no encryption change follows
    ASSERT_TRUE(Push(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4)));
    const uint8_t first[] = {0x11};
    const uint8_t second[] = {0x22};
    ASSERT_TRUE(Push(rec::AttHandleValue(stack::att_op::kCltHandleValueNotification, 0x0015, first, 1), 50));
    ASSERT_TRUE(Push(rec::AttHandleValue(stack::att_op::kCltHandleValueNotification, 0x0015, second, 1), 60));
    AttValueCapture capture{};
    OwnedExpectedEvents outer;
    outer.Add(kModuleAtt, stack::att_op::kCltHandleValueNotification, stack::att_op::kCltHandleValueNotification,
              &capture);
    EXPECT_EQ(handler_->waitForEvent(outer.list(), 2000), PASS);
    EXPECT_EQ(capture.length, 1);
    EXPECT_EQ(capture.value[0], 0x11);
    EXPECT_EQ(control_->Calls("SEC_encryptionKeyRequestRsp").size(), 1u) << "the resolution ended";
    // The second one is the next wait's.
    AttValueCapture next{};
    OwnedExpectedEvents again;
    again.Add(kModuleAtt, stack::att_op::kCltHandleValueNotification, stack::att_op::kCltHandleValueNotification,
              &next);
    EXPECT_EQ(handler_->waitForEvent(again.list(), 500), PASS);
    EXPECT_EQ(next.value[0], 0x22);
    handler_->cleanUpQueue(0);
}

// An ATT transaction time-out during the resolution that the enclosing
// wait's first record awaits ends that wait with PASS, as without nesting.
TEST_F(LeKeyStoreTest, ATransactionTimeOutTheEnclosingWaitAwaitsIsItsPass) {
    context_->SetTimeGuard(2000);
    control_->AddLeSecurityInfo(Bonded(0xFF));
    ASSERT_TRUE(control_->React("HCI_leEncrypt", {ResolvingCompletion()}, 300, /*replaceDefault=*/true));
    control_->SetDefaultAnswer("SEC_encryptionKeyRequestRsp", false);  // no encryption change follows
    ASSERT_TRUE(Push(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4)));
    ASSERT_TRUE(Push(rec::Record(kModuleAtt, stack::att_op::kTransactionTimeoutInd), 50));
    OwnedExpectedEvents outer;
    ExpectedEvent* timeout = outer.Add(kModuleAtt, stack::att_op::kTransactionTimeoutInd,
                                       stack::att_op::kTransactionTimeoutInd);
    EXPECT_EQ(handler_->waitForEvent(outer.list(), 2000), PASS);
    EXPECT_EQ(timeout->returnType, stack::att_op::kTransactionTimeoutInd);
    handler_->cleanUpQueue(0);
}

TEST_F(LeKeyStoreTest, AnEventTheEnclosingWaitAwaitsDuringTheResolutionEndsItWithPass) {
    context_->SetTimeGuard(2000);
    control_->AddLeSecurityInfo(Bonded(0xFF));
    control_->SetDefaultAnswer("HCI_leEncrypt", false);
    // The encryption change comes before the encrypt completion.
    ASSERT_TRUE(control_->React("HCI_leEncrypt",
                                {rec::HciStatus(stack::hci_op::kEncryptionChange, 0), ResolvingCompletion()}));
    ASSERT_TRUE(Push(rec::SecLeEncryptionKeyRequest(kSampleAddress, 1, 4)));
    uint8_t status = 0xEE;
    OwnedExpectedEvents outer;
    ExpectedEvent* access = outer.Add(kModuleSecLe, 0x16, 0x16);
    ExpectedEvent* change = outer.Add(kModuleHci, 0x08, 0x08, &status, 1);
    EXPECT_EQ(handler_->waitForEvent(outer.list(), 2000), PASS);
    EXPECT_EQ(status, 0);  // filled while the nested wait ran
    EXPECT_EQ(change->returnType, 0x08);
    EXPECT_EQ(access->returnType, 0);
    EXPECT_EQ(Encrypts(), 1u);
    EXPECT_EQ(control_->Calls("SEC_encryptionKeyRequestRsp").size(), 1u);
}

}  // namespace
