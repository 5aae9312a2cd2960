// Discovery trace, server side: the texts of the responses the handlers send
// from the database, and the Find By Type Value request in both roles.
#include "platform/common/format_std_string.h"
#include "stack/stack_records.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

using namespace valuetext;  // the trace helpers of trace_lines.h
namespace field = stack::att_field;

// Every entry has the same length, which includes its 2 handle octets: an entry length of 7 leaves
// 5 octets of value. The type is shared as well, so each value decodes the same way.
std::string AttTraceFormatter::srvReadByTypeRsp(const uint8_t* type, uint8_t typeSize, uint16_t entryLength,
                                                std::span<const stack::AttHandleValueEntry> entries,
                                                std::vector<HandleValueRecord>* records) {
    constexpr const char* kConvertError = "srvReadByTypeRsp value convert to struct failed.";
    MethodLines lines("srvReadByTypeRsp");
    std::string result;
    for (const stack::AttHandleValueEntry& entry : entries) {
        GATT_HandleValue record;
        record.attributeHandle = entry.handle;
        // Without this test, an entry length of 1 would give 1 - 2, which becomes 65535 as a
        // 16-bit value length. It sits in the loop, so an empty list returns an empty text without
        // an error.
        if (entryLength < 2 ||
            !DecodeInto(typeSize, type, static_cast<uint16_t>(entryLength - 2), entry.value, &record.value)) {
            PostError(kConvertError);
            // One bad entry drops the whole text, but records appended for earlier entries stay in
            // the caller's list.
            return {};
        }
        // The text has to be made before the record is moved into the list below.
        const std::string text = TextOrPost(record.value);
        if (!text.empty())
            result += formatStdString("\t\t\t\t{handle = 0x%.4X\n", entry.handle) + "\t\t\t\t\tvalue{" + text + "}\n}\n";
        // An entry whose value has no text is left out of the result but still recorded.
        if (records != nullptr) records->push_back(std::move(record));
    }
    return result;
}

// Works like srvReadByTypeRsp with two handles in front of each value, so 4 octets come off the
// entry length: 6 leaves a 16-bit service UUID, 20 a 128-bit one.
std::string AttTraceFormatter::srvReadByGroupTypeRsp(const uint8_t* type, uint8_t typeSize, uint16_t entryLength,
                                                     std::span<const stack::AttGroupValueEntry> entries,
                                                     std::vector<GATT_GroupHandleValue>* records) {
    constexpr const char* kConvertError = "srvReadByGroupTypeRsp() value convert to struct failed.";
    MethodLines lines("srvReadByGroupTypeRsp");
    std::string result;
    for (const stack::AttGroupValueEntry& entry : entries) {
        GATT_GroupHandleValue record;
        record.startingHandle = entry.startHandle;
        record.endingGroupHandle = entry.endHandle;
        // Rejects lengths that cannot hold both handles, before the subtraction can wrap.
        if (entryLength < 4 ||
            !DecodeInto(typeSize, type, static_cast<uint16_t>(entryLength - 4), entry.value, &record.value)) {
            PostError(kConvertError);
            return {};
        }
        // Stored by copy, not by move, because the text below is still made from this record.
        if (records != nullptr) records->push_back(record);
        const std::string text = TextOrPost(record.value);
        if (!text.empty())
            result += formatStdString("\t\t\t\t{startingHandle = 0x%.4X,endingHandle = 0x%.4X\n", entry.startHandle,
                                      entry.endHandle) +
                      "\t\t\t\t\tvalue{" + text + "}\n}\n";
    }
    return result;
}

std::string AttTraceFormatter::srvFindInfoRsp(uint8_t format, std::span<const stack::AttFindInfoEntry> entries,
                                              std::vector<GATT_HandleUuid>* records) {
    MethodLines lines("srvFindInfoRsp");
    // Format 1 is the list of 16-bit UUIDs. Any other format leaves a detail line, an empty text
    // and an untouched record list, without posting an error.
    if (format != 1) {
        Detail("128 bits UUID is not implemented yet!");
        return {};
    }
    std::string result;
    for (const stack::AttFindInfoEntry& entry : entries) {
        GATT_HandleUuid record;
        record.attributeHandle = entry.handle;
        record.uuid.format = kUuidFormat16;
        // UUID octets come low octet first, so 00 2A reads as 0x2A00. An entry without UUID octets
        // is still listed, with UUID 0.
        record.uuid.gatt_uuid16.uuid16 = entry.uuid != nullptr ? LittleEndian16(entry.uuid) : 0;
        if (records != nullptr) records->push_back(record);
        result += formatStdString("\t\t\t\t{handle = 0x%.4X,uuid = 0x%.4X\n", entry.handle,
                                  record.uuid.gatt_uuid16.uuid16) +
                  "\t\t\t\t\t}";
    }
    return result;
}

// Entries hold only handle ranges, so nothing is decoded and no entry can fail; an empty list
// gives an empty text.
std::string AttTraceFormatter::srvFindByTypeValueRsp(std::span<const stack::AttHandleRangeEntry> entries,
                                                     std::vector<GATT_HandleRange>* records) {
    MethodLines lines("srvFindByTypeValueRsp");
    std::string result;
    for (const stack::AttHandleRangeEntry& entry : entries) {
        if (records != nullptr) records->push_back(GATT_HandleRange{entry.foundHandle, entry.groupEndHandle});
        result += formatStdString("\t\t\t\t{foundAttributeHandle = 0x%.4X,endFoundHandle = 0x%.4X\n", entry.foundHandle,
                                  entry.groupEndHandle) +
                  "\t\t\t\t\t}";
    }
    return result;
}

// A value that does not decode gives the text of what the decoding left in
// the value-initialised structure.
std::string AttTraceFormatter::findByTypeValueReq(uint16_t startingHandle, uint16_t endingHandle,
                                                  uint16_t attributeType, uint16_t length, const uint8_t* value) {
    // The entry line carries the arguments, so entry and exit are written by hand here instead of
    // through MethodLines.
    TextLog()->AppSetting_WriteVroLog(
        kvlog::kEngine, kvlog::kEntry,
        "findByTypeValueReq(startingHandle = %.4X, endingHandle = %.4X, attributeType = %.4X, length = %d)",
        startingHandle, endingHandle, attributeType, length);
    // The decoder takes UUIDs low octet first: type 0x2A00 becomes 00 2A. Splitting by shifts
    // gives that order on any host.
    const uint8_t type[2] = {static_cast<uint8_t>(attributeType), static_cast<uint8_t>(attributeType >> 8)};
    GATT_HandleValue decoded;  // its destructor gives back a Device Name text
    // A null value is decoded with length 0, whatever length was passed in.
    DecodeInto(2, type, value != nullptr ? length : 0, value, &decoded.value);
    // Written before the text is made, so whatever AttValueToText logs appears after the exit
    // line.
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kExit, "findByTypeValueReq");
    std::string text;
    AttValueToText(&decoded.value, &text);
    return text;
}

// The server's side of findByTypeValueReq, with type and value taken from the received record and
// the length bounded by its block.
void AttTraceFormatter::srvFindByTypeValueInd(const StackEvent& event) {
    constexpr const char* kMethod = "srvFindByTypeValueInd";
    MethodLines lines(kMethod);
    if (!IsRecord(event, stack::att_op::kSrvFindByTypeValueInd, kMethod)) return;
    const uint16_t attributeType = event.U16(field::kRequestType);
    const BlockView value = BlockAt(event, field::kRequestValue);
    const std::size_t length = valuetext::UsableLength(kMethod, event.U16(field::kRequestValueLength), value);
    const uint8_t type[2] = {static_cast<uint8_t>(attributeType), static_cast<uint8_t>(attributeType >> 8)};
    GATT_HandleValue decoded;
    // The outcome is not tested: the line below is written in either case, with the text of
    // whatever the structure then holds.
    DecodeInto(2, type, static_cast<uint16_t>(length), value.data, &decoded.value);
    std::string text;
    AttValueToText(&decoded.value, &text);
    TraceLine("ATT ? ATT_FIND_BY_TYPE_VALUE_IND {%s}", text);
}
