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

#include "runtime/stack_defs.h"
#include "runtime/stack_records.h"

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

}  // namespace sim::records
