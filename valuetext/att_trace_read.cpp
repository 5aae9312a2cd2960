// Read trace: the remembered request handles, the client confirmations and
// the server's read texts, with the Read Multiple split in both roles.
#include <algorithm>
#include <cstring>

#include "platform/common/format_std_string.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

using namespace valuetext;  // the trace helpers of trace_lines.h
namespace field = stack::att_field;

namespace {

// Posted when a handle other than the last has no fixed length: without that length, the start of
// the next value in the packed octets cannot be found.
constexpr const char* kVariableLength =
    "Variable length attribute requested. Only values that have a known fixed size can be read.";

// The value octets of a read confirmation, bounded by their block.
BlockView ReadValue(const char* method, const StackEvent& event) {
    BlockView value = BlockAt(event, field::kReadValue);
    // The length field is only the record's claim. From here on the view's size is the usable
    // length, which copying and decoding both work with, while the trace lines still print the
    // claimed one.
    value.size = valuetext::UsableLength(method, event.U16(field::kReadValueLength), value);
    return value;
}

// Copies what fits of the value into the buffer; the length is the copied
// count, and the cut mark tells the procedure that the value was longer.
void CopyValue(const char* method, const BlockView& value, GATT_OctValue* buffer) {
    // With a buffer of 512 octets, a value of 600 copies 512 and sets the cut mark; a value of
    // exactly 512 copies whole and leaves it clear.
    const std::size_t copied = std::min(value.size, GATT_OctValue::kOctets);
    // An empty value may come with a null data pointer, which memcpy must not be given even for a
    // count of zero.
    if (copied > 0) std::memcpy(buffer->value, value.data, copied);
    buffer->length = static_cast<uint16_t>(copied);
    buffer->cut = copied < value.size;
    if (buffer->cut)
        TextLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                           "%s: value of %d octets cut to the buffer's %d", method,
                                           static_cast<int>(value.size), static_cast<int>(GATT_OctValue::kOctets));
}

// With error checking off a caller's buffer takes only the result code, named
// in the exit line; true when that is all the confirmation does.
bool ResultOnly(const std::string& name, uint16_t result, GATT_OctValue* buffer, MethodLines& lines) {
    // The null test comes first, so without a buffer the stack setting is not asked and the
    // confirmation is traced in full.
    if (buffer == nullptr || CStackInterface::GetInstance(name)->ATT_GetDisableErrorChecking() == 0) return false;
    // The buffer's value, length and cut mark keep what they held before; callers must not read
    // them as this confirmation's data.
    buffer->result = result;
    lines.ReplaceExit(formatStdString("%s result=0x%.4X", lines.method(), result));
    return true;
}

// The handles of a Read Multiple request record, bounded by their block.
std::vector<uint16_t> RequestHandles(const char* method, const StackEvent& event) {
    const BlockView block = BlockAt(event, field::kHandles);
    // Two octets per handle, so a count of 3 claims 6. The product is kept in size_t because the
    // largest count, 0xFFFF, claims 131070 octets, more than 16 bits hold.
    const std::size_t claimed = static_cast<std::size_t>(event.U16(field::kHandleCount)) * 2;
    const std::size_t octets = valuetext::UsableLength(method, claimed, block);
    std::vector<uint16_t> handles;
    // Both octets of a handle must be usable: 5 octets give the handles at 0 and 2, and the odd
    // fifth is dropped. Testing i + 1 instead of octets - 1 keeps a length of zero from wrapping.
    for (std::size_t i = 0; i + 1 < octets; i += 2) handles.push_back(LittleEndian16(block.data + i));
    return handles;
}

}  // namespace

// Must run before the confirmation is traced: cltReadCfm takes the handle from this field, not
// from its record. A second request overwrites the first.
void AttTraceFormatter::readReq(uint16_t handle) {
    MethodLines lines("readReq");
    readAttributeHandle = handle;
}

// The blob handle has a field of its own, so a plain read traced in between does not change what
// cltReadBlobCfm looks up.
void AttTraceFormatter::readBlobReq(uint16_t handle) {
    MethodLines lines("readBlobReq");
    readBlobAttributeHandle = handle;
}

// Adds its own entry and exit lines around cltReadMultipleReq, which does the remembering and
// builds the text.
std::string AttTraceFormatter::readMultipleReq(uint16_t count, const uint16_t* handles) {
    MethodLines lines("readMultipleReq");
    return cltReadMultipleReq(count, handles);
}

std::string AttTraceFormatter::cltReadMultipleReq(uint16_t count, const uint16_t* handles) {
    MethodLines lines("cltReadMultipleReq");
    // A null list counts as empty whatever the count says. This must precede the assign below,
    // where null plus zero is a valid empty range but null plus a count is not.
    if (handles == nullptr) count = 0;
    readMultipleNumberOfHandles = count;
    Detail(formatStdString("readMultipleNumberOfHandles = 0x%.4X", count));
    // Replaces the list of the previous request. The order matters: cltReadMultipleCfm cuts the
    // returned values apart by walking these handles from first to last.
    readMultipleAttributeHandle.assign(handles, handles + count);
    return valuetext::HandleListText(readMultipleAttributeHandle.data(), readMultipleAttributeHandle.size());
}

// Ties the record to the handle remembered by readReq, hands the raw octets to the caller, then
// decodes them by the type recorded for that handle and writes one trace line.
void AttTraceFormatter::cltReadCfm(const StackEvent& event, GATT_OctValue* buffer) {
    constexpr const char* kMethod = "cltReadCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadCfm, kMethod)) return;
    Detail("ATT_CLT_READ_CFM");
    Detail(formatStdString("readAttributeHandle = 0x%.4X", readAttributeHandle));
    const std::vector<uint8_t> uuid = GetUUIDFromHandle(readAttributeHandle);
    const uint16_t result = event.U16(field::kReadResult);
    if (ResultOnly(name, result, buffer, lines)) return;
    const BlockView value = ReadValue(kMethod, event);
    // The octets and the result are handed over before decoding, so the caller has them even when
    // the value does not decode and no trace line follows.
    if (buffer != nullptr) {
        CopyValue(kMethod, value, buffer);
        buffer->result = result;
    }
    const std::optional<std::string> text =
        ReadText("cltReadCfm value convert to struct failed.", static_cast<uint16_t>(value.size), value.data, uuid);
    // Only a failed decode ends here. A handle without a recorded type gives an empty text, and
    // the line is still written with its lengths and codes.
    if (!text) return;
    TextLog()->WriteLine(
        kvlog::kAtt, kvlog::kDetail,
        formatStdString("ATT ? ATT_READ_CFM {lcid = 0x%.4X, length = 0x%.4X, result = 0x%.4X, errorHandle = 0x%.4X, %s}",
                        event.U16(field::kLcid), event.U16(field::kReadValueLength), result,
                        event.U16(field::kReadErrorHandle), *text));
}

// Follows the path of cltReadCfm with the handle of readBlobReq, but its trace line carries the
// value text alone, without lcid, length, result or error handle.
void AttTraceFormatter::cltReadBlobCfm(const StackEvent& event, GATT_OctValue* buffer) {
    constexpr const char* kMethod = "cltReadBlobCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadBlobCfm, kMethod)) return;
    Detail("ATT_CLT_READ_BLOB_CFM");
    Detail(formatStdString("readBlobAttributeHandle = 0x%.4X", readBlobAttributeHandle));
    const std::vector<uint8_t> uuid = GetUUIDFromHandle(readBlobAttributeHandle);
    const uint16_t result = event.U16(field::kReadResult);
    if (ResultOnly(name, result, buffer, lines)) return;
    CStackInterface* stack = CStackInterface::GetInstance(name);
    const BlockView value = ReadValue(kMethod, event);
    if (buffer != nullptr) {
        CopyValue(kMethod, value, buffer);
        // Unlike the other read confirmations, this one passes the result on only when the stack
        // is set to retrieve both data and result; otherwise the buffer's result field keeps its
        // old content. With error checking off, ResultOnly has stored it already.
        if (stack->ATT_GetRetrieveDataAndResult() != 0) buffer->result = result;
    }
    const std::optional<std::string> text =
        ReadText("cltReadBlobCfm value convert to struct failed.", static_cast<uint16_t>(value.size), value.data, uuid);
    if (!text) return;
    TraceLine("ATT ? ATT_READ_BLOB_CFM {%s}", *text);
}

// Keeps two outcomes apart: no value means the decode failed and the error is posted, while an
// empty string means the value decoded but has no text. Read confirmations rely on this to decide
// whether to write their line.
std::optional<std::string> AttTraceFormatter::ValueText(const char* convertError, uint16_t length,
                                                        const uint8_t* value, const std::vector<uint8_t>& uuid) {
    GATT_HandleValue decoded;
    if (!DecodeInto(uuid.size(), uuid.data(), length, value, &decoded.value)) {
        PostError(convertError);
        return std::nullopt;
    }
    const std::string text = TextOrPost(decoded.value);
    return text.empty() ? std::string() : "value{" + text + "}\n";
}

// Guards ValueText for the read confirmations: an empty UUID posts the missing information and
// returns an empty text instead of no value, so the caller goes on to its trace line.
std::optional<std::string> AttTraceFormatter::ReadText(const char* convertError, uint16_t length,
                                                       const uint8_t* value, const std::vector<uint8_t>& uuid) {
    if (!uuid.empty()) return ValueText(convertError, length, value, uuid);
    PostError(kNoInformation);
    return std::string();
}

// Walks the handles and the packed values together, taking each value's length from its UUID. For
// lengths 2 and unknown over 7 octets, the first value takes octets 0 and 1 and the last takes the
// remaining 5. On false the error and the exit line are written, and the text may hold earlier
// values, which both callers discard.
bool AttTraceFormatter::SplitMultiple(bool client, const std::vector<uint16_t>& handles, const uint8_t* values,
                                      std::size_t total, const UuidLookup& lookup, std::string* text) {
    const char* method = client ? "cltReadMultipleCfm" : "srvReadMultipleRsp";
    const char* convertError =
        client ? "cltReadMultipleCfm value convert to struct failed." : "srvReadMultipleRsp value convert to struct failed.";
    std::size_t offset = 0;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        std::vector<uint8_t> uuid;
        if (client) {
            Detail(formatStdString("readMultipleAttributeHandle = 0x%.4X", handles[i]));
            uuid = GetUUIDFromHandle(handles[i]);
        } else {
            uint8_t octets[16] = {};
            int size = 0;
            // Only the two UUID sizes that fit the 16 octets are accepted; a missing lookup, a
            // failed one or another size leaves the UUID empty, and with it the length unknown.
            if (lookup && lookup(handles[i], &size, octets) && (size == 2 || size == 16))
                uuid.assign(octets, octets + size);
        }
        // An unknown UUID has no fixed length; the codecs are not asked.
        int32_t length = uuid.empty() ? -1
                                      : CdbInterface::GetInstance(name)->GetValueLengthByUUID(
                                            uuid.data(), static_cast<int32_t>(uuid.size()));
        const bool last = i + 1 == handles.size();
        // Only the last value may have an unknown length, since nothing has to be located after
        // it.
        if (length < 0 && !last) {
            TextLog()->WriteLine(kvlog::kEngine, kvlog::kError, "Variable length attribute requested.");
            Detail(client ? "ATT ! ATT_READ_MULTIPLE_CFM {Only values that have a known fixed size can be read.}"
                          : "ATT ! ATT_READ_MULTIPLE_RSP {Only values that have a known fixed size can be read.}");
            // The exit line is written here, ahead of the posted error. The callers therefore have
            // to silence their MethodLines, or the method would exit twice in the trace.
            TextLog()->WriteLine(kvlog::kEngine, kvlog::kExit, method);
            PostError(kVariableLength);
            return false;
        }
        // The check below keeps the offset from passing the total, so this difference cannot go
        // negative; it is zero when the earlier values used up all octets.
        if (length < 0) length = static_cast<int32_t>(total - offset);
        GATT_HandleValue decoded;
        // Fixed lengths that run past the values fail like a value that does not decode.
        if (offset + static_cast<std::size_t>(length) > total ||
            !DecodeInto(uuid.size(), uuid.data(), static_cast<uint16_t>(length), values + offset, &decoded.value)) {
            PostError(convertError);
            TextLog()->WriteLine(kvlog::kEngine, kvlog::kExit, method);
            return false;
        }
        // Advances even when the value turns out to have no text, so the next handle still starts
        // at its own octets.
        offset += static_cast<std::size_t>(length);
        const std::string valueText = TextOrPost(decoded.value);
        if (!valueText.empty()) *text += (client ? "setOfValues{" : "value{") + valueText + "}\n";
    }
    return true;
}

// Splits by the handles that cltReadMultipleReq stored, as the record is read only for values and
// codes. The caller's buffer is filled before the split and stays filled if that fails.
void AttTraceFormatter::cltReadMultipleCfm(const StackEvent& event, GATT_OctValue* buffer) {
    constexpr const char* kMethod = "cltReadMultipleCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadMultipleCfm, kMethod)) return;
    Detail("ATT_CLT_READ_MULTIPLE_CFM");
    const uint16_t result = event.U16(field::kReadResult);
    if (ResultOnly(name, result, buffer, lines)) return;
    const BlockView value = ReadValue(kMethod, event);
    if (buffer != nullptr) {
        CopyValue(kMethod, value, buffer);
        buffer->result = result;
    }
    std::string text;
    if (!SplitMultiple(true, readMultipleAttributeHandle, value.data, value.size, nullptr, &text)) {
        lines.Silence();  // the exit line is written already
        return;
    }
    TextLog()->WriteLine(
        kvlog::kEngine, kvlog::kDetail,
        formatStdString(
            "ATT ? ATT_READ_MULTIPLE_CFM {lcid = 0x%.4X, length = 0x%.4X, result = 0x%.4X, errorHandle = 0x%.4X, %s}",
            event.U16(field::kLcid), event.U16(field::kReadValueLength), result, event.U16(field::kReadErrorHandle),
            text));
}

std::string AttTraceFormatter::srvReadRsp(uint16_t length, const uint8_t* value, uint8_t uuidSize,
                                          const uint8_t* uuid, AttValueStruct* out) {
    MethodLines lines("srvReadRsp");
    GATT_HandleValue decoded;
    // A null UUID is passed on with size 0, whatever size the caller gave.
    if (!DecodeInto(uuid != nullptr ? uuidSize : 0, uuid, length, value, &decoded.value)) {
        PostError("srvReadRsp value convert to struct failed.");
        return {};
    }
    // Reached only after a successful decode, so a failure leaves the caller's structure as it
    // was. The structure must be initialised, because the release reads it.
    if (out != nullptr) {
        // The caller's buffer may own a Device Name copy from an earlier call.
        ReleaseAttValueStruct(out);
        // The decoded value gives its Device Name text back when it goes out of scope, so the
        // caller's structure needs a copy of its own.
        valuetext::CopyOwnedValue(decoded.value, *out);
    }
    const std::string text = TextOrPost(decoded.value);
    return text.empty() ? std::string() : "value{" + text + "}\n";
}

// Traces the requested handles and stores nothing; srvReadMultipleRsp reads them again from the
// same kind of record.
void AttTraceFormatter::srvReadMultipleInd(const StackEvent& event) {
    constexpr const char* kMethod = "srvReadMultipleInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kSrvReadMultipleInd, kMethod)) return;
    const std::vector<uint16_t> handles = RequestHandles(kMethod, event);
    TraceLine("ATT ? ATT_READ_MULTIPLE_IND {%s}", valuetext::HandleListText(handles.data(), handles.size()));
}

// Takes the request's indication record, not a response record, because the handle order is found
// there; the caller has to keep that record until the response is traced.
std::string AttTraceFormatter::srvReadMultipleRsp(const StackEvent& request, uint16_t totalLength,
                                                  const uint8_t* values, const UuidLookup& lookup) {
    constexpr const char* kMethod = "srvReadMultipleRsp";
    MethodLines lines(kMethod);
    if (!IsRecord(request, stack::att_op::kSrvReadMultipleInd, kMethod)) return {};
    std::string text;
    // Null values count as a total of zero, so a first handle with a nonzero fixed length fails
    // the range test instead of reading through the pointer.
    if (!SplitMultiple(false, RequestHandles(kMethod, request), values, values != nullptr ? totalLength : 0, lookup,
                       &text)) {
        lines.Silence();  // the exit line is written already
        return {};
    }
    return text;
}
