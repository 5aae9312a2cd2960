// Decoded members of the cycling power characteristics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Cycling Power Measurement (0x2A63). The extreme angles take three octets
// each, this system's own layout.
struct AttCyclingPowerMeasurementValue {
    uint16_t flags;
    int16_t instantaneousPower;
    uint8_t pedalPowerBalance;            // 0x0001
    uint16_t accumulatedTorque;           // 0x0004
    uint32_t cumulativeWheelRevolutions;  // 0x0010
    uint16_t lastWheelEventTime;
    uint16_t cumulativeCrankRevolutions;  // 0x0020
    uint16_t lastCrankEventTime;
    int16_t maximumForceMagnitude;  // 0x0040
    int16_t minimumForceMagnitude;
    int16_t maximumTorqueMagnitude;  // 0x0080
    int16_t minimumTorqueMagnitude;
    uint8_t maximumAngle[3];  // 0x0100
    uint8_t minimumAngle[3];
    uint16_t topDeadSpotAngle;     // 0x0200
    uint16_t bottomDeadSpotAngle;  // 0x0400
    uint16_t accumulatedEnergy;    // 0x0800
};

// Cycling Power Vector (0x2A64): only the first element of each magnitude
// array is converted.
struct AttCyclingPowerVectorValue {
    static constexpr std::size_t kMagnitudes = 9;
    uint8_t flags;
    uint16_t cumulativeCrankRevolutions;  // 0x01
    uint16_t lastCrankEventTime;
    uint16_t firstCrankMeasurementAngle;  // 0x02
    int16_t instantaneousForceMagnitude[kMagnitudes];   // 0x04
    int16_t instantaneousTorqueMagnitude[kMagnitudes];  // 0x08
};

// Cycling Power Feature (0x2A65), LN Feature (0x2A6A), Weight Scale Feature
// (0x2A9E), Body Composition Feature (0x2A9B): a 32-bit field.
struct AttFeature32Value {
    uint32_t feature;
};

// Cycling Power Control Point (0x2A66): the parameter octets follow the op
// code directly.
struct AttCyclingPowerControlPointValue {
    static constexpr std::size_t kParameterOctets = codec::kMaxValueOctets - 1;
    uint8_t opCode;
    uint8_t parameters[kParameterOctets];
};
