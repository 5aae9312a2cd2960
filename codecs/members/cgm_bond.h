// Decoded members of CGM Feature, Status and Session Start Time and of the
// bond management characteristics. No member holds a CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// CGM Feature (0x2AA8).
struct AttCgmFeatureValue {
    uint8_t features[3];  // 24-bit field, lowest octet first
    uint8_t typeSampleLocation;
};

// CGM Status (0x2AA9).
struct AttCgmStatusValue {
    uint16_t timeOffset;
    uint8_t status[3];
};

// CGM Session Start Time (0x2AAA): plain fields, no nested records.
struct AttCgmSessionStartTimeValue {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    int8_t timeZone;
    uint8_t dstOffset;
};

// Bond Management Feature (0x2AA5): the value's octets; the first three are
// the feature bits.
struct AttBondManagementFeatureValue {
    uint8_t features[codec::kMaxValueOctets];
};

// Bond Management Control Point (0x2AA4). The operand count is 16 bits wide.
struct AttBondManagementControlPointValue {
    static constexpr std::size_t kOperandOctets = codec::kMaxValueOctets - 1;
    uint8_t opCode;
    uint8_t operand[kOperandOctets];
    uint16_t operandCount;
};

static_assert(sizeof(AttCgmFeatureValue) == 4 && sizeof(AttCgmSessionStartTimeValue) == 10);
