/*
 * Takes transport setting strings apart, puts them together and checks them, keeping no state
 * between calls. The readers find fields by counting "_" and replace unknown serial texts with
 * fallbacks, while BuildSerialSetting refuses a value that has no text. CheckSetting is the strict
 * side: it judges the shape of the whole string and returns the reason for a refusal. The text
 * tables serve both directions, so a row added there is both read and written.
 */
#include "transport/setting_string.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/ui/control.h"

namespace transport {
namespace {

struct TextCode {
    const char* text;
    int code;
};

constexpr std::array<TextCode, 7> kBaudRates = {{{"2400", 2400},
                                                 {"4800", 4800},
                                                 {"9600", 9600},
                                                 {"19200", 19200},
                                                 {"38400", 38400},
                                                 {"57600", 57600},
                                                 {"115200", 115200}}};
constexpr std::array<TextCode, 5> kDataBits = {{{"5", 1}, {"6", 2}, {"7", 4}, {"8", 8}, {"16", 16}}};
// Two stop bits are written "20".
constexpr std::array<TextCode, 3> kStopBits = {{{"1", 0}, {"1.5", 1}, {"20", 2}}};
constexpr std::array<TextCode, 5> kParities = {{{"NONE", 0}, {"ODD", 1}, {"EVEN", 2}, {"MARK", 3}, {"SPACE", 4}}};
// Data-bits flag -> number of data bits.
constexpr std::array<std::pair<uint8_t, uint8_t>, 5> kDataBitsCounts = {{{1, 5}, {2, 6}, {4, 7}, {8, 8}, {16, 16}}};

// The comparison is exact, so an empty text, another case or a stray space all end in the
// fallback.
template <std::size_t N>
int CodeOf(const std::array<TextCode, N>& table, const std::string& text, int fallback) {
    for (const TextCode& row : table) {
        if (text == row.text) return row.code;
    }
    return fallback;
}

// Unlike CodeOf this has no fallback: a code outside the table must not be written as some other
// value's text.
template <std::size_t N>
std::optional<std::string> TextOf(const std::array<TextCode, N>& table, int code) {
    for (const TextCode& row : table) {
        if (row.code == code) return std::string(row.text);
    }
    return std::nullopt;
}

bool IsDigits(const std::string& text, std::size_t from, std::size_t maxDigits) {
    // The first test also protects the subtraction, which would wrap around if from lay past the
    // end. With from 3 and maxDigits 3, "CSR12" passes, while "CSR" and "CSR1234" fail.
    if (from >= text.size() || text.size() - from > maxDigits) return false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const char* start) {
    // Searching backwards from position 0 can match only at the start, so the rest of a long text
    // is not scanned.
    return text.rfind(start, 0) == 0;
}

bool IsUsbDevice(const std::string& field) {
    // This answer is final: "BTWUSB-1234" has four digits and is refused without trying the later
    // forms.
    if (StartsWith(field, "BTWUSB-")) return IsDigits(field, 7, 3);
    // The passthrough marker may stand in the device name.
    if (field.find("CSRUSB") != std::string::npos) return true;
    return StartsWith(field, "CSR") && IsDigits(field, 3, 3);
}

bool IsPortNumber(const std::string& text) {
    // At most five digits means at most 99999, so stoi can neither throw nor overflow; the range
    // test then refuses 65536 and above.
    if (!IsDigits(text, 0, 5)) return false;
    return std::stoi(text) <= 65535;
}

// In CheckSetting a value means refusal and nullopt means acceptance; this wrapper makes the
// refusals easy to tell apart.
std::optional<std::string> Why(const std::string& text) {
    return text;
}

}  // namespace

SettingParts SplitSetting(const std::string& setting) {
    std::size_t at = setting.find('_');
    if (at == std::string::npos) return {};
    return {setting.substr(0, at), setting.substr(at + 1)};
}

std::string FieldAfter(const std::string& setting, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = setting.find('_', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    std::size_t end = setting.find('_', start);
    if (end == std::string::npos) return {};
    return setting.substr(start, end - start);
}

std::vector<std::string> SettingFields(const std::string& setting) {
    std::vector<std::string> fields;
    std::size_t start = setting.find('_');
    if (start == std::string::npos) return fields;
    ++start;
    std::size_t end;
    // Two "_" in a row give an empty field, which is kept here so that CheckSetting can refuse it.
    while ((end = setting.find('_', start)) != std::string::npos) {
        fields.push_back(setting.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The fallbacks of these four readers equal the member defaults of SerialParameters; change both
// together, or a missing field and a fresh object will disagree.
int ReadBaudRate(const std::string& text) { return CodeOf(kBaudRates, text, 57600); }
uint8_t ReadDataBitsFlag(const std::string& text) { return static_cast<uint8_t>(CodeOf(kDataBits, text, 8)); }
uint8_t ReadStopBitsCode(const std::string& text) { return static_cast<uint8_t>(CodeOf(kStopBits, text, 0)); }
uint8_t ReadParityCode(const std::string& text) { return static_cast<uint8_t>(CodeOf(kParities, text, 0)); }

void ReadFlowControl(const std::string& text, SerialParameters& p) {
    if (text == "XON/XOFF") {
        p.xonXoffOutput = 1;
        p.xonXoffInput = 1;
        p.ctsOutputFlow = 0;
        p.rtsControl = 0;
    } else if (text == "NONE") {
        p.xonXoffOutput = 0;
        p.xonXoffInput = 0;
        p.ctsOutputFlow = 0;
        p.rtsControl = 0;
    } else {
        // Every other text lands here, including "HARDWARE" and the empty text of a missing field.
        p.xonXoffOutput = 0;
        p.xonXoffInput = 0;
        p.ctsOutputFlow = 1;
        p.rtsControl = 2;
    }
}

std::optional<std::string> BaudRateText(int baudRate) { return TextOf(kBaudRates, baudRate); }
std::optional<std::string> DataBitsText(uint8_t flag) { return TextOf(kDataBits, flag); }
std::optional<std::string> StopBitsText(uint8_t code) { return TextOf(kStopBits, code); }
std::optional<std::string> ParityText(uint8_t code) { return TextOf(kParities, code); }

std::string FlowControlText(const SerialParameters& p) {
    // Hardware flow is tested first and wins when both kinds are on. The text is coarser than the
    // values: rtsControl 1 alone gives "HARDWARE", which reads back as ctsOutputFlow 1 and
    // rtsControl 2.
    if (p.ctsOutputFlow != 0 || p.rtsControl != 0) return "HARDWARE";
    if (p.xonXoffOutput != 0 && p.xonXoffInput != 0) return "XON/XOFF";
    return "NONE";
}

uint8_t DataBitsFlagToCount(uint8_t flag) {
    for (auto [f, count] : kDataBitsCounts) {
        if (f == flag) return count;
    }
    // No row has flag 0 or count 0, so 0 can only mean that the value was not found.
    return 0;
}

uint8_t DataBitsCountToFlag(uint8_t count) {
    for (auto [flag, c] : kDataBitsCounts) {
        if (c == count) return flag;
    }
    return 0;
}

// The prefix is not looked at, so UART and MODEM settings read alike. The port is the one field
// without a fallback: it stays empty when missing.
SerialSetting ReadSerialSetting(const std::string& setting) {
    SerialSetting out;
    out.port = FieldAfter(setting, 1);
    out.parameters.baudRate = ReadBaudRate(FieldAfter(setting, 2));
    out.parameters.dataBitsFlag = ReadDataBitsFlag(FieldAfter(setting, 3));
    out.parameters.stopBitsCode = ReadStopBitsCode(FieldAfter(setting, 4));
    out.parameters.parityCode = ReadParityCode(FieldAfter(setting, 5));
    ReadFlowControl(FieldAfter(setting, 6), out.parameters);
    return out;
}

// The prefix and port are taken as given. Default parameters with "UART" and "COM1" give
// "UART_COM1_57600_8_1_NONE_HARDWARE_".
std::optional<std::string> BuildSerialSetting(const std::string& prefix, const std::string& port,
                                              const SerialParameters& p) {
    std::optional<std::string> baud = BaudRateText(p.baudRate);
    std::optional<std::string> data = DataBitsText(p.dataBitsFlag);
    std::optional<std::string> stop = StopBitsText(p.stopBitsCode);
    std::optional<std::string> parity = ParityText(p.parityCode);
    // This must come before the texts are dereferenced; one value without a text refuses the whole
    // setting.
    if (!baud || !data || !stop || !parity) return std::nullopt;
    return prefix + "_" + port + "_" + *baud + "_" + *data + "_" + *stop + "_" + *parity + "_" + FlowControlText(p) +
           "_";
}

SocketSetting ReadSocketSetting(const std::string& setting) {
    return {FieldAfter(setting, 1), FieldAfter(setting, 2)};
}

std::string BuildSocketSetting(const std::string& prefix, const std::string& address, const std::string& port) {
    return prefix + "_" + address + "_" + port + "_";
}

bool IsSocketSetting(const std::string& setting) {
    // The search covers the whole string, so "RAWSOCKET_..." matches too.
    return setting.find("SOCKET_") != std::string::npos;
}

UserDefinedSetting ReadUserDefinedSetting(const std::string& setting) {
    UserDefinedSetting out;
    std::size_t first = setting.find('_');
    if (first == std::string::npos) return out;
    // The first marker counts, so a later "_anu_" stays part of the path. "USERDEFINED_x_anu_lib"
    // gives the name "x" and the path "lib".
    std::size_t marker = setting.find(kUserDefinedMarker, first);
    if (marker == std::string::npos) return out;
    // The marker may begin at the first "_" itself (an empty name).
    out.name = marker > first ? setting.substr(first + 1, marker - first - 1) : std::string();
    out.libraryPath = setting.substr(marker + std::char_traits<char>::length(kUserDefinedMarker));
    return out;
}

// No "_" is added at the end, since everything after the marker belongs to the path.
std::string BuildUserDefinedSetting(const std::string& name, const std::string& libraryPath) {
    return std::string(kPrefixUserDefined) + "_" + name + kUserDefinedMarker + libraryPath;
}

// The tests run from general to specific, and later ones rely on earlier ones. The user-defined
// form returns early because its path may hold spaces and need not end with "_". An ETPL setting
// gets only the tests common to the other prefixes.
std::optional<std::string> CheckSetting(const std::string& setting) {
    if (setting.empty()) return Why("the setting is empty");
    if (setting.size() > kMaxSettingLength) {
        return Why("the setting is longer than " + std::to_string(kMaxSettingLength) + " characters");
    }
    for (char c : setting) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return Why("the setting holds a character that is not printable");
        }
    }
    SettingParts parts = SplitSetting(setting);
    // An empty prefix alone does not show this case, because a setting that starts with "_" has
    // one too.
    if (setting.find('_') == std::string::npos) return Why("the setting has no \"_\" after its prefix");
    const std::string& prefix = parts.prefix;
    if (prefix == kPrefixUserDefined) {
        UserDefinedSetting user = ReadUserDefinedSetting(setting);
        // ReadUserDefinedSetting returns empty parts both without a marker and with nothing around
        // it; this search tells the two apart for the message.
        if (setting.find(kUserDefinedMarker, prefix.size()) == std::string::npos) {
            return Why("a user-defined setting needs \"_anu_\" before its library path");
        }
        if (user.name.empty() || user.libraryPath.empty()) {
            return Why("a user-defined setting needs a name and a library path");
        }
        return std::nullopt;
    }
    bool known = prefix == kPrefixVroUsb || prefix == kPrefixCsrUsb || prefix == kPrefixEtpl || prefix == kPrefixUart ||
                 prefix == kPrefixModem || prefix == kPrefixSocket || prefix == kPrefixRawSocket;
    if (!known) return Why("the prefix \"" + LogExcerpt(prefix) + "\" names no kind of transport");
    // SettingFields drops text after the last "_", so an unended field has to be refused before
    // the split.
    if (setting.back() != '_') return Why("the last field is not ended by \"_\"");
    std::vector<std::string> fields = SettingFields(setting);
    for (const std::string& field : fields) {
        if (field.empty()) return Why("the setting has an empty field");
        if (field.find(' ') != std::string::npos) return Why("a field holds a space");
    }
    // "UART_" gets this far: it ends with "_" but has nothing after it. The tests below may use
    // fields[0] only because of this line.
    if (fields.empty()) return Why("the setting has no fields");
    if (prefix == kPrefixVroUsb || prefix == kPrefixCsrUsb) {
        if (!IsUsbDevice(fields[0])) return Why("\"" + LogExcerpt(fields[0]) + "\" is not a USB device name");
    } else if (prefix == kPrefixUart || prefix == kPrefixModem) {
        // Only the number of fields and the port are tested; an unknown baud or parity text passes
        // here and is replaced when read.
        if (fields.size() != 6) return Why("a serial setting has six fields");
        if (!StartsWith(fields[0], "COM") || !IsDigits(fields[0], 3, 3)) {
            return Why("\"" + LogExcerpt(fields[0]) + "\" is not a COM port");
        }
    } else if (prefix == kPrefixSocket || prefix == kPrefixRawSocket) {
        if (fields.size() != 2) return Why("a socket setting has an address and a port");
        if (!ui::IsDottedQuad(fields[0])) return Why("\"" + LogExcerpt(fields[0]) + "\" is not an IPv4 address");
        if (!IsPortNumber(fields[1])) return Why("\"" + LogExcerpt(fields[1]) + "\" is not a port number");
    }
    return std::nullopt;
}

std::string LogExcerpt(const std::string& text) {
    constexpr std::size_t kMax = 64;
    std::string out;
    // The limit counts input characters, so 64 non-printable ones give 256 characters of output.
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        // As an unsigned value a byte above 0x7F prints as two hex digits; a negative char would
        // be widened and print as eight.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMax) out += "...";
    return out;
}

}  // namespace transport
