// Discovery trace, client side: the responses keep their decoded entries,
// the confirmation hands them to the waiting procedure.
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "runtime/text_utils.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

using namespace valuetext;  // the trace helpers of trace_lines.h
namespace field = stack::att_field;

namespace {

// Turns discovery responses into typed records and trace text. Each Ind method walks the entries
// of its event's block and appends one record per kept entry to resultRecords; the matching Cfm
// method later drains that queue, traces it again and appends the records to the caller's vector
// if there is one. Records of several responses therefore add up until a confirmation takes them.
// Read By Type and Find Information responses also feed the handle-to-UUID maps.
constexpr uint16_t kCharacteristicDeclaration = 0x2803;
constexpr uint16_t kAttributeNotFound = 0x000A;
// Lengths of the value alone, without the attribute handle before it: 1 + 2 + 2 = 5 here and 1 + 2
// + 16 = 19 below. The length is what tells the two UUID forms apart.
constexpr std::size_t kDeclaration16 = 5;   // properties, value handle, 16-bit UUID
constexpr std::size_t kDeclaration128 = 19;  // properties, value handle, 128-bit UUID

// Removes every pending record, oldest first, handing those of kind T to
// take; records of other kinds (left by another procedure) are dropped with
// one level-4 line.
template <typename T, typename Take>
void Drain(std::deque<AttTraceFormatter::ResultRecord>& records, const char* method, Take take) {
    int dropped = 0;
    while (!records.empty()) {
        // The record leaves the queue before take sees it and dies at the end of this pass, so
        // take must move or copy whatever it wants to keep.
        AttTraceFormatter::ResultRecord record = std::move(records.front());
        records.pop_front();
        if (T* own = std::get_if<T>(&record))
            take(*own);
        else
            ++dropped;
    }
    if (dropped > 0)
        valuetext::TextLog()->AppSetting_WriteVroLog(
            kvlog::kEngine, kvlog::kError, "%s: %d pending records of another procedure dropped", method, dropped);
}

// The type UUID of a 0x0A or 0x13 response: 2 or 16 octets inside its block.
bool TypeOf(const StackEvent& event, BlockView* type) {
    *type = BlockAt(event, field::kTypeUuid);
    const std::size_t length = event.U8(field::kTypeUuidLength);
    // On failure type still spans the whole rest of its block, so a caller may use it only after
    // true. On success its size is cut to the UUID itself.
    if ((length != 2 && length != 16) || length > type->size) return false;
    type->size = length;
    return true;
}

// True when the list block holds its header (the announced count first);
// otherwise one level-4 line names the block.
bool HasHeader(const char* method, const BlockView& block, std::size_t headerSize, const char* blockName) {
    // Callers read the count, and in some blocks a format octet, straight from block.data, and
    // subtract the header size from the unsigned block size. Both rely on this check having
    // passed.
    if (block.size >= headerSize) return true;
    Warn(std::string(method) + ": the " + blockName + " block has no header");
    return false;
}

// The entries a block announces and how many of them it holds whole.
std::size_t WholeEntries(const char* method, std::size_t announced, std::size_t room, std::size_t entrySize) {
    // The division rounds down, so an entry cut off at the end is not counted: 40 octets of room
    // with entries of 18 give 2. If 3 were announced, the result is 2 and a log line; if 1 was
    // announced, the result is 1 and the remaining octets are ignored.
    const std::size_t whole = entrySize == 0 ? 0 : room / entrySize;
    if (announced <= whole) return announced;
    valuetext::TextLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                                  "%s: %d entries announced, the block holds %d", method,
                                                  static_cast<int>(announced), static_cast<int>(whole));
    return whole;
}

// The octets are stored lowest first, while a UUID is written highest first, hence the reversal.
std::string Uuid128Text(const uint8_t* octets) { return BytesToHexStringReversed(16, octets, false); }

// A 128-bit UUID on the base UUID becomes its 16-bit form; one whose octets
// 14-15 are not zero is a 32-bit UUID and stays as it is.
void ReduceToSixteenBits(AttUuid& uuid) {
    // Octets 12 to 15 hold the leading 32 bits, lowest first. 0x00012A00 puts 0x01 into octet 14
    // and is left alone, while 0x00002A00 has zeros in both and goes on to the reduction.
    if (uuid.format != kUuidFormat128 || uuid.gatt_uuid128.uuid128[14] != 0 || uuid.gatt_uuid128.uuid128[15] != 0)
        return;
    ReduceUuid128To16(&uuid);
}

}  // namespace

// The walk shared by the two responses whose entries all have one length. Octet 0 of the block is
// the entry count and octet 1 the entry length, which includes the handleOctets in front of the
// value. It stops with a posted error at the first bad entry, but entries already passed to keep
// are not taken back, so false does not mean that nothing was recorded.
template <typename Record, typename Keep>
bool AttTraceFormatter::DecodeTypedEntries(const StackEvent& event, const char* convertError,
                                           std::size_t handleOctets, Keep keep) {
    BlockView type;
    const BlockView block = BlockAt(event, field::kEntryBlock);
    // An entry length below handleOctets must be refused here, because the unsigned subtraction
    // below would wrap to a huge value length.
    if (!TypeOf(event, &type) || block.size < 2 || block.data[1] < handleOctets) {
        PostError(convertError);
        return false;
    }
    const std::size_t entryLength = block.data[1];
    const std::size_t valueLength = entryLength - handleOctets;
    std::size_t position = 2;
    for (std::size_t i = 0; i < block.data[0]; ++i) {
        // Checked for each entry, so a block that ends early fails the response here instead of
        // being trimmed as WholeEntries does. With an entry length of 7 the entries start at 2, 9
        // and 16, and the third needs a block of 23 octets.
        if (position + entryLength > block.size) {
            PostError(convertError);
            return false;
        }
        const uint8_t* entry = block.data + position;
        // A new record for each entry: one that is not kept releases its decoded value at the end
        // of the pass, and no entry sees the value of the one before.
        Record record;
        if (!DecodeInto(type.size, type.data, static_cast<uint16_t>(valueLength), entry + handleOctets,
                        &record.value)) {
            PostError(convertError);
            return false;
        }
        // The text is made while the record still holds its value, as keep moves the record away.
        // An entry with empty text is left out, but the walk goes on with the next one.
        const std::string text = TextOrPost(record.value);
        if (!text.empty()) keep(std::move(record), entry, text, type, valueLength);
        position += entryLength;
    }
    return true;
}

void AttTraceFormatter::cltReadByTypeInd(const StackEvent& event) {
    constexpr const char* kMethod = "cltReadByTypeInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadByTypeInd, kMethod)) return;
    std::string trace;
    const auto keep = [&](GATT_HandleValue&& record, const uint8_t* entry, const std::string& text,
                          const BlockView& type, std::size_t valueLength) {
        record.attributeHandle = LittleEndian16(entry);
        trace += formatStdString("\t\t\t\t{handle = 0x%.4X\n", record.attributeHandle) + "\t\t\t\t\tvalue{" + text +
                 "}\n}\n";
        // The move passes on an owned Device Name text, so the local record has nothing left to
        // release.
        resultRecords.emplace_back(std::move(record));
        // A characteristic declaration names its value handle's type.
        if (type.size != 2 || LittleEndian16(type.data) != kCharacteristicDeclaration) return;
        // Skips the attribute handle. For the entry 03 00 02 05 00 00 2A the value is 02 05 00 00
        // 2A: properties 0x02, value handle 0x0005, UUID 0x2A00. The map then gets handle 5, not
        // the declaration's own handle 3. A value of any other length than the two known ones adds
        // nothing.
        const uint8_t* value = entry + 2;
        if (valueLength == kDeclaration16)
            AddToHandleUUID16List(LittleEndian16(value + 1), LittleEndian16(value + 3));
        else if (valueLength == kDeclaration128)
            AddToHandleUUID128List(LittleEndian16(value + 1), value + 3);
    };
    if (!DecodeTypedEntries<GATT_HandleValue>(event, "cltReadByTypeInd value convert to struct failed.", 2, keep))
        return;
    TraceLine("ATT ? ATT_READ_BY_TYPE_IND {%s}", trace);
}

// Uses the same walk with four handle octets, the start and the end of the group, before each
// value. An entry length of 6 thus leaves a value of 2 octets. Unlike the Read By Type response,
// it adds nothing to the handle maps.
void AttTraceFormatter::cltReadByGroupTypeInd(const StackEvent& event) {
    constexpr const char* kMethod = "cltReadByGroupTypeInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadByGroupTypeInd, kMethod)) return;
    std::string trace;
    const auto keep = [&](GATT_GroupHandleValue&& record, const uint8_t* entry, const std::string& text,
                          const BlockView&, std::size_t) {
        record.startingHandle = LittleEndian16(entry);
        record.endingGroupHandle = LittleEndian16(entry + 2);
        trace += formatStdString("\t\t\t\t{startingHandle = 0x%.4X,endingHandle = 0x%.4X,\n", record.startingHandle,
                                 record.endingGroupHandle) +
                 "\t\t\t\t\tvalue{" + text + "}\n}\n";
        resultRecords.emplace_back(std::move(record));
    };
    if (!DecodeTypedEntries<GATT_GroupHandleValue>(event, "cltReadByGroupTypeInd value convert to struct failed.", 4,
                                                   keep))
        return;
    TraceLine("ATT ? ATT_READ_BY_GROUP_TYPE_IND {%s}", trace);
}

void AttTraceFormatter::cltFindInfoInd(const StackEvent& event) {
    constexpr const char* kMethod = "cltFindInfoInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltFindInfoInd, kMethod)) return;
    const BlockView block = BlockAt(event, field::kInformationBlock);
    std::string trace;
    if (HasHeader(kMethod, block, 2, "information")) {
        // Format 1 means a handle and a 16-bit UUID, 2 + 2 octets. Every other format value is
        // read as a handle and a 128-bit UUID, 2 + 16 octets.
        const bool sixteen = block.data[1] == 1;
        const std::size_t entrySize = sixteen ? 4 : 18;
        const std::size_t count = WholeEntries(kMethod, block.data[0], block.size - 2, entrySize);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* entry = block.data + 2 + i * entrySize;
            GATT_HandleUuid record;
            record.attributeHandle = LittleEndian16(entry);
            if (sixteen) {
                record.uuid.format = kUuidFormat16;
                record.uuid.gatt_uuid16.uuid16 = LittleEndian16(entry + 2);
                trace += formatStdString("\t\t\t\t{handle = 0x%.4X,uuid = 0x%.4X\n", record.attributeHandle,
                                         record.uuid.gatt_uuid16.uuid16) +
                         "\t\t\t\t\t}";
                AddToHandleUUID16List(record.attributeHandle, record.uuid.gatt_uuid16.uuid16);
            } else {
                record.uuid.format = kUuidFormat128;
                std::copy(entry + 2, entry + 18, record.uuid.gatt_uuid128.uuid128);
                trace += formatStdString("\t\t\t\t{handle = 0x%.4X,uuid = 0x", record.attributeHandle) +
                         Uuid128Text(entry + 2) + "\n\t\t\t\t\t}";
                // The map gets the full 16 octets even for a UUID on the base UUID. Only the
                // confirmation shortens, and only in its own record.
                AddToHandleUUID128List(record.attributeHandle, entry + 2);
            }
            resultRecords.emplace_back(record);
        }
    }
    // Written even when the block had no header; the braces are then empty.
    TraceLine("ATT ? ATT_FIND_INFO_IND {%s}", trace);
}

void AttTraceFormatter::cltFindByTypeValueInd(const StackEvent& event) {
    constexpr const char* kMethod = "cltFindByTypeValueInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltFindByTypeValueInd, kMethod)) return;
    const BlockView block = BlockAt(event, field::kHandleRangeBlock);
    std::string trace;
    if (HasHeader(kMethod, block, 1, "handle-range")) {
        // This block has no format or length octet: a one-octet count is followed by ranges of 4
        // octets, so 9 octets hold two of them.
        const std::size_t count = WholeEntries(kMethod, block.data[0], block.size - 1, 4);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* entry = block.data + 1 + i * 4;
            GATT_HandleRange record;
            record.foundAttributeHandle = LittleEndian16(entry);
            record.endFoundHandle = LittleEndian16(entry + 2);
            trace += formatStdString("\t\t\t\t{foundAttributeHandle = 0x%.4X,endFoundHandle = 0x%.4X\n",
                                     record.foundAttributeHandle, record.endFoundHandle) +
                     "\t\t\t\t\t}";
            resultRecords.emplace_back(record);
        }
    }
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kDetail,
                          formatStdString("ATT ? ATT_FIND_BY_TYPE_VALUE_IND {{lcid = 0x%.4X, HandleRange = {%s}}",
                                          event.U16(field::kLcid), trace));
}

void AttTraceFormatter::cltReadByTypeCfm(const StackEvent& event, ReadByTypeCfmBuffer* buffer) {
    constexpr const char* kMethod = "cltReadByTypeCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltReadByTypeCfm, kMethod)) return;
    Detail("ATT_READ_BY_TYPE_CFM");
    const uint16_t result = event.U16(field::kReadByTypeResult);
    const uint16_t handle = event.U16(field::kReadByTypeHandle);
    CStackInterface* stack = CStackInterface::GetInstance(name);
    // The not-found switch acts only on this one result code; with any other result the
    // confirmation is handled as if the switch were off.
    const bool notFoundOff = stack->ATT_GetDisableAttributeNotFound() != 0 && result == kAttributeNotFound;
    // The not-found case comes here with or without a buffer, while disabled error checking needs
    // one to put the result in.
    if (notFoundOff || (buffer != nullptr && stack->ATT_GetDisableErrorChecking() != 0)) {
        // Only the result: the pending records stay for the next confirmation.
        Detail(formatStdString("ATT ? ATT_READ_BY_TYPE_RSP {Result=0x%.4X, Handle=0x%.4X}", result, handle));
        // When notFoundOff is false, the condition above has already shown that buffer is not
        // null. In the not-found case buffer->result keeps whatever the caller had put there.
        if (!notFoundOff) buffer->result = result;
        lines.ReplaceExit(formatStdString("cltReadByTypeCfm result=0x%.4X", result));
        return;
    }
    std::string trace;
    Drain<GATT_HandleValue>(resultRecords, kMethod, [&](GATT_HandleValue& record) {
        Detail(formatStdString("handle = 0x%.4X", record.attributeHandle));
        std::string text;
        AttValueToText(&record.value, &text);
        trace += formatStdString("\t\t\t\t{handle = 0x%.4X\n", record.attributeHandle) + "\t\t\t\t\tvalue{" + text +
                 "}\n}\n";
        // Moved last, because the move takes a Device Name text out of the record and the trace
        // text above needs it. On this path buffer->result is not written, so the caller gets only
        // the records.
        if (buffer != nullptr && buffer->records != nullptr) buffer->records->push_back(std::move(record));
    });
    TraceLine("ATT ? ATT_READ_BY_TYPE_CFM {%s}", trace);
}

// Takes no event, so there is no op code to check and no result to trace. The caller must be sure
// that this confirmation is the one that arrived, since draining also discards pending records of
// other kinds.
void AttTraceFormatter::cltReadByGroupTypeCfm(std::vector<GATT_GroupHandleValue>* records) {
    constexpr const char* kMethod = "cltReadByGroupTypeCfm";
    MethodLines lines(kMethod);
    Detail("ATT_READ_BY_GROUP_TYPE_CFM");
    std::string trace;
    Drain<GATT_GroupHandleValue>(resultRecords, kMethod, [&](GATT_GroupHandleValue& record) {
        Detail(formatStdString("startingHandle = 0x%.4X,endingHandle = 0x%.4X,", record.startingHandle,
                               record.endingGroupHandle));
        std::string text;
        AttValueToText(&record.value, &text);
        trace += formatStdString("\t\t\t\t{startingHandle = 0x%.4X,endingHandle = 0x%.4X,\n", record.startingHandle,
                                 record.endingGroupHandle) +
                 "\t\t\t\t\tvalue{" + text + "}\n}\n";
        if (records != nullptr) records->push_back(std::move(record));
    });
    TraceLine("ATT ? ATT_READ_BY_GROUP_TYPE_CFM {%s}", trace);
}

void AttTraceFormatter::cltFindInfoCfm(std::vector<GATT_HandleUuid>* records) {
    constexpr const char* kMethod = "cltFindInfoCfm";
    MethodLines lines(kMethod);
    Detail("ATT_CLT_FIND_INFO_CFM");
    std::string trace;
    Drain<GATT_HandleUuid>(resultRecords, kMethod, [&](GATT_HandleUuid& record) {
        // Done before the text is built, so the trace shows the UUID in the form the caller
        // receives. Without a vector nothing is reduced, and a 128-bit UUID is traced in full.
        if (records != nullptr) ReduceToSixteenBits(record.uuid);
        const std::string entry =
            record.uuid.format == kUuidFormat128
                ? formatStdString("handle = 0x%.4X,uuid = 0x", record.attributeHandle) +
                      Uuid128Text(record.uuid.gatt_uuid128.uuid128) + ","
                : formatStdString("handle = 0x%.4X,uuid = 0x%.4X,", record.attributeHandle,
                                  record.uuid.gatt_uuid16.uuid16);
        Detail(entry);
        trace += "\t\t\t\t{" + entry + "\n\t\t\t\t\t}";
        if (records != nullptr) records->push_back(record);
    });
    TraceLine("ATT ? ATT_FIND_INFO_CFM {%s}", trace);
}

// The confirmation's result and error handle go only into the trace line. The caller gets the
// ranges alone, appended to what its vector already holds, so an empty vector does not tell a
// failed procedure from one without a match.
void AttTraceFormatter::cltFindByTypeValueCfm(const StackEvent& event, std::vector<GATT_HandleRange>* records) {
    constexpr const char* kMethod = "cltFindByTypeValueCfm";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kCltFindByTypeValueCfm, kMethod)) return;
    Detail("ATT_CLT_FIND_BY_TYPE_VALUE_CFM");
    std::string trace;
    Drain<GATT_HandleRange>(resultRecords, kMethod, [&](GATT_HandleRange& record) {
        Detail(formatStdString("foundAttributeHandle = 0x%.4X,endFoundHandle = 0x%.4X,", record.foundAttributeHandle,
                               record.endFoundHandle));
        trace += formatStdString("\t\t\t\t{foundAttributeHandle = 0x%.4X,endFoundHandle = 0x%.4X,\n",
                                 record.foundAttributeHandle, record.endFoundHandle) +
                 "\t\t\t\t\t}";
        if (records != nullptr) records->push_back(record);
    });
    // The result is read only after the drain and does not affect it: ranges gathered from earlier
    // responses are handed over even when the result reports an error.
    TextLog()->WriteLine(
        kvlog::kEngine, kvlog::kDetail,
        formatStdString(
            "ATT ? ATT_FIND_BY_TYPE_VALUE_CFM {lcid = %.4X, result = 0x%.4X, errorHandle = 0x%.4X, HandleRanges = {%s}}",
            event.U16(field::kLcid), event.U16(field::kFindByTypeValueResult),
            event.U16(field::kFindByTypeValueErrorHandle), trace));
}
