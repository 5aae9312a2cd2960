// The simulated stack's controller side: the way a stack uses its
// transport. SetZtTransportCallbacks keeps the 24 transport callbacks; with
// the transport switched on, RVK_InitStack registers the stack's upcalls,
// starts the transport with its setting, sends HCI Reset and waits for its
// completion, reads the supported features and unmasks the events it reads
// (LE Meta among them; Extended Inquiry Result mode where supported);
// DSR_StartDeviceSearch(Ex) runs on a search thread through the callbacks an
// inquiry (the names it did not give asked by Remote Name Request) and an LE
// scan, each half only where the controller supports it, within the host's
// default search time (platform/common/device_search_time.h); every status
// is read, and a refused command ends its half with one error line; at the
// end it hands each found device once, with its halves and the name that
// came, then the end of the search, to the host through Common. A stopped search cancels the inquiry
// or the scan under way before its thread ends. DSR_GetDeviceSearchCache
// answers from the collected results; RVK_ExitStack ends the transport (the
// bridge's exit callback).
//
// Switching on: the transport is used when the environment names a setting
// (KV_TRANSPORT_SETTING) or a device map (KV_DEVICE_MAP); the setting is
// KV_TRANSPORT_SETTING when set, else the stored "LM_A" of the instance
// (through callback 5; "VROUSB_CSR0_" by default). Otherwise the stack runs
// without a controller as before and these exports keep their generic
// answers.
//
// THREAD-SAFETY: every function may be called from any thread; the upcalls
// run on the driver's reader threads. One lock guards the state; transport
// calls and host calls are made without it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stack/sim_stack_models.h"
#include "stack/stack_exports.h"

namespace sim {

inline constexpr const char* kTransportSettingVariable = "KV_TRANSPORT_SETTING";
inline constexpr uint32_t kCommandWaitMs = 2000;
inline constexpr uint8_t kDeviceTypeBrEdr = 1;
inline constexpr uint8_t kDeviceTypeLe = 2;

// The key of the export call running on this thread (set by the export
// wrapper before the model runs).
extern thread_local const std::string* t_callKey;

// Ends a search and forgets the callbacks, the transport and the results.
void ResetTransportModel();
// Resets the model and deletes it; the module's unload calls this.
void ReleaseTransportModel();

// The exports this model answers (see sim_stack_models.h for the scheme).
void Compute(Tag<E::SetZtTransportCallbacks>, ::stack::Nothing&, zt::RegisterStackCallbacksFn, zt::StartTransportFn,
             zt::SetCallbacksEntryFn, zt::CopySettingPrefixFn, zt::GetSettingFn, zt::GetActiveSettingFn,
             zt::SendPacketFn, zt::SendPacketFn, zt::SendPacketFn, zt::HasMoreButtonFn, zt::SetScoBandwidthFn,
             zt::StartTestCaseFn, zt::EndTestCaseFn, zt::LogVerdictDescriptionFn, zt::LockFn, zt::ReinitialiseFn,
             zt::IntQueryFn, zt::IntQueryFn, zt::IntQueryFn, zt::IntQueryFn, zt::IntQueryFn, zt::HandlePacketFn,
             zt::HandlePacketFn, zt::HandlePacketFn);
void Compute(Tag<E::RVK_InitStack>, uint8_t& result);
void Compute(Tag<E::RVK_ExitStack>, uint8_t& result);
void Compute(Tag<E::DSR_StartDeviceSearch>, uint8_t& result, std::string filter, std::string mask);
void Compute(Tag<E::DSR_StartDeviceSearchEx>, uint8_t& result, std::string filter, std::string mask,
             uint32_t deviceType);
void Compute(Tag<E::DSR_GetDeviceSearchCache>, uint8_t& result, std::string filter, std::string mask);
void Compute(Tag<E::DSR_StopDeviceSearch>, uint8_t& result);

}  // namespace sim
