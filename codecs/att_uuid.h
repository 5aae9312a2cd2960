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

// True when the two UUIDs name the same attribute type: equal formats compare
// their values; a 128-bit UUID meets a 16- or 32-bit one on its octets 12-13 or
// 12-15 (the other octets are not compared with the base UUID); a 32-bit value
// meets a 16-bit one when it equals it widened. A format outside 1-3 on either
// side equals nothing. Neither pointer may be null. Writes no log line.
bool IsUuidEqual(const AttUuid* first, const AttUuid* second);
