// Text and value utilities, as tables of cases.
#include "runtime/text_utils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks helpers for hex text, UUIDs, packed numbers, dates, checksums, security flags and file
// searches, mostly through tables. A row holds an input and its expected result; the loop under
// the table calls the helper and usually names the row in a trace. Buffers and records are often
// filled with a marker first, so that a refused call can be seen to have left them alone. The text
// tests share constant data only, and the file searches work in a temporary folder made for each
// test, so the order of the tests doesn't matter.
const uint8_t kFive[] = {0x01, 0x02, 0x03, 0x04, 0x05};

TEST(TextUtilsTest, BytesToHexText) {
    // A dash follows each two bytes but not the end of the text, so 4 bytes give one dash and 2
    // give none. The reversed form turns the bytes round first and groups afterwards: 0504-0302-01
    // and not 05-0403-0201. Zero and negative counts and a null pointer give an empty text.
    const struct {
        int count;
        const uint8_t* bytes;
        bool dashes;
        const char* forward;
        const char* reversed;
    } cases[] = {
        {5, kFive, true, "0102-0304-05", "0504-0302-01"},
        {5, kFive, false, "0102030405", "0504030201"},
        {4, kFive, true, "0102-0304", "0403-0201"},
        {2, kFive, true, "0102", "0201"},
        {1, kFive, true, "01", "01"},
        {0, kFive, true, "", ""},
        {-3, kFive, false, "", ""},
        {5, nullptr, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forward);
        EXPECT_EQ(BytesToHexString(c.count, c.bytes, c.dashes), c.forward);
        EXPECT_EQ(BytesToHexStringReversed(c.count, c.bytes, c.dashes), c.reversed);
    }
    const uint8_t high[] = {0xAB, 0xcd, 0xEF};
    EXPECT_EQ(BytesToHexString(3, high, false), "ABCDEF");
}

TEST(TextUtilsTest, BdAddrToText) {
    const uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The address lies in memory with its lowest byte first, so the text starts with the last
    // byte.
    EXPECT_EQ(BdAddrToText(address), "060504030201");
    EXPECT_EQ(BdAddrToText(nullptr), "");
}

TEST(TextUtilsTest, AsciiToHexTextIsBoundedByTheDestination) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // 0xE9 is negative where char is signed; it must still give the two digits E9 and not a
    // sign-extended number.
    ASSERT_TRUE(AsciiToHexText(buffer, sizeof buffer, "AB\x7F\xE9"));
    EXPECT_STREQ(buffer, "41427FE9");

    // 3 characters need 7 places: 6 is refused and nothing is written.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(AsciiToHexText(buffer, 6, "abc"));
    EXPECT_EQ(buffer[0], '#');
    // The exact fit: two digits for each of 3 characters plus the closing NUL.
    EXPECT_TRUE(AsciiToHexText(buffer, 7, "abc"));
    EXPECT_STREQ(buffer, "616263");

    // An empty text still needs one place, for the NUL.
    EXPECT_TRUE(AsciiToHexText(buffer, 1, ""));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(AsciiToHexText(nullptr, 16, "a"));
    EXPECT_FALSE(AsciiToHexText(buffer, sizeof buffer, nullptr));
}

TEST(TextUtilsTest, ReplaceSameLength) {
    // In "aaaa" the first match turns the text into "baaa" and the scan goes on at index 2, giving
    // "baba". Going on at index 1 would match across the replacement and give "bbaa".
    const struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"AAAA-xyz-AAAA", "AAAA", "1234", "1234-xyz-1234"},
        {"aaaa", "aa", "ba", "baba"},            // scanning goes on behind each replacement
        {"abab", "ab", "ab", "abab"},            // replacement equal to the search text ends
        {"aaa", "a", "aa", "aaa"},               // lengths differ: nothing
        {"xyz", "", "", "xyz"},                  // empty search: nothing
        {"no match", "zz", "yy", "no match"},
        {"{UUID1}{UUID1}", "{UUID1}", "{0A0B}", "{UUID1}{UUID1}"},  // lengths differ: nothing
        {"{UUID}{UUID}", "UUID", "0A0B", "{0A0B}{0A0B}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        // The function writes in place, so it gets a writable copy; the + 1 takes the closing NUL
        // along.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        ReplaceSameLength(buffer.data(), c.search, c.replacement);
        EXPECT_STREQ(buffer.data(), c.expected);
        std::string text = c.text;
        // The std::string overload has to agree with the char one on each row.
        ReplaceSameLength(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected);
    }
    char text[] = "abc";
    // A null in any of the three positions is ignored, and the text stays as it was.
    ReplaceSameLength(text, nullptr, "x");
    ReplaceSameLength(text, "a", nullptr);
    ReplaceSameLength(nullptr, "a", "b");
    EXPECT_STREQ(text, "abc");
}

TEST(TextUtilsTest, SkipHexPrefix) {
    // The one-character "0" checks that a lone zero isn't taken for a prefix, and "x0" that the
    // order of the two characters counts.
    const struct {
        const char* text;
        bool skipped;
    } cases[] = {{"0x1A", true}, {"0X1A", true}, {"1A", false}, {"0", false}, {"", false}, {"x0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(SkipHexPrefix(&cursor), c.skipped);
        // The cursor moves by two on a match and not at all otherwise, so a caller can go on
        // parsing from it in both cases.
        EXPECT_EQ(cursor, c.text + (c.skipped ? 2 : 0));
    }
    // Two different nulls: a valid cursor that points to no text, and no cursor at all.
    const char* none = nullptr;
    EXPECT_FALSE(SkipHexPrefix(&none));
    EXPECT_FALSE(SkipHexPrefix(nullptr));
}

TEST(TextUtilsTest, HexPairToByteLoose) {
    // 'G' is 71, and 71 - 55 = 16 has 0 in its low four bits. 'z' is 122, which gives 67 or 0x43,
    // so 3. The same mask makes lowercase work: 'a' gives 42 or 0x2A, so A. The first character is
    // the high nibble even when it stands alone, hence 0x70 for "7".
    const struct {
        const char* pair;
        uint8_t expected;
    } cases[] = {
        {"a5", 0xA5}, {"A5", 0xA5}, {"00", 0x00}, {"ff", 0xFF}, {"FF", 0xFF}, {"9f", 0x9F},
        // No validation: any other character is (c - 55) & 0x0F.
        {"G0", 0x00}, {"z1", 0x31},
        // A one-character text reads its NUL as the low nibble; an empty text is 0.
        {"7", 0x70}, {"", 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(HexPairToByte(c.pair), c.expected);
    }
    EXPECT_EQ(HexPairToByte(nullptr), 0);
}

TEST(TextUtilsTest, HexPairToByteStrict) {
    // A refused pair gives 0 and error 1, so only the error tells it from a valid "00". The space
    // in " 1" is refused too, not skipped as strtol would do.
    const struct {
        const char* pair;
        uint8_t expected;
        uint8_t error;
    } cases[] = {
        {"a5", 0xA5, 0}, {"A5", 0xA5, 0}, {"09", 0x09, 0}, {"fF", 0xFF, 0},
        {"G0", 0, 1},    {"0g", 0, 1},    {"7", 0, 1},     {"", 0, 1},     {" 1", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        // Starts at a value that is neither result, so the function has to write the error on
        // success as well.
        uint8_t error = 7;
        EXPECT_EQ(HexPairToByteStrict(c.pair, &error), c.expected);
        EXPECT_EQ(error, c.error);
    }
    uint8_t error = 7;
    EXPECT_EQ(HexPairToByteStrict(nullptr, &error), 0);
    EXPECT_EQ(error, 1);
    // The error output is optional; the value still comes back without it.
    EXPECT_EQ(HexPairToByteStrict("12", nullptr), 0x12);
}

TEST(TextUtilsTest, HexDigitValue) {
    const std::string digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HexDigitValue(digits[i]), i);
        EXPECT_EQ(HexDigitValue(static_cast<char>(std::tolower(digits[i]))), i);
    }
    // The neighbours of the valid ranges: '/' and ':' enclose the digits, '@' and 'G' the
    // capitals, '`' and 'g' the small letters. The result 0 is also that of '0', so a caller can't
    // recognise a bad digit by it.
    for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`'}) EXPECT_EQ(HexDigitValue(c), 0) << int(c);
}

TEST(TextUtilsTest, HexTextToBytesStopsAtAShortText) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The count is in bytes, so 3 needs six digits. The marker in out[3] shows that nothing is
    // written past it.
    ASSERT_TRUE(HexTextToBytes("0aFF10", out, 3));
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x10);
    EXPECT_EQ(out[3], 0xEE);

    uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Refused as a whole: the three complete pairs aren't written either, as the marker check
    // below shows.
    EXPECT_FALSE(HexTextToBytes("0102030", untouched, 4));  // 7 of 8 characters
    EXPECT_FALSE(HexTextToBytes("", untouched, 1));
    EXPECT_FALSE(HexTextToBytes("01", untouched, 0));
    EXPECT_FALSE(HexTextToBytes(nullptr, untouched, 1));
    EXPECT_FALSE(HexTextToBytes("01", nullptr, 1));
    for (uint8_t byte : untouched) EXPECT_EQ(byte, 0xEE);
    // Non-hex characters count as 0 (no validation).
    ASSERT_TRUE(HexTextToBytes("zz1x", out, 2));
    // Here 'z' counts as 0, while HexPairToByte makes 3 of it; the two are not interchangeable on
    // bad input.
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x10);
}

TEST(TextUtilsTest, HexTextToUuid128) {
    AttUuid uuid{};
    ASSERT_TRUE(HexTextToUuid128(&uuid, "000102030405060708090A0B0C0D0E0F"));
    EXPECT_EQ(uuid.format, kUuidFormat128);
    // The first pair goes to byte 0, so the bytes keep the order of the text.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(uuid.gatt_uuid128.uuid128[i], i) << i;

    ASSERT_TRUE(HexTextToUuid128(&uuid, "f0e0d0c0b0a090807060504030201000"));
    EXPECT_EQ(uuid.gatt_uuid128.uuid128[0], 0xF0);
    EXPECT_EQ(uuid.gatt_uuid128.uuid128[15], 0x00);

    AttUuid untouched{};
    // A valid 16-bit UUID serves as the marker: after the refusals both its format and its value
    // must still be there.
    MakeUuid16(&untouched, 0x2A37);
    EXPECT_FALSE(HexTextToUuid128(&untouched, "000102030405060708090A0B0C0D0E0"));  // 31 digits
    EXPECT_FALSE(HexTextToUuid128(&untouched, ""));
    EXPECT_FALSE(HexTextToUuid128(&untouched, nullptr));
    EXPECT_FALSE(HexTextToUuid128(nullptr, "000102030405060708090A0B0C0D0E0F"));
    EXPECT_EQ(untouched.format, kUuidFormat16);
    EXPECT_EQ(untouched.gatt_uuid16.uuid16, 0x2A37);
}

TEST(TextUtilsTest, ReverseBytes) {
    // An odd count leaves the middle byte in place. For the empty row data() may be null, which
    // goes with a count of 0.
    const struct {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {{{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}}, {{7}, {7}}, {{}, {}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.in;
        ReverseBytes(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(bytes, c.out);
    }
    ReverseBytes(nullptr, 4);
    uint8_t two[2] = {1, 2};
    // A negative count counts as nothing to do.
    ReverseBytes(two, -1);
    EXPECT_EQ(two[0], 1);
}

TEST(TextUtilsTest, ReverseHexPairs) {
    // Pairs change places but keep their two digits in order. An unpaired last character stays at
    // the end: "0102030" is 01, 02, 03 and a lone 0, which gives 03, 02, 01 and 0.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"010203", "030201"}, {"0102030", "0302010"}, {"AABB", "BBAA"}, {"AB", "AB"}, {"ABC", "ABC"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> buffer(c.in, c.in + std::strlen(c.in) + 1);
        ReverseHexPairs(buffer.data());
        EXPECT_STREQ(buffer.data(), c.out);
    }
    ReverseHexPairs(nullptr);
}

TEST(TextUtilsTest, Sfloat) {
    // The top 4 bits are a signed power of ten, the low 12 bits a signed number. 0xF072 has
    // exponent -1 and 0x072 = 114, so 11.4; 0xE4D2 has -2 and 0x4D2 = 1234, so 12.34. In 0x0FFF
    // the twelve set bits are -1.
    const struct {
        uint16_t raw;
        float expected;
    } cases[] = {
        {0xF072, 11.4f},   {0xE4D2, 12.34f}, {0x0800, -2048.0f}, {0x07FF, 2047.0f},  // reserved values by the same rule
        {0x07FE, 2046.0f}, {0x0802, -2046.0f}, {0x0000, 0.0f},  {0x1001, 10.0f},   {0x0FFF, -1.0f},
        {0x8001, 1e-8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_FLOAT_EQ(SfloatToFloat(&c.raw), c.expected);
        // Low octet first. Built by shifting and not by a cast, so the order doesn't depend on the
        // host.
        const uint8_t octets[2] = {static_cast<uint8_t>(c.raw & 0xFF), static_cast<uint8_t>(c.raw >> 8)};
        EXPECT_FLOAT_EQ(SfloatToFloat(octets), c.expected);
    }
    // The cast picks the overload; a bare nullptr would fit both.
    EXPECT_EQ(SfloatToFloat(static_cast<const uint16_t*>(nullptr)), 0.0f);
    EXPECT_EQ(SfloatToFloat(static_cast<const uint8_t*>(nullptr)), 0.0f);
}

TEST(TextUtilsTest, Float32) {
    // The same scheme with 8 bits of exponent and 24 of number: 0xFE0004D2 is 1234 with exponent
    // -2, so 12.34, and 0x02000003 is 3 with exponent 2, so 300. 0x00FFFFFF is -1, as the sign is
    // bit 23.
    const struct {
        uint32_t raw;
        float expected;
    } cases[] = {
        {0xFF000072, 11.4f}, {0xFE0004D2, 12.34f}, {0x00800000, -8388608.0f}, {0x007FFFFF, 8388607.0f},
        {0x02000003, 300.0f}, {0x00FFFFFF, -1.0f}, {0x00000000, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_FLOAT_EQ(Float32ToFloat(&c.raw), c.expected);
        // The casts keep the low 8 bits of each shift, which yields the octets from lowest to
        // highest.
        const uint8_t octets[4] = {static_cast<uint8_t>(c.raw), static_cast<uint8_t>(c.raw >> 8),
                                   static_cast<uint8_t>(c.raw >> 16), static_cast<uint8_t>(c.raw >> 24)};
        EXPECT_FLOAT_EQ(Float32ToFloat(octets), c.expected);
    }
    EXPECT_EQ(Float32ToFloat(static_cast<const uint32_t*>(nullptr)), 0.0f);
    EXPECT_EQ(Float32ToFloat(static_cast<const uint8_t*>(nullptr)), 0.0f);
}

TEST(TextUtilsTest, Crc16Mcrf4xx) {
    // The empty input gives the start value 0xFFFF, which shows that nothing is applied to the
    // result at the end.
    const struct {
        std::string input;
        uint16_t crc;
    } cases[] = {{"", 0xFFFF}, {"123456789", 0x6F91}, {"abc", 0x61DA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ComputeCrc16(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.crc);
    }
    // With null data the length is ignored and the start value comes back, the same as for an
    // empty input.
    EXPECT_EQ(ComputeCrc16(nullptr, 4), 0xFFFF);
}

TEST(TextUtilsTest, CompareDateTime) {
    const DateTimeRecord base{2023, 6, 15, 12, 30, 45};
    // The larger unit decides first: 1 January 2024 is later than 15 June 2023 although its month
    // and day are smaller.
    const struct {
        DateTimeRecord other;
        int expected;  // CompareDateTime(other, base)
    } cases[] = {
        {{2023, 6, 15, 12, 30, 45}, 0},  {{2024, 1, 1, 0, 0, 0}, 1},     {{2022, 12, 31, 23, 59, 59}, -1},
        {{2023, 7, 1, 0, 0, 0}, 1},      {{2023, 6, 14, 23, 59, 59}, -1}, {{2023, 6, 15, 13, 0, 0}, 1},
        {{2023, 6, 15, 12, 29, 59}, -1}, {{2023, 6, 15, 12, 30, 46}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(CompareDateTime(&c.other, &base), c.expected);
        // Swapping the arguments must flip the sign, so each row also tests the opposite
        // direction.
        EXPECT_EQ(CompareDateTime(&base, &c.other), -c.expected);
    }
    // -2 keeps a null argument apart from -1, which means earlier. A caller that tests for a
    // negative result would mix the two up.
    EXPECT_EQ(CompareDateTime(nullptr, &base), -2);
    EXPECT_EQ(CompareDateTime(&base, nullptr), -2);
}

// Dates away from daylight-saving changes, so the cases hold in any zone.
TEST(TextUtilsTest, AddMinutesToDateTime) {
    // 65535 is the largest value the parameter can hold: 45 days are 64800 minutes, and the other
    // 735 are 12 hours and 15 minutes, so 1 January becomes 15 February 12:15. The February rows
    // differ in the leap year alone.
    const struct {
        DateTimeRecord start;
        uint16_t minutes;
        DateTimeRecord expected;
    } cases[] = {
        {{2023, 1, 15, 10, 0, 0}, 90, {2023, 1, 15, 11, 30, 0}},
        {{2023, 1, 31, 23, 30, 5}, 60, {2023, 2, 1, 0, 30, 5}},
        {{2023, 12, 31, 23, 59, 59}, 1, {2024, 1, 1, 0, 0, 59}},
        {{2024, 2, 28, 23, 59, 0}, 1, {2024, 2, 29, 0, 0, 0}},
        {{2023, 2, 28, 23, 59, 0}, 1, {2023, 3, 1, 0, 0, 0}},
        {{2023, 1, 1, 0, 0, 0}, 65535, {2023, 2, 15, 12, 15, 0}},
        {{2023, 7, 10, 8, 0, 0}, 0, {2023, 7, 10, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        // The function changes the record in place, so the constant row is copied first.
        DateTimeRecord record = c.start;
        ASSERT_TRUE(AddMinutesToDateTime(&record, c.minutes));
        EXPECT_EQ(CompareDateTime(&record, &c.expected), 0)
            << record.year << "-" << int(record.month) << "-" << int(record.day) << " " << int(record.hours) << ":"
            << int(record.minutes) << ":" << int(record.seconds);
    }
    EXPECT_FALSE(AddMinutesToDateTime(nullptr, 1));
}

TEST(TextUtilsTest, GetCurrentDateTime) {
    DateTimeRecord now{};
    ASSERT_TRUE(GetCurrentDateTime(&now));
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hours, 23);
    EXPECT_LE(now.minutes, 59);
    // 60 is allowed because the C library's seconds can include a leap second.
    EXPECT_LE(now.seconds, 60);
    EXPECT_FALSE(GetCurrentDateTime(nullptr));
    // The 7-octet image: year little-endian first.
    const auto* octets = reinterpret_cast<const uint8_t*>(&now);
    // 2023 is 0x07E7 and lies in memory as E7, 07. The month right behind it at octet 2 shows that
    // there is no padding between the two.
    EXPECT_EQ(octets[0] | (octets[1] << 8), now.year);
    EXPECT_EQ(octets[2], now.month);
}

// The Bluetooth base UUID with 0x180D filled in, lowest byte first: the short value is in bytes 12
// and 13 as 0D, 18.
const uint8_t kHeartRateUuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                    0x00, 0x10, 0x00, 0x00, 0x0D, 0x18, 0x00, 0x00};

TEST(TextUtilsTest, UuidTexts) {
    // Uuid128ToHexString keeps the memory order, while Uuid128ToText turns it round into the usual
    // written form. The split literal sets off the last four bytes, which hold the short value.
    EXPECT_EQ(Uuid128ToHexString(kHeartRateUuid), "FB349B5F8000008000100000" "0D180000");
    EXPECT_EQ(Uuid128ToText(kHeartRateUuid), "0000180D00001000800000805F9B34FB");
    EXPECT_EQ(Uuid128ToHexString(nullptr), "");
    EXPECT_EQ(Uuid128ToText(nullptr), "");

    AttUuid uuid{};
    MakeUuid16(&uuid, 0x2A37);
    EXPECT_EQ(uuid.format, kUuidFormat16);
    EXPECT_EQ(UuidToText(&uuid), "0x2A37");
    MakeUuid16(&uuid, 0x000F);
    // Padded to four digits, so small values keep their leading zeros.
    EXPECT_EQ(UuidToText(&uuid), "0x000F");
    MakeUuid128(&uuid, kHeartRateUuid);
    EXPECT_EQ(uuid.format, kUuidFormat128);
    EXPECT_EQ(UuidToText(&uuid), "FB349B5F80000080001000000D180000");  // memory order
    EXPECT_EQ(UuidToText(nullptr), "");
    MakeUuid16(nullptr, 1);
    MakeUuid128(nullptr, kHeartRateUuid);
    MakeUuid128(&uuid, nullptr);
    EXPECT_EQ(uuid.format, kUuidFormat128);
}

TEST(TextUtilsTest, ReduceUuid128To16) {
    struct Case {
        const char* name;
        // Bytes 0 to 11 have to match the base UUID, and rows change the first, the last and one
        // in between. Bytes 12 and 13 supply the 16-bit value.
        int changedByte;  // -1: none
        uint8_t changedTo;
        bool reduced;
    };
    const Case cases[] = {
        {"base UUID", -1, 0, true},
        {"byte 0 differs", 0, 0xFA, false},
        {"byte 11 differs", 11, 0x01, false},
        {"byte 5 differs", 5, 0x01, false},
        {"byte 14 is not looked at", 14, 0x55, true},
        {"byte 15 is not looked at", 15, 0xAA, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttUuid uuid{};
        MakeUuid128(&uuid, kHeartRateUuid);
        if (c.changedByte >= 0) uuid.gatt_uuid128.uuid128[c.changedByte] = c.changedTo;
        // Taken after the change, so a refusal can be compared with the exact input.
        const AttUuid before = uuid;
        EXPECT_EQ(ReduceUuid128To16(&uuid), c.reduced);
        if (c.reduced) {
            EXPECT_EQ(uuid.format, kUuidFormat16);
            EXPECT_EQ(uuid.gatt_uuid16.uuid16, 0x180D);
        } else {
            // Compares the whole record: a refusal may change neither the format nor a single
            // byte.
            EXPECT_EQ(std::memcmp(&uuid, &before, sizeof uuid), 0);
        }
    }
    AttUuid sixteen{};
    MakeUuid16(&sixteen, 0x2A37);
    // A UUID that is already short counts as not reduced, so false doesn't mean that the UUID is a
    // long one.
    EXPECT_FALSE(ReduceUuid128To16(&sixteen));
    EXPECT_EQ(sixteen.gatt_uuid16.uuid16, 0x2A37);
    EXPECT_FALSE(ReduceUuid128To16(nullptr));
}

TEST(TextUtilsTest, SecurityFlagsToText) {
    // One indent level: lines under the heading have one more than the heading, and the indent
    // argument adds its own number of levels to both.
    const std::string five(5, ' ');
    // Flags are listed from the lowest bit up. The level is the two-bit number in 0x3000, so
    // 0x2103 has level 2; it is printed even when it is 0 and keeps its place in bit order, after
    // 0x0800 and before 0x4000. Bits without a name appear as hex. The last line has no newline.
    const struct {
        uint32_t flags;
        int indent;
        std::string expected;
    } cases[] = {
        {0x0000, 0,
         "[Security]: Security Level: \n"
         "[Security]: " + five + "SEC_SECURITY_LEVEL_0"},
        {0x2103, 0,
         "[Security]: Security Level: \n"
         "[Security]: " + five + "SEC_INCOMING_AUTHENTICATION_REQUIRED\n"
         "[Security]: " + five + "SEC_INCOMING_AUTHORISATION_REQUIRED\n"
         "[Security]: " + five + "SEC_MITM_PROTECTION_REQUIRED\n"
         "[Security]: " + five + "SEC_SECURITY_LEVEL_2"},
        {0xFC38, 1,
         "[Security]: " + five + "Security Level: \n"
         "[Security]: " + five + five + "SEC_OUTGOING_AUTHENTICATION_REQUIRED\n"
         "[Security]: " + five + five + "SEC_OUTGOING_AUTHORISATION_REQUIRED\n"
         "[Security]: " + five + five + "SEC_OUTGOING_ENCRYPTION_REQUIRED\n"
         "[Security]: " + five + five + "<unknown (0x0400)>\n"
         "[Security]: " + five + five + "<unknown (0x0800)>\n"
         "[Security]: " + five + five + "SEC_SECURITY_LEVEL_3\n"
         "[Security]: " + five + five + "<unknown (0x4000)>\n"
         "[Security]: " + five + five + "<unknown (0x8000)>"},
        {0x12C4, 0,
         "[Security]: Security Level: \n"
         "[Security]: " + five + "SEC_INCOMING_ENCRYPTION_REQUIRED\n"
         "[Security]: " + five + "SEC_INCOMING_CONNECTIONLESS_ALLOWED\n"
         "[Security]: " + five + "SEC_ALWAYS_AUTHENTICATE_TRUSTED_DEVICES\n"
         "[Security]: " + five + "SEC_USE_GENERAL_BONDING\n"
         "[Security]: " + five + "SEC_SECURITY_LEVEL_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(SecurityFlagsToText(c.flags, c.indent), c.expected);
    }
}

// A temporary folder tree of its own per test.
class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and root_
        // can be set only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_find_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Besides plain matches there are names that must stay out: another case, an extension
        // that isn't the last one, a hidden file, and a file in a hidden folder.
        for (const char* file : {"b_db.xml", "a_db.xml", "c.XML", "noext", "x.xml.bak", ".hidden.xml", "sub/d.xml",
                                 "sub/deeper/e.xml", "sub/f.txt", ".dotdir/g.xml", "xml"}) {
            Touch(file);
        }
        std::filesystem::create_directory(root_ / "empty.xml");  // a folder, not a file
        // Recursion must not follow this link, otherwise the files of sub would be listed a second
        // time under link_to_sub.
        std::filesystem::create_directory_symlink(root_ / "sub", root_ / "link_to_sub");
        // A link to a file, on the other hand, is listed, under its own name.
        std::filesystem::create_symlink(root_ / "a_db.xml", root_ / "link.xml");
    }
    // remove_all deletes the links themselves and doesn't follow them.
    void TearDown() override { std::filesystem::remove_all(root_); }

    void Touch(const std::string& relative) {
        const auto path = root_ / relative;
        // Creates the folders on the way, so the order of the names in the list above doesn't
        // matter.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    std::string Path(const std::string& relative) const { return root_.string() + "/" + relative; }

    std::filesystem::path root_;
};

TEST_F(FindFilesTest, ListsMatchesInNameOrder) {
    // Matching respects case and looks behind the last dot only, so "xml.bak" finds nothing and
    // "bak" finds x.xml.bak. The order is that of the whole path: sub/d.xml comes before
    // sub/deeper/e.xml because '.' sorts before 'e', and both come before the top-level file xml.
    const struct {
        const char* extension;
        bool recurse;
        std::vector<std::string> expected;
    } cases[] = {
        // "xml" has no dot, so its whole name is its extension.
        {"xml", false, {"a_db.xml", "b_db.xml", "link.xml", "xml"}},
        {"xml", true, {"a_db.xml", "b_db.xml", "link.xml", "sub/d.xml", "sub/deeper/e.xml", "xml"}},
        {"XML", false, {"c.XML"}},
        {"txt", true, {"sub/f.txt"}},
        {"noext", false, {"noext"}},  // no dot: the whole name is the extension
        {"xml.bak", false, {}},
        {"bak", false, {"x.xml.bak"}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + (c.recurse ? " recursive" : ""));
        std::vector<std::string> expected;
        for (const auto& relative : c.expected) expected.push_back(Path(relative));
        std::vector<std::string> list;
        // The return value is 0 even where nothing matches, so it isn't the number of files found.
        EXPECT_EQ(FindFilesByExtension(list, root_.string(), c.extension, c.recurse), 0u);
        EXPECT_EQ(list, expected);
    }
}

TEST_F(FindFilesTest, AppendsToTheListAndToleratesAMissingFolder) {
    std::vector<std::string> list = {"kept"};
    EXPECT_EQ(FindFilesByExtension(list, root_.string() + "/sub", "xml", false), 0u);
    // The entry that was there stays in front. Without recursion sub/deeper/e.xml is left out.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", Path("sub/d.xml")}));
    // A folder that doesn't exist also returns 0 and adds nothing, so a caller can't tell it from
    // an empty one.
    EXPECT_EQ(FindFilesByExtension(list, Path("does-not-exist"), "xml", true), 0u);
    EXPECT_EQ(list.size(), 2u);
}

}  // namespace
