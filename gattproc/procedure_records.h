// Records the GATT/GAP test procedures hand around: the advertising
// parameters a test function gives the preamble and the controller set-up,
// and the 40-octet advertising-data record the advertising builder returns
// (laid out as advData, advDataLength and the eight octets after them).
// Plain data; no behaviour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gattproc {

inline constexpr std::size_t kAdvDataOctets = 31;      // advertising data or scan response of one PDU
inline constexpr std::size_t kAdvRecordOctets = 40;    // the builder's record
inline constexpr std::size_t kAdvRecordLengthOffset = 31;  // where the record keeps its length
inline constexpr std::size_t kAdvFirstStructure = 3;   // octets 0..2 are left for the Flags structure
inline constexpr std::size_t kAdvLastDataOctet = 30;   // structures end here at the latest
inline constexpr uint8_t kTransportBrEdr = 2;          // the transport value that leaves the LE set-up out

}  // namespace gattproc

// What a test function hands the preamble for advertising (the controller's
// BR/EDR advertising and LE peripheral set-up read it; both write the Flags
// octets and the local-name suffix into advData and the appearance structure
// into scanRspData, so a second call sees those changes).
struct AdvertisingParameters {
    int transport;            // handed to ChciHandler::Init; 2 = BR/EDR only
    int advType;              // low octet sent
    int addrType;             // peer (direct) address type, also the white-list entry's type
    int advFilter;            // advertising filter policy
    int AdvDataFlags;         // value octet of the Flags structure
    uint8_t advData[gattproc::kAdvDataOctets];
    uint8_t advDataLength;    // octets of advData in use; 0 = none
    uint8_t scanRspData[gattproc::kAdvDataOctets];
    uint8_t scanRspDataLength;  // octets of scanRspData in use; 0 = none
};
static_assert(offsetof(AdvertisingParameters, transport) == 0);
static_assert(offsetof(AdvertisingParameters, advType) == 4);
static_assert(offsetof(AdvertisingParameters, addrType) == 8);
static_assert(offsetof(AdvertisingParameters, advFilter) == 12);
static_assert(offsetof(AdvertisingParameters, AdvDataFlags) == 16);
static_assert(offsetof(AdvertisingParameters, advData) == 20);
static_assert(offsetof(AdvertisingParameters, advDataLength) == 51);
static_assert(offsetof(AdvertisingParameters, scanRspData) == 52);
static_assert(offsetof(AdvertisingParameters, scanRspDataLength) == 83);
static_assert(sizeof(AdvertisingParameters) == 84);

// The advertising builder's result: octets 0..2 free for the Flags
// structure, AD structures from octet 3 to 30 at most, the total length
// (counted from octet 0) at octet 31, octets 32..39 not written.
struct AdvertisingDataRecord {
    std::array<uint8_t, gattproc::kAdvRecordOctets> octets{};

    uint8_t length() const { return octets[gattproc::kAdvRecordLengthOffset]; }
    const uint8_t* data() const { return octets.data(); }
};
static_assert(sizeof(AdvertisingDataRecord) == gattproc::kAdvRecordOctets);
// The record lines up with advData, advDataLength and the eight octets after them.
static_assert(offsetof(AdvertisingParameters, advDataLength) - offsetof(AdvertisingParameters, advData) ==
              gattproc::kAdvRecordLengthOffset);
