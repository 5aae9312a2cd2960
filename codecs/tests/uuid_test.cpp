/*
 * Checks which pairs of ATT UUIDs compare as equal and which octets the database interface writes
 * for each UUID width. The builders fill unused octets with noise, so a comparison that reads the
 * wrong view of the union-like layout meets garbage instead of convenient zeros. Rows of a table
 * then go through IsUuidEqual or UUIDToOctet, with the row's name attached to a failure. The octet
 * test also looks for log lines, which a recorder collects while the calls run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/att_uuid.h"
#include "codecs/att_value_struct.h"
#include "codecs/tests/codec_test_support.h"
#include "runtime/db_interface.h"

namespace {

// The format is a parameter so that the cases can also build formats 0 and 4 around an ordinary
// 16-bit value.
AttUuid U16(uint32_t format, uint16_t value) {
    AttUuid u;
    std::memset(&u, 0xA5, sizeof u);  // views not selected keep noise
    u.format = format;
    u.gatt_uuid16.uuid16 = value;
    return u;
}
AttUuid U32(uint32_t value) {
    AttUuid u;
    std::memset(&u, 0x5A, sizeof u);
    u.format = kUuidFormat32;
    u.gatt_uuid32.uuid32 = value;
    return u;
}
// A 128-bit UUID with noise everywhere but octets 12-15.
AttUuid U128(uint32_t at12, uint8_t noise = 0x77) {
    AttUuid u;
    u.format = kUuidFormat128;
    std::memset(u.gatt_uuid128.uuid128, noise, 16);
    // Lowest octet first: 0x2A00 puts 0x00 in octet 12, 0x2A in octet 13 and zeros in 14 and 15.
    for (int i = 0; i < 4; ++i) u.gatt_uuid128.uuid128[12 + i] = static_cast<uint8_t>(at12 >> (8 * i));
    return u;
}

struct EqualityCase {
    const char* name;
    AttUuid a;
    AttUuid b;
    bool equal;
};

TEST(UuidEquality, RulesInBothOrders) {
    AttUuid zeroA = U16(0, 0x2A00);
    // An exact copy, so format 0 is the one reason left for the pair to compare unequal.
    AttUuid zeroB = zeroA;
    AttUuid octet0 = U128(0x2A00);
    AttUuid octet0b = octet0;
    // Octets 12-15 stay the same here, so the pair differs unless the comparison ignores octet 0.
    octet0b.gatt_uuid128.uuid128[0] ^= 1;
    const EqualityCase cases[] = {
        {"16 vs 16 equal", U16(1, 0x2A00), U16(1, 0x2A00), true},
        {"16 vs 16 differ", U16(1, 0x2A00), U16(1, 0x2A01), false},
        {"128 vs 128 equal", U128(0x12345678), U128(0x12345678), true},
        {"128 differ in octet 0", octet0, octet0b, false},
        {"32 vs 32", U32(0x12345678), U32(0x12345678), true},
        {"format 0 never equal", zeroA, zeroB, false},
        {"32 vs 128 on octets 12-15", U32(0x00002A00), U128(0x00002A00), true},
        {"128 vs 16 on octets 12-13, other octets ignored", U128(0x00002A00, 0x11), U16(1, 0x2A00), true},
        {"16 vs 128", U16(1, 0x2A00), U128(0x00002A00, 0x99), true},
        {"16 vs 128 differ", U16(1, 0x2A01), U128(0x00002A00), false},
        {"32 vs 16 widened", U32(0x2A00), U16(1, 0x2A00), true},
        {"16 vs 32 widened", U16(1, 0x2A00), U32(0x2A00), true},
        {"16 vs 32 high half set", U16(1, 0x2A00), U32(0x00012A00), false},
        {"128 vs 32", U128(0xABCD2A00), U32(0xABCD2A00), true},
        {"format 0 against 16 with the same octets", U16(0, 0x2A00), U16(1, 0x2A00), false},
        {"16 against format 4", U16(1, 0x2A00), U16(4, 0x2A00), false},
        {"format 0 against 32", U16(0, 0x2A00), U32(0x2A00), false},
    };
    for (const EqualityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is compared in the given order alone; the reverse order needs a row of its own,
        // as with 32 vs 128 and 128 vs 32.
        EXPECT_EQ(IsUuidEqual(&c.a, &c.b), c.equal);
    }
}

TEST(UuidEquality, ValueStructComparesAsItsHeader) {
    AttValueStruct value{};
    value.format = kUuidFormat16;
    value.gatt_uuid16.uuid16 = 0x2803;
    const AttUuid other = U128(0x2803);
    EXPECT_TRUE(IsUuidEqual(&value, &other));
}

struct ToOctetCase {
    const char* name;
    AttUuid uuid;
    std::vector<uint8_t> octets;
};

TEST(UuidToOctet, WritesTwoOrSixteenOctetsAndAssignsTheLength) {
    AttUuid wide = U128(0x2A00, 0x42);
    std::vector<uint8_t> wideOctets(16, 0x42);
    wideOctets[12] = 0x00;
    wideOctets[13] = 0x2A;
    wideOctets[14] = wideOctets[15] = 0;
    const ToOctetCase cases[] = {
        {"16-bit", U16(1, 0x2A05), {0x05, 0x2A}},
        {"32-bit gives its low half", U32(0x12342A05), {0x05, 0x2A}},
        {"128-bit", wide, wideOctets},
    };
    // Must exist before the conversions run, since the checks after the loop search what it
    // recorded.
    codec_test::LogRecorder log;
    CdbInterface* db = CdbInterface::GetInstance("uuid-to-octet");
    for (const ToOctetCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[16] = {};
        uint32_t length = 99;  // assigned, not added
        db->UUIDToOctet(&c.uuid, out, &length);
        // A fatal check, because the next line reads length octets from out: a length left at 99
        // would run past its 16.
        ASSERT_EQ(length, c.octets.size());
        EXPECT_EQ(codec_test::Hex(out, length), codec_test::Hex(c.octets));
    }
    EXPECT_TRUE(log.Has(68, 1, "UUIDToOctet()"));
    EXPECT_TRUE(log.Has(68, 2, "UUIDToOctet()"));
}

}  // namespace
