/*
 * Finds the text row of an attribute type and runs it between its log lines. The rows stay in
 * their family tables; a shared index of pointers to them, sorted by UUID, is built on first use.
 * A caller gets a row from FindTextRow, checks it for null and hands it to RunTextRow, which logs
 * the entry, renders the value into the caller's string and logs the result.
 */
#include "valuetext/value_text_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/text_utils.h"
#include "valuetext/text_log.h"

namespace valuetext {
namespace {

using Family = std::span<const TextRow> (*)();
constexpr Family kFamilies[] = {
    GattTextRows,   TimeTextRows,         HidTextRows,        HealthTextRows,       BatteryTextRows,
    AlertsTextRows, SpeedCadenceOximetryTextRows, CgmBondTextRows, CyclingPowerTextRows, LocationNavigationTextRows,
    AutomationIoTextRows, EnvironmentalTextRows, UserDataTextRows, IndoorPositioningTextRows, HttpProxyTextRows,
};

std::vector<const TextRow*> BuildIndex() {
    std::vector<const TextRow*> index;
    // The index keeps addresses, not copies, so the rows a family function returns must live as
    // long as the index does.
    for (Family family : kFamilies)
        for (const TextRow& row : family()) index.push_back(&row);
    // The binary search in FindTextRow relies on this order. The sort is stable, so rows with
    // equal UUIDs would stay in kFamilies order and the search would find the first of them.
    std::stable_sort(index.begin(), index.end(),
                     [](const TextRow* a, const TextRow* b) { return a->uuid < b->uuid; });
    return index;
}

const std::vector<const TextRow*>& Index() {
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static const std::vector<const TextRow*> index = BuildIndex();
    return index;
}

}  // namespace

std::span<const TextRow* const> TextRows() { return Index(); }

const TextRow* FindTextRow(uint16_t uuid) {
    const auto& index = Index();
    const auto found = std::lower_bound(index.begin(), index.end(), uuid,
                                        [](const TextRow* row, uint16_t key) { return row->uuid < key; });
    // lower_bound gives the first row not below the key, which may be a higher UUID. With rows
    // 0x2A00 and 0x2A05, a search for 0x2A01 lands on 0x2A05, and the equality test turns that
    // into null.
    return found != index.end() && (*found)->uuid == uuid ? *found : nullptr;
}

void RunTextRow(const TextRow& row, const AttValueStruct& value, std::string* out) {
    LogHandlerInterface* log = TextLog();
    const std::string_view name(row.name);
    switch (row.logForm) {
        case LogForm::kPlain: log->WriteLine(kvlog::kEngine, kvlog::kEntry, std::string(name)); break;
        case LogForm::kReportReference:
            log->WriteLine(kvlog::kEngine, kvlog::kEntry,
                           std::string(name) + formatStdString("(id=0x%.2X, type=0x%.2X)",
                                                               value.value.reportReference.reportId,
                                                               value.value.reportReference.reportType));
            break;
        case LogForm::kInOut: log->WriteLine(kvlog::kEngine, kvlog::kEntry, "IN: " + std::string(name)); break;
    }
    *out = row.render(value);
    // The result line is "<name> result = %s" with the text as its argument.
    std::string line;
    // The 16 covers the fixed parts: "OUT: " takes 5 characters and " result = " takes 10.
    line.reserve(name.size() + out->size() + 16);
    if (row.logForm == LogForm::kInOut) line += "OUT: ";
    line.append(name).append(" result = ").append(*out);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, line);
}

std::string_view BoundedText(const char* text, std::size_t bound) {
    if (text == nullptr) return {};
    // The view borrows the text, so it is valid only while the caller's buffer is. strnlen stops
    // at the bound, so a text without a NUL is not read past it.
    return std::string_view(text, strnlen(text, bound));
}

std::string DeclarationUuidText(const AttUuid& uuid) {
    if (uuid.format == kUuidFormat128) return BytesToHexStringReversed(16, uuid.gatt_uuid128.uuid128, false);
    return formatStdString("%.4X", uuid.gatt_uuid16.uuid16);
}

const std::string& MonthName(uint8_t month) { return NameAt(MonthNames, month); }
const std::string& WeekdayName(uint8_t weekday) { return NameAt(WeekdayNames, weekday); }

}  // namespace valuetext
