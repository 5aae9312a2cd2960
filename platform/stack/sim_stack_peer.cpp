// The simulated peer and link: ATT connection, MTU exchange and write
// confirmations, indication confirmations, security access, the L2CAP
// connection update, the LE key list and the SDP data-element encoding.
// With a peer set, the client writes go to its server (sim_peer_att.h).
#include <algorithm>
#include <cstring>

#include "platform/stack/sim_peer_att.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

namespace att = ::stack::att_op;

// Each Answer overload reacts to one stack request by building an event record and pushing it to
// SimStack, while each Compute overload fills in the result of a call that returns at once. The
// ATT answers share the channel id held in state ATT_GetAtt_lcid: connecting sets it, later
// confirmations read it through Channel(), and disconnecting resets it to 0, so a connection must
// come first for them to carry a live channel. Client writes are offered to the peer's server
// before a plain success is confirmed here. The SDP functions append big-endian elements at the
// caller's cursor and move it forward.
constexpr uint16_t kLeAttChannel = 0x0004;
constexpr uint16_t kBrEdrAttChannel = 0x0040;
constexpr uint16_t kGframeChannel = 0x0002;
constexpr std::size_t kMaxPreparedPart = 512;

// SDP data-element headers (type << 3 | size index).
constexpr uint8_t kSdpUint16 = 0x09;
constexpr uint8_t kSdpUuid16 = 0x19;
constexpr uint8_t kSdpSequence8 = 0x35;
constexpr uint16_t kAttrServiceClassIdList = 0x0001;
constexpr uint16_t kAttrServiceId = 0x0003;
constexpr uint16_t kAttrBrowseGroupList = 0x0005;

StackEvent* AttEvent(uint8_t opCode, uint16_t channel) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event != nullptr) event->SetU16(4, channel);
    return event;
}

// The state packs the address into one integer with octet 0 lowest, so octets 01 02 03 04 05 06
// match 0x060504030201. A null address never matches.
bool IsPeerAddress(const uint8_t* address) {
    if (address == nullptr) return false;
    const uint64_t peer = static_cast<uint64_t>(SimStack::Get().PeekState(kStatePeerAddress));
    for (int i = 0; i < 6; ++i)
        if (address[i] != static_cast<uint8_t>(peer >> (8 * i))) return false;
    return true;
}

// The result octet of the access confirmations (state AccessResult, 1 = granted).
uint8_t AccessResult() { return static_cast<uint8_t>(SimStack::Get().ReadState(kStateAccessResult)); }

uint16_t Channel() { return static_cast<uint16_t>(SimStack::Get().ReadState("ATT_GetAtt_lcid")); }

// Writes octets at the cursor when they fit below limit (null: no limit).
bool Emit(uint8_t** cursor, const uint8_t* limit, std::initializer_list<uint8_t> octets) {
    if (cursor == nullptr || *cursor == nullptr) return false;
    // The cursor is compared with limit first because a negative distance cast to size_t would
    // become huge and pass the size test. Checking before the loop makes the write all or nothing:
    // on failure the cursor has not moved.
    if (limit != nullptr && (*cursor > limit || static_cast<std::size_t>(limit - *cursor) < octets.size()))
        return false;
    for (uint8_t octet : octets) *(*cursor)++ = octet;
    return true;
}

// Attribute 0x0001 with the single UUID 0x1801 becomes 09 00 01 35 03 19 18 01. Each Emit checks
// the limit for itself, so a false return can leave earlier elements written and the cursor
// advanced.
bool EmitUuidList(uint8_t** cursor, const uint8_t* limit, uint16_t attribute, uint8_t count, const uint16_t* uuids) {
    // Each UUID takes three octets and the sequence length is one octet, so 85 entries (255
    // octets) is the maximum; 86 would need 258. A null list is accepted only with count 0, which
    // gives an empty sequence.
    if ((uuids == nullptr && count > 0) || count > 0xFF / 3) return false;
    if (!Emit(cursor, limit, {kSdpUint16, static_cast<uint8_t>(attribute >> 8), static_cast<uint8_t>(attribute)}))
        return false;
    if (!Emit(cursor, limit, {kSdpSequence8, static_cast<uint8_t>(3 * count)})) return false;
    for (uint8_t i = 0; i < count; ++i)
        if (!Emit(cursor, limit, {kSdpUuid16, static_cast<uint8_t>(uuids[i] >> 8), static_cast<uint8_t>(uuids[i])}))
            return false;
    return true;
}

}  // namespace

// ---- ATT ----
// With a peer set, only a connection to the peer's address is answered.
void Answer(Tag<E::ATT_ConnectReq>, const uint8_t* address, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t) {
    SimStack& sim = SimStack::Get();
    if (PeerDatabase::Get().Present() && !IsPeerAddress(address)) return;
    // The channel is stored before the confirmation is pushed, so whoever handles the event
    // already finds it in the state.
    sim.SetState("ATT_GetAtt_lcid", {kLeAttChannel});
    sim.Push(AttEvent(att::kConnectCfm, kLeAttChannel));
}

void Answer(Tag<E::ATT_ConnectBrEdrReq>, const uint8_t*) {
    SimStack& sim = SimStack::Get();
    sim.SetState("ATT_GetAtt_lcid", {kBrEdrAttChannel});
    // This confirmation carries its channel at octet 12 instead of 4, so it is not built with
    // AttEvent.
    StackEvent* event = AllocateStackEvent(kModuleAtt, att::kConnectBrEdrCfm);
    if (event != nullptr) event->SetU16(12, kBrEdrAttChannel);
    sim.Push(event);
}

void Answer(Tag<E::ATT_disconnectReq>) {
    SimStack& sim = SimStack::Get();
    // Read before the state is cleared; afterwards the confirmation would carry channel 0.
    const uint16_t channel = Channel();
    sim.SetState("ATT_GetAtt_lcid", {0});
    sim.Push(AttEvent(att::kDisconnectCfm, channel));
}

void Answer(Tag<E::ATT_cltExchangeMtuReq>, uint16_t mtu) {
    SimStack& sim = SimStack::Get();
    // The smaller side wins: a request of 517 against a peer MTU of 185 gives 185. The event holds
    // only the channel, so the agreed value is found in state ATT_GetMTU_SIZE.
    const int64_t agreed = std::min<int64_t>(mtu, sim.ReadState(kStatePeerMtu));
    sim.SetState("ATT_GetMTU_SIZE", {agreed});
    sim.Push(AttEvent(att::kExchangeMtuCfm, Channel()));
}

void Answer(Tag<E::ATT_cltWriteReq>, uint16_t handle, uint16_t length, const uint8_t* value, const char*) {
    // True ends the answer here; the success confirmation below is built only when PeerWrite
    // returns false.
    if (PeerWrite(handle, length, value)) return;
    StackEvent* event = AttEvent(att::kCltWriteCfm, Channel());
    if (event != nullptr) event->SetU16(6, ::stack::kAttResultOk);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::ATT_cltPrepareWriteReq>, uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* part,
            const char*) {
    if (PeerPrepareWrite(handle, offset, length, part)) return;
    StackEvent* event = AttEvent(att::kCltPrepareWriteCfm, Channel());
    if (event == nullptr) return;
    // The confirmation echoes the part. The length field and the block both use this capped count,
    // so they agree: 600 octets are echoed as 512, and a null part as 0 with no block.
    const std::size_t kept = part == nullptr ? 0 : std::min<std::size_t>(length, kMaxPreparedPart);
    event->SetU16(10, static_cast<uint16_t>(kept)).SetU16(16, ::stack::kAttResultOk);
    if (kept > 0) event->SetBlock(12, part, kept);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::ATT_cltExecuteWriteReq>, uint8_t flags) {
    if (PeerExecuteWrite(flags)) return;
    StackEvent* event = AttEvent(att::kCltExecuteWriteCfm, Channel());
    if (event != nullptr) event->SetU16(6, ::stack::kAttResultOk);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::ATT_srvHandleValueReq>, uint16_t, uint16_t, const uint8_t*) {
    SimStack& sim = SimStack::Get();
    // The counter goes up once per request, before its confirmation is pushed. Handle and value
    // play no part in the answer.
    sim.SetState("ATT_GetIndicationCounter", {sim.ReadState("ATT_GetIndicationCounter") + 1});
    sim.Push(AttEvent(att::kSrvHandleValueCfm, Channel()));
}

// ---- security and L2CAP ----
void Answer(Tag<E::SEC_leAccessReq>, const uint8_t*, uint8_t, uint8_t, uint8_t, uint16_t, const char*) {
    StackEvent* event = AllocateStackEvent(kModuleSecLe, ::stack::sec_op::kLeAccessCfm);
    // The LE confirmation holds the access result at octet 20, the BR/EDR one at octet 16.
    if (event != nullptr) event->SetU8(20, AccessResult());
    SimStack::Get().Push(event);
}

void Answer(Tag<E::SEC_accessReq>, uint8_t, uint32_t, const uint8_t*, uint8_t, uint8_t) {
    StackEvent* event = AllocateStackEvent(kModuleSec, ::stack::sec_op::kAccessCfm);
    if (event != nullptr) event->SetU8(16, AccessResult());
    SimStack::Get().Push(event);
}

void Answer(Tag<E::L2CA_l2capLeConnectionUpdateReq>, const uint8_t*, uint8_t, uint16_t, uint16_t, uint16_t,
            uint16_t) {
    // Only the module and op code are set; the requested connection parameters do not affect the
    // answer.
    SimStack::Get().Push(AllocateStackEvent(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateCfm));
}

void Compute(Tag<E::SEC_LE_SecurityInformationList>, ::stack::LeSecurityList*& result) {
    result = &SimStack::Get().LeList();
}

void Compute(Tag<E::L2CA_createGframe>, uint8_t& result, uint16_t, uint8_t, uint16_t* channel) {
    // The result is written only on failure, as 0; on success it keeps the value it came in with.
    if (channel == nullptr) {
        result = 0;
        return;
    }
    *channel = kGframeChannel;
}

// ---- SDP data elements ----
void Compute(Tag<E::RVK_SDP_AddAttrId>, ::stack::Nothing&, uint16_t id, uint8_t** cursor) {
    Emit(cursor, nullptr, {kSdpUint16, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
}

void Compute(Tag<E::RVK_SDP_OpenDataSequence>, ::stack::Nothing&, uint8_t** cursor) {
    // The zero length is a placeholder. The caller must remember where this header starts, because
    // RVK_SDP_CloseDataSequence needs that address to fill in the length.
    Emit(cursor, nullptr, {kSdpSequence8, 0});
}

void Compute(Tag<E::RVK_SDP_CloseDataSequence>, ::stack::Nothing&, uint8_t* header, uint8_t** cursor) {
    if (header == nullptr || cursor == nullptr || *cursor == nullptr || *cursor < header + 2) return;
    // The length excludes the two header octets: with the cursor 8 past the header, header[1]
    // becomes 6.
    const std::ptrdiff_t length = *cursor - (header + 2);
    if (length <= 0xFF) header[1] = static_cast<uint8_t>(length);
}

void Compute(Tag<E::RVK_SDP_ConvAndAddDataElement>, uint8_t& result, uint8_t type, uint32_t size,
             const uint8_t* value, uint8_t** cursor) {
    // The index is the base-2 logarithm of the size and fills the low three bits of the header:
    // type 3 with size 2 gives 3 << 3 | 1 = 0x19. Other sizes are refused before anything is
    // written.
    uint8_t sizeIndex = 0;
    switch (size) {
        case 1: sizeIndex = 0; break;
        case 2: sizeIndex = 1; break;
        case 4: sizeIndex = 2; break;
        case 8: sizeIndex = 3; break;
        case 16: sizeIndex = 4; break;
        default: result = 1; return;
    }
    if (value == nullptr || !Emit(cursor, nullptr, {static_cast<uint8_t>(type << 3 | sizeIndex)})) {
        result = 1;
        return;
    }
    // The octets are copied in the order given, so a multi-octet number must arrive high octet
    // first. No limit is checked; the caller's buffer needs size + 1 octets.
    std::memcpy(*cursor, value, size);
    *cursor += size;
}

void Compute(Tag<E::SDAP_AddServiceIdAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint16_t uuid) {
    // Here 1 means success, unlike RVK_SDP_ConvAndAddDataElement, where 1 is the error. UUID
    // 0x1101 gives 09 00 03 19 11 01.
    result = Emit(cursor, limit, {kSdpUint16, 0, static_cast<uint8_t>(kAttrServiceId)}) &&
                     Emit(cursor, limit, {kSdpUuid16, static_cast<uint8_t>(uuid >> 8), static_cast<uint8_t>(uuid)})
                 ? 1
                 : 0;
}

void Compute(Tag<E::SDAP_addServiceClassIdListAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint8_t count, const uint16_t* uuids) {
    result = EmitUuidList(cursor, limit, kAttrServiceClassIdList, count, uuids) ? 1 : 0;
}

void Compute(Tag<E::SDAP_addBrowseGroupListAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint8_t count, const uint16_t* uuids) {
    result = EmitUuidList(cursor, limit, kAttrBrowseGroupList, count, uuids) ? 1 : 0;
}

}  // namespace sim
