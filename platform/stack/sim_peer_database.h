// The peer's GATT database inside the simulated stack: the attribute rows
// the peer serves (none until a test sets some or chooses a built-in peer)
// and the peer's prepared-write queue.
//
// A set of rows is checked as a whole: handles non-zero and ascending, types
// of 2 or 16 octets, values of at most 512 octets; a bad set is refused with
// LastError and the rows before stay. Built-in peers by name: "demo" (see
// DemoPeer); "" means no peer. While no peer is set, every export keeps the
// answers it had before the peer existed.
//
// At the start and at every Reset the environment variable KV_SIM_PEER names
// the built-in peer (host runs); another name, or an empty one, gives no peer
// and LastError, and the stack's load says so in one line on stderr
// (UnknownPeerVariableText).
//
// THREAD-SAFETY: one lock guards the rows and the queue; With() runs its
// function under it (the function must not call back into this object).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/stack/sim_peer_types.h"

namespace sim {

inline constexpr const char* kPeerVariable = "KV_SIM_PEER";
inline constexpr const char* kDemoPeerName = "demo";
inline constexpr std::size_t kMaxPreparedWrites = 64;

// The line for a KV_SIM_PEER value that names no built-in peer (an empty one
// included), naming the built-in peers; "" when the value is null (unset) or
// names one.
std::string UnknownPeerVariableText(const char* value);

struct PreparedWrite {
    uint16_t handle;
    uint16_t offset;
    std::vector<uint8_t> part;
};

// The rows and the queue handed to With().
struct PeerState {
    std::vector<SimPeerAttribute> rows;
    std::vector<PreparedWrite> prepared;
};

class PeerDatabase {
public:
    static PeerDatabase& Get();

    // "" when the rows form a valid database, else what is wrong.
    static std::string Check(const std::vector<SimPeerAttribute>& rows);
    // The built-in peer "demo": GAP (Device Name "Kolvane Peer" at 0x0003),
    // GATT (Service Changed and its configuration), Battery (level and its
    // configuration) and a 128-bit service with a 60-octet read/write value,
    // its user description and a value that needs authentication.
    static std::vector<SimPeerAttribute> DemoPeer();

    // False (LastError set, nothing changed) for a bad set.
    bool Set(std::vector<SimPeerAttribute> rows);
    // False (LastError set, nothing changed) for an unknown name.
    bool Use(const std::string& name);
    bool Present();
    std::optional<std::vector<SimPeerAttribute>> Rows();
    // Back to the start state: the peer KV_SIM_PEER names, an empty queue.
    void Reset();

    // Runs f(PeerState&) under the lock; nullopt when no peer is set.
    template <typename F>
    auto With(F f) -> std::optional<decltype(f(std::declval<PeerState&>()))> {
        std::lock_guard<std::mutex> guard(lock_);
        if (!state_) return std::nullopt;
        return f(*state_);
    }

private:
    PeerDatabase();

    std::mutex lock_;
    std::optional<PeerState> state_;
};

}  // namespace sim
