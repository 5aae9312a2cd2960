// HCI op codes, event codes and status values the simulated controller knows.
// Constants only, no behaviour.
#pragma once

#include <cstdint>

namespace hci {

// Gathers the numbers needed to build and read HCI packets, together with the one calculation
// behind the op codes. An op code is the group in the top six bits and the command in the low ten,
// so group 0x03 and command 0x003 give 0x0C03, the value of kReset.
inline constexpr uint16_t Opcode(uint8_t ogf, uint16_t ocf) { return static_cast<uint16_t>((ogf << 10) | ocf); }

inline constexpr uint16_t kInquiry = 0x0401;
inline constexpr uint16_t kInquiryCancel = 0x0402;
inline constexpr uint16_t kRemoteNameRequest = 0x0419;
inline constexpr uint16_t kRemoteNameRequestCancel = 0x041A;
inline constexpr uint16_t kSetEventMask = 0x0C01;
inline constexpr uint16_t kReset = 0x0C03;
inline constexpr uint16_t kWriteLocalName = 0x0C13;
inline constexpr uint16_t kWriteScanEnable = 0x0C1A;
inline constexpr uint16_t kWriteInquiryMode = 0x0C45;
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
inline constexpr uint8_t kEvRemoteNameRequestComplete = 0x07;
inline constexpr uint8_t kEvCommandComplete = 0x0E;
inline constexpr uint8_t kEvCommandStatus = 0x0F;
inline constexpr uint8_t kEvInquiryResultWithRssi = 0x22;
inline constexpr uint8_t kEvExtendedInquiryResult = 0x2F;
// LE events share this one code; the byte after the event header tells them apart.
inline constexpr uint8_t kEvLeMeta = 0x3E;
inline constexpr uint8_t kLeSubAdvertisingReport = 0x02;

// Event mask bits (HCI_Set_Event_Mask) and LE event mask bits.
inline constexpr uint64_t kMaskInquiryComplete = 1ull << 0;
// The bit is the event code minus one: 0x02 uses bit 1, 0x22 (34) uses bit 33.
inline constexpr uint64_t kMaskInquiryResult = 1ull << 1;
inline constexpr uint64_t kMaskRemoteNameRequestComplete = 1ull << 6;
inline constexpr uint64_t kMaskInquiryResultWithRssi = 1ull << 33;
inline constexpr uint64_t kMaskExtendedInquiryResult = 1ull << 46;
inline constexpr uint64_t kMaskLeMeta = 1ull << 61;
// Bits 0 to 44, so extended inquiry results (bit 46) and LE events (bit 61) stay masked until the
// host sets a wider mask.
inline constexpr uint64_t kDefaultEventMask = 0x00001FFFFFFFFFFFull;
inline constexpr uint64_t kLeMaskAdvertisingReport = 1ull << 1;
// Bits 0 to 4, which stand for LE subevents 1 to 5.
inline constexpr uint64_t kDefaultLeEventMask = 0x1Full;

// LMP feature bits (Read Local Supported Features, octet and bit).
inline constexpr int kFeatureOctetLe = 4;
// Inverted sense: the bit is set when BR/EDR is absent.
inline constexpr uint8_t kFeatureBrEdrNotSupported = 1u << 5;
inline constexpr uint8_t kFeatureLeSupported = 1u << 6;
inline constexpr int kFeatureOctetEir = 6;
inline constexpr uint8_t kFeatureExtendedInquiryResponse = 1u << 0;

// One inquiry length unit, in milliseconds; the default page time-out.
inline constexpr uint32_t kInquiryUnitMs = 1280;
// How long a name request to an absent address takes to fail.
inline constexpr uint32_t kPageTimeoutMs = 5120;

inline constexpr uint8_t kSuccess = 0x00;
inline constexpr uint8_t kUnknownCommand = 0x01;
inline constexpr uint8_t kUnknownConnection = 0x02;
inline constexpr uint8_t kPageTimeout = 0x04;
inline constexpr uint8_t kCommandDisallowed = 0x0C;
inline constexpr uint8_t kInvalidParameters = 0x12;

// Header sizes and the largest packets.
inline constexpr int kCommandHeader = 3;
// The event code and a one-byte length, which is why kMaxEvent adds at most 255.
inline constexpr int kEventHeader = 2;
inline constexpr int kAclHeader = 4;
inline constexpr int kMaxEvent = kEventHeader + 255;
inline constexpr int kMaxAcl = kAclHeader + 65535;

}  // namespace hci
