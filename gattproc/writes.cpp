// GattTestHelper: the GATT client write procedures. The trace builds each
// request's text first; the waiting procedures wait for the stack's
// confirmation, whose result code reaches the caller's buffer.
#include <algorithm>

#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;
using gattproc::ProcedureStep;

constexpr uint16_t kResultOk = ::stack::kAttResultOk;
// A Prepare Write request carries MTU - 5 octets of value at most.
constexpr int kPrepareWriteHeader = 5;
constexpr int kSmallestPrepareMtu = kPrepareWriteHeader + 1;
constexpr uint8_t kExecutePreparedWrites = 1;
constexpr uint8_t kCancelPreparedWrites = 0;
constexpr const char* kLongSuccess = "Write Long Characteristic Value completed successfully.";

// The octets of the next part at the stack's current MTU, 0 (after a
// level-4 line and INCONC) when the MTU leaves no room for a part.
uint16_t PartSize(ProcedureStep& step, uint16_t remaining) {
    const int mtu = step.Stack()->ATT_GetMTU_SIZE();
    if (mtu < kSmallestPrepareMtu) {
        step.Line(kvlog::kError, "MTU %d leaves no room for a Prepare Write part; nothing is sent.", mtu);
        step.set_verdict(INCONC);
        return 0;
    }
    return static_cast<uint16_t>(std::min<int>(remaining, mtu - kPrepareWriteHeader));
}

// Trace step and Prepare Write of one part; false when refused.
bool SendPart(ProcedureStep& step, AttTraceFormatter* trace, uint16_t handle, uint16_t offset, uint16_t size,
              const uint8_t* part) {
    const std::string text = trace->prepareWriteReq(size, part);
    return KV_STEP_REQUEST(step, ATT_cltPrepareWriteReq, handle, offset, size, part, text.c_str());
}

// A value pointer is needed for a non-empty value.
bool ValueMissing(uint16_t length, const uint8_t* value) { return length > 0 && value == nullptr; }

}  // namespace

// A long write that stops after the peer accepted some of its parts cancels
// them (Execute Write with flags 0) and waits for the confirmation, so that
// no later Execute Write commits them. The write's verdict stays; only when
// it was PASS does a cancel that does not end in PASS give its own verdict.
static int CancelAcceptedParts(GattTestHelper& helper, ProcedureStep& write, int accepted) {
    if (accepted == 0) return write.verdict();
    gattproc::StepOptions options;
    options.successLine = false;
    ProcedureStep cancel(helper, "GattCancelPreparedWrites()",
                         formatStdString("GattCancelPreparedWrites(), parts = %d", accepted), options);
    uint16_t result = 0;
    if (KV_STEP_REQUEST(cancel, ATT_cltExecuteWriteReq, kCancelPreparedWrites)) {
        cancel.Expect(kModuleAtt, op::kCltExecuteWriteCfm, &result);
        cancel.Wait();
    }
    if (write.verdict() == PASS && cancel.verdict() != PASS) write.set_verdict(cancel.verdict());
    return write.verdict();
}

// Write Request and Write Request with an expected error.
static int WriteRequest(GattTestHelper& helper, const char* name, uint16_t handle, uint16_t length,
                        const uint8_t* value, uint16_t* result, bool errorExpected) {
    ProcedureStep step(helper, formatStdString("%s()", name),
                       formatStdString("%s(), handle = 0x%.4X, length = %d", name, handle, length));
    if (ValueMissing(length, value)) return gattproc::MissingPointer(name, "value");
    const std::string text = AttTraceFormatter::GetInstance(helper.GetName())->writeReq(handle, length, value);
    // The switch goes on before the request: the stack may confirm before the
    // request call has returned.
    if (errorExpected) step.Stack()->ATT_SetDisableErrorChecking(1);
    if (!KV_STEP_REQUEST(step, ATT_cltWriteReq, handle, length, value, text.c_str())) return step.verdict();
    step.Expect(kModuleAtt, op::kCltWriteCfm, result);
    if (step.Wait() != PASS) return step.verdict();
    if (errorExpected) step.Stack()->ATT_SetDisableErrorChecking(0);
    ProcedureStep::OutputLine("Write Request completed successfully.");
    return step.verdict();
}

int GattTestHelper::GattWriteRequest(uint16_t handle, uint16_t length, const uint8_t* value, uint16_t* result) {
    return WriteRequest(*this, "GattWriteRequest", handle, length, value, result, false);
}

int GattTestHelper::GattWriteRequest(uint16_t handle, uint16_t length, const char* value, uint16_t* result) {
    return GattWriteRequest(handle, length, reinterpret_cast<const uint8_t*>(value), result);
}

int GattTestHelper::GattWriteRequest(uint16_t handle, uint16_t length, const uint8_t* value) {
    return GattWriteRequest(handle, length, value, static_cast<uint16_t*>(nullptr));
}

int GattTestHelper::GattWriteError(uint16_t handle, uint16_t length, const uint8_t* value, uint16_t* result) {
    return WriteRequest(*this, "GattWriteError", handle, length, value, result, true);
}

// The commands: no wait; a refusal returns FAIL at once, without the exit line.
int GattTestHelper::GattWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value) {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry,
                                            "GattWriteCommand(), handle = 0x%.4X, length = %d", handle, length);
    if (ValueMissing(length, value)) {
        gattproc::MissingPointer("GattWriteCommand", "value");
        return FAIL;
    }
    const std::string text = m_AttTrace->writeCommand(handle, length, value);
    if (CStackInterface::GetInstance(m_Name)->ATT_cltWriteCommandReq(handle, length, value, text.c_str()) != 0) {
        gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kDetail, "%s",
                                                "Stack Failed ATT_cltWriteCommandReq");
        return FAIL;
    }
    gattproc::OutputLine("Write Command completed successfully.");
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "%s", "GattWriteCommand()");
    return PASS;
}

int GattTestHelper::GattSignedWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value,
                                           const void* signature) {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry,
                                            "GattSignedWriteCommand(), handle = 0x%.4X, length = %d", handle, length);
    if (ValueMissing(length, value)) {
        gattproc::MissingPointer("GattSignedWriteCommand", "value");
        return FAIL;
    }
    const std::string text = m_AttTrace->signedWriteCommand(handle, length, value);
    if (CStackInterface::GetInstance(m_Name)->ATT_cltSignedWriteCommandReq(handle, length, value, signature,
                                                                          text.c_str()) != 0) {
        gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kDetail, "%s",
                                                "Stack Failed ATT_cltSignedWriteCommandReq");
        return FAIL;
    }
    gattproc::OutputLine("Signed Write Command completed successfully.");
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "%s",
                                            "GattSignedWriteCommand()");
    return PASS;
}

int GattTestHelper::GattPrepareWrite(uint16_t handle, uint16_t length, const uint8_t* value, uint16_t* result,
                                     uint16_t offset) {
    ProcedureStep step(*this, "GattPrepareWrite()",
                       formatStdString("GattPrepareWrite(), handle = 0x%.4X, length = %d", handle, length));
    if (ValueMissing(length, value)) return gattproc::MissingPointer("GattPrepareWrite", "value");
    const uint16_t size = PartSize(step, length);
    if (step.verdict() == INCONC) return step.verdict();
    if (!SendPart(step, m_AttTrace, handle, offset, size, value)) return step.verdict();
    step.Expect(kModuleAtt, op::kCltPrepareWriteCfm, result);
    return step.Wait("Prepare Write Value completed successfully.");
}

int GattTestHelper::GattExecuteWrite(uint16_t handle, uint8_t flag, uint16_t* result) {
    ProcedureStep step(*this, "GattExecuteWrite()",
                       formatStdString("GattExecuteWrite(), handle = 0x%.4X, flag = %d", handle, flag));
    if (!KV_STEP_REQUEST(step, ATT_cltExecuteWriteReq, flag)) return step.verdict();
    step.Expect(kModuleAtt, op::kCltExecuteWriteCfm, result);
    return step.Wait("Execute Write completed successfully.");
}

int GattTestHelper::GattWriteLongCharacteristicValue(uint16_t handle, uint16_t length, const uint8_t* value,
                                                     uint16_t* prepareResult, uint16_t* executeResult) {
    ProcedureStep step(*this, "GattWriteLongCharacteristicValue()",
                       formatStdString("GattWriteLongCharacteristicValue(), handle = 0x%.4X, length = %d", handle,
                                       length));
    if (ValueMissing(length, value)) return gattproc::MissingPointer("GattWriteLongCharacteristicValue", "value");
    uint16_t partResult = 0;
    uint16_t offset = 0;
    int accepted = 0;  // parts the peer holds in its prepare queue
    while (offset < length) {
        const uint16_t size = PartSize(step, static_cast<uint16_t>(length - offset));
        if (size == 0) return CancelAcceptedParts(*this, step, accepted);
        if (!SendPart(step, m_AttTrace, handle, offset, size, value + offset))
            return CancelAcceptedParts(*this, step, accepted);
        step.Expect(kModuleAtt, op::kCltPrepareWriteCfm, &partResult);
        if (step.Wait() != PASS) return CancelAcceptedParts(*this, step, accepted);
        offset = static_cast<uint16_t>(offset + size);
        if (prepareResult != nullptr) *prepareResult = partResult;
        // A refused part ends the write: nothing further is prepared or
        // executed, and the parts already accepted are cancelled.
        if (partResult != kResultOk) {
            ProcedureStep::OutputLine(formatStdString(
                "Fail: Write Long Characteristic Value receive error code 0x%.2X on prepare write", partResult));
            step.set_verdict(FAIL);
            return CancelAcceptedParts(*this, step, accepted);
        }
        ++accepted;
    }
    if (partResult != kResultOk) return step.verdict();  // nothing was prepared
    if (!KV_STEP_REQUEST(step, ATT_cltExecuteWriteReq, kExecutePreparedWrites)) return step.verdict();
    step.Expect(kModuleAtt, op::kCltExecuteWriteCfm, executeResult);
    return step.Wait(kLongSuccess);
}

int GattTestHelper::GattWriteLongError(uint16_t handle, uint16_t length, const uint8_t* value, uint8_t flag,
                                       uint16_t* prepareResult, uint16_t* executeResult) {
    ProcedureStep step(*this, "GattWriteLongError()",
                       formatStdString("GattWriteLongError(), handle = 0x%.4X, length = %d", handle, length));
    if (ValueMissing(length, value)) return gattproc::MissingPointer("GattWriteLongError", "value");
    if (prepareResult == nullptr || executeResult == nullptr)
        return gattproc::MissingPointer("GattWriteLongError", prepareResult == nullptr ? "prepareResult" : "executeResult");
    CStackInterface* stack = step.Stack();
    uint16_t offset = 0;
    int accepted = 0;  // parts the peer holds in its prepare queue
    while (offset < length) {
        const uint16_t size = PartSize(step, static_cast<uint16_t>(length - offset));
        if (size == 0) return CancelAcceptedParts(*this, step, accepted);
        // Error checking off before each request: the stack may confirm before
        // the request call has returned.
        stack->ATT_SetDisableErrorChecking(1);
        if (!SendPart(step, m_AttTrace, handle, offset, size, value + offset))
            return CancelAcceptedParts(*this, step, accepted);
        step.Expect(kModuleAtt, op::kCltPrepareWriteCfm, prepareResult);
        if (step.Wait() != PASS) return CancelAcceptedParts(*this, step, accepted);
        stack->ATT_SetDisableErrorChecking(0);
        offset = static_cast<uint16_t>(offset + size);
        // The caller judges the code; the parts already accepted are cancelled.
        if (*prepareResult != kResultOk) {
            ProcedureStep::OutputLine(formatStdString(
                "Write Long Characteristic Value receive error code 0x%.2X on prepare write", *prepareResult));
            return CancelAcceptedParts(*this, step, accepted);
        }
        ++accepted;
    }
    stack->ATT_SetDisableErrorChecking(1);
    if (!KV_STEP_REQUEST(step, ATT_cltExecuteWriteReq, flag)) return step.verdict();
    step.Expect(kModuleAtt, op::kCltExecuteWriteCfm, executeResult);
    if (step.Wait() != PASS) return step.verdict();
    stack->ATT_SetDisableErrorChecking(0);
    if (*executeResult != kResultOk) {
        ProcedureStep::OutputLine(formatStdString(
            "Write Long Characteristic Value receive error code 0x%.2X on execute write", *executeResult));
    } else {
        ProcedureStep::OutputLine(kLongSuccess);
    }
    return step.verdict();
}

void GattTestHelper::GattWriteResponse() {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry, "%s", "GattWriteResponse()");
    CStackInterface::GetInstance(m_Name)->ATT_srvWriteRsp(nullptr);
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "%s", "GattWriteResponse()");
}
