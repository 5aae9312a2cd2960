// GattTestHelper: ending the ATT bearer to the implementation under test,
// by the tester (ATT, with an HCI fallback) or by the IUT. While the stack
// reports security under way the tester waits in 500 ms steps, the
// dispatchers serving the IUT meanwhile; the steps end at the time guard.
#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/operator_prompt.h"
#include "gattproc/procedure_step.h"
#include "platform/os/clock.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

namespace aop = ::stack::att_op;
namespace hop = ::stack::hci_op;
using gattproc::ProcedureStep;

constexpr uint32_t kSecurityStepMs = 500;
constexpr uint32_t kDisconnectionCompleteMs = 3000;

// Steps 1 to 3 of a disconnection: no ATT channel is INCONC; the security
// wait unless skipped; the ATT disconnect request (a refusal logged, the
// caller waits all the same). False when the step ended with its verdict.
bool RequestDisconnection(TestCaseHandler* handler, const BasicPixitContext* context, ProcedureStep& step,
                          bool securityWait) {
    CStackInterface* stack = step.Stack();
    if (stack->ATT_GetAtt_lcid() == 0) {
        step.Line(kvlog::kDetail, "%s", "Channel you are trying to disconnect doesn't exist.");
        step.set_verdict(INCONC);
        return false;
    }
    if (securityWait) {
        const uint32_t guard = context->TimeGuardWaitMs();
        const uint32_t start = os::clock::TickCount();
        while (stack->SEC_GetSecurityOngoingSecurity() != 0) {
            if (os::clock::TickCount() - start >= guard) {
                step.Line(kvlog::kError, "Security still under way after %u ms; the link is not disconnected.", guard);
                step.set_verdict(INCONC);
                return false;
            }
            step.Line(kvlog::kDetail, "%s", "Sleeping: while(sec->security_status.ongoingSecurity)");
            ExpectedEventList nothing;
            handler->SetForwardReadByTypeError(1);
            const int slept = handler->waitForEvent(&nothing, kSecurityStepMs);
            handler->SetForwardReadByTypeError(0);
            // An operator's stop or an error event ends the disconnection.
            if (slept != TIME_OUT) {
                step.set_verdict(slept);
                return false;
            }
        }
    }
    step.Accepted(stack->ATT_disconnectReq(), ::stack::ExportId::ATT_disconnectReq);
    return true;
}

}  // namespace

int GattTestHelper::GattDisconnect(bool noSecurityWait) {
    gattproc::StepOptions options;
    options.waitAfterRefusal = true;
    ProcedureStep step(*this, "GattDisconnect", "GattDisconnect()", options);
    if (!RequestDisconnection(m_TestCaseHandler, m_Context, step, !noSecurityWait)) return step.verdict();
    step.Expect(kModuleAtt, aop::kDisconnectCfm);
    return step.Wait("Connection terminated successfully.");
}

int GattTestHelper::HciDisconnect() {
    gattproc::StepOptions options;
    options.waitAfterRefusal = true;
    ProcedureStep step(*this, "HciDisconnect", "HciDisconnect()", options);
    if (!RequestDisconnection(m_TestCaseHandler, m_Context, step, true)) return step.verdict();
    uint8_t reason = 0;
    step.Expect(kModuleHci, hop::kDisconnectionComplete, &reason);
    step.Await(kDisconnectionCompleteMs);
    // Only a missing completion falls back to the HCI disconnect; a stop or an
    // error event is returned as it is.
    if (step.verdict() != TIME_OUT) return step.verdict();
    step.ReleaseRecords();
    step.Stack()->HCI_disconnect(0);
    step.Expect(kModuleHci, hop::kDisconnectionComplete, &reason);
    return step.Wait();
}

int GattTestHelper::ReceiveGattDisconnect(const char* prompt) {
    ProcedureStep step(*this, "ReceiveGattDisconnect");
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    CStackInterface* stack = step.Stack();
    stack->ATT_SetDisconnectExpected(1);
    stack->HCI_SetDisconnectExpected(1);
    dialog.Show(prompt);
    uint8_t attOpCode = 0;
    uint8_t reason = 0;
    step.Expect(kModuleAtt, aop::kDisconnectInd, &attOpCode);
    step.Expect(kModuleHci, hop::kDisconnectionComplete, &reason);
    if (step.Wait() != PASS) return step.verdict();  // the marks stay set
    stack->ATT_SetDisconnectExpected(0);
    stack->HCI_SetDisconnectExpected(0);
    gattproc::OutputLine("Connection terminated successfully.");
    return step.verdict();
}
