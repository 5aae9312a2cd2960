// formatStdString: printf-style formatting that never throws.
#include "platform/common/format_std_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Feeds formatStdString with tables of formats and arguments and compares the returned text. A
// failed conversion is reported in the result itself, as this prefix followed by the unformatted
// format string, so the error rows are compared like the normal ones. The remaining cases cover
// argument text that contains conversions and a long run of byte arguments.
const std::string kError = "ERROR IN formatStdString: ";

// The 8-bit underlying type matters: the value has to print as the number 0, not as a character
// with code 0.
enum TestModule : uint8_t { kModuleHciForTest = 0 };

struct FormatCase {
    const char* name;
    // Filled while the table is being built, so all the calls have run before the first
    // comparison.
    std::string actual;
    std::string expected;
};

TEST(FormatStdStringTest, Conversions) {
    const int8_t minusOneByte = -1;
    // The value -1 is tried in three widths. Under %X the 8-bit and 32-bit ones give FFFFFFFF,
    // while the 16-bit one keeps its own width and gives FFFF. The same holds for %o (177777) and
    // %u (65535), but %d still prints -1.
    const int16_t minusOneShort = -1;
    // As a 16-bit pattern -2 is 0xFFFE, which %.4x prints as fffe.
    const int16_t shortValue = -2;
    const int32_t minusOneInt = -1;
    const uint8_t byte = 5;
    const uint16_t word = 0x2A37;
    const char letters[] = "chars";
    const std::string text = "std string";
    // In the star row the 6 is used up as the width, so the 16-bit rule has to apply to the
    // argument after it: FFFF padded to six places has two leading spaces. Under %s a number
    // prints in decimal and still obeys the width, so %5s with -1 gives three spaces and then -1.
    const FormatCase cases[] = {
        {"8-bit unsigned as a number", formatStdString("%.2X", byte), "05"},
        {"8-bit unsigned decimal", formatStdString("%d %u", byte, byte), "5 5"},
        {"8-bit signed decimal", formatStdString("%d", minusOneByte), "-1"},
        {"8-bit signed hex: 32-bit pattern", formatStdString("%X", minusOneByte), "FFFFFFFF"},
        {"16-bit signed hex: 16-bit pattern", formatStdString("%X", minusOneShort), "FFFF"},
        {"16-bit signed lower hex", formatStdString("%.4x", shortValue), "fffe"},
        {"16-bit signed octal", formatStdString("%o", minusOneShort), "177777"},
        {"16-bit signed unsigned", formatStdString("%u", minusOneShort), "65535"},
        {"16-bit signed decimal stays signed", formatStdString("%d", minusOneShort), "-1"},
        {"16-bit signed among others", formatStdString("%d %X %s %X", 7, minusOneShort, "s", minusOneInt),
         "7 FFFF s FFFFFFFF"},
        {"16-bit signed after a star width", formatStdString("%*X|", 6, minusOneShort), "  FFFF|"},
        {"16-bit signed with its own length", formatStdString("%hX", minusOneShort), "FFFF"},
        {"32-bit signed hex", formatStdString("%X", minusOneInt), "FFFFFFFF"},
        {"precision pads", formatStdString("0x%.4X", word), "0x2A37"},
        {"precision pads small", formatStdString("0x%.4X", uint16_t{0x0F}), "0x000F"},
        {"long conversions", formatStdString("%ld %lx", 5L, 255L), "5 ff"},
        {"char as character and number", formatStdString("%c%d", 'A', 'A'), "A65"},
        {"std::string under %s", formatStdString("[%s]", text), "[std string]"},
        {"char array under %s", formatStdString("[%s]", letters), "[chars]"},
        {"C string", formatStdString("%s=%d", "key", 3), "key=3"},
        {"float and double", formatStdString("%.1f %.2f", 12.34f, 2.5), "12.3 2.50"},
        {"percent literal", formatStdString("100%% %d", 1), "100% 1"},
        {"integers under %s print as numbers", formatStdString("%s|%s|%s|%5s|", 42, 3000000000u, byte, minusOneShort),
         "42|3000000000|5|   -1|"},
        {"floating point and char under %s", formatStdString("%s %s", 2.5, 'x'), "2.5 x"},
        {"enumerated module id", formatStdString("%d", kModuleHciForTest), "0"},
        {"no arguments", formatStdString("plain"), "plain"},
        {"surplus arguments ignored", formatStdString("deviceTypeFilter", 3, "x"), "deviceTypeFilter"},
        {"surplus after used ones", formatStdString("%d", 1, 2, 3), "1"},
        {"std::string format", formatStdString(std::string("%s!"), "hi"), "hi!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(FormatStdStringTest, ErrorsGiveTheErrorTextWithTheFormat) {
    // One bad conversion discards the whole result. In "{1001,%s,%d}" the %s has its text, but the
    // missing number for %d means the format comes back with %s still in it.
    const FormatCase cases[] = {
        {"too few arguments", formatStdString("%d %d", 1), kError + "%d %d"},
        {"no argument at all", formatStdString("%s"), kError + "%s"},
        {"number conversion of a text", formatStdString("%d", "text"), kError + "%d"},
        {"implicit-send prompt with a number", formatStdString("{1001,%s,%d}", std::string("TC")),
         kError + "{1001,%s,%d}"},
        {"lone percent at the end", formatStdString("50%", 1), kError + "50%"},
        {"unknown conversion", formatStdString("%y", 1), kError + "%y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // The cast gives the null the type of a C string. There is no format to append, so the result
    // is the bare prefix.
    EXPECT_EQ(formatStdString(static_cast<const char*>(nullptr), 1), kError);
}

TEST(FormatStdStringTest, OutsideTextAsArgumentIsNeverInterpreted) {
    // Includes %n, which makes printf write through a pointer argument. Passed as an argument, the
    // text has to come out character for character.
    const std::string outside = "%s%d%n%x";
    EXPECT_EQ(formatStdString("%s", outside), outside);
    // A prompt text used as the format: "%s" becomes the test-case name.
    EXPECT_EQ(formatStdString("{1001,%s,}Press OK", std::string("GATT/SR/GAC/BV-01-C")),
              "{1001,GATT/SR/GAC/BV-01-C,}Press OK");
}

TEST(FormatStdStringTest, SixteenByteUuidForm) {
    // Stored with the least significant byte first, so the call below passes u[15] down to u[0].
    // The bytes 0x18 at u[13] and 0x0D at u[12] then read as 180D.
    const uint8_t u[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                           0x00, 0x10, 0x00, 0x00, 0x0D, 0x18, 0x00, 0x00};
    // The .2 precision keeps leading zeros, so sixteen bytes always give 32 digits.
    const std::string text = formatStdString(
        "uuid = 0x%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X,", u[15], u[14], u[13], u[12],
        u[11], u[10], u[9], u[8], u[7], u[6], u[5], u[4], u[3], u[2], u[1], u[0]);
    EXPECT_EQ(text, "uuid = 0x0000180D00001000800000805F9B34FB,");
}

}  // namespace
