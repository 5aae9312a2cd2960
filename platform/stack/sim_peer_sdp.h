// SDP in the simulated stack: the peer's service records, answered to the
// tester's service search and attribute requests, and the tester's own
// (local) records.
//
// The peer's records: one per primary service of the peer's database, with
// handles 0x00010001, 0x00010002, ... in service order, holding
//   0x0000 ServiceRecordHandle   0A hh hh hh hh
//   0x0001 ServiceClassIDList    35 03 19 uh ul (35 11 1C and 16 octets)
//   0x0004 ProtocolDescriptorList 35 13 35 06 19 01 00 09 00 1F
//                                 35 09 19 00 07 09 sh sl 09 eh el
//   0x0005 BrowseGroupList       35 03 19 10 02
// (values high octet first, start and end the service's group), then the
// raw records a test sets (SimStack_SetPeerSdpRecords). While neither a peer
// nor raw records are set the requests get no answer, as before.
//
//   SDAP_serviceSearchReq     SDAP 0x01: the count of matching records at 16
//                             and their handles at 20 (4 octets each, high
//                             first; an empty block when none match), then
//                             SDAP 0x02. A record matches when every UUID of
//                             the pattern (a sequence of 16-, 32- or 128-bit
//                             UUIDs) is one of its UUIDs.
//   SDAP_serviceAttributeReq  SDAP 0x03: the attribute list (a sequence of
//                             the requested IDs and their values, IDs as
//                             0x09 id or ranges 0x0A from-to) at 20 and its
//                             length at 16.
//   A pattern or ID list that does not parse, and an unknown record handle,
//   give the SDAP error record "SDP Error Response: ..." instead.
//
// Local records: RegisterServiceRecord copies the 100 octets of the record
// buffer (the size the procedures build records in) and hands out handles
// 0x00010000, 0x00010001, ...; AddSDPRecord lists a registered handle (false
// for another), RemoveAllSDPRecords empties the list; SimStack_LocalSdpRecords
// shows the list. GetAttributeValue finds an attribute ID in an attribute
// list (with or without its sequence header) read within the given length;
// a malformed or truncated list gives false.
//
// THREAD-SAFETY: one lock guards the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/stack/sim_peer_types.h"

namespace sim {

inline constexpr std::size_t kLocalRecordSize = 100;
inline constexpr uint32_t kFirstLocalRecordHandle = 0x00010000;
inline constexpr uint32_t kFirstPeerRecordHandle = 0x00010001;

// The octets of one SDP data element at data (avail octets readable): its
// whole size including the header, and the header's size. False when the
// element is malformed or does not fit.
bool SdpElement(const uint8_t* data, std::size_t avail, std::size_t* total, std::size_t* header);
// "" when the attributes are ID/value pairs with ascending IDs, else what is wrong.
std::string CheckSdpAttributes(const std::vector<uint8_t>& attributes);

class SdpModel {
public:
    static SdpModel& Get();

    // False (LastError, nothing changed) for a bad record or a handle twice.
    bool SetPeerRecords(std::vector<SimSdpRecord> records);
    // The peer's records (from its database, then the raw ones); nullopt
    // while neither is set.
    std::optional<std::vector<SimSdpRecord>> PeerRecords();

    // Local records.
    std::optional<uint32_t> Register(const uint8_t* record);
    bool Add(uint32_t handle);
    void RemoveAll();
    std::vector<SimSdpRecord> LocalRecords();

    void Reset();

private:
    SdpModel() = default;

    std::mutex lock_;
    std::optional<std::vector<SimSdpRecord>> raw_;
    std::map<uint32_t, std::vector<uint8_t>> registered_;
    std::vector<uint32_t> listed_;
    uint32_t nextHandle_ = kFirstLocalRecordHandle;
};

}  // namespace sim
