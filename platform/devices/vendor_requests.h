// The request codes of the two vendor USB kernel drivers that zt_usb3 talks
// to, and the sizes their requests use. Constants only, no behaviour: the
// drivers and the simulated devices use the same definitions.
#pragma once

#include <cstdint>

namespace vendor {

// CSR devices: one handle, every request overlapped.
namespace csr {
inline constexpr uint32_t kSendHciCommand = 0x220000;
inline constexpr uint32_t kGetHciEvent = 0x220004;
inline constexpr uint32_t kResetEventPipe = 0x220030;
inline constexpr uint32_t kResetAclPipe = 0x220034;
inline constexpr uint32_t kStartScoData = 0x220040;  // IOCTL_CSRBC_START_SCO_DATA
inline constexpr uint32_t kScoWrite = 0x220044;
inline constexpr uint32_t kScoRead = 0x220048;
// Bytes one event read and one ACL read (ReadFile) ask for.
inline constexpr uint32_t kEventChunk = 16;
inline constexpr uint32_t kAclChunk = 64;
}  // namespace csr

// BTW devices: four handles, requests made synchronously by dedicated threads.
namespace btw {
inline constexpr uint32_t kSetExclusiveAccess = 0x2222C0;   // IOCTL_BTWUSB_SET_EXCLUSIVE_ACCESS
inline constexpr uint32_t kCancelSelectiveSuspend = 0x2222DC;  // IOCTL_BTWUSB_CANCEL_SEL_SUSPEND
inline constexpr uint32_t kSendHciCommand = 0x222278;
inline constexpr uint32_t kSendAcl = 0x222274;
inline constexpr uint32_t kReadAcl = 0x22227C;
inline constexpr uint32_t kReadHciEvent = 0x222280;
inline constexpr uint32_t kScoRead = 0x2222BC;
inline constexpr uint32_t kScoWrite = 0x2222B8;
inline constexpr uint32_t kAddSco = 0x2222D0;
inline constexpr uint32_t kRemoveSco = 0x2222D4;
// The 32-bit input of the two reads, and the room each read gives.
inline constexpr uint32_t kReadInput = 300;
inline constexpr uint32_t kAclReadSize = 4100;
inline constexpr uint32_t kEventReadSize = 257;
}  // namespace btw

}  // namespace vendor
