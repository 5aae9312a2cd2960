// The value text engine: one row per attribute type that has a text of its
// own, and one wrapper that runs a row.
//
// A row names the UUID, the label AttValueToText logs before the text and
// that label's category, the formatter's name, the form of its log lines, the
// codec converter its UUID decodes with (tests hold the two tables together),
// and the render function: a captureless function of the decoded value that
// returns the text. Renders pass each field in its member's own type, so the
// number rules of formatStdString apply (a sint8 under %X prints 32 bits, a
// sint16 16 bits, a uint8 prints as a number); texts held in a value render
// bounded by their member; outside text is only ever a "%s" argument.
//
// The rows live beside the codec format tables, one texts_<family>.cpp per
// codec family; the index over all of them is sorted by UUID once.
//
// THREAD-SAFETY: the rows are constants and the index is built once; running
// a row keeps its state on the stack. Log lines go through Common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codecs/att_value_struct.h"
#include "codecs/codec_engine.h"

namespace valuetext {

// How a formatter logs its entry and its result.
enum class LogForm : uint8_t {
    kPlain,            // "<name>" (level 1), "<name> result = <text>" (level 2)
    kReportReference,  // "<name>(id=0x%.2X, type=0x%.2X)" with the report ID and type, then as plain
    kInOut,            // "IN: <name>", "OUT: <name> result = <text>"
};

using Render = std::string (*)(const AttValueStruct& value);

struct TextRow {
    uint16_t uuid;
    const char* label;      // logged at level 8 before the formatter runs
    int labelCategory;      // 52 or 68
    const char* name;       // the formatter's name, as its log lines give it
    LogForm logForm;
    const codec::Converter* converter;  // the codec's decoder of the UUID
    Render render;
};

// Every row of every family, sorted by UUID (built on first use).
std::span<const TextRow* const> TextRows();
// The row of the UUID, or null.
const TextRow* FindTextRow(uint16_t uuid);

// Writes the entry line, assigns the text to *out, writes the result line.
void RunTextRow(const TextRow& row, const AttValueStruct& value, std::string* out);

// The family tables (texts_<family>.cpp).
std::span<const TextRow> GattTextRows();
std::span<const TextRow> TimeTextRows();
std::span<const TextRow> HidTextRows();
std::span<const TextRow> HealthTextRows();
std::span<const TextRow> BatteryTextRows();
std::span<const TextRow> AlertsTextRows();
std::span<const TextRow> SpeedCadenceOximetryTextRows();
std::span<const TextRow> CgmBondTextRows();
std::span<const TextRow> CyclingPowerTextRows();
std::span<const TextRow> LocationNavigationTextRows();
std::span<const TextRow> AutomationIoTextRows();
std::span<const TextRow> EnvironmentalTextRows();
std::span<const TextRow> UserDataTextRows();
std::span<const TextRow> IndoorPositioningTextRows();
std::span<const TextRow> HttpProxyTextRows();

// The Current Time text (its row, and GetCurrentTimeText).
std::string CurrentTimeText(const AttValueStruct& value);
// The text 0x2A35 and 0x2A36 share.
std::string BloodPressureText(const AttValueStruct& value);
// The pulse oximetry configuration text (called by name; no UUID reaches it).
std::string PulseOximetryConfigurationText(const AttValueStruct& value);

// ---- render helpers -----------------------------------------------------------

// A text held in a member array: up to its first NUL, never past the array.
template <std::size_t N>
std::string_view Bounded(const char (&text)[N]) {
    return std::string_view(text, strnlen(text, N));
}
// A text on the heap (the Device Name): "" for null, at most bound octets.
std::string_view BoundedText(const char* text, std::size_t bound);

// The UUID of a declaration: 32 hex digits, octet 15 first, for a 128-bit
// UUID; otherwise the 16-bit value, "%.4X".
std::string DeclarationUuidText(const AttUuid& uuid);

// The month and weekday names of a date (bounded: "Unknown" past the table).
const std::string& MonthName(uint8_t month);
const std::string& WeekdayName(uint8_t weekday);

}  // namespace valuetext
