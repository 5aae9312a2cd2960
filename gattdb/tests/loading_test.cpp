// The first constructor's loading sequence per suite, the default files, the
// start handles and the placeholder UUIDs of the "GATT" suite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/uuid_registry.h"

namespace {

using dbtest::Qel;

// Reading and writing are permitted in every line, since these tests look at which files are
// loaded and not at the access columns.
std::string L(const std::string& handle, const std::string& uuid, const std::string& value) {
    return handle + ";" + uuid + ";a;b;Value;R;R;N;N;" + value + ";";
}

const char* kConversionFailed = "Load Database file failed. Error happened when convert .xml file to .qel file.";

// Keeps the record order, so a comparison also shows in which order the files were appended.
std::vector<uint16_t> Handles(const CdbHelper& helper) {
    std::vector<uint16_t> handles;
    for (std::size_t i = 0; i < helper.RecordCount(); ++i) handles.push_back(helper.RecordAt(i)->i_handle);
    return handles;
}

// For lines whose tail is not fixed by the test, such as an error code from the converter. rfind
// with position 0 can match at the very start only.
bool HasLineStartingWith(const std::string& prefix) {
    for (const auto& line : common::test::LogLines())
        if (line.category == kvlog::kDatabase && line.text.rfind(prefix, 0) == 0) return true;
    return false;
}

// Looks for the line that reports a load with its start handle. It proves an attempt, not a
// success: the DIS file is absent in these tests and is still reported. The start is printed in
// decimal, so 0x0020 is searched as 32.
bool Loaded(const std::string& name, int start, bool gatt) {
    return dbtest::HasDbLine(kvlog::kDetail, "sFileName = " + name + ", iStartHandle = " + std::to_string(start) +
                                                 ", Loading GATT = " + (gatt ? "TRUE" : "FALSE"));
}

// Gives every test a GAP file in the database folder and a suite file in the current directory.
// Tests that need other contents overwrite them before building the helper.
class Loading : public dbtest::DbEnvironment {
protected:
    void SetUp() override {
        // Must come first, as the folders used below belong to the base environment.
        DbEnvironment::SetUp();
        folderGap_ = (DatabaseFolder() / "LE-Database-GAP.qel").string();
        dbtest::WriteFile(folderGap_, Qel({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "Folder")}));
        // Service 0x1810 is neither the DIS service (0x180A) nor the battery service (0x180F), so
        // both count as missing unless a test replaces this file.
        dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0040", "2800", "{0x1810}"), L("0041", "2A35", "0x01")}));
    }
    // No test here creates the DIS or the battery spreadsheet, so each attempt to load one ends in
    // a conversion post.
    std::string Dis() const { return (DatabaseFolder() / "VRO_DIS_db.xml").string(); }
    std::string Bas() const { return (DatabaseFolder() / "VRO_BAS_db.xml").string(); }
    std::string folderGap_;
    UuidRegistry registry_;
};

// Lower-case "gatt" is among the ordinary suites: the name is compared with its case, and the GAP
// file is loaded for it.
TEST_F(Loading, OrdinarySuiteLoadsGapSuiteFileAndTriesDis) {
    for (const char* suite : {"X", "gatt"}) {
        SCOPED_TRACE(suite);
        common::test::ClearCaptured();
        CdbHelper helper("suite.qel", suite, 0, &registry_);
        // The suite records keep 0x0040 and 0x0041 although the load starts at 0x0020; a text file
        // brings its own handles.
        EXPECT_EQ(Handles(helper), (std::vector<uint16_t>{0x0001, 0x0002, 0x0040, 0x0041}));
        EXPECT_TRUE(Loaded(folderGap_, 1, false));
        EXPECT_TRUE(Loaded("suite.qel", 0x0020, false));  // (0x0002 + 32) & 0xFFF0
        EXPECT_TRUE(Loaded(Dis(), 0x0060, false));        // (0x0041 + 32) & 0xFFF0
        EXPECT_FALSE(Loaded(Bas(), 0x0060, false));
        // One post, from the DIS file alone.
        EXPECT_EQ(dbtest::TakePosts(suite), std::vector<std::string>{kConversionFailed});
        EXPECT_EQ(helper.Folder(), DatabaseFolder().string());
    }
}

// Neither the GAP file nor DIS is tried here, and the start handle given to the constructor is
// passed on as it is.
TEST_F(Loading, GattSuiteLoadsOnlyItsFile) {
    CdbHelper helper("suite.qel", "GATT", 2, &registry_);
    EXPECT_EQ(Handles(helper), (std::vector<uint16_t>{0x0040, 0x0041}));
    EXPECT_TRUE(Loaded("suite.qel", 2, true));
    EXPECT_TRUE(dbtest::TakePosts("GATT").empty());
}

TEST_F(Loading, BatterySuitesAlsoTryTheBatteryFile) {
    for (const char* suite : {"CPP", "LNP", "ESP"}) {
        SCOPED_TRACE(suite);
        common::test::ClearCaptured();
        CdbHelper helper("suite.qel", suite, 0, &registry_);
        EXPECT_TRUE(Loaded(Dis(), 0x0060, false));
        // The same start as for DIS, because the failed DIS load added no record and the last
        // handle is still 0x0041.
        EXPECT_TRUE(Loaded(Bas(), 0x0060, false));
        EXPECT_EQ(dbtest::TakePosts(suite), (std::vector<std::string>{kConversionFailed, kConversionFailed}));
    }
}

// The suite file declares 0x180A and 0x180F itself. Had either file been tried, its start would be
// (0x0050 + 32) & 0xFFF0 = 0x0070.
TEST_F(Loading, PresentServicesAreNotAddedAgain) {
    dbtest::WriteFile(Cwd() / "suite.qel",
                      Qel({L("0040", "2800", "{0x180A}"), L("0041", "2A29", "Maker"), L("0050", "2800", "{0x180F}")}));
    CdbHelper helper("suite.qel", "CPP", 0, &registry_);
    EXPECT_FALSE(Loaded(Dis(), 0x0070, false));
    EXPECT_FALSE(Loaded(Bas(), 0x0070, false));
    // Also covers an attempt with some other start handle, which the two checks above would not
    // notice.
    EXPECT_TRUE(dbtest::TakePosts("CPP").empty());
}

// The two GAP files differ in the value of their second record, so the text "Cwd" tells which one
// was read.
TEST_F(Loading, GapFileOfTheCurrentDirectoryIsPreferred) {
    dbtest::WriteFile(Cwd() / "LE-Database-GAP.qel", Qel({L("0001", "2800", "{0x1800}"), L("0003", "2A00", "Cwd")}));
    CdbHelper helper("suite.qel", kSuite, 0, &registry_);
    EXPECT_TRUE(Loaded("LE-Database-GAP.qel", 1, false));
    EXPECT_FALSE(Loaded(folderGap_, 1, false));
    EXPECT_EQ(helper.RecordAt(1)->p_text->valueText, "Cwd");
}

// A name with .qel in it is read as text, in whatever case and even with .xml behind it. The
// absence of posts shows that the converter was not involved.
TEST_F(Loading, TextNamesWhateverTheirCase) {
    for (const char* name : {"Suite.QEL", "MyDb.qel.xml"}) {
        SCOPED_TRACE(name);
        dbtest::WriteFile(Cwd() / name, Qel({L("0001", "2A19", "0x01")}));
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
        EXPECT_TRUE(helper->Load(name, 1, false));
        EXPECT_TRUE(dbtest::TakePosts(kSuite).empty());
    }
}

// A name without .qel is taken for a spreadsheet and its text name is derived: .xml is replaced,
// and .qel is appended where there is no extension. The dot in "dir.v2" belongs to the directory
// and must not be cut at.
TEST_F(Loading, SpreadsheetNamesGoToTheConverter) {
    struct Case {
        const char* name;
        const char* textName;
    };
    for (const Case& c : {Case{"profile.xml", "profile.qel"}, Case{"profile", "profile.qel"},
                          Case{"dir.v2/profile", "dir.v2/profile.qel"}}) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
        EXPECT_FALSE(helper->Load(c.name, 0x20, false));
        EXPECT_TRUE(HasLineStartingWith("Failed to load xml data. Error: "));
        EXPECT_EQ(dbtest::TakePosts(kSuite), std::vector<std::string>{kConversionFailed});
        // After the failed conversion the text file is still tried; the code 0x02 says that it
        // does not exist.
        EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, std::string("DatabaseHelper: Cannot open database file ") +
                                                         c.textName + ", error code = 0x02"));
    }
}

// There is no profile.xml, but a profile.qel from before is present, so the load succeeds with its
// record.
TEST_F(Loading, ConversionFailureGoesOnWithAnEarlierTextFile) {
    dbtest::WriteFile(Cwd() / "profile.qel", Qel({L("0020", "2A19", "0x01")}));
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
    EXPECT_TRUE(helper->Load("profile.xml", 0x20, false));
    EXPECT_EQ(Handles(*helper), std::vector<uint16_t>{0x0020});
}

// The last GAP handle 0xFFF0 plus 32 is 0x10010. The sum is kept wider than 16 bits; wrapped, it
// would be 0x0010 and the new records would fall among the existing ones.
TEST_F(Loading, SpreadsheetStartAboveTheHandleRangeIsNotLoaded) {
    dbtest::WriteFile(folderGap_, Qel({L("0001", "2800", "{0x1800}"), L("FFF0", "2A00", "Folder")}));
    CdbHelper helper("suite.xml", kSuite, 0, &registry_);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError,
                                  "DatabaseHelper: No handle range is left for suite.xml, start handle = 0x10010."));
    const std::vector<std::string> posts = dbtest::TakePosts(kSuite);
    const std::vector<std::string> expected(2, "Load Database file failed. No handle range is left for the spreadsheet.");
    EXPECT_EQ(posts, expected);  // the suite file and the DIS file
    EXPECT_EQ(Handles(helper), (std::vector<uint16_t>{0x0001, 0xFFF0}));
}

// The codes are the system's error numbers: 2 for a missing file, 0x15 for a directory, and 0x16
// for a FIFO. The text loader prints them in hex, the spreadsheet side in decimal, hence 22 for
// the same FIFO case.
TEST_F(Loading, FailuresOfOneFile) {
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
    EXPECT_FALSE(helper->Load("", 1, false));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: File name cannot be empty"));
    EXPECT_FALSE(helper->Load("absent.qel", 1, false));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: Cannot open database file absent.qel, error code = 0x02"));
    // What is not a regular file is not opened, as a missing file (a FIFO would block the load for good).
    std::filesystem::create_directories(Cwd() / "folder.qel");
    EXPECT_FALSE(helper->Load("folder.qel", 1, false));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: Cannot open database file folder.qel, error code = 0x15"));
    ASSERT_EQ(::mkfifo((Cwd() / "fifo.qel").c_str(), 0600), 0);
    EXPECT_FALSE(helper->Load("fifo.qel", 1, false));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: Cannot open database file fifo.qel, error code = 0x16"));
    ASSERT_EQ(::mkfifo((Cwd() / "fifo.xml").c_str(), 0600), 0);
    EXPECT_FALSE(helper->Load("fifo.xml", 1, false));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "Failed to load xml data. Error: 22"));
}

// A "GATT" text file with placeholders in a UUID, a value and a handle.
std::string PlaceholderFile() {
    // The first line needs a handle that starts with a digit, or the search for the first handle
    // would fail. A00B can therefore stand only on a later line.
    return Qel({L("0001", "2800", "{0xA00A}"), L("0002", "B001", "0x01"), L("A00B", "B017", "0x02")});
}

// Replacement happens on the loaded records. The file is compared before and after, because a
// later load has to find the placeholders again.
TEST_F(Loading, PlaceholdersAreReplacedInMemoryOnly) {
    dbtest::WriteFile(Cwd() / "gatt.qel", PlaceholderFile());
    // A fixed seed makes both loads start from the same state, so a difference between them cannot
    // come from the seed.
    registry_.SetSeedSource([] { return 11u; });
    CdbHelper first("gatt.qel", "GATT", 0, &registry_);
    ASSERT_EQ(first.RecordCount(), 3u);
    const DbLine& service = *first.RecordAt(0);
    ASSERT_EQ(service.i_size, 2);
    // The value holds the UUID with its low byte first.
    const uint16_t serviceUuid = static_cast<uint16_t>(service.p_value[0] | service.p_value[1] << 8);
    EXPECT_NE(serviceUuid, 0xA00A);
    EXPECT_TRUE(registry_.Contains(serviceUuid));
    EXPECT_NE(first.RecordAt(1)->uuid.gatt_uuid16.uuid16, 0xB001);
    EXPECT_NE(first.RecordAt(2)->i_handle, 0xA00B);
    EXPECT_EQ(dbtest::ReadFile(Cwd() / "gatt.qel"), PlaceholderFile());

    // A second load (same seed, same second) draws other values.
    CdbHelper second("gatt.qel", "GATT", 0, &registry_);
    // Both helpers share registry_, which still holds what the first load drew, so the same number
    // is not given out twice.
    EXPECT_NE(second.RecordAt(1)->uuid.gatt_uuid16.uuid16, first.RecordAt(1)->uuid.gatt_uuid16.uuid16);
    EXPECT_EQ(dbtest::ReadFile(Cwd() / "gatt.qel"), PlaceholderFile());
}

// With every value from 0x0001 to 0x7FFF assigned, no draw can succeed. The load must still end
// and keep all three records, with their placeholders unchanged.
TEST_F(Loading, ExhaustedRegistryLeavesThePlaceholders) {
    dbtest::WriteFile(Cwd() / "gatt.qel", PlaceholderFile());
    for (uint32_t v = 0x0001; v <= 0x7FFF; ++v) registry_.InsertAssignedUuid(static_cast<uint16_t>(v));
    // Leaves only what the constructor writes for the search below.
    common::test::ClearCaptured();
    CdbHelper helper("gatt.qel", "GATT", 0, &registry_);
    ASSERT_EQ(helper.RecordCount(), 3u);
    EXPECT_EQ(helper.RecordAt(1)->uuid.gatt_uuid16.uuid16, 0xB001);
    EXPECT_EQ(helper.RecordAt(2)->i_handle, 0xA00B);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: No free UUID is left for the placeholder B001; it stays."));
}

}  // namespace
