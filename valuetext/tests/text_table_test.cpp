// The text rows against the codec dispatch table and the list of attribute
// types with texts: keys, converters, labels, names and label categories.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codecs/dispatch_table.h"
#include "platform/common/log_handler.h"
#include "runtime/format_std_string.h"
#include "valuetext/tests/listed_text_rows.h"
#include "valuetext/value_text_engine.h"

namespace {

using valuetext::TextRow;
using valuetext_test::kListedRows;

const valuetext_test::ListedRow* Listed(uint16_t uuid) {
    for (const auto& row : kListedRows)
        if (row.uuid == uuid) return &row;
    return nullptr;
}

TEST(TextTable, KeysUniqueAndSorted) {
    const auto rows = valuetext::TextRows();
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1]->uuid, rows[i]->uuid) << std::hex << rows[i]->uuid;
    for (const TextRow* row : rows) EXPECT_EQ(valuetext::FindTextRow(row->uuid), row);
    EXPECT_EQ(valuetext::FindTextRow(0x2A1C), nullptr);
    EXPECT_EQ(valuetext::FindTextRow(0x0000), nullptr);
    EXPECT_EQ(valuetext::FindTextRow(0xFFFF), nullptr);
}

// Decode and text cannot drift: each row decodes with the converter the
// codec dispatch uses for its UUID.
TEST(TextTable, ConvertersAreTheCodecDecoders) {
    for (const TextRow* row : valuetext::TextRows()) {
        SCOPED_TRACE(::testing::Message() << std::hex << row->uuid);
        const codec::DispatchRow* codecRow = codec::FindDispatchRow(row->uuid);
        ASSERT_NE(codecRow, nullptr);
        EXPECT_TRUE(codecRow->cases & codec::kDecodeCase);
        ASSERT_NE(row->converter, nullptr);
        EXPECT_EQ(row->converter, codecRow->decoder);
    }
}

TEST(TextTable, LabelsNamesAndCategoriesAsListed) {
    for (const TextRow* row : valuetext::TextRows()) {
        SCOPED_TRACE(::testing::Message() << std::hex << row->uuid);
        const auto* listed = Listed(row->uuid);
        ASSERT_NE(listed, nullptr) << "a text row for a type without a listed text";
        EXPECT_STREQ(row->label, listed->label);
        EXPECT_STREQ(row->name, listed->formatter);
        EXPECT_EQ(row->labelCategory,
                  valuetext_test::LabelInDatabaseCategory(row->uuid) ? kvlog::kDatabase : kvlog::kEngine);
        EXPECT_NE(row->render, nullptr);
    }
}

// The declarations, descriptors, GAP, Device Information and time rows are
// all there.
TEST(TextTable, DeclarationDescriptorGapDeviceInformationAndTimeRowsPresent) {
    const std::set<uint16_t> expected = {0x2800, 0x2801, 0x2802, 0x2803, 0x2900, 0x2901, 0x2902, 0x2903, 0x2904,
                                         0x2905, 0x2906, 0x2907, 0x2908, 0x2A00, 0x2A01, 0x2A02, 0x2A03, 0x2A04,
                                         0x2A05, 0x2A23, 0x2A24, 0x2A25, 0x2A26, 0x2A27, 0x2A28, 0x2A29, 0x2A2A,
                                         0x2A50, 0x2A2B, 0x2A0F, 0x2A11, 0x2A14, 0x2A16, 0x2A17};
    for (uint16_t uuid : expected) EXPECT_NE(valuetext::FindTextRow(uuid), nullptr) << std::hex << uuid;
}

TEST(TextTable, ListedRowsAreSortedAndUnique) {
    EXPECT_EQ(std::size(kListedRows), 164u);
    std::set<std::string> formatters;
    for (std::size_t i = 0; i < std::size(kListedRows); ++i) {
        if (i > 0) {
            EXPECT_LT(kListedRows[i - 1].uuid, kListedRows[i].uuid);
        }
        formatters.insert(kListedRows[i].formatter);
    }
    EXPECT_EQ(formatters.size(), 162u);
}

// The number rules the renders rely on.
TEST(NumberRules, FieldsPrintAsTheirOwnTypes) {
    EXPECT_EQ(formatStdString("%.2X", static_cast<uint16_t>(0x1234)), "1234");
    EXPECT_EQ(formatStdString("%X", static_cast<int8_t>(-5)), "FFFFFFFB");
    EXPECT_EQ(formatStdString("%d", static_cast<int8_t>(-5)), "-5");
    EXPECT_EQ(formatStdString("%.4X", static_cast<int16_t>(-2)), "FFFE");
    EXPECT_EQ(formatStdString("%d", static_cast<uint8_t>(200)), "200");
    EXPECT_EQ(formatStdString("%.8X", static_cast<int32_t>(-1)), "FFFFFFFF");
    EXPECT_EQ(formatStdString("<%s>", valuetext::BoundedText("abc%s", 3)), "<abc>");
    EXPECT_EQ(formatStdString("<%s>", valuetext::BoundedText(nullptr, 3)), "<>");
}

}  // namespace
