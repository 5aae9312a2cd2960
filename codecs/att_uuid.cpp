/*
 * Compares two tagged UUIDs that may be held in different forms. IsUuidEqual first turns away
 * unknown formats, then compares equal formats directly. For mixed formats it either assembles the
 * short value from the little-endian tail of the 128-bit view or widens 16 bits to 32.
 */
#include "codecs/att_uuid.h"

#include <cstring>

namespace {

uint16_t Octets16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Octets32(const uint8_t* p) {
    // Each octet is widened before its shift; an octet of 0x80 or more shifted by 24 as a plain
    // int would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
bool Known(uint32_t format) { return format >= kUuidFormat16 && format <= kUuidFormat32; }

}  // namespace

bool IsUuidEqual(const AttUuid* first, const AttUuid* second) {
    const uint32_t a = first->format;
    const uint32_t b = second->format;
    // An unknown form names nothing, whatever its octets hold.
    if (!Known(a) || !Known(b)) return false;
    const uint8_t* a128 = first->gatt_uuid128.uuid128;
    const uint8_t* b128 = second->gatt_uuid128.uuid128;
    if (a == b) {
        if (a == kUuidFormat16) return first->gatt_uuid16.uuid16 == second->gatt_uuid16.uuid16;
        if (a == kUuidFormat128) return std::memcmp(a128, b128, 16) == 0;
        return first->gatt_uuid32.uuid32 == second->gatt_uuid32.uuid32;
    }
    if (a == kUuidFormat32 && b == kUuidFormat128) return first->gatt_uuid32.uuid32 == Octets32(b128 + 12);
    // Octets 14-15 take no part here: a tail of 0F 18 01 00 matches 16-bit 0x180F, while the
    // 32-bit comparison reads it as 0x0001180F.
    if (a == kUuidFormat128 && b == kUuidFormat16) return Octets16(a128 + 12) == second->gatt_uuid16.uuid16;
    if (a == kUuidFormat32 && b == kUuidFormat16)
        return static_cast<uint32_t>(second->gatt_uuid16.uuid16) == first->gatt_uuid32.uuid32;
    if (a == kUuidFormat128 && b == kUuidFormat32) return Octets32(a128 + 12) == second->gatt_uuid32.uuid32;
    if (a == kUuidFormat16 && b == kUuidFormat128) return first->gatt_uuid16.uuid16 == Octets16(b128 + 12);
    // 1 against 3: the 16-bit value widened against the 32-bit view.
    return static_cast<uint32_t>(first->gatt_uuid16.uuid16) == second->gatt_uuid32.uuid32;
}
