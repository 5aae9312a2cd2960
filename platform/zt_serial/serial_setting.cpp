/*
 * Reads the text of a serial setting into checked line settings, and later writes such settings
 * into a termios record. ParseLineSettings cuts the text into fields and checks them from left to
 * right, so the first bad field decides the reason given. ApplyLineSettings does no checking of
 * its own and counts on values that passed the parser. Both go through the one speed table: a rate
 * is accepted only if SpeedOf finds it, so an accepted setting has a real speed to apply.
 */
#include "platform/zt_serial/serial_setting.h"

#include <cstdlib>
#include <vector>

namespace zt_serial {
namespace {

struct SpeedRow {
    int rate;
    speed_t speed;
};
// A row added here makes its rate both accepted by the parser and applied to the line. None of
// these constants is 0, which leaves 0 free to mean "not found".
constexpr SpeedRow kSpeeds[] = {{2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
                                {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
                                {460800, B460800}, {921600, B921600}};

// Takes "COM" and one to three digits, so atoi cannot overflow. "COM256" passes the digit check
// and fails the range; "COM01" fails on its leading zero, which keeps one spelling per port.
bool IsComName(const std::string& text) {
    if (text.size() < 4 || text.size() > 6 || text.compare(0, 3, "COM") != 0) return false;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    int number = std::atoi(text.c_str() + 3);
    return text[3] != '0' && number >= 1 && number <= 255;
}

// Matches the whole text, case included. The optional is needed because 0 is a valid result:
// Parity::kNone and FlowControl::kHardware both cast to 0.
std::optional<int> FromTable(const std::string& text, std::initializer_list<std::pair<const char*, int>> rows) {
    for (const auto& [name, value] : rows) {
        if (text == name) return value;
    }
    return std::nullopt;
}

}  // namespace

// The 0 for an unknown rate equals B0, which asks termios to hang up, so it must be caught before
// it reaches a port.
speed_t SpeedOf(int baudRate) {
    for (const SpeedRow& row : kSpeeds) {
        if (row.rate == baudRate) return row.speed;
    }
    return 0;
}

std::optional<LineSettings> ParseLineSettings(const std::string& remainder, std::string* why) {
    // The reason is written only on refusal and only if the caller passed a place for it.
    auto refuse = [&](const std::string& reason) -> std::optional<LineSettings> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    std::vector<std::string> fields;
    size_t start = 0;
    // Only text ended by "_" becomes a field, and two "_" in a row give an empty one. Afterwards
    // start is one past the last "_", so it equals the size when nothing trails. Empty text passes
    // that check too and is refused for having no fields.
    for (size_t end; (end = remainder.find('_', start)) != std::string::npos; start = end + 1) {
        fields.push_back(remainder.substr(start, end - start));
    }
    if (start != remainder.size()) return refuse("the last field is not ended by \"_\"");
    if (fields.size() != 6) return refuse("a UART setting has six fields");

    LineSettings settings;
    if (!IsComName(fields[0])) return refuse("the port is not a COM name");
    settings.port = fields[0];
    // At most seven digits keep atoi within int, and a sign or blank is no digit. Text that fails
    // becomes rate 0, which has no table row and is refused below.
    bool digits = !fields[1].empty() && fields[1].size() <= 7 && fields[1].find_first_not_of("0123456789") == std::string::npos;
    settings.baudRate = digits ? std::atoi(fields[1].c_str()) : 0;
    if (SpeedOf(settings.baudRate) == 0) return refuse("the baud rate has no line speed");
    auto data = FromTable(fields[2], {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}});
    if (!data) return refuse("the data bits are not 5 to 8");
    settings.dataBits = *data;
    auto stop = FromTable(fields[3], {{"1", 1}, {"20", 2}});
    if (!stop) return refuse("the stop bits are not 1 or 20");
    settings.stopBits = *stop;
    auto parity = FromTable(fields[4], {{"NONE", static_cast<int>(Parity::kNone)},
                                        {"ODD", static_cast<int>(Parity::kOdd)},
                                        {"EVEN", static_cast<int>(Parity::kEven)},
                                        {"MARK", static_cast<int>(Parity::kMark)},
                                        {"SPACE", static_cast<int>(Parity::kSpace)}});
    if (!parity) return refuse("the parity is not NONE, ODD, EVEN, MARK or SPACE");
    settings.parity = static_cast<Parity>(*parity);
    auto flow = FromTable(fields[5], {{"HARDWARE", static_cast<int>(FlowControl::kHardware)},
                                      {"XON/XOFF", static_cast<int>(FlowControl::kXonXoff)},
                                      {"NONE", static_cast<int>(FlowControl::kNone)}});
    if (!flow) return refuse("the flow control is not HARDWARE, XON/XOFF or NONE");
    settings.flow = static_cast<FlowControl>(*flow);
    return settings;
}

// The order matters: cfmakeraw itself sets eight data bits and no parity, so the settings have to
// come after it. Flags touched by neither keep the caller's values.
void ApplyLineSettings(const LineSettings& settings, termios& attributes) {
    ::cfmakeraw(&attributes);
    speed_t speed = SpeedOf(settings.baudRate);
    ::cfsetispeed(&attributes, speed);
    ::cfsetospeed(&attributes, speed);
    attributes.c_cflag |= CREAD | CLOCAL;
    // CSIZE is a field of several bits: CS7 or-ed onto the CS8 left by cfmakeraw would still read
    // as CS8. The other flags may linger from the port's earlier settings.
    attributes.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    switch (settings.dataBits) {
        case 5:
            attributes.c_cflag |= CS5;
            break;
        case 6:
            attributes.c_cflag |= CS6;
            break;
        case 7:
            attributes.c_cflag |= CS7;
            break;
        default:
            attributes.c_cflag |= CS8;
            break;
    }
    if (settings.stopBits == 2) attributes.c_cflag |= CSTOPB;
    attributes.c_iflag &= ~(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    if (settings.parity != Parity::kNone) {
        attributes.c_cflag |= PARENB;
        // Characters with a parity error are dropped; the framing finds its
        // way back to the next packet.
        attributes.c_iflag |= INPCK | IGNPAR;
    }
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
    // for space.
    if (settings.parity == Parity::kOdd || settings.parity == Parity::kMark) attributes.c_cflag |= PARODD;
    if (settings.parity == Parity::kMark || settings.parity == Parity::kSpace) attributes.c_cflag |= CMSPAR;
    if (settings.flow == FlowControl::kHardware) attributes.c_cflag |= CRTSCTS;
    if (settings.flow == FlowControl::kXonXoff) attributes.c_iflag |= IXON | IXOFF;
    // With both at 0 a read never waits: it returns the bytes present, or 0 when there are none,
    // so a result of 0 does not mean the line has ended.
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
}

}  // namespace zt_serial
