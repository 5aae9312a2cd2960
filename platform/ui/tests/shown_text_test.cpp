// Outside text made safe for one terminal line.
#include "platform/ui/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownTextTest, ControlCharactersAreEscapedAsInTheLogFiles) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"plain text", "plain text"},
        {"x\nVerdict: PASS", "x\\nVerdict: PASS"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1B[2J\x7F\x1F", "\\x1B[2J\\x7F\\x1F"},
        {"trailing line ends\r\n\n", "trailing line ends"},
        {"\n\nleading", "\\n\\nleading"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // bytes above 0x7F stay
    };
    for (const Row& row : rows) EXPECT_EQ(ui::ShownText(row.in), row.out) << row.out;
    const std::string longText(ui::kMaxShownText + 10, 'x');
    EXPECT_EQ(ui::ShownText(longText), std::string(ui::kMaxShownText, 'x') + " ...");
}

}  // namespace
