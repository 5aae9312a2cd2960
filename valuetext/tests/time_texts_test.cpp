// Golden texts of the time values, and the month and weekday names at and
// past the ends of their tables.
#include "runtime/text_utils.h"
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Feeds raw octets to the decoder and compares the finished text character by character, so byte
// order, signedness and line layout are all pinned at once. The current time rows share one pair
// of helpers, one building the octets and one the matching text. Two formatter methods are also
// called directly, with their log lines compared exactly; this relies on the base fixture emptying
// the capture before each test. The name tables are checked on their own, without the fixture.
class TimeTextsTest : public ValueTextTest {};

// The year goes low octet first: 0xE1, 0x07 is 0x07E1, or 2017. All octets but month and weekday
// are fixed and must agree with the numbers written out in CurrentTimeText.
Octets CurrentTime(uint8_t month, uint8_t weekday) {
    return {0xE1, 0x07, month, 0x1F, 0x17, 0x3B, 0x3B, weekday, 0x80, 0x01};
}
std::string CurrentTimeText(const char* month, const char* weekday) {
    return std::string("Year = 2017\nMonth = ") + month +
           "\nDay = 31\nHours = 23\nMinutes = 59\nSeconds = 59\nDay of Week = " + weekday +
           "\nFractions256 = 128\nAdjust Reason = 1";
}

// The zone octet is signed, so 0xF8 must print as -8 and not 248. Months 0, 13 and 255 lie outside
// 1 to 12 and give Unknown, as do weekdays 0, 8 and 255.
TEST_F(TimeTextsTest, TimeValues) {
    ExpectGoldens(formatter, {
        {"current time, December and Sunday", 0x2A2B, CurrentTime(12, 7), CurrentTimeText("December", "Sunday")},
        {"current time, January and Monday", 0x2A2B, CurrentTime(1, 1), CurrentTimeText("January", "Monday")},
        {"current time, month and weekday 0", 0x2A2B, CurrentTime(0, 0), CurrentTimeText("Unknown", "Unknown")},
        {"current time, month 13 and weekday 8", 0x2A2B, CurrentTime(13, 8), CurrentTimeText("Unknown", "Unknown")},
        {"current time, month and weekday 255", 0x2A2B, CurrentTime(255, 255), CurrentTimeText("Unknown", "Unknown")},
        {"local time information, negative zone", 0x2A0F, {0xF8, 0x04}, "\nTime Zone = -8\nDST Offset = 4"},
        {"time with dst", 0x2A11, {0xE0, 0x07, 0x02, 0x1D, 0x0C, 0x00, 0x00, 0x08},
         "\nYear = 2016\nMonth = February\nDay = 29\nHours = 12\nMinutes = 0\nSeconds = 0\nDST Offset = 8"},
        {"time with dst, month 13", 0x2A11, {0xE0, 0x07, 0x0D, 0x01, 0x00, 0x00, 0x00, 0x00},
         "\nYear = 2016\nMonth = Unknown\nDay = 1\nHours = 0\nMinutes = 0\nSeconds = 0\nDST Offset = 0"},
        {"reference time information", 0x2A14, {0x01, 0xFE, 0x03, 0x17},
         "\nSource = 1\nAccuracy = 254\nDays Since Update = 3\nHours Since Update = 23"},
        {"time update control point", 0x2A16, {0x02}, "Time Update Control Point = 2"},
        {"time update state under the word Source", 0x2A17, {0x01, 0x02}, "\nSource = 1\nResult = 2"},
    });
}

// The string starts as "old" to show that the method replaces its output and does not append to
// it.
TEST_F(TimeTextsTest, CurrentTimeTextCalledByName) {
    Decoded decoded;
    Decode(0x2A2B, CurrentTime(3, 5), decoded);
    std::string text = "old";
    formatter->GetCurrentTimeText(&decoded.value, &text);
    const std::string expected = CurrentTimeText("March", "Friday");
    EXPECT_EQ(Escaped(text), Escaped(expected));
    EXPECT_EQ(TextLines(), (std::vector<std::string>{"1 GetCurrentTimeText", "2 GetCurrentTimeText result = " + expected}));
}

// The seven octets print as one number with the last octet leading, so the year's 0xE1 and 0x07
// end up as the final digits 07E1.
TEST_F(TimeTextsTest, DateTimeTextLastOctetFirst) {
    const uint8_t dateTime[] = {0xE1, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3A};
    std::string text;
    formatter->GetDateTimeText(dateTime, &text);
    EXPECT_EQ(text, "Date Time = 0x3A3B171F0C07E1");
    EXPECT_EQ(TextLines(),
              (std::vector<std::string>{"1 GetDateTimeText", "2 GetDateTimeText result = Date Time = 0x3A3B171F0C07E1"}));
}

// Slot 0 holds Unknown, so names are indexed by the value itself: 12 months need 13 entries, 7
// weekdays need 8. The index -1 converts to the largest std::size_t, which a check that first adds
// one would wrap to 0.
TEST(MonthAndWeekdayNames, TablesAndBoundedAccess) {
    EXPECT_EQ(MonthNames.size(), 13u);
    EXPECT_EQ(WeekdayNames.size(), 8u);
    EXPECT_EQ(MonthNames[0], "Unknown");
    EXPECT_EQ(MonthNames[9], "September");
    EXPECT_EQ(WeekdayNames[3], "Wednesday");
    EXPECT_EQ(NameAt(MonthNames, 12), "December");
    EXPECT_EQ(NameAt(MonthNames, 13), "Unknown");
    EXPECT_EQ(NameAt(WeekdayNames, 7), "Sunday");
    EXPECT_EQ(NameAt(WeekdayNames, 8), "Unknown");
    EXPECT_EQ(NameAt(WeekdayNames, static_cast<std::size_t>(-1)), "Unknown");
}

}  // namespace
