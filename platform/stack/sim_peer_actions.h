// Scripted actions of the peer: what the implementation under test does of
// its own accord, as the records the stack queues for it, now or after a
// delay of system time (SimStack_PeerAction). Each kind of SimPeerAction
// (sim_peer_types.h) gives:
//   kConnectLe            ATT 0x01 (address 4-9) and HCI 0x50 (status 0 at 4,
//                         address type 9, address 10-15); lcid 0x0004
//   kConnectBrEdr         ATT 0x3B (address 4-9); lcid 0x0040
//   kDisconnect           ATT 0x05 and HCI 0x05 (status 0, reason at 8,
//                         0x13 when the action's status is 0); lcid 0, not
//                         encrypted
//   kNotify, kIndicate    ATT 0x21 / 0x1F: lcid 4, handle 6, length 8,
//                         value block 12
//   kServerRequest        the request record of its op code (lcid at 4):
//                         0x03 mtu 6; 0x08 start 6, end 8, type 10, length
//                         12, value 16; 0x0B/0x12 start 6, end 8, type block
//                         12, type size 16; 0x0D start 6, end 8; 0x10 handle
//                         6; 0x15/0x22 handle 6, length 8, value 12; 0x17
//                         handle 6, offset 8; 0x19 count 6, handles 8; 0x1B
//                         handle 6, offset 8, length 10, part 12; 0x1D flags
//                         6; 0x3E as 0x15 and the signature result at 16
//   kTransactionTimeout   ATT 0x3D
//   kLtkRequest           SEC_LE 0x08: address 4-9, address type 10, EDIV
//                         18, Rand 20-27
//   kEncryptionChange     HCI 0x08 (status at 4); encrypted while status is 0
//   kConnectionUpdate     L2CAP 0x17: block at 12 of minimum and maximum
//                         interval, latency and time-out (16-bit each)
// The address and its type are the states PeerAddress and PeerAddressType
// when the action runs. With the state PeerConnectsOnAdvertising set, an
// accepted HCI_leSetAdvertiseEnable(1) runs kConnectLe.
//
// THREAD-SAFETY: a delayed action runs on the stack's timer thread.
#pragma once

#include <string>

#include "platform/stack/sim_peer_types.h"

namespace sim {

// "" when the action can run, else what is wrong (an op code without a
// request record, a value beyond 512 octets).
std::string CheckPeerAction(const SimPeerAction& action);
// Queues the action's records now.
void RunPeerAction(const SimPeerAction& action);

}  // namespace sim
