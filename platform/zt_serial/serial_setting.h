// The line settings of zt_serial: the part of an "ETPL_" setting that the
// bridge hands over, "<port>_<baud>_<data bits>_<stop bits>_<parity>_<flow>_",
// for example "COM7_115200_8_1_NONE_HARDWARE_". The port is a COM name
// ("COM1" to "COM255"), turned into a device path only through the COM port
// map of the platform layer; the setting never names a path.
//
// The field texts follow the serial setting grammar of the settings pages
// ("20" for two stop bits, "XON/XOFF"); zt_serial reads them strictly: a text
// outside the table refuses the setting, since a wrong line speed or framing
// would only show as garbage on the line. "1.5" stop bits and 16 data bits
// have no termios form and are refused the same way.
//
// THREAD-SAFETY: pure functions.
#pragma once

#include <optional>
#include <string>

#include <termios.h>

namespace zt_serial {

inline constexpr const char* kDefaultSetting = "ETPL_COM1_115200_8_1_NONE_HARDWARE_";

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };
enum class FlowControl { kHardware, kXonXoff, kNone };

struct LineSettings {
    std::string port;  // "COM<n>"
    int baudRate = 115200;
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2
    Parity parity = Parity::kNone;
    FlowControl flow = FlowControl::kHardware;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The settings of a remainder, or nullopt with the reason in *why.
std::optional<LineSettings> ParseLineSettings(const std::string& remainder, std::string* why);

// The termios speed constant of a baud rate, or 0 for a rate without one.
speed_t SpeedOf(int baudRate);

// Puts the settings into a termios record made raw (cfmakeraw): speed,
// character size, stop bits, parity, flow control, receiver on, modem lines
// ignored, reads returning what is there.
void ApplyLineSettings(const LineSettings& settings, termios& attributes);

}  // namespace zt_serial
