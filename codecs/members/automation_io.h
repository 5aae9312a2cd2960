// Decoded members of the automation IO characteristics and descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Digital (0x2A56): each octet carries 2-bit digital states.
struct AttDigitalValue {
    uint8_t digital[codec::kMaxValueOctets];
};

// Analog (0x2A58).
struct AttAnalogValue {
    uint16_t analog;
};

// Aggregate (0x2A5A): the encoder writes the first digital octet and the
// analog value (3 octets); the decoder reads two digital octets, the analog
// value and the two octets after it (6 octets).
struct AttAggregateValue {
    uint8_t digital[codec::kMaxValueOctets];
    uint16_t analog;
    uint8_t analogTail[2];
};

// Number of Digitals (0x2909).
struct AttNumberOfDigitalsValue {
    uint8_t numberOfDigitals;
};

// Value Trigger Setting (0x290A); which fields hold a value follows from the
// condition.
struct AttValueTriggerSettingValue {
    uint8_t condition;
    uint16_t analogValue;                     // conditions 1-3
    uint8_t bitMask[codec::kMaxValueOctets];  // condition 4
    uint16_t analogIntervalOne;               // conditions 5, 6
    uint16_t analogIntervalTwo;
};

// Time Trigger Setting (0x290E).
struct AttTimeTriggerSettingValue {
    uint8_t condition;
    uint8_t timeInterval[3];  // conditions 1, 2: seconds, lowest octet first
    uint16_t count;           // condition 3
};

static_assert(offsetof(AttAggregateValue, analog) == 512);
