// Golden texts of the cycling power, location and navigation, automation IO,
// environmental sensing, user data, indoor positioning and HTTP proxy
// values, decoded through the codec dispatch; one table per family file.
#include "runtime/text_utils.h"
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Compares decoded characteristic values with their exact expected texts. Each table row gives a
// name, a 16-bit type, the raw octets and the text; the octets are decoded by type into a value
// structure and the text is made from that. A row may add a function that alters the structure,
// for states that octets alone do not produce. Multi-octet numbers arrive low octet first, so
// nearly every row also checks the byte order. The rows are independent of each other, and one
// further test looks at the log lines instead of the text.
class SensorUserTextsTest : public ValueTextTest {};

// Gives the hex digits with the last octet leading, the order in which a trigger operand is
// printed. It lets the expected text of a long operand be computed instead of written out.
std::string ReversedHexOf(const Octets& octets) {
    Octets reversed(octets.rbegin(), octets.rend());
    return BytesToHexString(static_cast<int>(reversed.size()), reversed.data(), false);
}

// The op code decides which parameter follows and how wide it is. Op code 3 comes with an extra
// octet that is not shown, and an unknown code such as 0x20 prints alone. Op code 12 has a
// one-octet parameter but still prints four digits, so 01 becomes 0x0001.
TEST_F(SensorUserTextsTest, CyclingPowerValues) {
    ExpectGoldens(formatter, {
        {"feature", 0x2A65, {0x0F, 0x00, 0x00, 0x00}, "Cycling Power Feature = 0x0000000F"},
        {"op 1", 0x2A66, {0x01, 0x10, 0x00, 0x00, 0x00}, "Op Code = 0x01,Cumulative Value = 0x00000010"},
        {"op 2", 0x2A66, {0x02, 0x05}, "Op Code = 0x02,Sensor Location = 0x05"},
        {"op 4", 0x2A66, {0x04, 0xAF, 0x00}, "Op Code = 0x04,Crank Length Value = 0x00AF"},
        {"op 6", 0x2A66, {0x06, 0x34, 0x12}, "Op Code = 0x06,Chain Length Value = 0x1234"},
        {"op 8", 0x2A66, {0x08, 0x34, 0x12}, "Op Code = 0x08,Chain Weight Value = 0x1234"},
        {"op 10", 0x2A66, {0x0A, 0x34, 0x12}, "Op Code = 0x0A,Span Length Value = 0x1234"},
        {"op 12, an octet in four digits", 0x2A66, {0x0C, 0x01}, "Op Code = 0x0C,Cycling Power Vector Control Value = 0x0001"},
        {"op 14", 0x2A66, {0x0E, 0x03, 0x00}, "Op Code = 0x0E,Content Mask = 0x0003"},
        {"op 3", 0x2A66, {0x03, 0x01}, "Op Code = 0x03"},
        {"op 0x20", 0x2A66, {0x20}, "Op Code = 0x20"},
    });
}

// Each flag bit of the position quality adds one field, in bit order, and absent fields take no
// octets: with 0x0021 the octet after the satellite count is already the HDOP. All seven fields
// need 2 + 1 + 1 + 2 + 4 + 4 + 1 + 1 = 16 octets. Three-octet values print six digits, so 10 27 00
// gives 0x002710.
TEST_F(SensorUserTextsTest, LocationAndNavigationValues) {
    ExpectGoldens(formatter, {
        {"position quality, no flags", 0x2A69, {0x00, 0x00}, "Flags = 0x0000"},
        {"position quality 0x0001", 0x2A69, {0x01, 0x00, 0x07}, "Flags = 0x0001,Number of Satellites in Solution = 0x07"},
        {"position quality 0x0002", 0x2A69, {0x02, 0x00, 0x09}, "Flags = 0x0002,Number of Satellites in View = 0x09"},
        {"position quality 0x0004", 0x2A69, {0x04, 0x00, 0x34, 0x12}, "Flags = 0x0004,Time to First Fix = 0x1234"},
        {"position quality 0x0008", 0x2A69, {0x08, 0x00, 0x78, 0x56, 0x34, 0x12}, "Flags = 0x0008,EHPE = 0x12345678"},
        {"position quality 0x0010", 0x2A69, {0x10, 0x00, 0x21, 0x43, 0x65, 0x87}, "Flags = 0x0010,EVPE = 0x87654321"},
        {"position quality 0x0020", 0x2A69, {0x20, 0x00, 0x03}, "Flags = 0x0020,HDOP = 0x03"},
        {"position quality 0x0040", 0x2A69, {0x40, 0x00, 0x05}, "Flags = 0x0040,VDOP = 0x05"},
        {"position quality 0x0021", 0x2A69, {0x21, 0x00, 0x07, 0x03},
         "Flags = 0x0021,Number of Satellites in Solution = 0x07,HDOP = 0x03"},
        {"position quality, all flags", 0x2A69,
         {0x7F, 0x00, 0x07, 0x09, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x21, 0x43, 0x65, 0x87, 0x03, 0x05},
         "Flags = 0x007F,Number of Satellites in Solution = 0x07,Number of Satellites in View = 0x09,Time to First Fix = "
         "0x1234,EHPE = 0x12345678,EVPE = 0x87654321,HDOP = 0x03,VDOP = 0x05"},
        {"ln feature", 0x2A6A, {0x01, 0x00, 0x00, 0x00}, "LN Feature = 0x00000001"},
        {"ln op 1", 0x2A6B, {0x01, 0x10, 0x27, 0x00}, "Op Code = 0x01,Cumulative Value = 0x002710"},
        {"ln op 2", 0x2A6B, {0x02, 0x03, 0x00}, "Op Code = 0x02,Content Mask = 0x0003"},
        {"ln op 3", 0x2A6B, {0x03, 0x01}, "Op Code = 0x03,Control Code = 0x01"},
        {"ln op 5", 0x2A6B, {0x05, 0x02, 0x00}, "Op Code = 0x05,Number of Route = 0x0002"},
        {"ln op 6", 0x2A6B, {0x06, 0x01, 0x00}, "Op Code = 0x06,Selected Route = 0x0001"},
        {"ln op 7", 0x2A6B, {0x07, 0x04}, "Op Code = 0x07,Fix Rate = 0x04"},
        {"ln op 8", 0x2A6B, {0x08, 0x10, 0x27, 0x00}, "Op Code = 0x08,Elevation Value = 0x002710"},
        {"ln op 4", 0x2A6B, {0x04}, "Op Code = 0x04"},
        {"ln op 0x20", 0x2A6B, {0x20, 0x01}, "Op Code = 0x20"},
    });
}

// The condition octet selects both the sentence and the shape of the operand: none, one 16-bit
// value, a one-octet mask, or a pair of 16-bit values. Conditions outside the known range print as
// undefined, from 8 for value triggers and from 4 for time triggers. A 24-bit interval is low
// octet first, so 3C 00 01 is 0x01003C. In the aggregate row the last two octets do not appear in
// the text.
TEST_F(SensorUserTextsTest, AutomationIoValues) {
    ExpectGoldens(formatter, {
        {"number of digitals", 0x2909, {0x02}, "Number of Digitals = 0x02"},
        {"value trigger 0", 0x290A, {0x00},
         "Condition = 0x00 The state is changed if the characteristic value is changed. Value(None)"},
        {"value trigger 1", 0x290A, {0x01, 0x34, 0x12}, "Condition = 0x01 Crossed a boundary. Value (Analog UINT16) = 0x1234"},
        {"value trigger 2", 0x290A, {0x02, 0x34, 0x12}, "Condition = 0x02 On the boundary. Value (Analog UINT16) = 0x1234"},
        {"value trigger 3", 0x290A, {0x03, 0x01, 0x00},
         "Condition = 0x03 The state is changed if the value of the analog characteristic is changed more than a "
         "settable Analog value. Value (Analog UINT16) = 0x0001"},
        {"value trigger 4", 0x290A, {0x04, 0x0F}, "Condition = 0x04 Mask then compare. Value(Bit Mask) = 0x0F"},
        {"value trigger 5", 0x290A, {0x05, 0x01, 0x00, 0x02, 0x00},
         "Condition = 0x05 Inside or outside the boundaries. Value(Analog Interval) One = 0x0001, Two = 0x0002"},
        {"value trigger 6", 0x290A, {0x06, 0x01, 0x00, 0x02, 0x00},
         "Condition = 0x06 On the boundaries. Value(Analog Interval) One = 0x0001, Two = 0x0002"},
        {"value trigger 7", 0x290A, {0x07}, "Condition = 0x07 No value trigger. Value(None)"},
        {"value trigger 8", 0x290A, {0x08}, "Undefined Condition = 0x08"},
        {"time trigger 0", 0x290E, {0x00}, "Condition = 0x00 No time-based triggering used. Value(None)"},
        {"time trigger 1", 0x290E, {0x01, 0x3C, 0x00, 0x00},
         "Condition = 0x01 Indicates or notifies unconditionally after a settable time. Value (Time Interval in "
         "seconds:UINT24) = 0x00003C"},
        {"time trigger 2", 0x290E, {0x02, 0x3C, 0x00, 0x01},
         "Condition = 0x02 Not indicated or notified more often than a settable time. Value (Time Interval in "
         "seconds:UINT24) = 0x01003C"},
        {"time trigger 3", 0x290E, {0x03, 0x05, 0x00}, "Condition = 0x03 Changed more often than. Value(Count) = 0x0005"},
        {"time trigger 4", 0x290E, {0x04}, "Undefined Condition = 0x04"},
        {"digital", 0x2A56, {0x01}, "Digital = 0x01"},
        {"analog", 0x2A58, {0x34, 0x12}, "Analog = 0x1234"},
        {"aggregate", 0x2A5A, {0x05, 0x00, 0x34, 0x12, 0x00, 0x00}, "Digital Bits = 0x05,Analog Value = 0x1234"},
    });
}

// Signed values show their stored bit pattern, not a minus sign, and the width depends on the
// type. Temperature FE FF stays at 16 bits as 0xFFFE, while the one-octet wind chill FB, which is
// -5, is widened to 32 bits and prints 0xFFFFFFFB. The two-digit width is only a minimum, so a
// positive dew point prints just 0x05.
TEST_F(SensorUserTextsTest, EnvironmentalValues) {
    // Together with the condition octet this makes a value of 512 octets, the longest an attribute
    // can have.
    const Octets operand511 = Seq(0x01, 511);
    ExpectGoldens(formatter, {
        {"configuration", 0x290B, {0x01}, "Trigger Logic = 0x01"},
        {"measurement descriptor", 0x290C, {0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "Flags = 0x0000, Sampling Function = 0x01"},
        {"trigger setting, operand last first", 0x290D, {0x02, 0x34, 0x12}, "Condition = 0x02 Operand = 0x1234"},
        {"trigger setting, no operand", 0x290D, {0x02}, "Condition = 0x02 "},
        {"trigger setting, 511 operand octets", 0x290D, Join({0x03}, operand511),
         "Condition = 0x03 Operand = 0x" + ReversedHexOf(operand511)},
        {"trigger setting, a length past the operand", 0x290D, {},
         "Condition = 0x01 Operand = 0x" + std::string(1024, 'E'),
         [](AttValueStruct& v) {
             // Runs on the structure itself, because a length beyond the operand array cannot be
             // brought about by a row's octets. The expected 1024 digits stand for 512 octets, so
             // the text has to stop at the array's end and not at the claimed length.
             v.value.esTriggerSetting.condition = 1;
             // Every octet is the same, so the expected digits do not depend on the reversed
             // printing order.
             std::memset(v.value.esTriggerSetting.operand, 0xEE, sizeof v.value.esTriggerSetting.operand);
             // Far larger than the array, so a loop that trusted this number would read well past
             // the operand.
             v.value.esTriggerSetting.operandLength = 100000;
         }},
        {"magnetic declination", 0x2A2C, {0x10, 0x00}, "Magnetic Declination = 0x0010"},
        {"elevation last first", 0x2A6C, {0x10, 0x27, 0x00}, "Elevation = 0x002710"},
        {"pressure", 0x2A6D, {0x78, 0x56, 0x34, 0x12}, "Pressure = 0x12345678"},
        {"temperature, 16-bit pattern", 0x2A6E, {0xFE, 0xFF}, "Temperature = 0xFFFE"},
        {"humidity", 0x2A6F, {0x10, 0x27}, "Humidity = 0x2710"},
        {"true wind speed", 0x2A70, {0x01, 0x00}, "True Wind Speed = 0x0001"},
        {"true wind direction", 0x2A71, {0x02, 0x00}, "True Wind Direction = 0x0002"},
        {"apparent wind speed", 0x2A72, {0x03, 0x00}, "Apparent Wind Speed = 0x0003"},
        {"apparent wind direction", 0x2A73, {0x04, 0x00}, "Apparent Wind Direction = 0x0004"},
        {"gust factor", 0x2A74, {0x05}, "Gust Factor = 0x05"},
        {"pollen concentration last first", 0x2A75, {0x01, 0x02, 0x03}, "Pollen Concentration = 0x030201"},
        {"uv index", 0x2A76, {0x03}, "UV Index = 0x03"},
        {"irradiance", 0x2A77, {0x06, 0x00}, "Irradiance = 0x0006"},
        {"rainfall", 0x2A78, {0x07, 0x00}, "Rainfall = 0x0007"},
        {"wind chill, 32-bit pattern", 0x2A79, {0xFB}, "Wind Chill = 0xFFFFFFFB"},
        {"heat index, 32-bit pattern", 0x2A7A, {0xFE}, "Heat Index = 0xFFFFFFFE"},
        {"dew point, 32-bit pattern", 0x2A7B, {0xFF}, "Dew Point = 0xFFFFFFFF"},
        {"dew point, positive", 0x2A7B, {0x05}, "Dew Point = 0x05"},
        {"trend", 0x2A7C, {0x01}, "Trend = 0x01"},
        {"magnetic flux density 2D", 0x2AA0, {0x01, 0x00, 0xFF, 0xFF},
         "Magnetic Flux Density 2D, X-Axis = 0x0001,  Y-Axis = 0xFFFF"},
        {"magnetic flux density 3D", 0x2AA1, {0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF},
         "Magnetic Flux Density 3D, X-Axis = 0x0001,  Y-Axis = 0xFFFF,  Z-Axis = 0xFFFE"},
        {"barometric pressure trend", 0x2AA3, {0x02}, "Barometric Pressure Trend = 0x02"},
    });
}

// The operand length is logged only when there is an operand. The same type is therefore formatted
// twice, once with two operand octets and once with none.
TEST_F(SensorUserTextsTest, TriggerSettingLogsItsOperandLength) {
    EXPECT_EQ(TextOf(0x290D, {0x02, 0x34, 0x12}), "Condition = 0x02 Operand = 0x1234");
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kDetail, "GetEsTriggerSettingText, operand len = 2"));
    // Drops the first call's length line, which would otherwise make the search below fail.
    common::test::ClearCaptured();
    EXPECT_EQ(TextOf(0x290D, {0x02}), "Condition = 0x02 ");
    // Every captured line is searched for the fragment, because the unwanted line could carry a
    // different number.
    for (const std::string& line : TextLines()) EXPECT_EQ(line.find("operand len"), std::string::npos) << line;
    // The label of an environmental value is logged in the database category.
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kDatabase, kvlog::kDetail, "ATT_ES_TRIGGER_SETTING"));
}

// Number styles differ from value to value, so a change to one shared format would show up here.
// Age and gender are decimal, most limits are two-digit hex, and some widths are only minimums: 23
// 01 prints as 0x123. Height and weight are scaled by 0.01, so 0x00AF = 175 gives 1.75 m and
// 0x1B58 = 7000 gives 70.0 kg. The birth year C6 07 is 0x07C6 = 1990. Names and addresses
// containing %s or %n must come out unchanged, which they would not if the text were used as a
// format string.
TEST_F(SensorUserTextsTest, UserDataValues) {
    ExpectGoldens(formatter, {
        {"aerobic lower", 0x2A7E, {0x78}, "Aerobic Heart Rate Lower Limit = 0x78"},
        {"aerobic threshold", 0x2A7F, {0x79}, "Aerobic Threshold = 0x79"},
        {"age", 0x2A80, {30}, "Age = 30"},
        {"anaerobic lower", 0x2A81, {0x7A}, "Anaerobic Heart Rate Lower Limit = 0x7A"},
        {"anaerobic upper", 0x2A82, {0x7B}, "Anaerobic Heart Rate Upper Limit = 0x7B"},
        {"anaerobic threshold", 0x2A83, {0x7C}, "Anaerobic Threshold = 0x7C"},
        {"aerobic upper", 0x2A84, {0x7D}, "Aerobic Heart Rate Upper Limit = 0x7D"},
        {"date of birth: month, day, year", 0x2A85, {0xC6, 0x07, 5, 17}, "Date Of Birth: month=5, day=17, year=1990"},
        {"date of threshold assessment", 0x2A86, {0xDE, 0x07, 3, 7, 9, 5, 0},
         "Date of Threshold Assessment = 2014/03/07 09:05:00"},
        {"email with format characters", 0x2A87, TextOctets("a%s@b%n.c"), "Email Address = a%s@b%n.c"},
        {"fat burn lower", 0x2A88, {0x01}, "Fat Burn Heart Rate Lower Limit = 0x01"},
        {"fat burn upper", 0x2A89, {0x02}, "Fat Burn Heart Rate Upper Limit = 0x02"},
        {"first name with format characters", 0x2A8A, TextOctets("%s%n%x"), "First Name = %s%n%x"},
        {"five zone limits", 0x2A8B, {1, 2, 3, 4},
         "Five Zone Heart Rate Limits:  Very light/Light Limit = 0x01, Light/Moderate Limit = 0x02, Moderate/Hard Limt = "
         "0x03, Hard/Maximum Limit = 0x04"},
        {"gender", 0x2A8C, {1}, "Gender = 1"},
        {"heart rate max", 0x2A8D, {0xC8}, "Heart Rate Max = 0xC8"},
        {"height times 0.01", 0x2A8E, {0xAF, 0x00}, "Height = 1.75 m"},
        {"hip circumference", 0x2A8F, {0x10, 0x00}, "Hip Circumference = 0x10"},
        {"last name", 0x2A90, TextOctets("Smith"), "Last Name = Smith"},
        {"max recommended heart rate", 0x2A91, {0xB4}, "Maximum Recommended Heart Rate = 0xB4"},
        {"resting heart rate", 0x2A92, {0x3C}, "Resting Heart Rate = 0x3C"},
        {"sport type", 0x2A93, {0x01}, "Sport Type For Aerobic and Anaerobic Thresholds = 0x01"},
        {"three zone limits", 0x2A94, {5, 6},
         "Three Zone Heart Rate Limits:  Light/Moderate Limit = 0x05, Moderate/Hard Limt = 0x06"},
        {"two zone limit", 0x2A95, {0x78}, "Two Zone Heart Rate Limit:  Fat burn/Fitness Limit = 0x78"},
        {"vo2 max", 0x2A96, {0x30}, "VO2 Max = 0x30"},
        {"waist circumference, precision a minimum", 0x2A97, {0x23, 0x01}, "Waist Circumference = 0x123"},
        {"weight times 0.01", 0x2A98, {0x58, 0x1B}, "Weight = 70.0 kg"},
        {"database change increment without leading zeros", 0x2A99, {26, 0, 0, 0}, "Database Change Increment = 0x1A"},
        {"user index", 0x2A9A, {0x01}, "Multiuser Index = 0x01"},
        {"body composition feature", 0x2A9B, {0x01, 0x00, 0x00, 0x00}, "Body Composition Feature = 0x0001"},
        {"weight scale feature", 0x2A9E, {0x01, 0x00, 0x00, 0x00}, "Weight Scale Feature = 0x00000001"},
        {"language", 0x2AA2, TextOctets("en"), "Language = en"},
    });
}

// One flag works differently from the others: 0x02 chooses between two coordinate systems, so one
// of these lines is present even when no flag is set. The other flags each add a line, in bit
// order. Coordinates show the signed number with its bit pattern beside it, while the altitude is
// unsigned. Uncertainty 0x35 is 0011 0101 in binary: bit 0 set means mobile, bits 1 to 3 give x=2,
// and bits 4 to 6 give precision 3. A location name is printed as hex and ends at its first zero
// octet.
TEST_F(SensorUserTextsTest, IndoorPositioningValues) {
    // The beginning shared by all configuration rows, kept apart so that each row shows only the
    // lines its flags produce.
    const std::string kConfiguration = "Indoor Positioning Configuration(Adv Data Packet): ";
    ExpectGoldens(formatter, {
        {"configuration, no flags", 0x2B00, {0x00}, kConfiguration + "\n\t\t\tWGS84 Coordinate System"},
        {"configuration 0x01", 0x2B00, {0x01}, kConfiguration + "\n\t\t\tCoordinates\n\t\t\tWGS84 Coordinate System"},
        {"configuration 0x02", 0x2B00, {0x02}, kConfiguration + "\n\t\t\tLocal Coordinate System"},
        {"configuration 0x04", 0x2B00, {0x04}, kConfiguration + "\n\t\t\tWGS84 Coordinate System\n\t\t\tTx Power"},
        {"configuration 0x08", 0x2B00, {0x08}, kConfiguration + "\n\t\t\tWGS84 Coordinate System\n\t\t\tAltitude"},
        {"configuration 0x10", 0x2B00, {0x10}, kConfiguration + "\n\t\t\tWGS84 Coordinate System\n\t\t\tFloor Number"},
        {"configuration 0x20", 0x2B00, {0x20}, kConfiguration + "\n\t\t\tWGS84 Coordinate System\n\t\t\tLocation Name"},
        {"configuration, all flags", 0x2B00, {0x3F},
         kConfiguration +
             "\n\t\t\tCoordinates\n\t\t\tLocal Coordinate System\n\t\t\tTx Power\n\t\t\tAltitude\n\t\t\tFloor "
             "Number\n\t\t\tLocation Name"},
        {"latitude -1", 0x2B01, {0xFF, 0xFF, 0xFF, 0xFF}, "Latitue: -1(0xFFFFFFFF)"},
        {"longitude", 0x2B02, {0x01, 0x00, 0x00, 0x00}, "Longitude: 1(0x00000001)"},
        {"local north -2", 0x2B03, {0xFE, 0xFF}, "Local North Coordinate: -2(0xFFFE)"},
        {"local east", 0x2B04, {0x05, 0x00}, "Local East Coordinate: 5(0x0005)"},
        {"floor number", 0x2B05, {20}, "Floor Number: 20(0x14)"},
        {"altitude", 0x2B06, {0x10, 0x27}, "Altitude: 10000(0x2710)"},
        {"uncertainty", 0x2B07, {0x35}, "Uncertainty: Mobile, Update time x=2, Precision=3"},
        {"uncertainty, stationary, bit 7 not shown", 0x2B07, {0x80}, "Uncertainty: Stationary, Update time x=0, Precision=0"},
        {"location name to its zero", 0x2B08, Join(TextOctets("Hall"), {0x00, 'x'}), "Location Name: 0x48616C6C"},
        {"location name with a leading zero", 0x2B08, {0x00, 'A'}, "Location Name: 0x"},
        {"location name of 512 octets", 0x2B08, Octets(512, 'A'), "Location Name: 0x" + [] {
             // Built by a lambda called on the spot: 'A' is 0x41, so 512 octets give 1024 digits.
             // With no zero octet in the value, the name has to end at its full length and not at
             // a terminator.
             std::string hex;
             for (int i = 0; i < 512; ++i) hex += "41";
             return hex;
         }()},
    });
}

// Texts with % characters pass through unchanged, as in the user data. The status code is 16 bits,
// low octet first, so C8 00 is 0x00C8, and the third octet is printed as a separate data status
// value. Security counts any tested non-zero octet as true, 2 as well as 1.
TEST_F(SensorUserTextsTest, HttpProxyValues) {
    ExpectGoldens(formatter, {
        {"uri with format characters", 0x7F11, TextOctets("http://x/%s%n"), "HTTP URI: http://x/%s%n"},
        {"headers", 0x7F12, TextOctets("a: b"), "HTTP HEADERS: a: b"},
        {"status code after Data Status", 0x7F13, {0xC8, 0x00, 0x01}, "HTTP Status Code: Data Status - 0x00C8 Value - 0x01"},
        {"entity body", 0x7F14, TextOctets("body"), "HTTP Entity Body: body"},
        {"control point", 0x7F15, {0x03}, "Op Code = 0x03"},
        {"security 1", 0x7F16, {0x01}, "HTTP Security: TRUE"},
        {"security 0", 0x7F16, {0x00}, "HTTP Security: FALSE"},
        {"security 2", 0x7F16, {0x02}, "HTTP Security: TRUE"},
    });
}

}  // namespace
