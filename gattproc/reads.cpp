// GattTestHelper: the GATT client read procedures. Each sends an ATT client
// request and waits for its confirmation; the ATT trace fills the buffer of
// the waiting record. The repeated Read By Type and the long read loop over
// several requests.
#include <algorithm>
#include <cstring>

#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;
using gattproc::ProcedureStep;

constexpr uint8_t kUuid16Octets = 2;
constexpr uint8_t kUuid128Octets = 16;
constexpr std::size_t kValueOctets = GATT_OctValue::kOctets;
constexpr const char* kValueTooLong = "Error: value exceeds 512 octets.";

// Copies a part into out at offset, never past the value area; the number
// of octets kept. False when the part did not fit whole (also when the
// confirmation carried more than a buffer holds).
bool PlacePart(GATT_OctValue& out, std::size_t offset, const GATT_OctValue& part, std::size_t* kept) {
    const std::size_t length = std::min<std::size_t>(part.length, kValueOctets);
    const std::size_t room = offset < kValueOctets ? kValueOctets - offset : 0;
    *kept = std::min(length, room);
    if (*kept > 0) std::memcpy(out.value + offset, part.value, *kept);
    return *kept == length && !part.cut;
}

// The part would pass the value area: the line for the operator and INCONC.
void ValueTooLong(ProcedureStep& step) {
    step.Line(kvlog::kError, "%s", kValueTooLong);
    ProcedureStep::OutputLine(kValueTooLong);
    step.set_verdict(INCONC);
}

}  // namespace

// Read and Read with an expected error: a refused request still waits.
static int ReadRequest(GattTestHelper& helper, const char* name, uint16_t handle, GATT_OctValue* out,
                       bool errorExpected) {
    gattproc::StepOptions options;
    options.waitAfterRefusal = true;
    ProcedureStep step(helper, name, formatStdString("%s, handle = 0x%.4X", name, handle), options);
    AttTraceFormatter::GetInstance(helper.GetName())->readReq(handle);
    // The switch goes on before the request: the stack may confirm before the
    // request call has returned.
    if (errorExpected) step.Stack()->ATT_SetDisableErrorChecking(1);
    if (out != nullptr) out->cut = false;
    KV_STEP_REQUEST(step, ATT_ReadReq, handle);
    step.Expect(kModuleAtt, op::kCltReadCfm, out);
    if (step.Wait() != PASS) return step.verdict();
    if (errorExpected) step.Stack()->ATT_SetDisableErrorChecking(0);
    if (out != nullptr && out->cut) {
        ValueTooLong(step);
        return step.verdict();
    }
    ProcedureStep::OutputLine("Read Request completed successfully.");
    return step.verdict();
}

int GattTestHelper::GattRead(uint16_t handle, GATT_OctValue* out) {
    return ReadRequest(*this, "GattRead", handle, out, false);
}

int GattTestHelper::GattReadError(uint16_t handle, GATT_OctValue* out) {
    return ReadRequest(*this, "GattReadError", handle, out, true);
}

int GattTestHelper::GattReadMultiple(std::vector<uint16_t> handles, GATT_OctValue* out, bool errorOK) {
    ProcedureStep step(*this, "GattReadMultiple",
                       formatStdString("GattReadMultiple, no_handle = %d, errorOK = %d", static_cast<int>(handles.size()),
                                       errorOK ? 1 : 0));
    if (handles.empty()) {
        step.Line(kvlog::kError, "%s", "ERROR! GattReadMultiple no handle.");
        step.set_verdict(INCONC);
        return step.verdict();
    }
    // The handles stay in the vector until the wait has returned: the stack
    // reads them until its confirmation.
    const uint16_t count = static_cast<uint16_t>(std::min<std::size_t>(handles.size(), UINT16_MAX));
    const std::string text = AttTraceFormatter::GetInstance(m_Name)->readMultipleReq(count, handles.data());
    // The switches go on before the request: the stack may confirm before the
    // request call has returned.
    if (errorOK) {
        step.Stack()->ATT_SetDisableErrorChecking(1);
        m_TestCaseHandler->SetForwardReadByTypeError(1);
    }
    if (out != nullptr) out->cut = false;
    if (!KV_STEP_REQUEST(step, ATT_cltReadMultipleReq, count, handles.data(), text.c_str())) return step.verdict();
    step.Expect(kModuleAtt, op::kCltReadMultipleCfm, out);
    if (step.Wait() != PASS) return step.verdict();
    if (errorOK) {
        step.Stack()->ATT_SetDisableErrorChecking(0);
        m_TestCaseHandler->SetForwardReadByTypeError(0);
    }
    if (out != nullptr && out->cut) {
        ValueTooLong(step);
        return step.verdict();
    }
    ProcedureStep::OutputLine("Read Multiple Request completed successfully.");
    return step.verdict();
}

int GattTestHelper::GattReadCharacteristicValueByUUID(uint16_t startHandle, uint16_t endHandle, const AttUuid* uuid,
                                                      std::vector<GATT_HandleValue>* first, uint16_t* second) {
    ProcedureStep step(*this, "GattReadCharacteristicValueByUUID",
                       formatStdString("GattReadCharacteristicValueByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                       startHandle, endHandle));
    if (uuid == nullptr) return gattproc::MissingPointer("GattReadCharacteristicValueByUUID", "uuid");
    uint8_t octets[kUuid128Octets] = {};
    uint8_t length = kUuid128Octets;
    if (uuid->format == kUuidFormat16) {
        octets[0] = static_cast<uint8_t>(uuid->gatt_uuid16.uuid16);
        octets[1] = static_cast<uint8_t>(uuid->gatt_uuid16.uuid16 >> 8);
        length = kUuid16Octets;
    } else {
        std::memcpy(octets, uuid->gatt_uuid128.uuid128, kUuid128Octets);
    }
    if (!KV_STEP_REQUEST(step, ATT_cltReadByTypeReq, startHandle, endHandle, octets, length)) return step.verdict();
    // The first buffer takes the records; without it the second takes the result code.
    ReadByTypeCfmBuffer buffer{first, second != nullptr ? *second : uint16_t{0}};
    const bool resultOnly = first == nullptr && second != nullptr;
    step.Expect(kModuleAtt, op::kCltReadByTypeCfm, first != nullptr || second != nullptr ? &buffer : nullptr);
    if (step.Wait("Read Characteristic Value by UUID Request completed successfully.") == PASS && resultOnly)
        *second = buffer.result;
    return step.verdict();
}

int GattTestHelper::GattReadByType(uint16_t startHandle, uint16_t endHandle, uint16_t uuid,
                                   std::vector<GATT_HandleValue>* out) {
    ProcedureStep step(*this, "GattReadByType",
                       formatStdString("GattReadByType, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID = 0x%.4X",
                                       startHandle, endHandle, uuid));
    const uint8_t octets[kUuid16Octets] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
    uint32_t current = startHandle;
    uint16_t lastHandle = endHandle;
    // The caller's list may hold records from before this call: only the
    // records this call adds are judged.
    const std::size_t before = out != nullptr ? out->size() : 0;
    while (current != 0 && current <= 0xFFFF) {
        if (!KV_STEP_REQUEST(step, ATT_cltReadByTypeReq, static_cast<uint16_t>(current), endHandle, octets,
                             kUuid16Octets))
            return step.verdict();
        ReadByTypeCfmBuffer buffer{out};
        step.Expect(kModuleAtt, op::kCltReadByTypeCfm, &buffer);
        step.Stack()->ATT_SetDisableAttributeNotFound(1);
        if (step.Wait() != PASS) return step.verdict();
        step.Stack()->ATT_SetDisableAttributeNotFound(0);
        if (out == nullptr || out->size() <= before) break;
        const uint16_t handle = out->back().attributeHandle;
        // A pass that adds nothing, reaches the end, or does not move on ends the passes.
        if (handle == lastHandle || handle < current) break;
        lastHandle = handle;
        current = static_cast<uint32_t>(handle) + 1;
    }
    if (step.verdict() == PASS) ProcedureStep::OutputLine("Read By Type Request completed successfully.");
    return step.verdict();
}

int GattTestHelper::GattReadBlob(uint16_t handle, uint16_t offset, GATT_OctValue* out) {
    ProcedureStep step(*this, "GattReadBlob", formatStdString("GattReadBlob, handle = 0x%.4X, offset = %d", handle, offset));
    if (out == nullptr) return gattproc::MissingPointer("GattReadBlob", "out");
    GATT_OctValue part;
    AttTraceFormatter::GetInstance(m_Name)->readBlobReq(handle);
    if (!KV_STEP_REQUEST(step, ATT_cltReadBlobReq, handle, offset)) return step.verdict();
    const bool resultOnly = step.Stack()->ATT_GetDisableErrorChecking() != 0;
    step.Expect(kModuleAtt, op::kCltReadBlobCfm, resultOnly ? out : &part);
    if (step.Wait() != PASS) return step.verdict();
    if (resultOnly) {
        ProcedureStep::OutputLine(formatStdString("Read Blob Request respond error code = 0x%.2X", out->result));
        return step.verdict();
    }
    std::size_t kept = 0;
    const bool whole = PlacePart(*out, offset, part, &kept);
    out->length = static_cast<uint16_t>(kept);
    if (!whole) {
        ValueTooLong(step);
        return step.verdict();
    }
    ProcedureStep::OutputLine(formatStdString("Read Blob Request respond successfully. size = %d", out->length));
    return step.verdict();
}

int GattTestHelper::GattReadLongCharacteristicValue(uint16_t handle, uint16_t offset, GATT_OctValue* out) {
    ProcedureStep step(*this, "GattReadLongCharacteristicValue",
                       formatStdString("GattReadLongCharacteristicValue, handle = 0x%.4X, offset = %d", handle, offset));
    if (out == nullptr) return gattproc::MissingPointer("GattReadLongCharacteristicValue", "out");
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(m_Name);
    std::size_t at = offset;
    std::size_t total = 0;
    bool done = false;
    while (!done) {
        GATT_OctValue part;
        trace->readBlobReq(handle);
        if (!KV_STEP_REQUEST(step, ATT_cltReadBlobReq, handle, static_cast<uint16_t>(at))) break;
        step.Expect(kModuleAtt, op::kCltReadBlobCfm, &part);
        if (step.Wait() != PASS) break;
        std::size_t kept = 0;
        const bool whole = PlacePart(*out, at, part, &kept);
        at += kept;
        total += kept;
        if (step.Stack()->ATT_GetRetrieveDataAndResult() != 0) out->result = part.result;
        if (!whole) {
            out->length = static_cast<uint16_t>(total);
            ValueTooLong(step);
            break;
        }
        // Only a full part (MTU - 1 octets) asks for more; an empty one never does.
        const int fullPart = step.Stack()->ATT_GetMTU_SIZE() - 1;
        done = kept == 0 || static_cast<int>(kept) != fullPart;
        if (done) {
            out->length = static_cast<uint16_t>(total);
            ProcedureStep::OutputLine(formatStdString(
                "Read Long Characteristic Value Request completed successfully. length = %d", out->length));
        }
    }
    step.SetExitText(formatStdString("GattReadLongCharacteristicValue, length = %d", out->length));
    return step.verdict();
}
