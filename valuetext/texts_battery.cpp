// Texts of the battery values (the codecs' formats_battery.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// The log category that goes into the third column of each row below. A row meant for another
// category needs its own constant there, since nothing else in the table sets it.
constexpr int kText = kvlog::kEngine;

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A19, "ATT_BATTERY_LEVEL", kText, "GetBatteryLevelText", LogForm::kPlain, &f::kBatteryLevelOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Level = %d", v.value.batteryLevel.level); }},
    {0x2A1A, "ATT_BATTERY_POWER_STATE", kText, "GetBatteryPowerStateText", LogForm::kPlain,
     &f::kBatteryPowerStateOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("State = %d", v.value.batteryPowerState.state); }},
    {0x2A1B, "ATT_BATTERY_LEVEL_STATE", kText, "GetBatteryLevelStateText", LogForm::kPlain,
     &f::kBatteryLevelStateOctetToStruct,
     [](const AttValueStruct& v) {
         // The text opens with a line break, so both fields start on lines of their own below
         // whatever comes before them. Level 80 with state 3 gives "\nLevel = 80,\nState = 3".
         return formatStdString("\nLevel = %d,\nState = %d", v.value.batteryLevelState.batteryLevel.level,
                                v.value.batteryLevelState.batteryPowerState.state);
     }},
    {0x2A3A, "ATT_REMOVABLE", kText, "GetRemovableText", LogForm::kPlain, &f::kRemovableOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Removable = %d", v.value.removable.removable); }},
    {0x2A3B, "ATT_SERVICE_REQUIRED", kText, "GetServiceRequiredText", LogForm::kPlain, &f::kServiceRequiredOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Service Required = %d", v.value.serviceRequired.serviceRequired);
     }},
};
// clang-format on

}  // namespace

// The span views static storage, so it stays valid for the whole run. Its length follows the
// array, so a new row needs no change here.
std::span<const TextRow> BatteryTextRows() { return kRows; }

}  // namespace valuetext
