// What each request of the two vendor request sets becomes on a USB
// Bluetooth controller: one row per request, one action per row.
//
//   command     class control transfer to interface 0 (bmRequestType 0x20,
//               bRequest 0), the input as its data; answered with the bytes sent
//   event read  from the interrupt IN endpoint's FIFO (CSR: chunks of at most
//               16 bytes; BTW: one whole event by its header)
//   ACL read    from the bulk IN endpoint's FIFO (CSR: chunks of at most 64
//               bytes; BTW: one whole packet by its header)
//   ACL write   bulk OUT transfer; answered with the bytes sent
//   pipe reset  clear-halt of the event or ACL IN endpoint
//   SCO start   the 32-bit alternate setting of interface 1 (0 to 5)
//   SCO add /   bookkeeping of the SCO links (3-byte add: handle low, handle
//   SCO remove  high, packet length; 2-byte remove: handle) and the alternate
//               setting the links need
//   SCO read    from the isochronous IN FIFO (CSR: exactly the read's room;
//               BTW: what is there, waiting up to the 32-bit input in ms)
//   SCO write   isochronous OUT transfer; answered with the bytes sent
//   accept      answered with success (BTW exclusive access, selective suspend)
#pragma once

#include <cstdint>
#include <optional>

#include "platform/devices/vendor_requests.h"
#include "platform/os/device_io.h"

namespace usbdev {

enum class Personality { kCsr, kBtw };

enum class Action {
    kCommand,
    kEventRead,
    kAclRead,
    kAclWrite,
    kResetEventPipe,
    kResetAclPipe,
    kScoStart,
    kScoAdd,
    kScoRemove,
    kScoRead,
    kScoWrite,
    kAccept,
};

struct RequestRow {
    Personality personality;
    os::IoRequest::Kind kind;
    uint32_t code;  // control code; 0 for reads and writes
    Action action;
};

inline constexpr RequestRow kRequestTable[] = {
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kSendHciCommand, Action::kCommand},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kGetHciEvent, Action::kEventRead},
    {Personality::kCsr, os::IoRequest::Kind::kRead, 0, Action::kAclRead},
    {Personality::kCsr, os::IoRequest::Kind::kWrite, 0, Action::kAclWrite},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kResetEventPipe, Action::kResetEventPipe},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kResetAclPipe, Action::kResetAclPipe},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kStartScoData, Action::kScoStart},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kScoRead, Action::kScoRead},
    {Personality::kCsr, os::IoRequest::Kind::kControl, vendor::csr::kScoWrite, Action::kScoWrite},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kSetExclusiveAccess, Action::kAccept},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kCancelSelectiveSuspend, Action::kAccept},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kSendHciCommand, Action::kCommand},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kSendAcl, Action::kAclWrite},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kReadAcl, Action::kAclRead},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kReadHciEvent, Action::kEventRead},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kAddSco, Action::kScoAdd},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kRemoveSco, Action::kScoRemove},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kScoRead, Action::kScoRead},
    {Personality::kBtw, os::IoRequest::Kind::kControl, vendor::btw::kScoWrite, Action::kScoWrite},
};

// The action of a request, or nothing for a request the personality lacks.
inline std::optional<Action> FindAction(Personality personality, const os::IoRequest& request) {
    uint32_t code = request.kind() == os::IoRequest::Kind::kControl ? request.code() : 0;
    for (const RequestRow& row : kRequestTable) {
        if (row.personality == personality && row.kind == request.kind() && row.code == code) return row.action;
    }
    return std::nullopt;
}

// The class request that carries an HCI command.
inline constexpr uint8_t kCommandRequestType = 0x20;
inline constexpr uint8_t kCommandRequest = 0;

// The alternate setting SCO links of a packet length need: the rates
// 8 000 to 48 000 at 3 bytes per 1 000 (24 to 144 bytes); 0 for none; -1
// beyond the largest.
inline int AlternateForPacketLength(unsigned length) {
    constexpr unsigned kLimits[] = {24, 48, 72, 96, 144};
    if (length == 0) return 0;
    for (int i = 0; i < 5; ++i) {
        if (length <= kLimits[i]) return i + 1;
    }
    return -1;
}

}  // namespace usbdev
