// The test controls of the peer: conditional reactions, the peer's database,
// its SDP records, advertisers and actions (see sim_stack_control.h).
#include "platform/stack/sim_peer_actions.h"
#include "platform/stack/sim_peer_advertising.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_peer_sdp.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

// Default visibility keeps these functions in the library's export table even when the rest is
// built with hidden symbols.
#define KV_SIM_API __attribute__((visibility("default")))

namespace sim {

// Ends scanning and nothing else here: the database, the SDP records and the advertisers stay set
// until ResetPeerModels().
void StopPeerModels() { Advertising::Get().StopScan(); }

// PeerDatabase::Reset() reads the environment again, so a built-in peer named there is back after
// this call, while the SDP records end up empty.
void ResetPeerModels() {
    PeerDatabase::Get().Reset();
    SdpModel::Get().Reset();
    Advertising::Get().Reset();
}

}  // namespace sim

extern "C" {

// Returns 1 when the reaction is stored, 0 when it is refused. A null events pointer means an
// empty list, whatever count says.
KV_SIM_API int SimStack_ReactWhen(const char* name, std::size_t argIndex, uint64_t value, StackEvent* const* events,
                                  std::size_t count, uint32_t delayMs, int replaceDefault) {
    std::vector<StackEventPtr> owned;
    // The raw pointers are wrapped before the name is checked, so a call refused for a null name
    // has taken the events as well.
    for (std::size_t i = 0; events != nullptr && i < count; ++i) owned.emplace_back(events[i]);
    if (name == nullptr) {
        sim::SimStack::Get().SetError("ReactWhen: null export name");
        return 0;
    }
    return sim::SimStack::Get().ReactWhen(name, argIndex, value, std::move(owned), delayMs, replaceDefault != 0) ? 1
                                                                                                             : 0;
}

// The rows are copied, so the caller keeps its vector and may change it afterwards.
KV_SIM_API int SimStack_SetPeerDatabase(const std::vector<sim::SimPeerAttribute>* rows) {
    if (rows == nullptr) {
        sim::SimStack::Get().SetError("SetPeerDatabase: null rows");
        return 0;
    }
    return sim::PeerDatabase::Get().Set(*rows) ? 1 : 0;
}

// An empty name is valid and removes the peer; a null one is an error.
KV_SIM_API int SimStack_UsePeer(const char* name) {
    if (name == nullptr) {
        sim::SimStack::Get().SetError("UsePeer: null name");
        return 0;
    }
    return sim::PeerDatabase::Get().Use(name) ? 1 : 0;
}

// Returns 0 without touching out when no peer is set. With a peer, a null out still gives 1, so
// the call can serve as a plain presence test.
KV_SIM_API int SimStack_PeerDatabase(std::vector<sim::SimPeerAttribute>* out) {
    std::optional<std::vector<sim::SimPeerAttribute>> rows = sim::PeerDatabase::Get().Rows();
    if (!rows) return 0;
    if (out != nullptr) *out = std::move(*rows);
    return 1;
}

KV_SIM_API int SimStack_SetPeerSdpRecords(const std::vector<sim::SimSdpRecord>* records) {
    if (records == nullptr) {
        sim::SimStack::Get().SetError("SetPeerSdpRecords: null records");
        return 0;
    }
    return sim::SdpModel::Get().SetPeerRecords(*records) ? 1 : 0;
}

KV_SIM_API void SimStack_LocalSdpRecords(std::vector<sim::SimSdpRecord>* out) {
    if (out != nullptr) *out = sim::SdpModel::Get().LocalRecords();
}

// The action is checked at the call, so a bad one is reported through the return value and not
// after the delay.
KV_SIM_API int SimStack_PeerAction(const sim::SimPeerAction* action, uint32_t delayMs) {
    sim::SimStack& stack = sim::SimStack::Get();
    if (action == nullptr) {
        stack.SetError("PeerAction: null action");
        return 0;
    }
    const std::string problem = sim::CheckPeerAction(*action);
    if (!problem.empty()) {
        stack.SetError("PeerAction: " + problem);
        return 0;
    }
    // The lambda holds its own copy because the caller's action may be gone by the time the delay
    // has passed.
    stack.After(delayMs, [copy = *action] { sim::RunPeerAction(copy); });
    return 1;
}

KV_SIM_API int SimStack_SetAdvertisers(const std::vector<sim::SimAdvertiser>* advertisers) {
    if (advertisers == nullptr) {
        sim::SimStack::Get().SetError("SetAdvertisers: null advertisers");
        return 0;
    }
    return sim::Advertising::Get().Set(*advertisers) ? 1 : 0;
}

}  // extern "C"
