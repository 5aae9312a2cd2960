// The data a test hands the simulated stack to script the peer (the
// implementation under test): its GATT attributes, its SDP records, its
// advertisers and the actions it takes. Plain values, copied by the controls
// of sim_stack_control.h; nothing here refers to the caller after a call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// ---- GATT attributes ------------------------------------------------------------

// What reading or writing an attribute needs. kAuthentication, kEncryption
// and kAuthorization are met while the states SEC_LE_IsAuthenticated,
// HCI_GetIsEncrypted and SEC_GetIsAuthorized are non-zero.
enum class SimAccess : uint8_t { kNotPermitted, kOpen, kAuthentication, kEncryption, kAuthorization };

inline constexpr std::size_t kMaxAttributeValue = 512;

// One attribute of the peer's database. type: 2 or 16 octets, lowest first.
struct SimPeerAttribute {
    uint16_t handle = 0;
    std::vector<uint8_t> type;
    std::vector<uint8_t> value;  // at most kMaxAttributeValue octets
    SimAccess read = SimAccess::kOpen;
    SimAccess write = SimAccess::kNotPermitted;

    bool operator==(const SimPeerAttribute&) const = default;
};

// A 16-bit UUID as attribute type octets (lowest first).
inline std::vector<uint8_t> Uuid16(uint16_t uuid) {
    return {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
}

// ---- SDP records ------------------------------------------------------------------

// One service record: its handle and its attributes, the attribute ID and
// value data elements one after the other (as a record is built in memory).
struct SimSdpRecord {
    uint32_t handle = 0;
    std::vector<uint8_t> attributes;

    bool operator==(const SimSdpRecord&) const = default;
};

// ---- advertisers --------------------------------------------------------------------

inline constexpr std::size_t kMaxAdvertisingData = 31;

// One device advertising while the tester scans. With an IRK set, every
// report carries a new resolvable private address made from it (address
// type 1) instead of address/addressType.
struct SimAdvertiser {
    std::array<uint8_t, 6> address{};  // lowest octet first
    uint8_t addressType = 0;
    bool useIrk = false;
    std::array<uint8_t, 16> irk{};     // lowest octet first, as the controller's AES takes it
    uint8_t eventType = 0;             // 0 ADV_IND ... 3 ADV_NONCONN_IND
    std::vector<uint8_t> data;         // at most kMaxAdvertisingData octets
    int8_t rssi = -60;
    bool hasScanResponse = false;
    std::vector<uint8_t> scanResponse;  // a second report of event type 4, same address
    uint32_t count = 0;                 // advertising events to report; 0: no limit
};

// ---- actions of the peer --------------------------------------------------------------

enum class SimPeerActionKind : int {
    kConnectLe,           // ATT 0x01 and HCI 0x50; lcid 0x0004
    kConnectBrEdr,        // ATT 0x3B; lcid 0x0040
    kDisconnect,          // ATT 0x05 and HCI 0x05 (reason = status); lcid 0
    kNotify,              // ATT 0x21 (handle, value)
    kIndicate,            // ATT 0x1F (handle, value)
    kServerRequest,       // a request to the tester's server (opCode and its fields)
    kTransactionTimeout,  // ATT 0x3D
    kLtkRequest,          // SEC_LE 0x08 (ediv, rand)
    kEncryptionChange,    // HCI 0x08 (status); encrypted while the status is 0
    kConnectionUpdate,    // L2CAP 0x17 (interval, latency, timeout)
};

// One action; the fields its kind reads, the rest ignored. The peer's
// address and type come from the states PeerAddress and PeerAddressType.
struct SimPeerAction {
    SimPeerActionKind kind = SimPeerActionKind::kConnectLe;
    uint8_t opCode = 0;        // kServerRequest: 0x03, 0x08, 0x0B, 0x0D, 0x10, 0x12, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x22, 0x3E
    uint8_t status = 0;        // disconnection reason (0: 0x13), encryption status
    uint16_t handle = 0;
    uint16_t startHandle = 0x0001;
    uint16_t endHandle = 0xFFFF;
    uint16_t offset = 0;
    uint16_t mtu = 23;         // 0x03: the client's MTU
    uint8_t flags = 0;         // 0x1D: execute flags
    uint16_t signatureResult = 0x0100;  // 0x3E: the stack's signature check
    std::vector<uint8_t> type;          // 0x08: 2 octets; 0x0B/0x12: 2 or 16
    std::vector<uint8_t> value;         // values, parts, notified octets
    std::vector<uint16_t> handles;      // 0x19
    uint16_t ediv = 0;
    std::array<uint8_t, 8> rand{};
    uint16_t intervalMin = 6;
    uint16_t intervalMax = 3200;
    uint16_t latency = 0;
    uint16_t timeout = 3200;
};

}  // namespace sim
