// The read requests over small declarative databases (loaded through the
// text loader), at the MTUs 23, 26, 0 (counts as 23) and 517 of the
// simulated stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattdb/tests/db_test_support.h"
#include "runtime/text_utils.h"

namespace {

using dbtest::Attr;
using dbtest::Octets;

const char* kVendor = "0000AAAA00001000800000805F9B34FC";  // a 128-bit type off the base UUID

// The tests run table-driven requests against Server() or a smaller database from Build. A case
// sets the MTU before the request, because the MTU bounds how much a response holds. Several
// requests take the start handle by pointer and may move it, so each case passes a copy. The
// result 0x0100 is success; the small values are ATT error codes.
class ReadRequests : public dbtest::RequestEnvironment {
protected:
    // 16-bit types 0x0001-0x0008, a 128-bit type at 0x0009, then more 16-bit ones.
    DatabaseHelper& Server() {
        // The layout serves several tests at once, so a change here shifts expected values in many
        // tables. Handles 0x0014 to 0x001F are a gap, 0x0022 and 0xFFFF cannot be read, and 0x0013
        // has a longer value than the two records of its type before it. Octets(n) counts up from
        // 1, so an octet tells its own position. The secondary service at 0x0030 ends the group
        // that starts at 0x0020.
        return Build({
            Attr("0001", "2800", "{0x1800}"), Attr("0002", "2803", "{properties=0x02, UUID=0x2A00}"),
            Attr("0003", "2A00", "Tester"), Attr("0004", "2803", "{properties=0x02, UUID=0x2A01}"),
            Attr("0005", "2A01", "832"), Attr("0006", "2902", "0x0001", "R", "R"),
            Attr("0007", "2803", "{properties=0x02, UUID=0x2A19}"), Attr("0008", "2A19", "0x64"),
            Attr("0009", kVendor, "{01 02 03}"), Attr("000A", kVendor, "{04}"),
            Attr("0010", "2800", "{0x180F}"), Attr("0011", "2A19", "0x55"), Attr("0012", "2A19", "0x66"),
            Attr("0013", "2A19", "0x0102"), Attr("0020", "2800", "{0x180F}"), Attr("0021", "2A4B", Octets(30)),
            Attr("0022", "2A4B", Octets(30), "N"), Attr("0023", "2AAB", Octets(5)), Attr("0024", "2AAB", Octets(21)),
            Attr("0030", "2801", "{0x1801}"), Attr("FFFF", "2A19", "0x01", "N"),
        });
    }
};

std::vector<uint16_t> Handles(const std::vector<FindInfoEntry>& list) {
    std::vector<uint16_t> out;
    for (const auto& e : list) out.push_back(e.handle);
    return out;
}

TEST_F(ReadRequests, FindInformation) {
    struct Case {
        int mtu;
        uint16_t start, end;
        AttResultCode result;
        uint8_t format;
        std::vector<uint16_t> handles;
    };
    // A response carries one UUID size, so a list ends where the size changes: from 0x0001 it
    // stops before the 128-bit type at 0x0009, and from 0x0009 it stops before 0x0010. Format 1
    // stands for 16-bit and format 2 for 128-bit types. A 16-bit entry takes 2 + 2 octets and a
    // 128-bit one 2 + 16, so at MTU 23 there is room for five of the former or one of the latter.
    // Read permission plays no part, as 0xFFFF is listed too.
    const std::vector<Case> cases = {
        {23, 0x0000, 0xFFFF, 0x01, 0, {}},
        {23, 0x0005, 0x0004, 0x01, 0, {}},
        {23, 0x0031, 0xFFFF, 0x0100, 1, {0xFFFF}},  // the edge handle 0xFFFF itself
        {23, 0x0001, 0xFFFF, 0x0100, 1, {1, 2, 3, 4, 5}},
        {26, 0x0001, 0xFFFF, 0x0100, 1, {1, 2, 3, 4, 5}},  // 6 x 4 is not below 24
        {0, 0x0001, 0xFFFF, 0x0100, 1, {1, 2, 3, 4, 5}},
        {517, 0x0001, 0xFFFF, 0x0100, 1, {1, 2, 3, 4, 5, 6, 7, 8}},  // up to the 128-bit type
        {517, 0x0004, 0x0006, 0x0100, 1, {4, 5, 6}},
        {23, 0x0009, 0xFFFF, 0x0100, 2, {9}},
        {517, 0x0009, 0xFFFF, 0x0100, 2, {9, 10}},
        {23, 0x0014, 0x001F, 0x0A, 0, {}},
    };
    DatabaseHelper& db = Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " start " << c.start << " end " << c.end);
        SetMtu(c.mtu);
        uint16_t start = c.start;
        uint8_t format = 0;
        std::vector<FindInfoEntry> list;
        const AttResultCode result = db.FindInformation(&start, c.end, &format, &list);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Handles(list), c.handles);
        // The format has a meaning only when entries came back, so the 0 in the failing cases is a
        // filler and is not compared.
        if (!c.handles.empty()) {
            EXPECT_EQ(format, c.format);
        }
        // This request leaves the start handle alone, on success as well as on failure.
        EXPECT_EQ(start, c.start);
    }
    // The UUID pointers are the stored type octets.
    SetMtu(23);
    uint16_t start = 3;
    uint8_t format = 0;
    std::vector<FindInfoEntry> list;
    ASSERT_EQ(db.FindInformation(&start, 3, &format, &list), 0x0100);
    EXPECT_EQ(list[0].uuid[0], 0x00);
    EXPECT_EQ(list[0].uuid[1], 0x2A);
}

TEST_F(ReadRequests, FindInformationAboveTheLastHandle) {
    DatabaseHelper& db = Build({Attr("0001", "2800", "{0x1800}"), Attr("0002", "2A00", "x")});
    uint16_t start = 3;
    uint8_t format = 0;
    std::vector<FindInfoEntry> list;
    // The range 3 to 0xFFFF is valid in itself, so the answer is 0x0A for nothing found and not
    // 0x01 for a bad range. The logged comparison holds because the end is brought down to the
    // last handle, 2.
    EXPECT_EQ(db.FindInformation(&start, 0xFFFF, &format, &list), 0x0A);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "FindInformation() - iStartHandle > iEnd"));
}

TEST_F(ReadRequests, FindByTypeValue) {
    DatabaseHelper& db = Server();
    // The service UUID 0x180F as it stands in a declaration's value, low octet first.
    const uint8_t battery[] = {0x0F, 0x18};
    struct Case {
        int mtu;
        uint16_t start;
        const uint8_t* value;
        uint16_t length;
        AttResultCode result;
        std::vector<TypeValueEntry> entries;
        uint16_t startAfterError;
    };
    // An entry pairs the handle found with the end of its group. Starting at 0x0011, inside the
    // first battery service, skips that service because its declaration lies below the range. With
    // length 1 the value is a mere prefix of the stored two octets and does not match.
    const std::vector<Case> cases = {
        {23, 1, battery, 2, 0x0100, {{0x10, 0x13}, {0x20, 0x24}}, 0},
        {23, 0x11, battery, 2, 0x0100, {{0x20, 0x24}}, 0},
        {23, 1, battery, 1, 0x0A, {}, 1},  // a value of another length never matches
        {23, 0x31, battery, 2, 0x0A, {}, 0x31},
        {23, 0, battery, 2, 0x01, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        SetMtu(c.mtu);
        uint16_t start = c.start;
        std::vector<TypeValueEntry> list;
        EXPECT_EQ(db.FindByTypeValue(&start, 0xFFFF, 0x2800, c.value, c.length, &list), c.result);
        ASSERT_EQ(list.size(), c.entries.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].handle, c.entries[i].handle);
            EXPECT_EQ(list[i].groupEnd, c.entries[i].groupEnd);
        }
        // After an error the start handle still names the requested start. The case with start 0
        // is left out, as its expected value is a filler.
        if (c.result != 0x0100 && c.start != 0) {
            EXPECT_EQ(start, c.startAfterError);
        }
    }
    // Entries within the MTU: (n + 1) x 4 <= MTU - 1.
    std::initializer_list<std::string> services = {
        Attr("0001", "2800", "{0x180F}"), Attr("0002", "2800", "{0x180F}"), Attr("0003", "2800", "{0x180F}"),
        Attr("0004", "2800", "{0x180F}"), Attr("0005", "2800", "{0x180F}"), Attr("0006", "2800", "{0x180F}"),
        Attr("0007", "2800", "{0x180F}")};
    DatabaseHelper& many = Build(services);
    // At 23, five entries take 20 of 22 octets and a sixth would need 24. At 26, six take 24 of
    // 25. At 517 the seven services are the limit, not the MTU.
    for (auto [mtu, count] : {std::pair{23, 5u}, std::pair{26, 6u}, std::pair{517, 7u}}) {
        SetMtu(mtu);
        uint16_t start = 1;
        std::vector<TypeValueEntry> list;
        EXPECT_EQ(many.FindByTypeValue(&start, 0xFFFF, 0x2800, battery, 2, &list), 0x0100);
        EXPECT_EQ(list.size(), count) << mtu;
    }
    uint16_t start = 1;
    // A missing result list is answered with 0x0E, even where the other arguments would find
    // matches.
    EXPECT_EQ(many.FindByTypeValue(&start, 0xFFFF, 0x2800, battery, 2, nullptr), 0x0E);
    EXPECT_EQ(many.FindByTypeValue(&start, 0xFFFF, 0x2800, nullptr, 2, nullptr), 0x0E);
}

TEST_F(ReadRequests, Read) {
    DatabaseHelper& db = Server();
    struct Case {
        int mtu;
        uint16_t handle;
        std::size_t capacity;
        uint8_t checkSum;
        AttResultCode result;
        uint16_t length;
    };
    // The length is the smallest of the value length, the capacity and MTU - 1: 30 octets give 22
    // at MTU 23, 25 at 26 and the full 30 at 517. An unreadable value answers 0x02 but still
    // reports a length, cut at MTU - 3, so 20 at MTU 23. A caller must therefore go by the result,
    // not by the length. The check sum adds two octets only when both fit: 5 + 2 = 7 does, but 21
    // + 2 = 23 passes 22 and a capacity of 5 leaves no room, so those values come back without it.
    const std::vector<Case> cases = {
        {23, 0x0021, 600, 0, 0x0100, 22}, {0, 0x0021, 600, 0, 0x0100, 22},  {26, 0x0021, 600, 0, 0x0100, 25},
        {517, 0x0021, 600, 0, 0x0100, 30}, {23, 0x0022, 600, 0, 0x02, 20},  {517, 0x0022, 600, 0, 0x02, 30},
        {23, 0x0021, 10, 0, 0x0100, 10},   {23, 0x0003, 600, 0, 0x0100, 6}, {23, 0x0023, 600, 1, 0x0100, 7},
        {23, 0x0023, 600, 0, 0x0100, 5},   {23, 0x0024, 600, 1, 0x0100, 21}, {23, 0x0023, 5, 1, 0x0100, 5},
        {23, 0x0000, 600, 0, 0x01, 0},     {23, 0x0014, 600, 0, 0x01, 0},    {23, 0xFFFF, 600, 0, 0x02, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " handle " << c.handle << " capacity " << c.capacity);
        SetMtu(c.mtu);
        // The flag stays set on the helper, which the cases share, so it is written for each case,
        // also when it is 0.
        db.SetCheckSumFlag(c.checkSum);
        std::vector<uint8_t> buffer(c.capacity);  // exactly the capacity given
        uint16_t length = 0;
        EXPECT_EQ(db.Read(c.handle, &length, buffer.data(), buffer.size()), c.result);
        EXPECT_EQ(length, c.length);
        if (c.handle == 0x0021 && length > 0) {
            EXPECT_EQ(buffer[length - 1], length);  // octets 01 02 ...
        }
    }
    // The check sum: CRC-16 of the copied octets, low octet first.
    SetMtu(23);
    db.SetCheckSumFlag(1);
    uint8_t buffer[23] = {};
    uint16_t length = 0;
    ASSERT_EQ(db.Read(0x0023, &length, buffer, sizeof buffer), 0x0100);
    // The same octets as Octets(5) stores at 0x0023, so the CRC can be computed apart from the
    // database.
    const uint8_t value[] = {1, 2, 3, 4, 5};
    const uint16_t crc = ComputeCrc16(value, 5);
    EXPECT_EQ(buffer[5], crc & 0xFF);
    EXPECT_EQ(buffer[6], crc >> 8);
    EXPECT_EQ(db.Read(0x0003, &length, nullptr, 0), 0x0E);
}

TEST_F(ReadRequests, ReadBlob) {
    DatabaseHelper& db = Server();
    struct Case {
        int mtu;
        uint16_t handle, offset;
        AttResultCode result;
        uint16_t length;
        uint8_t first;
    };
    // Offset 22 continues where a first read at MTU 23 ended: 30 - 22 = 8 octets, the first of
    // them 23. An offset equal to the length is valid and gives an empty part, which tells a
    // client that the value has ended; 31 is past the end and answers 0x07. Unlike Read, this
    // request reports length 0 for an unreadable value.
    const std::vector<Case> cases = {
        {23, 0x0021, 0, 0x0100, 22, 1},  {23, 0x0021, 22, 0x0100, 8, 23}, {23, 0x0021, 30, 0x0100, 0, 0},
        {23, 0x0021, 31, 0x07, 0, 0},    {517, 0x0021, 1, 0x0100, 29, 2}, {0, 0x0021, 8, 0x0100, 22, 9},
        {23, 0x0022, 0, 0x02, 0, 0},     {23, 0x0000, 0, 0x01, 0, 0},     {23, 0x0015, 0, 0x01, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " handle " << c.handle << " offset " << c.offset);
        SetMtu(c.mtu);
        std::vector<uint8_t> buffer(600);
        uint16_t length = 0;
        EXPECT_EQ(db.ReadBlob(c.handle, c.offset, &length, buffer.data(), buffer.size()), c.result);
        EXPECT_EQ(length, c.length);
        if (length > 0) {
            EXPECT_EQ(buffer[0], c.first);
        }
    }
}

TEST_F(ReadRequests, ReadByType) {
    struct Case {
        int mtu;
        uint16_t start, end;
        std::vector<uint8_t> type;
        AttResultCode result;
        uint16_t pairLength;
        std::vector<uint16_t> handles;
        uint16_t startAfter;
    };
    const std::vector<uint8_t> level = {0x19, 0x2A};
    const std::vector<uint8_t> map = {0x4B, 0x2A};
    // The pair length covers the handle and the value, so one-octet values give 3. A response
    // holds one pair length, so the list ends before 0x0013, whose two octets would need 4. On
    // success the start handle moves just past the last entry, ready for the next request. An
    // unreadable attribute gives an error only when it would be the first entry: from 0x0021 at
    // MTU 517 the list simply ends before 0x0022. The last case gives the octets of kVendor in
    // reverse, as types are stored low octet first.
    const std::vector<Case> cases = {
        // Two 2-octet... here 1-octet values then a 2-octet one: the first two only.
        {23, 0x0010, 0x001F, level, 0x0100, 3, {0x11, 0x12}, 0x13},
        {23, 0x0001, 0xFFFF, level, 0x0100, 3, {0x08, 0x11, 0x12}, 0x13},
        {23, 0x0013, 0x0013, level, 0x0100, 4, {0x13}, 0x14},
        {23, 0x0021, 0xFFFF, map, 0x0100, 21, {0x21}, 0x22},  // cut at MTU - 4
        {517, 0x0021, 0xFFFF, map, 0x0100, 32, {0x21}, 0x22},
        {517, 0x0022, 0xFFFF, map, 0x02, 0, {}, 0x22},  // not readable: names the attribute
        {23, 0x0025, 0xFFFF, map, 0x0A, 0, {}, 0x25},   // none: the start stays
        {23, 0x0000, 0xFFFF, level, 0x01, 0, {}, 0},
        {23, 0x0001, 0xFFFF, {0x19, 0x2A, 0x00}, 0x0D, 0, {}, 1},
        {23, 0x0001, 0xFFFF, {0x19}, 0x0D, 0, {}, 1},
        {23, 0x0001, 0xFFFF, {}, 0x0D, 0, {}, 1},
        {23, 0x0009, 0xFFFF, {0xFC, 0x34, 0x9B, 0x5F, 0x80, 0, 0, 0x80, 0, 0x10, 0, 0, 0xAA, 0xAA, 0, 0}, 0x0100, 5,
         {0x09}, 0x0A},
    };
    DatabaseHelper& db = Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " start " << c.start << " size " << c.type.size());
        SetMtu(c.mtu);
        uint16_t start = c.start;
        uint16_t pairLength = 0;
        std::vector<HandleValueEntry> list;
        // A null type with size 0 answers 0x0D, so a wrong size is reported ahead of the missing
        // pointer.
        const uint8_t* type = c.type.empty() ? nullptr : c.type.data();
        EXPECT_EQ(db.ReadByType(&start, c.end, &pairLength, type, static_cast<uint8_t>(c.type.size()), &list), c.result);
        std::vector<uint16_t> handles;
        for (const auto& e : list) handles.push_back(e.handle);
        EXPECT_EQ(handles, c.handles);
        // The pair length is compared on success only; the other rows carry 0 as a filler.
        if (c.result == 0x0100) {
            EXPECT_EQ(pairLength, c.pairLength);
        }
        if (c.start != 0 && c.result != 0x0D) {
            EXPECT_EQ(start, c.startAfter);
        }
    }
    uint16_t start = 1, pairLength = 0;
    EXPECT_EQ(db.ReadByType(&start, 0xFFFF, &pairLength, level.data(), 2, nullptr), 0x0E);
    EXPECT_EQ(db.ReadByType(&start, 0xFFFF, &pairLength, nullptr, 2, nullptr), 0x0E);
}

TEST_F(ReadRequests, ReadByTypeEntriesWithinTheMtu) {
    DatabaseHelper& db = Build({Attr("0001", "2A19", "0x01"), Attr("0002", "2A19", "0x02"), Attr("0003", "2A19", "0x03"),
                                Attr("0004", "2A19", "0x04"), Attr("0005", "2A19", "0x05"), Attr("0006", "2A19", "0x06"),
                                Attr("0007", "2A19", "0x07"), Attr("0008", "2A19", "0x08")});
    const uint8_t level[] = {0x19, 0x2A};
    // Each pair takes 3 octets: 7 x 3 = 21 fills MTU 23 exactly, and 8 x 3 = 24 fills MTU 26. One
    // record fewer would no longer show the second limit.
    for (auto [mtu, count] : {std::pair{23, 7u}, std::pair{26, 8u}}) {
        SetMtu(mtu);
        uint16_t start = 1, pairLength = 0;
        std::vector<HandleValueEntry> list;
        EXPECT_EQ(db.ReadByType(&start, 0xFFFF, &pairLength, level, 2, &list), 0x0100);
        EXPECT_EQ(list.size(), count) << mtu;  // 3 x n <= MTU - 2
    }
}

TEST_F(ReadRequests, ReadMultiple) {
    DatabaseHelper& db = Server();
    struct Case {
        int mtu;
        std::vector<uint16_t> handles;
        AttResultCode result;
        uint16_t total;
        uint16_t inError;
    };
    // The values are joined without separators: 6 + 2 + 1 = 9. The total of the readable values is
    // cut at MTU - 1, so at MTU 23 the first 22 octets of 0x0021 leave no room for 0x0003, while
    // at 517 both fit with 30 + 6 = 36. A failure ends the request at that handle and keeps the
    // total so far: 6 for the missing handle, and 6 + 20 = 26 for the unreadable one.
    const std::vector<Case> cases = {
        {23, {0x0003, 0x0005, 0x0008}, 0x0100, 9, 0},
        {23, {0x0003, 0x0022, 0x0005}, 0x02, 26, 0x0022},  // non-readable: copied, then the error
        {23, {0x0003, 0x0014, 0x0005}, 0x01, 6, 0x0014},
        {23, {0x0021, 0x0003}, 0x0100, 22, 0},
        {517, {0x0021, 0x0003}, 0x0100, 36, 0},
        {23, {}, 0x0100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " handles " << c.handles.size());
        SetMtu(c.mtu);
        // Twice the MTU, because the total can pass it: the unreadable case reaches 26 at MTU 23.
        // The maximum keeps an MTU of 0 from giving an empty buffer.
        std::vector<uint8_t> buffer(2 * std::max(c.mtu, 23));
        uint16_t total = 0, inError = 0;
        EXPECT_EQ(db.ReadMultiple(c.handles.data(), static_cast<uint16_t>(c.handles.size()), &total, buffer.data(),
                                  buffer.size(), &inError),
                  c.result);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(inError, c.inError);
    }
    uint16_t total = 0, inError = 0;
    uint8_t buffer[46];
    EXPECT_EQ(db.ReadMultiple(nullptr, 2, &total, buffer, sizeof buffer, &inError), 0x0E);
    // A null handle list is accepted when the count is 0, since there is nothing to look up.
    EXPECT_EQ(db.ReadMultiple(nullptr, 0, &total, buffer, sizeof buffer, &inError), 0x0100);
}

TEST_F(ReadRequests, ReadByGroupType) {
    DatabaseHelper& db = Server();
    const uint8_t primary[] = {0x00, 0x28};
    struct Case {
        int mtu;
        uint16_t start;
        AttResultCode result;
        std::vector<std::pair<uint16_t, uint16_t>> groups;
    };
    // The groups are the primary services with the last handle before the next service, so the
    // first one ends at 0x000A and the third at 0x0024, just before the secondary service. Start
    // 0x0011 lies inside the second group, whose declaration is then out of range. An entry is 2 +
    // 2 octets of handles and 2 of UUID, which gives the length 6.
    const std::vector<Case> cases = {
        {23, 0x0001, 0x0100, {{0x01, 0x0A}, {0x10, 0x13}, {0x20, 0x24}}},
        {26, 0x0011, 0x0100, {{0x20, 0x24}}},
        {23, 0x0031, 0x0A, {}},
        {23, 0x0000, 0x01, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mtu " << c.mtu << " start " << c.start);
        SetMtu(c.mtu);
        uint16_t start = c.start, entryLength = 0;
        std::vector<GroupValueEntry> list;
        EXPECT_EQ(db.ReadByGroupType(&start, 0xFFFF, &entryLength, primary, 2, &list), c.result);
        std::vector<std::pair<uint16_t, uint16_t>> groups;
        for (const auto& e : list) groups.emplace_back(e.start, e.end);
        EXPECT_EQ(groups, c.groups);
        if (!list.empty()) {
            EXPECT_EQ(entryLength, 6);
        }
    }
    // Entries within the MTU: 6 x n <= MTU - 2 gives 3 at 23 of 4 services.
    DatabaseHelper& many = Build({Attr("0001", "2800", "{0x1800}"), Attr("0002", "2800", "{0x1801}"),
                                  Attr("0003", "2800", "{0x180F}"), Attr("0004", "2800", "{0x180A}")});
    SetMtu(23);
    uint16_t start = 1, entryLength = 0;
    std::vector<GroupValueEntry> list;
    EXPECT_EQ(many.ReadByGroupType(&start, 0xFFFF, &entryLength, primary, 2, &list), 0x0100);
    // Three entries take 18 of the 21 octets; a fourth would need 24.
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(many.ReadByGroupType(&start, 0xFFFF, &entryLength, primary, 3, &list), 0x0D);
}

TEST_F(ReadRequests, NoDatabase) {
    // The first helper gets a database without records, the second none at all, and both must
    // answer alike. The database is declared before the helper that points to it, so it is
    // destroyed after it.
    auto files = CdbHelper::CreateEmpty(kSuite, &registry_);
    DatabaseHelper empty(kSuite, files.get());
    DatabaseHelper none(kSuite, nullptr);
    for (DatabaseHelper* db : {&empty, &none}) {
        uint16_t start = 1, length = 0, total = 0, inError = 0;
        uint8_t format = 0, buffer[46];
        const uint8_t type[] = {0x00, 0x28};
        std::vector<FindInfoEntry> info;
        std::vector<TypeValueEntry> values;
        std::vector<HandleValueEntry> pairs;
        std::vector<GroupValueEntry> groups;
        // FindInformation is the exception here: it reports nothing found, 0x0A, where the other
        // requests answer 0x0E.
        EXPECT_EQ(db->FindInformation(&start, 0xFFFF, &format, &info), 0x0A);
        EXPECT_EQ(db->FindByTypeValue(&start, 0xFFFF, 0x2800, type, 2, &values), 0x0E);
        EXPECT_EQ(db->Read(1, &length, buffer, sizeof buffer), 0x0E);
        EXPECT_EQ(db->ReadBlob(1, 0, &length, buffer, sizeof buffer), 0x0E);
        EXPECT_EQ(db->ReadByType(&start, 0xFFFF, &length, type, 2, &pairs), 0x0E);
        EXPECT_EQ(db->ReadByGroupType(&start, 0xFFFF, &length, type, 2, &groups), 0x0E);
        // The start handle serves as a list of one handle.
        EXPECT_EQ(db->ReadMultiple(&start, 1, &total, buffer, sizeof buffer, &inError), 0x0E);
        EXPECT_EQ(db->ReadAttributeValue(1, &length, buffer, sizeof buffer), 0x0E);
    }
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError,
                                  "DatabaseHelper:ReadBlob() Please load a valid database before calling this function."));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "Read(), iResponseCode = 0x000E"));
}

TEST_F(ReadRequests, ZeroLengthValues) {
    DatabaseHelper& db = Build({Attr("0001", "2A00", ""), Attr("0002", "2A00", "")});
    SetMtu(23);
    uint8_t buffer[23];
    // The 9 is a marker: it has to be overwritten with 0, so an empty value is told from an
    // untouched length.
    uint16_t length = 9;
    EXPECT_EQ(db.Read(1, &length, buffer, sizeof buffer), 0x0100);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(db.ReadBlob(1, 0, &length, buffer, sizeof buffer), 0x0100);
    // The value ends at offset 0, so 1 is already past the end.
    EXPECT_EQ(db.ReadBlob(1, 1, &length, buffer, sizeof buffer), 0x07);
    const uint8_t name[] = {0x00, 0x2A};
    uint16_t start = 1, pairLength = 0;
    std::vector<HandleValueEntry> list;
    EXPECT_EQ(db.ReadByType(&start, 0xFFFF, &pairLength, name, 2, &list), 0x0100);
    // Only the two octets of the handle remain in a pair, and both records are listed.
    EXPECT_EQ(pairLength, 2);
    EXPECT_EQ(list.size(), 2u);
    std::vector<TypeValueEntry> values;
    // ReadByType moved the start handle past its last entry, so without the reset both records
    // would be out of range.
    start = 1;
    // A null value with length 0 is a valid request and matches the empty values.
    EXPECT_EQ(db.FindByTypeValue(&start, 0xFFFF, 0x2A00, nullptr, 0, &values), 0x0100);
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(ReadRequests, EffectiveMtuClamps) {
    CStackInterface* stack = CStackInterface::GetInstance(kSuite);
    // The bounds are 23, the smallest ATT MTU on LE, and 65535, the largest value of 16 bits. The
    // pairs with 22 and 23 check both sides of the lower bound, and -5 shows that a negative
    // setting is raised as well.
    for (auto [set, effective] : {std::pair{0, 23}, std::pair{-5, 23}, std::pair{22, 23}, std::pair{23, 23},
                                  std::pair{517, 517}, std::pair{70000, 65535}}) {
        SetMtu(set);
        EXPECT_EQ(stack->EffectiveAttMtu(), effective) << set;
    }
}

}  // namespace
