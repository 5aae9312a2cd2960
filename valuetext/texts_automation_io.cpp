// Texts of the automation IO values and descriptors (the codecs'
// formats_automation_io.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded automation values and descriptors into texts, with a second level of tables for
// the two trigger settings. For those, the row's render passes the decoded condition number to
// ConditionText along with a table of condition rows, and the chosen row reads just the fields
// that belong to its condition. The remaining types are formatted directly in their row. Numbers
// are in hex padded to the width of the field, so lengths stay fixed for small values.
constexpr int kText = kvlog::kEngine;
// Category for the labels of the three characteristics 0x2A56, 0x2A58 and 0x2A5A, while the
// descriptors use kText. The table test checks this split for each UUID.
constexpr int kDatabase = kvlog::kDatabase;

using VT = AttValueTriggerSettingValue;
// The condition decides which field has a meaning: 0 and 7 carry no value, 1 to 3 use the analog
// value, 4 the bit mask, 5 and 6 the pair of interval limits. A render should read no field that
// belongs to another condition. Numbers above 7 have no row here, so their text is up to
// ConditionText.
constexpr ConditionRow kValueTriggerRows[] = {
    {0, [](const AttValueStruct&) {
         return std::string("Condition = 0x00 The state is changed if the characteristic value is changed. Value(None)");
     }},
    {1, [](const AttValueStruct& v) {
         // Four digits with leading zeros: an analog value of 0x12 prints as 0x0012.
         return formatStdString("Condition = 0x01 Crossed a boundary. Value (Analog UINT16) = 0x%.4X",
                                v.value.valueTriggerSetting.analogValue);
     }},
    {2, [](const AttValueStruct& v) {
         return formatStdString("Condition = 0x02 On the boundary. Value (Analog UINT16) = 0x%.4X",
                                v.value.valueTriggerSetting.analogValue);
     }},
    {3, [](const AttValueStruct& v) {
         return formatStdString("Condition = 0x03 The state is changed if the value of the analog characteristic is "
                                "changed more than a settable Analog value. Value (Analog UINT16) = 0x%.4X",
                                v.value.valueTriggerSetting.analogValue);
     }},
    {4, [](const AttValueStruct& v) {
         // The text shows the first mask octet alone, even when the value carries more of them.
         return formatStdString("Condition = 0x04 Mask then compare. Value(Bit Mask) = 0x%.2X",
                                v.value.valueTriggerSetting.bitMask[0]);
     }},
    {5, [](const AttValueStruct& v) {
         // Limits of 0x10 and 0x200 print as "One = 0x0010, Two = 0x0200", in the order they are
         // stored, without sorting them.
         return formatStdString("Condition = 0x05 Inside or outside the boundaries. Value(Analog Interval) One = 0x%.4X, "
                                "Two = 0x%.4X",
                                v.value.valueTriggerSetting.analogIntervalOne, v.value.valueTriggerSetting.analogIntervalTwo);
     }},
    {6, [](const AttValueStruct& v) {
         // Reads the same two limits as condition 5; the leading words are what sets the two texts
         // apart.
         return formatStdString("Condition = 0x06 On the boundaries. Value(Analog Interval) One = 0x%.4X, Two = 0x%.4X",
                                v.value.valueTriggerSetting.analogIntervalOne, v.value.valueTriggerSetting.analogIntervalTwo);
     }},
    {7, [](const AttValueStruct&) { return std::string("Condition = 0x07 No value trigger. Value(None)"); }},
};

// Conditions 1 and 2 take a three-octet time interval and condition 3 a count, so a new row has to
// pick the field that matches its condition.
constexpr ConditionRow kTimeTriggerRows[] = {
    {0, [](const AttValueStruct&) {
         return std::string("Condition = 0x00 No time-based triggering used. Value(None)");
     }},
    {1, [](const AttValueStruct& v) {
         // The interval is kept as three octets, low one first, because no standard integer type
         // has 24 bits. Reversing them makes the digits read as a number: 0x58, 0x02, 0x00 becomes
         // 0x000258, or 600 seconds.
         return "Condition = 0x01 Indicates or notifies unconditionally after a settable time. Value (Time Interval in "
                "seconds:UINT24) = 0x" +
                BytesToHexStringReversed(3, v.value.timeTriggerSetting.timeInterval, false);
     }},
    {2, [](const AttValueStruct& v) {
         return "Condition = 0x02 Not indicated or notified more often than a settable time. Value (Time Interval in "
                "seconds:UINT24) = 0x" +
                BytesToHexStringReversed(3, v.value.timeTriggerSetting.timeInterval, false);
     }},
    {3, [](const AttValueStruct& v) {
         // A count of events and not a time, so this is an ordinary 16-bit number that needs no
         // octet reversal.
         return formatStdString("Condition = 0x03 Changed more often than. Value(Count) = 0x%.4X",
                                v.value.timeTriggerSetting.count);
     }},
};

// Checked at compile time, which is why the tables are constexpr: entering a condition number
// twice stops the build.
static_assert(ConditionsUnique(kValueTriggerRows));
static_assert(ConditionsUnique(kTimeTriggerRows));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2909, "ATT_NUMBER_OF_DIGITALS", kText, "GetNumberOfDigitalsText", LogForm::kPlain, &f::kConvertNumberOfDigitals,
     [](const AttValueStruct& v) {
         return formatStdString("Number of Digitals = 0x%.2X", v.value.numberOfDigitals.numberOfDigitals);
     }},
    {0x290A, "ATT_VALUE_TRIGGER_SETTING", kText, "GetValueTriggerSettingText", LogForm::kPlain,
     &f::kConvertValueTriggerSetting,
     [](const AttValueStruct& v) { return ConditionText(kValueTriggerRows, v.value.valueTriggerSetting.condition, v); }},
    {0x290E, "ATT_TIME_TRIGGER_SETTING", kText, "GetTimeTriggerSettingText", LogForm::kPlain,
     &f::kConvertTimeTriggerSetting,
     [](const AttValueStruct& v) { return ConditionText(kTimeTriggerRows, v.value.timeTriggerSetting.condition, v); }},
    {0x2A56, "ATT_DIGITAL", kDatabase, "GetDigitalText", LogForm::kPlain, &f::kDigitalOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Digital = 0x%.2X", v.value.digital.digital[0]); }},
    {0x2A58, "ATT_ANALOG", kDatabase, "GetAnalogText", LogForm::kPlain, &f::kAnalogOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Analog = 0x%.4X", v.value.analog.analog); }},
    {0x2A5A, "ATT_AGGREGATE", kDatabase, "GetAggregateText", LogForm::kPlain, &f::kAggregateOctetToStruct,
     [](const AttValueStruct& v) {
         // Combines the first digital octet with the 16-bit analog value; later digital octets are
         // left out of the text. Digital 0x05 and analog 0x1234 give "Digital Bits = 0x05,Analog
         // Value = 0x1234".
         return formatStdString("Digital Bits = 0x%.2X,Analog Value = 0x%.4X", v.value.aggregate.digital[0],
                                v.value.aggregate.analog);
     }},
};
// clang-format on

}  // namespace

// Exposes the type rows alone. The condition tables stay private to this namespace and are reached
// through the renders of 0x290A and 0x290E.
std::span<const TextRow> AutomationIoTextRows() { return kRows; }

}  // namespace valuetext
