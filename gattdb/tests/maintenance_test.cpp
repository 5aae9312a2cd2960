// Insertion of database files behind a loaded database, removal of
// attributes, services and characteristics, saving, and the GAP file patch.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gattdb/cdb_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/tests/spreadsheet_support.h"
#include "gattdb/uuid_registry.h"

namespace {

using dbtest::Qel;
using dbtest::SmallRow;
using dbtest::XRow;
using dbtest::XSheet;

// The fields argument covers the RD, WR, IND and NOT columns in one piece. The default permits
// reading only; "R;W;N;N" makes a writable descriptor.
std::string L(const std::string& handle, const std::string& uuid, const std::string& value,
              const std::string& fields = "R;N;N;N") {
    return handle + ";" + uuid + ";a;b;Value;" + fields + ";" + value + ";";
}

std::vector<uint16_t> Handles(const CdbHelper& helper) {
    std::vector<uint16_t> handles;
    for (std::size_t i = 0; i < helper.RecordCount(); ++i) handles.push_back(helper.RecordAt(i)->i_handle);
    return handles;
}

// The service groups are kept beside the records, so tests compare them separately to see whether
// they were rebuilt.
std::vector<uint16_t> GroupStarts(const CdbHelper& helper) {
    std::vector<uint16_t> starts;
    for (const ServiceGroup& group : helper.Groups()) starts.push_back(group.i_startHandle);
    return starts;
}

// A small-form spreadsheet of one service and count - 1 values.
std::string ServiceSheet(const std::string& service, int count) {
    // The rows are numbered from 1 and the loader moves them to its start handle: 18 rows placed
    // at 0x0040 end at 0x0051.
    std::vector<XRow> rows = {dbtest::SmallHeader(), SmallRow("1", "2800", "{0x" + service + "}")};
    for (int i = 2; i <= count; ++i) rows.push_back(SmallRow(std::to_string(i), "2A35", "0x01"));
    return dbtest::Workbook({XSheet{"Sheet1", rows}});
}

// Shares one registry among the helpers of a test and builds databases from lines in memory,
// without a file.
class Maintenance : public dbtest::DbEnvironment {
protected:
    std::unique_ptr<CdbHelper> Build(std::initializer_list<std::string> lines) {
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry_);
        // An empty list leaves the helper without any record; a text with the title alone would
        // not load, as it has no first handle.
        if (lines.size() != 0) {
            EXPECT_TRUE(helper->LoadText("base", Qel(lines)));
        }
        return helper;
    }
    // Writes to the database folder, which is where the insertion methods look for names without a
    // path.
    void Spreadsheet(const std::string& name, const std::string& service, int count) {
        dbtest::WriteFile(DatabaseFolder() / name, ServiceSheet(service, count));
    }
    std::string InFolder(const std::string& name) const { return (DatabaseFolder() / name).string(); }
    // The files named in "Inserted database file" lines, in order.
    static std::vector<std::string> Inserted() {
        // Reads the order of insertion back from the log, since the records do not tell which file
        // they came from. Only the file name is kept, so the expected lists need no folder.
        std::vector<std::string> files;
        const std::string prefix = "DatabaseHelper: Inserted database file ";
        for (const std::string& text : common::test::LogTexts(kvlog::kDatabase))
            if (text.rfind(prefix, 0) == 0) files.push_back(std::filesystem::path(text.substr(prefix.size())).filename());
        return files;
    }
    UuidRegistry registry_;
};

// ---- insertion -----------------------------------------------------------------------

TEST_F(Maintenance, InsertedFilesFollowEachOtherInNameOrderIgnoringCase) {
    // The last loaded handle is 0x002A, so this file starts at (0x002A + 32) & 0xFFF0 = 0x0040.
    // Its 18 rows reach into the next block of sixteen, which moves the file after it to (0x0051 +
    // 32) & 0xFFF0 = 0x0070.
    Spreadsheet("alpha_db.xml", "1810", 18);  // 0x0040-0x0051
    // The capital B would sort before "alpha" by character code; here it must come second.
    Spreadsheet("Beta_db.xml", "1811", 2);
    Spreadsheet("other.xml", "1812", 2);      // not a database file of the folder
    Spreadsheet("gamma_db.XML", "1813", 2);   // the extension's case differs
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("002A", "2A00", "x")});
    EXPECT_TRUE(helper->InsertAllLeDatabaseFiles());
    std::vector<uint16_t> expected = {0x0001, 0x002A};
    for (uint16_t h = 0x0040; h <= 0x0051; ++h) expected.push_back(h);
    // The two records of Beta_db.xml; the other two spreadsheets add nothing.
    expected.insert(expected.end(), {0x0070, 0x0071});
    EXPECT_EQ(Handles(*helper), expected);
    // The groups follow the insertion without a call to rebuild them.
    EXPECT_EQ(GroupStarts(*helper), (std::vector<uint16_t>{0x0001, 0x0040, 0x0070}));
}

// Nothing fits behind 0xFFFF, so the file goes into a gap between services. The gap after 0x0002
// is taken, at (0x0002 + 32) & 0xFFF0 = 0x0020, although the one after 0x0101 is larger. The new
// records are sorted in between the old ones, and so is their group.
TEST_F(Maintenance, InsertionBehindADatabaseThatReachesTheLastHandle) {
    Spreadsheet("alpha_db.xml", "1810", 2);
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "x"), L("0100", "2800", "{0x180F}"),
                         L("0101", "2A19", "0x64"), L("FFF0", "2800", "{0x1811}"), L("FFFF", "2A35", "0x01")});
    EXPECT_TRUE(helper->InsertDatabaseFile("alpha_db.xml"));
    EXPECT_EQ(Handles(*helper),
              (std::vector<uint16_t>{0x0001, 0x0002, 0x0020, 0x0021, 0x0100, 0x0101, 0xFFF0, 0xFFFF}));
    EXPECT_EQ(GroupStarts(*helper), (std::vector<uint16_t>{0x0001, 0x0020, 0x0100, 0xFFF0}));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "fileName = alpha_db.xml"));
}

// 0xFFFE + 32 passes the last handle. The numbers between 0x0001 and 0xFFFE are unused, but they
// lie inside the only service, which a new service must not split.
TEST_F(Maintenance, InsertionThatFindsNoRoomIsNotLoaded) {
    Spreadsheet("alpha_db.xml", "1810", 2);
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("FFFE", "2A00", "x")});
    EXPECT_FALSE(helper->InsertDatabaseFile("alpha_db.xml"));
    EXPECT_EQ(Handles(*helper), (std::vector<uint16_t>{0x0001, 0xFFFE}));
    EXPECT_EQ(dbtest::TakePosts(kSuite),
              std::vector<std::string>{"Load Database file failed. No handle range is left for the spreadsheet."});
}

// Three ordinary files and one HOGP2 file, which a random choice leaves out. Each has two records,
// so the record count tells how many files were loaded.
class RandomInsertion : public Maintenance {
protected:
    void SetUp() override {
        Maintenance::SetUp();
        Spreadsheet("a_db.xml", "1810", 2);
        Spreadsheet("b_db.xml", "1811", 2);
        Spreadsheet("c_db.xml", "1812", 2);
        Spreadsheet("VRO_HOGP2_db.xml", "1812", 2);
    }
    // Plays back a fixed list and starts again at its end; the list must not be empty, because its
    // size is the divisor. The position is held by a shared pointer so that copies of the source
    // continue one sequence instead of each starting at the first value.
    static CdbHelper::RandomSource Sequence(std::vector<uint32_t> values) {
        auto next = std::make_shared<std::size_t>(0);
        return [values, next] { return values[(*next)++ % values.size()]; };
    }
};

// The candidates in order are a, b and c. The first value 2 picks c, and the repeated 2 must not
// pick it again. A count of 10 ends after the three files there are.
TEST_F(RandomInsertion, CountAboveTheCandidatesTakesEachOnceInDrawOrder) {
    auto helper = Build({});
    helper->SetRandomSource(Sequence({2, 2, 0, 2, 1}));
    EXPECT_TRUE(helper->InsertNumberOfFiles(10));
    EXPECT_EQ(Inserted(), (std::vector<std::string>{"c_db.xml", "a_db.xml", "b_db.xml"}));
    // An empty database counts as ending at 0, so the first file starts at 0x0020, and each later
    // one 32 handles on: (0x0021 + 32) & 0xFFF0 = 0x0040.
    EXPECT_EQ(Handles(*helper), (std::vector<uint16_t>{0x0020, 0x0021, 0x0040, 0x0041, 0x0060, 0x0061}));
}

// A null source selects the built-in seeding by time, so that row can check the number of files
// but not which ones. The source that gives 7 forever would hang a loop that merely draws until it
// meets a new file.
TEST_F(RandomInsertion, CountsAndSources) {
    struct Case {
        const char* name;
        unsigned count;
        CdbHelper::RandomSource source;
        std::size_t files;
    };
    const Case cases[] = {
        {"two files, time-seeded", 2, nullptr, 2},
        {"a source stuck on one value still ends", 3, [] { return 7u; }, 3},
        {"one file", 1, Sequence({1}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inserted() reads the whole captured log, so the files of the row before must be gone.
        common::test::ClearCaptured();
        auto helper = Build({});
        helper->SetRandomSource(c.source);
        EXPECT_TRUE(helper->InsertNumberOfFiles(c.count));
        std::vector<std::string> files = Inserted();
        EXPECT_EQ(files.size(), c.files);
        // std::unique finds only neighbouring duplicates, hence the sort.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());
        for (const std::string& file : files) EXPECT_NE(file, "VRO_HOGP2_db.xml");
        EXPECT_EQ(helper->RecordCount(), 2 * c.files);
    }
}

// Zero is a case of its own: all four files are loaded, two records each, the result is false, and
// no "Inserted database file" line is written.
TEST_F(RandomInsertion, CountZeroInsertsEveryFileAndGivesFalse) {
    auto helper = Build({});
    EXPECT_FALSE(helper->InsertNumberOfFiles(0));
    EXPECT_EQ(helper->RecordCount(), 8u);  // the HOGP2 file too
    EXPECT_TRUE(Inserted().empty());
}

// The range is entered under the name even when the load fails. The good file starts at (0x0005 +
// 32) & 0xFFF0 = 0x0020 and has three records.
TEST_F(Maintenance, RegisterServiceRecordsItsRange) {
    const std::string file = (Root() / "svc.xml").string();
    dbtest::WriteFile(file, ServiceSheet("1810", 3));
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("0005", "2A00", "x")});
    EXPECT_TRUE(helper->RegisterService("svc", file));
    EXPECT_FALSE(helper->RegisterService("absent", (Root() / "absent.qel").string()));
    using Range = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(helper->Services().at("svc"), (Range{0x0020, 0x0022}));
    // The start was computed for the missing file, but the last handle is still that of "svc", so
    // the end lies below the start.
    EXPECT_EQ(helper->Services().at("absent"), (Range{0x0040, 0x0022}));
}

// ---- removal -------------------------------------------------------------------------------

class Removal : public Maintenance {
protected:
    // One service with three characteristics: 0x2A19 at 0x0002 with one descriptor, 0x2A19 again
    // at 0x0005 with two, and 0x2A1B at 0x0009 with none. The repeated type and the differing
    // numbers of descriptors are what the removal cases depend on.
    std::unique_ptr<CdbHelper> Battery() {
        auto helper = Build({L("0001", "2800", "{0x180F}"), L("0002", "2803", "{properties=0x12, UUID=0x2A19}"),
                             L("0003", "2A19", "0x64"), L("0004", "2902", "0x0000", "R;W;N;N"),
                             L("0005", "2803", "{properties=0x02, UUID=0x2A19}"), L("0006", "2A19", "0x32"),
                             L("0007", "2902", "0x0000", "R;W;N;N"),
                             L("0008", "2904", "{0x04, 0x00, 0x27AD, 0x01, 0x0000}"),
                             L("0009", "2803", "{properties=0x02, UUID=0x2A1B}"), L("000A", "2A1B", "0x01")});
        // Build() only loads the text; the removal tests need the groups to match it.
        helper->RebuildServiceGroups();
        return helper;
    }
};

// A match takes away the declaration just below the value, the value, and the descriptors behind
// it. For 0x2A19 these are 0x0002 to 0x0004 and 0x0005 to 0x0008. Starting at 0x0004 leaves the
// first of them alone. For 0x2803 the handles 0x0001, 0x0004 and 0x0008 go, each just below a
// declaration.
TEST_F(Removal, DeleteCharacteristicByUuid) {
    struct Case {
        const char* name;
        uint16_t uuid;
        uint16_t start;
        std::vector<uint16_t> left;
    };
    const Case cases[] = {
        {"each characteristic with its descriptors, from handle 1", 0x2A19, 0, {0x0001, 0x0009, 0x000A}},
        {"from a later start", 0x2A19, 0x0004, {0x0001, 0x0002, 0x0003, 0x0004, 0x0009, 0x000A}},
        {"an unknown UUID", 0x2A37, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // A declaration type: each handle below one is removed and the search
        // goes on after it, so the loop ends.
        {"the declaration type itself", 0x2803, 0, {0x0002, 0x0003, 0x0005, 0x0006, 0x0007, 0x0009, 0x000A}},
        {"the service type", 0x2800, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, as the removal changes it.
        auto helper = Battery();
        helper->DeleteCharacteristicByUUID(c.uuid, c.start);
        EXPECT_EQ(Handles(*helper), c.left);
        ASSERT_FALSE(helper->Groups().empty());
        // The last group must end at the last record left; a stale group would still end at 0x000A
        // in a case that removed it, and an empty list would make back() undefined.
        EXPECT_EQ(helper->Groups().back().i_endHandle, c.left.back());  // rebuilt
    }
}

// The descriptors end at the first record that is not a 16-bit descriptor type. 0x0005 is a
// descriptor, but it stands behind the 128-bit record and therefore stays.
TEST_F(Removal, A128BitTypeEndsTheDescriptors) {
    auto helper = Build({L("0001", "2800", "{0x180F}"), L("0002", "2803", "{properties=0x02, UUID=0x2A19}"),
                         L("0003", "2A19", "0x64"), L("0004", "0000AAAA00001000800000805F9B34FC", "0x01"),
                         L("0005", "2902", "0x0000", "R;W;N;N")});
    helper->DeleteCharacteristicByUUID(0x2A19, 1);
    EXPECT_EQ(Handles(*helper), (std::vector<uint16_t>{0x0001, 0x0004, 0x0005}));
}

TEST_F(Removal, DeleteServiceByUuid) {
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "x"), L("0010", "2800", "{0x180F}"),
                         L("0011", "2A19", "0x64"), L("FFF0", "2800", "{0x1810}"), L("FFFF", "2A35", "0x01")});
    // The service is removed by the handle range of its group, so the groups must be current
    // before the call.
    helper->RebuildServiceGroups();
    helper->DeleteServiceByUUID(0x1234);
    EXPECT_EQ(helper->RecordCount(), 6u);
    helper->DeleteServiceByUUID(0x180F);
    EXPECT_EQ(Handles(*helper), (std::vector<uint16_t>{0x0001, 0x0002, 0xFFF0, 0xFFFF}));
    // The limit case for the range: a 16-bit handle that counts up to and including 0xFFFF wraps
    // to 0 and never gets past the end.
    helper->DeleteServiceByUUID(0x1810);  // its group ends at 0xFFFF
    EXPECT_EQ(Handles(*helper), (std::vector<uint16_t>{0x0001, 0x0002}));
    // Unlike the removal of a characteristic, this one leaves the old groups in place, and a
    // caller that reads them afterwards has to rebuild them first.
    EXPECT_EQ(helper->Groups().size(), 3u);  // not rebuilt
}

// With a handle that occurs twice, one call removes the first record only, and a lookup then finds
// the second.
TEST_F(Removal, RemoveAttributeByHandle) {
    auto empty = Build({});
    EXPECT_FALSE(empty->RemoveAttributeByHandle(1));
    auto helper = Build({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "first"), L("0002", "2A00", "second")});
    EXPECT_FALSE(helper->RemoveAttributeByHandle(3));
    EXPECT_TRUE(helper->RemoveAttributeByHandle(2));
    ASSERT_EQ(helper->RecordCount(), 2u);
    EXPECT_EQ(helper->RecordAt(1)->p_text->valueText, "second");
    EXPECT_EQ(helper->GetAttributeByHandle(2), helper->RecordAt(1));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "handle = 0x0002"));
}

// ---- saving ------------------------------------------------------------------------------------

void ExpectSameRecord(const DbLine& a, const DbLine& b) {
    // Compares every part of two records, the kept texts as well as the converted values. It
    // returns void because ASSERT needs that; a failed ASSERT leaves this function, not the
    // calling test.
    EXPECT_EQ(a.i_handle, b.i_handle);
    EXPECT_EQ(a.uuid.format, b.uuid.format);
    // Compares all bytes of the structure, including those its format does not use, so the loader
    // has to fill them the same way each time.
    EXPECT_EQ(std::memcmp(&a.uuid, &b.uuid, sizeof a.uuid), 0);
    // Must hold before the values are compared, or memcmp could read past the shorter one.
    ASSERT_EQ(a.i_size, b.i_size);
    // An empty value may have no buffer, and memcmp must not be given a null pointer even for
    // length 0.
    if (a.i_size != 0) {
        EXPECT_EQ(std::memcmp(a.p_value, b.p_value, a.i_size), 0);
    }
    EXPECT_EQ(a.p_text->handleText, b.p_text->handleText);
    EXPECT_EQ(a.p_text->uuidText, b.p_text->uuidText);
    EXPECT_EQ(a.p_text->attributesText, b.p_text->attributesText);
    EXPECT_EQ(a.p_text->valueText, b.p_text->valueText);
    EXPECT_EQ(a.b_readable, b.b_readable);
    EXPECT_EQ(a.b_writable, b.b_writable);
    EXPECT_EQ(a.i_readSecurity, b.i_readSecurity);
    EXPECT_EQ(a.i_writeSecurity, b.i_writeSecurity);
    EXPECT_EQ(a.b_indicate, b.b_indicate);
    EXPECT_EQ(a.b_notify, b.b_notify);
}

// The GAP records come first in memory and are not saved with the suite. The suite file declares
// 0x180A, so no DIS file is tried and the count stays at 3 + 5.
TEST_F(Maintenance, LoadSaveLoadGivesEqualRecords) {
    dbtest::WriteFile(DatabaseFolder() / "LE-Database-GAP.qel",
                      Qel({L("0001", "2800", "{0x1800}"), L("0002", "2803", "{properties=0x02, UUID=0x2A00}"),
                           L("0003", "2A00", "Kolvane")}));
    dbtest::WriteFile(Cwd() / "suite.qel",
                      Qel({L("0020", "2800", "{0x180A}"), L("0021", "2803", "{properties=0x0A, UUID=0x2A29}"),
                           L("0022", "2A29", "Maker UTF-8", "E;A;N;N"),
                           "0023;0000AAAA00001000800000805F9B34FC;x;y;Value;R;W;N;Y;{01 02 03};;extra;",
                           L("0024", "2902", "0x0100", "R;W;N;N")}));
    CdbHelper helper("suite.qel", kSuite, 0, &registry_);
    ASSERT_EQ(helper.RecordCount(), 8u);
    EXPECT_EQ(helper.GapRecordCount(), 3u);
    // Index 7 is the record of handle 0x0024. Only the text is changed, which shows below that
    // saving writes the kept texts and not the converted bytes.
    helper.RecordAt(7)->p_text->valueText = "0x0200";  // as the write side leaves a changed value

    ASSERT_TRUE(helper.SaveDatabaseFile("saved.qel"));
    const std::string saved = dbtest::ReadFile(Cwd() / "saved.qel");
    EXPECT_EQ(saved, Qel({"0020;2800;a;b;Value;R;N;N;N;{0x180A};", "0021;2803;a;b;Value;R;N;N;N;{properties=0x0A, UUID=0x2A29};",
                          "0022;2A29;a;b;Value;E;A;N;N;Maker UTF-8;",
                          "0023;0000AAAA00001000800000805F9B34FC;x;y;Value;R;W;N;Y;{01 02 03};",
                          "0024;2902;a;b;Value;R;W;N;N;0x0200;"}));

    // The converted value was never changed, so the text must match it again before the records
    // are compared with a fresh load.
    helper.RecordAt(7)->p_text->valueText = "0x0100";
    ASSERT_TRUE(helper.SaveDatabaseFile("saved.qel"));
    auto again = CdbHelper::CreateEmpty(kSuite, &registry_);
    ASSERT_TRUE(again->Load("saved.qel", 1, false));
    ASSERT_EQ(again->RecordCount(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The first three records are from the GAP file and have no counterpart in the saved one.
        ExpectSameRecord(*helper.RecordAt(3 + i), *again->RecordAt(i));
    }
}

TEST_F(Maintenance, SavingAfterRemovingGapRecordsKeepsEverySuiteRecord) {
    const std::string service = "0020;2800;a;b;Value;R;N;N;N;{0x180A};";
    const std::string declaration = "0021;2803;a;b;Value;R;N;N;N;{properties=0x0A, UUID=0x2A29};";
    const std::string value = "0022;2A29;a;b;Value;R;N;N;N;Maker;";
    struct Case {
        const char* name;
        std::function<void(CdbHelper&)> remove;
        // Only removals among the GAP records lower this; in the last case 0x0002 does and 0x0022
        // does not.
        std::size_t gapLeft;
        std::string saved;
    };
    const Case cases[] = {
        {"nothing removed", [](CdbHelper&) {}, 3, Qel({service, declaration, value})},
        {"one GAP record", [](CdbHelper& h) { EXPECT_TRUE(h.RemoveAttributeByHandle(0x0003)); }, 2,
         Qel({service, declaration, value})},
        {"the GAP service", [](CdbHelper& h) { h.DeleteServiceByUUID(0x1800); }, 0,
         Qel({service, declaration, value})},
        {"a suite record too",
         [](CdbHelper& h) {
             EXPECT_TRUE(h.RemoveAttributeByHandle(0x0002));
             EXPECT_TRUE(h.RemoveAttributeByHandle(0x0022));
         },
         2, Qel({service, declaration})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written again for every case, so that each starts from the same six
        // records.
        dbtest::WriteFile(DatabaseFolder() / "LE-Database-GAP.qel",
                          Qel({L("0001", "2800", "{0x1800}"), L("0002", "2803", "{properties=0x02, UUID=0x2A00}"),
                               L("0003", "2A00", "Kolvane")}));
        dbtest::WriteFile(Cwd() / "suite.qel", Qel({service, declaration, value}));
        CdbHelper helper("suite.qel", kSuite, 0, &registry_);
        ASSERT_EQ(helper.RecordCount(), 6u);
        c.remove(helper);
        EXPECT_EQ(helper.GapRecordCount(), c.gapLeft);
        ASSERT_TRUE(helper.SaveDatabaseFile("saved.qel"));
        EXPECT_EQ(dbtest::ReadFile(Cwd() / "saved.qel"), c.saved);
    }
}

// For the "GATT" suite no GAP file is loaded, the count is 0, and the service 0x1800 of its own
// file is saved like any other record.
TEST_F(Maintenance, SavingWithoutAGapFileWritesEveryRecord) {
    dbtest::WriteFile(Cwd() / "gatt.qel", Qel({L("0001", "2800", "{0x1800}"), L("0002", "2A00", "x")}));
    CdbHelper helper("gatt.qel", "GATT", 0, &registry_);
    EXPECT_EQ(helper.GapRecordCount(), 0u);
    ASSERT_TRUE(helper.SaveDatabaseFile("saved.qel"));
    EXPECT_EQ(dbtest::ReadFile(Cwd() / "saved.qel"),
              Qel({"0001;2800;a;b;Value;R;N;N;N;{0x1800};", "0002;2A00;a;b;Value;R;N;N;N;x;"}));
}

// An empty database is refused before the name matters. A missing directory is not created, and no
// failure may leave a file behind.
TEST_F(Maintenance, SavingFailures) {
    auto empty = Build({});
    EXPECT_FALSE(empty->SaveDatabaseFile("saved.qel"));
    EXPECT_TRUE(dbtest::HasDbLine(
        kvlog::kError, "DatabaseHelper:SaveDatabaseFile() Please load a valid database before calling this function."));
    auto helper = Build({L("0001", "2800", "{0x1800}")});
    EXPECT_FALSE(helper->SaveDatabaseFile(""));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: File name cannot be empty"));
    EXPECT_FALSE(helper->SaveDatabaseFile("missing/saved.qel"));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: Cannot open/create file missing/saved.qel"));
    EXPECT_FALSE(std::filesystem::exists(Cwd() / "saved.qel"));
}

// ---- the GAP file patch ----------------------------------------------------------------------

const std::string kFlagLine = "0007;2A02;Privacy;Value;Periperal Privacy Flag;R;W;N;N;0;";
// The two lines that the patch changes. Their fifth field is the text by which the patch finds its
// place, so its spelling has to stay as it is here.
const std::string kAddressLine = "0009;2A03;Reconnection;Value;Reconnection Address;R;W;N;N;0x000000000000;";

// The GAP file with either line replaceable, so that a case can state the expected result or a
// damaged input by one argument.
std::string Gap(const std::string& flagLine = kFlagLine, const std::string& addressLine = kAddressLine) {
    return Qel({L("0001", "2800", "{0x1800}"), L("0006", "2803", "{properties=0x0A, UUID=0x2A02}"), flagLine,
                L("0008", "2803", "{properties=0x0A, UUID=0x2A03}"), addressLine});
}

// Field 0 is the flag and takes one digit; field 1 is the address and takes twelve hex digits,
// written after the 0x. Input of any other form, another field number or a file that does not have
// the expected layout must leave no working copy at all.
TEST_F(Maintenance, WriteToGapFile) {
    struct Case {
        const char* name;
        std::string folderCopy;
        const char* text;
        int which;
        std::string workingCopy;  // empty: none is made
    };
    const std::string flag1 = "0007;2A02;Privacy;Value;Periperal Privacy Flag;R;W;N;N;1;";
    const std::string address = "0009;2A03;Reconnection;Value;Reconnection Address;R;W;N;N;0xA1B2C3D4E5F6;";
    // The patch counts on access columns of one character each; "RR" shifts the value by one
    // place.
    const std::string longFields = "0007;2A02;Privacy;Value;Periperal Privacy Flag;RR;W;N;N;0;";
    // Has the anchor text but ends before the value field, so a patch by position would go past
    // the end of the file.
    const std::string shortFile = std::string(gattdb::kTitle) + "0007;2A02;a;b;Periperal Privacy Flag;R;W;N;N";
    const Case cases[] = {
        {"the privacy flag", Gap(), "1", 0, Gap(flag1)},
        {"the reconnection address", Gap(), "A1B2C3D4E5F6", 1, Gap(kFlagLine, address)},
        {"a flag of two digits", Gap(), "10", 0, ""},
        {"a flag that is no digit", Gap(), "x", 0, ""},
        {"an address of ten digits", Gap(), "A1B2C3D4E5", 1, ""},
        {"an address that is not hex", Gap(), "A1B2C3D4E5G6", 1, ""},
        {"no text", Gap(), nullptr, 0, ""},
        {"another field", Gap(), "1", 2, ""},
        {"no anchor", Qel({L("0001", "2800", "{0x1800}")}), "1", 0, ""},
        {"a file too short", shortFile, "1", 0, ""},
        {"fields longer than one character", Gap(longFields), "1", 0, ""},
        {"no 0x before the address", Gap(kFlagLine, "0009;2A03;r;v;Reconnection Address;R;W;N;N;000000000000xx;"),
         "A1B2C3D4E5F6", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        // A working copy left by the case before would be patched in place of the folder's file.
        std::filesystem::remove(Cwd() / "LE-Database-GAP.qel");
        dbtest::WriteFile(DatabaseFolder() / "LE-Database-GAP.qel", c.folderCopy);
        auto helper = Build({});
        helper->WriteToGapFile(c.text, c.which);
        // The folder's file is only a source; it must be the same after a success and after a
        // failure.
        EXPECT_EQ(dbtest::ReadFile(DatabaseFolder() / "LE-Database-GAP.qel"), c.folderCopy);
        if (c.workingCopy.empty()) {
            EXPECT_FALSE(std::filesystem::exists(Cwd() / "LE-Database-GAP.qel"));
            bool logged = false;
            // The reason at the start of the message differs between the cases, so just its common
            // end is searched.
            for (const std::string& text : common::test::LogTexts(kvlog::kDatabase))
                logged |= text.find("LE-Database-GAP.qel is not changed.") != std::string::npos;
            EXPECT_TRUE(logged);
        } else {
            EXPECT_EQ(dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel"), c.workingCopy);
        }
    }
}

// The second patch must build on the first; starting again from the folder's file would lose the
// flag. The constructor then prefers the copy in the current directory, which brings both values
// into the loaded records.
TEST_F(Maintenance, WriteToGapFilePatchesTheWorkingCopyWhichLaterLoadsRead) {
    dbtest::WriteFile(DatabaseFolder() / "LE-Database-GAP.qel", Gap());
    auto helper = Build({});
    helper->WriteToGapFile("1", 0);
    helper->WriteToGapFile("A1B2C3D4E5F6", 1);  // on the working copy made by the first
    dbtest::WriteFile(Cwd() / "suite.qel", Qel({L("0020", "2800", "{0x1810}")}));
    CdbHelper loaded("suite.qel", kSuite, 0, &registry_);
    const DbLine* flag = loaded.GetAttributeByHandle(0x0007);
    ASSERT_NE(flag, nullptr);
    ASSERT_EQ(flag->i_size, 1);
    EXPECT_EQ(flag->p_value[0], 1);
    const DbLine* address = loaded.GetAttributeByHandle(0x0009);
    ASSERT_NE(address, nullptr);
    ASSERT_EQ(address->i_size, 6);
    // The address is stored with its last byte first: the digits A1B2C3D4E5F6 give F6 at index 0
    // and A1 at index 5.
    EXPECT_EQ(address->p_value[0], 0xF6);
    EXPECT_EQ(address->p_value[5], 0xA1);
    EXPECT_EQ(dbtest::ReadFile(DatabaseFolder() / "LE-Database-GAP.qel"), Gap());
}

// The content is read through the link, but the result takes the link's own place as a regular
// file. Writing through the link would change a file outside the current directory.
TEST_F(Maintenance, WriteToGapFileReplacesAWorkingCopyLinkNotItsTarget) {
    dbtest::WriteFile(Root() / "elsewhere.qel", Gap());
    std::filesystem::create_symlink(Root() / "elsewhere.qel", Cwd() / "LE-Database-GAP.qel");
    auto helper = Build({});
    helper->WriteToGapFile("1", 0);
    EXPECT_FALSE(std::filesystem::is_symlink(Cwd() / "LE-Database-GAP.qel"));
    EXPECT_EQ(dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel"),
              Gap("0007;2A02;Privacy;Value;Periperal Privacy Flag;R;W;N;N;1;"));
    EXPECT_EQ(dbtest::ReadFile(Root() / "elsewhere.qel"), Gap());
}

// With no file in either place there is nothing to patch, and none is created from scratch.
TEST_F(Maintenance, WriteToGapFileWithoutAnyCopy) {
    auto helper = Build({});
    helper->WriteToGapFile("1", 0);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper: Cannot save to LE-Database-Gap.qel file."));
    EXPECT_FALSE(std::filesystem::exists(Cwd() / "LE-Database-GAP.qel"));
}

}  // namespace
