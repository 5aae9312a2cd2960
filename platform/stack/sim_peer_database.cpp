/*
 * Holds the one peer database behind a lock and decides which attribute rows it serves. Rows come
 * from a test through Set(), from a name through Use() or from the environment through Reset(),
 * which the constructor also runs. These paths share state_, where an empty optional means that no
 * peer is set. Set() validates before it takes the lock, so a refused set leaves the old rows and
 * their prepared writes in place.
 */
#include "platform/stack/sim_peer_database.h"

#include <cstdio>
#include <cstdlib>

#include "platform/common/line_escape.h"
#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_stack_core.h"

namespace sim {

namespace {

// Adding a name here makes IsBuiltInPeer() and the stderr line accept it, but Use() compares with
// kDemoPeerName and Reset() installs DemoPeer(), so both need a change too.
constexpr const char* kBuiltInPeers[] = {kDemoPeerName};

bool IsBuiltInPeer(const std::string& name) {
    for (const char* peer : kBuiltInPeers) {
        if (name == peer) return true;
    }
    return false;
}

// The 128-bit service of the demo peer and its two characteristics, lowest
// octet first.
std::vector<uint8_t> DemoUuid(uint8_t last) {
    return {0x76, 0x72, 0x65, 0x53, 0x72, 0x65, 0x65, 0x50, 0x65, 0x6E, 0x61, 0x76, 0x6C, 0x6F, 0x4B, last};
}

// "0x" and four digits plus the terminator take 7 of the 8 characters.
std::string HandleText(uint16_t handle) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", handle);
    return text;
}

}  // namespace

std::string UnknownPeerVariableText(const char* value) {
    // The null test must come first, since IsBuiltInPeer() builds a std::string from the pointer.
    if (value == nullptr || IsBuiltInPeer(value)) return "";
    std::string shown;
    const std::string text(value);
    for (std::size_t i = 0; i < text.size();) {
        // A kept length of 0 means the octet at i cannot be shown as it is: it is escaped alone
        // and the scan moves on by one. Otherwise the whole kept run is copied.
        const std::size_t kept = line_escape::KeptLength(text.data(), i, text.size());
        if (kept == 0) {
            line_escape::AppendEscape(shown, static_cast<unsigned char>(text[i++]));
        } else {
            shown.append(text, i, kept);
            i += kept;
        }
    }
    std::string peers;
    for (const char* peer : kBuiltInPeers) peers += (peers.empty() ? "" : ", ") + std::string(peer);
    return "sim_stack: " + std::string(kPeerVariable) + "=\"" + shown +
           "\" names no built-in peer, so the stack runs without a peer; the built-in peers: " + peers;
}

PeerDatabase& PeerDatabase::Get() {
    static PeerDatabase database;
    return database;
}

// Reset() works on this object directly and not through Get(), which would re-enter the
// initialization of the static.
PeerDatabase::PeerDatabase() { Reset(); }

std::string PeerDatabase::Check(const std::vector<SimPeerAttribute>& rows) {
    // Starts below the lowest valid handle. The comparison is strict, so 3, 5, 5 is refused at the
    // second 5, while gaps such as 3, 9 are fine.
    uint32_t previous = 0;
    for (const SimPeerAttribute& row : rows) {
        const std::string at = "attribute " + HandleText(row.handle);
        if (row.handle == 0) return "handle 0 is not an attribute handle";
        if (row.handle <= previous) return "handles are not ascending at " + at;
        if (row.type.size() != 2 && row.type.size() != 16) return at + ": a type has 2 or 16 octets";
        if (row.value.size() > kMaxAttributeValue) return at + ": a value has at most 512 octets";
        previous = row.handle;
    }
    return "";
}

std::vector<SimPeerAttribute> PeerDatabase::DemoPeer() {
    using namespace gatt;
    // Octets count up from 0 to 59, so a part read at offset 22 starts with 22 and a wrong offset
    // shows in the data.
    std::vector<uint8_t> longValue(60);
    for (std::size_t i = 0; i < longValue.size(); ++i) longValue[i] = static_cast<uint8_t>(i);
    // The handles in the margin follow from the order of the calls: a service or descriptor takes
    // one, a characteristic two. A row inserted in the middle shifts those after it.
    return PeerBuilder()
        .Service(Uuid16(0x1800))                                               // 0x0001
        .Characteristic(Uuid16(0x2A00), kRead, Octets("Kolvane Peer"))         // 0x0002, 0x0003
        .Characteristic(Uuid16(0x2A01), kRead, {0x00, 0x00})                   // 0x0004, 0x0005
        .Service(Uuid16(0x1801))                                               // 0x0006
        .Characteristic(Uuid16(0x2A05), kIndicate, {0x01, 0x00, 0xFF, 0xFF},   // 0x0007, 0x0008
                        SimAccess::kNotPermitted)
        .Descriptor(Uuid16(kClientConfiguration), {0x00, 0x00}, SimAccess::kOpen, SimAccess::kOpen)  // 0x0009
        .Service(Uuid16(0x180F))                                               // 0x000A
        .Characteristic(Uuid16(0x2A19), kRead | kNotify, {100})                // 0x000B, 0x000C
        .Descriptor(Uuid16(kClientConfiguration), {0x00, 0x00}, SimAccess::kOpen, SimAccess::kOpen)  // 0x000D
        .Service(DemoUuid(0x00))                                               // 0x000E
        .Characteristic(DemoUuid(0x01), kRead | kWrite, longValue, SimAccess::kOpen, SimAccess::kOpen)  // 0x000F, 0x0010
        .Descriptor(Uuid16(kUserDescription), Octets("Long value"))            // 0x0011
        .Characteristic(DemoUuid(0x02), kRead, {0x2A}, SimAccess::kAuthentication)  // 0x0012, 0x0013
        .Build();
}

bool PeerDatabase::Set(std::vector<SimPeerAttribute> rows) {
    const std::string problem = Check(rows);
    if (!problem.empty()) {
        SimStack::Get().SetError("SetPeerDatabase: " + problem);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The whole state is replaced, so writes queued against the old rows are dropped with them.
    state_ = PeerState{std::move(rows), {}};
    return true;
}

bool PeerDatabase::Use(const std::string& name) {
    if (name.empty()) {
        std::lock_guard<std::mutex> guard(lock_);
        state_.reset();
        return true;
    }
    if (name != kDemoPeerName) {
        SimStack::Get().SetError("UsePeer: no built-in peer named \"" + name + "\"");
        return false;
    }
    return Set(DemoPeer());
}

bool PeerDatabase::Present() {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.has_value();
}

std::optional<std::vector<SimPeerAttribute>> PeerDatabase::Rows() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!state_) return std::nullopt;
    return state_->rows;
}

void PeerDatabase::Reset() {
    {
        // The inner block releases the lock before Set() takes it below; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        state_.reset();
    }
    const char* chosen = std::getenv(kPeerVariable);
    if (chosen == nullptr) return;
    // The state is already cleared here, so an unknown or empty name leaves no peer.
    if (!IsBuiltInPeer(chosen)) {
        SimStack::Get().SetError(std::string(kPeerVariable) + ": no built-in peer named \"" + chosen + "\"");
        return;
    }
    Set(DemoPeer());
}

}  // namespace sim
