// The security procedures a test step starts: LE security (with or without
// the encryption change), BR/EDR security and encryption, and the dual-mode
// choice. Each sends its request and waits, with the context's time guard,
// for the confirmation its records await; a wait result other than PASS is
// returned unchanged.
#include <algorithm>

#include "events/event_state.h"
#include "events/expected_event.h"
#include "events/handler_support.h"
#include "events/sec_support.h"
#include "runtime/stack_interface.h"

namespace {

namespace sec_op = ::stack::sec_op;
namespace hci_op = ::stack::hci_op;

using events::OutputLine;
using events::sec::SendLeAccessRequest;

// Entry and exit lines of a procedure around its body.
class ProcedureLines {
public:
    // Constructed at the top of a procedure, before its first return. The entry text goes out at
    // once, while the exit text is moved into the object and kept for the destructor.
    ProcedureLines(LogHandlerInterface* log, std::string entry, std::string exit)
        : log_(log), exit_(std::move(exit)) {
        log_->WriteLine(kvlog::kEngine, kvlog::kEntry, entry);
    }
    // Runs on every return path, so the early PASS of a disabled security closes its bracket in
    // the log too. Locals declared after this object are destroyed before it, so the exit line
    // comes last. The log is not owned and has to outlive the procedure.
    ~ProcedureLines() { log_->WriteLine(kvlog::kEngine, kvlog::kExit, exit_); }
    // A copy would write the exit line a second time when it is destroyed.
    ProcedureLines(const ProcedureLines&) = delete;
    ProcedureLines& operator=(const ProcedureLines&) = delete;

private:
    LogHandlerInterface* log_;
    std::string exit_;
};

// The context holds a signed number and the wait takes an unsigned one. Without the lower bound,
// -1 would convert to 4294967295 and wait almost without end; here it becomes 0.
uint32_t TimeGuardOf(BasicPixitContext* context) {
    return static_cast<uint32_t>(std::max(0, context->GetTimeGuard()));
}

// Shared by initiateBrSecurity and the BR/EDR branch of initiateDualModeSecurity, so both send the
// same request.
void SendBrAccessRequest(CStackInterface* stack, BasicPixitContext* context) {
    stack->SEC_accessReq(0, 1, context->GetBdAddrIut(), 1, 7);
}

// After an encryption change ended the wait: its status decides. PASS when
// the access confirmation ended it (no record stamped with 0x08).
int EncryptionOutcome(LogHandlerInterface* log, ExpectedEventList* list, const uint8_t& status, bool* encrypted) {
    for (ExpectedEvent* record : *list) {
        // The stamp tells which event ended the wait. After an access confirmation the status
        // still holds the 0 it was initialised with, and reading that as a successful encryption
        // would be wrong, so records with another stamp are passed over.
        if (record->returnType != hci_op::kEncryptionChange) continue;
        if (status == 0) {
            // Written on success alone. A failure or an access confirmation leaves the flag as it
            // was, so the caller gives it a starting value.
            if (encrypted != nullptr) *encrypted = true;
            OutputLine(log, "Encryption successfully done.");
        } else {
            log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Encrytion failed.");
            OutputLine(log, "FAIL: Encrytion failed.");
            return FAIL;
        }
    }
    return PASS;
}

}  // namespace

int TestCaseHandler::initiateLESecurity(bool bondable) {
    LogHandlerInterface* log = Events().log;
    const ProcedureLines lines(log, "initiateLESecurity()", "initiateLESecurity()");
    BasicPixitContext* context = TestContextOrDefault();
    // Checked before the stack is fetched: with security disabled nothing is sent or awaited, and
    // the step counts as passed.
    if (!context->GetSecurityEnabled()) {
        OutputLine(log, "LE Security not initiated due to TSPX_security_enabled value.");
        return PASS;
    }
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    // Both values have to be non-zero to skip the request. If either is 0, the tester sends its
    // own.
    if (stack->SEC_GetSecurityOngoingSecurity() != 0 && stack->SEC_GetSecurityStatusForLTK() != 0) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Security started by IUT, skip sending LE Access Request.");
        return PASS;
    }
    // The mode is set before the request goes out. With bondable false it is left as it is, not
    // switched off.
    if (bondable) stack->RVK_SEC_LE_Set_Bondable_Mode(1);
    SendLeAccessRequest(stack, context);
    // Starts at 0, which is read as refused, so PASS needs a confirmation that really wrote a
    // non-zero octet. The wait writes through this pointer, hence the variable lives in the same
    // scope as the records.
    uint8_t granted = 0;
    OwnedExpectedEvents awaited;
    awaited.Add(kModuleSecLe, sec_op::kLeAccessCfm, sec_op::kLeAccessCfm, &granted, sizeof granted);
    const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
    // Keeps the wait's own result, such as INCONC, apart from the FAIL below, which stands for a
    // confirmation that refused access.
    if (verdict != PASS) return verdict;
    // Any non-zero octet grants access, as the confirmation handler reads it.
    if (granted != 0) {
        OutputLine(log, "LE Security procedures completed successfully.");
        return PASS;
    }
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "LE Security procedure failed.");
    OutputLine(log, "FAIL: LE Security procedure failed.");
    return FAIL;
}

int TestCaseHandler::initiateLESecurityEncryption(bool* encrypted) {
    LogHandlerInterface* log = Events().log;
    const ProcedureLines lines(log, "initiateLESecurityEncryption()", "initiateLESecurityEncryption()");
    BasicPixitContext* context = TestContextOrDefault();
    if (!context->GetSecurityEnabled()) {
        OutputLine(log, "LE Security not initiated due to TSPX_security_enabled value.");
        return PASS;
    }
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    SendLeAccessRequest(stack, context);
    uint8_t status = 0;
    OwnedExpectedEvents awaited;
    // Awaited without a buffer: this confirmation can end the wait, but its content is not kept.
    // The encryption change beside it delivers one status octet.
    awaited.Add(kModuleSecLe, sec_op::kLeAccessCfm, sec_op::kLeAccessCfm);
    awaited.Add(kModuleHci, hci_op::kEncryptionChange, hci_op::kEncryptionChange, &status, sizeof status);
    const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
    if (verdict != PASS) return verdict;
    OutputLine(log, "LE Security procedures completed successfully.");
    // Decides by the stamp left in the records. Status 0 after an encryption change gives PASS and
    // sets the caller's flag, another status gives FAIL, and an access confirmation gives PASS
    // with the flag untouched.
    return EncryptionOutcome(log, awaited.list(), status, encrypted);
}

int TestCaseHandler::initiateBrSecurity(uint8_t* resultBuffer) {
    LogHandlerInterface* log = Events().log;
    const ProcedureLines lines(log, "initiateBrSecurity()", "initiateBrSecurity()");
    BasicPixitContext* context = TestContextOrDefault();
    if (!context->GetSecurityEnabled()) {
        OutputLine(log, "BR/EDR Security not initiated due to TSPX_security_enabled value.");
        return PASS;
    }
    SendBrAccessRequest(CStackInterface::GetInstance(GetKey()), context);
    OwnedExpectedEvents awaited;
    // A caller that passes null just waits; the size is then 0 to match. Otherwise one octet of
    // the confirmation lands in the buffer. It is not judged here, so PASS means that the
    // confirmation came, and the caller reads the octet for the outcome.
    awaited.Add(kModuleSec, sec_op::kAccessCfm, sec_op::kAccessCfm, resultBuffer, resultBuffer != nullptr ? 1 : 0);
    const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
    if (verdict != PASS) return verdict;
    OutputLine(log, "BR/EDR Security procedures completed successfully.");
    return PASS;
}

int TestCaseHandler::initiateBrSecurityEncryption() {
    LogHandlerInterface* log = Events().log;
    const ProcedureLines lines(log, "initiateBrSecurityEncryption()", "initiateBrSecurityEncryption()");
    BasicPixitContext* context = TestContextOrDefault();
    if (!context->GetSecurityEnabled()) {
        OutputLine(log, "BR/EDR Security not initiated due to TSPX_security_enabled value.");
        return PASS;
    }
    // Asks for encryption through HCI instead of sending an access request, so an encryption
    // change is the one record to await.
    CStackInterface::GetInstance(GetKey())->HCI_setConnectionEncryption(1);
    uint8_t status = 0;
    OwnedExpectedEvents awaited;
    awaited.Add(kModuleHci, hci_op::kEncryptionChange, hci_op::kEncryptionChange, &status, sizeof status);
    const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
    if (verdict != PASS) return verdict;
    OutputLine(log, "BR/EDR Security procedures completed successfully.");
    // No flag is asked for, so null is passed and the verdict alone carries the outcome.
    return EncryptionOutcome(log, awaited.list(), status, nullptr);
}

int TestCaseHandler::initiateDualModeSecurity(bool bondable) {
    LogHandlerInterface* log = Events().log;
    BasicPixitContext* context = TestContextOrDefault();
    // Read before the entry line is written, because that line prints it, and used again for the
    // branch so that log and behaviour agree.
    const bool brEdr = context->GetBrEdr();
    const ProcedureLines lines(log, formatStdString("initiateDualModeSecurity(), brEdr = %d", brEdr ? 1 : 0),
                               "initiateDualModeSecurity()");
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    OwnedExpectedEvents awaited;
    // Only one transport is used per call. This branch returns in every case, so the LE request
    // below is never sent after a BR/EDR one, and bondable has no effect here.
    if (brEdr) {
        if (!context->GetSecurityEnabled()) {
            OutputLine(log, "Security not initiated due to TSPX_security_enabled value.");
            return PASS;
        }
        SendBrAccessRequest(stack, context);
        awaited.Add(kModuleSec, sec_op::kAccessCfm, sec_op::kAccessCfm);
        const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
        if (verdict != PASS) return verdict;
        OutputLine(log, "Security procedures completed successfully.");
        return PASS;
    }
    if (!context->GetSecurityEnabled()) {
        OutputLine(log, "LE Security not initiated due to TSPX_security_enabled value.");
        return PASS;
    }
    // As in initiateLESecurity, the bondable mode has to be in place before the request that
    // starts the security.
    if (bondable) stack->RVK_SEC_LE_Set_Bondable_Mode(1);
    SendLeAccessRequest(stack, context);
    awaited.Add(kModuleSecLe, sec_op::kLeAccessCfm, sec_op::kLeAccessCfm);
    const int verdict = waitForEvent(awaited.list(), TimeGuardOf(context));
    if (verdict != PASS) return verdict;
    OutputLine(log, "LE Security procedures completed successfully.");
    return PASS;
}
