// Golden texts of the health, battery, alert, HID, speed and cadence, pulse
// oximetry, CGM and bond management values, decoded through the codec
// dispatch; one table per family file.
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Adds no state to the shared fixture. Five tests are tables for ExpectGoldens, one per group of
// values; a row's optional last lambda changes the decoded structure before it is formatted, used
// here for length and count fields larger than their arrays. The two remaining tests check the log
// lines as well as the text, one through the dispatch and one by calling a formatter directly.
class HealthAlertTextsTest : public ValueTextTest {};

// Gives the octets in stored order, two upper-case digits each: {0x10, 0xAB} becomes "10AB". An
// empty input gives an empty string.
std::string Hex(const Octets& octets) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t o : octets) {
        // High half first, then the low half. Both indexes lie between 0 and 15, so they stay
        // inside the digit table.
        text += digits[o >> 4];
        text += digits[o & 15];
    }
    return text;
}

TEST_F(HealthAlertTextsTest, HealthValues) {
    // The tail shared by opcodes 4 and 6. It starts with a comma because it follows directly after
    // the opcode, and the rows wrap their first part in std::string because two character pointers
    // cannot be added.
    const char* kCalibration =
        ",Glucose Concentration of Calibration = 10.0,Calibration Time = 10,Calibration Type-Sample Location = "
        "0x11,Next Calibration Time = 20,Calibration Data Record Number = 0x0002,Calibration Status = 0x01";
    // Ten octets, low octet first within each number. 0x64, 0xF0 is the 16-bit medical float
    // 0xF064: exponent nibble 0xF is -1 and mantissa 0x064 is 100, so the value is 10.0. Then come
    // time 0x000A = 10, type and location 0x11, next time 0x0014 = 20, record number 0x0002 and
    // status 0x01.
    const Octets calibration = {0x64, 0xF0, 0x0A, 0x00, 0x11, 0x14, 0x00, 0x02, 0x00, 0x01};
    // After the flags, the pressure's four octets are read as an ordinary 32-bit float: 00 00 80
    // 3F is 0x3F800000, or 1.0. The record access operand is what follows the first two octets,
    // cut at 18, and its label is left out when there is none. For the specific ops the opcode
    // chooses the field: 1 and 3 an interval, 4 and 6 a calibration, 5 a record number, 7 and 9 a
    // high level, 10 and 12 a low level. Opcodes 0, 8 and 13 print the opcode alone, even when an
    // octet follows.
    ExpectGoldens(formatter, {
        {"temperature type", 0x2A1D, {0x02}, "Temperature Type = 0x02"},
        {"measurement interval", 0x2A21, {0x3C, 0x00}, "Measurement Interval = '60'"},
        {"blood pressure: the raw octets as a float", 0x2A35, {0x00, 0x00, 0x00, 0x80, 0x3F},
         "Flags = 0x00,Blood Pressure = 1.000000"},
        {"intermediate cuff pressure, the same text", 0x2A36, {0x01, 0x00, 0x00, 0x20, 0x41},
         "Flags = 0x01,Blood Pressure = 10.000000"},
        {"body sensor location", 0x2A38, {0x01}, "Body Sensor Location Value = 0x01"},
        {"heart rate control point", 0x2A39, {0x01}, "Heart Rate Control Point value = '1'"},
        {"blood pressure feature", 0x2A49, {0x05, 0x00}, "Blood Pressure Feature = 0x0005"},
        {"glucose feature", 0x2A51, {0x03, 0x04}, "Glucose Feature = 0x0403"},
        {"racp without operand", 0x2A52, {0x01, 0x01}, "Record Access Control Point Opcode = 0x01, Operator = 0x01"},
        {"racp, 3 operand octets in stored order", 0x2A52, {0x01, 0x03, 0x01, 0x0A, 0x00},
         "Record Access Control Point Opcode = 0x01, Operator = 0x03, Operand = 0x010A00"},
        {"racp, 18 operand octets", 0x2A52, Join({0x01, 0x03}, Seq(0x10, 18)),
         "Record Access Control Point Opcode = 0x01, Operator = 0x03, Operand = 0x" + Hex(Seq(0x10, 18))},
        {"racp, more octets than the operand holds", 0x2A52, Join({0x01, 0x03}, Seq(0x10, 25)),
         "Record Access Control Point Opcode = 0x01, Operator = 0x03, Operand = 0x" + Hex(Seq(0x10, 18))},
        {"racp, a length field past the operand", 0x2A52, {},
         "Record Access Control Point Opcode = 0x04, Operator = 0x01, Operand = 0x" + Hex(Seq(0x20, 18)),
         [](AttValueStruct& v) {
             // This row has no octets, so the lambda supplies every field that the text shows.
             v.value.recordAccessControlPoint.opCode = 4;
             v.value.recordAccessControlPoint.operatorCode = 1;
             // Fills the 18 operand octets with 0x20 to 0x31, the same sequence as Seq(0x20, 18)
             // in the expected text.
             for (int i = 0; i < 18; ++i) v.value.recordAccessControlPoint.operand[i] = static_cast<uint8_t>(0x20 + i);
             // The length claims 255 octets, yet the text must hold 36 digits, the 18 octets
             // filled above.
             v.value.recordAccessControlPoint.operandLength = 255;
         }},
        {"sensor location", 0x2A5D, {0x05}, "Sensor Location Value = 0x05"},
        {"session run time", 0x2AAB, {0x10, 0x00}, "Session Run Time = 0x0010"},
        {"specific ops 1", 0x2AAC, {0x01, 0x05}, "Specific Ops Control Point Opcode = 0x01,Communication Interval = 5"},
        {"specific ops 3", 0x2AAC, {0x03, 0x0A}, "Specific Ops Control Point Opcode = 0x03,Communication Interval = 10"},
        {"specific ops 4, calibration", 0x2AAC, Join({0x04}, calibration),
         std::string("Specific Ops Control Point Opcode = 0x04") + kCalibration},
        {"specific ops 6, calibration", 0x2AAC, Join({0x06}, calibration),
         std::string("Specific Ops Control Point Opcode = 0x06") + kCalibration},
        {"specific ops 5", 0x2AAC, {0x05, 0x34, 0x12},
         "Specific Ops Control Point Opcode = 0x05,Calibration Data Record Number= 0x1234"},
        {"specific ops 7", 0x2AAC, {0x07, 0x2C, 0x01}, "Specific Ops Control Point Opcode = 0x07,Patient High Alert Level = 300"},
        {"specific ops 9", 0x2AAC, {0x09, 0x2C, 0x01}, "Specific Ops Control Point Opcode = 0x09,Patient High Alert Level = 300"},
        {"specific ops 10", 0x2AAC, {0x0A, 0x46, 0x00}, "Specific Ops Control Point Opcode = 0x0A,Patient Low Alert Level = 70"},
        {"specific ops 12", 0x2AAC, {0x0C, 0x46, 0x00}, "Specific Ops Control Point Opcode = 0x0C,Patient Low Alert Level = 70"},
        {"specific ops 8, no operand", 0x2AAC, {0x08}, "Specific Ops Control Point Opcode = 0x08"},
        {"specific ops 0", 0x2AAC, {0x00, 0x01}, "Specific Ops Control Point Opcode = 0x00"},
        {"specific ops 13", 0x2AAC, {0x0D}, "Specific Ops Control Point Opcode = 0x0D"},
    });
}

TEST_F(HealthAlertTextsTest, BatteryValues) {
    // These values are plain decimal numbers. The level state text begins with a line break and
    // has another after its comma, so both are part of what must match.
    ExpectGoldens(formatter, {
        {"battery level", 0x2A19, {80}, "Level = 80"},
        {"battery power state", 0x2A1A, {0x03}, "State = 3"},
        {"battery level state", 0x2A1B, {80, 3}, "\nLevel = 80,\nState = 3"},
        {"removable", 0x2A3A, {1}, "Removable = 1"},
        {"service required", 0x2A3B, {0}, "Service Required = 0"},
    });
}

TEST_F(HealthAlertTextsTest, AlertValues) {
    // The power level is a signed octet: 0xF6 prints as -10 and 0x04 as 4. Only the alert level is
    // in hex; bit masks are decimal, so 0x0A appears as 10. A new alert has two number octets, and
    // the rest is its text, where percent signs must come out unchanged.
    ExpectGoldens(formatter, {
        {"alert level", 0x2A06, {0x02}, "Alert Level = 0x02"},
        {"tx power level, negative", 0x2A07, {0xF6}, "Tx Power Level = -10dbm"},
        {"tx power level, positive", 0x2A07, {0x04}, "Tx Power Level = 4dbm"},
        {"alert status", 0x2A3F, {5}, "Alert Status = 5"},
        {"ringer control point", 0x2A40, {2}, "Ringer Control Point = 2"},
        {"ringer setting", 0x2A41, {1}, "Ringer Setting = 1"},
        {"alert notification control point", 0x2A44, {1, 3}, "Command ID = 1,Category ID = 3"},
        {"unread alert status", 0x2A45, {2, 9}, "Category ID = 2,Unread Count = 9"},
        {"new alert", 0x2A46, Join({1, 2}, TextOctets("Hi")),
         "Category ID = 1,Number of New Alert = 2,Text String Information = Hi"},
        {"new alert with format characters", 0x2A46, Join({1, 2}, TextOctets("50% %s%n%x")),
         "Category ID = 1,Number of New Alert = 2,Text String Information = 50% %s%n%x"},
        {"supported new alert category", 0x2A47, {0x0A, 0x01}, "Category ID Bit Mask 0 = 10,Category ID Bit Mask 1 = 1"},
        {"supported unread alert category", 0x2A48, {0xFF, 0x00},
         "Category ID Bit Mask 0 = 255,Category ID Bit Mask 1 = 0"},
    });
}

TEST_F(HealthAlertTextsTest, HidAndScanValues) {
    // Boot reports are printed as 16-bit words, low octet first: 01 00 04 00 gives 0001 and 0004.
    // An odd last octet makes no word, so 01 02 03 prints only 0201. The report map and the report
    // are printed octet by octet in stored order instead, so 05 01 stays 0501. The row with the
    // oversized count expects four zero digits for each of the kElements words and nothing beyond
    // them. Empty reports keep their "0x".
    ExpectGoldens(formatter, {
        {"boot keyboard input report, two words", 0x2A22, {0x01, 0x00, 0x04, 0x00},
         "Boot Keyboard Input Report Value = 0x00010004"},
        {"boot keyboard input report, odd length", 0x2A22, {0x01, 0x02, 0x03}, "Boot Keyboard Input Report Value = 0x0201"},
        {"boot keyboard output report", 0x2A32, {0x01, 0x02}, "Boot Keyboard Output Report Value = 0x0201"},
        {"empty boot mouse input report", 0x2A33, {}, "Boot Mouse Input Report Value = 0x"},
        {"boot report count past the member", 0x2A33, {},
         "Boot Mouse Input Report Value = 0x" + std::string(4 * AttBootReportValue::kElements, '0'),
         [](AttValueStruct& v) { v.value.bootMouseInputReport.count = 0xFFFF; }},
        {"report map", 0x2A4B, {0x05, 0x01}, "Report Map Value = 0x0501"},
        {"empty report", 0x2A4D, {}, "Report Value = 0x"},
        {"report of 300 octets", 0x2A4D, Octets(300, 0xAB), "Report Value = 0x" + Hex(Octets(300, 0xAB))},
        {"hid information", 0x2A4A, {0x11, 0x01, 0x00, 0x02}, "bcdHID = 0x0111,bCountryCode = 0x00,Flags = 0x02"},
        {"hid control point", 0x2A4C, {0x01}, "HID Control Point Command = 0x01"},
        {"protocol mode", 0x2A4E, {0x01}, "Protocol Mode Value = 0x01"},
        {"scan interval window", 0x2A4F, {0x60, 0x00, 0x30, 0x00}, "LE Scan Interval = 0x0060,LE Scan Window = 0x0030"},
        {"scan parameter refresh", 0x2A31, {0x00}, "Scan Parameter Refresh Value = 0x00"},
        {"network availability", 0x2A3E, {0x01}, "Network Availability = 0x01"},
    });
}

TEST_F(HealthAlertTextsTest, SpeedCadenceAndPulseOximetryValues) {
    const std::string kFeatures = "Flags = 0x%s, Configuration Support = 0x03";
    // Speed and cadence opcode 1 is followed by a 32-bit number and opcode 3 by one octet; opcodes
    // 2 and 0x10 print alone. In the pulse oximetry features each of the four low flag bits adds
    // one field, in the order 0x01, 0x02, 0x04, 0x08, with sizes of 2, 2, 1 and 1 octets. Absent
    // fields take no room, so 0x5678 starts at octet 2 when only flag 0x02 is set, but at octet 4
    // when all four are. That full value has 8 octets.
    ExpectGoldens(formatter, {
        {"rsc feature", 0x2A54, {0x07, 0x00}, "RSC Features = 0x0007"},
        {"csc feature", 0x2A5C, {0x03, 0x00}, "CSC Features = 0x0003"},
        {"sc control point 1", 0x2A55, {0x01, 0x10, 0x00, 0x00, 0x00}, "Op Code = 0x01,Cumulative Value = 0x00000010"},
        {"sc control point 3", 0x2A55, {0x03, 0x05}, "Op Code = 0x03,Sensor Location = 0x05"},
        {"sc control point 2", 0x2A55, {0x02}, "Op Code = 0x02"},
        {"sc control point 0x10", 0x2A55, {0x10}, "Op Code = 0x10"},
        {"pulse oximetry features, no flags", 0x2A61, {0x00, 0x03}, "Flags = 0x00, Configuration Support = 0x03"},
        {"pulse oximetry features 0x01", 0x2A61, {0x01, 0x03, 0x34, 0x12},
         "Flags = 0x01, Configuration Support = 0x03, Measurement Status Support = 0x1234"},
        {"pulse oximetry features 0x02", 0x2A61, {0x02, 0x03, 0x78, 0x56},
         "Flags = 0x02, Configuration Support = 0x03, Device and Sensor Status Support = 0x5678"},
        {"pulse oximetry features 0x04", 0x2A61, {0x04, 0x03, 0x9A},
         "Flags = 0x04, Configuration Support = 0x03, Spot-Check operating mode Support = 0x9A"},
        {"pulse oximetry features 0x08", 0x2A61, {0x08, 0x03, 0xBC},
         "Flags = 0x08, Configuration Support = 0x03, Continuous Measurement mode Support = 0xBC"},
        {"pulse oximetry features, all flags", 0x2A61, {0x0F, 0x03, 0x34, 0x12, 0x78, 0x56, 0x9A, 0xBC},
         "Flags = 0x0F, Configuration Support = 0x03, Measurement Status Support = 0x1234, Device and Sensor Status "
         "Support = 0x5678, Spot-Check operating mode Support = 0x9A, Continuous Measurement mode Support = 0xBC"},
        {"pulse oximetry control point", 0x2A62, {0x01}, "Op Code = 0x01"},
    });
}

TEST_F(HealthAlertTextsTest, CgmAndBondManagementValues) {
    // The bond management feature is one number with at least four digits: one octet gives 0x0001,
    // three give 0x30201 without a leading zero. The CGM feature and status always show six
    // digits, as in 0x030201. The capital X in "0X0005" belongs to the golden text. In the start
    // time the year is 0x07DE = 2014, the other date and time fields are padded to two digits, and
    // the zone is signed, so 0xF8 is -8.
    ExpectGoldens(formatter, {
        {"bond management control point", 0x2AA4, {0x01}, "Op Code = 0x01"},
        {"bond management feature over four octets", 0x2AA5, {0x01, 0x02, 0x03}, "Bond Management Feature = 0x30201"},
        {"bond management feature, one octet", 0x2AA5, {0x01}, "Bond Management Feature = 0x0001"},
        {"cgm feature", 0x2AA8, {0x01, 0x02, 0x03, 0x11}, "CGM Features = 0x030201, CGM Type-Sample Location = 0x11"},
        {"cgm status", 0x2AA9, {0x05, 0x00, 0x01, 0x02, 0x03}, "Time Offset = 0X0005, CGM Status = 0x030201"},
        {"cgm session start time", 0x2AAA, {0xDE, 0x07, 3, 7, 9, 5, 0, 0xF8, 4},
         "CGM Session Start Time = 2014/03/07 09:05:00, Time Zone = -8, DST Offset = 4"},
    });
}

TEST_F(HealthAlertTextsTest, ControlPointsLogInAndOut) {
    // Nothing is cleared between the two calls, so the captured lines of both must appear in call
    // order, four for each value. These two formatters mark their lines with "IN:" and "OUT:",
    // which the lines of the configuration formatter below do not have.
    EXPECT_EQ(TextOf(0x2A62, {0x02}), "Op Code = 0x02");
    EXPECT_EQ(TextOf(0x2AA4, {0x03}), "Op Code = 0x03");
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 AttValueToText format = 1 type = 2a62",
                               "8 ATT_PULSE_OXIMETRY_CONTROL_POINT",
                               "1 IN: GetPoxControlPointText",
                               "2 OUT: GetPoxControlPointText result = Op Code = 0x02",
                               "1 AttValueToText format = 1 type = 2aa4",
                               "8 ATT_BOND_MANAGEMENT_CONTROL_POINT",
                               "1 IN: GetBondManagementControlPointText",
                               "2 OUT: GetBondManagementControlPointText result = Op Code = 0x03",
                           }));
}

TEST_F(HealthAlertTextsTest, PulseOximetryConfigurationCalledByName) {
    // Format and type stay zero, because the formatter is called directly. Through AttValueToText
    // a value with format 0 would be taken for the octet form.
    AttValueStruct value{};
    value.value.pulseOximetryConfiguration.currentOperatingMode = 0x21;
    std::string text;
    formatter->GetPulseOximetryConfigurationText(&value, &text);
    EXPECT_EQ(text, "Current Operating Mode = 0x21");
    // Only the formatter's own entry and exit lines are expected; there is no dispatch line before
    // them.
    EXPECT_EQ(TextLines(), (std::vector<std::string>{"1 GetPulseOximetryConfigurationText",
                                                     "2 GetPulseOximetryConfigurationText result = Current Operating Mode = 0x21"}));
}

}  // namespace
