// The result-list formatters: golden texts per formatter, the null and empty
// lines with their levels, line feeds of the value lines, octet values
// printed within 512 octets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "gattproc/tests/support/client_procedures_fixture.h"
#include "platform/common/format_std_string.h"
#include "runtime/db_interface.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

// The helpers build records through the same decoder and formatter the helper under test relies
// on, so the tests can concentrate on how the pieces are joined.
class ResultTextTest : public GattProcFixture {
protected:
    // A record of the handle with the value decoded under the 16-bit type.
    template <typename Record>
    Record Decoded(uint16_t type, std::vector<uint8_t> value) {
        Record record;
        // The decoder takes the type as it travels over the air, low octet first: 0x2A19 becomes
        // 19 2A.
        const uint8_t octets[2] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a record.
        EXPECT_EQ(CdbInterface::GetInstance(key_)->OctetToAttValueStruct(2, octets, static_cast<uint16_t>(value.size()),
                                                                        value.data(), &record.value),
                  0);
        return record;
    }
    // 0x2803 is the type of a characteristic declaration. Its value holds one octet of properties,
    // two of value handle and then the UUID, the numbers low octet first.
    GATT_HandleValue Declaration(uint16_t handle, std::vector<uint8_t> value) {
        GATT_HandleValue record = Decoded<GATT_HandleValue>(0x2803, std::move(value));
        record.attributeHandle = handle;
        return record;
    }
    // The expected text comes from the formatter itself, so a change in how values are worded does
    // not break the tests of the lines around them.
    std::string ValueText(const AttValueStruct& value) {
        std::string text;
        AttTraceFormatter::GetInstance(key_)->AttValueToText(&value, &text);
        return text;
    }
    // Log lines name a list by its address in hexadecimal without a prefix, so the expected line
    // has to be built at run time.
    static std::string Address(const void* list) {
        return formatStdString("%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list)));
    }
};

TEST_F(ResultTextTest, HandleAndRangeTextsAreTheirPiecesInOrder) {
    std::vector<GATT_HandleValue> values(2);
    values[0].attributeHandle = 0x0001;
    values[1].attributeHandle = 0xFFFF;
    // The separator belongs to the piece, so the text ends in a space. The range texts below put
    // it in front instead, and callers that join these texts depend on the difference.
    EXPECT_EQ(helper_->GetHandleString(&values), "handle=0x0001 handle=0xFFFF ");
    EXPECT_TRUE(HasLine(1, "GetHandleString."));
    EXPECT_TRUE(HasLine(8, "GetHandleString(pHandleValueArr=" + Address(&values) + ", size=2)"));
    EXPECT_TRUE(HasLine(2, "GetHandleString() retString=handle=0x0001 handle=0xFFFF "));

    const std::vector<GATT_HandleRange> ranges = {{0x0001, 0x0005}, {0x0010, 0xFFFF}};
    const std::string rangeText =
        " Service start handle = 0x0001, end handle = 0x0005 Service start handle = 0x0010, end handle = 0xFFFF";
    EXPECT_EQ(helper_->GetHandleRangeString(&ranges), rangeText);
    EXPECT_TRUE(HasLine(8, "IN: GetHandleRangeString(pHandleRangeArr=" + Address(&ranges) + ", size=2)"));
    // The overload taking a reference gives the same text as the one taking a pointer, but its
    // entry line has no address and is written at level 1.
    EXPECT_EQ(helper_->GetHandleRangeString(ranges), rangeText);
    EXPECT_TRUE(HasLine(1, "GetHandleRangeString(HandleRangeArr size=2)"));
    EXPECT_TRUE(HasLine(2, "GetHandleRangeString() retString=" + rangeText));
}

TEST_F(ResultTextTest, UuidTextsTakeEachUuidsForm) {
    const std::vector<uint8_t> wide = CustomUuid128(0xA001);
    const std::vector<GATT_HandleUuid> pairs = {{0x0001, Uuid16Of(0x2800)}, {0x0002, Uuid128Of(wide)}};
    // 128-bit UUIDs highest octet first here.
    EXPECT_EQ(helper_->GetHandleUuidString(&pairs),
              "handle=0x0001 UUID=0x2800 handle=0x0002 UUID='EEDDCCBBAA998877665544332211A001'O ");

    const std::vector<uint16_t> handles = {0x0003, 0x0007};
    // This overload pairs one UUID with all the handles, so it is repeated in the text. The logged
    // format 1 is the 16-bit form.
    const AttUuid one = Uuid16Of(0x2902);
    EXPECT_EQ(helper_->GetHandleUuidString(&handles, &one), "handle=0x0003 UUID=0x2902 handle=0x0007 UUID=0x2902 ");
    EXPECT_TRUE(HasLine(1, "GetHandleUuidString handleArr size=2, uuid format=1."));

    // Declarations: 16-bit 2A00, then the 32 digits of a 128-bit UUID in memory order.
    std::vector<uint8_t> wideDeclaration = {0x02, 0x05, 0x00};
    // The three octets above are the properties 0x02 and the value handle 0x0005; the sixteen
    // octets of the UUID complete the declaration.
    wideDeclaration.insert(wideDeclaration.end(), wide.begin(), wide.end());
    std::vector<GATT_HandleValue> declarations;
    // Handle 0x0003 and UUID 0x2A00, which arrives as 00 2A.
    declarations.push_back(Declaration(0x0002, {0x02, 0x03, 0x00, 0x00, 0x2A}));
    declarations.push_back(Declaration(0x0004, wideDeclaration));
    // The two forms look different: the 16-bit one has the prefix "UUID=", the 128-bit one is bare
    // digits starting with 01A0, the reverse of the order in GetHandleUuidString above.
    EXPECT_EQ(helper_->GetValueUUIDString(&declarations), "UUID=0x2A00 01A0112233445566778899AABBCCDDEE ");

    // A declaration of another UUID form adds nothing and says which one.
    declarations[1].value.value.characteristic.type.format = 7;
    // Lines from the earlier calls are dropped, so the error line below can come just from the
    // next one.
    common::test::ClearCaptured();
    // The bad declaration is skipped without spoiling the text already built; index 1 in the log
    // counts from zero and names the second record.
    EXPECT_EQ(helper_->GetValueUUIDString(&declarations), "UUID=0x2A00 ");
    EXPECT_TRUE(HasLine(4, "GetValueUUIDString() index=1, wrong format = 7"));
}

TEST_F(ResultTextTest, OctetValuesArePrintedWithinTheRecord) {
    std::vector<GATT_HandleOctValue> values(1);
    values[0].attributeHandle = 0x0015;
    values[0].length = 3;
    values[0].value[0] = 0x01;
    values[0].value[1] = 0x02;
    values[0].value[2] = 0x0A;
    // Two upper-case digits per octet with none in between, so 0x0A keeps its leading zero. The
    // length decides how many octets are printed, not the size of the array.
    EXPECT_EQ(helper_->GetHandleOctValueString(&values), "Attribute Handle = 0x0015 Value = 01020A ");
    EXPECT_TRUE(HasLine(8, "GetHandleOctValueString(size=1, pHandleOctValueArr[0].length=3, value=01020A)"));

    // A length above the record's 512 octets prints the 512.
    values[0].length = 600;
    // Fills the whole array with one visible value, so printing too few octets or running past the
    // end changes the text.
    for (std::size_t i = 0; i < GATT_HandleOctValue::kOctets; ++i) values[0].value[i] = 0xAB;
    std::string expected = "Attribute Handle = 0x0015 Value = ";
    for (std::size_t i = 0; i < GATT_HandleOctValue::kOctets; ++i) expected += "AB";
    EXPECT_EQ(helper_->GetHandleOctValueString(&values), expected + " ");
}

TEST_F(ResultTextTest, ValueLinesBeginAndEndWithALineFeed) {
    std::vector<GATT_HandleValue> values;
    values.push_back(Decoded<GATT_HandleValue>(0x2A19, {0x64}));
    values.back().attributeHandle = 0x0003;
    values.push_back(Decoded<GATT_HandleValue>(0x2A01, {0x40, 0x03}));
    values.back().attributeHandle = 0x0010;
    const std::string first = ValueText(values[0].value);
    const std::string second = ValueText(values[1].value);
    // An empty value text would let the comparison below pass without showing that any value was
    // printed.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // A line feed stands before and after each record, so two neighbours are separated by two: one
    // ends the first line, the other begins the second.
    EXPECT_EQ(helper_->GetHandleValueString(&values),
              "\nAttribute Handle = 0x0003 " + first + "\n\nAttribute Handle = 0x0010 " + second + "\n");

    std::vector<GATT_GroupHandleValue> groups;
    // 0x2800 is the primary service type, and its value is the service UUID, here 0x1800 and then
    // 0x180F. Group texts are joined as they are, with no handle and no line feed added.
    groups.push_back(Decoded<GATT_GroupHandleValue>(0x2800, {0x00, 0x18}));
    groups.push_back(Decoded<GATT_GroupHandleValue>(0x2800, {0x0F, 0x18}));
    EXPECT_EQ(helper_->GetGroupHandleValueString(&groups), ValueText(groups[0].value) + ValueText(groups[1].value));
    EXPECT_TRUE(HasLine(1, "GetGroupHandleValueString."));
}

// The level is part of what is checked. An empty list gives a level-2 line, except in
// GetHandleString, which uses 4. The row with an empty handle list and a null UUID expects the
// null line, so the missing UUID is reported even when there is nothing to print.
TEST_F(ResultTextTest, EmptyAndNullListsGiveNothingAndTheirLines) {
    const std::vector<GATT_HandleValue> noValues;
    const std::vector<GATT_HandleUuid> noPairs;
    const std::vector<uint16_t> noHandles;
    const std::vector<GATT_HandleOctValue> noOctets;
    const std::vector<GATT_GroupHandleValue> noGroups;
    const std::vector<GATT_HandleRange> noRanges;
    const AttUuid uuid = Uuid16Of(0x2902);
    // Each row names the expected line, its level and the call that causes it. The lambdas capture
    // the empty lists by reference, which holds because they run inside this test.
    struct Case {
        const char* line;
        int level;
        std::function<std::string(GattTestHelper*)> run;
    } cases[] = {
        {"OUT: GetHandleString() Size = 0.", 4, [&](GattTestHelper* h) { return h->GetHandleString(&noValues); }},
        {"GetHandleUuidString() Size = 0.", 2, [&](GattTestHelper* h) { return h->GetHandleUuidString(&noPairs); }},
        {"GetHandleUuidString() Size = 0.", 2,
         [&](GattTestHelper* h) { return h->GetHandleUuidString(&noHandles, &uuid); }},
        {"GetValueUUIDString() Size = 0.", 2, [&](GattTestHelper* h) { return h->GetValueUUIDString(&noValues); }},
        {"GetHandleOctValueString() Size = 0.", 2,
         [&](GattTestHelper* h) { return h->GetHandleOctValueString(&noOctets); }},
        {"GetHandleValueString() Size = 0.", 2, [&](GattTestHelper* h) { return h->GetHandleValueString(&noValues); }},
        {"GetGroupHandleValueString() Size = 0.", 2,
         [&](GattTestHelper* h) { return h->GetGroupHandleValueString(&noGroups); }},
        {"GetHandleRangeString() Size = 0.", 2, [&](GattTestHelper* h) { return h->GetHandleRangeString(&noRanges); }},
        {"GetHandleRangeString() Size = 0.", 2, [&](GattTestHelper* h) { return h->GetHandleRangeString(noRanges); }},
        // Null lists: the level-2 null line; a required list, a level-4 line.
        {"GetHandleString() pHandleValueArr = NULL.", 2, [](GattTestHelper* h) { return h->GetHandleString(nullptr); }},
        {"GetHandleUuidString() - the list is NULL.", 4,
         [](GattTestHelper* h) { return h->GetHandleUuidString(nullptr); }},
        {"GetHandleUuidString() - the handle list is NULL.", 4,
         [&](GattTestHelper* h) { return h->GetHandleUuidString(nullptr, &uuid); }},
        {"GetHandleUuidString() - the UUID is NULL.", 4,
         [&](GattTestHelper* h) { return h->GetHandleUuidString(&noHandles, nullptr); }},
        {"GetValueUUIDString() pHandleValueArr = NULL.", 2,
         [](GattTestHelper* h) { return h->GetValueUUIDString(nullptr); }},
        {"GetHandleOctValueString() pHandleOctValueArr = NULL.", 2,
         [](GattTestHelper* h) { return h->GetHandleOctValueString(nullptr); }},
        {"GetHandleValueString() pHandleValueArr = NULL.", 2,
         [](GattTestHelper* h) { return h->GetHandleValueString(nullptr); }},
        {"GetGroupHandleValueString() pGroupHandleValueArr = NULL.", 2,
         [](GattTestHelper* h) { return h->GetGroupHandleValueString(nullptr); }},
        {"GetHandleRangeString() pHandleRangeArr = NULL.", 2,
         [](GattTestHelper* h) { return h->GetHandleRangeString(nullptr); }},
    };
    for (const Case& c : cases) {
        // Some rows expect the very same line, for example both forms of GetHandleUuidString with
        // an empty list. Without clearing, a line left by one row would satisfy the next.
        common::test::ClearCaptured();
        EXPECT_EQ(c.run(helper_), "") << c.line;
        EXPECT_TRUE(HasLine(c.level, c.line)) << c.line;
        // The closing line with the finished text belongs to the normal path. Its absence shows
        // that the formatter returned early.
        EXPECT_EQ(CountLinesContaining("retString="), 0) << c.line;
    }
}

}  // namespace
}  // namespace gptest
