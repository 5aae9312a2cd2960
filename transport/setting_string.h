// Transport setting strings: a kind prefix and "_", then fields each ended
// by "_" (the user-defined form ends with a library path instead).
//
//   VROUSB_<device>_ / CSRUSB_<device>_   USB controller through zt_usb3;
//                                         device "CSR<n>" or "BTWUSB-<n>"
//   ETPL_<fields>_                        UART controller through zt_serial
//   UART_ / MODEM_<port>_<baud>_<data bits>_<stop bits>_<parity>_<flow>_
//   SOCKET_ / RAWSOCKET_<IPv4 address>_<port>_
//   USERDEFINED_<name>_anu_<library path>
//
// This file splits, reads and builds them, converts the serial field texts
// to the port parameters and back, and checks a setting before a store
// keeps it. Reading is lenient as the serial field table says (an unknown
// baud text reads as 57600, ...); the check is about the shape.
//
// THREAD-SAFETY: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace transport {

inline constexpr std::size_t kMaxSettingLength = 512;

inline constexpr const char* kPrefixVroUsb = "VROUSB";
inline constexpr const char* kPrefixCsrUsb = "CSRUSB";
inline constexpr const char* kPrefixEtpl = "ETPL";
inline constexpr const char* kPrefixUart = "UART";
inline constexpr const char* kPrefixModem = "MODEM";
inline constexpr const char* kPrefixSocket = "SOCKET";
inline constexpr const char* kPrefixUserDefined = "USERDEFINED";
inline constexpr const char* kPrefixRawSocket = "RAWSOCKET";
inline constexpr const char* kUserDefinedMarker = "_anu_";

// ---- splitting ----------------------------------------------------------------

struct SettingParts {
    std::string prefix;     // text before the first "_"; empty without "_"
    std::string remainder;  // text after it; empty without "_"
};
SettingParts SplitSetting(const std::string& setting);

// The text between the n-th and the (n+1)-th "_" (n from 1), or "" when the
// setting has fewer "_".
std::string FieldAfter(const std::string& setting, int n);

// The fields after the prefix, each ended by "_" (text after the last "_"
// is not a field).
std::vector<std::string> SettingFields(const std::string& setting);

// ---- serial fields (UART, MODEM) ------------------------------------------------

// Port parameters of a serial setting, with the values the setting texts
// stand for. The defaults are what "HARDWARE" flow and the defaults of the
// other fields read as.
struct SerialParameters {
    int baudRate = 57600;
    int ctsOutputFlow = 1;
    int rtsControl = 2;  // 0 off, 1 on, 2 handshake, 3 toggle
    int xonXoffOutput = 0;
    int xonXoffInput = 0;
    uint8_t dataBitsFlag = 8;  // 1, 2, 4, 8, 16 for 5, 6, 7, 8, 16 data bits
    uint8_t stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t parityCode = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space

    friend bool operator==(const SerialParameters&, const SerialParameters&) = default;
};

int ReadBaudRate(const std::string& text);
uint8_t ReadDataBitsFlag(const std::string& text);
uint8_t ReadStopBitsCode(const std::string& text);
uint8_t ReadParityCode(const std::string& text);
// Sets the four flow values.
void ReadFlowControl(const std::string& text, SerialParameters& parameters);

// The texts; nullopt for a value without one.
std::optional<std::string> BaudRateText(int baudRate);
std::optional<std::string> DataBitsText(uint8_t dataBitsFlag);
std::optional<std::string> StopBitsText(uint8_t stopBitsCode);
std::optional<std::string> ParityText(uint8_t parityCode);
// "HARDWARE" with CTS output flow or RTS control on, else "XON/XOFF" with
// both XON/XOFF directions on, else "NONE".
std::string FlowControlText(const SerialParameters& parameters);

// The data-bits flag and the number of data bits (a port dialog's byte
// size) are different values: 4 stands for 7 data bits. 0 for a value
// outside the table.
uint8_t DataBitsFlagToCount(uint8_t flag);
uint8_t DataBitsCountToFlag(uint8_t count);

struct SerialSetting {
    std::string port;  // between the first and the second "_"
    SerialParameters parameters;
};
// Missing fields read as their defaults.
SerialSetting ReadSerialSetting(const std::string& setting);
// prefix + "_" + port + "_" + baud + "_" + data + "_" + stop + "_" + parity +
// "_" + flow + "_"; nullopt when a value has no text.
std::optional<std::string> BuildSerialSetting(const std::string& prefix, const std::string& port,
                                              const SerialParameters& parameters);

// ---- sockets and the user-defined library -----------------------------------------

struct SocketSetting {
    std::string address;  // between the first and the second "_"
    std::string port;     // between the second and the third "_"
};
SocketSetting ReadSocketSetting(const std::string& setting);
std::string BuildSocketSetting(const std::string& prefix, const std::string& address, const std::string& port);
// True when the setting contains "SOCKET_".
bool IsSocketSetting(const std::string& setting);

struct UserDefinedSetting {
    std::string name;         // between the first "_" and "_anu_"
    std::string libraryPath;  // after "_anu_"; only ever shown, never loaded
};
UserDefinedSetting ReadUserDefinedSetting(const std::string& setting);
std::string BuildUserDefinedSetting(const std::string& name, const std::string& libraryPath);

// ---- checking -----------------------------------------------------------------------

// nullopt for a well-formed setting, else why it is refused: empty, longer
// than kMaxSettingLength, a character outside printable ASCII, an unknown
// prefix, or fields that do not fit the prefix.
std::optional<std::string> CheckSetting(const std::string& setting);

// Outside text for a log line: at most 64 characters, non-printable ones as
// "\xNN", "..." when cut.
std::string LogExcerpt(const std::string& text);

}  // namespace transport
