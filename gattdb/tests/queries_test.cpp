// Lookups and service groups over small declarative databases.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/uuid_registry.h"
#include "runtime/text_utils.h"

namespace {

using dbtest::Qel;

// Joins one record of the declarative text with fixed filler names and permissions. L("0003",
// "2A00", "Tester") gives "0003;2A00;a;b;Value;R;R;N;N;Tester;", so a test states just the fields
// that its lookups depend on.
std::string L(const std::string& handle, const std::string& uuid, const std::string& value,
              const std::string& type = "Value") {
    return handle + ";" + uuid + ";a;b;" + type + ";R;R;N;N;" + value + ";";
}

// Not on the base UUID; octets 12-13 hold 0x2A00.
const char* kVendorType = "12342A00000010008000000000000001";

// Each test loads a small text database and asks the helper for handles, record indexes or service
// groups. Handles and indexes are different scales: handles may have gaps, while indexes count the
// records from 0 in text order. Several lookups take or give an index, so a test converts with
// GetIndexByHandle first.
class Queries : public dbtest::DbEnvironment {
protected:
    // The groups are derived from the loaded records, so the rebuild has to come after LoadText. A
    // failed load is reported but does not stop the test, and the caller still gets a helper.
    std::unique_ptr<CdbHelper> LoadDb(const std::string& text) {
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
        EXPECT_TRUE(helper->LoadText("queries", text));
        helper->RebuildServiceGroups();
        return helper;
    }
    // Twelve records in three services, with gaps after 0x0005 and 0x0014. The indexes run from 0
    // for handle 0x0001 over 5 for 0x0010 and 10 for 0x0020 to 11 for 0x0021. Two services share
    // the UUID 0x180F, which lets a test tell a first match from a last one.
    std::unique_ptr<CdbHelper> TwoBatteryServices() {
        return LoadDb(Qel({
            L("0001", "2800", "{0x1800}"), L("0002", "2803", "{properties=0x02, UUID=0x2A00}"),
            L("0003", "2A00", "Tester"), L("0004", "2902", "0x0000"), L("0005", kVendorType, "7"),
            L("0010", "2800", "{0x180F}"), L("0011", "2803", "{properties=0x12, UUID=0x2A19}"),
            L("0012", "2A19", "0x64"), L("0013", "2902", "0x0001"), L("0014", "2901", "Level"),
            L("0020", "2800", "{0x180F}"), L("0021", "2A19", "0x32"),
        }));
    }
    UuidRegistry registry_;
};

std::pair<uint16_t, uint16_t> Range(uint16_t a, uint16_t b) { return {a, b}; }

// The ranges keep the order in which the helper stores its groups, so a comparison also checks
// that order.
std::vector<std::pair<uint16_t, uint16_t>> GroupRanges(const CdbHelper& helper) {
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    for (const ServiceGroup& group : helper.Groups()) ranges.emplace_back(group.i_startHandle, group.i_endHandle);
    return ranges;
}

TEST_F(Queries, GroupsEndBeforeTheNextServiceDeclaration) {
    auto db = TwoBatteryServices();
    // A group ends at the last record before the next service, not at the handle just below it:
    // the first one ends at 0x0005, although the next starts at 0x0010.
    EXPECT_EQ(GroupRanges(*db), (std::vector<std::pair<uint16_t, uint16_t>>{{0x01, 0x05}, {0x10, 0x14}, {0x20, 0x21}}));
    EXPECT_EQ(db->Groups()[0].b_primary, 1);
    EXPECT_EQ(db->Groups()[1].uuid.gatt_uuid16.uuid16, 0x180F);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail,
                                  "Service Start handle = 0x0010, service end handle = 0x0014 service UUID = 180F"));
    uint16_t last = 0;
    // The second result is the index of the group's last record: handle 0x0014 is record 9. A
    // handle that starts no group, such as 0x0007, answers 0.
    EXPECT_EQ(db->GetEndGroupHandle(0x0010, &last), 0x0014);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(db->GetEndGroupHandle(0x0020, &last), 0x0021);
    EXPECT_EQ(last, 11);
    EXPECT_EQ(db->GetEndGroupHandle(0x0007, &last), 0);
}

TEST_F(Queries, HandleLookupsStopAtTheFirstLargerHandle) {
    auto db = TwoBatteryServices();
    EXPECT_EQ(db->GetAttributeByHandle(0x0007), nullptr);
    // A missing handle gives the index of the next larger one, here 0x0010 at index 5. A caller
    // that needs an exact match must compare the handle of the record found. The answer 0 is
    // ambiguous as well, since it is also the index of the first record.
    EXPECT_EQ(db->GetIndexByHandle(0x0007), 5);
    EXPECT_EQ(db->GetIndexByHandle(0x0022), 0);  // above the last: 0, not the count
    ASSERT_NE(db->GetAttributeByHandle(0x0012), nullptr);
    EXPECT_EQ(db->GetAttributeByHandle(0x0012)->i_handle, 0x0012);
    EXPECT_EQ(db->GetEndHandle(), 0x0021);
}

TEST_F(Queries, TypeLookupsInARange) {
    auto db = TwoBatteryServices();
    EXPECT_EQ(db->GetHandleByUuid16(1, 0xFFFF, 0x2902), 0x0004);
    EXPECT_EQ(db->GetHandleByUuid16(0x0005, 0xFFFF, 0x2902), 0x0013);
    EXPECT_EQ(db->GetHandleByUuid16(0x0022, 0xFFFF, 0x2902), 0);
    // The next match is 0x0013, just above the end of the range, so the answer is 0 for not found.
    EXPECT_EQ(db->GetHandleByUuid16(0x0005, 0x0012, 0x2902), 0);
    // A 128-bit type meets a 16-bit UUID on its octets 12-13.
    EXPECT_EQ(db->GetHandleByUuid16(0x0004, 0xFFFF, 0x2A00), 0x0005);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kEntry, "GetHandleByUuid(start=0x0004, end=0xFFFF, uuid=0x2A00)"));
}

TEST_F(Queries, UuidOfAHandle) {
    auto db = TwoBatteryServices();
    uint8_t uuid[16] = {};
    int size = 0;
    EXPECT_TRUE(db->GetUUIDByHandle(0x0012, &size, uuid));
    EXPECT_EQ(size, 2);
    // UUID octets are stored low octet first, so 0x2A19 reads 0x19, 0x2A.
    EXPECT_EQ(uuid[0], 0x19);
    EXPECT_EQ(uuid[1], 0x2A);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "GetUUIDByHandle(), UUID=0x2A19"));
    EXPECT_TRUE(db->GetUUIDByHandle(0x0005, &size, uuid));
    EXPECT_EQ(size, 16);
    EXPECT_EQ(Uuid128ToText(uuid), kVendorType);
    // The size still holds 16 from the call before; it is cleared so that a value written by the
    // failing call would show.
    size = 0;
    EXPECT_FALSE(db->GetUUIDByHandle(0x0006, &size, uuid));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(db->GetUUIDByHandle(0x0012, &size, nullptr));

    auto empty = CdbHelper::CreateEmpty(kSuite, &registry_);
    EXPECT_FALSE(empty->GetUUIDByHandle(1, &size, uuid));
    EXPECT_TRUE(dbtest::HasDbLine(
        kvlog::kError, "DatabaseHelper:GetUUIDByHandle() Please load a valid database before calling this function."));
    // Without records the end handle is 1, not 0, so this answer alone does not prove that handle
    // 1 exists.
    EXPECT_EQ(empty->GetEndHandle(), 1);
    EXPECT_EQ(empty->GetAttributeByHandle(1), nullptr);
    EXPECT_EQ(empty->GetHandleByUuid16(1, 0xFFFF, 0x2800), 0);
}

TEST_F(Queries, ServiceLookupsFirstLastAndAll) {
    auto db = TwoBatteryServices();
    uint16_t start = 1, end = 1;
    // This lookup takes the first group with the UUID and sets both handles to 0 when there is
    // none.
    EXPECT_TRUE(db->GetGroupHandlesByServiceUuid(&start, &end, 0x180F));
    EXPECT_EQ(std::make_pair(start, end), Range(0x10, 0x14));
    EXPECT_FALSE(db->GetGroupHandlesByServiceUuid(&start, &end, 0x180A));
    EXPECT_EQ(std::make_pair(start, end), Range(0, 0));

    AttUuid battery;
    MakeUuid16(&battery, 0x180F);
    // With the same UUID this lookup gives the last group, 0x0020 to 0x0021. On a miss it leaves
    // the start handle as it was, so a caller has to go by the returned bool.
    EXPECT_TRUE(db->FindIncludeInfoByUUID(&start, &end, &battery));
    EXPECT_EQ(std::make_pair(start, end), Range(0x20, 0x21));
    AttUuid absent;
    MakeUuid16(&absent, 0x180A);
    EXPECT_FALSE(db->FindIncludeInfoByUUID(&start, &end, &absent));
    EXPECT_EQ(start, 0x20);

    AttUuid first{};
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    EXPECT_TRUE(db->FindPrimaryServiceHandleUUID(&first, &ranges, true));
    EXPECT_EQ(first.gatt_uuid16.uuid16, 0x1800);
    EXPECT_EQ(ranges, (std::vector<std::pair<uint16_t, uint16_t>>{{0x01, 0x05}}));
    EXPECT_FALSE(db->FindPrimaryServiceHandleUUID(&first, &ranges, false));
}

TEST_F(Queries, PrimaryServiceRangesOfTheFirstUuid) {
    // The service at 0x0020 has the same UUID but is declared secondary (0x2801). It ends the
    // group before it, yet its own range is left out of the primary ones.
    auto db = LoadDb(Qel({L("0010", "2800", "{0x180F}"), L("0011", "2A19", "0x64"), L("0020", "2801", "{0x180F}"),
                          L("0030", "2800", "{0x180F}"), L("0031", "2A19", "0x64")}));
    AttUuid first{};
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    EXPECT_TRUE(db->FindPrimaryServiceHandleUUID(&first, &ranges, true));
    EXPECT_EQ(ranges, (std::vector<std::pair<uint16_t, uint16_t>>{{0x10, 0x11}, {0x30, 0x31}}));
}

TEST_F(Queries, CharacteristicOfADescriptorOrValue) {
    auto db = TwoBatteryServices();
    const int cccd = db->GetIndexByHandle(0x0013);
    ASSERT_NE(db->FindCharactersiticLine(cccd), nullptr);
    // From the descriptor at 0x0013 the answer is the value record after the declaration, and the
    // value record itself gives the same. FindCurrentCharactersitic gives the declaration instead,
    // 0x0011 for the descriptor at 0x0014.
    EXPECT_EQ(db->FindCharactersiticLine(cccd)->i_handle, 0x0012);
    EXPECT_EQ(db->FindCharactersiticLine(db->GetIndexByHandle(0x0012))->i_handle, 0x0012);
    EXPECT_EQ(db->FindCurrentCharactersitic(db->GetIndexByHandle(0x0014))->i_handle, 0x0011);
    // The walk stops at a 128-bit type.
    EXPECT_EQ(db->FindCharactersiticLine(db->GetIndexByHandle(0x0010))->i_handle, 0x0005);
    // Passing the head gives the head.
    EXPECT_EQ(db->FindCurrentCharactersitic(1)->i_handle, 0x0001);
    EXPECT_EQ(db->FindCharactersiticLine(0), nullptr);
    EXPECT_EQ(db->FindCharactersiticLine(static_cast<int>(db->RecordCount()) + 1), nullptr);
}

TEST_F(Queries, DeclarationAsTheLastRecordHasNoValueRecord) {
    auto db = LoadDb(Qel({L("0001", "2800", "{0x1800}"), L("0002", "2803", "{properties=0x02, UUID=0x2A00}")}));
    // With two records, index 2 is one past the end. The declaration at 0x0002 has no record after
    // it, so there is no value to give and the answer is null.
    EXPECT_EQ(db->FindCharactersiticLine(2), nullptr);
}

TEST_F(Queries, GroupBuildEndsAtAnEndHandleOf0xFFFF) {
    // The last service, at 0x0003, stands after a group that already reaches 0xFFFF. It gets no
    // group, which shows that the build stopped there.
    auto db = LoadDb(Qel({L("0001", "2800", "{0x1800}"), L("FFF0", "2800", "{0x1801}"), L("FFFF", "2A00", "x"),
                          L("0003", "2800", "{0x1802}")}));
    EXPECT_EQ(GroupRanges(*db), (std::vector<std::pair<uint16_t, uint16_t>>{{0x0001, 0x0001}, {0xFFF0, 0xFFFF}}));
}

TEST_F(Queries, RepeatedAndDescendingServiceHandlesEndTheGroupBuild) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<uint16_t, uint16_t>> groups;
        int indexOfHandle2;  // the head walk's answer over unordered handles
    };
    // Groups follow the order of the text, not of the handles. In the second case the first
    // record, 0x0005, is already larger than 2, so the index lookup stops at 0. In the first case
    // handle 2 is found at index 1.
    const std::vector<Case> cases = {
        {"repeated", Qel({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "x"), L("0001", "2800", "{0x1801}"),
                          L("0002", "2A05", "0")}),
         {{0x01, 0x02}, {0x01, 0x02}},
         1},
        {"descending", Qel({L("0005", "2800", "{0x1800}"), L("0003", "2800", "{0x1801}"), L("0004", "2A05", "0")}),
         {{0x05, 0x05}, {0x03, 0x04}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = LoadDb(c.text);
        EXPECT_EQ(GroupRanges(*db), c.groups);
        EXPECT_EQ(db->GetIndexByHandle(0x0002), c.indexOfHandle2);
    }
}

TEST_F(Queries, StoreAppendsAndRebuildReplaces) {
    auto db = TwoBatteryServices();
    // LoadDb has already built the three groups. Storing again adds the same three and gives 6,
    // while a rebuild clears the list first and is the call to use after a change.
    db->StoreServiceGroups();
    EXPECT_EQ(db->Groups().size(), 6u);
    db->RebuildServiceGroups();
    EXPECT_EQ(db->Groups().size(), 3u);
}

}  // namespace
