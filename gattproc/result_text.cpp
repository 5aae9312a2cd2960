// GattTestHelper: one line of text from a result list, for logs and operator
// messages. Every formatter runs the same frame: the entry line, the null and
// empty checks with their own lines, a detail line, one piece per element in
// list order, the result line with the whole text.
//
// Texts are built as std::strings, so no piece is lost to a fixed buffer; an
// octet value is printed within its record (a length above 512 counts as
// 512).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "platform/common/format_std_string.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

// Turns lists of attribute records into text for the log and the caller. Each public method hands
// Run a constant Frame with its log lines, the entry text, an optional detail callback and a piece
// callback; Run does the loop and the logging, so the methods differ in those arguments and in
// what they prepare beforehand. The pieces append to one string that Run owns until it returns it.
// A null and an empty list both give an empty string, so only the log tells them apart.
constexpr int kCat = gattproc::logcat::kProcedures;

// The call must stay qualified: a plain Log() in this body would find this function itself and
// recurse without end.
LogHandlerInterface* Log() { return gattproc::Log(); }

// Yields the type that %lx expects. The number is for log lines only: where unsigned long is
// narrower than a pointer, the upper bits are dropped.
unsigned long Address(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

// The lines of one formatter. nullLine null: the list is required (a null one
// is a level-4 line of its own); detail empty: no detail line.
struct Frame {
    const char* name;        // for the required-list line
    const char* nullLine;    // level 2
    const char* emptyLine;
    int emptyLevel;
    // Run passes this as the format itself, so it must hold one %s and no other conversion.
    const char* resultLine;  // "%s" of the whole text
};

// T is named at each call because it cannot be deduced from a lambda; once it is given, the
// callbacks convert to std::function. The order of the checks is a promise to those callbacks:
// detail and piece run only for a list that exists and has at least one element.
template <typename T>
std::string Run(const Frame& frame, const std::string& entry, const std::vector<T>* list,
                const std::function<std::string(const std::vector<T>&)>& detail,
                const std::function<void(std::string&, const T&, uint16_t)>& piece) {
    // The entry is an argument and not the format, so a percent sign in it is printed as it
    // stands.
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry, "%s", entry);
    if (list == nullptr) {
        if (frame.nullLine != nullptr)
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, "%s", frame.nullLine);
        else
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "%s() - the list is NULL.", frame.name);
        return std::string();
    }
    if (list->empty()) {
        Log()->AppSetting_WriteVroLog(kCat, frame.emptyLevel, "%s", frame.emptyLine);
        return std::string();
    }
    if (detail) Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "%s", detail(*list));
    std::string text;
    // With 16 bits, the index given to piece starts again at 0 after 65535; the loop does not
    // depend on it and still visits every element.
    uint16_t index = 0;
    for (const T& element : *list) piece(text, element, index++);
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, frame.resultLine, text);
    return text;
}

// The format must take %lx and then %d, matching Address and the int cast of the size. Only the
// pointer to it is captured, so it has to outlive the callback, as a string literal does.
template <typename T>
std::function<std::string(const std::vector<T>&)> AddressDetail(const char* format) {
    return [format](const std::vector<T>& list) {
        return formatStdString(format, Address(&list), static_cast<int>(list.size()));
    };
}

// Tests for the 128-bit format alone: a UUID with another format value is printed from its 16-bit
// member. Handle 0x0003 with UUID 0x2A00 gives "handle=0x0003 UUID=0x2A00 ", and the trailing
// space parts it from the next piece.
void HandleUuidPiece(std::string& text, uint16_t handle, const AttUuid& uuid) {
    if (uuid.format == kUuidFormat128)
        text += formatStdString("handle=0x%.4X UUID='%s'O ", handle, Uuid128ToText(uuid.gatt_uuid128.uuid128));
    else
        text += formatStdString("handle=0x%.4X UUID=0x%.4X ", handle, uuid.gatt_uuid16.uuid16);
}

// Bounds both the detail line and the piece loop of GetHandleOctValueString, since neither checks
// the record's length against its array: 20 stays 20, 600 becomes 512.
uint16_t OctetCount(const GATT_HandleOctValue& value) {
    return std::min<uint16_t>(value.length, static_cast<uint16_t>(GATT_HandleOctValue::kOctets));
}

}  // namespace

std::string GattTestHelper::GetHandleString(const std::vector<GATT_HandleValue>* handleValues) {
    // An empty list is logged at kError here, while the other formatters in these methods use
    // kExit for it.
    static constexpr Frame kFrame{"GetHandleString", "GetHandleString() pHandleValueArr = NULL.",
                                  "OUT: GetHandleString() Size = 0.", kvlog::kError, "GetHandleString() retString=%s"};
    return Run<GATT_HandleValue>(kFrame, "GetHandleString.", handleValues,
                                 AddressDetail<GATT_HandleValue>("GetHandleString(pHandleValueArr=%lx, size=%d)"),
                                 [](std::string& text, const GATT_HandleValue& record, uint16_t) {
                                     text += formatStdString("handle=0x%.4X ", record.attributeHandle);
                                 });
}

std::string GattTestHelper::GetHandleUuidString(const std::vector<GATT_HandleUuid>* handleUuids) {
    static constexpr Frame kFrame{"GetHandleUuidString", nullptr, "GetHandleUuidString() Size = 0.", kvlog::kExit,
                                  "GetHandleUuidString() retString=%s"};
    return Run<GATT_HandleUuid>(kFrame, "GetHandleUuidString.", handleUuids,
                                AddressDetail<GATT_HandleUuid>("GetHandleUuidString(pHandleUuidArr=%lx, size=%d)"),
                                [](std::string& text, const GATT_HandleUuid& record, uint16_t) {
                                    HandleUuidPiece(text, record.attributeHandle, record.uuid);
                                });
}

std::string GattTestHelper::GetHandleUuidString(const std::vector<uint16_t>* handles, const AttUuid* uuid) {
    static constexpr Frame kFrame{"GetHandleUuidString", nullptr, "GetHandleUuidString() Size = 0.", kvlog::kExit,
                                  "GetHandleUuidString() retString=%s"};
    // Both pointers are tested before Run is called because its entry argument already reads the
    // list's size and the UUID's format. When both are null, the line names the handle list.
    if (handles == nullptr || uuid == nullptr) {
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "GetHandleUuidString() - %s is NULL.",
                                      handles == nullptr ? "the handle list" : "the UUID");
        return std::string();
    }
    // The piece lambda holds this copy by reference, which works because Run calls it only before
    // returning.
    const AttUuid one = *uuid;
    return Run<uint16_t>(kFrame,
                         formatStdString("GetHandleUuidString handleArr size=%d, uuid format=%d.",
                                         static_cast<int>(handles->size()), static_cast<int>(one.format)),
                         handles, nullptr,
                         [&one](std::string& text, const uint16_t& handle, uint16_t) { HandleUuidPiece(text, handle, one); });
}

// Reads every record as a characteristic declaration and prints the declared type without the
// record's own handle, so the caller must pass records that hold declarations.
std::string GattTestHelper::GetValueUUIDString(const std::vector<GATT_HandleValue>* declarations) {
    static constexpr Frame kFrame{"GetValueUUIDString", "GetValueUUIDString() pHandleValueArr = NULL.",
                                  "GetValueUUIDString() Size = 0.", kvlog::kExit, "GetValueUUIDString() retString=%s"};
    return Run<GATT_HandleValue>(
        kFrame, "GetValueUUIDString.", declarations,
        AddressDetail<GATT_HandleValue>("GetValueUUIDString(pHandleValueArr=%lx, size=%d)"),
        [](std::string& text, const GATT_HandleValue& record, uint16_t index) {
            const AttUuid& type = record.value.value.characteristic.type;
            // Unlike HandleUuidPiece, this tests both formats by name. A record with another
            // format adds nothing to the text and is logged with its index, so the text can hold
            // fewer UUIDs than the list has records.
            if (type.format == kUuidFormat16)
                text += formatStdString("UUID=0x%.4X ", type.gatt_uuid16.uuid16);
            else if (type.format == kUuidFormat128)
                text += Uuid128ToHexString(type.gatt_uuid128.uuid128) + " ";
            else
                Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "GetValueUUIDString() index=%d, wrong format = %d",
                                              static_cast<int>(index), static_cast<int>(type.format));
        });
}

std::string GattTestHelper::GetHandleOctValueString(const std::vector<GATT_HandleOctValue>* handleOctValues) {
    static constexpr Frame kFrame{"GetHandleOctValueString", "GetHandleOctValueString() pHandleOctValueArr = NULL.",
                                  "GetHandleOctValueString() Size = 0.", kvlog::kExit,
                                  "GetHandleOctValueString() retString=%s"};
    return Run<GATT_HandleOctValue>(
        kFrame, "GetHandleOctValueString.", handleOctValues,
        [](const std::vector<GATT_HandleOctValue>& list) {
            const GATT_HandleOctValue& first = list.front();
            // Logs the length as the record states it beside the capped octets: a length of 600
            // appears as 600, followed by 512 octets.
            return formatStdString("GetHandleOctValueString(size=%d, pHandleOctValueArr[0].length=%d, value=%s)",
                                   static_cast<int>(list.size()), static_cast<int>(first.length),
                                   BytesToHexString(OctetCount(first), first.value, false));
        },
        [](std::string& text, const GATT_HandleOctValue& record, uint16_t) {
            text += formatStdString("Attribute Handle = 0x%.4X Value = ", record.attributeHandle);
            const uint16_t count = OctetCount(record);
            for (uint16_t i = 0; i < count; ++i) text += formatStdString("%.2X", record.value[i]);
            text += " ";
        });
}

std::string GattTestHelper::GetHandleValueString(const std::vector<GATT_HandleValue>* handleValues) {
    static constexpr Frame kFrame{"GetHandleValueString", "GetHandleValueString() pHandleValueArr = NULL.",
                                  "GetHandleValueString() Size = 0.", kvlog::kExit,
                                  "GetHandleValueString() retString=%s"};
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(m_Name);
    return Run<GATT_HandleValue>(kFrame, "GetHandleValueString.", handleValues,
                                 AddressDetail<GATT_HandleValue>("GetHandleValueString(pHandleValueArr=%lx, size=%d)"),
                                 [trace](std::string& text, const GATT_HandleValue& record, uint16_t) {
                                     text += formatStdString("\nAttribute Handle = 0x%.4X ", record.attributeHandle);
                                     // A new string for each record keeps one value's text out of
                                     // the next, whether AttValueToText replaces or appends.
                                     std::string value;
                                     trace->AttValueToText(&record.value, &value);
                                     text += value;
                                     text += "\n";
                                 });
}

// The text consists of the formatted values alone: no handle is added here and no separator is put
// between records.
std::string GattTestHelper::GetGroupHandleValueString(const std::vector<GATT_GroupHandleValue>* groups) {
    static constexpr Frame kFrame{"GetGroupHandleValueString",
                                  "GetGroupHandleValueString() pGroupHandleValueArr = NULL.",
                                  "GetGroupHandleValueString() Size = 0.", kvlog::kExit,
                                  "GetGroupHandleValueString() retString=%s"};
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(m_Name);
    return Run<GATT_GroupHandleValue>(
        kFrame, "GetGroupHandleValueString.", groups,
        AddressDetail<GATT_GroupHandleValue>("GetGroupHandleValueString(pGroupHandleValueArr=%lx, size=%d)"),
        [trace](std::string& text, const GATT_GroupHandleValue& record, uint16_t) {
            std::string value;
            trace->AttValueToText(&record.value, &value);
            text += value;
        });
}

namespace {
// Starts with a space and ends without one, so neighbouring ranges stay apart and the whole text
// begins with a space.
void RangePiece(std::string& text, const GATT_HandleRange& range, uint16_t) {
    text += formatStdString(" Service start handle = 0x%.4X, end handle = 0x%.4X", range.foundAttributeHandle,
                            range.endFoundHandle);
}
}  // namespace

std::string GattTestHelper::GetHandleRangeString(const std::vector<GATT_HandleRange>* ranges) {
    static constexpr Frame kFrame{"GetHandleRangeString", "GetHandleRangeString() pHandleRangeArr = NULL.",
                                  "GetHandleRangeString() Size = 0.", kvlog::kExit,
                                  "GetHandleRangeString() retString=%s"};
    return Run<GATT_HandleRange>(kFrame, "GetHandleRangeString", ranges,
                                 AddressDetail<GATT_HandleRange>("IN: GetHandleRangeString(pHandleRangeArr=%lx, size=%d)"),
                                 &RangePiece);
}

// Takes a reference, so Run gets the address of an existing list and the frame needs no nullLine.
// The size already stands in the entry line, and no detail callback is passed.
std::string GattTestHelper::GetHandleRangeString(const std::vector<GATT_HandleRange>& ranges) {
    static constexpr Frame kFrame{"GetHandleRangeString", nullptr, "GetHandleRangeString() Size = 0.", kvlog::kExit,
                                  "GetHandleRangeString() retString=%s"};
    return Run<GATT_HandleRange>(
        kFrame, formatStdString("GetHandleRangeString(HandleRangeArr size=%d)", static_cast<int>(ranges.size())),
        &ranges, nullptr, &RangePiece);
}
