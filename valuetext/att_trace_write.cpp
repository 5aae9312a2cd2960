// Write trace: the texts of the writes the tester sends or serves, and the
// prepared and executed write confirmations.
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

using namespace valuetext;  // the trace helpers of trace_lines.h
namespace field = stack::att_field;


// Decodes by the given UUID and returns the value text. A failed decode has its error posted by
// ValueText and comes back as an empty string, so the caller cannot tell it from a value that has
// no text.
std::string AttTraceFormatter::cltWriteReq(uint16_t length, const uint8_t* value, std::vector<uint8_t> uuid) {
    MethodLines lines("cltWriteReq", formatStdString("cltWriteReq, length = %d", length));
    return ValueText("cltWriteReq value convert to struct failed.", length, value, uuid)
        .value_or(std::string());
}

// Same path as cltWriteReq. An empty UUID is not checked here but goes to the decoder with size 0;
// writeCommand filters it out beforehand.
std::string AttTraceFormatter::cltWriteCommand(uint16_t length, const uint8_t* value, std::vector<uint8_t> uuid) {
    MethodLines lines("cltWriteCommand");
    return ValueText("cltWriteCommand value convert to struct failed.", length, value, uuid)
        .value_or(std::string());
}

// Takes the value without a signature and describes it like any other write; signedWriteCommand is
// the form that starts from a handle.
std::string AttTraceFormatter::cltSignedWriteCommand(uint16_t length, const uint8_t* value,
                                                     std::vector<uint8_t> uuid) {
    MethodLines lines("cltSignedWriteCommand");
    return ValueText("cltSignedWriteCommand value convert to struct failed.", length, value, uuid)
        .value_or(std::string());
}

std::string AttTraceFormatter::srvWriteRsp(uint16_t length, const uint8_t* value, uint8_t uuidSize,
                                           const uint8_t* uuid) {
    MethodLines lines("srvWriteRsp");
    std::vector<uint8_t> type;
    // A null UUID leaves the type empty whatever its size says, since a range must not be built
    // from a null pointer; the value is then decoded with UUID size 0.
    if (uuid != nullptr) type.assign(uuid, uuid + uuidSize);
    return ValueText("srvWriteRsp value convert to struct failed.", length, value, type)
        .value_or(std::string());
}

// A handle without a recorded type is written typeless, without an error.
std::string AttTraceFormatter::writeReq(uint16_t handle, uint16_t length, const uint8_t* value) {
    MethodLines lines("writeReq");
    return cltWriteReq(length, value, GetUUIDFromHandle(handle));
}

// Finds the UUID by handle and leaves the text to cltWriteCommand. Unlike writeReq, a handle
// without a recorded type is an error here.
std::string AttTraceFormatter::writeCommand(uint16_t handle, uint16_t length, const uint8_t* value) {
    MethodLines lines("writeCommand");
    std::vector<uint8_t> uuid = GetUUIDFromHandle(handle);
    // Stops before any decode, so the missing information is the one error posted by this method
    // for such a handle.
    if (uuid.empty()) {
        PostError(kNoInformation);
        return {};
    }
    return cltWriteCommand(length, value, std::move(uuid));
}

// Keeps the rule of writeCommand: the handle's type must have been recorded first, or the error is
// posted and the text is empty.
std::string AttTraceFormatter::signedWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value) {
    MethodLines lines("signedWriteCommand");
    std::vector<uint8_t> uuid = GetUUIDFromHandle(handle);
    if (uuid.empty()) {
        PostError(kNoInformation);
        return {};
    }
    return cltSignedWriteCommand(length, value, std::move(uuid));
}

// Only adds its own entry and exit lines; the text comes from cltPrepareWriteReq.
std::string AttTraceFormatter::prepareWriteReq(uint16_t length, const uint8_t* part) {
    MethodLines lines("prepareWriteReq");
    return cltPrepareWriteReq(length, part);
}

std::string AttTraceFormatter::cltPrepareWriteReq(uint16_t length, const uint8_t* part) {
    MethodLines lines("cltPrepareWriteReq");
    // A prepared write carries a piece of a value, so no UUID is involved and nothing is decoded;
    // the octets are described as they are. A null part counts as length 0.
    return valuetext::PartValueText(part, part != nullptr ? length : 0);
}

std::string AttTraceFormatter::srvPrepareWriteRsp(uint16_t length, const uint8_t* part) {
    MethodLines lines("srvPrepareWriteRsp");
    return valuetext::PartValueText(part, part != nullptr ? length : 0);
}

// Hands the result code to the caller if a pointer is given, then traces the part that the
// confirmation carries.
void AttTraceFormatter::cltPrepareWriteCfm(const StackEvent& event, uint16_t* result) {
    constexpr const char* kMethod = "cltPrepareWriteCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltPrepareWriteCfm, kMethod)) return;
    Detail("ATT_CLT_PREPARE_WRITE_CFM");
    const uint16_t code = event.U16(field::kPrepareWriteResult);
    if (result != nullptr) {
        *result = code;
        // Asked only when the caller wants the code. With error checking off the exit line names
        // the code, and the part is neither read nor traced.
        if (CStackInterface::GetInstance(name)->ATT_GetDisableErrorChecking() != 0) {
            lines.ReplaceExit(formatStdString("CltPrepareWriteCfm result=0x%.4X", code));
            return;
        }
    }
    BlockView part = BlockAt(event, field::kPartValue);
    // The length field is limited to what the block can give before the octets are turned into
    // text.
    part.size = valuetext::UsableLength(kMethod, event.U16(field::kPartLength), part);
    TraceLine("ATT ? ATT_PREPARE_WRITE_CFM {%s}", valuetext::PartValueText(part.data, part.size));
}

// This confirmation has no value to show. The code reaches the caller through the pointer and
// enters the trace only through the replaced exit line, that is, with a pointer given and error
// checking off.
void AttTraceFormatter::cltExecuteWriteCfm(const StackEvent& event, uint16_t* result) {
    constexpr const char* kMethod = "cltExecuteWriteCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltExecuteWriteCfm, kMethod)) return;
    Detail("ATT_CLT_EXECUTE_WRITE_CFM");
    const uint16_t code = event.U16(field::kWriteResult);
    if (result != nullptr) {
        *result = code;
        if (CStackInterface::GetInstance(name)->ATT_GetDisableErrorChecking() != 0) {
            lines.ReplaceExit(formatStdString("cltExecuteWriteCfm result=0x%.4X", code));
            return;
        }
    }
    Detail("ATT ? ATT_CLT_EXECUTE_WRITE_CFM ");
}
