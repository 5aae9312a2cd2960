// Line assembly: escaping, the cut, and the cached time label.
#include "platform/common/log_line.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using common::detail::AppendOneLine;
using common::detail::kMaxLogTextLength;
using common::detail::TimeLabel;

// Checks how a log line is put together in memory, without handler or files. The functions append
// to a string, and the tests compare the complete result. OneLine starts its target with "<", so
// code that overwrites the target instead of appending shows up. Expected times are built with
// localtime_r, so they fit the time zone the test runs in.
std::string OneLine(const std::string& text) {
    std::string out = "<";
    AppendOneLine(out, text);
    return out;
}

TEST(LogLineTest, TextIsMadeSafeForOneLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The text with the zero byte needs its length, 8, or the string would end at "nul". Split
    // literals keep following digits out of a hex escape. Of the high bytes, 0x80 after 0xFF and a
    // lone 0x9B are escaped, while 0x85 after 0xC2 completes a UTF-8 character and stays.
    const Case cases[] = {
        {"", "<"},
        {"plain text of more than eight bytes", "<plain text of more than eight bytes"},
        {"ends with line ends\r\n\n", "<ends with line ends"},
        {"\n", "<"},
        {"a\nb", "<a\\nb"},
        {"tab\tand\rreturn", "<tab\\tand\\rreturn"},
        {std::string("nul\0here", 8), "<nul\\x00here"},
        {"0123456789abcde\x01", "<0123456789abcde\\x01"},   // last byte of the second block
        {"01234567\x1F" "89", "<01234567\\x1F89"},           // first byte of a block
        {"del\x7F" "after del", "<del\\x7Fafter del"},
        {"\xC3\xA9t\xC3\xA9 \xFF\xA0 high bytes stay", "<\xC3\xA9t\xC3\xA9 \xFF\xA0 high bytes stay"},
        {"\xFF\x80 C1 bytes outside UTF-8 \x9B" "2J", "<\xFF\\x80 C1 bytes outside UTF-8 \\x9B2J"},
        {"01234567\xC2\x85 inside UTF-8", "<01234567\xC2\x85 inside UTF-8"},
        {" space ~ tilde ", "< space ~ tilde "},
        {"\x1B[31mred", "<\\x1B[31mred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(OneLine(c.text), c.expected);
    }
}

TEST(LogLineTest, LongTextIsCutWithAMark) {
    const std::string text = std::string(kMaxLogTextLength, 'a') + "tail";
    const std::string out = OneLine(text);
    // 1 for the "<", the full permitted length, and 4 for " ...", which takes the place of "tail".
    EXPECT_EQ(out.size(), 1 + kMaxLogTextLength + 4);
    EXPECT_EQ(out.substr(out.size() - 5), "a ...");
    // Text of exactly the permitted length is not cut and gets no mark.
    EXPECT_EQ(OneLine(std::string(kMaxLogTextLength, 'b')), "<" + std::string(kMaxLogTextLength, 'b'));
}

std::string Expected(std::time_t seconds, int millis) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

TEST(LogLineTest, TimeLabelFollowsTheSecondAndTheMilliseconds) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    struct Case {
        int64_t millis;  // since the epoch
    };
    // One label object across all of them: its cached second must change
    // whenever the second does, also backwards.
    const Case cases[] = {{1'700'000'000'000}, {1'700'000'000'999}, {1'700'000'001'000}, {1'700'000'001'001},
                          {1'700'000'000'500}, {1'735'689'599'999}, {1'735'689'600'000}, {0}};
    TimeLabel label;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        std::string out;
        // The output is new in each round while the label keeps its state, so a stale cached
        // second would show.
        label.Append(out, system_clock::time_point(milliseconds(c.millis)));
        // For example, 1'700'000'000'999 gives second 1'700'000'000 and 999 ms; one millisecond
        // later the second changes and the rest is 0.
        EXPECT_EQ(out, Expected(static_cast<std::time_t>(c.millis / 1000), static_cast<int>(c.millis % 1000)));
    }
}

TEST(LogLineTest, LogAndOutputLinesHaveTheirForms) {
    TimeLabel label;
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'042));
    std::string log;
    common::detail::AppendLogLine(log, label, when, 52, 8, "text\n");
    // The text's own line feed is not doubled, and 42 ms is padded to ".042".
    EXPECT_EQ(log, Expected(1'700'000'000, 42) + " [52] [8] text\n");
    std::string output;
    common::detail::AppendOutputLine(output, label, when, "Final verdict: PASS");
    // Here the text has no line feed, and the line still ends with one.
    EXPECT_EQ(output, Expected(1'700'000'000, 42) + " Final verdict: PASS\n");
}

}  // namespace
