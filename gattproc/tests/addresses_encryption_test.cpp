// The tester's random addresses and the encryption steps over the simulated
// stack: the top bits forced in the caller's buffer, the controller, the
// stack's security manager and the context given the same address; the
// encryption judged by the change's status; the security forwarders with a
// nested wait that the operator stops.
#include <cstring>
#include <functional>

#include "gattproc/tests/support/call_trigger.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_lines.h"
#include "gattproc/tests/support/prompt_script.h"
#include "gattproc/tests/support/scripted_fixture.h"

namespace gptest {
namespace {

using Answer = PromptScript::Answer;
using sim::SimPeerAction;
using sim::SimPeerActionKind;

// The prompt rules below match on the leading "{1003,", so changing that number here would leave
// them unmatched and the scripted peer action would not happen.
const char* const kEncryptionPrompt = "{1003,%s,GATT}Please start encryption.";

// The action is attached to a prompt rule, so the change arrives once that prompt has been shown.
// Status 0 reports a link that is now encrypted; the tests use 0x05 for a refusal.
SimPeerAction EncryptionChange(uint8_t status) {
    SimPeerAction action;
    action.kind = SimPeerActionKind::kEncryptionChange;
    action.status = status;
    return action;
}

// Addresses are stored least significant octet first and printed the other way round: {01, 02, 03,
// 04, 05, 12} becomes 0x120504030201. The log lines are compared with this text.
std::string Hex(const uint8_t* a) {
    return formatStdString("0x%.2X%.2X%.2X%.2X%.2X%.2X", a[5], a[4], a[3], a[2], a[1], a[0]);
}

class AddressesEncryptionTest : public WithIutAddress<Scripted<GattProcFixture>> {};

// ---- random addresses ----------------------------------------------------------------

using AddressMember = std::function<int(GattTestHelper&, uint8_t*)>;

// One row per public member, run through the same three tests. For a generating member the
// incoming octets are replaced by random ones, so only the two top bits can be predicted; for a
// setting member the other bits must survive.
struct AddressRow {
    const char* name;
    AddressMember member;
    bool generate;
    uint8_t topOctetIn;
    uint8_t topBits;  // the two top bits of octet 5 afterwards
};

// googletest finds this overload by argument-dependent lookup and names the row in a failure
// message instead of dumping the struct's bytes.
void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }

// The setting rows start with the opposite top bits, so a member that forced nothing would be
// noticed. 0x12 has 00 on top and becomes 0x12 | 0xC0 = 0xD2 for a static address; 0xD2 has 11 on
// top and becomes 0xD2 & 0x3F = 0x12 for a non-resolvable one.
const AddressRow kAddressRows[] = {
    {"generateStaticRandomAddress", [](GattTestHelper& h, uint8_t* a) { return h.generateStaticRandomAddress(a); },
     true, 0x00, 0xC0},
    {"generateNonResolvablePrivateRandomAddress",
     [](GattTestHelper& h, uint8_t* a) { return h.generateNonResolvablePrivateRandomAddress(a); }, true, 0x00, 0x00},
    {"SetStaticRandomAddress", [](GattTestHelper& h, uint8_t* a) { return h.SetStaticRandomAddress(a); }, false, 0x12,
     0xC0},
    {"SetNonResolvablePrivateRandomAddress",
     [](GattTestHelper& h, uint8_t* a) { return h.SetNonResolvablePrivateRandomAddress(a); }, false, 0xD2, 0x00},
};

class RandomAddress : public AddressesEncryptionTest, public ::testing::WithParamInterface<AddressRow> {};

TEST_P(RandomAddress, ForcedBitsReachControllerSecurityManagerAndContext) {
    const AddressRow& row = GetParam();
    uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, row.topOctetIn};
    // Taken before the call because the member changes the buffer in place, while its entry line
    // shows the address as it was handed in.
    const std::string before = Hex(address);
    EXPECT_EQ(row.member(*helper_, address), PASS);

    EXPECT_EQ(address[5] & 0xC0, row.topBits);
    // Random octets cannot be compared with fixed values. Where the caller supplies the address,
    // the low six bits of octet 5 and octet 0 must come through unchanged.
    if (!row.generate) {
        EXPECT_EQ(address[5], row.topOctetIn == 0x12 ? 0xD2 : 0x12);
        EXPECT_EQ(address[0], 0x01);
    }
    // The buffer is copied after the call, so the controller and the security manager are both
    // compared with the forced address. A copy that missed the forcing would differ in octet 5.
    const std::vector<uint8_t> octets(address, address + 6);
    EXPECT_EQ(ArgOctets("HCI_leSetRandomAddress", 0), octets);
    EXPECT_EQ(ArgOctets("RVK_SEC_LE_SetRandomAddress", 0), octets);
    EXPECT_EQ(std::memcmp(context_->GetOwnAddress(), address, 6), 0);
    EXPECT_TRUE(context_->GetOwnAddrRandom());

    // The comparison includes the order: the random octets have to arrive before the address is
    // set. One draw is enough, as the LE random command returns eight octets and an address needs
    // six.
    const std::vector<std::string> calls = Calls("HCI_le");
    const std::vector<std::string> expected =
        row.generate ? std::vector<std::string>{"HCI_leRandom", "HCI_leSetRandomAddress"}
                     : std::vector<std::string>{"HCI_leSetRandomAddress"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(HasLine(kvlog::kEntry, std::string(row.name) + ", randomAddress = " + before));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "randomAddress = " + Hex(address)));
    EXPECT_TRUE(HasLine(kvlog::kExit, row.name));
}

TEST_P(RandomAddress, BufferKeepsTheBitsWhenTheControllerDoesNotAnswer) {
    const AddressRow& row = GetParam();
    // The address command stays unanswered, so the member runs into its timeout. The bits are
    // already forced in the buffer by then, but the security manager and the context are updated
    // only after the controller has answered.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leSetRandomAddress", false));
    uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, row.topOctetIn};
    EXPECT_EQ(row.member(*helper_, address), TIME_OUT);
    EXPECT_EQ(address[5] & 0xC0, row.topBits);
    EXPECT_TRUE(control_->Calls("RVK_SEC_LE_SetRandomAddress").empty());
    EXPECT_FALSE(context_->GetOwnAddrRandom());
}

TEST_P(RandomAddress, NullBufferIsInconcWithNothingSent) {
    // The null check comes before any command, so even the generating members draw no random
    // octets.
    EXPECT_EQ(GetParam().member(*helper_, nullptr), INCONC);
    EXPECT_TRUE(Calls("HCI_").empty());
    EXPECT_EQ(CountLinesContaining("the address buffer is NULL"), 1);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, RandomAddress, ::testing::ValuesIn(kAddressRows),
                         [](const ::testing::TestParamInfo<AddressRow>& info) { return info.param.name; });

TEST_F(AddressesEncryptionTest, GeneratedAddressIsTheControllersRandom) {
    uint8_t first[6] = {};
    uint8_t second[6] = {};
    ASSERT_EQ(helper_->generateNonResolvablePrivateRandomAddress(first), PASS);
    ASSERT_EQ(helper_->generateNonResolvablePrivateRandomAddress(second), PASS);
    // Both buffers start as zeros and both addresses get the same forced top bits, so a difference
    // can come only from the remaining random bits.
    EXPECT_NE(std::memcmp(first, second, 6), 0) << "two draws of the controller's random";
}

TEST_F(AddressesEncryptionTest, NoRandomOctetsSetsNoAddress) {
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leRandom", false));
    uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(helper_->generateStaticRandomAddress(address), TIME_OUT);
    // Forcing the static bits would have turned 0x06 into 0xC6. The unchanged octet shows that the
    // buffer is left alone until the random octets are there.
    EXPECT_EQ(address[5], 0x06);
    EXPECT_TRUE(control_->Calls("HCI_leSetRandomAddress").empty());
}

// ---- encryption ---------------------------------------------------------------------

TEST_F(AddressesEncryptionTest, IsIutEncryptedAsksForTheIut) {
    // The first query runs with the state unset and must give false; otherwise the later true
    // would prove nothing.
    EXPECT_FALSE(helper_->isIutEncrypted());
    ASSERT_TRUE(control_->SetState("RVK_SEC_Is_Iut_Encrypted", 1));
    EXPECT_TRUE(helper_->isIutEncrypted());
    EXPECT_EQ(ArgOctets("RVK_SEC_Is_Iut_Encrypted", 0), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
}

// A row pairs the status of the encryption change with the verdict and the output line it must
// lead to.
struct BondingRow {
    const char* name;
    uint8_t status;
    int verdict;
    const char* output;
};

void PrintTo(const BondingRow& row, std::ostream* out) { *out << row.name; }

class BondingByTheIut : public AddressesEncryptionTest, public ::testing::WithParamInterface<BondingRow> {};

// The tester as peripheral (role 4) takes the IUT's connection, then the IUT encrypts.
TEST_P(BondingByTheIut, JudgedByTheChangeStatus) {
    const BondingRow& row = GetParam();
    handler_->SetMyRole(4);
    // The simulated peer connects as soon as the tester advertises, which gives the encryption
    // step its link.
    ASSERT_TRUE(control_->SetState(sim::kStatePeerConnectsOnAdvertising, 1));
    Script().On("{1007,", Answer::kOk);
    // No button is pressed on this prompt. The encryption change delivered with it is what ends
    // the wait, so the verdict follows from its status alone.
    Script().On("{1003,", Answer::kNone, {EncryptionChange(row.status)});
    EXPECT_EQ(helper_->verifyBondingEncryptionProcess("{1001,%s,GATT}connect", "{1007,%s,GATT}connectable",
                                                      kEncryptionPrompt, false),
              row.verdict);
    EXPECT_TRUE(HasOutputLine(row.output));
    // Compared as two booleans, so the row checks both directions: the line must be there on FAIL
    // and must be missing on PASS.
    EXPECT_EQ(HasLine(kvlog::kDetail, "Encrytion failed."), row.verdict == FAIL);
    EXPECT_EQ(PromptsShown("{1007,"), 1);
    EXPECT_EQ(PromptsShown("{1003,"), 1);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "verifyBondingEncryptionProcess, startEncryption = 0"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "verifyBondingEncryptionProcess"));
}

const BondingRow kBondingRows[] = {
    {"Encrypted", 0x00, PASS, "Encryption successfully done."},
    {"Refused", 0x05, FAIL, "FAIL: Encrytion failed."},
};

INSTANTIATE_TEST_SUITE_P(Rows, BondingByTheIut, ::testing::ValuesIn(kBondingRows),
                         [](const ::testing::TestParamInfo<BondingRow>& info) { return info.param.name; });

TEST_F(AddressesEncryptionTest, BondingWhoseChangeCameDuringTheSecurityStepWaitsOnce) {
    handler_->SetMyRole(1);
    Script().On("", Answer::kOk);
    context_->SetSecurityEnabled(true);
    // With role 1 the tester looks for the IUT, so an advertiser with the IUT's address has to
    // exist before the call, or no connection comes about.
    ASSERT_TRUE(control_->SetAdvertisers({[] {
        sim::SimAdvertiser iut;
        std::memcpy(iut.address.data(), kIutAddress, 6);
        return iut;
    }()}));
    // The access request brings the encryption change only.
    ASSERT_TRUE(control_->React("SEC_leAccessReq", {sim::records::HciStatus(stack::hci_op::kEncryptionChange, 0)}, 0,
                                true));
    EXPECT_EQ(helper_->verifyBondingEncryptionProcess(nullptr, nullptr, kEncryptionPrompt, true), PASS);
    EXPECT_EQ(control_->Calls("SEC_leAccessReq").size(), 1u);
    int done = 0;
    // Counts whole lines equal to the success text. A second one would mean that the change
    // already consumed by the security step had been awaited and reported again.
    for (const std::string& line : common::test::OutputLines()) done += line == "Encryption successfully done." ? 1 : 0;
    EXPECT_EQ(done, 1) << "the security step's line only";
}

TEST_F(AddressesEncryptionTest, BondingWithoutAConnectionStopsBeforeSecurity) {
    handler_->SetMyRole(1);
    Script().On("", Answer::kOk);
    // No advertiser is set up, so the connection attempt times out. That verdict is returned as it
    // is, and the access request is never sent.
    EXPECT_EQ(helper_->verifyBondingEncryptionProcess(nullptr, nullptr, kEncryptionPrompt, true), TIME_OUT);
    EXPECT_TRUE(control_->Calls("SEC_leAccessReq").empty());
}

TEST_F(AddressesEncryptionTest, IutStartsEncryptionAwaitsItsKeyRequest) {
    // The awaited event is the request for the long term key, not an encryption change; the script
    // supplies nothing else, and PASS must follow from it.
    SimPeerAction request;
    request.kind = SimPeerActionKind::kLtkRequest;
    Script().On("{1003,", Answer::kNone, {request});
    EXPECT_EQ(helper_->iutStartsEncryption(kEncryptionPrompt), PASS);
    EXPECT_EQ(Script().Seen().size(), 1u);
    EXPECT_TRUE(HasLine(kvlog::kExit, "iutStartsEncryption"));
}

TEST_F(AddressesEncryptionTest, BrEdrAlreadyEncryptedIsPassWithoutAPrompt) {
    ASSERT_TRUE(control_->SetState("HCI_GetIsEncrypted", 1));
    // The rule would answer the prompt if it appeared, so the count of zero shows that the
    // encryption state is looked at first.
    Script().On("{1003,", Answer::kOk);
    EXPECT_EQ(helper_->iutStartsEncryptionBrEdr(kEncryptionPrompt, false), PASS);
    EXPECT_EQ(PromptsShown(), 0);
}

struct BrEdrRow {
    const char* name;
    uint8_t status;
    int verdict;
};

void PrintTo(const BrEdrRow& row, std::ostream* out) { *out << row.name; }

class BrEdrEncryptionByTheIut : public AddressesEncryptionTest, public ::testing::WithParamInterface<BrEdrRow> {};

// With false as second argument the IUT starts the encryption. The script gives only the change,
// so PASS for 0x00 and FAIL for 0x05 come from its status.
TEST_P(BrEdrEncryptionByTheIut, PromptThenTheChange) {
    Script().On("{1003,", Answer::kNone, {EncryptionChange(GetParam().status)});
    EXPECT_EQ(helper_->iutStartsEncryptionBrEdr(kEncryptionPrompt, false), GetParam().verdict);
    EXPECT_EQ(Script().Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrEdrEncryptionByTheIut,
                         ::testing::Values(BrEdrRow{"Encrypted", 0x00, PASS}, BrEdrRow{"Refused", 0x05, FAIL}),
                         [](const ::testing::TestParamInfo<BrEdrRow>& info) { return info.param.name; });

TEST_F(AddressesEncryptionTest, BrEdrEncryptionByTheTesterAwaitsASecondChange) {
    context_->SetSecurityEnabled(true);
    // The change is tied to the tester's own encryption request, so without that request none
    // would arrive. No prompt is scripted here.
    ASSERT_TRUE(control_->React("HCI_setConnectionEncryption",
                                {sim::records::HciStatus(stack::hci_op::kEncryptionChange, 0)}, 20));
    EXPECT_EQ(helper_->iutStartsEncryptionBrEdr(kEncryptionPrompt, true), PASS);
    EXPECT_EQ(control_->Calls("HCI_setConnectionEncryption").size(), 1u);
}

TEST_F(AddressesEncryptionTest, DeleteStoredLinkKeyNamesTheAddress) {
    EXPECT_EQ(helper_->deleteStoredLinkKey(kIutAddress), PASS);
    EXPECT_EQ(ArgOctets("HCI_deleteStoredLinkKey", 0), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    EXPECT_EQ(ArgValue("HCI_deleteStoredLinkKey", 1), 1u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "deleteStoredLinkKey()"));
    // A null address is turned down before the controller is reached: the count of calls below is
    // still the 1 from the valid call.
    EXPECT_EQ(helper_->deleteStoredLinkKey(nullptr), INCONC);
    EXPECT_EQ(control_->Calls("HCI_deleteStoredLinkKey").size(), 1u);
}

// ---- the security forwarders ----------------------------------------------------------

TEST_F(AddressesEncryptionTest, BrSecurityForwarderPassesTheResultBuffer) {
    context_->SetSecurityEnabled(true);
    ASSERT_TRUE(control_->SetState("ATT_GetDisableErrorChecking", 1));
    // The buffer starts at 0, so the 7 can reach it only if the forwarder passes the caller's
    // pointer on to the handler.
    ASSERT_TRUE(control_->SetState(sim::kStateAccessResult, 7));
    uint8_t result = 0;
    EXPECT_EQ(helper_->initiateBrSecurity(&result), PASS);
    EXPECT_EQ(result, 7);
}

// A refused access makes the handler start BR/EDR security again inside the
// wait; the operator stops that nested wait, and its verdict reaches the
// forwarder.
TEST_F(AddressesEncryptionTest, BrSecurityStoppedInTheNestedWaitIsInconc) {
    context_->SetSecurityEnabled(true);
    ASSERT_TRUE(control_->SetState(sim::kStateAccessResult, 0));
    // The first request is refused with result 0 and the handler sends a second one. The trigger
    // acts on that second call: it silences the answer first, then stops, so that an answer cannot
    // end the nested wait before the operator does.
    CallTrigger nested(*control_, "SEC_accessReq", 2, [&] {
        control_->SetDefaultAnswer("SEC_accessReq", false);
        OperatorStops(key_);
    });
    EXPECT_EQ(helper_->initiateBrSecurity(nullptr), INCONC);
    // Exactly two requests: after the stop, the handler must not try once more.
    EXPECT_EQ(nested.seen(), 2);
}

TEST_F(AddressesEncryptionTest, OtherForwardersReturnTheHandlersVerdict) {
    context_->SetSecurityEnabled(false);
    EXPECT_EQ(helper_->initiateBrSecurityEncryption(), PASS) << "security off: nothing to do";
    EXPECT_EQ(helper_->initiateDualModeSecurity(true), PASS);
    context_->SetSecurityEnabled(true);
    // With security on and the controller silent, the same forwarder now times out, which shows
    // that the PASS above was not a fixed result.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_setConnectionEncryption", false));
    EXPECT_EQ(helper_->initiateBrSecurityEncryption(), TIME_OUT);
}

}  // namespace
}  // namespace gptest
