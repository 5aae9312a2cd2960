// Decoded members of the indoor positioning characteristics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Indoor Positioning Configuration (0x2B00).
struct AttIpsConfigurationValue {
    uint8_t configuration;
};
// Latitude (0x2B01), Longitude (0x2B02).
struct AttIpsCoordinateValue {
    int32_t coordinate;
};
// Local North (0x2B03) and Local East (0x2B04) Coordinates.
struct AttIpsLocalCoordinateValue {
    int16_t coordinate;
};
// Floor Number (0x2B05).
struct AttIpsFloorNumberValue {
    uint8_t floorNumber;
};
// Altitude (0x2B06).
struct AttIpsAltitudeValue {
    uint16_t altitude;
};
// Uncertainty (0x2B07).
struct AttIpsUncertaintyValue {
    uint8_t uncertainty;
};
// Location Name (0x2B08): the value's octets and a zero.
struct AttLocationNameValue {
    char name[codec::kMaxValueOctets + 1];
};
