// The formatter registry and the test-case handler's Current Time text.
#include "runtime/test_case_handler.h"
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Checks that formatters are kept by name and that the test-case handler creates the one for its
// key when it formats a Current Time. Instances outlive a single lookup, so each test uses names
// of its own to avoid meeting another test's formatter.
class RegistryTest : public ValueTextTest {};

TEST_F(RegistryTest, OneFormatterPerName) {
    AttTraceFormatter* first = AttTraceFormatter::GetInstance("registry-a");
    EXPECT_EQ(AttTraceFormatter::GetInstance("registry-a"), first);
    AttTraceFormatter* second = AttTraceFormatter::GetInstance("registry-b");
    EXPECT_NE(second, first);
    EXPECT_EQ(first->Name(), "registry-a");
    EXPECT_EQ(second->Name(), "registry-b");
    EXPECT_NE(AttTraceFormatter::GetInstance(""), nullptr);
    EXPECT_TRUE(common::test::LogLines().empty()) << "GetInstance writes no line";
}

TEST_F(RegistryTest, NewFormatterStartsEmpty) {
    // The name must be one that nothing else has used, since an existing formatter could already
    // hold handles or records.
    AttTraceFormatter* made = AttTraceFormatter::GetInstance("registry-fresh");
    EXPECT_TRUE(made->resultRecords.empty());
    EXPECT_EQ(made->readAttributeHandle, 0);
    EXPECT_EQ(made->readBlobAttributeHandle, 0);
    EXPECT_TRUE(made->readMultipleAttributeHandle.empty());
    EXPECT_EQ(made->readMultipleNumberOfHandles, 0);
}

TEST_F(RegistryTest, FormattedCurrentTimeMakesTheKeysFormatter) {
    const std::string key = "registry-current-time";
    // Without this the later HasInstance check would prove nothing about who made the formatter.
    ASSERT_FALSE(AttTraceFormatter::HasInstance(key));
    Decoded decoded;
    // The year is low octet first: E8 07 is 0x07E8, or 2024. Then come month 2, day 0x1D = 29,
    // 08:05:00, and weekday 4.
    Decode(0x2A2B, {0xE8, 0x07, 0x02, 0x1D, 0x08, 0x05, 0x00, 0x04, 0x00, 0x00}, decoded);
    common::test::ClearCaptured();
    std::string text;
    TestCaseHandler::GetInstance(key)->GetFormattedCurrentTimeText(&decoded.value, &text);
    EXPECT_TRUE(AttTraceFormatter::HasInstance(key));
    const std::string expected =
        "Year = 2024\nMonth = February\nDay = 29\nHours = 8\nMinutes = 5\nSeconds = 0\nDay of Week = Thursday\n"
        "Fractions256 = 0\nAdjust Reason = 0";
    EXPECT_EQ(Escaped(text), Escaped(expected));
    const auto lines = TextLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "1 GetFormattedCurrentTimeText");
    EXPECT_EQ(lines.back(), "2 GetFormattedCurrentTimeText result = " + expected);
}

}  // namespace
