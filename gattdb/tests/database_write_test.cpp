// The write path: one table of writes over a fresh database each (type,
// state, value, offset -> result, stored octets, line text), the control
// points' state table, the check-sum switch and the signed writes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "gattdb/tests/timer_test_support.h"
#include "gattdb/write_rules.h"

namespace {

using dbtest::Attr;

// Reads two digits per octet in the order written: "0A0B" gives 0A, 0B. A single digit left at the
// end is dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> octets;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) octets.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return octets;
}
// Writes the i_size octets in stored order as upper-case digits, so a number shows its low octet
// first: the line text 0x0102 at handle 0x000A gives 0201.
std::string ToHex(const DbLine& line) {
    std::string hex;
    for (uint16_t i = 0; i < line.i_size; ++i) hex += fmt::format("{:02X}", line.p_value[i]);
    return hex;
}

// Every kind of value the rules store.
std::vector<std::string> Database() {
    // The gap at 0x0002 and the end at 0x0021 serve the cases with unknown handles. An empty last
    // argument leaves out the type text, which 0x0010, 0x0011 and 0x0019 need for the default
    // rule's cases. A value changed here changes the expected octets in the tables below.
    return {
        Attr("0001", "2800", "{0x1800}", "R", "R"),
        Attr("0003", "2A2B", "0x00000000000000000000"),
        Attr("0004", "2A19", "0x64"),
        Attr("0005", "2A00", "Tester", "R", "R"),
        Attr("0006", "2A24", "0123456789", "R", "R"),
        Attr("0007", "2A19", "0x64", "R", "R"),
        Attr("0008", "2A23", "0x0102030405060708", "R", "R"),
        Attr("0009", "2AA9", "0x0102", "R", "R"),
        Attr("000A", "2A4D", "0x0102", "R", "R"),
        Attr("000B", "2A44", "0x00", "R", "R"),
        Attr("000F", "2A39", "0x00", "R", "R"),
        Attr("0010", "2A29", "Maker", "R", "R", ""),
        Attr("0011", "2A50", "0x0102", "R", "R", ""),
        Attr("0012", "2ABC", "\"Hello\"", "R", "R"),
        Attr("0013", "2ABD", "{01 02 03}", "R", "R"),
        Attr("0014", "2A01", "832", "R", "R"),
        Attr("0015", "2A04", "{0x0006, 0x0C80, 0, 100}", "R", "R"),
        Attr("0016", "2903", "0x0000", "R", "R"),
        Attr("0017", "2A21", "0x0000", "R", "R"),
        Attr("0018", "2AAA", "0x01020304", "R", "R"),
        Attr("0019", "2ABE", "0x0102", "R", "R", ""),
        Attr("001A", "2A1D", "0x01", "R", "R"),
        Attr("0020", "2A19", "0x01", "R", "R"),
        Attr("0021", "2A21", "0x05", "R", "R"),
    };
}

// One row of the write table. An empty optional means that the octets or the text are not checked,
// which the rows for handles with no line need, since there is nothing to look up.
struct WriteCase {
    const char* name;
    uint16_t handle;
    std::string value;  // hex
    uint16_t offset;
    int result;
    std::optional<std::string> stored;     // hex of the value afterwards
    std::optional<std::string> valueText;  // the line text afterwards
    const char* suite = "DBTEST";  // the environment's suite
};

// Fixture that runs writes through requests_ and looks up the results in files_, so stored octets
// and line text are seen without going through a read request.
class DatabaseWrite : public dbtest::RequestEnvironment {
protected:
    DatabaseHelper& BuildLines(const std::vector<std::string>& lines, const std::string& suite = kSuite) {
        // requests_ was built on a plain pointer to the old files_, so it goes first, before
        // files_ is replaced, and is made again last.
        requests_.reset();
        files_ = CdbHelper::CreateEmpty(suite, &registry_);
        std::string text(gattdb::kTitle);
        for (const std::string& line : lines) text += line + "\r\n";
        EXPECT_TRUE(files_->LoadText("writes", text));
        requests_ = std::make_unique<DatabaseHelper>(suite, files_.get());
        return *requests_;
    }
    AttResultCode WriteHex(uint16_t handle, const std::string& hex, uint16_t offset = 0) {
        const std::vector<uint8_t> value = FromHex(hex);
        // data() of an empty vector may be null, and a null value is a case of its own for Write,
        // so an empty value gets the address of a real octet with length 0.
        const uint8_t none = 0;
        return requests_->Write(handle, value.empty() ? &none : value.data(), static_cast<uint16_t>(value.size()),
                                offset, 1);
    }
    std::string Stored(uint16_t handle) { return ToHex(*files_->GetAttributeByHandle(handle)); }
    std::string Text(uint16_t handle) { return files_->GetAttributeByHandle(handle)->p_text->valueText; }

    void Run(const WriteCase& c) {
        SCOPED_TRACE(c.name);
        BuildLines(Database(), c.suite);
        EXPECT_EQ(WriteHex(c.handle, c.value, c.offset), c.result);
        if (c.stored) {
            EXPECT_EQ(Stored(c.handle), *c.stored);
        }
        if (c.valueText) {
            EXPECT_EQ(Text(c.handle), *c.valueText);
        }
    }
};

// Many rows also give what is left behind, which shows that a refused write keeps the old octets.
// 0x0100 is the answer to an accepted write, the other values are error codes.
TEST_F(DatabaseWrite, WriteTable) {
    // Handle 0x0007 holds one octet: offset 2 answers 0x07, offset 1 is accepted with no octets,
    // and offset 1 with one octet would reach length 2 and answers 0x0D. Fixed values keep the
    // octets around the write: 0x0008 stores 0807060504030201, and AABB at offset 2 gives
    // 0807AABB04030201, whose text reads 0x01020304BBAA0708. Variable values and texts end where
    // the write ends: 0201 with 09 at offset 1 gives 0209, and Tester with XY at offset 2 gives
    // TeXY.
    const WriteCase cases[] = {
        {"handle between two loaded handles", 0x0002, "01", 0, 0x01, {}, {}},
        {"handle above the last", 0x0100, "01", 0, 0x01, {}, {}},
        {"read-only Current Time", 0x0003, "01", 0, 0x80, {}, {}},
        {"read-only attribute", 0x0004, "01", 0, 0x03, "64", {}},
        {"read-only by rule", 0x0001, "0018", 0, 0x03, "0018", {}},
        {"Temperature Type read-only by rule", 0x001A, "02", 0, 0x03, "01", {}},
        {"offset above the length", 0x0007, "", 2, 0x07, "64", {}},
        {"offset at the length, no octets", 0x0007, "", 1, 0x0100, "64", {}},
        {"offset at the length, one octet", 0x0007, "01", 1, 0x0D, "64", {}},
        {"fixed: number form", 0x0007, "32", 0, 0x0100, "32", "0x32"},
        {"fixed: too long", 0x0007, "3233", 0, 0x0D, "64", "0x64"},
        {"fixed at an offset, last octet first", 0x0008, "AABB", 2, 0x0100, "0807AABB04030201",
         "0x01020304BBAA0708"},
        {"CGM without check-sum: type-text octets in stored order", 0x0009, "0A0B", 0, 0x0100, "0A0B", "0x0A0B"},
        {"variable grows, text unchanged", 0x000A, "010203", 0, 0x0100, "010203", "0x0102"},
        {"variable cut at the offset", 0x000A, "09", 1, 0x0100, "0209", "0x0102"},
        {"alert command 7", 0x000B, "07", 0, 0xA0, "00", {}},
        {"alert without a command", 0x000B, "", 0, 0xA0, "00", {}},
        {"alert command 6 is stored", 0x000B, "06", 0, 0x0100, "06", "0x06"},
        {"heart rate control point 2", 0x000F, "02", 0, 0x80, "00", "0x00"},
        {"heart rate control point empty", 0x000F, "", 0, 0x80, "00", {}},
        {"heart rate control point 1", 0x000F, "01", 0, 0x0100, "01", "0x01"},
        {"text cut", 0x0006, "41424344", 0, 0x0100, "41424344", "ABCD"},
        {"text keeps the offset's octets", 0x0005, "5859", 2, 0x0100, "54655859", "TeXY"},
        {"text grows outside GATT", 0x0005, "546573746572585959", 0, 0x0100, "546573746572585959", "TesterXYY"},
        {"text cannot grow in GATT", 0x0005, "546573746572585959", 0, 0x0D, "546573746572", "Tester", "GATT"},
        {"text with ';' keeps the line text", 0x0005, "413B42", 0, 0x0100, "413B42", "Tester"},
        {"text with CR LF keeps the line text", 0x0005, "410D0A42", 0, 0x0100, "410D0A42", "Tester"},
        {"text with NUL keeps the line text", 0x0005, "410042", 0, 0x0100, "410042", "Tester"},
        {"default rule without type text: a text type", 0x0010, "4142", 0, 0x0100, "4142", "AB"},
        {"default rule without type text: a number type", 0x0011, "0A0B", 0, 0x0100, "0A0B", "0x0B0A"},
        {"default rule without type text, too long", 0x0011, "0A0B0C", 0, 0x0D, "0201", {}},
        {"default rule without type text: an unknown type", 0x0019, "", 0, 0x0100, "", {}},
        {"type-text string stays quoted", 0x0012, "4142", 0, 0x0100, "4142", "\"AB\""},
        {"type-text octets in stored order", 0x0013, "0A", 1, 0x0100, "010A03", "0x010A03"},
        {"appearance", 0x0014, "4103", 0, 0x0100, "4103", "833"},
        {"preferred connection parameters", 0x0015, "0700810C01006500", 0, 0x0100, "0700810C01006500",
         "{minimum connection interval=7, maximum connection interval=3201, slave latency=1, connection supervision "
         "timeout=101}"},
        {"server configuration", 0x0016, "0100", 0, 0x0100, "0100", "0x0001"},
        {"measurement interval 0 without a range", 0x0017, "0000", 0, 0x0100, "0000", "0x0000"},
        {"measurement interval 5 without a range", 0x0017, "0500", 0, 0xFF, "0000", "0x0000"},
        {"measurement interval too long", 0x0017, "050000", 0, 0x0D, "0000", {}},
        {"measurement interval of one octet", 0x0021, "00", 0, 0xFF, "05", "0x05"},
    };
    for (const WriteCase& c : cases) Run(c);
}

// The octets in memory and the line text can differ, and a reload follows the text. When no text
// would read back as the written octets, the old text stays, and the reload brings back the old
// value.
TEST_F(DatabaseWrite, WrittenTextsSurviveSaveAndReload) {
    struct Case {
        const char* name;
        uint16_t handle;
        std::string text;      // written
        bool kept;             // the line text keeps its old value (reload gives the old octets)
        const char* lineText;  // the line text afterwards
    };
    const char* kModel = "0123456789";
    // What can be written as text depends on the line: a comma is taken at 0x0006 but not at
    // 0x0005 or 0x0012. At 0x0030, loaded without quotes, a space, a leading 0x or an empty value
    // makes the new text quoted, while braces leave the old text.
    const Case cases[] = {
        {"Device Name, one word", 0x0005, "Phone", false, "Phone"},
        {"Device Name with a space", 0x0005, "My Phone", true, "Tester"},
        {"Device Name with a comma", 0x0005, "a,b", true, "Tester"},
        {"Device Name in braces", 0x0005, "{x}", true, "Tester"},
        {"string with spaces and commas", 0x0006, "two words, more", false, "two words, more"},
        {"string holding UTF-8", 0x0006, "X UTF-8 Y", true, kModel},
        {"quoted generic with a space", 0x0012, "two words", false, "\"two words\""},
        {"quoted generic with a comma", 0x0012, "a,b", true, "\"Hello\""},
        {"plain generic, one word", 0x0030, "word", false, "word"},
        {"plain generic with a space is quoted", 0x0030, "two words", false, "\"two words\""},
        {"plain generic with a leading 0x is quoted", 0x0030, "0x41", false, "\"0x41\""},
        {"plain generic in braces", 0x0030, "{x}", true, "Hello"},
        {"plain generic emptied is quoted", 0x0030, "", false, "\"\""},
    };
    std::vector<std::string> lines = Database();
    lines.push_back(Attr("0030", "7A00", "Hello", "R", "R"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before has logged, because the check below also expects the error
        // line to be absent when the text was replaced.
        common::test::Reset();
        BuildLines(lines);
        const std::string before = Stored(c.handle);
        const std::vector<uint8_t> written(c.text.begin(), c.text.end());
        const uint8_t none = 0;
        ASSERT_EQ(requests_->Write(c.handle, written.empty() ? &none : written.data(),
                                   static_cast<uint16_t>(written.size()), 0, 1),
                  0x0100);
        std::string writtenHex;
        for (uint8_t octet : written) writtenHex += fmt::format("{:02X}", octet);
        EXPECT_EQ(Stored(c.handle), writtenHex);  // the octets are stored either way
        EXPECT_EQ(Text(c.handle), c.lineText);
        EXPECT_EQ(common::test::HasLogLine(
                      kvlog::kDatabase, kvlog::kError,
                      fmt::format("DatabaseHelper:UpdateGattTextString() handle 0x{:04X}: the written value has no line "
                                  "text that reads back the same; the line text keeps its old value.",
                                  c.handle)),
                  c.kept);

        ASSERT_TRUE(files_->SaveDatabaseFile("saved.qel"));
        auto reloaded = CdbHelper::CreateEmpty(kSuite, &registry_);
        ASSERT_TRUE(reloaded->Load("saved.qel", 1, false));
        const DbLine* line = reloaded->GetAttributeByHandle(c.handle);
        ASSERT_NE(line, nullptr);
        // For example, My Phone at 0x0005 is stored in memory, but the line text still says Tester
        // and reloads as 546573746572; Phone comes back as written.
        EXPECT_EQ(ToHex(*line), c.kept ? before : writtenHex);
    }
}

// Two ways lead to 0x0E: a helper with no database behind it, and a null value with a length of 1.
// A null value with length 0 is accepted as an empty write.
TEST_F(DatabaseWrite, NoDatabaseAndMissingValue) {
    DatabaseHelper empty(kSuite, nullptr);
    const uint8_t one = 1;
    EXPECT_EQ(empty.Write(1, &one, 1, 0, 1), 0x0E);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError,
                                  "DatabaseHelper:Write() Please load a valid database before calling this function."));
    BuildLines(Database());
    EXPECT_EQ(requests_->Write(0x0007, nullptr, 1, 0, 1), 0x0E);
    EXPECT_EQ(requests_->Write(0x0007, nullptr, 0, 0, 1), 0x0100);
    // The log line shows only the octets that exist.
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "iHandle = 0x0007 uValue =  iLength = 0 iOffset = 0"));
    EXPECT_EQ(WriteHex(0x0007, "33"), 0x0100);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "iHandle = 0x0007 uValue = 33 iLength = 1 iOffset = 0"));
}

TEST_F(DatabaseWrite, ReadOnlyRulesLogTheirText) {
    BuildLines(Database());
    EXPECT_EQ(WriteHex(0x0001, "0018"), 0x03);
    EXPECT_TRUE(dbtest::HasDbLine(
        kvlog::kError, "Write(): According to GATT spec, Service/Include/Characteristic/Characteristic Extended "
                       "Properties/Characteristic Presentation Format/Characteristic Aggregate Format are Read Only."));
    EXPECT_EQ(WriteHex(0x0007, "01"), 0x0100);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "ATT_BATTERY_LEVEL"));
}

TEST_F(DatabaseWrite, WriteSecurityIsChecked) {
    // The last argument is the write permission: E asks for an encrypted link, and the state set
    // below reports the link as not encrypted.
    BuildLines({Attr("0001", "2A19", "0x01", "R", "E")});
    SetState("HCI_GetIsEncrypted", 0);
    EXPECT_EQ(WriteHex(1, "02"), 0x0F);
    EXPECT_EQ(Stored(1), "01");
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "WRITE() Authentication/Authorization/Encryption error."));
}

// With the flag on, the last two octets of a write are taken off before the length is checked.
// Handle 0x0018 holds four octets, so a write of six fits, and with the flag off it is too long.
TEST_F(DatabaseWrite, CheckSumDropsTheCrc) {
    BuildLines(Database());
    requests_->SetCheckSumFlag(1);
    EXPECT_EQ(WriteHex(0x0018, "0A0B0C0DEEFF"), 0x0100);
    EXPECT_EQ(Stored(0x0018), "0A0B0C0D");
    // One octet or none is shorter than the two check-sum octets, so both writes answer 0x0D.
    EXPECT_EQ(WriteHex(0x0018, "EE"), 0x0D);
    EXPECT_EQ(WriteHex(0x0018, ""), 0x0D);
    // Three octets less the two of the check-sum leave 01, which lands at offset 3: 0A0B0C0D
    // becomes 0A0B0C01.
    EXPECT_EQ(WriteHex(0x0018, "01EEFF", 3), 0x0100);
    EXPECT_EQ(Stored(0x0018), "0A0B0C01");
    requests_->SetCheckSumFlag(0);
    EXPECT_EQ(WriteHex(0x0018, "0A0B0C0DEEFF"), 0x0D);
}

TEST_F(DatabaseWrite, ControlPointStates) {
    struct Case {
        const char* name;
        uint16_t uuid;
        bool busy, authenticated, insufficient, indicateOn, handles;
        int result;
    };
    // Rows with two causes at once fix the order of the checks. For 0x2A52, authentication (0x05)
    // wins over missing handles (0x81), which win over busy (0x80). For 0x2A66, indications off
    // (0xFD) wins over busy (0xFE), and the authentication flags have no effect. 0x2A62 is
    // accepted while busy, and 0x2A52 is accepted with indicateOn off.
    const Case cases[] = {
        {"RACP idle", 0x2A52, false, true, false, false, true, 0x0100},
        {"RACP busy", 0x2A52, true, true, false, false, true, 0x80},
        {"RACP without its handles", 0x2A52, false, true, false, true, false, 0x81},
        {"RACP busy without its handles", 0x2A52, true, true, false, true, false, 0x81},
        {"RACP insufficient authentication", 0x2A52, true, true, true, true, false, 0x05},
        {"RACP not authenticated", 0x2A52, false, false, false, true, true, 0x05},
        {"SC idle", 0x2A55, false, true, false, true, false, 0x0100},
        {"SC busy", 0x2A55, true, true, false, true, false, 0x80},
        {"SC indications off", 0x2A55, true, true, false, false, false, 0x81},
        {"SC not authenticated", 0x2A55, false, false, false, true, false, 0x05},
        {"PLX idle", 0x2A62, true, true, false, true, false, 0x0100},
        {"PLX indications off", 0x2A62, false, true, false, false, false, 0xFD},
        {"PLX insufficient", 0x2A62, false, true, true, false, false, 0x05},
        {"CGM ops indications off", 0x2AAC, false, true, false, false, false, 0xFD},
        {"CGM ops idle", 0x2AAC, false, true, false, true, false, 0x0100},
        {"Cycling Power busy", 0x2A66, true, true, false, true, false, 0xFE},
        {"Cycling Power indications off while busy", 0x2A66, true, true, false, false, false, 0xFD},
        {"Cycling Power ignores authentication", 0x2A66, false, false, true, true, false, 0x0100},
        {"LN busy", 0x2A6B, true, true, false, true, false, 0xFE},
        {"LN idle", 0x2A6B, false, true, false, true, false, 0x0100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildLines({Attr("0001", fmt::format("{:04X}", c.uuid), "0x00", "R", "R")});
        requests_->SetProcedureInProgress(c.busy ? 1 : 0);
        requests_->SetAuthenticated(c.authenticated ? 1 : 0);
        requests_->SetInsufficientAuthentication(c.insufficient ? 1 : 0);
        // Set on the line itself, so it has to follow BuildLines, which replaces the lines and the
        // helper for each case.
        files_->GetAttributeByHandle(1)->b_indicateOn = c.indicateOn ? 1 : 0;
        uint16_t* words = requests_->GetCharacteristicHandles();
        // Without handles only the third word is 0: the words are 0x20, 0x20, 0, and that one gap
        // is enough for 0x81 on 0x2A52.
        for (int w = 0; w < 3; ++w) words[w] = c.handles ? 0x20 : (w == 2 ? 0 : 0x20);
        EXPECT_EQ(WriteHex(1, "0101"), c.result);
        EXPECT_EQ(Stored(1), "00");  // a control point keeps no value
    }
}

// Holds the rule table to one row per UUID, a control-point rule for each state row and fixed
// totals, so adding a row or moving it to another rule can mean changing the numbers here.
TEST_F(DatabaseWrite, RuleTableKeysAreUniqueAndCoverTheControlPoints) {
    // One counter for each 16-bit UUID. The increment returns the old count, so the first row of a
    // UUID compares 0, and a second one compares 1 and fails.
    std::vector<int> seen(65536, 0);
    for (const gattdb::WriteRuleRow& row : gattdb::WriteRuleRows()) EXPECT_EQ(seen[row.uuid]++, 0) << row.uuid;
    for (const gattdb::ControlPointRow& row : gattdb::ControlPointRows()) {
        const gattdb::WriteRuleRow* rule = gattdb::FindWriteRule(row.uuid);
        ASSERT_NE(rule, nullptr) << row.uuid;
        EXPECT_EQ(rule->rule, gattdb::WriteRule::kControlPoint);
    }
    std::size_t controlPoints = 0, readOnly = 0, text = 0, variable = 0;
    for (const gattdb::WriteRuleRow& row : gattdb::WriteRuleRows()) {
        controlPoints += row.rule == gattdb::WriteRule::kControlPoint;
        readOnly += row.rule == gattdb::WriteRule::kReadOnly;
        text += row.rule == gattdb::WriteRule::kText;
        variable += row.rule == gattdb::WriteRule::kVariable;
    }
    // The loop above shows that each state row has a control-point rule; equal counts add the
    // other direction, provided no UUID is repeated among the state rows.
    EXPECT_EQ(controlPoints, gattdb::ControlPointRows().size());
    EXPECT_EQ(readOnly, 12u);  // 0x2800-0x2803, 0x2900, 0x2904, 0x2905, 0x2909, 0x2A05, 0x2A1C-0x2A1E
    EXPECT_EQ(text, 6u);       // 0x2901, 0x2A00, 0x2A24, 0x2A26-0x2A28
    EXPECT_EQ(variable, 20u);
    EXPECT_EQ(gattdb::WriteRuleRows().size(), 114u);  // every UUID of the rule lists, once
    EXPECT_EQ(gattdb::FindWriteRule(0x2A29), nullptr);  // the default rule
    EXPECT_EQ(gattdb::FindWriteRule(0x2B08)->rule, gattdb::WriteRule::kVariable);
    EXPECT_STREQ(gattdb::FindWriteRule(0x2A8B)->text, "ATT_USER_UDS_CHARACTERISTIC");
}

TEST_F(DatabaseWrite, SignedWrites) {
    // The properties field decides whether signed writes are taken: 0x4A has bit 0x40,
    // authenticated signed writes, while 0x0A has only bits 0x08 and 0x02.
    auto declaration = [](const std::string& handle, const std::string& props) {
        return handle + ";2803;a;b;Characteristic;R;N;N;N;{properties=" + props + ", UUID=0x2A19};";
    };
    // The declaration at 0x0001 covers the value at 0x0002, and the one at 0x0003 covers 0x0004.
    // No line stands directly before 0x0006. Handle 0 less 1 wraps to 0xFFFF in 16 bits, and a
    // line exists there, yet handle 0 must still answer 0x01.
    BuildLines({declaration("0001", "0x4A"), Attr("0002", "2A19", "0x01", "R", "R"), declaration("0003", "0x0A"),
                Attr("0004", "2A19", "0x01", "R", "R"), Attr("0006", "2A19", "0x01", "R", "R"),
                Attr("FFFF", "2A19", "0x01", "R", "R")});
    const uint8_t two = 2;
    EXPECT_EQ(requests_->SignedWriteCommand(2, &two, 1, 0x0100), 0x0100);
    EXPECT_EQ(Stored(2), "02");
    EXPECT_EQ(requests_->SignedWriteCommand(4, &two, 1, 0x0100), 0x03);
    EXPECT_EQ(requests_->SignedWriteCommand(6, &two, 1, 0x0100), 0x01);
    EXPECT_EQ(requests_->SignedWriteCommand(0, &two, 1, 0x0100), 0x01);
    // The last argument is a result passed in: 0x0100 in the calls above lets the write go on,
    // while 0x0E here comes back as the answer.
    EXPECT_EQ(requests_->SignedWriteCommand(2, &two, 1, 0x0E), 0x0E);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kExit, "SignedWriteCommand(iReturnResult='000E'O)"));
}

}  // namespace
