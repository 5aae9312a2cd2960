// zt_serial's line settings: the fields of a setting and their termios form.
#include <gtest/gtest.h>

#include "platform/zt_serial/serial_setting.h"

namespace zt_serial {
namespace {

// The rows together use every parity and flow control, both stop bit forms, all four data sizes,
// and the lowest and highest port and rate.
TEST(SerialSetting, FieldsReadAsTheirLineSettings) {
    struct Row {
        const char* remainder;
        LineSettings expected;
    };
    // The expected values show where text and number differ: "20" in the fourth field becomes 2
    // stop bits, and "XON/XOFF" stays one field because only "_" separates.
    const Row rows[] = {
        {"COM1_115200_8_1_NONE_HARDWARE_", {"COM1", 115200, 8, 1, Parity::kNone, FlowControl::kHardware}},
        {"COM7_9600_7_20_EVEN_XON/XOFF_", {"COM7", 9600, 7, 2, Parity::kEven, FlowControl::kXonXoff}},
        {"COM255_2400_5_1_ODD_NONE_", {"COM255", 2400, 5, 1, Parity::kOdd, FlowControl::kNone}},
        {"COM12_921600_6_1_MARK_NONE_", {"COM12", 921600, 6, 1, Parity::kMark, FlowControl::kNone}},
        {"COM3_57600_8_20_SPACE_HARDWARE_", {"COM3", 57600, 8, 2, Parity::kSpace, FlowControl::kHardware}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remainder);
        std::string why;
        auto settings = ParseLineSettings(row.remainder, &why);
        // The reason is printed on failure, so a refused row tells which field was at fault.
        // ASSERT also keeps the next line from reading an empty optional.
        ASSERT_TRUE(settings.has_value()) << why;
        // The defaulted comparison covers every member, the port name included.
        EXPECT_EQ(*settings, row.expected);
    }
}

// Apart from the entries with a wrong field count or a missing end, each text has six fields and
// one bad one, so it reaches the check it is meant for. The path entry, for example, contains no
// "_" of its own and therefore fails as a port name, not on the count.
TEST(SerialSetting, SettingsOutsideTheTablesAreRefused) {
    const char* refused[] = {
        "",                                  // no fields
        "COM1_115200_8_1_NONE_HARDWARE",     // last field not ended
        "COM1_115200_8_1_NONE_",             // five fields
        "COM1_115200_8_1_NONE_HARDWARE_X_",  // seven
        "/dev/ttyS0_115200_8_1_NONE_NONE_",  // a path, not a COM name
        "COM0_115200_8_1_NONE_NONE_",        // no port 0
        "COM256_115200_8_1_NONE_NONE_",      // past the last port
        "COM01_115200_8_1_NONE_NONE_",       // leading zero
        "COM1_115201_8_1_NONE_NONE_",        // no such line speed
        "COM1_-9600_8_1_NONE_NONE_",
        "COM1_115200_16_1_NONE_NONE_",       // 16 data bits have no termios form
        "COM1_115200_8_1.5_NONE_NONE_",      // neither do 1.5 stop bits
        "COM1_115200_8_2_NONE_NONE_",        // two stop bits are written "20"
        "COM1_115200_8_1_none_NONE_",        // case matters
        "COM1_115200_8_1_NONE_RTS_",
    };
    for (const char* remainder : refused) {
        SCOPED_TRACE(remainder);
        // Declared inside the loop so that a reason left by the previous text cannot satisfy the
        // check below.
        std::string why;
        EXPECT_FALSE(ParseLineSettings(remainder, &why).has_value());
        EXPECT_FALSE(why.empty());
    }
}

// Starts from a record with terminal flags set, so the test shows both what ApplyLineSettings adds
// and what it removes.
TEST(SerialSetting, TermiosCarriesSpeedFramingAndFlow) {
    // The expected termios form of one setting. Size and parityBits are compared as whole masked
    // values, so an extra bit fails as well as a missing one.
    struct Row {
        LineSettings settings;
        speed_t speed;
        tcflag_t size;
        bool twoStops;
        tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
        bool rtsCts;
        bool xonXoff;
    };
    // Even parity is PARENB alone and odd adds PARODD. Mark and space are the same two patterns
    // with CMSPAR added.
    const Row rows[] = {
        {{"COM1", 115200, 8, 1, Parity::kNone, FlowControl::kHardware}, B115200, CS8, false, 0, true, false},
        {{"COM1", 9600, 7, 2, Parity::kEven, FlowControl::kXonXoff}, B9600, CS7, true, PARENB, false, true},
        {{"COM1", 2400, 5, 1, Parity::kOdd, FlowControl::kNone}, B2400, CS5, false, PARENB | PARODD, false, false},
        {{"COM1", 19200, 6, 1, Parity::kMark, FlowControl::kNone}, B19200, CS6, false, PARENB | PARODD | CMSPAR,
         false, false},
        {{"COM1", 38400, 8, 1, Parity::kSpace, FlowControl::kNone}, B38400, CS8, false, PARENB | CMSPAR, false, false},
    };
    for (const Row& row : rows) {
        // The rate is enough to name a row, since no two rows share one.
        SCOPED_TRACE(row.settings.baudRate);
        termios attributes{};
        // IXANY is set on purpose: cfmakeraw does not clear it, so its absence below proves that
        // ApplyLineSettings does so itself.
        attributes.c_lflag = ICANON | ECHO;
        attributes.c_iflag = ICRNL | IXANY;
        attributes.c_oflag = OPOST;
        ApplyLineSettings(row.settings, attributes);
        EXPECT_EQ(cfgetispeed(&attributes), row.speed);
        EXPECT_EQ(cfgetospeed(&attributes), row.speed);
        // Masked with CSIZE and compared for equality, because the size constants share bits: CS7
        // is contained in CS8, so testing for a set bit could not tell them apart.
        EXPECT_EQ(attributes.c_cflag & CSIZE, row.size);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, row.twoStops);
        EXPECT_EQ(attributes.c_cflag & (PARENB | PARODD | CMSPAR), row.parityBits);
        EXPECT_EQ((attributes.c_cflag & CRTSCTS) != 0, row.rtsCts);
        EXPECT_EQ((attributes.c_iflag & (IXON | IXOFF)) != 0, row.xonXoff);
        EXPECT_EQ(attributes.c_iflag & IXANY, 0u);
        EXPECT_NE(attributes.c_cflag & CREAD, 0u);
        EXPECT_NE(attributes.c_cflag & CLOCAL, 0u);
        // Raw: no line editing, echo or output processing.
        EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO), 0u);
        // ICRNL would turn a received 0x0D into 0x0A, and OPOST may alter bytes being sent; either
        // would corrupt binary packets.
        EXPECT_EQ(attributes.c_iflag & ICRNL, 0u);
        EXPECT_EQ(attributes.c_oflag & OPOST, 0u);
    }
}

}  // namespace
}  // namespace zt_serial
