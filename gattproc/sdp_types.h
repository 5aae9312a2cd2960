// Records of SDP service discovery: the attribute response buffer that the
// SDAP dispatcher fills (its layout belongs to the event handlers,
// events/event_results.h) and one GATT service found over SDP.
// Plain data; no behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/event_results.h"

namespace gattproc {
inline constexpr std::size_t kSdpRecordBufferSize = 100;   // a local record is built in this many octets
inline constexpr std::size_t kSdpValueLogOctets = 50;      // value octets logged by the confirmations
inline constexpr std::size_t kSdpRecordHandleOctets = 4;   // the search result: first handle, high octet first
}  // namespace gattproc

// One GATT service found in the IUT's SDP server: the UUID searched for and
// the ATT handle range of its protocol descriptor list. The caller owns the
// vector the confirmations append to.
struct SdpServiceHandleRange {
    uint16_t serviceClassUUID;
    uint16_t startHandle;
    uint16_t endHandle;
};
static_assert(sizeof(SdpServiceHandleRange) == 6);
