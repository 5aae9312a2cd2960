// The exports of the simulated stack, generated from the stack's export list,
// its test controls and its DllMain.
//
// Every export call: is journalled (name, key, decoded arguments); with a
// null key gives the export's fallback and nothing else; otherwise takes a
// fixed result when a test set one, else the state named after the export
// (getters), else the model's result, else the generic result (0 "accepted"
// for statuses, 1 "yes" for yes/no results); a setter stores its value; an
// accepted request then queues its default answer (unless switched off) and
// the reactions a test asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_arg_octets.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"
#include "platform/stack/sim_stack_transport.h"

#define KV_SIM_API __attribute__((visibility("default")))

namespace sim {

namespace {

template <typename T>
SimArg Describe(T value) {
    SimArg arg;
    if constexpr (std::is_same_v<T, bool>) {
        arg.type = "bool";
        arg.value = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<T>) {
        arg.type = sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : std::is_signed_v<T> ? "i32" : sizeof(T) == 4 ? "u32" : "uptr";
        arg.value = static_cast<uint64_t>(value);
        if constexpr (std::is_signed_v<T>) arg.value = static_cast<uint64_t>(static_cast<int64_t>(value));
    } else if constexpr (std::is_same_v<T, const char*>) {
        arg.type = "text";
        arg.value = reinterpret_cast<uintptr_t>(value);
        if (value != nullptr) arg.text = std::string(value, strnlen(value, SimStack::kMaxTextCopy));
    } else if constexpr (std::is_same_v<T, std::string>) {
        arg.type = "string";
        arg.text = value.substr(0, SimStack::kMaxTextCopy);
    } else {
        arg.type = "pointer";
        arg.value = reinterpret_cast<uintptr_t>(reinterpret_cast<const void*>(value));
    }
    return arg;
}

template <typename... A>
int64_t FirstNumber(A... args) {
    int64_t number = 0;
    bool taken = false;
    [[maybe_unused]] auto take = [&](auto value) {
        if constexpr (std::is_integral_v<decltype(value)>) {
            if (!taken) number = static_cast<int64_t>(value);
        }
        taken = true;
    };
    (take(args), ...);
    return number;
}

template <typename R>
R FromNumber(int64_t value) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(value));
    else
        return static_cast<R>(value);
}

// The result of a call the model has no opinion on.
template <typename R, typename F>
R GenericResult(F fallback) {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        const int64_t failed = static_cast<int64_t>(fallback);
        return static_cast<R>(failed == 255 ? 0 : failed == 0 ? 1 : 0);
    }
}

// Whether the result accepts the request (a status of 0, a yes).
template <typename R, typename F>
bool Accepted(R result, F fallback) {
    if constexpr (std::is_pointer_v<R>) {
        return true;
    } else {
        const int64_t failed = static_cast<int64_t>(fallback);
        if (failed == 255) return result == 0;
        if (failed == 0) return result != 0;
        return true;
    }
}

// Copies the pointed-to octets the export's rows of kArgOctets size.
void KeepArgOctets(E id, std::vector<SimArg>& args) {
    for (const ArgOctetsRow& row : kArgOctets) {
        if (row.exportId != id || row.arg >= args.size() || args[row.arg].value == 0) continue;
        std::size_t count = row.octets;
        if (row.lengthArg != kFixedSize) count = static_cast<std::size_t>(args[row.lengthArg].value) * row.octets;
        count = std::min(count, kMaxArgOctets);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(args[row.arg].value));
        args[row.arg].octets = std::vector<uint8_t>(data, data + count);
    }
}

// The entry arrays of the ATT server responses, as the octets the response
// PDU carries: find information handle and UUID (2 or 16 octets by the
// format); find by type value found and group end handle; read by type
// handle and value (the pair length less 2); read by group type start, end
// and value (the entry length less 4). Bounded like the other copies.
void KeepEntryOctets(E id, std::vector<SimArg>& args) {
    std::size_t entryArg = 0;
    std::size_t count = 0;
    std::size_t valueOctets = 0;
    switch (id) {
        case E::ATT_srvFindInfoRsp:
            entryArg = 2, count = args[1].value, valueOctets = args[0].value == 1 ? 2 : 16;
            break;
        case E::ATT_srvFindByTypeValueRsp:
            entryArg = 1, count = args[0].value;
            break;
        case E::ATT_srvReadByTypeRsp:
            entryArg = 2, count = args[1].value, valueOctets = args[0].value >= 2 ? args[0].value - 2 : 0;
            break;
        case E::ATT_srvReadByGroupTypeRsp:
            entryArg = 2, count = args[1].value, valueOctets = args[0].value >= 4 ? args[0].value - 4 : 0;
            break;
        default:
            return;
    }
    if (args[entryArg].value == 0) return;
    std::vector<uint8_t> octets;
    const auto put16 = [&octets](uint16_t value) {
        octets.push_back(static_cast<uint8_t>(value));
        octets.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (std::size_t i = 0; i < count && octets.size() + 4 + valueOctets <= kMaxArgOctets; ++i) {
        if (id == E::ATT_srvFindInfoRsp) {
            const auto& entry = reinterpret_cast<const ::stack::AttFindInfoEntry*>(args[entryArg].value)[i];
            put16(entry.handle);
            if (entry.uuid != nullptr) octets.insert(octets.end(), entry.uuid, entry.uuid + valueOctets);
        } else if (id == E::ATT_srvFindByTypeValueRsp) {
            const auto& entry = reinterpret_cast<const ::stack::AttHandleRangeEntry*>(args[entryArg].value)[i];
            put16(entry.foundHandle);
            put16(entry.groupEndHandle);
        } else if (id == E::ATT_srvReadByTypeRsp) {
            const auto& entry = reinterpret_cast<const ::stack::AttHandleValueEntry*>(args[entryArg].value)[i];
            put16(entry.handle);
            if (entry.value != nullptr) octets.insert(octets.end(), entry.value, entry.value + valueOctets);
        } else {
            const auto& entry = reinterpret_cast<const ::stack::AttGroupValueEntry*>(args[entryArg].value)[i];
            put16(entry.startHandle);
            put16(entry.endHandle);
            if (entry.value != nullptr) octets.insert(octets.end(), entry.value, entry.value + valueOctets);
        }
    }
    args[entryArg].octets = std::move(octets);
}

template <E I, typename... A>
void AnswerAccepted(SimStack& sim, const char* name, const std::vector<SimArg>& described, A... args) {
    if (sim.DefaultAnswerOn(name, described)) {
        AnswerHciStatusCommand(name);
        Answer(Tag<I>{}, args...);
    }
    sim.RunReactions(name, described);
}

template <E I, typename R, typename F, typename... A>
R Run(const char* name, F fallback, const std::string* key, A... args) {
    SimStack& sim = SimStack::Get();
    std::vector<SimArg> described{Describe(args)...};
    KeepArgOctets(I, described);
    KeepEntryOctets(I, described);
    sim.Record(name, key, described);
    t_callKey = key;
    if constexpr (std::is_void_v<R>) {
        if (key == nullptr) {
            sim.SetError(std::string(name) + ": called with a null key");
            return;
        }
        const char* state = SimStack::StateOfSetter(name);
        if (*state != '\0') sim.SetState(state, {FirstNumber(args...)});
        ::stack::Nothing nothing;
        Compute(Tag<I>{}, nothing, args...);
        AnswerAccepted<I>(sim, name, described, args...);
    } else {
        if (key == nullptr) {
            sim.SetError(std::string(name) + ": called with a null key");
            return static_cast<R>(fallback);
        }
        R result = GenericResult<R>(fallback);
        if (std::optional<int64_t> fixed = sim.Result(name)) {
            result = FromNumber<R>(*fixed);
        } else {
            if (sim.HasState(name)) result = FromNumber<R>(sim.ReadState(name));
            Compute(Tag<I>{}, result, args...);
        }
        if (Accepted(result, fallback)) AnswerAccepted<I>(sim, name, described, args...);
        return result;
    }
}

}  // namespace

}  // namespace sim

// ---- the stack's exports ----------------------------------------------------------
#define KV_SIM_EXPORT(kind, name, result, fallback, ...)                                                       \
    extern "C" KV_SIM_API result name(const std::string* key __VA_OPT__(, ) KV_PARAMS(__VA_ARGS__)) {          \
        return ::sim::Run<::stack::ExportId::name, result>(#name, fallback, key __VA_OPT__(, ) KV_ARGS(__VA_ARGS__)); \
    }
KV_STACK_EXPORTS(KV_SIM_EXPORT)
#undef KV_SIM_EXPORT

// ---- test controls ------------------------------------------------------------------
extern "C" {

KV_SIM_API void SimStack_Reset() { sim::SimStack::Get().Reset(); }

KV_SIM_API void SimStack_Journal(std::vector<sim::SimCall>* out) {
    if (out != nullptr) *out = sim::SimStack::Get().Journal();
}

KV_SIM_API void SimStack_ClearJournal() { sim::SimStack::Get().ClearJournal(); }

KV_SIM_API int SimStack_SetResult(const char* name, int64_t value) {
    return name != nullptr && sim::SimStack::Get().SetResult(name, value) ? 1 : 0;
}

KV_SIM_API void SimStack_ClearResult(const char* name) {
    if (name != nullptr) sim::SimStack::Get().ClearResult(name);
}

KV_SIM_API int SimStack_SetState(const char* name, int64_t value) {
    return name != nullptr && sim::SimStack::Get().SetState(name, {value}) ? 1 : 0;
}

KV_SIM_API int SimStack_SetStateSequence(const char* name, const int64_t* values, std::size_t count) {
    if (name == nullptr || values == nullptr || count == 0) return 0;
    return sim::SimStack::Get().SetState(name, std::vector<int64_t>(values, values + count)) ? 1 : 0;
}

KV_SIM_API int64_t SimStack_GetState(const char* name) {
    return name != nullptr ? sim::SimStack::Get().ReadState(name) : 0;
}

KV_SIM_API int SimStack_PushEvent(StackEvent* event, uint32_t delayMs) {
    return sim::SimStack::Get().Push(event, delayMs) ? 1 : 0;
}

KV_SIM_API int SimStack_SignalSecond(int queue) {
    if (queue < 0 || queue >= stack::kStackQueueCount) return 0;
    return sim::SimStack::Get().Queue(queue).SignalSecond() ? 1 : 0;
}

KV_SIM_API int SimStack_React(const char* name, StackEvent* const* events, std::size_t count, uint32_t delayMs,
                              int replaceDefault) {
    std::vector<StackEventPtr> owned;
    for (std::size_t i = 0; events != nullptr && i < count; ++i) owned.emplace_back(events[i]);
    if (name == nullptr) return 0;
    return sim::SimStack::Get().React(name, std::move(owned), delayMs, replaceDefault != 0) ? 1 : 0;
}

KV_SIM_API int SimStack_SetDefaultAnswer(const char* name, int on) {
    return name != nullptr && sim::SimStack::Get().SetDefaultAnswer(name, on != 0) ? 1 : 0;
}

KV_SIM_API std::size_t SimStack_QueueSize(int queue) {
    if (queue < 0 || queue >= stack::kStackQueueCount) return 0;
    return sim::SimStack::Get().Queue(queue).Size();
}

KV_SIM_API int SimStack_WaitQueued(int queue, std::size_t count, uint32_t timeoutMs) {
    return sim::SimStack::Get().WaitQueued(queue, count, timeoutMs) ? 1 : 0;
}

KV_SIM_API void SimStack_SetObserver(sim::SimObserverFn observer, void* context) {
    sim::SimStack::Get().SetObserver(observer, context);
}

KV_SIM_API const char* SimStack_Variant() { return KV_SIM_STACK_VARIANT; }

KV_SIM_API void SimStack_LastError(std::string* out) {
    if (out != nullptr) *out = sim::SimStack::Get().LastError();
}

KV_SIM_API void SimStack_AddLeSecurityInfo(const stack::LeSecurityInfo* info) {
    if (info != nullptr) sim::SimStack::Get().AddLeSecurityInfo(*info);
}

// Loading and unloading: a KV_SIM_PEER that names no built-in peer is
// reported at the load; on the last free the observer hears of the unload,
// the timer stops and queued records are released.
KV_SIM_API int DllMain(void*, uint32_t reason, void*) {
    if (reason == os::kDllProcessAttach) {
        const std::string unknown = sim::UnknownPeerVariableText(std::getenv(sim::kPeerVariable));
        if (!unknown.empty()) std::fprintf(stderr, "%s\n", unknown.c_str());
    }
    if (reason == os::kDllProcessDetach) {
        sim::ReleaseTransportModel();
        sim::SimStack::Get().NotifyUnload();
        sim::SimStack::Get().Reset();
    }
    return 1;
}

}  // extern "C"
