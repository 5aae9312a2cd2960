// The formatter registry, AttValueToText and the formatters called by name.
#include "valuetext/att_trace_formatter.h"

#include <map>
#include <mutex>

#include "codecs/dispatch_table.h"
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "runtime/text_utils.h"
#include "valuetext/text_log.h"
#include "valuetext/value_text_engine.h"

namespace {

using valuetext::TextLog;

// Turns decoded attribute values into display text and keeps the process-wide registry of
// formatters. AttValueToText picks the route: a UUID that is not 16-bit gets the generic text,
// then the text table is tried, then the short list of future UUIDs, and what remains gets a
// warning and the generic text. The text functions use no formatter field; the registry is the
// shared state here, and its mutex guards both lookups and creation.
constexpr int kText = kvlog::kEngine;
constexpr uint16_t kFutureUuids[] = {0x3422, 0x4509};
constexpr uint16_t kCurrentTimeUuid = 0x2A2B;
constexpr std::size_t kDateTimeOctets = 7;

constexpr const char* kGenericFieldText = "Field Name = Default Value,Field Type = OctetString";

void WriteResult(const char* name, const std::string& text) {
    TextLog()->WriteLine(kText, kvlog::kExit, std::string(name) + " result = " + text);
}

// True when the value holds the octet form: a UUID that is not 16-bit, a
// UUID the decoder has no case for, or one it decodes with the octet-form
// converter. Only then are the octet form's two text pointers there.
bool HoldsOctetForm(const AttValueStruct& value) {
    if (value.format != kUuidFormat16) return true;
    const codec::DispatchRow* row = codec::FindDispatchRow(value.gatt_uuid16.uuid16);
    if (row == nullptr || (row->cases & codec::kDecodeCase) == 0) return true;
    // Another decoder leaves a layout of its own in the value, so its bytes must not be read as
    // the octet form's text pointers.
    return row->decoder == &codec::formats::kConvertValueOctetString;
}

bool IsFutureUuid(uint16_t uuid) {
    for (uint16_t future : kFutureUuids)
        if (future == uuid) return true;
    return false;
}

// The lock guards the map, not the formatters. Entries are not removed, so a pointer handed out
// stays valid after the lock is released.
struct Registry {
    std::mutex lock;
    std::map<std::string, AttTraceFormatter*, std::less<>> formatters;
};
Registry& TheRegistry() {
    // The static is initialized once even when several threads arrive first together. As the
    // object is never deleted, code running during process exit can still use it.
    static Registry* const registry = new Registry;  // lives for the process, like its formatters
    return *registry;
}

}  // namespace

AttTraceFormatter* AttTraceFormatter::GetInstance(std::string name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    // The key is copied into the map before the name is moved into the constructor. A new name
    // gets a null slot, and the reference lets the next line fill that slot without a second
    // lookup.
    AttTraceFormatter*& entry = registry.formatters[name];
    if (entry == nullptr) entry = new AttTraceFormatter(std::move(name));
    return entry;
}

bool AttTraceFormatter::HasInstance(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.formatters.find(name);
    // A slot can be present but null if creating its formatter threw after the map insertion, so
    // finding the key is not enough.
    return found != registry.formatters.end() && found->second != nullptr;
}

void AttTraceFormatter::AttValueToText(const AttValueStruct* value, std::string* text) {
    LogHandlerInterface* log = TextLog();
    if (value == nullptr || text == nullptr) {
        log->WriteLine(kText, kvlog::kError, "AttValueToText: the value or the text pointer is NULL.");
        return;
    }
    log->AppSetting_WriteVroLog(kText, kvlog::kEntry, "AttValueToText format = %d type = %x", value->format,
                                value->gatt_uuid16.uuid16);
    if (value->format != kUuidFormat16) {
        log->WriteLine(kText, kvlog::kDetail, "AttValueToText format=128. Use default convert Octet value text.");
        GetValueFieldText(value, text);
        return;
    }
    const uint16_t uuid = value->gatt_uuid16.uuid16;
    // The table is asked before the future list, so a UUID found in both gets its table text. For
    // example, 0x3422 reaches the fixed future text only while the table has no row for it.
    if (const valuetext::TextRow* row = valuetext::FindTextRow(uuid)) {
        log->WriteLine(row->labelCategory, kvlog::kDetail, row->label);
        valuetext::RunTextRow(*row, *value, text);
        return;
    }
    if (IsFutureUuid(uuid)) {
        log->WriteLine(kText, kvlog::kDetail, "Future Charcteristics");
        GetFutureCharacteristic(text);
        return;
    }
    log->WriteLine(kText, kvlog::kDetail, "default");
    log->AppSetting_WriteVroLog(kText, kvlog::kError, "WARNING: AttValueToText Unknown Type = %x", uuid);
    // An unknown UUID is logged as a warning but still described. If the decoder has no case for
    // it either, the value counts as octet form and its own name and type texts are used.
    GetValueFieldText(value, text);
}

void AttTraceFormatter::GetCurrentTimeText(const AttValueStruct* value, std::string* text) {
    // Picks the row by the fixed UUID and not by the one in the value, so the caller must pass a
    // value already decoded in the Current Time layout.
    const valuetext::TextRow* row = valuetext::FindTextRow(kCurrentTimeUuid);
    if (value == nullptr || text == nullptr) {
        TextLog()->WriteLine(kText, kvlog::kError, "GetCurrentTimeText: the value or the text pointer is NULL.");
        return;
    }
    valuetext::RunTextRow(*row, *value, text);
}

// The value's UUID is not checked here; the caller must pass a value decoded as a pulse oximetry
// configuration.
void AttTraceFormatter::GetPulseOximetryConfigurationText(const AttValueStruct* value, std::string* text) {
    constexpr const char* kName = "GetPulseOximetryConfigurationText";
    TextLog()->WriteLine(kText, kvlog::kEntry, kName);
    if (value == nullptr || text == nullptr) {
        TextLog()->WriteLine(kText, kvlog::kError, "GetPulseOximetryConfigurationText: the value or the text pointer is NULL.");
        return;
    }
    *text = valuetext::PulseOximetryConfigurationText(*value);
    WriteResult(kName, *text);
}

// The caller supplies seven octets, printed last to first. A Date Time starts with its year, low
// octet first, so a year of 2024 (0xE8, 0x07) ends the text as 07 then E8.
void AttTraceFormatter::GetDateTimeText(const uint8_t* dateTime, std::string* text) {
    constexpr const char* kName = "GetDateTimeText";
    TextLog()->WriteLine(kText, kvlog::kEntry, kName);
    if (text == nullptr) return;
    // No octets: nothing to print after the prefix.
    *text = "Date Time = 0x" + BytesToHexStringReversed(static_cast<int>(kDateTimeOctets), dateTime, false);
    WriteResult(kName, *text);
}

void AttTraceFormatter::GetValueFieldText(const AttValueStruct* value, std::string* text) {
    constexpr const char* kName = "GetValueFieldText";
    TextLog()->WriteLine(kText, kvlog::kEntry, kName);
    if (value == nullptr || text == nullptr) {
        TextLog()->WriteLine(kText, kvlog::kError, "GetValueFieldText: the value or the text pointer is NULL.");
        return;
    }
    // This test must come before the octet form is read below. In octet form, a missing name
    // leaves the caller's string untouched, while a missing type still gives a text that ends
    // after "Field Type = ".
    if (!HoldsOctetForm(*value)) {
        *text = kGenericFieldText;
    } else if (const AttOctetStringValue& octets = value->value.octetString; octets.valueName != nullptr) {
        *text = formatStdString("Field Name = %s,Field Type = %s", octets.valueName,
                                octets.valueType != nullptr ? octets.valueType : "");
    }
    // Logs whatever the string now holds, which is the caller's earlier content when no field name
    // was found.
    WriteResult(kName, *text);
}

void AttTraceFormatter::GetFutureCharacteristic(std::string* text) {
    constexpr const char* kName = "GetFutureCharacteristic";
    TextLog()->WriteLine(kText, kvlog::kEntry, kName);
    if (text != nullptr) *text = "Future Charcteristic";
    // A null string is accepted without an error line, and this exit line carries just the method
    // name, not the result.
    TextLog()->WriteLine(kText, kvlog::kExit, kName);
}
