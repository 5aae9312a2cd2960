// The dispatch rows. A row whose case has no converter yet (marked
// "pending") writes its label and stores or encodes nothing until its
// family's formats are added; a family adds its converters to formats.h and
// fills the row's decoder and encoder.
#include "codecs/dispatch_table.h"

#include <algorithm>

#include "codecs/formats.h"
#include "platform/common/log_handler.h"

namespace codec {
namespace {

// clang-format off
// uuid, decoder label, its category, cases, encoder label, decoder, encoder, fixed length
constexpr DispatchRow kRows[] = {
    {0x2800, "ATT_PRIMARY_SERVICE", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueService, &formats::kEncodeService, 2},
    {0x2801, "ATT_SECONDARY_SERVICE", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueService, &formats::kEncodeService, 2},
    {0x2802, "ATT_INCLUDE", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kConvertValueInclude, nullptr, 6},
    {0x2803, "ATT_CHARACTERISTIC", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueCharacteristic, &formats::kEncodeCharacteristic, 5},
    {0x2900, "ATT_CHARACTERISTIC_EXTENDED_PROPERTIES", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kConvertValueCharacteristicExtenedProperties, nullptr, 2},
    {0x2901, "ATT_CHARACTERISTIC_USER_DESCRIPTION", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kConvertValueText, nullptr, -1},
    {0x2902, "ATT_CLIENT_CHARACTERISTIC_CONFIGURATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueClientCharacteristicConfiguration, &formats::kEncodeConfiguration, 2},
    {0x2903, "ATT_SERVER_CHARACTERISTIC_CONFIGURATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueServerCharacteristicConfiguration, &formats::kEncodeConfiguration, 2},
    {0x2904, "ATT_CHARACTERISTIC_PRESENTATION_FORMAT", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueCharacteristicPresentationFormat, &formats::kEncodePresentationFormat, 7},
    {0x2905, "ATT_CHARACTERISTIC_AGGREGATE_FORMAT", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kConvertValueCharacteristicAggregateFormat, nullptr, -1},
    {0x2906, "ATT_VALID_RANGE", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeValidRange, &formats::kEncodeValidRange, 4},
    {0x2907, "ATT_EXTERNAL_REPORT_REFERENCE", kvlog::kExports, kDecodeCase, nullptr, &formats::kDecodeExternalReportReference, nullptr, -1},
    {0x2908, "ATT_REPORT_REFERENCE", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2909, "ATT_NUMBER_OF_DIGITALS", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, 1}, // pending
    {0x290A, "ATT_VALUE_TRIGGER_SETTING", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x290B, "ATT_ES_CONFIGURATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_CONFIGURATION", nullptr, nullptr, -1}, // pending
    {0x290C, "ATT_ES_MEASUREMENT_DESCRIPTOR", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_MEASUREMENT_DESCRIPTOR", nullptr, nullptr, -1}, // pending
    {0x290D, "ATT_ES_TRIGGER_SETTING", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_TRIGGER_SETTING", nullptr, nullptr, -1}, // pending
    {0x290E, "ATT_TIME_TRIGGER_SETTING", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A00, "ATT_DEVICE_NAME", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeDeviceName, &formats::kEncodeDeviceName, -1},
    {0x2A01, "ATT_APPEARANCE", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kConvertValueAppearance, nullptr, 2},
    {0x2A02, "ATT_PRIVACY_FLAG", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValuePrivacyFlag, &formats::kEncodeOneOctet, 1},
    {0x2A03, "ATT_RECONNECTION_ADDRESS", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueReconnectionAddress, &formats::kEncodeReconnectionAddress, 6},
    {0x2A04, "ATT_PERIPHERAL_PREFERRED_CONNECTION_PARAMETERS", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValuePreferredConectionParameters, &formats::kEncodePreferredConnectionParameters, 8},
    {0x2A05, "ATT_SERVICE_CHANGED", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kConvertValueServiceChanged, &formats::kEncodeServiceChanged, 4},
    {0x2A06, "ATT_ALERT_LEVEL", kvlog::kExports, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeAlertLevel, &formats::kEncodeOneOctet, 1},
    {0x2A07, "ATT_TX_POWER_LEVEL", kvlog::kExports, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeTxPowerLevel, &formats::kEncodeOneOctet, 1},
    {0x2A08, nullptr, kvlog::kDatabase, 0, nullptr, nullptr, nullptr, 7},
    {0x2A0F, "ATT_LOCAL_TIME_INFORMATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LOCAL_TIME_INFORMATION", nullptr, nullptr, 2}, // pending
    {0x2A11, "ATT_TIME_WITH_DST", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_TIME_WITH_DST", nullptr, nullptr, 8}, // pending
    {0x2A14, "ATT_REFERENCE_TIME_INFORMATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_REFERENCE_TIME_INFORMATION", nullptr, nullptr, 4}, // pending
    {0x2A16, "ATT_TIME_UPDATE_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_TIME_UPDATE_CONTROL_POINT", nullptr, nullptr, 1}, // pending
    {0x2A17, "ATT_TIME_UPDATE_STATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_TIME_UPDATE_STATE", nullptr, nullptr, 2}, // pending
    {0x2A18, "ATT_GLUCOSE_MEASUREMENT", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A19, "ATT_BATTERY_LEVEL", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BATTERY_LEVEL", nullptr, nullptr, 1}, // pending
    {0x2A1A, "ATT_BATTERY_POWER_STATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BATTERY_POWER_STATE", nullptr, nullptr, 1}, // pending
    {0x2A1B, "ATT_BATTERY_LEVEL_STATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BATTERY_LEVEL_STATE", nullptr, nullptr, 2}, // pending
    {0x2A1C, "ATT_TEMPERATURE_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A1D, "ATT_MEASUREMENT_SITE", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, nullptr, nullptr, 1}, // pending
    {0x2A1E, nullptr, kvlog::kDatabase, kEncodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A21, "ATT_MEASUREMENT_INTERVAL", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, nullptr, nullptr, 2}, // pending
    {0x2A22, "ATT_BOOT_KEYBOARD_INPUT_REPORT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BOOT_KEYBOARD_INPUT_REPORT", nullptr, nullptr, -1}, // pending
    {0x2A23, "ATT_SYSTEM_ID", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeSystemId, &formats::kEncodeSystemId, 8},
    {0x2A24, "ATT_MODEL_NUMBER", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeModelNumber, &formats::kEncodeText, -1},
    {0x2A25, "ATT_SERIAL_NUMBER", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodeSerialNumber, nullptr, -1},
    {0x2A26, "ATT_FIRMWARE_REVISION", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeFirmwareRevision, &formats::kEncodeText, -1},
    {0x2A27, "ATT_HARDWARE_REVISION", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeHardwareRevision, &formats::kEncodeText, -1},
    {0x2A28, "ATT_SOFTWARE_REVISION", kvlog::kDatabase, kDecodeCase | kEncodeCase, nullptr, &formats::kDecodeSoftwareRevision, &formats::kEncodeText, -1},
    {0x2A29, "ATT_MANUFACTURER_NAME", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodeManufacturerName, nullptr, -1},
    {0x2A2A, "ATT_IEEE_11073_20601_REGULATORY_CERTIFICATION_DATA_LIST", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodeRegulatoryCertification, nullptr, -1},
    {0x2A2B, "ATT_CURRENT_TIME", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CURRENT_TIME", nullptr, nullptr, 10}, // pending
    {0x2A2C, "ATT_ES_MAGNETIC_DECLINATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_MAGNETIC_DECLINATION", nullptr, nullptr, 2}, // pending
    {0x2A31, "ATT_SCAN_PARAMETER_REFRESH", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SCAN_PARAMETER_REFRESH", nullptr, nullptr, -1}, // pending
    {0x2A32, "ATT_BOOT_KEYBOARD_OUTPUT_REPORT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BOOT_KEYBOARD_OUTPUT_REPORT", nullptr, nullptr, -1}, // pending
    {0x2A33, "ATT_BOOT_MOUSE_INPUT_REPORT", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A35, "ATT_BLOOD_PRESSURE_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BLOOD_PRESSURE_MEASUREMENT", nullptr, nullptr, -1}, // pending
    {0x2A36, "ATT_INTERMEDIATE_CUFF_PRESSURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_INTERMEDIATE_CUFF_PRESSURE", nullptr, nullptr, -1}, // pending
    {0x2A37, "ATT_HEART_RATE_MEASUREMENT", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A38, "ATT_BODY_SENSOR_LOCATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BODY_SENSOR_LOCATION", nullptr, nullptr, 1}, // pending
    {0x2A39, "ATT_HEART_RATE_CONTROL_POINT", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, 1}, // pending
    {0x2A3A, "ATT_REMOVABLE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_REMOVABLE", nullptr, nullptr, 1}, // pending
    {0x2A3B, "ATT_SERVICE_REQUIRED", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SERVICE_REQUIRED", nullptr, nullptr, 1}, // pending
    {0x2A3E, "ATT_NETWORK_AVAILABILITY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_NETWORK_AVAILABILITY", nullptr, nullptr, 1}, // pending
    {0x2A3F, "ATT_ALERT_STATUS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ALERT_STATUS", nullptr, nullptr, 1}, // pending
    {0x2A40, "ATT_RINGER_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_RINGER_CONTROL_POINT", nullptr, nullptr, 1}, // pending
    {0x2A41, "ATT_RINGER_SETTING", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_RINGER_SETTING", nullptr, nullptr, 1}, // pending
    {0x2A44, "ATT_ALERT_NOTIFICATION_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ALERT_NOTIFICATION_CONTROL_POINT", nullptr, nullptr, 2}, // pending
    {0x2A45, "ATT_UNREAD_ALERT_STATUS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_UNREAD_ALERT_STATUS", nullptr, nullptr, 2}, // pending
    {0x2A46, "ATT_NEW_ALERT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_NEW_ALERT", nullptr, nullptr, -1}, // pending
    {0x2A47, "ATT_SUPPORTED_NEW_ALERT_CATEGORY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SUPPORTED_NEW_ALERT_CATEGORY", nullptr, nullptr, 2}, // pending
    {0x2A48, "ATT_SUPPORTED_UNREAD_ALERT_CATEGORY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SUPPORTED_UNREAD_ALERT_CATEGORY", nullptr, nullptr, 2}, // pending
    {0x2A49, "ATT_BLOOD_PRESSURE_FEATURE", kvlog::kExports, kDecodeCase | kEncodeCase, nullptr, nullptr, nullptr, 2}, // pending
    {0x2A4A, "ATT_HID_INFORMATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HID_INFORMATION", nullptr, nullptr, 4}, // pending
    {0x2A4B, "ATT_REPORT_MAP", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_REPORT_MAP", nullptr, nullptr, -1}, // pending
    {0x2A4C, "ATT_HID_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HID_CONTROL_POINT", nullptr, nullptr, 1}, // pending
    {0x2A4D, "ATT_REPORT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_REPORT", nullptr, nullptr, -1}, // pending
    {0x2A4E, "ATT_PROTOCOL_MODE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_PROTOCOL_MODE", nullptr, nullptr, 1}, // pending
    {0x2A4F, "ATT_SCAN_INTERVAL_WINDOW", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SCAN_INTERVAL_WINDOW", nullptr, nullptr, -1}, // pending
    {0x2A50, "ATT_PNP_ID", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodePnpId, nullptr, 7},
    {0x2A51, "ATT_GLUCOSE_FEATURE", kvlog::kExports, kDecodeCase | kEncodeCase, "ATT_GLUCOSE_FEATURE", nullptr, nullptr, 2}, // pending
    {0x2A52, "ATT_RECORD_ACCESS_CONTROL_POINT", kvlog::kExports, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2A53, "ATT_RSC_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase | kLabelOnly, "ATT_RSC_MEASUREMENT", nullptr, nullptr, -1},
    {0x2A54, "ATT_RSC_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_RSC_FEATURE", nullptr, nullptr, 2}, // pending
    {0x2A55, "ATT_SC_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SC_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x2A56, "ATT_DIGITAL", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_DIGITAL", nullptr, nullptr, -1}, // pending
    {0x2A58, "ATT_ANALOG", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ANALOG", nullptr, nullptr, 2}, // pending
    {0x2A5A, "ATT_AGGREGATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_AGGREGATE", nullptr, nullptr, -1}, // pending
    {0x2A5C, "ATT_CSC_FEATURE", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, 2}, // pending
    {0x2A5D, "ATT_SENSOR_LOCATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SENSOR_LOCATION", nullptr, nullptr, 1}, // pending
    {0x2A5E, "ATT_PULSE_OXIMETRY_SPOT_CHECK_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase | kLabelOnly, "ATT_PULSE_OXIMETRY_SPOT_CHECK_MEASUREMENT", nullptr, nullptr, -1},
    {0x2A5F, "ATT_PULSE_OXIMETRY_CONTINUOUS_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase | kLabelOnly, "ATT_PULSE_OXIMETRY_CONTINUOUS_MEASUREMENT", nullptr, nullptr, -1},
    {0x2A60, "ATT_PULSE_OXIMETRY_PULSATILE_EVENT", kvlog::kDatabase, kDecodeCase | kEncodeCase | kLabelOnly, "ATT_PULSE_OXIMETRY_PULSATILE_EVENT", nullptr, nullptr, -1},
    {0x2A61, "ATT_PULSE_OXIMETRY_FEATURES", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_PULSE_OXIMETRY_FEATURES", nullptr, nullptr, -1}, // pending
    {0x2A62, "ATT_PULSE_OXIMETRY_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_PULSE_OXIMETRY_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x2A63, "ATT_CYCLING_POWER_MEASUREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CYCLING_POWER_MEASUREMENT", nullptr, nullptr, -1}, // pending
    {0x2A64, "ATT_CYCLING_POWER_VECTOR", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CYCLING_POWER_VECTOR", nullptr, nullptr, -1}, // pending
    {0x2A65, "ATT_CYCLING_POWER_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CYCLING_POWER_FEATURE", nullptr, nullptr, 4}, // pending
    {0x2A66, "ATT_CYCLING_POWER_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CYCLING_POWER_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x2A67, "ATT_LOCATION_AND_SPEED", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LOCATION_AND_SPEED", nullptr, nullptr, -1}, // pending
    {0x2A68, "ATT_NAVIGATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_NAVIGATION", nullptr, nullptr, -1}, // pending
    {0x2A69, "ATT_POSITION_QUALITY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_POSITION_QUALITY", nullptr, nullptr, -1}, // pending
    {0x2A6A, "ATT_LN_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LN_FEATURE", nullptr, nullptr, 4}, // pending
    {0x2A6B, "ATT_LN_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LN_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x2A6C, "ATT_ES_ELEVATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_ELEVATION", nullptr, nullptr, 3}, // pending
    {0x2A6D, "ATT_ES_PRESSURE", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, 4}, // pending
    {0x2A6E, "ATT_ES_TEMPERATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_TEMPERATURE", nullptr, nullptr, 2}, // pending
    {0x2A6F, "ATT_ES_HUMIDITY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_HUMIDITY", nullptr, nullptr, 2}, // pending
    {0x2A70, "ATT_ES_TRUE_WIND_SPEED", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_TRUE_WIND_SPEED", nullptr, nullptr, 2}, // pending
    {0x2A71, "ATT_ES_TRUE_WIND_DIRECTION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_TRUE_WIND_DIRECTION", nullptr, nullptr, 2}, // pending
    {0x2A72, "ATT_ES_APPARENT_WIND_SPEED", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_APPARENT_WIND_SPEED", nullptr, nullptr, 2}, // pending
    {0x2A73, "ATT_ES_APPARENT_WIND_DIRECTION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_APPARENT_WIND_DIRECTION", nullptr, nullptr, 2}, // pending
    {0x2A74, "ATT_ES_GUST_FACTOR", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_GUST_FACTOR", nullptr, nullptr, 1}, // pending
    {0x2A75, "ATT_ES_POLLEN_CONCENTRATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_POLLEN_CONCENTRATION", nullptr, nullptr, 3}, // pending
    {0x2A76, "ATT_ES_UV_INDEX", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_UV_INDEX", nullptr, nullptr, 1}, // pending
    {0x2A77, "ATT_ES_IRRADIANCE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_IRRADIANCE", nullptr, nullptr, 2}, // pending
    {0x2A78, "ATT_ES_RAINFALL", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_RAINFALL", nullptr, nullptr, 2}, // pending
    {0x2A79, "ATT_ES_WIND_CHILL", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_WIND_CHILL", nullptr, nullptr, 1}, // pending
    {0x2A7A, "ATT_ES_HEAT_INDEX", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_HEAT_INDEX", nullptr, nullptr, 1}, // pending
    {0x2A7B, "ATT_ES_DEW_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_DEW_POINT", nullptr, nullptr, 1}, // pending
    {0x2A7C, "ATT_ES_TREND", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_TREND", nullptr, nullptr, 1}, // pending
    {0x2A7E, "ATT_AEROBIC_LOWER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_AEROBIC_LOWER", nullptr, nullptr, -1}, // pending
    {0x2A7F, "ATT_MAX_AEROBIC_THRESHOLD", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_AEROBIC_THRESHOLD", nullptr, nullptr, -1}, // pending
    {0x2A80, "ATT_AGE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_AGE", nullptr, nullptr, 1}, // pending
    {0x2A81, "ATT_ANAEROBIC_LOWER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ANAEROBIC_LOWER", nullptr, nullptr, 1}, // pending
    {0x2A82, "ATT_ANAEROBIC_UPPER", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, 1}, // pending
    {0x2A83, "ATT_MAX_ANAEROBIC_THRESHOLD", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ANAEROBIC_THRESHOLD", nullptr, nullptr, 1}, // pending
    {0x2A84, "ATT_AEROBIC_UPPER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_AEROBIC_UPPER", nullptr, nullptr, 1}, // pending
    {0x2A85, "ATT_DATE_OF_BIRTH", kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodeDateOfBirth, nullptr, 4},
    {0x2A86, "ATT_DATE_OF_ASSESSMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_DATE_OF_ASSESSMENT", nullptr, nullptr, 4}, // pending
    {0x2A87, "ATT_EMAIL_ADDRESS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_EMAIL_ADDRESS", nullptr, nullptr, -1}, // pending
    {0x2A88, "ATT_FAT_BURN_LOWER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_FAT_BURN_LOWER", nullptr, nullptr, 1}, // pending
    {0x2A89, "ATT_FAT_BURN_UPPER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_FAT_BURN_UPPER", nullptr, nullptr, 1}, // pending
    {0x2A8A, "ATT_FIRST_NAME", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_FIRST_NAME", nullptr, nullptr, -1}, // pending
    {0x2A8B, "ATT_FIVE_ZONE_LIMITS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_FIVE_ZONE_LIMITS", nullptr, nullptr, 4}, // pending
    {0x2A8C, "ATT_GENDER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_GENDER", nullptr, nullptr, 1}, // pending
    {0x2A8D, "ATT_HEART_RATE_MAX", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HEART_RATE_MAX", nullptr, nullptr, 1}, // pending
    {0x2A8E, "ATT_HEIGHT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HEIGHT", nullptr, nullptr, 2}, // pending
    {0x2A8F, "ATT_HIP_CIRCUMFERENCE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HIP_CIRCUMFERENCE", nullptr, nullptr, 2}, // pending
    {0x2A90, "ATT_LAST_NAME", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LAST_NAME", nullptr, nullptr, -1}, // pending
    {0x2A91, "ATT_MAX_RECOMMENDED_HEART_RATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_MAX_RECOMMENDED_HEART_RATE", nullptr, nullptr, 1}, // pending
    {0x2A92, "ATT_RESTING_HEART_RATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_RESTING_HEART_RATE", nullptr, nullptr, 1}, // pending
    {0x2A93, "ATT_SPORT_TYPE_FOR_THRESHOLD", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_SPORT_TYPE_FOR_THRESHOLD", nullptr, nullptr, 1}, // pending
    {0x2A94, "ATT_THREE_ZONE_LIMITS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_THREE_ZONE_LIMITS", nullptr, nullptr, 2}, // pending
    {0x2A95, "ATT_TWO_ZONE_LIMITS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_TWO_ZONE_LIMITS", nullptr, nullptr, 1}, // pending
    {0x2A96, "ATT_VO2_MAX", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_VO2_MAX", nullptr, nullptr, 1}, // pending
    {0x2A97, "ATT_WAIST_CIRCUMFERENCE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_WAIST_CIRCUMFERENCE", nullptr, nullptr, 2}, // pending
    {0x2A98, "ATT_WEIGHT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_WEIGHT", nullptr, nullptr, 2}, // pending
    {0x2A99, "ATT_DATABASE_CHANGE_INCREMENT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_DATABASE_CHANGE_INCREMENT", nullptr, nullptr, 4}, // pending
    {0x2A9A, "ATT_USER_INDEX", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_MULTIUSER_INDEX", nullptr, nullptr, 1}, // pending
    {0x2A9B, "ATT_BODY_COMPOSITION_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BODY_COMPOSITION_FEATURE", nullptr, nullptr, 4}, // pending
    {0x2A9E, "ATT_WEIGHT_SCALE_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_WEIGHT_SCALE_FEATURE", nullptr, nullptr, 4}, // pending
    {0x2AA0, "ATT_ES_MAGNETIC_FLUX_DENSITY_2D", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_MAGNETIC_FLUX_DENSITY_2D", nullptr, nullptr, 4}, // pending
    {0x2AA1, "ATT_ES_MAGNETIC_FLUX_DENSITY_3D", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_MAGNETIC_FLUX_DENSITY_3D", nullptr, nullptr, 6}, // pending
    {0x2AA2, "ATT_LANGUAGE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LANGUAGE", nullptr, nullptr, -1}, // pending
    {0x2AA3, "ATT_ES_BAROMETRIC_PRESSURE_TREND", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ES_BAROMETRIC_PRESSURE_TREND", nullptr, nullptr, 1}, // pending
    {0x2AA4, "ATT_BOND_MANAGEMENT_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BOND_MANAGEMENT_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x2AA5, "ATT_BOND_MANAGEMENT_FEATURE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_BOND_MANAGEMENT_FEATURE", nullptr, nullptr, -1}, // pending
    {0x2AA8, "ATT_CGM_FEATURESS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_CGM_FEATURE", nullptr, nullptr, -1}, // pending
    {0x2AA9, "ATT_CGM_STATUS", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2AAA, "ATT_CGM_SESSION_START_TIME", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2AAB, "ATT_CGM_SESSION_RUN_TIME", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2AAC, "ATT_CGM_SPECIFIC_OPS_CONTROL_POINT", kvlog::kDatabase, kDecodeCase, nullptr, nullptr, nullptr, -1}, // pending
    {0x2B00, "ATT_INDOOR_POSITIONING_CONFIGURATION", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_INDOOR_POSITIONING_CONFIGURATION", nullptr, nullptr, -1}, // pending
    {0x2B01, "ATT_LATITUDE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LATITUDE", nullptr, nullptr, -1}, // pending
    {0x2B02, "ATT_LONGITUDE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LONGITUDE", nullptr, nullptr, -1}, // pending
    {0x2B03, "ATT_LOCAL_NORTH_COORDINATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LOCAL_NORTH_COORDINATE", nullptr, nullptr, -1}, // pending
    {0x2B04, "ATT_LOCAL_EAST_COORDINATE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LOCAL_EAST_COORDINATE", nullptr, nullptr, -1}, // pending
    {0x2B05, "ATT_FLOOR_NUMBER", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_FLOOR_NUMBER", nullptr, nullptr, -1}, // pending
    {0x2B06, "ATT_ALTITUDE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_ALTITUDE", nullptr, nullptr, -1}, // pending
    {0x2B07, "ATT_UNCERTAINTY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_UNCERTAINTY", nullptr, nullptr, -1}, // pending
    {0x2B08, "ATT_LOCATION_NAME", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_LOCATION_NAME", nullptr, nullptr, -1}, // pending
    {0x3422, nullptr, kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodePlaceholder, nullptr, -1},
    {0x4509, nullptr, kvlog::kDatabase, kDecodeCase, nullptr, &formats::kDecodePlaceholder, nullptr, -1},
    {0x7F11, "ATT_HTTP_URI", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_URI", nullptr, nullptr, -1}, // pending
    {0x7F12, "ATT_HTTP_HEADERS", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_HEADERS", nullptr, nullptr, -1}, // pending
    {0x7F13, "ATT_HTTP_STATUS_CODE", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_STATUS_CODE", nullptr, nullptr, -1}, // pending
    {0x7F14, "ATT_HTTP_ENTITY_BODY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_ENTITY_BODY", nullptr, nullptr, -1}, // pending
    {0x7F15, "ATT_HTTP_CONTROL_POINT", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_CONTROL_POINT", nullptr, nullptr, -1}, // pending
    {0x7F16, "ATT_HTTP_SECURITY", kvlog::kDatabase, kDecodeCase | kEncodeCase, "ATT_HTTP_SECURITY", nullptr, nullptr, -1}, // pending
};
// clang-format on

static_assert(std::is_sorted(std::begin(kRows), std::end(kRows),
                             [](const DispatchRow& a, const DispatchRow& b) { return a.uuid < b.uuid; }));

}  // namespace

// Gives the whole table in ascending UUID order, and the rows stay valid for the life of the
// process. Not every row can convert: 0x2A08 has no cases and serves only its fixed length of 7,
// 0x2A1E has an encoding case but no decoding one, and pending and kLabelOnly rows have null
// converters. A caller walking the rows must test the case bits and both converter pointers for
// itself. The two labels are separate texts too; 0x2A7F, for example, has different ones for
// decoding and encoding.
std::span<const DispatchRow> DispatchRows() { return kRows; }

// Finds a row by binary search, which is correct only while kRows stays sorted; the static_assert
// above breaks the build when a row is added out of place. That check compares with <, so two
// neighbouring rows with the same UUID would pass it, and the search would return the first of
// them. Null means the UUID has no row at all. A row that is found may still lack a decoder, an
// encoder or a fixed length (-1), so finding one does not mean the value can be converted.
const DispatchRow* FindDispatchRow(uint16_t uuid) {
    // One past the last row, which is also what the search returns for a UUID above the last one,
    // such as 0x7F17; it must not be dereferenced.
    const auto* end = std::end(kRows);
    // Gives the first row whose UUID is not below the key, which need not be a match: 0x2A09 has
    // no row, so the search stops at 0x2A0F.
    const auto* found =
        std::lower_bound(std::begin(kRows), end, uuid, [](const DispatchRow& row, uint16_t key) { return row.uuid < key; });
    // The end test has to come first, since found->uuid may only be read for a real row. The
    // equality test then turns a near miss, like 0x2A09 landing on 0x2A0F, into null instead of
    // the neighbour's row.
    return (found != end && found->uuid == uuid) ? found : nullptr;
}

}  // namespace codec
