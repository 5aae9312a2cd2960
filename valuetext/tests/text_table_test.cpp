// The text rows against the codec dispatch table and the list of attribute
// types with texts: keys, converters, labels, names and label categories.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codecs/dispatch_table.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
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

// Every listed type has its row, and no other type has one.
TEST(TextTable, ExactlyTheListedTypesHaveRows) {
    for (const auto& listed : kListedRows) EXPECT_NE(valuetext::FindTextRow(listed.uuid), nullptr) << std::hex << listed.uuid;
    EXPECT_EQ(valuetext::TextRows().size(), std::size(kListedRows));
    std::set<std::string> names;
    for (const TextRow* row : valuetext::TextRows()) names.insert(row->name);
    EXPECT_EQ(names.size(), 162u) << "0x2800/0x2801 and 0x2A35/0x2A36 share their formatters";
}

// A type the codecs decode has a text, is a placeholder type, or is one of
// the types decoded into a layout of their own that get the generic text.
TEST(TextTable, EveryDecodedTypeHasATextOrAGenericOne) {
    const std::set<uint16_t> placeholders = {0x3422, 0x4509};
    const std::set<uint16_t> ownLayouts = {0x2A18, 0x2A1C, 0x2A37, 0x2A53, 0x2A5E, 0x2A5F,
                                           0x2A60, 0x2A63, 0x2A64, 0x2A67, 0x2A68};
    for (const codec::DispatchRow& row : codec::DispatchRows()) {
        if ((row.cases & codec::kDecodeCase) == 0) continue;
        SCOPED_TRACE(::testing::Message() << std::hex << row.uuid);
        const bool text = valuetext::FindTextRow(row.uuid) != nullptr;
        const bool other = placeholders.count(row.uuid) != 0 || ownLayouts.count(row.uuid) != 0;
        EXPECT_NE(text, other);
    }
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
