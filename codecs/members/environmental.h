// Decoded members of the environmental sensing descriptors and
// characteristics. Nothing is scaled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// ES Trigger Setting (0x290D).
struct AttEsTriggerSettingValue {
    uint8_t condition;
    uint8_t operand[codec::kMaxValueOctets];
    uint32_t operandLength;
};

// ES Configuration (0x290B).
struct AttEsConfigurationValue {
    uint8_t triggerLogic;
};

// ES Measurement (0x290C).
struct AttEsMeasurementValue {
    uint16_t flags;
    uint8_t samplingFunction;
    uint8_t measurementPeriod[3];
    uint8_t updateInterval[3];
    uint8_t application;
    uint8_t measurementUncertainty;
};

// The scalar characteristics, by width and sign.
struct AttEsUint8Value {
    uint8_t value;
};
struct AttEsSint8Value {
    int8_t value;
};
struct AttEsUint16Value {
    uint16_t value;
};
struct AttEsSint16Value {
    int16_t value;
};
struct AttEsUint24Value {
    uint8_t value[3];  // lowest octet first
};
struct AttEsUint32Value {
    uint32_t value;
};
struct AttEsMagneticFluxDensity2DValue {
    int16_t x;
    int16_t y;
};
struct AttEsMagneticFluxDensity3DValue {
    int16_t x;
    int16_t y;
    int16_t z;
};

static_assert(sizeof(AttEsMeasurementValue) == 12 && offsetof(AttEsMeasurementValue, measurementUncertainty) == 10);
