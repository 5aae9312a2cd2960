// Decoded members of the health measurement characteristics: Health
// Thermometer, Heart Rate, Blood Pressure, Glucose, two CGM characteristics,
// Body Sensor Location and Sensor Location.
//
// Every member lies at the start of AttValueStruct::value; fields hold the
// value's octets in host order (little-endian, as on the air). "Raw" 4-octet
// fields held in a float are bit copies, not conversions. Several layouts are
// this system's own (the blood pressure pressure and pulse rate widths).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Temperature Measurement (0x2A1C).
struct AttTemperatureMeasurementValue {
    uint8_t flags;
    float temperature;     // 4 raw octets
    uint8_t timeStamp[7];  // year (2), month, day, hours, minutes, seconds
    uint8_t temperatureType;
};

// Temperature Type (0x2A1D): the decoder copies the whole value (up to 512
// octets) from here on; the first octet is the type.
struct AttTemperatureTypeValue {
    uint8_t type;
    uint8_t tail[codec::kMaxValueOctets - 1];
};

// Intermediate Temperature (0x2A1E): encoded only, as three raw octets.
struct AttIntermediateTemperatureValue {
    uint8_t octets[3];
};

// Measurement Interval (0x2A21): the decoder copies the whole value.
struct AttMeasurementIntervalValue {
    uint16_t interval;
    uint8_t tail[codec::kMaxValueOctets - 2];
};

// Heart Rate Measurement (0x2A37).
struct AttHeartRateMeasurementValue {
    uint8_t flags;
    uint16_t heartRate;  // an 8-bit rate is widened
    uint16_t energyExpended;
    uint16_t rrInterval;
};

// Body Sensor Location (0x2A38): the decoder copies the whole value.
struct AttBodySensorLocationValue {
    uint8_t location;
    uint8_t tail[codec::kMaxValueOctets - 1];
};

// Heart Rate Control Point (0x2A39): the decoder copies the whole value.
struct AttHeartRateControlPointValue {
    uint8_t value;
    uint8_t tail[codec::kMaxValueOctets - 1];
};

// Sensor Location (0x2A5D).
struct AttSensorLocationValue {
    uint8_t location;
};

// Blood Pressure Measurement (0x2A35) and Intermediate Cuff Pressure (0x2A36).
struct AttBloodPressureMeasurementValue {
    uint8_t flags;
    float pressure;        // 4 raw octets
    uint8_t timeStamp[7];  // flag 0x02
    uint8_t pulseRate[4];  // flag 0x04, 4 raw octets
    uint8_t userId;        // flag 0x08
    uint16_t measurementStatus;  // flag 0x10
};

// Blood Pressure Feature (0x2A49), Glucose Feature (0x2A51).
struct AttFeature16Value {
    uint16_t feature;
};

// Glucose Measurement (0x2A18).
struct AttGlucoseMeasurementValue {
    uint8_t flags;
    uint16_t sequenceNumber;
    uint8_t baseTime[7];
    uint8_t timeOffset[2];      // flag 0x01
    float concentrationKgPerL;  // flag 0x02 without 0x04, from an SFLOAT
    float concentrationMolPerL;  // flags 0x02 and 0x04
    uint8_t type;                // high nibble of the type-sample location octet
    uint8_t sampleLocation;      // low nibble
    uint16_t sensorStatusAnnunciation;  // flag 0x08
};

// Record Access Control Point (0x2A52).
struct AttRecordAccessControlPointValue {
    static constexpr std::size_t kOperandOctets = 18;
    uint8_t opCode;
    uint8_t operatorCode;
    uint8_t operand[kOperandOctets];
    uint8_t operandLength;
};

// CGM Session Run Time (0x2AAB).
struct AttCgmSessionRunTimeValue {
    uint16_t runTime;
};

// CGM Specific Ops Control Point (0x2AAC).
struct AttCgmSpecificOpsControlPointValue {
    static constexpr std::size_t kOperandOctets = 18;
    uint8_t opCode;
    uint8_t operand[kOperandOctets];
    uint8_t operandLength;
};

static_assert(offsetof(AttTemperatureMeasurementValue, timeStamp) == 8);
static_assert(offsetof(AttGlucoseMeasurementValue, concentrationKgPerL) == 16);
static_assert(sizeof(AttTemperatureTypeValue) == codec::kMaxValueOctets);
