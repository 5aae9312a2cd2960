// The peer's ATT server and the stack's client procedures over it.
//
// Server (sim_peer_att_server.cpp): ServeAttRequest answers one ATT request
// PDU from the peer's database the way a GATT server does, one table row per
// request op code, at the MTU of the state ATT_GetMTU_SIZE (taken as 23 to
// 517):
//   Find Information     entries of the first entry's format, as many as fit
//   Find By Type Value   found handle and group end (the found handle for an
//                        attribute that is no service declaration)
//   Read By Type         one entry length per response; values cut to
//                        min(MTU - 4, 253); the next differing length ends it
//   Read By Group Type   service declarations only (else 0x10); group end =
//                        the attribute before the next service declaration,
//                        the last handle for the last; values cut to
//                        min(MTU - 6, 251)
//   Read                 MTU - 1 octets
//   Read Blob            offset = length: an empty part; beyond it: 0x07
//   Read Multiple        the values joined, cut to MTU - 1; the first bad
//                        handle gives its error
//   Write, Write Command the value replaced (at most 512 octets, else 0x0D)
//   Prepare Write        queued (64 parts, then 0x09), the part echoed
//   Execute Write        1: the parts written in order, each at its offset
//                        over the value (0x07 past its end, 0x0D beyond 512
//                        octets; nothing written then); 0: cancelled; the
//                        queue empties either way
// Errors: 0x01 bad handle or range, 0x02/0x03 not permitted, 0x04 short PDU,
// 0x06 unknown request, 0x0A nothing found; permissions needing
// authentication, authorization or encryption give 0x05, 0x08 or 0x0F unless
// the state SEC_LE_IsAuthenticated, SEC_GetIsAuthorized or HCI_GetIsEncrypted
// is non-zero.
//
// Client (sim_peer_att_client.cpp): the stack's client exports, while a peer
// is set, send their requests to that server and report the outcome as the
// stack's ATT events; while none is set they return false and the exports
// keep their earlier answers. A discovery request is repeated after the last
// handle (or group end) reported until 0x0A, the end handle or 0xFFFF; each
// response gives one IND (0x07, 0x0A, 0x0E, 0x13), then one CFM (0x09 result
// at 6, handle at 8; 0x0C result at 14, handle at 16; 0x0F result 6, handle
// 8; 0x14 result 6). Reads give 0x11/0x18/0x1A (length 6, value 8, result
// 12, handle 14); a write 0x16 (result 6, handle 8); a prepared write 0x1C
// (the part echoed at 10/12, result 16); an execute 0x1E (result 6, handle
// 8). Results: 0x0100 on success and when 0x0A ends a discovery after
// entries. A first response 0x0A gives 0x0100 without entries while error
// checking is on (ATT_GetDisableErrorChecking 0) and 0x000A while it is off;
// any other error response, while checking is on, gives the ATT error record
// "ATT Error Response: request 0x%02X, handle 0x%04X, error 0x%02X" instead
// of the CFM, and while it is off, a CFM with the code and handle.
//
// THREAD-SAFETY: as the exports; the database lock is held per request.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

namespace att_pdu {
inline constexpr uint8_t kErrorRsp = 0x01;
inline constexpr uint8_t kFindInfoReq = 0x04;
inline constexpr uint8_t kFindInfoRsp = 0x05;
inline constexpr uint8_t kFindByTypeValueReq = 0x06;
inline constexpr uint8_t kFindByTypeValueRsp = 0x07;
inline constexpr uint8_t kReadByTypeReq = 0x08;
inline constexpr uint8_t kReadByTypeRsp = 0x09;
inline constexpr uint8_t kReadReq = 0x0A;
inline constexpr uint8_t kReadRsp = 0x0B;
inline constexpr uint8_t kReadBlobReq = 0x0C;
inline constexpr uint8_t kReadBlobRsp = 0x0D;
inline constexpr uint8_t kReadMultipleReq = 0x0E;
inline constexpr uint8_t kReadMultipleRsp = 0x0F;
inline constexpr uint8_t kReadByGroupTypeReq = 0x10;
inline constexpr uint8_t kReadByGroupTypeRsp = 0x11;
inline constexpr uint8_t kWriteReq = 0x12;
inline constexpr uint8_t kWriteRsp = 0x13;
inline constexpr uint8_t kPrepareWriteReq = 0x16;
inline constexpr uint8_t kPrepareWriteRsp = 0x17;
inline constexpr uint8_t kExecuteWriteReq = 0x18;
inline constexpr uint8_t kExecuteWriteRsp = 0x19;
inline constexpr uint8_t kWriteCommand = 0x52;
}  // namespace att_pdu

namespace att_error {
inline constexpr uint8_t kInvalidHandle = 0x01;
inline constexpr uint8_t kReadNotPermitted = 0x02;
inline constexpr uint8_t kWriteNotPermitted = 0x03;
inline constexpr uint8_t kInvalidPdu = 0x04;
inline constexpr uint8_t kInsufficientAuthentication = 0x05;
inline constexpr uint8_t kRequestNotSupported = 0x06;
inline constexpr uint8_t kInvalidOffset = 0x07;
inline constexpr uint8_t kInsufficientAuthorization = 0x08;
inline constexpr uint8_t kPrepareQueueFull = 0x09;
inline constexpr uint8_t kAttributeNotFound = 0x0A;
inline constexpr uint8_t kInvalidAttributeValueLength = 0x0D;
inline constexpr uint8_t kInsufficientEncryption = 0x0F;
inline constexpr uint8_t kUnsupportedGroupType = 0x10;
}  // namespace att_error

inline constexpr uint16_t kMinAttMtu = 23;
inline constexpr uint16_t kMaxAttMtu = 517;

// The response PDU to a request PDU (empty for a command, and when no peer
// is set).
std::vector<uint8_t> ServeAttRequest(const std::vector<uint8_t>& request);

// ---- client procedures: false while no peer is set ----
bool PeerFindInformation(uint16_t start, uint16_t end);
bool PeerFindByTypeValue(uint16_t start, uint16_t end, uint16_t type, const uint8_t* value, uint16_t length);
bool PeerReadByType(uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength);
bool PeerReadByGroupType(uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength);
bool PeerRead(uint16_t handle);
bool PeerReadBlob(uint16_t handle, uint16_t offset);
bool PeerReadMultiple(uint16_t count, const uint16_t* handles);
bool PeerWrite(uint16_t handle, uint16_t length, const uint8_t* value);
bool PeerWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value);
bool PeerPrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* part);
bool PeerExecuteWrite(uint8_t flags);

}  // namespace sim
