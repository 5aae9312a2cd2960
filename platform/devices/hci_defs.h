// HCI op codes, event codes and status values the simulated controller knows.
// Constants only, no behaviour.
#pragma once

#include <cstdint>

namespace hci {

inline constexpr uint16_t Opcode(uint8_t ogf, uint16_t ocf) { return static_cast<uint16_t>((ogf << 10) | ocf); }

inline constexpr uint16_t kInquiry = 0x0401;
inline constexpr uint16_t kInquiryCancel = 0x0402;
inline constexpr uint16_t kSetEventMask = 0x0C01;
inline constexpr uint16_t kReset = 0x0C03;
inline constexpr uint16_t kWriteLocalName = 0x0C13;
inline constexpr uint16_t kWriteScanEnable = 0x0C1A;
inline constexpr uint16_t kReadLocalVersion = 0x1001;
inline constexpr uint16_t kReadLocalCommands = 0x1002;
inline constexpr uint16_t kReadLocalFeatures = 0x1003;
inline constexpr uint16_t kReadBufferSize = 0x1005;
inline constexpr uint16_t kReadBdAddr = 0x1009;
inline constexpr uint16_t kLeSetEventMask = 0x2001;
inline constexpr uint16_t kLeReadBufferSize = 0x2002;
inline constexpr uint16_t kLeReadLocalFeatures = 0x2003;
inline constexpr uint16_t kLeSetScanParameters = 0x200B;
inline constexpr uint16_t kLeSetScanEnable = 0x200C;

inline constexpr uint8_t kEvInquiryComplete = 0x01;
inline constexpr uint8_t kEvInquiryResult = 0x02;
inline constexpr uint8_t kEvCommandComplete = 0x0E;
inline constexpr uint8_t kEvCommandStatus = 0x0F;
inline constexpr uint8_t kEvLeMeta = 0x3E;
inline constexpr uint8_t kLeSubAdvertisingReport = 0x02;

inline constexpr uint8_t kSuccess = 0x00;
inline constexpr uint8_t kUnknownCommand = 0x01;
inline constexpr uint8_t kInvalidParameters = 0x12;

// Header sizes and the largest packets.
inline constexpr int kCommandHeader = 3;
inline constexpr int kEventHeader = 2;
inline constexpr int kAclHeader = 4;
inline constexpr int kMaxEvent = kEventHeader + 255;
inline constexpr int kMaxAcl = kAclHeader + 65535;

}  // namespace hci
