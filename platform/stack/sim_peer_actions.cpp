// The peer's scripted actions as the records the stack queues (see
// sim_peer_actions.h), one row per server request op code.
#include "platform/stack/sim_peer_actions.h"

#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"
#include "platform/stack/sim_stack_records.h"

namespace sim {

namespace {

namespace att = ::stack::att_op;

// The fixed L2CAP channel of ATT on LE; on BR/EDR the channel is dynamically allocated, and 0x0040
// is the first number of that range.
constexpr uint16_t kLeAttChannel = 0x0004;
constexpr uint16_t kBrEdrAttChannel = 0x0040;
constexpr uint8_t kRemoteUserTerminated = 0x13;

// Unpacks the address from one integer state, lowest octet first: 0x665544332211 becomes 11 22 33
// 44 55 66. Bits above the lower 48 are ignored.
std::array<uint8_t, 6> PeerAddress() {
    const uint64_t value = static_cast<uint64_t>(SimStack::Get().PeekState(kStatePeerAddress));
    std::array<uint8_t, 6> address;
    for (int i = 0; i < 6; ++i) address[i] = static_cast<uint8_t>(value >> (8 * i));
    return address;
}
uint8_t PeerAddressType() { return static_cast<uint8_t>(SimStack::Get().PeekState(kStatePeerAddressType)); }
// Reads the same state that the connect and disconnect actions write, so the result depends on
// whether it is called before or after their SetState.
uint16_t Channel() { return static_cast<uint16_t>(SimStack::Get().PeekState("ATT_GetAtt_lcid")); }

// Starts an ATT record with the current channel at offset 4; the writers below fill in from offset
// 6. Returns null when no event could be allocated.
StackEvent* Att(uint8_t opCode) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event != nullptr) event->SetU16(4, Channel());
    return event;
}

// ---- server requests: one writer per op code ----
using RequestWriter = void (*)(StackEvent&, const SimPeerAction&);

void Range(StackEvent& e, const SimPeerAction& a) { e.SetU16(6, a.startHandle).SetU16(8, a.endHandle); }
void HandleOnly(StackEvent& e, const SimPeerAction& a) { e.SetU16(6, a.handle); }
// The length is stored in 16 bits, which is enough for an action that passed CheckPeerAction, as
// that admits at most 512 octets.
void Valued(StackEvent& e, const SimPeerAction& a) {
    e.SetU16(6, a.handle).SetU16(8, static_cast<uint16_t>(a.value.size())).SetBlock(12, a.value);
}
// The size field counts the octets of the type, so it tells a 16-bit UUID (2) from a 128-bit one
// (16).
void Typed(StackEvent& e, const SimPeerAction& a) {
    Range(e, a);
    e.SetBlock(12, a.type).SetU8(16, static_cast<uint8_t>(a.type.size()));
}

struct RequestRow {
    uint8_t opCode;
    RequestWriter write;
};

// This table is also the list of op codes CheckPeerAction accepts, so adding a row is enough to
// make a new request both valid and runnable.
const RequestRow kRequests[] = {
    {att::kExchangeMtuInd, [](StackEvent& e, const SimPeerAction& a) { e.SetU16(6, a.mtu); }},
    {att::kSrvFindByTypeValueInd,
     [](StackEvent& e, const SimPeerAction& a) {
         Range(e, a);
         // The type is read low octet first: 00 28 gives 0x2800. Fewer than two octets give 0, and
         // octets after the second are not used.
         const uint16_t type = a.type.size() >= 2 ? static_cast<uint16_t>(a.type[0] | a.type[1] << 8) : 0;
         e.SetU16(10, type).SetU16(12, static_cast<uint16_t>(a.value.size())).SetBlock(16, a.value);
     }},
    {att::kSrvReadByTypeInd, Typed},
    {att::kSrvFindInfoInd, Range},
    {att::kSrvReadInd, HandleOnly},
    {att::kSrvReadByGroupTypeInd, Typed},
    {att::kSrvWriteInd, Valued},
    {att::kSrvReadBlobInd, [](StackEvent& e, const SimPeerAction& a) { e.SetU16(6, a.handle).SetU16(8, a.offset); }},
    {att::kSrvReadMultipleInd,
     [](StackEvent& e, const SimPeerAction& a) {
         // Each handle takes two octets, low one first: 0x0003 and 0x0102 become 03 00 02 01. The
         // count field holds the number of handles, here 2, not the 4 octets.
         std::vector<uint8_t> handles;
         for (uint16_t handle : a.handles) {
             handles.push_back(static_cast<uint8_t>(handle));
             handles.push_back(static_cast<uint8_t>(handle >> 8));
         }
         e.SetU16(6, static_cast<uint16_t>(a.handles.size())).SetBlock(8, std::move(handles));
     }},
    {att::kSrvPrepareWriteInd,
     [](StackEvent& e, const SimPeerAction& a) {
         e.SetU16(6, a.handle).SetU16(8, a.offset).SetU16(10, static_cast<uint16_t>(a.value.size())).SetBlock(12, a.value);
     }},
    {att::kSrvExecuteWriteInd, [](StackEvent& e, const SimPeerAction& a) { e.SetU8(6, a.flags); }},
    {att::kSrvWriteCommandInd, Valued},
    {att::kSrvSignedWriteCommandInd,
     [](StackEvent& e, const SimPeerAction& a) {
         Valued(e, a);
         e.SetU16(16, a.signatureResult);
     }},
};

// Returns null for an op code without a row; the check turns that into a message, the run into no
// record at all.
const RequestRow* RequestOf(uint8_t opCode) {
    for (const RequestRow& row : kRequests)
        if (row.opCode == opCode) return &row;
    return nullptr;
}

StackEvent* HandleValue(uint8_t opCode, const SimPeerAction& a) {
    StackEvent* event = Att(opCode);
    if (event != nullptr)
        event->SetU16(6, a.handle).SetU16(8, static_cast<uint16_t>(a.value.size())).SetBlock(12, a.value);
    return event;
}

}  // namespace

std::string CheckPeerAction(const SimPeerAction& action) {
    if (action.value.size() > kMaxAttributeValue) return "a value has at most 512 octets";
    if (action.kind == SimPeerActionKind::kServerRequest && RequestOf(action.opCode) == nullptr)
        return "no server request has op code " + std::to_string(action.opCode);
    // The kinds are tested as a range, so a new kind with a value above kConnectionUpdate is
    // refused until this bound is moved.
    if (action.kind < SimPeerActionKind::kConnectLe || action.kind > SimPeerActionKind::kConnectionUpdate)
        return "no such action";
    return "";
}

// Does not call CheckPeerAction itself. The peer's address is read here, so a delayed action uses
// the state as it is when it runs.
void RunPeerAction(const SimPeerAction& a) {
    SimStack& sim = SimStack::Get();
    const std::array<uint8_t, 6> address = PeerAddress();
    switch (a.kind) {
        case SimPeerActionKind::kConnectLe:
            // The channel is set before the records are queued, so code reacting to them already
            // finds it.
            sim.SetState("ATT_GetAtt_lcid", {kLeAttChannel});
            sim.Push(records::AttConnectInd(address.data()));
            sim.Push(records::HciLeConnectionComplete(0, PeerAddressType(), address.data()));
            break;
        case SimPeerActionKind::kConnectBrEdr: {
            sim.SetState("ATT_GetAtt_lcid", {kBrEdrAttChannel});
            StackEvent* event = Att(att::kConnectBrEdrInd);
            // The address takes octets 4 to 9 and so overwrites the channel that Att put at offset
            // 4.
            if (event != nullptr) event->SetBytes(4, address.data(), address.size());
            sim.Push(event);
            break;
        }
        case SimPeerActionKind::kDisconnect: {
            // Built before the channel state is cleared; afterwards Att would store channel 0
            // instead of the one being disconnected.
            StackEvent* event = Att(att::kDisconnectInd);
            sim.SetState("ATT_GetAtt_lcid", {0});
            sim.SetState("HCI_GetIsEncrypted", {0});
            sim.Push(event);
            StackEvent* down = MakeHciStatusEvent(::stack::hci_op::kDisconnectionComplete, 0);
            // The action's status serves as the reason, while the record's own status stays 0:
            // status 0x08 gives reason 0x08, status 0 gives 0x13.
            if (down != nullptr) down->SetU8(8, a.status != 0 ? a.status : kRemoteUserTerminated);
            sim.Push(down);
            break;
        }
        case SimPeerActionKind::kNotify: sim.Push(HandleValue(att::kCltHandleValueNotification, a)); break;
        case SimPeerActionKind::kIndicate: sim.Push(HandleValue(att::kCltHandleValueInd, a)); break;
        case SimPeerActionKind::kServerRequest: {
            const RequestRow* row = RequestOf(a.opCode);
            StackEvent* event = row != nullptr ? Att(a.opCode) : nullptr;
            // Covers both an op code without a row and a failed allocation; past this line row is
            // not null.
            if (event == nullptr) break;
            row->write(*event, a);
            sim.Push(event);
            break;
        }
        case SimPeerActionKind::kTransactionTimeout: sim.Push(records::AttTransactionTimeout()); break;
        case SimPeerActionKind::kLtkRequest: {
            StackEvent* event = AllocateStackEvent(kModuleSecLe, ::stack::sec_op::kLeLongTermKeyRequestInd);
            if (event == nullptr) break;
            event->SetBytes(4, address.data(), address.size())
                .SetU8(10, PeerAddressType())
                .SetU16(18, a.ediv)
                .SetBytes(20, a.rand.data(), a.rand.size());
            sim.Push(event);
            break;
        }
        case SimPeerActionKind::kEncryptionChange:
            // Any status other than 0 marks the link as not encrypted, even if it was encrypted
            // before.
            sim.SetState("HCI_GetIsEncrypted", {a.status == 0 ? 1 : 0});
            sim.Push(MakeHciStatusEvent(::stack::hci_op::kEncryptionChange, a.status));
            break;
        case SimPeerActionKind::kConnectionUpdate: {
            StackEvent* event = AllocateStackEvent(kModuleL2cap, ::stack::l2cap_op::kLeConnectionUpdateInd);
            if (event == nullptr) break;
            std::vector<uint8_t> parameters;
            // The order of this list is the layout of the block, each value low octet first: 24,
            // 40, 0 and 500 become 18 00 28 00 00 00 F4 01.
            for (uint16_t value : {a.intervalMin, a.intervalMax, a.latency, a.timeout}) {
                parameters.push_back(static_cast<uint8_t>(value));
                parameters.push_back(static_cast<uint8_t>(value >> 8));
            }
            event->SetBlock(12, std::move(parameters));
            sim.Push(event);
            break;
        }
    }
}

// The connection is run inside this call, so its records are queued before it returns. Disabling
// advertising queues nothing. Only the kind is set, as kConnectLe takes the address from the
// states and reads no other field of the action.
void Answer(Tag<E::HCI_leSetAdvertiseEnable>, uint8_t enable) {
    if (enable == 0 || SimStack::Get().PeekState(kStatePeerConnectsOnAdvertising) == 0) return;
    SimPeerAction connect;
    connect.kind = SimPeerActionKind::kConnectLe;
    RunPeerAction(connect);
}

}  // namespace sim
