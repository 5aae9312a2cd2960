// Inside the transport bridge: its process-wide state, the table of driver
// entry points it binds, and the guard every entry runs its body under.
// Only the bridge's own .cpp files include this.
//
// THREAD-SAFETY: see the lock comments of BridgeState.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "platform/common/log_handler.h"
#include "platform/os/library.h"
#include "stack/stack_transport_callbacks.h"
#include "zt_driver_common/zt_transport_api.h"

namespace transport::bridge::detail {

// The driver's entry points, in the order they are bound.
enum Entry : int {
    kInitialise,
    kSendData,
    kSendSco,
    kSendCommand,
    kHasMoreButton,
    kShowMoreDialog,
    kSetScoBandwidth,
    kStartTestCase,
    kEndTestCase,
    kLogVerdictDescription,
    kLock,
    kExit,
    kUnloadSnifferApi,
    kHandleEvent,
    kHandleData,
    kHandleSco,
    kEntryCount
};

inline constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "zt_transport_initialise",   "zt_transport_send_data",        "zt_transport_send_sco",
    "zt_transport_send_command", "zt_transport_has_more_button",  "zt_transport_show_more_dialog",
    "zt_transport_set_sco_bandwidth", "zt_start_test_case",       "zt_end_test_case",
    "zt_log_verdict_description", "zt_lock",                      "zt_exit",
    "zt_unload_sniffer_api",     "zt_transport_handle_event",     "zt_transport_handle_data",
    "zt_transport_handle_sco"};

// The function type of each entry.
template <Entry E> struct EntryType;
template <> struct EntryType<kInitialise> { using Fn = zt_api::Initialise; };
template <> struct EntryType<kSendData> { using Fn = zt_api::Send; };
template <> struct EntryType<kSendSco> { using Fn = zt_api::Send; };
template <> struct EntryType<kSendCommand> { using Fn = zt_api::Send; };
template <> struct EntryType<kHasMoreButton> { using Fn = zt_api::HasMoreButton; };
template <> struct EntryType<kShowMoreDialog> { using Fn = zt_api::ShowMoreDialog; };
template <> struct EntryType<kSetScoBandwidth> { using Fn = zt_api::SetScoBandwidth; };
template <> struct EntryType<kStartTestCase> { using Fn = zt_api::StartTestCase; };
template <> struct EntryType<kEndTestCase> { using Fn = zt_api::EndTestCase; };
template <> struct EntryType<kLogVerdictDescription> { using Fn = zt_api::LogVerdictDescription; };
template <> struct EntryType<kLock> { using Fn = zt_api::Lock; };
template <> struct EntryType<kExit> { using Fn = zt_api::Exit; };
template <> struct EntryType<kUnloadSnifferApi> { using Fn = zt_api::UnloadSnifferApi; };
template <> struct EntryType<kHandleEvent> { using Fn = zt_api::Handle; };
template <> struct EntryType<kHandleData> { using Fn = zt_api::Handle; };
template <> struct EntryType<kHandleSco> { using Fn = zt_api::Handle; };

struct DriverBinding {
    os::Module module = nullptr;
    std::string fileName;  // the table name it was loaded under
    std::array<void*, kEntryCount> entries{};
    // The drivers' own failure-reason export (zt_transport_failure_reason),
    // bound when the driver has it.
    zt_api::FailureReason failureReason = nullptr;

    template <Entry E>
    typename EntryType<E>::Fn Get() const {
        return reinterpret_cast<typename EntryType<E>::Fn>(entries[E]);
    }
};

struct BridgeState {
    // Serialises starts, re-initialisation, loading for zt_exit and unloading.
    std::mutex startMutex;
    // Guards `driver`: shared to take entries for a call, exclusive to
    // change it. No call into the driver runs under it, and the driver
    // module is loaded and freed with it not held: the driver may load or
    // free libraries itself (the analyser), and the loader has its own lock
    // under which DllMain code calls into the bridge.
    std::shared_mutex driverLock;
    DriverBinding driver;  // guarded by driverLock

    // Calls into the driver that are running; a module taken out of `driver`
    // is freed only once none is left.
    std::mutex callsMutex;
    std::condition_variable callsEnded;
    int callsInFlight = 0;  // guarded by callsMutex

    std::mutex settingsMutex;
    std::string currentSetting;  // guarded by settingsMutex
    std::string activeSetting;   // guarded by settingsMutex

    std::atomic<int> tpInstance{-1};
    std::atomic<int> pvStatus{0};

    // Shared while a stack upcall runs, exclusive to replace the upcalls.
    std::shared_mutex upcallLock;
    std::atomic<zt::StackPacketInFn> eventIn{nullptr};
    std::atomic<zt::StackPacketInFn> dataIn{nullptr};
    std::atomic<zt::StackBufferSizeFn> eventBufferSize{nullptr};
    std::atomic<zt::StackBufferSizeFn> dataBufferSize{nullptr};
    // The sizes the stack gave (0 until it gave one it could be taken with).
    std::atomic<int> eventCopySize{0};
    std::atomic<int> dataCopySize{0};
};

BridgeState& State();

// Keeps the bound driver module loaded for the time of one call into it.
class CallInFlight {
public:
    explicit CallInFlight(BridgeState& state) : state_(state) {
        std::lock_guard lock(state_.callsMutex);
        ++state_.callsInFlight;
    }
    ~CallInFlight() {
        {
            std::lock_guard lock(state_.callsMutex);
            --state_.callsInFlight;
        }
        state_.callsEnded.notify_all();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    BridgeState& state_;
};

// The bound driver's binding, for calls made after the lock is left; `hold`
// keeps its module loaded until it is reset.
inline DriverBinding TakeBinding(BridgeState& state, std::optional<CallInFlight>& hold) {
    std::shared_lock lock(state.driverLock);
    if (state.driver.module != nullptr) hold.emplace(state);
    return state.driver;
}

// Waits until no call into a driver is running (the caller took the module
// out of `driver` first, so no new call can reach it).
inline void WaitForCallsToEnd(BridgeState& state) {
    std::unique_lock lock(state.callsMutex);
    state.callsEnded.wait(lock, [&] { return state.callsInFlight == 0; });
}

std::string CurrentSetting();
void SetCurrentSetting(const std::string& setting);
std::string ActiveSetting();

// One line in the transport category.
template <typename... Args>
void Log(int level, const char* format, const Args&... args) {
    LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(kvlog::kTransport, level, format, args...);
}

// Runs an entry's body; anything thrown is logged and gives the fallback.
template <typename R, typename Body>
R Guarded(const char* entry, R fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        try {
            Log(kvlog::kError, "%s() failed: %s", entry, error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Log(kvlog::kError, "%s() failed", entry);
        } catch (...) {
        }
    }
    return fallback;
}

template <typename Body>
void GuardedVoid(const char* entry, Body&& body) noexcept {
    Guarded(entry, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace transport::bridge::detail
