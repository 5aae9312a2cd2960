// GattTestHelper: the tester's static and non-resolvable private random
// addresses, and the encryption steps of bonding test cases, judged by the
// status of the encryption change. The HCI requests' results are not
// examined: only the awaited completions decide a verdict.
#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/operator_prompt.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

namespace hop = ::stack::hci_op;
using gattproc::ProcedureStep;

// Addresses are held lowest octet first, so octet 5 is the most significant one and carries the
// two bits that tell the kinds of random address apart.
constexpr std::size_t kTopOctet = 5;
// ORed in: both top bits become 1. The mask below is ANDed instead, so both become 0; the other 46
// bits keep their values either way.
constexpr uint8_t kStaticBits = 0xC0;
constexpr uint8_t kNonResolvableMask = 0x3F;
constexpr uint8_t kDeleteStoredLinkKeyArgument = 1;

enum class AddressKind { kStatic, kNonResolvable };

// "0x" and the octets from octet 5 down to octet 0.
std::string AddressText(const uint8_t* a) {
    return formatStdString("0x%.2X%.2X%.2X%.2X%.2X%.2X", a[5], a[4], a[3], a[2], a[1], a[0]);
}

// The random address family: random octets first (generate), the top bits
// forced in the caller's buffer, the controller's address set, then the
// stack's security manager and the context told.
int RandomAddress(GattTestHelper& helper, const char* name, uint8_t* address, bool generate, AddressKind kind) {
    // Must come before the step is built, because the step's text already reads all six octets
    // through AddressText.
    if (address == nullptr) return gattproc::MissingPointer(name, "the address buffer");
    // This text shows the buffer as the caller passed it. With generate set, that is the content
    // before the random octets arrive, so the final address gets a line of its own further down.
    ProcedureStep step(helper, name, std::string(name) + ", randomAddress = " + AddressText(address));
    CStackInterface* stack = step.Stack();
    if (generate) {
        stack->HCI_leRandom();
        // The buffer is handed over as the place for the completion's data, so the random octets
        // are in it once the wait has passed.
        step.Expect(kModuleHci, hop::kLeRandomComplete, address);
        if (step.Wait() != PASS) return step.verdict();
    }
    if (kind == AddressKind::kStatic) {
        // Example: a top octet of 0x25 becomes 0xE5 here; in the other branch 0xE5 becomes 0x25.
        // An octet that already has the right bits is unchanged, so passing the same address again
        // gives the same result.
        address[kTopOctet] |= kStaticBits;
    } else {
        address[kTopOctet] &= kNonResolvableMask;
    }
    step.Line(kvlog::kDetail, "randomAddress = %s", AddressText(address));
    // The controller goes first. If this wait does not pass, the security manager and the context
    // keep their former address, though the caller's buffer already holds the altered one.
    stack->HCI_leSetRandomAddress(address);
    step.Expect(kModuleHci, hop::kLeSetRandomAddressComplete);
    if (step.Wait() != PASS) return step.verdict();
    stack->RVK_SEC_LE_SetRandomAddress(address);
    // Later procedures take the tester's own address from the context, so this must hold the same
    // six octets the controller has accepted.
    helper.SetOwnRandomAddress(address);
    return step.verdict();
}

// One wait for the encryption change with its status octet: a status other
// than 0 is FAIL with its output line.
int AwaitEncryptionChange(ProcedureStep& step) {
    // Filled in during the wait. It is examined only after a PASS, since after any other verdict
    // the 0 would be the starting value and not a reported success.
    uint8_t status = 0;
    step.ReleaseRecords();
    step.Expect(kModuleHci, hop::kEncryptionChange, &status);
    if (step.Wait() != PASS) return step.verdict();
    if (status != 0) {
        step.Line(kvlog::kDetail, "%s", "Encrytion failed.");
        gattproc::OutputLine("FAIL: Encrytion failed.");
        // The wait itself passed, because the event did arrive. The verdict has to be turned to
        // FAIL by hand, or a refused encryption would count as a success.
        step.set_verdict(FAIL);
    } else {
        gattproc::OutputLine("Encryption successfully done.");
    }
    return step.verdict();
}

}  // namespace

// Whatever the buffer holds is replaced by random octets, then by the forced top bits; on PASS it
// holds the address in use.
int GattTestHelper::generateStaticRandomAddress(uint8_t* address) {
    return RandomAddress(*this, "generateStaticRandomAddress", address, true, AddressKind::kStatic);
}

int GattTestHelper::generateNonResolvablePrivateRandomAddress(uint8_t* address) {
    return RandomAddress(*this, "generateNonResolvablePrivateRandomAddress", address, true,
                         AddressKind::kNonResolvable);
}

// No random octets are requested: the caller supplies the address, and only its top two bits may
// change. The change is made in the caller's buffer, which is therefore not const.
int GattTestHelper::SetStaticRandomAddress(uint8_t* address) {
    return RandomAddress(*this, "SetStaticRandomAddress", address, false, AddressKind::kStatic);
}

int GattTestHelper::SetNonResolvablePrivateRandomAddress(uint8_t* address) {
    return RandomAddress(*this, "SetNonResolvablePrivateRandomAddress", address, false, AddressKind::kNonResolvable);
}

bool GattTestHelper::isIutEncrypted() {
    return CStackInterface::GetInstance(m_Name)->RVK_SEC_Is_Iut_Encrypted(m_Context->GetBdAddrIut()) != 0;
}

// Connects first, then gets the link encrypted from one side or the other. With startEncryption
// the tester begins and encryptionPrompt is not used; without it the operator is asked to make the
// IUT begin. Of the two connection prompts only the one for the tester's role is used.
int GattTestHelper::verifyBondingEncryptionProcess(const char* connectPrompt, const char* receivePrompt,
                                                   const char* encryptionPrompt, bool startEncryption) {
    ProcedureStep step(*this, "verifyBondingEncryptionProcess",
                       formatStdString("verifyBondingEncryptionProcess, startEncryption = %d", startEncryption ? 1 : 0));
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    const int role = m_TestCaseHandler->GetMyRole();
    // Roles 3 and 4 wait for the IUT to connect; every other role value makes the tester connect.
    step.set_verdict(role == 3 || role == 4 ? ReceiveGattConnect(receivePrompt, true)
                                            : GattConnect(connectPrompt, nullptr, nullptr, nullptr));
    if (step.verdict() != PASS) return step.verdict();

    if (startEncryption) {
        // Starts false, so a security step that passes without reporting the change falls through
        // to the wait at the end.
        bool encrypted = false;
        step.set_verdict(m_TestCaseHandler->initiateLESecurityEncryption(&encrypted));
        // A successful change that arrived during the security step needs no second wait.
        if (step.verdict() != PASS || encrypted) return step.verdict();
    } else {
        // The dialog is closed before it is shown again with the text of the next operator action.
        dialog.CloseLogged();
        dialog.Show(encryptionPrompt);
    }
    return AwaitEncryptionChange(step);
}

// The verdict rests on the long term key request alone. PASS therefore means that encryption was
// asked for, not that it was completed: no encryption change is awaited and no status is read.
int GattTestHelper::iutStartsEncryption(const char* prompt) {
    ProcedureStep step(*this, "iutStartsEncryption");
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    dialog.Show(prompt);
    step.Expect(kModuleSecLe, ::stack::sec_op::kLeLongTermKeyRequestInd);
    return step.Wait();
}

// There are three ways to a verdict: the tester starts encryption and awaits the change, the link
// is found encrypted already, or the operator is prompted and the change is awaited.
int GattTestHelper::iutStartsEncryptionBrEdr(const char* prompt, bool testerStarts) {
    ProcedureStep step(*this, "iutStartsEncryptionBrEdr");
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    dialog.Close();
    if (testerStarts) {
        step.set_verdict(m_TestCaseHandler->initiateBrSecurityEncryption());
        if (step.verdict() != PASS) return step.verdict();
        return AwaitEncryptionChange(step);
    }
    // On a link that is already encrypted the prompt and the wait are skipped, as the change being
    // waited for may have happened before this call.
    if (step.Stack()->HCI_GetIsEncrypted() != 0) {
        step.set_verdict(PASS);
        return step.verdict();
    }
    dialog.Show(prompt);
    return AwaitEncryptionChange(step);
}

// The address is checked before the step is opened, so a null one sends nothing. The number of
// keys deleted is not looked at; the completion alone gives PASS.
int GattTestHelper::deleteStoredLinkKey(const uint8_t* address) {
    if (address == nullptr) return gattproc::MissingPointer("deleteStoredLinkKey()", "the address");
    ProcedureStep step(*this, "deleteStoredLinkKey()");
    step.Stack()->HCI_deleteStoredLinkKey(address, kDeleteStoredLinkKeyArgument);
    step.Expect(kModuleHci, hop::kDeleteStoredLinkKeyComplete);
    return step.Wait();
}

// This and the two methods below open no step of their own: the test case handler's verdict is
// returned unchanged.
int GattTestHelper::initiateBrSecurity(uint8_t* resultBuffer) {
    return m_TestCaseHandler->initiateBrSecurity(resultBuffer);
}

int GattTestHelper::initiateBrSecurityEncryption() { return m_TestCaseHandler->initiateBrSecurityEncryption(); }

int GattTestHelper::initiateDualModeSecurity(bool bondable) {
    return m_TestCaseHandler->initiateDualModeSecurity(bondable);
}
