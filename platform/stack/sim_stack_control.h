// The test control interface of the simulated protocol stack (sim_stack.so).
// The controls are exports of the stack module itself, so a test reaches the
// very stack the plug-in binds: load the module by name (or take the handle
// the stack binding holds) and bind SimStackControl to it.
//
// What the controls offer:
//   - the call journal: every export call with its key and decoded arguments;
//   - results: a fixed result for an export (a refused request, say);
//   - state values read by the stack's getters (MTU, lcid, security flags...),
//     named after the getter export, with optional sequences (1, 1, 0, ...);
//   - events: push a record into its module's queue, now or after a delay;
//     signal a queue's second (even-slot) event; react to a call of an export
//     with copies of given records, after a delay; switch the default answers
//     of an export off;
//   - an observer that sees every journal entry and the module's unload;
//   - reactions only to calls whose argument has a given value;
//   - the peer (opt-in; while none is set every export keeps the answers
//     above): its GATT database served to the client exports, its SDP
//     records, its advertisers while the tester scans, and scripted actions
//     of the peer now or after a delay (sim_peer_types.h for the data,
//     sim_peer_att.h, sim_peer_sdp.h, sim_peer_advertising.h and
//     sim_peer_actions.h for the behaviour); the tester's local SDP records.
//
// Refused input (a null pointer, an unknown name, a bad set of rows) sets
// LastError and changes nothing.
//
// OWNERSHIP: records passed to PushEvent and React belong to the stack from
// the call on (a refused record is released). Journal entries are copies.
//
// THREAD-SAFETY: every control may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/library.h"
#include "platform/stack/sim_peer_types.h"
#include "stack/stack_defs.h"

class StackEvent;

namespace sim {

// One decoded argument of a call: integers by value; texts and strings by a
// copy of their characters; other pointers by address, and with a copy of
// the octets they point to where the export fixes their size (the table of
// sim_stack_arg_octets.h; keys included: the journal is in-memory test data,
// never logged or written anywhere).
struct SimArg {
    std::string type;                 // "u8", "u16", "u32", "i32", "uptr", "bool", "text", "string", "pointer"
    uint64_t value = 0;               // the integer, or the address (texts too)
    std::optional<std::string> text;  // "text" (non-null) and "string" arguments
    std::optional<std::vector<uint8_t>> octets;  // pointed-to octets of a sized, non-null pointer
};

struct SimCall {
    uint64_t sequence = 0;            // 1, 2, ... in call order since the last reset
    std::string name;
    bool keyNull = false;
    std::string key;                  // a copy of the key text
    uintptr_t keyAddress = 0;         // the key pointer as passed
    std::vector<SimArg> args;
};

// Observer: called with every journal entry (before it is in the journal),
// and with null once when the module is being unloaded. Runs on the calling
// thread with no lock of the stack held, so calls of several threads may
// overlap; once SimStack_SetObserver or SimStack_Reset has returned, the
// replaced observer runs nowhere (it may replace itself without waiting).
using SimObserverFn = void (*)(void* context, const SimCall* call);

// Export names of the controls.
inline constexpr const char* kControlNames[] = {
    "SimStack_Reset",          "SimStack_Journal",       "SimStack_ClearJournal", "SimStack_SetResult",
    "SimStack_ClearResult",    "SimStack_SetState",      "SimStack_SetStateSequence", "SimStack_GetState",
    "SimStack_PushEvent",      "SimStack_SignalSecond",  "SimStack_React",        "SimStack_SetDefaultAnswer",
    "SimStack_QueueSize",      "SimStack_WaitQueued",    "SimStack_SetObserver",  "SimStack_Variant",
    "SimStack_LastError",      "SimStack_AddLeSecurityInfo",
    "SimStack_ReactWhen",      "SimStack_SetPeerDatabase", "SimStack_UsePeer",     "SimStack_PeerDatabase",
    "SimStack_SetPeerSdpRecords", "SimStack_LocalSdpRecords", "SimStack_PeerAction", "SimStack_SetAdvertisers",
};

namespace fn {
using Reset = void (*)();
using Journal = void (*)(std::vector<SimCall>* out);
using ClearJournal = void (*)();
using SetResult = int (*)(const char* exportName, int64_t value);
using ClearResult = void (*)(const char* exportName);
using SetState = int (*)(const char* stateName, int64_t value);
using SetStateSequence = int (*)(const char* stateName, const int64_t* values, std::size_t count);
using GetState = int64_t (*)(const char* stateName);
using PushEvent = int (*)(StackEvent* event, uint32_t delayMs);
using SignalSecond = int (*)(int queue);
using React = int (*)(const char* exportName, StackEvent* const* events, std::size_t count, uint32_t delayMs,
                      int replaceDefault);
using SetDefaultAnswer = int (*)(const char* exportName, int on);
using QueueSize = std::size_t (*)(int queue);
using WaitQueued = int (*)(int queue, std::size_t count, uint32_t timeoutMs);
using SetObserver = void (*)(SimObserverFn observer, void* context);
using Variant = const char* (*)();
using LastError = void (*)(std::string* out);
using AddLeSecurityInfo = void (*)(const ::stack::LeSecurityInfo* info);
using ReactWhen = int (*)(const char* exportName, std::size_t argIndex, uint64_t value, StackEvent* const* events,
                          std::size_t count, uint32_t delayMs, int replaceDefault);
using SetPeerDatabase = int (*)(const std::vector<SimPeerAttribute>* rows);
using UsePeer = int (*)(const char* name);
using PeerDatabase = int (*)(std::vector<SimPeerAttribute>* out);
using SetPeerSdpRecords = int (*)(const std::vector<SimSdpRecord>* records);
using LocalSdpRecords = void (*)(std::vector<SimSdpRecord>* out);
using PeerAction = int (*)(const SimPeerAction* action, uint32_t delayMs);
using SetAdvertisers = int (*)(const std::vector<SimAdvertiser>* advertisers);
}  // namespace fn

// Binds the controls of a loaded simulated stack. All members are no-ops
// (or give empty results) when the module lacks them; valid() tells.
class SimStackControl {
public:
    explicit SimStackControl(os::Module module) { Bind(module); }

    bool valid() const { return reset_ != nullptr; }

    // Back to the start state: journal, queues (queued records released),
    // results, states, reactions, default answers, observer, LE key list.
    void Reset() const { if (reset_) reset_(); }
    std::vector<SimCall> Journal() const {
        std::vector<SimCall> out;
        if (journal_) journal_(&out);
        return out;
    }
    // The journal entries of one export.
    std::vector<SimCall> Calls(const std::string& name) const {
        std::vector<SimCall> out;
        for (SimCall& call : Journal())
            if (call.name == name) out.push_back(std::move(call));
        return out;
    }
    void ClearJournal() const { if (clearJournal_) clearJournal_(); }
    // False for a name that is not an export with a result.
    bool SetResult(const std::string& name, int64_t value) const {
        return setResult_ && setResult_(name.c_str(), value) != 0;
    }
    void ClearResult(const std::string& name) const { if (clearResult_) clearResult_(name.c_str()); }
    // False for an unknown state name.
    bool SetState(const std::string& name, int64_t value) const {
        return setState_ && setState_(name.c_str(), value) != 0;
    }
    // Successive reads take the values in order; the last one stays.
    bool SetStateSequence(const std::string& name, const std::vector<int64_t>& values) const {
        return setStateSequence_ && setStateSequence_(name.c_str(), values.data(), values.size()) != 0;
    }
    int64_t GetState(const std::string& name) const { return getState_ ? getState_(name.c_str()) : 0; }
    // Queues the record in its module's queue (after delayMs of system time);
    // false (record released, LastError set) for a null record or a module id
    // without a stack queue.
    bool PushEvent(StackEvent* event, uint32_t delayMs = 0) const {
        return pushEvent_ && pushEvent_(event, delayMs) != 0;
    }
    bool SignalSecond(::stack::StackQueue queue) const {
        return signalSecond_ && signalSecond_(static_cast<int>(queue)) != 0;
    }
    // Every accepted call of the export queues copies of the records (after
    // delayMs); replaceDefault switches the export's default answer off.
    bool React(const std::string& name, const std::vector<StackEvent*>& events, uint32_t delayMs = 0,
               bool replaceDefault = false) const {
        return react_ && react_(name.c_str(), events.data(), events.size(), delayMs, replaceDefault ? 1 : 0) != 0;
    }
    bool SetDefaultAnswer(const std::string& name, bool on) const {
        return setDefaultAnswer_ && setDefaultAnswer_(name.c_str(), on ? 1 : 0) != 0;
    }
    std::size_t QueueSize(::stack::StackQueue queue) const {
        return queueSize_ ? queueSize_(static_cast<int>(queue)) : 0;
    }
    // Blocks until the queue holds at least count records (system time); false on time-out.
    bool WaitQueued(::stack::StackQueue queue, std::size_t count, uint32_t timeoutMs) const {
        return waitQueued_ && waitQueued_(static_cast<int>(queue), count, timeoutMs) != 0;
    }
    void SetObserver(SimObserverFn observer, void* context) const {
        if (setObserver_) setObserver_(observer, context);
    }
    // "full" for sim_stack.so, "lite" for the variant with exports left out.
    std::string Variant() const { return variant_ ? variant_() : std::string(); }
    // The last refused control or call, "" when none since the reset.
    std::string LastError() const {
        std::string out;
        if (lastError_) lastError_(&out);
        return out;
    }
    void AddLeSecurityInfo(const ::stack::LeSecurityInfo& info) const {
        if (addLeSecurityInfo_) addLeSecurityInfo_(&info);
    }
    // React, but only to calls whose argument argIndex (0 = the first after
    // the key) equals value (an integer, or a pointer's address).
    bool ReactWhen(const std::string& name, std::size_t argIndex, uint64_t value, const std::vector<StackEvent*>& events,
                   uint32_t delayMs = 0, bool replaceDefault = false) const {
        return reactWhen_ &&
               reactWhen_(name.c_str(), argIndex, value, events.data(), events.size(), delayMs, replaceDefault ? 1 : 0) != 0;
    }

    // ---- the peer (sim_peer_database.h, sim_peer_att.h) ----
    // The peer serves these attributes; false (LastError, nothing changed)
    // for a bad set (handles zero or not ascending, a type not of 2 or 16
    // octets, a value beyond 512 octets).
    bool SetPeerDatabase(const std::vector<SimPeerAttribute>& rows) const {
        return setPeerDatabase_ && setPeerDatabase_(&rows) != 0;
    }
    // A built-in peer ("demo"), or "" for none; false (LastError) for another name.
    bool UsePeer(const std::string& name) const { return usePeer_ && usePeer_(name.c_str()) != 0; }
    // The peer's attributes as they are now (writes change them); nullopt without a peer.
    std::optional<std::vector<SimPeerAttribute>> PeerDatabase() const {
        std::vector<SimPeerAttribute> rows;
        if (!peerDatabase_ || peerDatabase_(&rows) == 0) return std::nullopt;
        return rows;
    }

    // The peer acts now or after delayMs of system time (sim_peer_actions.h);
    // false (LastError, nothing queued) for an action that cannot run.
    bool PeerAction(const SimPeerAction& action, uint32_t delayMs = 0) const {
        return peerAction_ && peerAction_(&action, delayMs) != 0;
    }

    // The devices that advertise while the tester scans (sim_peer_advertising.h),
    // in place of the peer; false (LastError, nothing changed) for data or a
    // scan response beyond 31 octets.
    bool SetAdvertisers(const std::vector<SimAdvertiser>& advertisers) const {
        return setAdvertisers_ && setAdvertisers_(&advertisers) != 0;
    }

    // ---- SDP (sim_peer_sdp.h) ----
    // The peer's raw service records, served after those of its database;
    // false (LastError, nothing changed) for attributes that are not ID/value
    // pairs with ascending IDs, or a handle twice.
    bool SetPeerSdpRecords(const std::vector<SimSdpRecord>& records) const {
        return setPeerSdpRecords_ && setPeerSdpRecords_(&records) != 0;
    }
    // The tester's own records listed by AddSDPRecord (100 octets each).
    std::vector<SimSdpRecord> LocalSdpRecords() const {
        std::vector<SimSdpRecord> out;
        if (localSdpRecords_) localSdpRecords_(&out);
        return out;
    }

private:
    void Bind(os::Module module) {
        reset_ = os::GetProc<fn::Reset>(module, "SimStack_Reset");
        journal_ = os::GetProc<fn::Journal>(module, "SimStack_Journal");
        clearJournal_ = os::GetProc<fn::ClearJournal>(module, "SimStack_ClearJournal");
        setResult_ = os::GetProc<fn::SetResult>(module, "SimStack_SetResult");
        clearResult_ = os::GetProc<fn::ClearResult>(module, "SimStack_ClearResult");
        setState_ = os::GetProc<fn::SetState>(module, "SimStack_SetState");
        setStateSequence_ = os::GetProc<fn::SetStateSequence>(module, "SimStack_SetStateSequence");
        getState_ = os::GetProc<fn::GetState>(module, "SimStack_GetState");
        pushEvent_ = os::GetProc<fn::PushEvent>(module, "SimStack_PushEvent");
        signalSecond_ = os::GetProc<fn::SignalSecond>(module, "SimStack_SignalSecond");
        react_ = os::GetProc<fn::React>(module, "SimStack_React");
        setDefaultAnswer_ = os::GetProc<fn::SetDefaultAnswer>(module, "SimStack_SetDefaultAnswer");
        queueSize_ = os::GetProc<fn::QueueSize>(module, "SimStack_QueueSize");
        waitQueued_ = os::GetProc<fn::WaitQueued>(module, "SimStack_WaitQueued");
        setObserver_ = os::GetProc<fn::SetObserver>(module, "SimStack_SetObserver");
        variant_ = os::GetProc<fn::Variant>(module, "SimStack_Variant");
        lastError_ = os::GetProc<fn::LastError>(module, "SimStack_LastError");
        addLeSecurityInfo_ = os::GetProc<fn::AddLeSecurityInfo>(module, "SimStack_AddLeSecurityInfo");
        reactWhen_ = os::GetProc<fn::ReactWhen>(module, "SimStack_ReactWhen");
        setPeerDatabase_ = os::GetProc<fn::SetPeerDatabase>(module, "SimStack_SetPeerDatabase");
        usePeer_ = os::GetProc<fn::UsePeer>(module, "SimStack_UsePeer");
        peerDatabase_ = os::GetProc<fn::PeerDatabase>(module, "SimStack_PeerDatabase");
        setPeerSdpRecords_ = os::GetProc<fn::SetPeerSdpRecords>(module, "SimStack_SetPeerSdpRecords");
        localSdpRecords_ = os::GetProc<fn::LocalSdpRecords>(module, "SimStack_LocalSdpRecords");
        peerAction_ = os::GetProc<fn::PeerAction>(module, "SimStack_PeerAction");
        setAdvertisers_ = os::GetProc<fn::SetAdvertisers>(module, "SimStack_SetAdvertisers");
    }

    fn::Reset reset_ = nullptr;
    fn::Journal journal_ = nullptr;
    fn::ClearJournal clearJournal_ = nullptr;
    fn::SetResult setResult_ = nullptr;
    fn::ClearResult clearResult_ = nullptr;
    fn::SetState setState_ = nullptr;
    fn::SetStateSequence setStateSequence_ = nullptr;
    fn::GetState getState_ = nullptr;
    fn::PushEvent pushEvent_ = nullptr;
    fn::SignalSecond signalSecond_ = nullptr;
    fn::React react_ = nullptr;
    fn::SetDefaultAnswer setDefaultAnswer_ = nullptr;
    fn::QueueSize queueSize_ = nullptr;
    fn::WaitQueued waitQueued_ = nullptr;
    fn::SetObserver setObserver_ = nullptr;
    fn::Variant variant_ = nullptr;
    fn::LastError lastError_ = nullptr;
    fn::AddLeSecurityInfo addLeSecurityInfo_ = nullptr;
    fn::ReactWhen reactWhen_ = nullptr;
    fn::SetPeerDatabase setPeerDatabase_ = nullptr;
    fn::UsePeer usePeer_ = nullptr;
    fn::PeerDatabase peerDatabase_ = nullptr;
    fn::SetPeerSdpRecords setPeerSdpRecords_ = nullptr;
    fn::LocalSdpRecords localSdpRecords_ = nullptr;
    fn::PeerAction peerAction_ = nullptr;
    fn::SetAdvertisers setAdvertisers_ = nullptr;
};

// State names besides the getters' (each getter export names its own state).
inline constexpr const char* kStatePeerMtu = "PeerMtu";            // the peer's ATT MTU for the exchange
inline constexpr const char* kStateHciVersion = "HciVersion";      // reported by Read Local Version (6)
inline constexpr const char* kStateBdAddr = "BdAddr";              // controller address, 48 bits, octet 0 lowest
inline constexpr const char* kStatePeerAddress = "PeerAddress";    // the peer's address, 48 bits, octet 0 lowest
inline constexpr const char* kStatePeerAddressType = "PeerAddressType";  // 0 public, 1 random
inline constexpr const char* kStateAdvertisingIntervalMs = "AdvertisingIntervalMs";  // between reports (20)
inline constexpr const char* kStatePeerConnectsOnAdvertising = "PeerConnectsOnAdvertising";  // 1: LE connect on advertising
inline constexpr const char* kStateEncryptionChangeStatus = "EncryptionChangeStatus";  // status of the encryption change (0)
inline constexpr const char* kStateAccessResult = "AccessResult";  // result octet of the access confirmations (1)

}  // namespace sim
