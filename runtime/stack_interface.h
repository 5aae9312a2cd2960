// CStackInterface: the plug-in's one binding to the protocol-stack module.
// It has Common's CStackCollection choose and load the stack, holds the
// loaded module, brings the stack up (transport callbacks, then
// RVK_InitStack) and offers one member per stack export. Every member binds
// its export by name at the moment of the call (nothing is cached) and passes
// the current ETS instance key (g_etsInstanceKey) first; when no stack is
// held or the stack lacks the export it returns the export's fixed fallback
// (stack/stack_exports.h) without a log line.
//
// One holder per process, created by the first GetInstance and never
// destroyed: threads keep its pointer across waits (a test case, a prompt
// thread, a device search across SelectStack), so it must outlive them.
// OWNERSHIP: the holder owns one loader reference of the module it holds;
// SelectStack frees a replaced module after ending it; Release frees the held
// one, but only while nothing uses the binding.
//
// Users: a UseScope marks a stretch of work that relies on the held stack
// (a test case, a prompt thread's report, a device search); every wrapper
// call counts itself while it runs. Release unloads nothing while either
// count is above zero.
//
// THREAD-SAFETY: GetInstance, SelectStack, Release and every wrapper may be
// called from any thread. SelectStack and Release each change the binding
// as the one change under way (a later selection waits for it to end; a
// Release finding one keeps the stack); no lock of the binding is held while
// a module is loaded, called or freed, since the loader's lock is taken
// there and the plug-in's detach calls Release under it. The held module is
// read atomically by the wrappers. A wrapper that runs while SelectStack
// unloads the module it bound from is not guarded (the stack module must not
// be replaced under running calls).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/common/stack_collection.h"
#include "platform/os/library.h"
#include "runtime/stack_key.h"
#include "stack/stack_exports.h"

class CStackInterface {
public:
    // The one holder (created on first use, never null); makes key the ETS
    // instance key of every following stack call.
    static CStackInterface* GetInstance(std::string key);

    // Has the collection select and load the "LE" stack (index, version);
    // a negative index selects index 0 with an empty version. A different
    // stack held before is ended (RVK_ExitStack with an empty key), given one
    // second, and unloaded. False when the selection yields no module.
    bool SelectStack(int index, const std::string& version);
    // RVK_ExitStack of the module held now, with an empty key; 0 when missing.
    uint8_t ExitReplacedStack();
    // Hands the transport callbacks to the held stack through the transport bridge.
    void PassTransportCallbacks();
    // With a module held: the transport callbacks, then the stack's RVK_InitStack(key).
    uint8_t RVK_InitStack();
    // Forwards to the transport bridge (DLL detach).
    void UnloadSnifferApi();
    // The transport bridge's re-initialisation of the bound driver.
    uint8_t ReinitialiseTransport();
    // Empties the key; when nothing uses the binding (no UseScope, no wrapper
    // call running, no SelectStack or other Release under way), unloads the
    // held module and starts a fresh collection; the holder itself stays.
    // False, with the module kept, while in use. Never waits for SelectStack
    // (it may run under the loader's lock, in the plug-in's detach).
    static bool Release();

    // Marks work that relies on the held stack while it lives.
    class UseScope {
    public:
        UseScope();
        ~UseScope();
        UseScope(const UseScope&) = delete;
        UseScope& operator=(const UseScope&) = delete;
    };
    // Live UseScopes and running wrapper calls, in the process.
    static int Users();

    // The module held now (null: no stack).
    os::Module module() const { return module_.load(std::memory_order_seq_cst); }
    CStackCollection& collection() { return *collection_; }

    // One wrapper per export of the list (kind BIND), named after it.
#define KV_STACK_WRAPPER_BIND(name, result, fallback, ...)                                  \
    result name(KV_PARAMS(__VA_ARGS__)) {                                                    \
        return Call<result, ::stack::fn::name>(#name, fallback __VA_OPT__(, ) KV_ARGS(__VA_ARGS__)); \
    }
#define KV_STACK_WRAPPER_INIT(name, result, fallback, ...)
#define KV_STACK_WRAPPER_BRIDGE(name, result, fallback, ...)
#define KV_STACK_WRAPPER(kind, name, result, fallback, ...) \
    KV_STACK_WRAPPER_##kind(name, result, fallback __VA_OPT__(, ) __VA_ARGS__)
    KV_STACK_EXPORTS(KV_STACK_WRAPPER)
#undef KV_STACK_WRAPPER
#undef KV_STACK_WRAPPER_BIND
#undef KV_STACK_WRAPPER_INIT
#undef KV_STACK_WRAPPER_BRIDGE

    // The ATT MTU that sizes every response and copy: ATT_GetMTU_SIZE clamped
    // to kMinimumAttMtu..65535 (an MTU below 23, the missing stack's 0
    // included, counts as 23).
    static constexpr uint16_t kMinimumAttMtu = 23;
    uint16_t EffectiveAttMtu() {
        return static_cast<uint16_t>(std::clamp<int32_t>(ATT_GetMTU_SIZE(), kMinimumAttMtu, 0xFFFF));
    }

private:
    CStackInterface() { collection_.emplace(std::string()); }
    ~CStackInterface() = default;
    CStackInterface(const CStackInterface&) = delete;
    CStackInterface& operator=(const CStackInterface&) = delete;

    // The binding rule: no module or no export gives the fallback; otherwise
    // the export's result for (key, arguments) unchanged.
    // Counts a call into the held module while it runs; Release waits for
    // the count (the increment comes before the module is read).
    class CallScope {
    public:
        CallScope() { callsInFlight_.fetch_add(1, std::memory_order_seq_cst); }
        ~CallScope() { callsInFlight_.fetch_sub(1, std::memory_order_seq_cst); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
    };

    template <typename Result, typename Fn, typename Fallback, typename... Args>
    Result Call(const char* name, Fallback fallback, Args... args) {
        CallScope call;
        const os::Module held = module();
        Fn entry = held ? os::GetProc<Fn>(held, name) : nullptr;
        if constexpr (std::is_void_v<Result>) {
            (void)fallback;
            if (entry != nullptr) entry(g_etsInstanceKey.Pointer(), args...);
        } else {
            if (entry == nullptr) return static_cast<Result>(fallback);
            return entry(g_etsInstanceKey.Pointer(), args...);
        }
    }

    // The change of the binding under way, if any.
    enum class Change { kNone, kSelecting, kReleasing };
    // Makes `change` the one under way, waiting for one that runs when
    // `wait`; otherwise the change already under way (kNone: it is ours).
    Change BeginChange(Change change, bool wait);
    void EndChange();
    // Ends the change begun by its owner when it goes.
    struct ChangeEnding {
        CStackInterface* self;
        ~ChangeEnding() { self->EndChange(); }
    };

    // By value; Release starts a fresh one (the old one names a freed
    // module). Used only by the change under way.
    std::optional<CStackCollection> collection_;
    std::atomic<os::Module> module_{nullptr};
    // Guards change_ only; never held while a module is loaded, called or freed.
    std::mutex changeLock_;
    std::condition_variable changeEnded_;
    Change change_ = Change::kNone;  // guarded by changeLock_

    static inline std::atomic<int> callsInFlight_{0};
    static inline std::atomic<int> scopes_{0};
};
