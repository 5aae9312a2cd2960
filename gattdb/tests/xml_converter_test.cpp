// The spreadsheet converter: the small and large forms over SpreadsheetML
// written here, indented and on one line, and the spreadsheets it refuses.
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gattdb/cdb_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "gattdb/tests/spreadsheet_support.h"
#include "gattdb/uuid_registry.h"
#include "gattdb/xml_database_converter.h"

namespace {

using dbtest::SmallHeader;
using dbtest::SmallRow;
using dbtest::XRow;
using dbtest::XSheet;

// Compared letter by letter with the log and with the output shown to the user, so the wording has
// to match the converter's exactly.
constexpr const char* kIssueText =
    "Issue in database file. Please verify the pixit value TSPX_tester_database_file is pointed to correct location.";
// Posted by the load when the conversion fails; the converter's own message is the one above.
constexpr const char* kConversionFailed = "Load Database file failed. Error happened when convert .xml file to .qel file.";
// Excel-style blank filler: a cell holding just these characters must come out as an empty field,
// as does one holding six question marks.
const std::string kNbsp6 = "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0";  // six U+00A0 in UTF-8

// The lines after the title, blank ones included (the text must end with CR LF).
std::vector<std::string> BodyLines(const std::string& text) {
    // Bad text is returned as a one-element marker such as "<no title>" instead of failing here,
    // so the caller's comparison fails and prints the reason.
    std::vector<std::string> lines;
    if (text.compare(0, gattdb::kTitle.size(), gattdb::kTitle) != 0) return {"<no title>"};
    std::size_t pos = gattdb::kTitle.size();
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) return {"<unterminated>"};
        lines.push_back(text.substr(pos, end - pos));
        // Steps over CR and LF. Two line ends in a row give an empty string, so blank lines keep
        // their place: "a", CR LF, CR LF gives "a" and "".
        pos = end + 2;
    }
    return lines;
}

// For tests that care about the converted rows and not about the blank lines left by headers and
// skipped rows.
std::vector<std::string> NonBlank(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Files in the folder other than those named.
std::vector<std::string> OtherFiles(const std::filesystem::path& folder, const std::vector<std::string>& known) {
    // Lets a test show that a conversion, failed ones included, leaves no working file behind. The
    // folder's order is unspecified, so callers compare with an empty list.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
}

// Writes a workbook to a fixed input path and converts it to a fixed output path. The output
// remains between calls of one test, so a conversion has to be checked for success before Output
// is read.
class Converter : public dbtest::DbEnvironment {
protected:
    std::string In() const { return (Cwd() / "in.xml").string(); }
    std::string Out() const { return (Cwd() / "out.qel").string(); }
    // The file is written before the converter is built, since the constructor is what reads it.
    // The converter is gone on return, before a test looks at the output.
    bool Small(const std::string& xml, int start) {
        dbtest::WriteFile(In(), xml);
        XmlDatabaseConverter converter(In());
        return converter.ConvertSmallDatabase(Out(), start);
    }
    // The number selects one database of the workbook, counted from 0. Handles come from the rows
    // here, so there is no start value as in the small form.
    bool Large(const std::string& xml, int number) {
        dbtest::WriteFile(In(), xml);
        XmlDatabaseConverter converter(In());
        return converter.ConvertLargeDatabase(Out(), number);
    }
    std::string Output() const { return dbtest::ReadFile(Out()); }
};

// ---- small form -------------------------------------------------------------------

struct SmallCase {
    const char* name;
    std::vector<XRow> rows;
    // The handle given to the row numbered 1; the rows after it count up from there.
    int start;
    std::vector<std::string> lines;  // after the title, blank ones included
};

// Each case isolates one rule of the small form. Expected lines include the blank ones, because a
// skipped row still leaves a line end in the output.
std::vector<SmallCase> SmallCases() {
    const std::string l1 = "0030;2800;name;text;Value;R;N;N;N;{0x1800};";
    return {
        {"numbering jumps after a styled empty row",
         {SmallHeader(), SmallRow("1", "2800", "{0x1800}"), SmallRow("2", "2A00", "Dev"), SmallRow("3", "2A01", "0"),
          {std::nullopt}, SmallRow("4", "2A19", "0x64"), SmallRow("5", "2902", "0x0000")},
         0x0030,
         {"", l1, "0031;2A00;name;text;Value;R;N;N;N;Dev;", "0032;2A01;name;text;Value;R;N;N;N;0;", "",
          "0050;2A19;name;text;Value;R;N;N;N;0x64;", "0051;2902;name;text;Value;R;N;N;N;0x0000;"}},
        {"a row of fewer than four cells gives a blank line",
         {SmallHeader(), SmallRow("1", "2800", "{0x1800}"), {"2", "2A00", "x"}, SmallRow("3", "2A01", "0")},
         0x0030,
         {"", l1, "", "0031;2A01;name;text;Value;R;N;N;N;0;"}},
        {"header rows and rows numbered before 1 give blank lines",
         {SmallHeader(), SmallHeader(), SmallRow("2", "2A00", "x"), SmallRow("1", "2800", "{0x1800}")},
         0x0030,
         {"", "", "", l1}},
        {"blank cell texts give empty fields",
         {SmallRow("1", "2A00", "??????"), SmallRow("2", "2A01", kNbsp6)},
         0x0030,
         {"0030;2A00;name;text;Value;R;N;N;N;;", "0031;2A01;name;text;Value;R;N;N;N;;"}},
        {"a formula cell before a service kind writes nothing, before other text two fields",
         {{"1", "2800", "#NAME?", "Primary Service", "Value", "R", "N", "N", "N", "x"},
          {"2", "2803", "#NAME?", "Other", "Value", "R", "N", "N", "N", "y"},
          {"3", "2803", "#NAME?", "??????", "Value", "R", "N", "N", "N", "z"}},
         0x0030,
         {"0030;2800;Primary Service;Value;R;N;N;N;x;", "0031;2803;;;Other;Value;R;N;N;N;y;",
          "0032;2803;;Value;R;N;N;N;z;"}},
        {"the formula rule applies before the first row too",
         {{"#", "x", "#NAME?", "Other"}, SmallRow("1", "2800", "{0x1800}")},
         0x0030,
         {";;", l1}},
        {"cells without data after the start: two fields at cell 2, one elsewhere",
         {{"1", "2A00", std::nullopt, "t", "Value", std::nullopt, "N", "N", "N", "v"}},
         0x0030,
         {"0030;2A00;;;t;Value;;N;N;N;v;"}},
        {"an empty first cell skips the row",
         {SmallRow("1", "2800", "{0x1800}"), {"", "2A00", "a", "b", "c"}},
         0x0030,
         {l1, ""}},
        {"whitespace runs become one space; Latin-1 texts stay, others become ?",
         {SmallRow("1", "2A00", "  Model \n\t 1  "), SmallRow("2", "2A29", "caf\xC3\xA9 \xE2\x82\xAC")},
         0x0030,
         {"0030;2A00;name;text;Value;R;N;N;N;Model 1;", "0031;2A29;name;text;Value;R;N;N;N;caf\xE9 ?;"}},
        {"handles up to 0xFFFF",
         {SmallRow("1", "2800", "{0x1800}"), SmallRow("2", "2A00", "x")},
         0xFFFE,
         {"fffe;2800;name;text;Value;R;N;N;N;{0x1800};", "ffff;2A00;name;text;Value;R;N;N;N;x;"}},
    };
}

TEST_F(Converter, SmallFormRows) {
    for (const SmallCase& c : SmallCases()) {
        // Indentation puts whitespace text between the XML elements. Both forms must give the same
        // lines, so that whitespace is not mistaken for a row or a cell.
        for (bool indented : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (indented ? " (indented)" : " (one line)"));
            // ASSERT, because a failed conversion would leave the output of the previous case in
            // place and the comparison would then judge the wrong text.
            ASSERT_TRUE(Small(dbtest::Workbook({XSheet{"Sheet1", c.rows}}, indented), c.start));
            EXPECT_EQ(BodyLines(Output()), c.lines);
        }
    }
}

// The count runs on across worksheets: the row in the second sheet gets 0011 after 0010 in the
// first.
TEST_F(Converter, SmallFormTakesEveryWorksheetInOrder) {
    const std::string xml = dbtest::Workbook(
        {XSheet{"A", {SmallRow("1", "2800", "{0x1800}")}}, XSheet{"B", {SmallRow("2", "2A00", "x")}}});
    ASSERT_TRUE(Small(xml, 0x0010));
    EXPECT_EQ(NonBlank(BodyLines(Output())),
              (std::vector<std::string>{"0010;2800;name;text;Value;R;N;N;N;{0x1800};",
                                        "0011;2A00;name;text;Value;R;N;N;N;x;"}));
}

TEST_F(Converter, SmallFormNeverNumbersAboveTheHandleRange) {
    // Gives the failed conversion something to lose, so the test can show that an existing output
    // is left as it was.
    dbtest::WriteFile(Out(), "earlier");
    const std::string xml =
        dbtest::Workbook({XSheet{"S", {SmallRow("1", "2800", "{0x1800}"), SmallRow("2", "2A00", "x")}}});
    // The first row would take 0xFFFF and the second 0x10000, which no longer fits a 16-bit
    // handle. The whole conversion is refused and the first row is not written either.
    EXPECT_FALSE(Small(xml, 0xFFFF));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "Spreadsheet rows numbered from 0xFFFF run out of the handle range at "
                                                 "0x10000; nothing is written."));
    EXPECT_EQ(Output(), "earlier");
    EXPECT_EQ(OtherFiles(Cwd(), {"in.xml", "out.qel"}), std::vector<std::string>{});
}

// ---- large form ---------------------------------------------------------------------

const XRow kHeader = {"#", "Handle", "UUID (16 or 128bit)"};
// Cells are counted from 0: row number, handle, UUID, a 128-bit UUID or nothing, then the texts,
// the four flags and the value. The row number and cell 3 do not reach the output.
const XRow kRowA = {"1", "0001", "2800", std::nullopt, "Primary Service", "GAP", "Service", "R", "N", "N", "N", "{0x1800}"};
const XRow kRowB = {"2", "0003", "2A00", std::nullopt, "Characteristic", "R", "N", "N", "N", "Kolvane"};
// The value names its handle, which the converter takes out. The loader then derives it from the
// declaration's own handle.
const XRow kRowC = {"3", "0002", "2803", std::nullopt, "Decl", "x", "y", "R", "N", "N", "N",
                    "{properties=0x02, handle=0x0003, UUID=0x2A00}"};
const XRow kRowD = {"4", "0010", "2802", std::nullopt, "Inc", "Include", "R", "N", "N", "N",
                    "{handle=0x0020, UUID=0x180F}"};
// In these four lines the value is the tenth field although the rows differ in length. Row B gets
// two empty fields before "Characteristic" and row D one after "Include" to reach that position.
// The UUID gains 0x in front.
const std::string kLineA = "0001;0x2800;Primary Service;GAP;Service;R;N;N;N;{0x1800};;";
const std::string kLineB = "0003;0x2A00;;;Characteristic;R;N;N;N;Kolvane;;;";
const std::string kLineC = "0002;0x2803;Decl;x;y;R;N;N;N;{properties=0x02, UUID=0x2A00};;";
const std::string kLineD = "0010;0x2802;Inc;Include;;R;N;N;N;{UUID=0x180F};;;";

// Two header rows in the first worksheet: the database numbers count the
// header rows of the whole workbook.
std::string LargeWorkbook(bool indented) {
    // Counted from 0, the headers lead to rows A, B, C, D and A again. The sheet names do not
    // decide the number: "Large Database 1" holds number 2, because the first sheet already has
    // numbers 0 and 1.
    return dbtest::Workbook({XSheet{"Small Database", {kHeader, kRowA, {"Note", "not a data row"}, kHeader, kRowB}},
                             XSheet{"Large Database 1", {kHeader, kRowC}},
                             XSheet{"Large Database 2", {kHeader, kRowD}},
                             XSheet{"Large Database 3", {kHeader, kRowA}}},
                            indented);
}

TEST_F(Converter, LargeFormTakesTheRowsAfterTheNumberedHeader) {
    struct Case {
        int number;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{0, {kLineA}}, Case{1, {kLineB}}, Case{2, {kLineC}}, Case{3, {kLineD}}}) {
        for (bool indented : {true, false}) {
            SCOPED_TRACE(std::to_string(c.number) + (indented ? " (indented)" : " (one line)"));
            // Clears the log of the previous run, so the check for the start line below cannot be
            // met by an older one.
            common::test::ClearCaptured();
            ASSERT_TRUE(Large(LargeWorkbook(indented), c.number));
            // Number 0 gives 5 + 1 + 1 = 7 lines and the others 5 + 1 = 6. The additional line
            // belongs to database 0, the section in which the note row stands.
            const std::vector<std::string> lines = BodyLines(Output());
            EXPECT_EQ(NonBlank(lines), c.lines);
            // One line per header row of the workbook and per converted row.
            EXPECT_EQ(lines.size(), 5u + c.lines.size() + (c.number == 0 ? 1u : 0u));
            // Expected for each number, because the search passes the first header with its count
            // still at 0 whichever database is wanted.
            EXPECT_TRUE(dbtest::HasDbLine(kvlog::kEntry,
                                          "Found start Row[0]=# Handle UUID (16 or 128bit), db=0"));
        }
    }
}

// The workbook has a fifth header, which would be number 4, so the refusal comes from the limit
// and not from a lack of data. An existing output stays untouched.
TEST_F(Converter, LargeFormNumberAboveThreeIsRefused) {
    dbtest::WriteFile(Out(), "earlier");
    EXPECT_FALSE(Large(LargeWorkbook(true), 4));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "Error! Support up to 4 Databases. index=4"));
    EXPECT_EQ(Output(), "earlier");
}

// Puts one row at a time behind a single header and converts database 0, so a difference in the
// output comes from that row's shape alone.
TEST_F(Converter, LargeFormRowShapes) {
    struct Case {
        const char* name;
        XRow row;
        std::string line;
    };
    // The first two rows differ in one cell. "Characteristic" gets two empty fields in front and
    // its value is the tenth field; "Other" gets none and its value is the eighth. An include
    // loses its handle only when a UUID= is there as well, so "{handle=0x0020}" stays whole.
    const Case cases[] = {
        {"a kind adds two fields and the closing counter steps by 3", kRowB, kLineB},
        {"without a kind the closing counter steps by 1",
         {"2", "0003", "2A00", std::nullopt, "Other", "R", "N", "N", "N", "Kolvane"},
         "0003;0x2A00;Other;R;N;N;N;Kolvane;;;;"},
        {"a characteristic declaration loses its handle", kRowC, kLineC},
        {"a declaration without handle= stays",
         {"3", "0002", "2803", std::nullopt, "Decl", "x", "y", "R", "N", "N", "N", "{properties=0x02, UUID=0x2A00}"},
         "0002;0x2803;Decl;x;y;R;N;N;N;{properties=0x02, UUID=0x2A00};;"},
        {"an include loses its handle", kRowD, kLineD},
        {"an include without UUID= stays",
         {"4", "0010", "2802", std::nullopt, "Inc", "Include", "R", "N", "N", "N", "{handle=0x0020}"},
         "0010;0x2802;Inc;Include;;R;N;N;N;{handle=0x0020};;;"},
        {"a 128-bit type in cell 3 is not written",
         {"5", "0020", "0000180F00001000800000805F9B34FB", "0000180F00001000800000805F9B34FB", "Value", "R", "N",
          "N", "N", "0x01"},
         "0020;0x0000180F00001000800000805F9B34FB;;;Value;R;N;N;N;0x01;;;"},
        {"cells without data: nothing at cell 3, one field elsewhere",
         {"6", "0021", "2A19", std::nullopt, "Value", std::nullopt, "N", "N", "N", "0x64"},
         "0021;0x2A19;;;Value;;N;N;N;0x64;;;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Large(dbtest::Workbook({XSheet{"Small Database", {kHeader, c.row}}}), 0));
        EXPECT_EQ(NonBlank(BodyLines(Output())), std::vector<std::string>{c.line});
    }
}

// Takes the converter's output through the real loader. The declaration row comes before its value
// row, so record 1 is the declaration at 0x0002 and record 2 the value at 0x0003.
TEST_F(Converter, LargeFormOutputLoads) {
    ASSERT_TRUE(Large(dbtest::Workbook({XSheet{"Small Database", {kHeader, kRowA, kRowC, kRowB}}}), 0));
    UuidRegistry registry;
    auto helper = CdbHelper::CreateEmpty(kSuite, &registry);
    ASSERT_TRUE(helper->Load(Out(), 0, false));
    // ASSERT, because the lines below follow the pointers of records 1 and 2 without a check.
    ASSERT_EQ(helper->RecordCount(), 3u);
    EXPECT_EQ(helper->RecordAt(1)->i_handle, 0x0002);
    const DbLine& declaration = *helper->RecordAt(1);
    // One octet of properties, two of value handle and two of UUID. The size has to be right
    // before octet 1, the low half of the handle, is read.
    ASSERT_EQ(declaration.i_size, 5);
    EXPECT_EQ(declaration.p_value[1], 0x03);  // the value handle is the declaration's + 1
    EXPECT_EQ(helper->RecordAt(2)->Uuid16(), 0x2A00);
    // The two empty fields added by the converter survive loading, so the text between type and
    // value is the same as in the file.
    EXPECT_EQ(helper->RecordAt(2)->p_text->attributesText, ";;Characteristic;R;N;N;N");
    EXPECT_TRUE(dbtest::TakePosts(kSuite).empty());
}

// ---- failures -----------------------------------------------------------------------------

TEST_F(Converter, WithoutADocumentEveryConversionFailsWithoutBlocking) {
    // Braces are needed: with parentheses this would declare a function. The constructor logs the
    // empty name, and the object remains usable, with each conversion on it failing.
    XmlDatabaseConverter empty{std::string()};
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "Xml file name cannot be empty"));
    EXPECT_FALSE(empty.ConvertSmallDatabase(Out(), 1));
    EXPECT_FALSE(empty.ConvertLargeDatabase(Out(), 0));
    // One message for each of the two calls, in the log and in the output alike.
    EXPECT_EQ(dbtest::CountDbLines(kvlog::kError, kIssueText), 2);
    EXPECT_EQ(common::test::OutputLines(), (std::vector<std::string>{kIssueText, kIssueText}));
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(Converter, OutputThatCannotBeCreated) {
    dbtest::WriteFile(In(), dbtest::Workbook({XSheet{"S", {SmallRow("1", "2800", "{0x1800}")}}}));
    // One converter serves both forms: the document was read once, and a failed conversion does
    // not use it up.
    XmlDatabaseConverter converter(In());
    const std::string output = (Cwd() / "missing" / "out.qel").string();
    EXPECT_FALSE(converter.ConvertSmallDatabase(output, 1));
    EXPECT_FALSE(converter.ConvertLargeDatabase(output, 0));
    EXPECT_EQ(dbtest::CountDbLines(kvlog::kError, "Failed to open/create output file " + output +
                                                      "! Please make sure file is writable."),
              2);
    // The input was read without trouble, so the message about the input path must not appear; the
    // user would look for the fault in the wrong file.
    EXPECT_EQ(dbtest::CountDbLines(kvlog::kError, kIssueText), 0);
}

// The link itself is replaced by a regular file. Opening the output path for writing would follow
// the link and overwrite the target instead.
TEST_F(Converter, OutputSymlinkIsReplacedAndItsTargetLeftAlone) {
    dbtest::WriteFile(Root() / "target.txt", "not a database");
    std::filesystem::create_symlink(Root() / "target.txt", Out());
    ASSERT_TRUE(Small(dbtest::Workbook({XSheet{"S", {SmallRow("1", "2800", "{0x1800}")}}}), 1));
    EXPECT_FALSE(std::filesystem::is_symlink(Out()));
    EXPECT_EQ(NonBlank(BodyLines(Output())), std::vector<std::string>{"0001;2800;name;text;Value;R;N;N;N;{0x1800};"});
    EXPECT_EQ(dbtest::ReadFile(Root() / "target.txt"), "not a database");
}

// Spreadsheets that give no document, loaded through Load beside an earlier
// converted file, which stays usable and unchanged.
TEST_F(Converter, BadSpreadsheetsLeaveTheEarlierTextFile) {
    // Each entity repeats the one before ten times, so the single reference to d stands for 10 x
    // 10 x 10 x 10 = 10,000 characters. The text is well-formed, so a refusal must come from its
    // document type and not from a syntax error.
    const std::string nested =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Workbook [\n<!ENTITY a \"aaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table><Row>"
        "<Cell><Data>&d;</Data></Cell></Row></Table></Worksheet></Workbook>\n";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;  // writes bad.xml (or not)
        int code;                                                 // in "Error: %d"; -1: any non-zero
    };
    // The expected code is an errno value when the file cannot be read or is too large, and a
    // libxml2 error number when the parser gives up. Both are printed in the same log line.
    const Case cases[] = {
        {"missing file", [](const std::filesystem::path&) {}, ENOENT},
        {"empty file", [](const std::filesystem::path& p) { dbtest::WriteFile(p, ""); }, XML_ERR_DOCUMENT_EMPTY},
        {"not well-formed", [](const std::filesystem::path& p) { dbtest::WriteFile(p, "<Workbook><Row></Workbook>"); },
         XML_ERR_TAG_NOT_FINISHED},
        {"cut short",
         [](const std::filesystem::path& p) {
             // Half of a valid workbook. Which error the parser meets first depends on where the
             // cut falls, so any code but 0 is accepted.
             const std::string xml = dbtest::Workbook({XSheet{"S", {SmallRow("1", "2800", "{0x1800}")}}});
             dbtest::WriteFile(p, xml.substr(0, xml.size() / 2));
         },
         -1},
        {"document type with nested entities", [&](const std::filesystem::path& p) { dbtest::WriteFile(p, nested); },
         XML_ERR_USER_STOP},
        {"over the size cap",
         [](const std::filesystem::path& p) {
             dbtest::WriteFile(p, "<Workbook/>");
             // Extends the short document with zero octets to one more than the cap, the smallest
             // size that must be refused.
             std::filesystem::resize_file(p, XmlDatabaseConverter::kMaxFileBytes + 1);
         },
         EFBIG},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, EISDIR},
    };
    const std::string earlier = dbtest::Qel({"0020;2A19;a;b;Value;R;N;N;N;0x01;"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        // remove_all, because the folder case makes bad.xml a directory. Nothing may remain from
        // the previous case, or the missing file would not be missing.
        std::filesystem::remove_all(Cwd() / "bad.xml");
        dbtest::WriteFile(Cwd() / "bad.qel", earlier);
        c.make(Cwd() / "bad.xml");
        UuidRegistry registry;
        auto helper = CdbHelper::CreateEmpty(kSuite, &registry);
        // Load succeeds although the conversion fails, because it falls back on the earlier
        // bad.qel. The one record found next is the one from that file.
        EXPECT_TRUE(helper->Load("bad.xml", 0x20, false));
        ASSERT_EQ(helper->RecordCount(), 1u);
        EXPECT_EQ(dbtest::ReadFile(Cwd() / "bad.qel"), earlier);
        EXPECT_EQ(dbtest::TakePosts(kSuite), std::vector<std::string>{kConversionFailed});
        EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{kIssueText});
        bool logged = false;
        for (const std::string& text : common::test::LogTexts(kvlog::kDatabase)) {
            if (text.rfind("Failed to load xml data. Error: ", 0) != 0) continue;
            // stoi stops at the first character that is not part of the number, so text after the
            // code does no harm.
            const int code = std::stoi(text.substr(std::strlen("Failed to load xml data. Error: ")));
            logged = c.code < 0 ? code != 0 : code == c.code;
            EXPECT_TRUE(logged) << text;
        }
        // Without this check a case that logs no such line would pass, since the loop would have
        // nothing to examine.
        EXPECT_TRUE(logged);
        EXPECT_EQ(OtherFiles(Cwd(), {"bad.xml", "bad.qel"}), std::vector<std::string>{});
    }
}

TEST_F(Converter, ParserMessagesGoToTheLog) {
    dbtest::WriteFile(In(), "<Workbook><Row></Workbook>");
    // Building the converter is enough: the parser's messages are already in the log before any
    // conversion is asked for.
    XmlDatabaseConverter converter(In());
    bool found = false;
    for (const std::string& text : common::test::LogTexts(kvlog::kDatabase)) {
        if (text.rfind("XML: ", 0) != 0) continue;
        // Guards the checks in this loop, which would pass unnoticed if no message of the parser
        // reached the log.
        found = true;
        // libxml2's own line end is not kept inside the line.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" (line "), std::string::npos) << text;
    }
    EXPECT_TRUE(found);
}

}  // namespace
