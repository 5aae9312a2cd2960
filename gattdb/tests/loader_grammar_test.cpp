// The database text grammar: one table of file texts and what loading them
// gives (records, security codes, posts and error lines).
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/uuid_registry.h"

namespace {

using dbtest::Qel;

// One attribute line of ten fields.
std::string L(const std::string& handle, const std::string& uuid, const std::string& value = "0",
              const std::string& rd = "R", const std::string& wr = "R", const std::string& ind = "N",
              const std::string& notify = "N", const std::string& type = "Type") {
    // The value is followed by a closing semicolon, which ends the tenth field. L("0001", "2A19")
    // gives "0001;2A19;Name;Kind;Type;R;R;N;N;0;", without a line end.
    return handle + ";" + uuid + ";Name;Kind;" + type + ";" + rd + ";" + wr + ";" + ind + ";" + notify + ";" + value + ";";
}

// The expected record of one loaded line. The defaults are what the default letters of L() load to
// (R, R, N, N), so a row of the table names the later members only where its letters differ.
struct Rec {
    uint16_t handle;
    // 1 for a 16-bit UUID, 2 for one that stays 128-bit.
    uint32_t format;
    uint16_t uuid16;  // format 1 only
    // The UUID as the file writes it, less a leading 0x. A 128-bit type that is reduced to 16 bits
    // still keeps its 32 digits here.
    std::string uuidText;
    uint8_t readable = 1, readSecurity = 23, writable = 1, writeSecurity = 23, indicate = 0, notify = 0;
};

// One row: the file text, and everything that loading it must leave behind.
struct LoaderCase {
    const char* name;
    std::string text;
    // What Load() returns. It stays true when single lines are skipped or the list ends early; the
    // rows with false fail at the title or at the search for the first handle.
    bool result;
    // The full list in file order; a record too many fails the row as well.
    std::vector<Rec> records;
    // Compared as a whole, so an empty list demands that nothing is posted.
    std::vector<std::string> posts;
    std::vector<std::string> errorLines;  // level 4, each must be present
};

// Expected once in each row that has one skipped line.
const char* kSkippedPost = "A database line is skipped. Please make sure database file format is correct.";
const char* kMismatchPost =
    "Characteristic properties does not match with settings in RD/WR/IND/NOT columns in Database file.";
// Holds the file name, so it must change together with the name that the test writes and loads.
const char* kTitleLine = "DatabaseHelper: Database file grammar.qel is not a valid QEL database. Title does not match.";

// Two kinds of bad line differ here. A handle field that is not four characters long, or is zero,
// ends the list silently: of 0001, 002 and 0003 only 0001 is loaded. A line with a good handle but
// too few fields, a wrong UUID size or an overlong value is skipped with a post, and the lines
// after it are still loaded.
std::vector<LoaderCase> Cases() {
    // One character over the limit and exactly on it, so that the pair pins the boundary of 514.
    const std::string longValue(515, '7');
    const std::string maxValue(514, '7');
    // The first handle is searched from the first digit after the title: "A000" is entered at
    // "000;", three characters, and the load fails, while B001 on a later line is read in full. In
    // the RD and WR columns just an upper-case N clears the flag; A, B and E choose security 9, 10
    // and 11 for reading and 17, 18 and 19 for writing, and other or empty text gives 23.
    // Properties 0x0A hold Read (0x02) and Write (0x08), so an N in either column is a mismatch,
    // which is reported although the record is kept.
    return {
        {"Edge handles 0x0001 and 0xFFFF", Qel({L("0001", "2A19", "0x05"), L("FFFF", "2A19", "0x06")}), true,
         {{0x0001, 1, 0x2A19, "2A19"}, {0xFFFF, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Title wrong", "X" + Qel({L("0001", "2A19")}).substr(1), false, {}, {}, {kTitleLine}},
        {"Title after a byte-order mark", "\xEF\xBB\xBF" + Qel({L("0001", "2A19")}), false, {}, {}, {kTitleLine}},
        {"First handle with a leading letter", Qel({L("A000", "2A19")}), false, {}, {},
         {"DatabaseHelper: Cannot find valid handle from Input=000;"}},
        {"Text after the title without any digit", std::string(gattdb::kTitle) + "abc;\r\n", false, {}, {},
         {"DatabaseHelper: Cannot find valid handle from Input="}},
        {"Handle field of 3 characters ends the list", Qel({L("0001", "2A19"), L("002", "2A19"), L("0003", "2A19")}),
         true, {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Handle field of 5 characters ends the list", Qel({L("0001", "2A19"), L("00002", "2A19"), L("0003", "2A19")}),
         true, {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Handle 0x00 ends the list", Qel({L("0001", "2A19"), L("0x00", "2A19"), L("0003", "2A19")}), true,
         {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Handle written 0x1F and a later letter-first handle",
         Qel({L("0001", "2A19"), L("0x1F", "2A19"), L("B001", "2A19")}), true,
         {{0x0001, 1, 0x2A19, "2A19"}, {0x001F, 1, 0x2A19, "2A19"}, {0xB001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Last line without CR LF is not loaded", Qel({L("0001", "2A19")}) + L("0002", "2A19"), true,
         {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Blank and indented lines are skipped",
         std::string(gattdb::kTitle) + "\r\n\r\n  " + L("0001", "2A19") + "\r\n\r\n\t  " + L("0002", "2A19") + "\r\n",
         true, {{0x0001, 1, 0x2A19, "2A19"}, {0x0002, 1, 0x2A19, "2A19"}}, {}, {}},
        {"UUID with 0x keeps its text without it", Qel({L("0001", "0x2A00", "Tester"), L("0002", "2A00", "Tester")}),
         true, {{0x0001, 1, 0x2A00, "2A00"}, {0x0002, 1, 0x2A00, "2A00"}}, {}, {}},
        {"Base-UUID 128-bit types become 16-bit",
         Qel({L("0001", "0000180F00001000800000805F9B34FB", "1"), L("0002", "1234180F00001000800000805F9B34FB", "1"),
              L("0003", "0000180F00001000800000805F9B34FC", "1")}),
         true,
         {{0x0001, 1, 0x180F, "0000180F00001000800000805F9B34FB"},
          {0x0002, 1, 0x180F, "1234180F00001000800000805F9B34FB"},
          {0x0003, 2, 0, "0000180F00001000800000805F9B34FC"}},
         {}, {}},
        {"RD and WR letters", Qel({L("0001", "2A19", "1", "R", "N"), L("0002", "2A19", "1", "N", "R"),
                                    L("0003", "2A19", "1", "A", "A"), L("0004", "2A19", "1", "B", "B"),
                                    L("0005", "2A19", "1", "E", "E"), L("0006", "2A19", "1", "", "", "", ""),
                                    L("0007", "2A19", "1", "n", "e", "R", "R")}),
         true,
         {{0x0001, 1, 0x2A19, "2A19", 1, 23, 0, 23},
          {0x0002, 1, 0x2A19, "2A19", 0, 23, 1, 23},
          {0x0003, 1, 0x2A19, "2A19", 1, 9, 1, 17},
          {0x0004, 1, 0x2A19, "2A19", 1, 10, 1, 18},
          {0x0005, 1, 0x2A19, "2A19", 1, 11, 1, 19},
          {0x0006, 1, 0x2A19, "2A19", 1, 23, 1, 23, 1, 1},
          {0x0007, 1, 0x2A19, "2A19", 1, 23, 1, 23, 1, 1}},
         {}, {}},
        {"Properties with Write against WR N",
         Qel({L("0001", "2803", "{properties=0x0A, UUID=0x2A00}"), L("0002", "2A00", "Name", "R", "N")}), true,
         {{0x0001, 1, 0x2803, "2803"}, {0x0002, 1, 0x2A00, "2A00", 1, 23, 0, 23}}, {kMismatchPost},
         {"Database file error: Characteristic properties does not match with settings in line " +
          L("0002", "2A00", "Name", "R", "N")}},
        {"Properties with Read against RD N",
         Qel({L("0001", "2803", "{properties=0x0A, UUID=0x2A00}"), L("0002", "2A00", "Name", "N", "R")}), true,
         {{0x0001, 1, 0x2803, "2803"}, {0x0002, 1, 0x2A00, "2A00", 0, 23, 1, 23}}, {kMismatchPost}, {}},
        {"Permitting letters under cleared bits are accepted",
         Qel({L("0001", "2803", "{properties=0x10, UUID=0x2A00}"), L("0002", "2A00", "Name", "R", "R")}), true,
         {{0x0001, 1, 0x2803, "2803"}, {0x0002, 1, 0x2A00, "2A00"}}, {}, {}},
        {"Line with fewer than ten fields is skipped",
         Qel({L("0001", "2A19"), "0002;2A19;a;b;c;R;R;N;N;", L("0003", "2A19")}), true,
         {{0x0001, 1, 0x2A19, "2A19"}, {0x0003, 1, 0x2A19, "2A19"}}, {kSkippedPost},
         {"DatabaseHelper: The line of handle 0x0002 is skipped: it has fewer than ten fields."}},
        {"Value over 514 characters is skipped, 514 is kept",
         Qel({L("0001", "2A00", longValue), L("0002", "2A00", maxValue)}), true, {{0x0002, 1, 0x2A00, "2A00"}},
         {kSkippedPost}, {"DatabaseHelper: The line of handle 0x0001 is skipped: its value is longer than 514 characters."}},
        {"UUID of neither 4 nor 32 digits is skipped", Qel({L("0001", "2A190"), L("0002", "2A19")}), true,
         {{0x0002, 1, 0x2A19, "2A19"}}, {kSkippedPost},
         {"DatabaseHelper: UUID size can only be 16 bit or 128 bit.",
          "DatabaseHelper: The line of handle 0x0001 is skipped: UUID size can only be 16 bit or 128 bit."}},
        {"Text ends at a NUL", Qel({L("0001", "2A19")}) + std::string(1, '\0') + L("0002", "2A19") + "\r\n", true,
         {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
        {"Extra fields after the tenth are ignored", Qel({L("0001", "2A19", "0x07") + ";;;extra"}), true,
         {{0x0001, 1, 0x2A19, "2A19"}}, {}, {}},
    };
}

class LoaderGrammar : public dbtest::DbEnvironment {};

// Each row gets its own registry and helper, so no UUID or record of one row can reach the next.
TEST_F(LoaderGrammar, FileTextsGiveTheirRecords) {
    for (const LoaderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Error lines are only looked for, not counted, so a line left by an earlier row could
        // satisfy this one.
        common::test::ClearCaptured();
        // Called to empty the list; the result is dropped on purpose.
        dbtest::TakePosts(kSuite);
        dbtest::WriteFile("grammar.qel", c.text);
        UuidRegistry registry;
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry);
        EXPECT_EQ(helper->Load("grammar.qel", 1, false), c.result);
        // The loop below indexes by the expected count, so a shorter list must stop here. ASSERT
        // leaves the whole test, and the later rows are then not run.
        ASSERT_EQ(helper->RecordCount(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const Rec& want = c.records[i];
            const DbLine& got = *helper->RecordAt(i);
            // Adds the record index to the row name in a failure message.
            SCOPED_TRACE(i);
            EXPECT_EQ(got.i_handle, want.handle);
            // The handle text is normalised to four upper-case digits: 0x1F in the file becomes
            // "001F".
            EXPECT_EQ(got.p_text->handleText, fmt::sprintf("%.4X", want.handle));
            EXPECT_EQ(got.p_text->uuidText, want.uuidText);
            EXPECT_EQ(got.uuid.format, want.format);
            // The 16-bit member has a meaning only in this format; for format 2 the row's uuid16
            // is a filler.
            if (want.format == kUuidFormat16) {
                EXPECT_EQ(got.uuid.gatt_uuid16.uuid16, want.uuid16);
            }
            EXPECT_EQ(got.b_readable, want.readable);
            EXPECT_EQ(got.i_readSecurity, want.readSecurity);
            EXPECT_EQ(got.b_writable, want.writable);
            EXPECT_EQ(got.i_writeSecurity, want.writeSecurity);
            EXPECT_EQ(got.b_indicate, want.indicate);
            EXPECT_EQ(got.b_notify, want.notify);
        }
        // Posts must match in number and order, whereas further error lines beside the listed ones
        // do not fail a row.
        EXPECT_EQ(dbtest::TakePosts(kSuite), c.posts);
        for (const std::string& line : c.errorLines) EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, line)) << line;
    }
}

// The line has twelve fields. The first two and the tenth get texts of their own, the third to
// ninth are kept joined by semicolons, and the empty eleventh and "extra" are dropped.
TEST_F(LoaderGrammar, LineTextsKeepTheFieldsAsWritten) {
    dbtest::WriteFile("texts.qel", Qel({"0x1F;0x2A00;Device Name;Value;Device Name;R;N;N;N;Tester;;extra"}));
    UuidRegistry registry;
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry);
    ASSERT_TRUE(helper->Load("texts.qel", 1, false));
    const DbLineText& text = *helper->RecordAt(0)->p_text;
    EXPECT_EQ(text.handleText, "001F");
    EXPECT_EQ(text.uuidText, "2A00");
    EXPECT_EQ(text.attributesText, "Device Name;Value;Device Name;R;N;N;N");
    EXPECT_EQ(text.valueText, "Tester");
    // The length is that of the value, six for "Tester".
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "handle = 001F is saved. Length = 6 UUID = 2A00"));
    // A type written with 16 bits is entered in the registry by the load itself.
    EXPECT_TRUE(registry.Contains(0x2A00));
}

// The counterpart of the test above: the type is used as 0x180F in the record, but because it was
// written with 32 digits the registry does not learn it.
TEST_F(LoaderGrammar, ReducedUuidsAreNotRecordedInTheRegistry) {
    dbtest::WriteFile("reduced.qel", Qel({L("0001", "0000180F00001000800000805F9B34FB", "1", "R", "R", "N", "N", "Value")}));
    UuidRegistry registry;
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry);
    ASSERT_TRUE(helper->Load("reduced.qel", 1, false));
    EXPECT_FALSE(registry.Contains(0x180F));
}

// Zero means that no handle was found, which is why a handle of zero cannot be told from a bad
// field. The semicolon must stand right after the fourth character, so "0001" without one gives 0.
// The 0x prefix counts among the four, and conversion stops at the first character that is not
// hex: "12G4;" gives 0x12.
TEST(ParseLineHandle, OnlyAFourCharacterFieldCounts) {
    EXPECT_EQ(CdbHelper::ParseLineHandle("001F;"), 0x001F);
    EXPECT_EQ(CdbHelper::ParseLineHandle("b001;x"), 0xB001);
    EXPECT_EQ(CdbHelper::ParseLineHandle("0x1F;"), 0x001F);
    EXPECT_EQ(CdbHelper::ParseLineHandle("12G4;"), 0x0012);
    EXPECT_EQ(CdbHelper::ParseLineHandle("001;2"), 0);
    EXPECT_EQ(CdbHelper::ParseLineHandle("00001;"), 0);
    EXPECT_EQ(CdbHelper::ParseLineHandle("0001"), 0);
    EXPECT_EQ(CdbHelper::ParseLineHandle(""), 0);
}

}  // namespace
