// Dialog templates and control ids of the settings pages.
#pragma once

namespace settings_ids {

// Templates are numbered 107 to 111 and controls 6002 to 6062. OnNotify gets a bare id, so two
// controls of one page must not share a number.
inline constexpr int kTestSystemTemplate = 108;
inline constexpr int kTransportList = 6002;
inline constexpr int kMoreButton = 6003;

inline constexpr int kDunTemplate = 107;
inline constexpr int kDunSettingsList = 6007;
inline constexpr int kDunPortList = 6008;
inline constexpr int kDunPropertiesButton = 6009;

inline constexpr int kAvTemplate = 110;
inline constexpr int kAvSocketRadio = 6048;
inline constexpr int kAvLibraryRadio = 6049;
inline constexpr int kAvLibraryPath = 6050;
// The port comes before the address here, the reverse of the raw-socket page below.
inline constexpr int kAvPort = 6051;
inline constexpr int kAvAddress = 6052;
inline constexpr int kAvLibraryName = 6053;
inline constexpr int kAvBrowse = 6054;

inline constexpr int kRawSocketTemplate = 111;
inline constexpr int kRawSocketAddress = 6061;
inline constexpr int kRawSocketPort = 6062;

}  // namespace settings_ids
