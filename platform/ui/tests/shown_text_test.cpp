// Outside text made safe for one terminal line.
#include "platform/ui/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/log_line.h"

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
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // valid UTF-8 stays
        {"\x9B" "2J", "\\x9B2J"},          // an 8-bit CSI outside UTF-8
        {"\xC2\x9B", "\xC2\x9B"},          // the same byte inside a UTF-8 sequence stays
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xE2\x82", "\xE2\\x82"},        // a cut sequence: its C1 byte is escaped
        {"\xC0\x80", "\xC0\\x80"},        // an overlong form is not valid UTF-8
        {"\xED\xA0\x80", "\xED\xA0\\x80"},  // nor is a surrogate
        {"\xA0\xFF\xC3", "\xA0\xFF\xC3"},  // other bytes above 0x9F stay
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ui::ShownText(row.in), row.out) << row.out;
        std::string logged;
        common::detail::AppendOneLine(logged, row.in);
        EXPECT_EQ(logged, row.out) << "the log files";
    }
    const std::string longText(ui::kMaxShownText + 10, 'x');
    EXPECT_EQ(ui::ShownText(longText), std::string(ui::kMaxShownText, 'x') + " ...");
}

// Every byte value, alone, after each kind of UTF-8 lead and as a lead
// itself, is shown as the log files write it; C1 bytes alone are escaped.
TEST(ShownTextTest, EveryByteIsShownAsTheLogFilesWriteIt) {
    const std::vector<std::string> before = {"a", "\xC2", "\xE0", "\xE1\x80", "\xED", "\xF0\x90", "\xF4\x8F\xBF"};
    const std::vector<std::string> after = {"z", "\x80", "\x80\x80", "\xBF\xBF\xBF", "\x9B"};
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        for (const std::string& head : before) {
            for (const std::string& tail : after) {
                const std::string text = head + byte + tail;
                SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b << " in " << testing::PrintToString(text));
                std::string logged;
                common::detail::AppendOneLine(logged, text);
                EXPECT_EQ(ui::ShownText(text), logged);
            }
        }
        std::string alone;
        common::detail::AppendOneLine(alone, "a" + byte + "z");
        if (b >= 0x80 && b <= 0x9F) {
            static const char kHex[] = "0123456789ABCDEF";
            EXPECT_EQ(alone, std::string("a\\x") + kHex[b >> 4] + kHex[b & 0xF] + "z") << b;
        }
    }
}

}  // namespace
