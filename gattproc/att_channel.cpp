// GattTestHelper: opening an ATT channel on an existing link, without
// judging the outcome in the void forms.
#include "events/basic_pixit_context.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "runtime/stack_interface.h"

namespace {

constexpr uint16_t kAttConnectValue1 = 70;
constexpr uint16_t kAttConnectValue2 = 50;

// Error checking off for the attempt, on again on every path.
class ErrorCheckingOff {
public:
    // The stack pointer is only borrowed, so the stack must outlive this guard.
    explicit ErrorCheckingOff(CStackInterface* stack) : stack_(stack) { stack_->ATT_SetDisableErrorChecking(1); }
    ~ErrorCheckingOff() { stack_->ATT_SetDisableErrorChecking(0); }
    ErrorCheckingOff(const ErrorCheckingOff&) = delete;
    ErrorCheckingOff& operator=(const ErrorCheckingOff&) = delete;

private:
    CStackInterface* stack_;
};

// Shared by the two LE forms, which differ in whether an existing channel ends the attempt early.
int Connect(GattTestHelper& helper, const char* name, bool onlyWithoutChannel) {
    gattproc::StepOptions options;
    options.waitAfterRefusal = true;
    gattproc::ProcedureStep step(helper, name, name, options);
    // Declared after the step, so it is destroyed first: checking is on again before the step
    // itself ends, on the early return too.
    ErrorCheckingOff off(step.Stack());
    // A non-zero lcid means a channel exists already. No request is sent, and the result is the
    // verdict the step started with.
    if (onlyWithoutChannel && step.Stack()->ATT_GetAtt_lcid() != 0) return step.verdict();
    const BasicPixitContext* context = helper.GetContext();
    // The request's own result is not tested here; the wait below follows in either case.
    KV_STEP_REQUEST(step, ATT_ConnectReq, context->GetBdAddrIut(), static_cast<uint8_t>(context->GetPeerAddrType()),
                    0, kAttConnectValue1, kAttConnectValue2, 0);
    step.Expect(kModuleAtt, ::stack::att_op::kConnectCfm);
    return step.Wait();
}

}  // namespace

int GattTestHelper::RetrieveAttLcidVerdict() { return Connect(*this, "RetrieveAttLcid", true); }
int GattTestHelper::AttemptToConnectVerdict() { return Connect(*this, "AttemptToConnect", false); }
// The void forms run the same attempt and drop its verdict.
void GattTestHelper::RetrieveAttLcid() { RetrieveAttLcidVerdict(); }
void GattTestHelper::AttemptToConnect() { AttemptToConnectVerdict(); }

// Unlike the LE form it does not look for an existing channel first.
int GattTestHelper::RetrieveAttLcidBrEdr() {
    gattproc::ProcedureStep step(*this, "RetrieveAttLcidBrEdr", "RetrieveAttLcidBrEdr");
    ErrorCheckingOff off(step.Stack());
    // Any non-zero result ends the attempt without a wait, as no confirmation is then expected;
    // the step's starting verdict is returned.
    if (step.Stack()->ATT_ConnectBrEdrReq(m_Context->GetBdAddrIut()) != 0) return step.verdict();
    step.Expect(kModuleAtt, ::stack::att_op::kConnectBrEdrCfm);
    return step.Wait();
}
