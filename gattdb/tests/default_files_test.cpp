// The default database files (GAP, Device Information, Battery) as shipped,
// the spreadsheet paths of the loading sequence, and the "GATT" key's
// registry set-up over the database folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gattdb/cdb_helper.h"
#include "gattdb/gatt_suite_registry.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/tests/spreadsheet_support.h"
#include "gattdb/uuid_registry.h"

namespace {

using dbtest::Qel;
using dbtest::SmallRow;
using dbtest::XSheet;

// Builds one attribute row with fixed rights: R for the first and N for the other three. L("0021",
// "2A35", "0x01") gives "0021;2A35;a;b;Value;R;N;N;N;0x01;", and Qel adds the CR LF.
std::string L(const std::string& handle, const std::string& uuid, const std::string& value) {
    return handle + ";" + uuid + ";a;b;Value;R;N;N;N;" + value + ";";
}

// Keeps the order of the group list and any duplicates, which the Battery test depends on. It
// reads the 16-bit member of the UUID, so it suits only services with 16-bit UUIDs.
std::vector<uint16_t> GroupUuids(const CdbHelper& helper) {
    std::vector<uint16_t> uuids;
    for (const ServiceGroup& group : helper.Groups()) uuids.push_back(group.uuid.gatt_uuid16.uuid16);
    return uuids;
}

std::string ValueText(const DbLine* record) {
    return record == nullptr || record->p_value == nullptr
               ? std::string("<none>")
               : std::string(reinterpret_cast<const char*>(record->p_value), record->i_size);
}

class DefaultFiles : public dbtest::DbEnvironment {
protected:
    void SetUp() override {
        DbEnvironment::SetUp();
        // The base SetUp must have run by now: it creates the database folder and makes Cwd()
        // current. Working on copies keeps whatever a test writes there out of the shipped files.
        for (const auto& entry : std::filesystem::directory_iterator(KV_GATTDB_DEFAULT_FILES))
            std::filesystem::copy_file(entry.path(), DatabaseFolder() / entry.path().filename());
        dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0020", "2800", "{0x1810}"), L("0021", "2A35", "0x01")}));
    }
    std::string GapText() const { return dbtest::ReadFile(DatabaseFolder() / "LE-Database-GAP.qel"); }
    UuidRegistry registry_;
};

// The key matters: under "CPP" the loader takes Battery as well as Device Information, while the
// spreadsheet tests below get no Battery records under kSuite.
TEST_F(DefaultFiles, LoadWithoutPostsIntoTheirGroups) {
    CdbHelper helper("suite.qel", "CPP", 0, &registry_);
    EXPECT_EQ(dbtest::TakePosts("CPP"), std::vector<std::string>{});
    // The 15 records are the two groups of the GAP file: 0x0001 to 0x000B (11) and 0x000C to
    // 0x000F (4).
    EXPECT_EQ(helper.GapRecordCount(), 15u);
    // Loading can leave repeated groups in the list, as the Battery test below shows. Rebuilding
    // first leaves each service once, in record order.
    helper.RebuildServiceGroups();
    EXPECT_EQ(GroupUuids(helper), (std::vector<uint16_t>{0x1800, 0x1801, 0x1810, 0x180A, 0x180F}));
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    for (const ServiceGroup& group : helper.Groups()) ranges.emplace_back(group.i_startHandle, group.i_endHandle);
    using R = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(ranges, (std::vector<R>{{0x0001, 0x000B}, {0x000C, 0x000F}, {0x0020, 0x0021}, {0x0040, 0x0050},
                                      {0x0070, 0x0074}}));
    EXPECT_EQ(ValueText(helper.GetAttributeByHandle(0x0003)), "Kolvane");
    EXPECT_EQ(ValueText(helper.GetAttributeByHandle(0x0042)), "Kolvane Project");
    const DbLine* level = helper.GetAttributeByHandle(0x0072);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Uuid16(), 0x2A19);
    EXPECT_EQ(level->b_notify, 1);
    EXPECT_TRUE(std::filesystem::exists(DatabaseFolder() / "VRO_DIS_db.qel"));
    EXPECT_TRUE(std::filesystem::exists(DatabaseFolder() / "VRO_BAS_db.qel"));
    // The Service Changed descriptor the handler looks for.
    const uint16_t serviceChanged = helper.GetHandleByUuid16(1, 0xFFFF, 0x2A05);
    EXPECT_EQ(serviceChanged, 0x000E);
    // Starting at the characteristic's own handle finds the first 0x2902 that follows it, not one
    // that belongs to an earlier characteristic.
    EXPECT_EQ(helper.GetHandleByUuid16(serviceChanged, 0xFFFF, 0x2902), 0x000F);
}

// Guards what patching the GAP text relies on. Each anchor must match the file letter for letter
// and occur once, and the four fields after it must be one character wide, so that the value
// starts exactly 9 characters after the separator (";R;W;N;N;").
TEST_F(DefaultFiles, GapAnchorsOccurOnceBeforeOneCharacterFields) {
    const std::string gap = GapText();
    for (const char* anchor : {"Periperal Privacy Flag", "Reconnection Address"}) {
        SCOPED_TRACE(anchor);
        const std::size_t at = gap.find(anchor);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(gap.find(anchor, at + 1), std::string::npos);
        const std::size_t separator = gap.find(';', at);
        EXPECT_EQ(gap.substr(separator, 9), ";R;W;N;N;");
    }
    // An empty helper is enough, since WriteToGapFile works on the GAP file and not on loaded
    // records. The second argument picks the field: 0 for the privacy flag, 1 for the address.
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
    helper->WriteToGapFile("1", 0);
    helper->WriteToGapFile("A1B2C3D4E5F6", 1);
    const std::string patched = dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel");
    // Both patches are looked for in the same text, so the second call must not undo the first.
    EXPECT_NE(patched.find("Periperal Privacy Flag;R;W;N;N;1;"), std::string::npos);
    EXPECT_NE(patched.find("Reconnection Address;R;W;N;N;0xA1B2C3D4E5F6;"), std::string::npos);
    // An equal size shows that the new characters replaced old ones in place. The copy in the
    // database folder must stay as it was, because only the one in the current directory is
    // patched.
    EXPECT_EQ(patched.size(), gap.size());
    EXPECT_EQ(GapText(), gap);
}

TEST_F(DefaultFiles, GattSetUpRecordsTheFolderTypes) {
    gattdb::FillGattSuiteRegistry(&registry_, "GATT");
    for (uint16_t uuid : {0x2905, 0x2800, 0x2803, 0x2A00, 0x2A05, 0x2902, 0x2A29, 0x2A50, 0x2A19, 0x2904}) {
        EXPECT_TRUE(registry_.Contains(uuid)) << std::hex << uuid;
    }
    EXPECT_FALSE(registry_.Contains(0x2A35));  // only in the suite file, which this does not read
    EXPECT_EQ(dbtest::TakePosts("GATT"), std::vector<std::string>{});
}

// ---- the spreadsheet paths of the loading sequence ------------------------------------------

class SpreadsheetLoading : public dbtest::DbEnvironment {
protected:
    // Only GAP is present as text here. Device Information and Battery exist solely as .xml, so
    // their records can come only from the spreadsheet path.
    void SetUp() override {
        DbEnvironment::SetUp();
        dbtest::WriteFile(DatabaseFolder() / "LE-Database-GAP.qel",
                          Qel({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "Gap")}));
        Sheet("VRO_DIS_db.xml", "180A", "2A29", "Maker");
        Sheet("VRO_BAS_db.xml", "180F", "2A19", "0x64");
    }
    void Sheet(const std::string& name, const std::string& service, const std::string& uuid, const std::string& value) {
        dbtest::WriteFile(DatabaseFolder() / name,
                          dbtest::Workbook({XSheet{"S", {dbtest::SmallHeader(), SmallRow("1", "2800", "{0x" + service + "}"),
                                                         SmallRow("2", uuid, value)}}}));
    }
    // Handles come in record order, so the comparisons check where a service was inserted as well
    // as whether it is there.
    static std::vector<uint16_t> Handles(const CdbHelper& helper) {
        std::vector<uint16_t> handles;
        for (std::size_t i = 0; i < helper.RecordCount(); ++i) handles.push_back(helper.RecordAt(i)->i_handle);
        return handles;
    }
    UuidRegistry registry_;
};

// The suite's own services decide. With only 0x1810 the Device Information sheet is added from
// 0x0040; once the suite file declares 0x180A itself, the sheet is left out and the list ends at
// 0x0020.
TEST_F(SpreadsheetLoading, DeviceInformationOnlyWhenAbsent) {
    dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0020", "2800", "{0x1810}")}));
    CdbHelper without("suite.qel", kSuite, 0, &registry_);
    EXPECT_EQ(Handles(without), (std::vector<uint16_t>{0x0001, 0x0002, 0x0020, 0x0040, 0x0041}));
    EXPECT_EQ(ValueText(without.GetAttributeByHandle(0x0041)), "Maker");

    dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0020", "2800", "{0x180A}")}));
    CdbHelper with("suite.qel", kSuite, 0, &registry_);
    EXPECT_EQ(Handles(with), (std::vector<uint16_t>{0x0001, 0x0002, 0x0020}));
    EXPECT_EQ(dbtest::TakePosts(kSuite), std::vector<std::string>{});
}

// The group list is not rebuilt here, so it shows the two checks: the first adds 0x1800 and
// 0x1810, the second adds those again plus 0x180A, which was loaded in between. Battery comes
// after both checks, so 0x180F is missing from the groups although its records are at 0x0060 and
// 0x0061.
TEST_F(SpreadsheetLoading, BatteryAfterDeviceInformationWithTheGroupCopies) {
    dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0020", "2800", "{0x1810}")}));
    CdbHelper helper("suite.qel", "CPP", 0, &registry_);
    EXPECT_EQ(Handles(helper), (std::vector<uint16_t>{0x0001, 0x0002, 0x0020, 0x0040, 0x0041, 0x0060, 0x0061}));
    // Each check appended the groups of the list as it then was.
    EXPECT_EQ(GroupUuids(helper), (std::vector<uint16_t>{0x1800, 0x1810, 0x1800, 0x1810, 0x180A}));
    EXPECT_EQ(dbtest::TakePosts("CPP"), std::vector<std::string>{});
}

TEST_F(SpreadsheetLoading, GattSpreadsheetKeepsTheUuidsDrawn) {
    const dbtest::XRow header = {"#", "Handle", "UUID (16 or 128bit)"};
    const dbtest::XRow service = {"1", "0001", "2800", std::nullopt, "Primary Service", "S", "Service",
                                  "R", "N",    "N",    "N",          "{0xA00A}"};
    const dbtest::XRow value = {"2", "0002", "B001", std::nullopt, "Value", "R", "N", "N", "N", "0x01"};
    dbtest::WriteFile(Cwd() / "gatt.xml", dbtest::Workbook({XSheet{"Small Database", {header, service, value}}}));
    // A fixed seed keeps the drawn UUIDs the same from run to run. It has to be set before the
    // constructor, which does the loading and the drawing.
    registry_.SetSeedSource([] { return 5u; });
    CdbHelper helper("gatt.xml", "GATT", 0, &registry_);
    ASSERT_EQ(helper.RecordCount(), 2u);
    const uint16_t drawn = helper.RecordAt(1)->Uuid16();
    EXPECT_NE(drawn, 0xB001);
    EXPECT_TRUE(registry_.Contains(drawn));
    const std::string converted = dbtest::ReadFile(Cwd() / "gatt.qel");
    // The converted text must carry the same UUID as the loaded record, or a later load of
    // gatt.qel would disagree with this one. Neither UUID written in the sheet, B001 or A00A, may
    // remain in it.
    EXPECT_NE(converted.find(fmt::sprintf("0002;0x%.4X;", drawn)), std::string::npos) << converted;
    EXPECT_EQ(converted.find("B001"), std::string::npos);
    EXPECT_EQ(converted.find("A00A"), std::string::npos);
    EXPECT_EQ(dbtest::TakePosts("GATT"), std::vector<std::string>{});
}

}  // namespace
