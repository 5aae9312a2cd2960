// Transport setting kinds and their default settings: one table, used by the
// transport setting store (TransportSetting) and by the settings object of
// the settings dialog (ETSSettings::CBluetoothSettings), which keep the same
// six defaults in stores of their own.
//
// THREAD-SAFETY: constants only.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace transport {

enum class TransportSettingKind { Tci, Ts, Modem, AvTci, PanRawSocket, Mhw };

// The one IPv4 address of the two socket defaults (the local host).
inline constexpr const char* kDefaultSocketAddress = "127.0.0.1";

struct SettingKindRow {
    TransportSettingKind kind;
    const char* name;           // the kind as given by callers, compared exactly
    const char* defaultSetting;
};

// In the order the kinds are compared.
inline constexpr std::array<SettingKindRow, 6> kSettingKinds = {{
    {TransportSettingKind::Tci, "TCI", "UART_COM1_57600_8_1_NONE_HARDWARE_"},
    {TransportSettingKind::Ts, "TS", "VROUSB_CSR0_"},
    {TransportSettingKind::Modem, "MODEM", "MODEM_COM1_57600_8_1_NONE_HARDWARE_"},
    {TransportSettingKind::AvTci, "AV_TCI", "SOCKET_127.0.0.1_5000_"},
    {TransportSettingKind::PanRawSocket, "PAN_RAWSOCKET", "RAWSOCKET_127.0.0.1_5000_"},
    {TransportSettingKind::Mhw, "MHW", "VROUSB_CSR1_"},
}};

// Kind names used by the code.
inline constexpr const char* kKindTs = "TS";
inline constexpr const char* kKindModem = "MODEM";
inline constexpr const char* kKindPanRawSocket = "PAN_RAWSOCKET";

// Setting names with a fixed kind.
inline constexpr const char* kTestSystemSettingName = "LM_A";  // kind "TS"
inline constexpr const char* kPanLanSettingName = "PAN_LAN";   // kind "PAN_RAWSOCKET"

// The row of a kind name (exact, case-sensitive); nullopt for any other text.
std::optional<SettingKindRow> FindSettingKind(const std::string& kind);

// The six defaults in table order, as the two stores keep them.
using KindDefaults = std::array<std::string, kSettingKinds.size()>;
KindDefaults MakeKindDefaults();

}  // namespace transport
