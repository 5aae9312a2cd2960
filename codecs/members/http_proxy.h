// Decoded members of the HTTP proxy characteristics.
#pragma once

#include <cstdint>

#include "codecs/members/value_limits.h"

// HTTP URI (0x7F11), HTTP Headers (0x7F12), HTTP Entity Body (0x7F14): the
// value's octets and a zero.
struct AttHttpTextValue {
    char text[codec::kMaxValueOctets + 1];
};
// HTTP Status Code (0x7F13).
struct AttHttpStatusCodeValue {
    uint16_t statusCode;
    uint8_t dataStatus;
};
// HTTP Control Point (0x7F15).
struct AttHttpControlPointValue {
    uint8_t opCode;
};
// HTTP Security (0x7F16).
struct AttHttpSecurityValue {
    uint8_t flag;
};
