// The value parsers: one table of (type, type text, value text) and the
// octets, kind and posts they give, the short inputs included; and the
// dispatch table itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gattdb/value_parsers.h"
#include "runtime/text_utils.h"

namespace {

// Keeps what the parsers report so a test can compare it afterwards. Log lines, posted texts and
// detail labels go into separate lists, so an exact comparison of one is not disturbed by the
// others.
class Recorder : public gattdb::ParseReport {
public:
    void Error(const std::string& line, const char* postText) override {
        lines.push_back(line);
        // A null post text means the error is logged without a post. Building a string from null
        // is undefined, so such an error leaves its mark in lines alone.
        if (postText != nullptr) posts.emplace_back(postText);
    }
    void Detail(const char* label) override { details.emplace_back(label); }
    std::vector<std::string> lines, posts, details;
};

constexpr const char* k128 = "128";  // marks a 128-bit attribute type in the table

// One row of the table. The defaults are expectations too: a row that gives no kind requires the
// record's kind to stay null, and a row that gives no posts requires that nothing was posted.
struct ParserCase {
    const char* type;  // 4 hex digits, or k128
    const char* typeText;
    std::string value;
    // Octets in stored order, so a number shows its low octet first: 832 is 0x0340 and is written
    // here as 4003. Spaces may be put between the digits.
    std::string octets;  // hex, empty: no value stored
    const char* kind = nullptr;
    std::vector<std::string> posts = {};
};

// Written with both braces so that it serves as a service value as it stands. The include row
// takes substr(1), which drops the opening brace and keeps the 32 digits with the closing one.
const std::string kBaseService = "{0000180F00001000800000805F9B34FB}";

// Built anew at each call, and each row is run on its own record, so the order of the rows carries
// no meaning and a row can be added anywhere.
std::vector<ParserCase> Cases() {
    // Some rows pin down how odd input is read. For 2A19 the text "100" without 0x gives the octet
    // 0x10, because the pair "10" is used and the odd digit dropped, and "1" holds no pair and
    // stores nothing. For 2A01 the text "0x0340" is read as decimal, which ends at the x and gives
    // 0. For 2A00 and 2A24 the last word of the text is not stored.
    return {
        // Numbers stored reversed.
        {"2A19", nullptr, "0x64", "64"},
        {"2A19", nullptr, "100", "10"},
        {"2A19", nullptr, "0x0102A3", "A30201"},
        {"2A50", nullptr, "0x0102", "0201"},
        {"2A08", nullptr, "0x0102", "0201"},
        {"2A19", nullptr, "", ""},
        {"2A19", nullptr, "1", ""},
        // Appearance and privacy flag in decimal.
        {"2A01", nullptr, "0x0340", "0000"},
        {"2A01", nullptr, "832", "4003"},
        {"2A02", nullptr, "1", "01"},
        {"2A02", nullptr, "", "00"},
        // Service declarations.
        {"2800", nullptr, "{0x1800}", "0018"},
        {"2801", nullptr, "0x180", "8001", nullptr, {"PutGattService, Service UUID should be 16 bit or 128 bit."}},
        {"2800", nullptr, kBaseService, "FB349B5F80000080001000000F180000"},
        {"2800", nullptr, "", ""},
        {"2800", nullptr, "{}", ""},
        // Includes.
        {"2802", nullptr, "{UUID=0x180F}", "000000000F18"},
        {"2802", nullptr, "{uuid=" + kBaseService.substr(1), "00000000FB349B5F80000080001000000F180000"},
        {"2802", nullptr, "{0x0010, 0x0015, 0x180F}", "100015000F18"},
        {"2802", nullptr, "{0x0010, 0x0015}", "10001500"},
        {"2802", nullptr, "{0x0010}", "10000000"},
        {"2802", nullptr, "{0x0010, 0x0015, 0x180F, 0x0001}", "100015000F18", nullptr,
         {"PutGattCharacteristic, Include Format is not valid."}},
        {"2802", nullptr, "{0x10, 0x0015}", "10001500", nullptr,
         {"PutGattCharacteristic, Include handle size is not valid."}},
        {"2802", nullptr, "", ""},
        {"2802", nullptr, "{UUID}", ""},
        // Characteristic declarations (record handle 0x0002).
        {"2803", nullptr, "{properties=0x0A, UUID=0x2A00}", "0A0300002A"},
        {"2803", nullptr, "{properties=0x0A, UUID=0x00002A0000001000800000805F9B34FB}",
         "0A0300FB349B5F8000008000100000002A0000"},
        {"2803", nullptr, "{properties=0x2, UUID=0x2A00}", "020300002A", nullptr,
         {"PutGattCharacteristic, Chacteristic properties is not valid."}},
        {"2803", nullptr, "{properties=0x02, UUID=0x2A0}", "020300A002", nullptr,
         {"PutGattCharacteristic, Chacteristic UUID is not valid."}},
        {"2803", nullptr, "{properties=0x02, UUID=0x2A00, 7}", "020300002A", nullptr,
         {"PutGattCharacteristic, Chacteristic format is not valid."}},
        {"2803", nullptr, "{properties=0x0A}", "0A03000000"},
        {"2803", nullptr, "", "0003000000"},
        // Descriptors.
        {"2900", nullptr, "0x0001", "0100"},
        {"2900", nullptr, "0x1 0x0002", "0200", nullptr,
         {"PutGattExtProperties, Extend properties size should be 2 octets."}},
        {"2902", nullptr, "0x0001", "0100"},
        {"2902", nullptr, "0001", "0000"},
        {"2903", nullptr, "0x0002 more", "0200"},
        {"2902", nullptr, "0x01 2", "0000", nullptr, {"PutGattConfiguration, Configuration size should be 2 octets."}},
        {"2902", nullptr, "0", "0000"},
        {"2904", nullptr, "{0x04, 0x00, 0x2700, 0x01, 0x0000}", "04000027010000"},
        {"2904", nullptr, "{0x04, 254, 0x2700, 1, 0x0000}", "04FE0027010000"},
        {"2904", nullptr, "{0x4, 0x00, 0x2700, 0x01, 0x0000, 0x01}", "04000027010000", nullptr,
         {"PutGattCharFormat, Format size is not 2 when start with 0x!",
          "PutGattCharFormat, Chacteristic format is not valid."}},
        {"2904", nullptr, "", "00000000000000"},
        {"2905", nullptr, "{0x0001, 0x0002}", "01000200"},
        {"2905", nullptr, "{0x001}", "0100", nullptr, {"PutGattAggregateFormat, Handle size is not 2"}},
        {"2901", nullptr, "0x0102", "0102", "OctetString"},
        // Generic access values.
        {"2A00", nullptr, "Tester Name", "546573746572"},
        {"2A00", nullptr, "", ""},
        {"2A03", nullptr, "0x0A0B0C0D0E0F", "0F0E0D0C0B0A"},
        {"2A03", nullptr, "0x12", "000000000012"},
        {"2A03", nullptr, "", ""},
        {"2A04", nullptr, "{0x0006, 0x0C80, 0, 100}", "060080 0C00006400"},
        {"2A04", nullptr, "{0x0006, 0x0C80, 0}", "0600800C00000000", nullptr,
         {"PutGattPrefConectPara, Peripheral Preferred Connection Parameters characteristic is not in valid format."}},
        {"2A05", nullptr, "0x12345678", "00000000"},
        // Temperatures.
        {"2A1C", nullptr, "0x00AABBCCDD", "00DDCCBBAA"},
        {"2A1C", nullptr, "0x00AABBCCDD01", "00DDCCBBAA01"},
        {"2A1E", nullptr, "0x00AABBCCDD01020304050607", "00DDCCBBAA01020304050607"},
        {"2A1E", nullptr, "0x00AABBCCDD0102030405060708", "00DDCCBBAA0102030405060708"},
        {"2A1C", nullptr, "0x00AABBCC", ""},
        {"2A1C", nullptr, "", ""},
        // Texts.
        {"2A24", nullptr, "Model 1 UTF-8", "4D6F64656C2031"},
        {"2A29", nullptr, "Maker, \"Inc\"", "4D616B65722C2022496E6322"},
        {"2A24", nullptr, "UTF-8", ""},
        {"2B08", nullptr, "0x414243", "414243"},
        {"2B08", nullptr, "", ""},
        // The generic parser.
        {k128, "Value", "\"Hello, world\"", "48656C6C6F", "String"},
        {k128, "Value", "Hello world", "48656C6C6F", "String"},
        {k128, "Value", "{01 02 03}", "010203", "OctetString"},
        {k128, "Value", "{0x01, 0x02 03}", "010203", "OctetString"},
        {k128, "Value", "{1 2 3}", "", "OctetString"},
        {k128, "Value", "{AB}", "", "OctetString"},
        {k128, "Value", "\"\"", "", "String"},
        {"2A25", "Serial", "0x0102", "0102", "OctetString"},
        {"2A37", nullptr, "0x0102", "", nullptr, {"This line value is skipped. Please make sure UUID is correct."}},
        {k128, nullptr, "0x0102", "", nullptr, {"This line value is skipped. Please make sure UUID is correct."}},
    };
}

// Takes its text by value because the spaces are erased from it. Two digits make one octet, so
// "060080 0C00006400" has 16 digits after the erase and gives 8 octets, and an empty text gives an
// empty vector.
std::vector<uint8_t> Octets(std::string hex) {
    std::erase(hex, ' ');
    std::vector<uint8_t> out(hex.size() / 2);
    HexTextToBytes(hex.c_str(), out.data(), static_cast<int>(out.size()));
    return out;
}

// Runs each row through PutAttributeValue and checks size, octets, kind and posts. The ASSERT
// checks leave the whole test, so after one of them fails the later rows are not run, and the
// trace names the row that stopped it.
TEST(ValueParsers, ValueTextsGiveTheirOctets) {
    for (const ParserCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        DbLine record;
        // The characteristic declaration rows depend on this handle: their value handle is the
        // record's plus one, 0x0003, which is the 0300 after the properties octet in the expected
        // text.
        record.i_handle = 0x0002;
        if (std::string(c.type) == k128) {
            // The lowest octet is 0xFC where the Bluetooth base UUID has 0xFB, so this type has no
            // 16-bit short form and has to be handled as a true 128-bit one.
            const uint8_t other[16] = {0xFC, 0x34, 0x9B, 0x5F, 0x80, 0, 0, 0x80, 0, 0x10, 0, 0, 0xAA, 0xAA, 0, 0};
            MakeUuid128(&record.uuid, other);
        } else {
            // The type is read as hex, so "2A19" becomes 0x2A19. A row whose type starts with no
            // hex digit would make stoul throw.
            MakeUuid16(&record.uuid, static_cast<uint16_t>(std::stoul(c.type, nullptr, 16)));
        }
        // The text in a buffer of exactly its length.
        std::unique_ptr<char[]> exact(new char[c.value.size() + 1]);
        std::memcpy(exact.get(), c.value.data(), c.value.size());
        Recorder report;
        gattdb::PutAttributeValue(record, std::string_view(exact.get(), c.value.size()), c.typeText, report);
        const std::vector<uint8_t> want = Octets(c.octets);
        // Checked first and with ASSERT, because the comparison below reads i_size octets from
        // p_value.
        ASSERT_EQ(record.i_size, want.size());
        // A row without octets requires a null pointer and not just a size of zero, so "nothing
        // stored" stays distinct from a stored empty value.
        if (want.empty()) {
            EXPECT_EQ(record.p_value, nullptr);
        } else {
            ASSERT_NE(record.p_value, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(record.p_value, record.p_value + record.i_size), want);
            EXPECT_EQ(record.p_value[record.i_size], 0);  // the store's trailing zero
        }
        if (c.kind == nullptr) {
            EXPECT_EQ(record.p_valueKind, nullptr);
        } else {
            ASSERT_NE(record.p_valueKind, nullptr);
            EXPECT_STREQ(record.p_valueKind, c.kind);
        }
        // The whole list is compared, order included. The 2904 row with 0x4 and a sixth item must
        // post the size complaint first and the format complaint second.
        EXPECT_EQ(report.posts, c.posts);
    }
}

// Covers what happens to the type text handed in. A 2901 record gets kUserDescriptionTypeText in
// place of the caller's "ignored", while a type without a table row keeps the caller's text.
TEST(ValueParsers, GenericParserKeepsItsTypeText) {
    DbLine description;
    MakeUuid16(&description.uuid, 0x2901);
    Recorder report;
    gattdb::PutAttributeValue(description, "Speed", "ignored", report);
    EXPECT_EQ(description.p_typeText, kUserDescriptionTypeText);

    DbLine other;
    MakeUuid16(&other.uuid, 0x2A37);
    gattdb::PutAttributeValue(other, "Speed", "Heart Rate", report);
    ASSERT_NE(other.p_typeText, nullptr);
    EXPECT_STREQ(other.p_typeText, "Heart Rate");
    // The recorder is shared by both calls, so the last label belongs to the second one. The label
    // "default" shows that 0x2A37 went to the generic parser.
    EXPECT_EQ(report.details.back(), "default");
}

// The list must equal one label exactly, so a second label for the same value would fail as well.
TEST(ValueParsers, LabelledTypesLogTheirLabel) {
    DbLine record;
    MakeUuid16(&record.uuid, 0x2A19);
    Recorder report;
    gattdb::PutAttributeValue(record, "0x64", nullptr, report);
    EXPECT_EQ(report.details, std::vector<std::string>{"ATT_BATTERY_LEVEL"});
}

TEST(ValueParserTable, KeysAreUniqueAndFound) {
    std::set<uint16_t> seen;
    for (const gattdb::ValueParserRow& row : gattdb::ValueParserRows()) {
        // insert reports false in second when the key is already there, so two rows with the same
        // UUID fail here with the UUID printed in hex.
        EXPECT_TRUE(seen.insert(row.uuid).second) << std::hex << row.uuid;
        // Compares addresses, not contents: the lookup must return the table's own row.
        // ValueParserRows therefore has to hand out the storage that the lookup searches and not a
        // copy of it.
        EXPECT_EQ(gattdb::FindValueParserRow(row.uuid), &row);
    }
    // Types without a row must give null. The value table relies on this for 2A37 and 2A25, whose
    // rows there expect what the generic parser does.
    EXPECT_EQ(gattdb::FindValueParserRow(0x2A37), nullptr);
    EXPECT_EQ(gattdb::FindValueParserRow(0x2A25), nullptr);
}

}  // namespace
