// Decoded members of the user data characteristics.
//
// Every member lies at the start of AttValueStruct::value; fields hold the
// value's octets in host order (little-endian, as on the air).
#pragma once

#include <cstdint>

// Date of Birth (0x2A85): 4 octets.
struct AttDateOfBirthValue {
    uint16_t year;
    uint8_t month;
    uint8_t day;
};

static_assert(sizeof(AttDateOfBirthValue) == 4);
