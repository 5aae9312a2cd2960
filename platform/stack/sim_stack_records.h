// Builders of stack event records for tests and for the simulated stack's
// answers: each returns a new StackEvent with its fields written at the
// offsets the record layouts fix (byte 0 module, byte 1 op code, multi-octet
// fields little-endian, pointer fields as owned blocks). Hand the result to
// SimStackControl::PushEvent or React, or hold it in a StackEventPtr.
//
// OWNERSHIP: the caller owns the record returned (null only when memory is
// exhausted; every builder accepts that and returns null).
//
// Header-only: it needs nothing beyond the shared record library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace sim::records {

inline constexpr std::size_t kAddressLength = 6;

// ---- any module ---------------------------------------------------------------

// A record of (module, op code) with every other field zero.
inline StackEvent* Record(uint8_t module, uint8_t opCode) { return AllocateStackEvent(module, opCode); }

// The error form of a module: op 0xFF (0xFE for SEC_LE) and a copy of the text
// (null: no text).
inline StackEvent* Error(uint8_t module, const char* text) { return MakeStackErrorEvent(module, text); }

// ---- HCI --------------------------------------------------------------------------

// A completion or status event with its status at octet 4.
inline StackEvent* HciStatus(uint8_t opCode, uint8_t status = 0) { return MakeHciStatusEvent(opCode, status); }

// LE Connection Complete: status at 4, peer address type at 9, peer address
// (lowest octet first) at 10-15.
inline StackEvent* HciLeConnectionComplete(uint8_t status, uint8_t peerAddressType, const uint8_t* peerAddress) {
    StackEvent* event = MakeHciStatusEvent(::stack::hci_op::kLeConnectionComplete, status);
    if (event == nullptr) return nullptr;
    event->SetU8(9, peerAddressType);
    if (peerAddress != nullptr) event->SetBytes(10, peerAddress, kAddressLength);
    return event;
}

// Disconnection Complete: status at 4, reason at 8.
inline StackEvent* HciDisconnectionComplete(uint8_t status, uint8_t reason) {
    StackEvent* event = MakeHciStatusEvent(::stack::hci_op::kDisconnectionComplete, status);
    if (event != nullptr) event->SetU8(8, reason);
    return event;
}

// One report of an LE Advertising Report event.
struct AdvertisingReport {
    uint8_t eventType = 0;
    uint8_t addressType = 0;
    uint8_t address[kAddressLength] = {};
    uint8_t dataLength = 0;   // as announced; the data octets written are at most 31
    uint8_t data[31] = {};
    int8_t rssi = 0;
};

// LE Advertising Report: the count at 4 (reportCount, or the number of
// reports when negative), then 41 octets a report from 5: event type,
// address type, address, data length, 31 data octets, RSSI. Reports that
// would pass the record's end are not written.
inline StackEvent* HciAdvertisingReport(const AdvertisingReport* reports, std::size_t count, int reportCount = -1) {
    StackEvent* event = AllocateStackEvent(kModuleHci, ::stack::hci_op::kLeAdvertisingReport);
    if (event == nullptr) return nullptr;
    event->SetU8(4, static_cast<uint8_t>(reportCount < 0 ? count : static_cast<std::size_t>(reportCount)));
    for (std::size_t i = 0; i < count && 5 + (i + 1) * 41 <= event->size(); ++i) {
        const std::size_t at = 5 + i * 41;
        event->SetU8(at, reports[i].eventType).SetU8(at + 1, reports[i].addressType);
        event->SetBytes(at + 2, reports[i].address, kAddressLength);
        event->SetU8(at + 8, reports[i].dataLength).SetBytes(at + 9, reports[i].data, 31);
        event->SetU8(at + 40, static_cast<uint8_t>(reports[i].rssi));
    }
    return event;
}

// LE Long Term Key Request: connection handle at 4, random number at 6-13,
// encrypted diversifier at 14.
inline StackEvent* HciLeLongTermKeyRequest(uint16_t handle, const uint8_t* random8, uint16_t ediv) {
    StackEvent* event = AllocateStackEvent(kModuleHci, ::stack::hci_op::kLeLongTermKeyRequest);
    if (event == nullptr) return nullptr;
    event->SetU16(4, handle).SetU16(14, ediv);
    if (random8 != nullptr) event->SetBytes(6, random8, 8);
    return event;
}

// A completion whose status at 4 is followed by count octets from 5 (Read
// BD_ADDR 6, LE Rand 8, LE Encrypt 16, Read Local Supported Commands 64,
// the feature reads 8).
inline StackEvent* HciStatusAndOctets(uint8_t opCode, uint8_t status, const uint8_t* octets, std::size_t count) {
    StackEvent* event = MakeHciStatusEvent(opCode, status);
    if (event != nullptr && octets != nullptr) event->SetBytes(5, octets, count);
    return event;
}

// Read Local Version Information Complete: status 4, HCI version 5, HCI
// revision 6, LMP version 8, manufacturer 10, LMP subversion 12.
inline StackEvent* HciLocalVersion(uint8_t status, uint8_t hciVersion, uint16_t revision = 0, uint8_t lmpVersion = 0,
                                   uint16_t manufacturer = 0, uint16_t lmpSubversion = 0) {
    StackEvent* event = MakeHciStatusEvent(::stack::hci_op::kReadLocalVersionInformationComplete, status);
    if (event == nullptr) return nullptr;
    event->SetU8(5, hciVersion).SetU16(6, revision).SetU8(8, lmpVersion).SetU16(10, manufacturer).SetU16(12, lmpSubversion);
    return event;
}

// Raw event indication: the raw HCI event octets as the block at 4.
inline StackEvent* HciRawEvent(const uint8_t* octets, std::size_t count) {
    StackEvent* event = AllocateStackEvent(kModuleHci, ::stack::hci_op::kRawEventInd);
    if (event != nullptr) event->SetBlock(4, octets, count);
    return event;
}

// ---- ATT ----------------------------------------------------------------------------

// ATT connection indication: the peer's address at 4-9.
inline StackEvent* AttConnectInd(const uint8_t* peerAddress) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kConnectInd);
    if (event == nullptr) return nullptr;
    if (peerAddress != nullptr) event->SetBytes(4, peerAddress, kAddressLength);
    return event;
}

// ATT transaction time-out indication (header only).
inline StackEvent* AttTransactionTimeout() {
    return AllocateStackEvent(kModuleAtt, ::stack::att_op::kTransactionTimeoutInd);
}

// Server requests. Each takes the channel id at 4; a block is the request's
// octets as given, and a length or count field may be set apart from the
// block (lengthField < 0: the block's own length or count).

// Exchange MTU request: the client's MTU at 6.
inline StackEvent* AttSrvExchangeMtu(uint16_t lcid, uint16_t mtu = 23) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kExchangeMtuInd);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, mtu);
    return event;
}

// A request of a handle range (0x0D find information) at 6 and 8.
inline StackEvent* AttSrvRange(uint8_t opCode, uint16_t start, uint16_t end, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, start).SetU16(8, end);
    return event;
}

// Find by type value request: range 6/8, the 16-bit type at 10, the value
// length at 12 and the value as the block at 16.
inline StackEvent* AttSrvFindByTypeValue(uint16_t start, uint16_t end, uint16_t type, const uint8_t* value,
                                         std::size_t count, uint16_t lcid = 4, int lengthField = -1) {
    StackEvent* event = AttSrvRange(::stack::att_op::kSrvFindByTypeValueInd, start, end, lcid);
    if (event == nullptr) return nullptr;
    event->SetU16(10, type).SetU16(12, static_cast<uint16_t>(lengthField < 0 ? count : lengthField));
    event->SetBlock(16, value, count);
    return event;
}

// Read by type (0x0B) or read by group type (0x12) request: range 6/8, the
// type octets as the block at 12 and the type size at 16.
inline StackEvent* AttSrvTypeRequest(uint8_t opCode, uint16_t start, uint16_t end, const uint8_t* type,
                                     std::size_t count, uint16_t lcid = 4, int sizeField = -1) {
    StackEvent* event = AttSrvRange(opCode, start, end, lcid);
    if (event == nullptr) return nullptr;
    event->SetBlock(12, type, count).SetU8(16, static_cast<uint8_t>(sizeField < 0 ? count : sizeField));
    return event;
}

// Read request (0x10): the handle at 6; read blob (0x17) also the offset at 8.
inline StackEvent* AttSrvRead(uint16_t handle, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kSrvReadInd);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, handle);
    return event;
}
inline StackEvent* AttSrvReadBlob(uint16_t handle, uint16_t offset, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kSrvReadBlobInd);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, handle).SetU16(8, offset);
    return event;
}

// Write request (0x15), write command (0x22) or signed write command (0x3E):
// the handle at 6, the length at 8, the value as the block at 12 and, for
// 0x3E, the stack's signature check at 16.
inline StackEvent* AttSrvWrite(uint8_t opCode, uint16_t handle, const uint8_t* value, std::size_t count,
                               int lengthField = -1, uint16_t signatureResult = ::stack::kAttResultOk, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event == nullptr) return nullptr;
    event->SetU16(4, lcid).SetU16(6, handle).SetU16(8, static_cast<uint16_t>(lengthField < 0 ? count : lengthField));
    event->SetBlock(12, value, count);
    if (opCode == ::stack::att_op::kSrvSignedWriteCommandInd) event->SetU16(16, signatureResult);
    return event;
}

// Read multiple request: the handle count at 6 and the handles (low octet
// first) as the block at 8.
inline StackEvent* AttSrvReadMultiple(const uint16_t* handles, std::size_t count, int countField = -1,
                                      uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kSrvReadMultipleInd);
    if (event == nullptr) return nullptr;
    std::vector<uint8_t> octets;
    for (std::size_t i = 0; i < count; ++i) {
        octets.push_back(static_cast<uint8_t>(handles[i]));
        octets.push_back(static_cast<uint8_t>(handles[i] >> 8));
    }
    event->SetU16(4, lcid).SetU16(6, static_cast<uint16_t>(countField < 0 ? count : countField));
    event->SetBlock(8, std::move(octets));
    return event;
}

// Prepare write request: handle 6, offset 8, part length 10, the part as the block at 12.
inline StackEvent* AttSrvPrepareWrite(uint16_t handle, uint16_t offset, const uint8_t* part, std::size_t count,
                                      int lengthField = -1, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kSrvPrepareWriteInd);
    if (event == nullptr) return nullptr;
    event->SetU16(4, lcid).SetU16(6, handle).SetU16(8, offset);
    event->SetU16(10, static_cast<uint16_t>(lengthField < 0 ? count : lengthField)).SetBlock(12, part, count);
    return event;
}

// Execute write request: the flags octet at 6 (0 cancel, 1 write).
inline StackEvent* AttSrvExecuteWrite(uint8_t flags, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kSrvExecuteWriteInd);
    if (event != nullptr) event->SetU16(4, lcid).SetU8(6, flags);
    return event;
}

// Client confirmations, in the layouts the ATT trace reads.

// Find by type value confirmation: lcid 4, result 6, handle in error 8.
inline StackEvent* AttCltFindByTypeValueCfm(uint16_t result, uint16_t errorHandle = 0, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kCltFindByTypeValueCfm);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, result).SetU16(8, errorHandle);
    return event;
}

// Read by type confirmation: result 14, handle in error 16 (the value block
// at 8 is released by the dispatcher before the handler runs).
inline StackEvent* AttCltReadByTypeCfm(uint16_t result, uint16_t errorHandle = 0, const uint8_t* block = nullptr,
                                       std::size_t count = 0) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kCltReadByTypeCfm);
    if (event == nullptr) return nullptr;
    event->SetU16(14, result).SetU16(16, errorHandle);
    if (block != nullptr) event->SetBlock(8, block, count);
    return event;
}

// Read (0x11), read blob (0x18) or read multiple (0x1A) confirmation: lcid
// 4, value length 6, the value as the block at 8, result 12, handle in error 14.
inline StackEvent* AttCltReadCfm(uint8_t opCode, const uint8_t* value, std::size_t count, uint16_t result = ::stack::kAttResultOk,
                                 uint16_t errorHandle = 0, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event == nullptr) return nullptr;
    event->SetU16(4, lcid).SetU16(6, static_cast<uint16_t>(count)).SetBlock(8, value, count);
    event->SetU16(12, result).SetU16(14, errorHandle);
    return event;
}

// Write (0x16) or execute write (0x1E) confirmation: lcid 4, result 6.
inline StackEvent* AttCltResultCfm(uint8_t opCode, uint16_t result, uint16_t lcid = 4) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event != nullptr) event->SetU16(4, lcid).SetU16(6, result);
    return event;
}

// Prepare write confirmation: part length 10, the part as the block at 12, result 16.
inline StackEvent* AttCltPrepareWriteCfm(const uint8_t* part, std::size_t count, uint16_t result = ::stack::kAttResultOk) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kCltPrepareWriteCfm);
    if (event == nullptr) return nullptr;
    event->SetU16(10, static_cast<uint16_t>(count)).SetBlock(12, part, count).SetU16(16, result);
    return event;
}

// Indication (0x1F) or notification (0x21) of the peer's server: lcid 4,
// handle 6, length 8, the value as the block at 12.
inline StackEvent* AttHandleValue(uint8_t opCode, uint16_t handle, const uint8_t* value, std::size_t count,
                                  uint16_t lcid = 4, int lengthField = -1) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event == nullptr) return nullptr;
    event->SetU16(4, lcid).SetU16(6, handle).SetU16(8, static_cast<uint16_t>(lengthField < 0 ? count : lengthField));
    event->SetBlock(12, value, count);
    return event;
}

// Connection events: BR/EDR indication (the peer's address at 4-9), BR/EDR
// confirmation (the channel id at 12), disconnection (header only).
inline StackEvent* AttConnectBrEdrInd(const uint8_t* peerAddress) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kConnectBrEdrInd);
    if (event != nullptr && peerAddress != nullptr) event->SetBytes(4, peerAddress, kAddressLength);
    return event;
}
inline StackEvent* AttConnectBrEdrCfm(uint16_t lcid) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, ::stack::att_op::kConnectBrEdrCfm);
    if (event != nullptr) event->SetU16(12, lcid);
    return event;
}
inline StackEvent* AttDisconnectInd() { return AllocateStackEvent(kModuleAtt, ::stack::att_op::kDisconnectInd); }

// ---- SDAP ---------------------------------------------------------------------------

// Service search response: the record-handle list as the block at 20.
inline StackEvent* SdapServiceSearchRsp(const uint8_t* handles, std::size_t count) {
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kServiceSearchRsp);
    if (event != nullptr) event->SetBlock(20, handles, count);
    return event;
}

// Service attribute response: the announced length at 16 and the attribute
// data as the block at 20 (the two may differ).
inline StackEvent* SdapServiceAttributeRsp(uint16_t length, const uint8_t* data, std::size_t count) {
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kServiceAttributeRsp);
    if (event != nullptr) event->SetU16(16, length).SetBlock(20, data, count);
    return event;
}

// Remote device response: address 4-9, octets 10-12, octet 13, the extended
// inquiry response as the block at 16 (null: none).
inline StackEvent* SdapRemoteDeviceRsp(const uint8_t* address, const uint8_t* octets10to12, uint8_t octet13,
                                       const uint8_t* eir, std::size_t eirCount) {
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kRemoteDeviceRsp);
    if (event == nullptr) return nullptr;
    if (address != nullptr) event->SetBytes(4, address, kAddressLength);
    if (octets10to12 != nullptr) event->SetBytes(10, octets10to12, 3);
    event->SetU8(13, octet13);
    if (eir != nullptr) event->SetBlock(16, eir, eirCount);
    return event;
}

// Enumerate remote devices response: octet 4, 16-bit value at 6, four octets at 8.
inline StackEvent* SdapEnumRemoteDeviceRsp(uint8_t octet4, uint16_t value6, const uint8_t* octets8to11) {
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kEnumRemoteDeviceRsp);
    if (event == nullptr) return nullptr;
    event->SetU8(4, octet4).SetU16(6, value6);
    if (octets8to11 != nullptr) event->SetBytes(8, octets8to11, 4);
    return event;
}

// ---- L2CAP --------------------------------------------------------------------------

// LE connection update indication: the parameters (minimum and maximum
// interval, slave latency, 16-bit each) as the block at 12. parameterOctets
// below 6 cuts the block short.
inline StackEvent* L2capLeConnectionUpdateInd(uint16_t minInterval, uint16_t maxInterval, uint16_t latency,
                                              std::size_t parameterOctets = 6) {
    StackEvent* event = AllocateStackEvent(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateInd);
    if (event == nullptr) return nullptr;
    const uint8_t parameters[6] = {static_cast<uint8_t>(minInterval), static_cast<uint8_t>(minInterval >> 8),
                                   static_cast<uint8_t>(maxInterval), static_cast<uint8_t>(maxInterval >> 8),
                                   static_cast<uint8_t>(latency),     static_cast<uint8_t>(latency >> 8)};
    event->SetBlock(12, parameters, parameterOctets < 6 ? parameterOctets : 6);
    return event;
}

// A group confirmation: close (0x1C) carries its value at 4, add and remove
// member (0x1D, 0x1E) at 6.
inline StackEvent* L2capGroupCfm(uint8_t opCode, uint16_t value) {
    StackEvent* event = AllocateStackEvent(kModuleL2cap, opCode);
    if (event != nullptr) event->SetU16(opCode == ::stack::l2cap_op::kGroupCloseCfm ? 4 : 6, value);
    return event;
}

// Connectionless data indication: address 4-9, the announced length at 10,
// the data as the block at 12.
inline StackEvent* L2capConnectionlessData(const uint8_t* address, uint16_t length, const uint8_t* data,
                                           std::size_t count) {
    StackEvent* event = AllocateStackEvent(kModuleL2cap, ::stack::l2cap_op::kCnlDataInd);
    if (event == nullptr) return nullptr;
    if (address != nullptr) event->SetBytes(4, address, kAddressLength);
    event->SetU16(10, length).SetBlock(12, data, count);
    return event;
}

// ---- SEC_LE and SEC -------------------------------------------------------------------
// The security manager's records share one layout family: the peer address
// at 4-9 and, for SEC_LE, its type at 10.

inline StackEvent* SecWithAddress(uint8_t module, uint8_t opCode, const uint8_t* address) {
    StackEvent* event = AllocateStackEvent(module, opCode);
    if (event != nullptr && address != nullptr) event->SetBytes(4, address, kAddressLength);
    return event;
}

// LE encryption key request: address 4-9, address type 10, key type 18.
inline StackEvent* SecLeEncryptionKeyRequest(const uint8_t* address, uint8_t addressType, uint8_t keyType) {
    StackEvent* event = SecWithAddress(kModuleSecLe, ::stack::sec_op::kLeEncryptionKeyRequestInd, address);
    if (event != nullptr) event->SetU8(10, addressType).SetU8(18, keyType);
    return event;
}

// LE pair request: pairing mode 22 (1 enter, 2 verify), secure ID 24 (32-bit).
inline StackEvent* SecLePairRequest(uint8_t mode, uint32_t secureId) {
    StackEvent* event = AllocateStackEvent(kModuleSecLe, ::stack::sec_op::kLePairRequestInd);
    if (event != nullptr) event->SetU8(22, mode).SetU32(24, secureId);
    return event;
}

// LE key distribution indication: the key distribution octet at 12.
inline StackEvent* SecLeKeyDistribution(uint8_t keyDistribution) {
    StackEvent* event = AllocateStackEvent(kModuleSecLe, ::stack::sec_op::kLeKeyDistributionInd);
    if (event != nullptr) event->SetU8(12, keyDistribution);
    return event;
}

// LE long-term key request: address 4-9, type 10, EDIV 18, Rand 20-27.
inline StackEvent* SecLeLongTermKeyRequest(const uint8_t* address, uint8_t addressType, uint16_t ediv,
                                           const uint8_t* rand8) {
    StackEvent* event = SecWithAddress(kModuleSecLe, ::stack::sec_op::kLeLongTermKeyRequestInd, address);
    if (event == nullptr) return nullptr;
    event->SetU8(10, addressType).SetU16(18, ediv);
    if (rand8 != nullptr) event->SetBytes(20, rand8, 8);
    return event;
}

// LE local (0x09) or remote (0x0A) CSRK request: address 4-9, type 10, key type 11.
inline StackEvent* SecLeCsrkRequest(uint8_t opCode, const uint8_t* address, uint8_t addressType,
                                    uint8_t keyType = 0) {
    StackEvent* event = SecWithAddress(kModuleSecLe, opCode, address);
    if (event != nullptr) event->SetU8(10, addressType).SetU8(11, keyType);
    return event;
}

// LE access confirmation: access granted (non-zero) at 20.
inline StackEvent* SecLeAccessCfm(uint8_t granted) {
    StackEvent* event = AllocateStackEvent(kModuleSecLe, ::stack::sec_op::kLeAccessCfm);
    if (event != nullptr) event->SetU8(20, granted);
    return event;
}

// Link key notification: address 4-9, the 16-octet link key at 10.
inline StackEvent* SecLinkKeyNotification(const uint8_t* address, const uint8_t* key16) {
    StackEvent* event = SecWithAddress(kModuleSec, ::stack::sec_op::kLinkKeyNotification, address);
    if (event != nullptr && key16 != nullptr) event->SetBytes(10, key16, 16);
    return event;
}

// Numeric comparison: address 4-9, the value at 28 (32-bit), the no-check flag at 32.
inline StackEvent* SecConfirmationRequest(const uint8_t* address, uint32_t value, uint8_t noCheck) {
    StackEvent* event = SecWithAddress(kModuleSec, ::stack::sec_op::kConfirmationRequestInd, address);
    if (event != nullptr) event->SetU32(28, value).SetU8(32, noCheck);
    return event;
}

// BR/EDR access confirmation: the access result at 16 (0 = refused).
inline StackEvent* SecAccessCfm(uint8_t result) {
    StackEvent* event = AllocateStackEvent(kModuleSec, ::stack::sec_op::kAccessCfm);
    if (event != nullptr) event->SetU8(16, result);
    return event;
}
// The link key request (0x10), PIN request (0x15) and link key remove (0x18)
// carry the address only: SecWithAddress(kModuleSec, op, address).

}  // namespace sim::records
