// Small pieces the security handlers and procedures share: the SEC record
// fields, the PIN bound, the resolvable-private-address test, the role rule of
// the LE key list, the prompt texts, the error events that end a wait and the
// LE access request.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "events/basic_pixit_context.h"
#include "platform/common/error_handler.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"
#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace events::sec {

inline constexpr std::size_t kAddressOffset = 4;
inline constexpr std::size_t kAddressTypeOffset = 10;
inline constexpr std::size_t kAddressLength = 6;
inline constexpr std::size_t kKeyLength = 16;
inline constexpr std::size_t kRandLength = 8;
inline constexpr uint8_t kZeroKey[kKeyLength] = {};
inline constexpr uint8_t kZeroRand[kRandLength] = {};
// The longest PIN a PIN request is answered with.
inline constexpr std::size_t kMaxPinLength = 16;

struct Address {
    uint8_t octets[kAddressLength] = {};
};

inline Address PeerAddressOf(const StackEvent& event) {
    Address address;
    event.Bytes(kAddressOffset, address.octets, kAddressLength);
    return address;
}

// Random address type and the two highest bits of the highest octet 01.
inline bool IsResolvablePrivate(const uint8_t* address, uint8_t addressType) {
    return addressType == 1 && (address[5] & 0xC0) == 0x40;
}

inline bool IsZero(const uint8_t* octets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (octets[i] != 0) return false;
    return true;
}

// Roles 1 and 2 take the keys whose RoleofKeys is 1, roles 3 and 4 those
// whose RoleofKeys is 0; no key belongs to another role.
inline bool BelongsToRole(int role, uint32_t roleOfKeys) {
    if (role == 1 || role == 2) return roleOfKeys == 1;
    if (role == 3 || role == 4) return roleOfKeys == 0;
    return false;
}

// "{<code>,%s,<key>}<text>": the "%s" stays for the implicit-send answer.
inline std::string PromptText(int code, const std::string& key, const std::string& text) {
    return formatStdString("{%d,%%s,", code) + key + "}" + text;
}

// Ends the running wait with INCONC: an error event of Common's handler
// with a constant text.
inline void PostErrorEvent(LogHandlerInterface* log, const char* text) {
    if (!CErrorHandler::GetInstance()->WriteErrorEvent(text)) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "eh_buffer.Write failed.");
    }
}

// The LE access request of the tester's security procedures, to the IUT of
// the context: security level 2, access flags 1, the text "Test".
inline void SendLeAccessRequest(CStackInterface* stack, BasicPixitContext* context) {
    constexpr uint8_t kSecurityLevel = 2;
    constexpr uint16_t kAccessFlags = 1;
    constexpr const char* kAccessText = "Test";
    const uint8_t peerType = static_cast<uint8_t>(context->GetPeerAddrType());
    const uint8_t ownType = static_cast<uint8_t>(context->GetOwnAddrType());
    stack->SEC_leAccessReq(context->GetBdAddrIut(), peerType, ownType, kSecurityLevel, kAccessFlags, kAccessText);
}

}  // namespace events::sec
