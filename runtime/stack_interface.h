// CStackInterface: the plug-in's one binding to the protocol-stack module.
// It has Common's CStackCollection choose and load the stack, holds the
// loaded module, brings the stack up (transport callbacks, then
// RVK_InitStack) and offers one member per stack export. Every member binds
// its export by name at the moment of the call (nothing is cached) and passes
// the current ETS instance key (g_etsInstanceKey) first; when no stack is
// held or the stack lacks the export it returns the export's fixed fallback
// (runtime/stack_exports.h) without a log line.
//
// One holder per process, created by the first GetInstance and kept until
// Release. OWNERSHIP: the holder owns one loader reference of the module it
// holds; SelectStack frees a replaced module after ending it.
//
// THREAD-SAFETY: GetInstance, SelectStack and every wrapper may be called
// from any thread. SelectStack is serialised; the held module is read
// atomically by the wrappers. A wrapper that runs while SelectStack unloads
// the module it bound from is not guarded (the stack module must not be
// replaced under running calls). Release must not run concurrently with any
// other use of the binding.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/common/stack_collection.h"
#include "platform/os/library.h"
#include "runtime/stack_exports.h"
#include "runtime/stack_key.h"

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
    // Empties the key; unloads the held module and destroys the holder.
    static void Release();

    // The module held now (null: no stack).
    os::Module module() const { return module_.load(std::memory_order_acquire); }
    CStackCollection& collection() { return collection_; }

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

private:
    CStackInterface() : collection_(std::string()) {}
    ~CStackInterface() = default;
    CStackInterface(const CStackInterface&) = delete;
    CStackInterface& operator=(const CStackInterface&) = delete;

    // The binding rule: no module or no export gives the fallback; otherwise
    // the export's result for (key, arguments) unchanged.
    template <typename Result, typename Fn, typename Fallback, typename... Args>
    Result Call(const char* name, Fallback fallback, Args... args) {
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

    CStackCollection collection_;
    std::atomic<os::Module> module_{nullptr};
    std::mutex selectLock_;  // serialises SelectStack
};
