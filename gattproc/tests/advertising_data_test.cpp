// The advertising-data builder and the advertised local name's suffix.
#include <cstring>

#include "gattproc/tests/support/gattproc_fixture.h"

namespace gptest {
namespace {

using Octets = std::vector<uint8_t>;

// Format 1 selects the 16-bit member of the UUID union, format 2 in the next helper the 128-bit
// one. The format has to agree with the member that is filled.
AttUuid Uuid16(uint16_t value) {
    AttUuid uuid{};
    uuid.format = 1;
    uuid.gatt_uuid16.uuid16 = value;
    return uuid;
}

AttUuid Uuid128(uint8_t first) {
    AttUuid uuid{};
    uuid.format = 2;
    // The octets count upwards, for example 0x30 to 0x3F, so a reversed or shifted copy would not
    // match.
    for (int i = 0; i < 16; ++i) uuid.gatt_uuid128.uuid128[i] = static_cast<uint8_t>(first + i);
    return uuid;
}

// Copies the characters without a terminating zero, as names in advertising data end by their
// structure's length.
Octets Text(const std::string& text) { return Octets(text.begin(), text.end()); }

Octets Cat(std::initializer_list<Octets> parts) {
    Octets all;
    for (const Octets& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An empty vector in a row stands for an argument that is not given and is passed as a null
// pointer, so each row can exercise one kind of structure by itself.
struct PacketRow {
    const char* name;
    std::vector<AttUuid> uuids;  // empty: none given
    const char* completeName;
    const char* shortName;
    bool target;
    bool peerRandom;
    std::vector<uint16_t> appearance;  // empty: none given
    Octets raw;                        // empty: none given
    Octets structures;                 // expected octets from 3 on
    int leftOut;                       // level-4 lines
};

const uint8_t kTarget[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

class AdvertisingDataTest : public GattProcFixture {
protected:
    // The base set-up runs first because the context is used right after it. Octets 0 and 1 of the
    // own address, 0xA1 and 0x5E, make the suffix "A15E" expected in the names.
    void SetUp() override {
        GattProcFixture::SetUp();
        uint8_t* own = context_->GetOwnAddress();
        own[0] = 0xA1;
        own[1] = 0x5E;
    }
};

TEST_F(AdvertisingDataTest, ConfigAdvPacketRows) {
    const Octets target(kTarget, kTarget + 6);
    std::vector<AttUuid> fifteen;
    // Fifteen 16-bit UUIDs need 2 + 15 * 2 = 32 octets, more than the 28 available from octet 3 to
    // octet 30.
    for (int i = 0; i < 15; ++i) fifteen.push_back(Uuid16(static_cast<uint16_t>(0x1800 + i)));
    const AttUuid long1 = Uuid128(0x30);
    // The length octet says 30, so the structure takes 31 octets with the length itself. The
    // vector is exactly that long, which keeps a read of the whole structure within bounds.
    Octets raw30(31, 0x77);
    raw30[0] = 30;
    // The limit is tested from both sides. The long UUID takes 18 octets and "ABC-A15E" with its
    // header 10, together 28, which fills octets 3 to 30; an appearance after that is left out. A
    // structure that does not fit is dropped whole and later ones are still tried: the short name
    // follows the fifteen UUIDs that were left out.
    const PacketRow rows[] = {
        {"Nothing", {}, nullptr, nullptr, false, false, {}, {}, {}, 0},
        {"OneUuidAndPublicTarget", {Uuid16(0x180D)}, nullptr, nullptr, true, false, {}, {},
         Cat({{0x03, 0x02, 0x0D, 0x18, 0x07, 0x17}, target}), 0},
        {"RandomTarget", {}, nullptr, nullptr, true, true, {}, {}, Cat({{0x07, 0x18}, target}), 0},
        {"TwoUuids", {Uuid16(0x180D), Uuid16(0x180F)}, nullptr, nullptr, false, false, {}, {},
         {0x05, 0x03, 0x0D, 0x18, 0x0F, 0x18}, 0},
        {"OneLongUuid", {long1}, nullptr, nullptr, false, false, {}, {},
         Cat({{0x11, 0x06}, Octets(long1.gatt_uuid128.uuid128, long1.gatt_uuid128.uuid128 + 16)}), 0},
        {"ShortThenLongUuid", {Uuid16(0x180D), long1}, nullptr, nullptr, false, false, {}, {},
         {0x05, 0x03, 0x0D, 0x18, 0x30, 0x31}, 0},
        {"CompleteName", {}, "GATT", nullptr, false, false, {}, {}, Cat({{0x0A, 0x09}, Text("GATT-A15E")}), 0},
        {"ShortNameWins", {}, "Complete", "Shrt", false, false, {}, {}, Cat({{0x0A, 0x08}, Text("Shrt-A15E")}), 0},
        {"Appearance", {}, nullptr, nullptr, false, false, {0x0341, 0x1234}, {}, {0x05, 0x19, 0x41, 0x03, 0x34, 0x12},
         0},
        {"RawStructure", {}, nullptr, nullptr, false, false, {}, {0x03, 0xFF, 0x01, 0x02}, {0x03, 0xFF, 0x01, 0x02}, 0},
        {"ExactlyToOctet30", {long1}, nullptr, "ABC", false, false, {}, {},
         Cat({{0x11, 0x06}, Octets(long1.gatt_uuid128.uuid128, long1.gatt_uuid128.uuid128 + 16), {0x09, 0x08},
              Text("ABC-A15E")}),
         0},
        {"NameOf30LeftOut", {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", nullptr, false, false, {}, {}, {}, 1},
        {"FifteenUuidsLeftOutNameStays", fifteen, "AB", nullptr, false, false, {}, {},
         Cat({{0x08, 0x09}, Text("AB-A15E")}), 1},
        {"RawOf30Refused", {}, nullptr, nullptr, false, false, {}, raw30, {}, 1},
        {"AppearanceAfterAFullArea", {long1}, nullptr, "ABC", false, false, {0x0341}, {},
         Cat({{0x11, 0x06}, Octets(long1.gatt_uuid128.uuid128, long1.gatt_uuid128.uuid128 + 16), {0x09, 0x08},
              Text("ABC-A15E")}),
         1},
    };
    for (const PacketRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Captured lines are cleared for each row, or the count of left-out structures would add
        // up over the loop.
        common::test::ClearCaptured();
        // The context is shared by all rows, so the flag is set each time. It selects the target
        // structure's type: 0x17 for a public address, 0x18 for a random one.
        context_->SetPeerAddrRandom(row.peerRandom);
        const AdvertisingDataRecord record = helper_->ConfigAdvPacket(
            row.uuids.empty() ? nullptr : &row.uuids, row.completeName, row.shortName, row.target ? kTarget : nullptr,
            row.appearance.empty() ? nullptr : &row.appearance, row.raw.empty() ? nullptr : row.raw.data());
        // The length includes the three octets before the first structure, so a record with no
        // structures still has length 3.
        EXPECT_EQ(record.length(), 3 + row.structures.size());
        EXPECT_EQ(Octets(record.data() + 3, record.data() + 3 + row.structures.size()), row.structures);
        // Nothing before octet 3, after the structures, or past octet 31.
        for (std::size_t i = 0; i < 40; ++i) {
            if (i >= 3 && i < 3 + row.structures.size()) continue;
            // Octet 31 is the one place outside the structures that may be non-zero.
            if (i == 31) continue;
            EXPECT_EQ(record.octets[i], 0) << "octet " << i;
        }
        // The trailing " - " keeps the plain entry and exit lines out of the count.
        EXPECT_EQ(CountLinesContaining("ConfigAdvPacket() - "), row.leftOut);
        EXPECT_TRUE(HasLine(kvlog::kEntry, "ConfigAdvPacket()"));
        EXPECT_TRUE(HasLine(kvlog::kExit, "ConfigAdvPacket()"));
    }
}

struct NameRow {
    const char* name;
    Octets data;        // advertising data (length = size)
    int lengthOctet;    // -1: the data's size
    Octets expected;    // the 31 octets afterwards, up to the data's size
};

TEST_F(AdvertisingDataTest, UpdateAdvertisingLocalNameRows) {
    // 0x0E is 14: the type octet and the 13 characters of the name. The suffix overwrites the last
    // four characters, so "0000" becomes "A15E" and no length changes.
    const Octets example = Cat({{0x02, 0x01, 0x06, 0x0E, 0x09}, Text("VRO-GATT-0000")});
    const Octets updated = Cat({{0x02, 0x01, 0x06, 0x0E, 0x09}, Text("VRO-GATT-A15E")});
    // A name is changed only if four characters fit and it lies inside the data: "ABCDE" becomes
    // "AA15E", "ABC" stays. "VRO-G" claims 14 octets but only 6 follow its length octet, so it
    // stays. In the last row the name starts at octet 27 and would reach octet 36, past the 31
    // data octets, although the length octet claims 40.
    const NameRow rows[] = {
        {"Example", example, -1, updated},
        {"ShortenedName", Cat({{0x06, 0x08}, Text("ABCDE")}), -1, Cat({{0x06, 0x08}, Text("AA15E")})},
        {"NameTooShort", Cat({{0x04, 0x09}, Text("ABC")}), -1, Cat({{0x04, 0x09}, Text("ABC")})},
        {"NamePastTheData", Cat({{0x02, 0x01, 0x06, 0x0E, 0x09}, Text("VRO-G")}), -1,
         Cat({{0x02, 0x01, 0x06, 0x0E, 0x09}, Text("VRO-G")})},
        {"NoName", {0x02, 0x01, 0x06, 0x03, 0x03, 0x0D, 0x18}, -1, {0x02, 0x01, 0x06, 0x03, 0x03, 0x0D, 0x18}},
        {"LengthBeyond31StaysWithin", Cat({{0x02, 0x01, 0x06}, Octets(24, 0), {0x09, 0x09}}), 40,
         Cat({{0x02, 0x01, 0x06}, Octets(24, 0), {0x09, 0x09}})},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The buffer holds 31 octets of data and the data length in octet 31.
        uint8_t buffer[32] = {};
        std::copy(row.data.begin(), row.data.end(), buffer);
        buffer[31] = static_cast<uint8_t>(row.lengthOctet < 0 ? row.data.size() : row.lengthOctet);
        const uint8_t lengthOctet = buffer[31];
        chci_->UpdateAdvertisingLocalName(buffer);
        EXPECT_EQ(Octets(buffer, buffer + row.expected.size()), row.expected);
        // The length octet sits directly behind the data, so this also catches a suffix written
        // one place too far.
        EXPECT_EQ(buffer[31], lengthOctet);
    }
}

}  // namespace
}  // namespace gptest
