/*
 * Checks the text form of a transport setting: a prefix, then fields that each end in an
 * underscore. The tests go from the table of kinds and defaults, through splitting and field
 * lookup, to the serial, socket and user-defined readers and builders, and end with the checker
 * and the log excerpt. Readers are lenient and fall back to defaults or empty text, builders of
 * serial settings answer nothing for a value without a text, and CheckSetting gives either no
 * value or the reason for refusal. The cases call free functions and share no state.
 */
#include "transport/setting_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/setting_kinds.h"

namespace transport {
namespace {

// Pins the order as well as the content, because row i of kSettingKinds and entry i of
// MakeKindDefaults must describe the same kind. Inserting or moving a row in only one of them
// would hand a kind another kind's default.
TEST(SettingKinds, TableHoldsTheSixKindsAndDefaultsInCompareOrder) {
    std::vector<std::pair<std::string, std::string>> expected = {
        {"TCI", "UART_COM1_57600_8_1_NONE_HARDWARE_"},  {"TS", "VROUSB_CSR0_"},
        {"MODEM", "MODEM_COM1_57600_8_1_NONE_HARDWARE_"}, {"AV_TCI", "SOCKET_127.0.0.1_5000_"},
        {"PAN_RAWSOCKET", "RAWSOCKET_127.0.0.1_5000_"}, {"MHW", "VROUSB_CSR1_"}};
    // An ASSERT, since the loop below indexes the table by the expected size and must not run past
    // a shorter one.
    ASSERT_EQ(kSettingKinds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(kSettingKinds[i].name, expected[i].first);
        EXPECT_EQ(kSettingKinds[i].defaultSetting, expected[i].second);
        EXPECT_EQ(MakeKindDefaults()[i], expected[i].second);
        // Every default is a setting the stores accept.
        EXPECT_EQ(CheckSetting(expected[i].second), std::nullopt);
    }
}

// Lookup is by the whole name: case, surrounding spaces and a trailing underscore all make a miss.
// "RAWSOCKET" misses too, because it is the prefix of a setting while the kind is called
// "PAN_RAWSOCKET".
TEST(SettingKinds, KindsCompareExactly) {
    EXPECT_TRUE(FindSettingKind("PAN_RAWSOCKET"));
    for (const char* other : {"ts", "Ts", "", " TS", "TS ", "TCI_", "RAWSOCKET"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(FindSettingKind(other));
    }
}

// Only the first underscore cuts, so "ETPL_COM7_115200_" gives "ETPL" and "COM7_115200_" with the
// later underscores kept. Without an underscore both parts are empty, so "CSR0" is not taken for a
// prefix; "_x_" has an empty prefix but still a remainder.
TEST(SettingString, SplitAtTheFirstUnderscore) {
    struct Case {
        const char* setting;
        const char* prefix;
        const char* remainder;
    };
    for (const Case& c : std::vector<Case>{{"VROUSB_CSR0_", "VROUSB", "CSR0_"},
                                           {"ETPL_COM7_115200_", "ETPL", "COM7_115200_"},
                                           {"CSR0", "", ""},
                                           {"", "", ""},
                                           {"_x_", "", "x_"},
                                           {"A_", "A", ""}}) {
        SCOPED_TRACE(c.setting);
        SettingParts parts = SplitSetting(c.setting);
        EXPECT_EQ(parts.prefix, c.prefix);
        EXPECT_EQ(parts.remainder, c.remainder);
    }
}

// The underscore is a terminator and not a separator, and the prefix is not counted as a field.
TEST(SettingString, FieldsAreEndedByUnderscores) {
    EXPECT_EQ(SettingFields("MODEM_COM1_57600_8_1_NONE_HARDWARE_"),
              (std::vector<std::string>{"COM1", "57600", "8", "1", "NONE", "HARDWARE"}));
    // "tail" has no closing underscore, so it is dropped and two fields remain.
    EXPECT_EQ(SettingFields("SOCKET_1.2.3.4_5000_tail"), (std::vector<std::string>{"1.2.3.4", "5000"}));
    EXPECT_TRUE(SettingFields("NOFIELDS").empty());
    // The index counts underscores: 1 is the field after the first one. An index past the last
    // field gives empty text, as does a last field whose closing underscore is absent.
    EXPECT_EQ(FieldAfter("RAWSOCKET_10.0.0.1_5000_", 1), "10.0.0.1");
    EXPECT_EQ(FieldAfter("RAWSOCKET_10.0.0.1_5000_", 2), "5000");
    EXPECT_EQ(FieldAfter("RAWSOCKET_10.0.0.1_5000_", 3), "");
    EXPECT_EQ(FieldAfter("RAWSOCKET_10.0.0.1_5000", 2), "");
}

// Each text goes through all four readers, which shows that the lists stay separate: "16" changes
// only the data bits, and "1.5" only the stop bits. Matching is exact, so "even" reads as no
// parity. The numbers expected for data bits, stop bits and parity are codes, for example flag 4
// for "7" and code 2 for "20".
TEST(SerialFields, TextsReadAsTheirValuesAndOthersAsDefaults) {
    struct Case {
        const char* text;
        int baud;
        int dataFlag;
        int stop;
        int parity;
    };
    // One row per text; a text that is not in a field's list reads as that
    // field's default (57600, 8, one stop bit, no parity).
    for (const Case& c : std::vector<Case>{{"2400", 2400, 8, 0, 0},     {"4800", 4800, 8, 0, 0},
                                           {"9600", 9600, 8, 0, 0},     {"19200", 19200, 8, 0, 0},
                                           {"38400", 38400, 8, 0, 0},   {"57600", 57600, 8, 0, 0},
                                           {"115200", 115200, 8, 0, 0}, {"14400", 57600, 8, 0, 0},
                                           {"5", 57600, 1, 0, 0},       {"6", 57600, 2, 0, 0},
                                           {"7", 57600, 4, 0, 0},       {"8", 57600, 8, 0, 0},
                                           {"16", 57600, 16, 0, 0},     {"1", 57600, 8, 0, 0},
                                           {"1.5", 57600, 8, 1, 0},     {"20", 57600, 8, 2, 0},
                                           {"2", 57600, 8, 0, 0},       {"NONE", 57600, 8, 0, 0},
                                           {"ODD", 57600, 8, 0, 1},     {"EVEN", 57600, 8, 0, 2},
                                           {"MARK", 57600, 8, 0, 3},    {"SPACE", 57600, 8, 0, 4},
                                           {"even", 57600, 8, 0, 0},    {"", 57600, 8, 0, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadBaudRate(c.text), c.baud);
        EXPECT_EQ(ReadDataBitsFlag(c.text), c.dataFlag);
        EXPECT_EQ(ReadStopBitsCode(c.text), c.stop);
        EXPECT_EQ(ReadParityCode(c.text), c.parity);
    }
}

// The writing direction does not fall back to a default as reading does. A value without a text
// gives nullopt, so 14400 is reported as unwritable and not silently turned into 57600.
TEST(SerialFields, ValuesWriteTheirTextsAndOthersHaveNone) {
    EXPECT_EQ(BaudRateText(115200), "115200");
    EXPECT_EQ(BaudRateText(14400), std::nullopt);
    EXPECT_EQ(DataBitsText(4), "7");
    EXPECT_EQ(DataBitsText(7), std::nullopt);  // 7 is a count, not a flag
    EXPECT_EQ(StopBitsText(2), "20");
    EXPECT_EQ(StopBitsText(3), std::nullopt);
    EXPECT_EQ(ParityText(4), "SPACE");
    EXPECT_EQ(ParityText(5), std::nullopt);
}

// Reading sets all four flow members together, so nothing from an earlier value survives. An
// unknown text reads as hardware flow, which is why "whatever" is written back as "HARDWARE".
TEST(SerialFields, FlowControlReadsAndWrites) {
    struct Case {
        const char* text;
        int cts, rts, xonOut, xonIn;
        const char* writtenBack;
    };
    for (const Case& c : std::vector<Case>{{"HARDWARE", 1, 2, 0, 0, "HARDWARE"},
                                           {"XON/XOFF", 0, 0, 1, 1, "XON/XOFF"},
                                           {"NONE", 0, 0, 0, 0, "NONE"},
                                           {"whatever", 1, 2, 0, 0, "HARDWARE"}}) {
        SCOPED_TRACE(c.text);
        SerialParameters p;
        p.xonXoffInput = 1;  // overwritten by every form
        ReadFlowControl(c.text, p);
        EXPECT_EQ(p.ctsOutputFlow, c.cts);
        EXPECT_EQ(p.rtsControl, c.rts);
        EXPECT_EQ(p.xonXoffOutput, c.xonOut);
        EXPECT_EQ(p.xonXoffInput, c.xonIn);
        EXPECT_EQ(FlowControlText(p), c.writtenBack);
    }
    // Precedence when writing: hardware flow before XON/XOFF; one XON/XOFF
    // direction alone is NONE.
    struct Flow {
        int cts, rts, xonOut, xonIn;
        const char* text;
    };
    // Either hardware member is enough on its own: the second row has only rtsControl set, and to
    // 1, where reading "HARDWARE" gives 2. XON/XOFF needs both directions, as the last two rows
    // show.
    for (const Flow& f : std::vector<Flow>{{1, 0, 1, 1, "HARDWARE"},
                                           {0, 1, 0, 0, "HARDWARE"},
                                           {0, 0, 1, 1, "XON/XOFF"},
                                           {0, 0, 1, 0, "NONE"},
                                           {0, 0, 0, 1, "NONE"}}) {
        SerialParameters p;
        p.ctsOutputFlow = f.cts;
        p.rtsControl = f.rts;
        p.xonXoffOutput = f.xonOut;
        p.xonXoffInput = f.xonIn;
        EXPECT_EQ(FlowControlText(p), f.text);
    }
}

// The flag is a single bit and the count is the number of data bits: flag 1 is 5 bits, flag 2 is 6
// and flag 4 is 7. For 8 and 16 the two are equal, so a mix-up would go unnoticed with those
// values.
TEST(SerialFields, DataBitsFlagAndCountStayApart) {
    const std::vector<std::pair<int, int>> pairs = {{1, 5}, {2, 6}, {4, 7}, {8, 8}, {16, 16}};
    for (auto [flag, count] : pairs) {
        EXPECT_EQ(DataBitsFlagToCount(static_cast<uint8_t>(flag)), count);
        EXPECT_EQ(DataBitsCountToFlag(static_cast<uint8_t>(count)), flag);
    }
    // A count passed as a flag, or a flag passed as a count, gives 0 and not a plausible wrong
    // value.
    EXPECT_EQ(DataBitsFlagToCount(7), 0);
    EXPECT_EQ(DataBitsCountToFlag(4), 0);
}

// Text to values and back must give the same text. Here "7" becomes flag 4, "20" becomes code 2,
// "EVEN" becomes code 2, and "XON/XOFF" clears both hardware members and sets both XON/XOFF
// members.
TEST(SerialSettings, ReadAndBuildRoundTrip) {
    SerialSetting read = ReadSerialSetting("MODEM_COM3_9600_7_20_EVEN_XON/XOFF_");
    EXPECT_EQ(read.port, "COM3");
    // Starts from the defaults and overwrites every member the text should change, so the single
    // comparison below covers the whole structure.
    SerialParameters expected;
    expected.baudRate = 9600;
    expected.dataBitsFlag = 4;
    expected.stopBitsCode = 2;
    expected.parityCode = 2;
    expected.ctsOutputFlow = 0;
    expected.rtsControl = 0;
    expected.xonXoffOutput = 1;
    expected.xonXoffInput = 1;
    EXPECT_EQ(read.parameters, expected);
    EXPECT_EQ(BuildSerialSetting("MODEM", read.port, read.parameters), "MODEM_COM3_9600_7_20_EVEN_XON/XOFF_");
    // The page's start values are what the default reads as.
    EXPECT_EQ(ReadSerialSetting("MODEM_COM1_57600_8_1_NONE_HARDWARE_").parameters, SerialParameters{});
    EXPECT_EQ(BuildSerialSetting("MODEM", "COM1", SerialParameters{}), "MODEM_COM1_57600_8_1_NONE_HARDWARE_");
    // Missing fields read as defaults.
    EXPECT_EQ(ReadSerialSetting("MODEM_COM2_").parameters, SerialParameters{});
    // One value without a text makes the whole build fail; no partly filled setting is returned.
    SerialParameters odd;
    odd.baudRate = 14400;
    EXPECT_EQ(BuildSerialSetting("MODEM", "COM1", odd), std::nullopt);
}

// Address and port stay text in both directions, so building and reading do no number conversion
// that could alter them.
TEST(SocketSettings, ReadBuildAndDetect) {
    EXPECT_EQ(BuildSocketSetting("SOCKET", "10.1.2.3", "5001"), "SOCKET_10.1.2.3_5001_");
    SocketSetting socket = ReadSocketSetting("RAWSOCKET_10.1.2.3_5001_");
    EXPECT_EQ(socket.address, "10.1.2.3");
    EXPECT_EQ(socket.port, "5001");
    EXPECT_TRUE(IsSocketSetting("SOCKET_1.2.3.4_1_"));
    EXPECT_TRUE(IsSocketSetting("RAWSOCKET_1.2.3.4_1_"));  // contains "SOCKET_"
    // Detection looks for "SOCKET_" with its underscore, so the bare word is not enough.
    EXPECT_FALSE(IsSocketSetting("SOCKET"));
}

// The marker "_anu_" divides name from path, and single underscores do not, so the name "my_lib"
// survives. The path runs to the end of the text without a closing underscore and may hold spaces.
// Without the marker both members are empty.
TEST(UserDefinedSettings, ReadAndBuild) {
    EXPECT_EQ(BuildUserDefinedSetting("mine", "/opt/x.dll"), "USERDEFINED_mine_anu_/opt/x.dll");
    UserDefinedSetting user = ReadUserDefinedSetting("USERDEFINED_my_lib_anu_C:\\Program Files\\x.dll");
    EXPECT_EQ(user.name, "my_lib");
    EXPECT_EQ(user.libraryPath, "C:\\Program Files\\x.dll");
    UserDefinedSetting none = ReadUserDefinedSetting("USERDEFINED_nomarker");
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.libraryPath, "");
}

// Covers the accepted edges: ports 0 and 65535, and a name as high as CSR255. The MODEM row shows
// that the values of serial fields are not checked, only the port name and the field count; 14400
// and "BOGUS" pass here and later read as defaults. ETPL settings have no fixed field count, so
// "ETPL_x_" passes.
TEST(CheckSetting, WellFormedSettingsPass) {
    for (const char* setting :
         {"VROUSB_CSR0_", "VROUSB_CSR255_", "VROUSB_BTWUSB-3_", "CSRUSB_CSR0_", "CSRUSB_CSR0_CSRUSB_",
          "VROUSB_CSRUSB_", "ETPL_COM7_115200_8_1_NONE_NONE_", "ETPL_x_", "UART_COM1_57600_8_1_NONE_HARDWARE_",
          "MODEM_COM12_14400_9_3_BOGUS_HARDWARE_", "SOCKET_192.168.0.1_65535_", "RAWSOCKET_0.0.0.0_0_",
          "USERDEFINED_mine_anu_/opt/lib x.dll"}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(CheckSetting(setting), std::nullopt);
    }
}

// The exact reason is compared, so the order of the checks matters where a text breaks several
// rules. The run of 513 letters also lacks an underscore, yet its length is the reason given.
// "VROUSB_" has nothing after the prefix, while "VROUSB__" has one field that is empty.
TEST(CheckSetting, MalformedSettingsAreRefusedWithAReason) {
    struct Case {
        // A std::string and not a C string, because one case holds a zero byte: its explicit
        // length of 13 is the 12 visible characters plus that byte.
        std::string setting;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"", "the setting is empty"},
        {std::string(kMaxSettingLength + 1, 'A'), "the setting is longer than 512 characters"},
        {"VROUSB_CSR0_\n", "the setting holds a character that is not printable"},
        {std::string("VROUSB_CSR0_\0", 13), "the setting holds a character that is not printable"},
        {"VROUSB", "the setting has no \"_\" after its prefix"},
        {"SNIFFER_x_", "the prefix \"SNIFFER\" names no kind of transport"},
        {"vrousb_CSR0_", "the prefix \"vrousb\" names no kind of transport"},
        {" VROUSB_CSR0_", "the prefix \" VROUSB\" names no kind of transport"},
        {"VROUSB_CSR0", "the last field is not ended by \"_\""},
        {"VROUSB_", "the setting has no fields"},
        {"VROUSB__", "the setting has an empty field"},
        {"ETPL_a b_", "a field holds a space"},
        {"VROUSB_PhysicalDrive0_", "\"PhysicalDrive0\" is not a USB device name"},
        {"VROUSB_CSR1000_", "\"CSR1000\" is not a USB device name"},
        {"CSRUSB_BTWUSB-_", "\"BTWUSB-\" is not a USB device name"},
        {"VROUSB_..\\..\\x_", "\"..\\..\\x\" is not a USB device name"},
        {"UART_COM1_57600_8_1_NONE_", "a serial setting has six fields"},
        {"MODEM_/dev/sda_57600_8_1_NONE_HARDWARE_", "\"/dev/sda\" is not a COM port"},
        {"SOCKET_1.2.3.4_", "a socket setting has an address and a port"},
        {"SOCKET_localhost_5000_", "\"localhost\" is not an IPv4 address"},
        {"RAWSOCKET_1.2.3.4_65536_", "\"65536\" is not a port number"},
        {"RAWSOCKET_1.2.3.4_50a_", "\"50a\" is not a port number"},
        {"USERDEFINED_x", "a user-defined setting needs \"_anu_\" before its library path"},
        {"USERDEFINED_x_anu_", "a user-defined setting needs a name and a library path"},
        {"USERDEFINED_anu_/x", "a user-defined setting needs a name and a library path"},
    };
    for (const Case& c : cases) {
        // The excerpt keeps the trace readable for the overlong and unprintable cases.
        SCOPED_TRACE(LogExcerpt(c.setting));
        EXPECT_EQ(CheckSetting(c.setting), std::optional<std::string>(c.reason));
    }
}

// Unprintable bytes become \x and two upper-case hex digits, a zero byte included, and the text
// does not end there. Of 100 characters the first 64 are kept and "..." is added, so the result
// can be 67 characters long.
TEST(LogExcerpt, BoundsAndEscapes) {
    EXPECT_EQ(LogExcerpt("plain"), "plain");
    EXPECT_EQ(LogExcerpt(std::string("a\nb\0", 4)), "a\\x0Ab\\x00");
    EXPECT_EQ(LogExcerpt(std::string(100, 'x')), std::string(64, 'x') + "...");
    EXPECT_EQ(LogExcerpt("%s%n"), "%s%n");  // outside text is only ever an argument
}

}  // namespace
}  // namespace transport
