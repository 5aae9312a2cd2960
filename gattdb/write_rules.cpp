/*
 * Looks up, by 16-bit attribute type, how a write to that attribute is to be treated. Two constant
 * tables hold the answers: the first gives each listed type a rule and a text or null, the second
 * adds result codes and flags for some control points. They are joined by the type alone: the six
 * types whose rule is kControlPoint are the six types of the second table, so code that meets this
 * rule can pass the same number to FindControlPoint. No value is written here.
 */
#include "gattdb/write_rules.h"

#include <array>
#include <iterator>
#include <vector>

#include "gattdb/uuid_row_index.h"

namespace gattdb {
namespace {

using R = WriteRule;

// Shared by seven rows, 0x2800 to 0x2803, 0x2900, 0x2904 and 0x2905, so it names a group and not
// the one type being written. These arrays have static storage, which lets the constexpr table
// hold their addresses.
constexpr char kGattReadOnly[] =
    "Write(): According to GATT spec, Service/Include/Characteristic/Characteristic Extended Properties/Characteristic Presentation Format/Characteristic Aggregate Format are Read Only.";
constexpr char kDigitalsReadOnly[] =
    "Write(): Number of Digitals is not writable.";
// The wording also mentions reading, yet the 0x2A05 row has the same kReadOnly rule as 0x2909;
// only the text tells them apart.
constexpr char kServiceChangedReadOnly[] =
    "Write(): According to GATT spec, Service Changed is not readable, not writable.";
constexpr char kTemperatureReadOnly[] =
    "Write(): According to HTP spec, Temperature measurement/Intermediate Temperature is not readable, not writable.";
// Separate from the text above, which 0x2A1C and 0x2A1E share, because for 0x2A1D it rules out
// writing and says nothing of reading.
constexpr char kTemperatureTypeReadOnly[] =
    "Write(): According to HTP spec, Temperature Type is not writable.";

// One row per 16-bit type with a rule of its own; every other type takes
// the default rule.
constexpr WriteRuleRow kRows[] = {
    {0x2800, R::kReadOnly, kGattReadOnly},
    {0x2801, R::kReadOnly, kGattReadOnly},
    {0x2802, R::kReadOnly, kGattReadOnly},
    {0x2803, R::kReadOnly, kGattReadOnly},
    {0x2900, R::kReadOnly, kGattReadOnly},
    {0x2904, R::kReadOnly, kGattReadOnly},
    {0x2905, R::kReadOnly, kGattReadOnly},
    {0x2909, R::kReadOnly, kDigitalsReadOnly},
    {0x2A05, R::kReadOnly, kServiceChangedReadOnly},
    {0x2A1C, R::kReadOnly, kTemperatureReadOnly},
    {0x2A1E, R::kReadOnly, kTemperatureReadOnly},
    {0x2A1D, R::kReadOnly, kTemperatureTypeReadOnly},
    {0x2901, R::kText, nullptr},
    {0x2A00, R::kText, nullptr},
    {0x2A24, R::kText, nullptr},
    {0x2A26, R::kText, nullptr},
    {0x2A27, R::kText, nullptr},
    {0x2A28, R::kText, nullptr},
    {0x2903, R::kFixed, nullptr},
    {0x2A06, R::kFixed, nullptr},
    {0x2A08, R::kFixed, nullptr},
    {0x2A23, R::kFixed, nullptr},
    {0x2A2B, R::kFixed, "ATT_CURRENT_TIME"},
    {0x2A0F, R::kFixed, "ATT_LOCAL_TIME_INFORMATION"},
    {0x2A14, R::kFixed, "ATT_REFERENCE_TIME_INFORMATION"},
    {0x2A11, R::kFixed, "ATT_TIME_WITH_DST"},
    {0x2A16, R::kFixed, "ATT_TIME_UPDATE_CONTROL_POINT"},
    {0x2A17, R::kFixed, "ATT_TIME_UPDATE_STATE"},
    {0x2A19, R::kFixed, "ATT_BATTERY_LEVEL"},
    {0x2A1A, R::kFixed, "ATT_BATTERY_POWER_STATE"},
    {0x2A3B, R::kFixed, "ATT_SERVICE_REQUIRED"},
    {0x2A3A, R::kFixed, "ATT_REMOVABLE"},
    {0x2A1B, R::kFixed, "ATT_BATTERY_LEVEL_STATE"},
    {0x2A3F, R::kFixed, "ATT_ALERT_STATUS"},
    {0x2A40, R::kFixed, "ATT_RINGER_CONTROL_POINT"},
    {0x2A41, R::kFixed, "ATT_RINGER_SETTING"},
    {0x2A47, R::kFixed, "ATT_SUPPORTED_NEW_ALERT_CATEGORY"},
    {0x2A46, R::kFixed, "ATT_NEW_ALERT"},
    {0x2A48, R::kFixed, "ATT_SUPPORTED_UNREAD_ALERT_CATEGORY"},
    {0x2A45, R::kFixed, "ATT_UNREAD_ALERT_STATUS"},
    {0x2A4F, R::kFixed, "ATT_SCAN_INTERVAL_WINDOW"},
    {0x2A31, R::kFixed, "ATT_SCAN_PARAMETER_REFRESH"},
    {0x2A4A, R::kFixed, "ATT_HID_INFORMATION"},
    {0x2A22, R::kVariable, "ATT_BOOT_KEYBOARD_INPUT_REPORT"},
    {0x2A33, R::kVariable, "ATT_BOOT_MOUSE_INPUT_REPORT"},
    {0x2A32, R::kVariable, "ATT_BOOT_KEYBOARD_OUTPUT_REPORT"},
    {0x2A4B, R::kFixed, "ATT_REPORT_MAP"},
    {0x2A4D, R::kVariable, "ATT_REPORT"},
    {0x2A4C, R::kFixed, "ATT_HID_CONTROL_POINT"},
    {0x2A4E, R::kFixed, "ATT_PROTOCOL_MODE"},
    {0x2A3E, R::kFixed, "ATT_NETWORK_AVAILABILITY"},
    {0x2A53, R::kFixed, "ATT_RSC_MEASUREMENT"},
    {0x2A54, R::kFixed, "ATT_RSC_FEATURE"},
    {0x2A5B, R::kFixed, "ATT_CSC_MEASUREMENT"},
    {0x2A5C, R::kFixed, "ATT_CSC_FEATURE"},
    {0x2A38, R::kFixed, "ATT_BODY_SENSOR_LOCATION"},
    {0x2A5E, R::kFixed, "ATT_PULSE_OXIMETRY_SPOT_CHECK_MEASUREMENT"},
    {0x2A5F, R::kFixed, "ATT_PULSE_OXIMETRY_CONTINUOUS_MEASUREMENT"},
    {0x2A60, R::kFixed, "ATT_PULSE_OXIMETRY_PULSATILE_EVENT"},
    {0x2A61, R::kFixed, "ATT_PULSE_OXIMETRY_FEATURES"},
    {0x2AA7, R::kFixed, "ATT_CGM_MEASUREMENT"},
    {0x2AA8, R::kFixed, "ATT_CGM_FEATURE"},
    {0x2AA4, R::kVariable, "ATT_BOND_MANAGEMENT_CONTROL_POINT"},
    {0x2A63, R::kFixed, "ATT_CYCLING_POWER_MEASUREMENT"},
    {0x2A64, R::kFixed, "ATT_CYCLING_POWER_VECTOR"},
    {0x2A65, R::kFixed, "ATT_CYCLING_POWER_FEATURE"},
    {0x2A67, R::kFixed, "ATT_LOCATION_AND_SPEED"},
    {0x2A68, R::kFixed, "ATT_NAVIGATION"},
    {0x2A69, R::kFixed, "ATT_POSITION_QUALITY"},
    {0x2A6A, R::kFixed, "ATT_LN_FEATURE"},
    {0x290A, R::kVariable, "ATT_VALUE_TRIGGER_SETTING"},
    {0x290E, R::kVariable, "ATT_TIME_TRIGGER_SETTING"},
    {0x2A56, R::kVariable, "ATT_DIGITAL"},
    {0x2A58, R::kVariable, "ATT_ANALOG"},
    {0x2A5A, R::kFixed, "ATT_AGGREGATE"},
    {0x290D, R::kVariable, "ATT_ES_TRIGGER_SETTING"},
    {0x2A9F, R::kVariable, "ATT_USER_DATA_CONTROL_POINT"},
    {0x2A87, R::kVariable, "ATT_USER_UDS_CHARACTERISTIC"},
    {0x2A8A, R::kVariable, "ATT_USER_UDS_CHARACTERISTIC"},
    {0x2A8B, R::kVariable, "ATT_USER_UDS_CHARACTERISTIC"},
    {0x2A90, R::kVariable, "ATT_USER_UDS_CHARACTERISTIC"},
    {0x2A94, R::kVariable, "ATT_USER_UDS_CHARACTERISTIC"},
    {0x2B00, R::kFixed, "ATT_INDOOR_POSITIONING_CONFIGURATION"},
    {0x2B01, R::kFixed, "ATT_LATITUDE"},
    {0x2B02, R::kFixed, "ATT_LONGITUDE"},
    {0x2B03, R::kFixed, "ATT_LOCAL_NORTH_COORDINATE"},
    {0x2B04, R::kFixed, "ATT_LOCAL_EAST_COORDINATE"},
    {0x2B05, R::kFixed, "ATT_FLOOR_NUMBER"},
    {0x2B06, R::kFixed, "ATT_ALTITUDE"},
    {0x2B07, R::kFixed, "ATT_UNCERTAINTY"},
    {0x2B08, R::kVariable, "ATT_LOCATION_NAME"},
    {0x7F11, R::kVariable, "ATT_HTTP_URI"},
    {0x7F12, R::kVariable, "ATT_HTTP_HEADERS"},
    {0x7F13, R::kFixed, "ATT_HTTP_STATUS_CODE"},
    {0x7F14, R::kVariable, "ATT_HTTP_ENTITY_BODY"},
    {0x7F15, R::kFixed, "ATT_HTTP_CONTROL_POINT"},
    {0x7F16, R::kFixed, "ATT_HTTP_SECURITY"},
    {0x2A44, R::kAlertControlPoint, "ATT_ALERT_NOTIFICATION_CONTROL_POINT"},
    {0x2AA9, R::kCgm, "ATT_CGM"},
    {0x2AAA, R::kCgm, "ATT_CGM"},
    {0x2AAB, R::kCgm, "ATT_CGM"},
    {0x2A52, R::kControlPoint, "ATT_RECORD_ACCESS_CONTROL_POINT"},
    {0x2A55, R::kControlPoint, "ATT_SC_CONTROL_POINT"},
    {0x2A62, R::kControlPoint, "ATT_PULSE_OXIMETRY_CONTROL_POINT"},
    {0x2AAC, R::kControlPoint, "ATT_CGM_SPECIFIC_OPS_CONTROL_POINT"},
    {0x2A66, R::kControlPoint, "ATT_CYCLING_POWER_CONTROL_POINT"},
    {0x2A6B, R::kControlPoint, "ATT_LN_CONTROL_POINT"},
    {0x2902, R::kConfiguration, nullptr},
    {0x2A01, R::kAppearance, nullptr},
    {0x2A02, R::kPrivacyFlag, nullptr},
    {0x2A03, R::kReconnectionAddress, nullptr},
    {0x2A04, R::kPrefConnParams, nullptr},
    {0x2A21, R::kMeasurementInterval, nullptr},
    {0x2A39, R::kHrControlPoint, nullptr},
};

// Keep this in step with the kControlPoint rows above: a type given that rule without a row here
// gets null from FindControlPoint. Types with another rule need no row, even if they are control
// points by name: 0x2A44 has kAlertControlPoint, 0x2A39 has kHrControlPoint and 0x2A4C has kFixed.
// Rows that look alike can differ in one flag, as 0x2A52 and 0x2A55 do in the first.
constexpr ControlPointRow kControlPoints[] = {
    {0x2A52, QEL_ATT_RESULT_CODE_PROFILE_0x80, true, QEL_ATT_RESULT_CODE_PROFILE_0x81, true},   // Record Access
    {0x2A55, QEL_ATT_RESULT_CODE_PROFILE_0x80, false, QEL_ATT_RESULT_CODE_PROFILE_0x81, true},  // SC
    {0x2A62, 0, false, QEL_ATT_RESULT_CODE_PROFILE_0xFD, true},                                 // Pulse Oximetry
    {0x2AAC, 0, false, QEL_ATT_RESULT_CODE_PROFILE_0xFD, true},                                 // CGM Specific Ops
    {0x2A66, QEL_ATT_RESULT_CODE_PROFILE_0xFE, false, QEL_ATT_RESULT_CODE_PROFILE_0xFD, false}, // Cycling Power
    {0x2A6B, QEL_ATT_RESULT_CODE_PROFILE_0xFE, false, QEL_ATT_RESULT_CODE_PROFILE_0xFD, false}, // LN
};

}  // namespace

// The span takes its length from the array, so a new row is counted with no further edit. It views
// the static table and stays valid for the whole run.
std::span<const WriteRuleRow> WriteRuleRows() { return kRows; }
std::span<const ControlPointRow> ControlPointRows() { return kControlPoints; }

// The table is a template argument, which works because it is a constexpr array with static
// storage; one built at run time could not be passed this way. Its rows are grouped by rule and
// not sorted by number (0x2A1E stands before 0x2A1D), so a plain binary search over them would
// miss entries.
const WriteRuleRow* FindWriteRule(uint16_t uuid) { return gattdb::FindUuidRow<kRows>(uuid); }

const ControlPointRow* FindControlPoint(uint16_t uuid) {
    // The first match wins, so a second row for the same type would never be reached. For 0x2A62
    // the scan passes 0x2A52 and 0x2A55 and returns the address of the third row, which points
    // into the static table and must not be freed.
    for (const ControlPointRow& row : kControlPoints)
        if (row.uuid == uuid) return &row;
    // Reached for a type outside the six, such as 0x2AA9 with its kCgm rule, so test the result
    // before reading a code or flag from it.
    return nullptr;
}

}  // namespace gattdb
