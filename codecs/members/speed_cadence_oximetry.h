// Decoded members of the running and cycling speed and cadence and the pulse
// oximetry characteristics (Sensor Location and Body Sensor Location are in
// health.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// RSC Feature (0x2A54), CSC Feature (0x2A5C).
struct AttSpeedCadenceFeatureValue {
    uint16_t features;
};

// SC Control Point (0x2A55): the parameter octets follow the op code directly
// (a 32-bit Cumulative Value for op code 1, a Sensor Location for op code 3).
struct AttScControlPointValue {
    static constexpr std::size_t kParameterOctets = codec::kMaxValueOctets - 1;
    uint8_t opCode;
    uint8_t parameters[kParameterOctets];
};

// Pulse Oximetry Features (0x2A61): the one-octet optional fields come before
// the two 16-bit ones; the octets carry them in flag-bit order.
struct AttPulseOximetryFeaturesValue {
    uint8_t flags;
    uint8_t configurationSupport;
    uint8_t spotCheckModeSupport;        // flag 0x04
    uint8_t continuousModeSupport;       // flag 0x08
    uint16_t measurementStatusSupport;   // flag 0x01
    uint16_t deviceAndSensorStatusSupport;  // flag 0x02
};

// Pulse Oximetry Control Point (0x2A62).
struct AttPulseOximetryControlPointValue {
    uint8_t opCode;
};

// Pulse oximetry configuration: read by the value texts; no UUID is
// dispatched to it.
struct AttPulseOximetryConfigurationValue {
    uint8_t currentOperatingMode;
};

static_assert(offsetof(AttPulseOximetryFeaturesValue, measurementStatusSupport) == 4);
