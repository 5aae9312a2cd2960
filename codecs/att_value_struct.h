// AttValueStruct: one decoded attribute value. The AttUuid it derives from
// names the attribute type; `value` holds one member per value format, and
// which member is valid follows from the UUID alone.
//
// A decoder writes only its own format's fields: every other octet of the
// union, and the header unless the dispatch sets it, keeps what it held, so
// callers that need defined contents clear the structure first.
//
// Ownership: the caller owns the structure. The one member that points into
// the heap is the Device Name text (deviceName.name), taken by the decoder;
// ReleaseAttValueStruct gives it back. The octet form points at constants.
// The mark `textOwnership` (in the header's padding) says whether the text
// is the decoder's: every decode into the structure clears it first and only
// the Device Name decoder sets it, so a structure reused for other values
// never has a stale or constant pointer given back.
//
// The members of each family are declared in codecs/members/<family>.h; a new
// family adds its header here and its members to the union.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/att_uuid.h"
#include "codecs/members/alerts.h"
#include "codecs/members/automation_io.h"
#include "codecs/members/battery.h"
#include "codecs/members/cgm_bond.h"
#include "codecs/members/cycling_power.h"
#include "codecs/members/declarations.h"
#include "codecs/members/environmental.h"
#include "codecs/members/health.h"
#include "codecs/members/hid.h"
#include "codecs/members/http_proxy.h"
#include "codecs/members/indoor_positioning.h"
#include "codecs/members/location_navigation.h"
#include "codecs/members/speed_cadence_oximetry.h"
#include "codecs/members/time.h"
#include "codecs/members/user_data.h"
#include "codecs/members/value_limits.h"

union AttValueUnion {
    // Declarations and descriptors.
    AttServiceValue service;  // 0x2800, 0x2801
    AttIncludeValue include;
    AttCharacteristicValue characteristic;
    AttExtendedPropertiesValue extendedProperties;
    AttTextValue userDescription;
    AttConfigurationValue clientConfiguration;
    AttConfigurationValue serverConfiguration;
    AttPresentationFormatValue presentationFormat;
    AttAggregateFormatValue aggregateFormat;
    AttValidRangeValue validRange;
    AttExternalReportReferenceValue externalReportReference;
    // GAP and GATT services, Alert Level, Tx Power Level.
    AttDeviceNameValue deviceName;
    AttAppearanceValue appearance;
    AttPrivacyFlagValue privacyFlag;
    AttReconnectionAddressValue reconnectionAddress;
    AttPreferredConnectionParametersValue preferredConnectionParameters;
    AttServiceChangedValue serviceChanged;
    AttAlertLevelValue alertLevel;
    AttTxPowerLevelValue txPowerLevel;
    // Device Information.
    AttSystemIdValue systemId;
    AttTextValue modelNumber;
    AttTextValue serialNumber;
    AttTextValue firmwareRevision;
    AttTextValue hardwareRevision;
    AttTextValue softwareRevision;
    AttTextValue manufacturerName;
    AttRegulatoryCertificationValue regulatoryCertificationDataList;
    AttPnpIdValue pnpId;
    // Health measurements.
    AttTemperatureMeasurementValue temperatureMeasurement;  // 0x2A1C
    AttTemperatureTypeValue temperatureType;                // 0x2A1D
    AttIntermediateTemperatureValue intermediateTemperature;  // 0x2A1E
    AttMeasurementIntervalValue measurementInterval;          // 0x2A21
    AttHeartRateMeasurementValue heartRateMeasurement;        // 0x2A37
    AttBodySensorLocationValue bodySensorLocation;            // 0x2A38
    AttHeartRateControlPointValue heartRateControlPoint;      // 0x2A39
    AttSensorLocationValue sensorLocation;                    // 0x2A5D
    AttBloodPressureMeasurementValue bloodPressureMeasurement;  // 0x2A35
    AttBloodPressureMeasurementValue intermediateCuffPressure;  // 0x2A36
    AttFeature16Value bloodPressureFeature;                     // 0x2A49
    AttFeature16Value glucoseFeature;                           // 0x2A51
    AttGlucoseMeasurementValue glucoseMeasurement;              // 0x2A18
    AttRecordAccessControlPointValue recordAccessControlPoint;  // 0x2A52
    AttCgmSessionRunTimeValue cgmSessionRunTime;                // 0x2AAB
    AttCgmSpecificOpsControlPointValue cgmSpecificOpsControlPoint;  // 0x2AAC
    // Time.
    AttCurrentTimeValue currentTime;                            // 0x2A2B
    AttLocalTimeInformationValue localTimeInformation;          // 0x2A0F
    AttReferenceTimeInformationValue referenceTimeInformation;  // 0x2A14
    AttTimeWithDstValue timeWithDst;                            // 0x2A11
    AttTimeUpdateControlPointValue timeUpdateControlPoint;      // 0x2A16
    AttTimeUpdateStateValue timeUpdateState;                    // 0x2A17
    // Battery.
    AttBatteryLevelValue batteryLevel;            // 0x2A19
    AttBatteryPowerStateValue batteryPowerState;  // 0x2A1A
    AttServiceRequiredValue serviceRequired;      // 0x2A3B
    AttRemovableValue removable;                  // 0x2A3A
    AttBatteryLevelStateValue batteryLevelState;  // 0x2A1B
    // Alert notification and phone alert.
    AttAlertStatusValue alertStatus;                                // 0x2A3F
    AttRingerControlPointValue ringerControlPoint;                  // 0x2A40
    AttRingerSettingValue ringerSetting;                            // 0x2A41
    AttSupportedAlertCategoryValue supportedNewAlertCategory;       // 0x2A47
    AttSupportedAlertCategoryValue supportedUnreadAlertCategory;    // 0x2A48
    AttNewAlertValue newAlert;                                      // 0x2A46
    AttUnreadAlertStatusValue unreadAlertStatus;                    // 0x2A45
    AttAlertNotificationControlPointValue alertNotificationControlPoint;  // 0x2A44
    // Scan parameters, HID, network availability.
    AttScanIntervalWindowValue scanIntervalWindow;      // 0x2A4F
    AttScanParameterRefreshValue scanParameterRefresh;  // 0x2A31
    AttHidInformationValue hidInformation;              // 0x2A4A
    AttBootReportValue bootKeyboardInputReport;         // 0x2A22
    AttBootReportValue bootKeyboardOutputReport;        // 0x2A32
    AttBootReportValue bootMouseInputReport;            // 0x2A33
    AttReportValue reportMap;                           // 0x2A4B
    AttReportValue report;                              // 0x2A4D
    AttReportReferenceValue reportReference;            // 0x2908
    AttHidControlPointValue hidControlPoint;            // 0x2A4C
    AttProtocolModeValue protocolMode;                  // 0x2A4E
    AttNetworkAvailabilityValue networkAvailability;    // 0x2A3E
    // Running and cycling speed and cadence, pulse oximetry.
    AttSpeedCadenceFeatureValue rscFeature;                       // 0x2A54
    AttSpeedCadenceFeatureValue cscFeature;                       // 0x2A5C
    AttScControlPointValue scControlPoint;                        // 0x2A55
    AttPulseOximetryFeaturesValue pulseOximetryFeatures;          // 0x2A61
    AttPulseOximetryControlPointValue pulseOximetryControlPoint;  // 0x2A62
    AttPulseOximetryConfigurationValue pulseOximetryConfiguration;
    // CGM and bond management.
    AttCgmFeatureValue cgmFeature;                                  // 0x2AA8
    AttCgmStatusValue cgmStatus;                                    // 0x2AA9
    AttCgmSessionStartTimeValue cgmSessionStartTime;                // 0x2AAA
    AttBondManagementFeatureValue bondManagementFeature;            // 0x2AA5
    AttBondManagementControlPointValue bondManagementControlPoint;  // 0x2AA4
    // Cycling power.
    AttCyclingPowerMeasurementValue cyclingPowerMeasurement;    // 0x2A63
    AttCyclingPowerVectorValue cyclingPowerVector;              // 0x2A64
    AttFeature32Value cyclingPowerFeature;                      // 0x2A65
    AttCyclingPowerControlPointValue cyclingPowerControlPoint;  // 0x2A66
    // Location and navigation.
    AttLocationAndSpeedValue locationAndSpeed;  // 0x2A67
    AttNavigationValue navigation;              // 0x2A68
    AttPositionQualityValue positionQuality;    // 0x2A69
    AttFeature32Value lnFeature;                // 0x2A6A
    AttLnControlPointValue lnControlPoint;      // 0x2A6B
    // Automation IO.
    AttDigitalValue digital;                             // 0x2A56
    AttAnalogValue analog;                               // 0x2A58
    AttAggregateValue aggregate;                         // 0x2A5A
    AttNumberOfDigitalsValue numberOfDigitals;           // 0x2909
    AttValueTriggerSettingValue valueTriggerSetting;     // 0x290A
    AttTimeTriggerSettingValue timeTriggerSetting;       // 0x290E
    // Environmental sensing.
    AttEsTriggerSettingValue esTriggerSetting;  // 0x290D
    AttEsConfigurationValue esConfiguration;    // 0x290B
    AttEsMeasurementValue esMeasurement;        // 0x290C
    AttEsUint24Value esElevation;               // 0x2A6C
    AttEsUint32Value esPressure;                // 0x2A6D
    AttEsSint16Value esTemperature;             // 0x2A6E
    AttEsUint16Value esHumidity;                // 0x2A6F
    AttEsUint16Value esTrueWindSpeed;           // 0x2A70
    AttEsUint16Value esTrueWindDirection;       // 0x2A71
    AttEsUint16Value esApparentWindSpeed;       // 0x2A72
    AttEsUint16Value esApparentWindDirection;   // 0x2A73
    AttEsUint8Value esGustFactor;               // 0x2A74
    AttEsUint24Value esPollenConcentration;     // 0x2A75
    AttEsUint8Value esUvIndex;                  // 0x2A76
    AttEsUint16Value esIrradiance;              // 0x2A77
    AttEsUint16Value esRainfall;                // 0x2A78
    AttEsSint8Value esWindChill;                // 0x2A79
    AttEsSint8Value esHeatIndex;                // 0x2A7A
    AttEsSint8Value esDewPoint;                 // 0x2A7B
    AttEsUint8Value esTrend;                    // 0x2A7C
    AttEsUint8Value esBarometricPressureTrend;  // 0x2AA3
    AttEsUint16Value esMagneticDeclination;     // 0x2A2C
    AttEsMagneticFluxDensity2DValue esMagneticFluxDensity2D;  // 0x2AA0
    AttEsMagneticFluxDensity3DValue esMagneticFluxDensity3D;  // 0x2AA1
    // Weight scale, body composition, user data.
    AttFeature32Value weightScaleFeature;      // 0x2A9E
    AttFeature32Value bodyCompositionFeature;  // 0x2A9B
    AttUserTextValue firstName;                // 0x2A8A
    AttUserTextValue lastName;                 // 0x2A90
    AttUserTextValue emailAddress;             // 0x2A87
    AttUserTextValue language;                 // 0x2AA2
    AttUserUint8Value age;                     // 0x2A80
    AttUserUint8Value gender;                  // 0x2A8C
    AttUserUint16Value weight;                 // 0x2A98
    AttUserUint16Value height;                 // 0x2A8E
    AttUserUint8Value vo2Max;                  // 0x2A96
    AttUserUint8Value heartRateMax;            // 0x2A8D
    AttUserUint8Value restingHeartRate;        // 0x2A92
    AttUserUint8Value maximumRecommendedHeartRate;  // 0x2A91
    AttUserUint8Value aerobicThreshold;             // 0x2A7F
    AttUserUint8Value anaerobicThreshold;           // 0x2A83
    AttUserUint8Value sportTypeForThresholds;       // 0x2A93
    AttDateOfAssessmentValue dateOfThresholdAssessment;  // 0x2A86
    AttUserUint16Value waistCircumference;          // 0x2A97
    AttUserUint16Value hipCircumference;            // 0x2A8F
    AttUserUint8Value fatBurnLowerLimit;            // 0x2A88
    AttUserUint8Value fatBurnUpperLimit;            // 0x2A89
    AttUserUint8Value aerobicLowerLimit;            // 0x2A7E
    AttUserUint8Value aerobicUpperLimit;            // 0x2A84
    AttUserUint8Value anaerobicLowerLimit;          // 0x2A81
    AttUserUint8Value anaerobicUpperLimit;          // 0x2A82
    AttFiveZoneLimitsValue fiveZoneLimits;          // 0x2A8B
    AttThreeZoneLimitsValue threeZoneLimits;        // 0x2A94
    AttUserUint8Value twoZoneLimit;                 // 0x2A95
    AttDatabaseChangeIncrementValue databaseChangeIncrement;  // 0x2A99
    AttUserUint8Value userIndex;                              // 0x2A9A
    AttDateOfBirthValue dateOfBirth;                          // 0x2A85
    // Indoor positioning.
    AttIpsConfigurationValue indoorPositioningConfiguration;  // 0x2B00
    AttIpsCoordinateValue latitude;                           // 0x2B01
    AttIpsCoordinateValue longitude;                          // 0x2B02
    AttIpsLocalCoordinateValue localNorthCoordinate;          // 0x2B03
    AttIpsLocalCoordinateValue localEastCoordinate;           // 0x2B04
    AttIpsFloorNumberValue floorNumber;                       // 0x2B05
    AttIpsAltitudeValue altitude;                             // 0x2B06
    AttIpsUncertaintyValue uncertainty;                       // 0x2B07
    AttLocationNameValue locationName;                        // 0x2B08
    // HTTP proxy.
    AttHttpTextValue httpUri;                   // 0x7F11
    AttHttpTextValue httpHeaders;               // 0x7F12
    AttHttpStatusCodeValue httpStatusCode;      // 0x7F13
    AttHttpTextValue httpEntityBody;            // 0x7F14
    AttHttpControlPointValue httpControlPoint;  // 0x7F15
    AttHttpSecurityValue httpSecurity;          // 0x7F16
    // Fallback forms.
    AttOctetStringValue octetString;
    AttPlaceholderValue placeholder;
    // The raw octets of the union, for the codec engine.
    uint8_t octets[codec::kValueUnionOctets];
};

struct AttValueStruct : AttUuid {
    uint32_t textOwnership;  // kAttValueOwnsText when deviceName.name is the decoder's
    AttValueUnion value;
};

// The mark's value while the structure owns its Device Name text; any other
// value (zero, or whatever an uninitialised structure holds) owns nothing.
inline constexpr uint32_t kAttValueOwnsText = 0x4F574E44;  // "OWND"

static_assert(sizeof(AttValueUnion) == codec::kValueUnionOctets, "the union is as large as its largest member");
static_assert(sizeof(AttValueUnion) >= sizeof(AttValidRangeValue));
static_assert(sizeof(AttValueStruct) == sizeof(AttUuid) + 4 + codec::kValueUnionOctets, "header, then the 8-aligned union");

// Gives back the Device Name text of a structure whose header names 0x2A00
// (16-bit form) and whose mark says the text is its own, then sets the
// pointer to null and clears the mark; does nothing otherwise or for a null
// pointer.
void ReleaseAttValueStruct(AttValueStruct* value);

// Whether value owns its Device Name text (false for a null pointer).
bool AttValueOwnsText(const AttValueStruct* value);
// Sets or clears the mark; for code that gives a structure a text of its own
// (a copy) or hands its text to another owner.
void SetAttValueOwnsText(AttValueStruct* value, bool owns);
