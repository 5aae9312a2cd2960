// GattTestHelper: L2CAP signalling and data, the 3D synchronization G-frame
// channel, and single ATT PDUs sent without a wait.
#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "runtime/stack_interface.h"
#include "valuetext/att_trace_formatter.h"

namespace {

using gattproc::ProcedureStep;

const char* const kRegisterFailed = "Failed to register L2CAP module for 3D notification! - cannot register 3D PSM";

// Fits only the calls whose 0 means accepted, such as L2CA_DataReq. RVK_L2CAP_register,
// L2CA_allowGframe and L2CA_createGframe answer the other way round, with 0 for a refusal, so
// passing their result through here would turn each verdict over.
int Taken(uint8_t result) { return result == 0 ? PASS : INCONC; }

// Drops every registration and registers the 3D PSM; false when refused.
bool RegisterPsm(ProcedureStep& step, const char* failureLine) {
    CStackInterface* stack = step.Stack();
    stack->RVK_L2CAP_unregister_all();
    // Nonzero is success here. The verdict is left alone on that path, so the caller has to set
    // PASS beforehand.
    if (stack->RVK_L2CAP_register(GattTestHelper::SDP_PSM_3D_SYNC) != 0) return true;
    step.Line(kvlog::kDetail, "%s", failureLine);
    gattproc::OutputLine(kRegisterFailed);
    // The refusal is recorded in the caller's step, which is why callers return step.verdict()
    // without setting INCONC themselves.
    step.set_verdict(INCONC);
    return false;
}

}  // namespace

int GattTestHelper::SendL2capConnectionUpdateReq(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    ProcedureStep step(*this, "SendL2capConnectionUpdateReq()");
    CStackInterface* stack = step.Stack();
    // The LE registration is made before the request goes out. The four values that follow are
    // passed on unchanged and unchecked, so their ranges are the caller's concern.
    stack->RVK_register_L2CAP_LE();
    stack->L2CA_l2capLeConnectionUpdateReq(m_Context->GetBdAddrIut(), 0, a, b, c, d);
    step.Expect(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm);
    return step.Wait();
}

int GattTestHelper::SendL2capConnectionUpdateRsp(uint8_t result) {
    ProcedureStep step(*this, "SendL2capConnectionUpdateRsp()");
    CStackInterface* stack = step.Stack();
    stack->RVK_register_L2CAP_LE();
    return stack->L2CA_l2capLeConnectionUpdateRsp(m_Context->GetBdAddrIut(),
                                                  static_cast<uint8_t>(m_Context->GetPeerAddrType()), result);
}

// The data address travels as an integer and is cast back to a pointer just before the call.
// Neither it nor the channel is checked, and no length goes with it. PASS says only that the stack
// returned 0, as nothing is awaited.
int GattTestHelper::SendL2capDataReq(uint16_t channel, uintptr_t data) {
    ProcedureStep step(*this, "SendL2capDataReq()");
    step.set_verdict(Taken(step.Stack()->L2CA_DataReq(channel, reinterpret_cast<const uint8_t*>(data))));
    return step.verdict();
}

int GattTestHelper::RegisterL2cap() {
    ProcedureStep step(*this, "RegisterL2cap()");
    step.set_verdict(PASS);
    // The returned bool can be dropped because a refusal has already replaced the PASS set above
    // with INCONC.
    RegisterPsm(step, "RegisterL2cap() - failed on RVK_L2CAP_register(SDP_PSM_3D_SYNC)!");
    return step.verdict();
}

int GattTestHelper::SetL2capAllowReceiveGframe() {
    ProcedureStep step(*this, "SetL2capAllowReceiveGframe()");
    step.set_verdict(PASS);
    // The PSM has to be registered before G-frames are allowed on it, so a refused registration
    // ends the step with the INCONC that RegisterPsm set.
    if (!RegisterPsm(step, "SetL2capAllowReceiveGframe() - failed on RVK_L2CAP_register(SDP_PSM_3D_SYNC)!"))
        return step.verdict();
    if (step.Stack()->L2CA_allowGframe(SDP_PSM_3D_SYNC, 1) == 0) {
        step.Line(kvlog::kDetail, "%s", "SetL2capAllowReceiveGframe() - failed on allowGframe(SDP_PSM_3D_SYNC, true)!");
        gattproc::OutputLine("Failed to allowGframe for 3D notification!");
        step.set_verdict(INCONC);
    }
    return step.verdict();
}

int GattTestHelper::CreateL2capGframeConnection() {
    ProcedureStep step(*this, "CreateL2capGframeConnection()");
    step.set_verdict(PASS);
    CStackInterface* stack = step.Stack();
    // Filled in by L2CA_createGframe and meaningful only when that call returns nonzero; the
    // failure branch leaves before it is used.
    uint16_t channel = 0;
    if (stack->L2CA_createGframe(SDP_PSM_3D_SYNC, QEL_HCI_BROADCAST_FLAG_ACTIVE_BROADCAST, &channel) == 0) {
        step.Line(kvlog::kDetail, "%s",
                  "CreateL2capGframeConnection() - failed on CreateL2capGframeConnection(SDP_PSM_3D_SYNC, "
                  "QEL_HCI_BROADCAST_FLAG_ACTIVE_BROADCAST, LCID_3D_GFRAME)!");
        gattproc::OutputLine("Failed to create G frame connection for 3D notification!");
        step.set_verdict(INCONC);
        return step.verdict();
    }
    // The new channel is handed to the stack before the ACL connection is set up on it, and it
    // stays set even when that set-up is refused.
    stack->L2CA_SetLCID(channel);
    // The test is reversed from the creation above: here 0 is success, and another value turns
    // PASS into INCONC without a log line of its own.
    if (stack->L2CA_setupGFrameACLconnection(channel, m_Context->GetBdAddrIut()) != 0) step.set_verdict(INCONC);
    return step.verdict();
}

int GattTestHelper::CloseL2capGframeConnection() {
    ProcedureStep step(*this, "CloseL2capGframeConnection()");
    step.set_verdict(Taken(step.Stack()->L2CA_closeGFrameACLconnection()));
    return step.verdict();
}

void GattTestHelper::SendHandleValueRsp() {
    ProcedureStep step(*this, "SendHandleValueRsp()");
    CStackInterface* stack = step.Stack();
    // The response goes out on the channel the stack currently holds for ATT. Its outcome is not
    // recorded, and the method returns nothing a caller could test.
    stack->ATT_cltHandleValueRsp(stack->ATT_GetAtt_lcid());
}

int GattTestHelper::SendATTErrorRsp(uint16_t handle, uint16_t errorCode) {
    ProcedureStep step(*this, "SendATTErrorRsp()");
    // PASS means the stack took the PDU, not that the peer reacted to it. A caller that needs the
    // reaction must wait for it separately.
    step.set_verdict(Taken(step.Stack()->ATT_srvErrorRsp(handle, errorCode)));
    return step.verdict();
}

int GattTestHelper::SendPrepareWriteRsp(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* value,
                                        const char* traceText) {
    ProcedureStep step(*this, "SendPrepareWriteRsp()");
    // The trace text comes from the caller here, unlike SendWriteRequestWithoutWaiting(), which
    // formats its own.
    step.set_verdict(Taken(step.Stack()->ATT_srvPrepareWriteRsp(handle, offset, length, value, traceText)));
    return step.verdict();
}

int GattTestHelper::SendWriteRequestWithoutWaiting(uint16_t handle, uint16_t length, const uint8_t* value) {
    ProcedureStep step(*this, "SendWriteRequestWithoutWaiting()");
    // Held in a named string so that the pointer from c_str() stays valid throughout the stack
    // call below.
    const std::string trace = AttTraceFormatter::GetInstance(m_Name)->writeReq(handle, length, value);
    step.set_verdict(Taken(step.Stack()->ATT_cltWriteReq(handle, length, value, trace.c_str())));
    return step.verdict();
}
