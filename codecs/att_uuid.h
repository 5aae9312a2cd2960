// The UUID shapes every value codec, the database and the procedures share.
#pragma once

#include <cstdint>

// An assigned 16-bit UUID; little-endian in every octet buffer.
using ATT_Uuid16Bit = uint16_t;

inline constexpr uint32_t kUuidFormat16 = 1;
inline constexpr uint32_t kUuidFormat128 = 2;
inline constexpr uint32_t kUuidFormat32 = 3;  // known to comparisons only

// A tagged UUID. The 128-bit view is little-endian, as on the air; a 16- or
// 32-bit UUID stands for the base-UUID form whose octets 12-13 / 12-15 carry it.
// Views not selected by format hold whatever the creator left there.
struct AttUuid {
    uint32_t format;
    union {
        struct {
            ATT_Uuid16Bit uuid16;
        } gatt_uuid16;
        struct {
            uint32_t uuid32;
        } gatt_uuid32;
        struct {
            uint8_t uuid128[16];
        } gatt_uuid128;
    };
};
static_assert(sizeof(AttUuid) == 20, "AttUuid is a 32-bit tag and 16 octets");
