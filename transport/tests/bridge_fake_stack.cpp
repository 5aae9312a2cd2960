// A stand-in for the protocol stack's module in the bridge tests: its
// SetZtTransportCallbacks keeps the key and the 24 callbacks it is given,
// which fake_stack_received hands back.
#include <string>

#include "stack/stack_transport_callbacks.h"

// Both entry points have C linkage and default visibility, so they can be looked up by plain name
// in the built library. They share the file-level state: one call fills it, the other copies it
// out. Nothing clears it between calls, so each hand-over overwrites the pointers and raises the
// count.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Only the address of the caller's string is kept, so the string must outlive any read through it.
const std::string* g_key = nullptr;
void* g_callbacks[24] = {};
int g_calls = 0;

template <typename Fn>
void* Address(Fn fn) {
    return reinterpret_cast<void*>(fn);
}
}  // namespace

FAKE_EXPORT void SetZtTransportCallbacks(
    const std::string* key, zt::RegisterStackCallbacksFn c1, zt::StartTransportFn c2, zt::SetCallbacksEntryFn c3,
    zt::CopySettingPrefixFn c4, zt::GetSettingFn c5, zt::GetActiveSettingFn c6, zt::SendPacketFn c7,
    zt::SendPacketFn c8, zt::SendPacketFn c9, zt::HasMoreButtonFn c10, zt::SetScoBandwidthFn c11,
    zt::StartTestCaseFn c12, zt::EndTestCaseFn c13, zt::LogVerdictDescriptionFn c14, zt::LockFn c15,
    zt::ReinitialiseFn c16, zt::IntQueryFn c17, zt::IntQueryFn c18, zt::IntQueryFn c19, zt::IntQueryFn c20,
    zt::IntQueryFn c21, zt::HandlePacketFn c22, zt::HandlePacketFn c23, zt::HandlePacketFn c24) {
    g_key = key;
    // Slot order follows parameter order: c1 lands at index 0 and c24 at index 23.
    void* all[24] = {Address(c1),  Address(c2),  Address(c3),  Address(c4),  Address(c5),  Address(c6),
                     Address(c7),  Address(c8),  Address(c9),  Address(c10), Address(c11), Address(c12),
                     Address(c13), Address(c14), Address(c15), Address(c16), Address(c17), Address(c18),
                     Address(c19), Address(c20), Address(c21), Address(c22), Address(c23), Address(c24)};
    for (int i = 0; i < 24; ++i) g_callbacks[i] = all[i];
    ++g_calls;
}

// The caller's array needs room for 24 pointers. Before the first hand-over, the slots and the key
// come back null and the result is 0.
FAKE_EXPORT int fake_stack_received(void** callbacks, const std::string** key) {
    for (int i = 0; i < 24; ++i) callbacks[i] = g_callbacks[i];
    *key = g_key;
    return g_calls;
}
