// The transport bridge: choosing, loading and initialising the driver.
#include "transport/zt_transport_bridge.h"

#include <fmt/printf.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "transport/setting_string.h"
#include "transport/transport_libraries.h"
#include "transport/transport_setting.h"
#include "transport/zt_transport_bridge_state.h"
#include "zt_driver_common/failure_reason.h"

namespace transport::bridge {

namespace {

using detail::BridgeState;
using detail::DriverBinding;
using detail::Log;
using detail::State;

// The closed prefix table. Nothing else is ever loaded.
struct PrefixRow {
    const char* prefix;
    const char* fileName;
};
constexpr PrefixRow kPrefixTable[] = {
    {kPrefixEtpl, kSerialDriverFile},
    {kPrefixVroUsb, kUsbDriverFile},
    {kPrefixCsrUsb, kUsbDriverFile},
};

constexpr uint32_t kBoxStyle = os::kMbOk | os::kMbIconExclamation | os::kMbSetForeground;
// Busy answers are repeated at once this many times, then with a 1 ms pause.
constexpr int kBusyYields = 16;

void ErrorBox(const std::string& text) { os::MessageBox(text, kErrorCaption, kBoxStyle); }

// Why a start failed, as a line of the output window (the host shows it) and
// of the log.
void ShowFailureReason(const std::string& reason) {
    if (reason.empty()) return;
    Log(kvlog::kError, "BTTL_ZtTransportStartTransport() reason: %s", reason);
    LogHandlerInterface::GetInstance("")->RTI_SendLogToOutputWindow("%s: %s", kStartFailedLine, reason);
}

// The loader's text of the last failed load on this thread.
std::string LastLoadFailure() { return os::LastLoadError(); }

std::vector<char> Characters(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// Calls zt_exit when bound and unloads the module; the caller holds the
// start mutex. zt_exit ends the driver's reader threads, so none is inside
// the bridge once the exclusive lock is taken. The binding is taken out under
// the lock and the module freed after it; a module that cannot be freed is
// bound again.
bool UnloadDriver(BridgeState& state) {
    {
        std::optional<detail::CallInFlight> hold;
        DriverBinding bound = detail::TakeBinding(state, hold);
        if (bound.module == nullptr) return true;
        if (auto exit = bound.Get<detail::kExit>()) exit();
    }
    DriverBinding old;
    {
        std::unique_lock lock(state.driverLock);
        old = state.driver;
        state.driver = DriverBinding{};
    }
    detail::WaitForCallsToEnd(state);
    if (os::FreeLibrary(old.module)) return true;
    std::unique_lock lock(state.driverLock);
    state.driver = old;
    return false;
}

// Every entry of a loaded module, looked up by name.
DriverBinding BindEntries(os::Module module, const std::string& fileName) {
    DriverBinding binding;
    binding.module = module;
    binding.fileName = fileName;
    for (int entry = 0; entry < detail::kEntryCount; ++entry) {
        binding.entries[entry] = os::GetProcAddress(module, detail::kEntryNames[entry]);
    }
    binding.failureReason = os::GetProc<zt_api::FailureReason>(module, zt::kFailureReasonExport);
    return binding;
}

// Loads a table file and binds every entry; the caller holds the start mutex
// and no driver is loaded. The module is loaded with no lock held and the
// binding published afterwards.
bool LoadDriver(BridgeState& state, const char* fileName) {
    os::Module module = LoadTransportLibrary(fileName);
    if (module == nullptr) return false;
    DriverBinding binding = BindEntries(module, fileName);
    std::unique_lock lock(state.driverLock);
    state.driver = binding;
    return true;
}

bool RequiredEntriesBound(const DriverBinding& driver) {
    return driver.entries[detail::kInitialise] != nullptr && driver.entries[detail::kSendData] != nullptr &&
           driver.entries[detail::kSendCommand] != nullptr;
}

// zt_transport_initialise, repeated while it answers busy: yielding, and
// given up after kBusyRepeatLimitMs. The caller holds the driver lock shared.
int InitialiseRepeating(zt_api::Initialise initialise, const std::string& remainder) {
    const auto deadline = os::clock::Deadline(kBusyRepeatLimitMs);
    for (int tries = 0;; ++tries) {
        int answer = initialise(Characters(remainder), BTTL_ZtTransportEventReceived, BTTL_ZtTransportDataReceived,
                                BTTL_ZtTransportScoReceived);
        if (answer != ZT_TP_BUSY) return answer;
        if (std::chrono::steady_clock::now() >= deadline) {
            Log(kvlog::kError, "BTTL_ZtTransportStartTransport() TpInitialise busy after %d tries, given up",
                tries + 1);
            return answer;
        }
        if (tries < kBusyYields) {
            std::this_thread::yield();
        } else {
            os::clock::Sleep(1);
        }
    }
}

// The next USB device name of the retries (the forms the settings grammar
// allows), as the current setting.
std::string NextRetrySetting(const std::string& current, int& number) {
    std::string csr = fmt::sprintf(kRetryCsrForm, number);
    if (current.find(csr) == std::string::npos) return csr;
    std::string btw = fmt::sprintf(kRetryBtwForm, number);
    ++number;
    return btw;
}

bool StartTransport(const std::string& instanceName, const std::string& setting) {
    BridgeState& state = State();
    std::lock_guard start(state.startMutex);
    Log(kvlog::kEntry, "BTTL_ZtTransportStartTransport() tp_instance %d", state.tpInstance.load());

    // The stored setting is read (and made with its default) as the store
    // expects; the stack's own setting is what is started.
    TransportSetting* store = TransportSetting::GetInstance(instanceName);
    detail::SetCurrentSetting(store->GetTransportSetting(kActiveSettingName, kActiveSettingKind));
    detail::SetCurrentSetting(setting);
    const SettingParts next = SplitSetting(setting);
    const char* nextFile = DriverFileOfPrefix(next.prefix);

    bool loaded;
    std::string loadedFile;
    {
        std::shared_lock lock(state.driverLock);
        loaded = state.driver.module != nullptr;
        loadedFile = state.driver.fileName;
    }
    // A loaded driver is kept when the new prefix maps to its file; any other
    // driver is ended and unloaded first.
    bool keep = loaded && nextFile != nullptr && loadedFile == nextFile;
    if (loaded && !keep && !UnloadDriver(state)) {
        Log(kvlog::kExit, "BTTL_ZtTransportStartTransport() Free the old used library FAILED!");
        return false;
    }
    if (!keep) {
        if (nextFile == nullptr) {
            ErrorBox("Failed to find information about dll \nfor transport layer : " + next.prefix);
            return false;
        }
        if (!LoadDriver(state, nextFile)) {
            ErrorBox("Failed to load dll \nfor transport layer : " + next.prefix);
            ShowFailureReason(LastLoadFailure());
            return false;
        }
    } else {
        // A kept driver is bound again, as every start binds its entries.
        DriverBinding binding;
        {
            std::shared_lock lock(state.driverLock);
            binding = state.driver;
        }
        binding = BindEntries(binding.module, binding.fileName);
        std::unique_lock lock(state.driverLock);
        state.driver = binding;
    }
    bool required;
    bool scoBandwidth;
    {
        std::shared_lock lock(state.driverLock);
        required = RequiredEntriesBound(state.driver);
        scoBandwidth = state.driver.entries[detail::kSetScoBandwidth] != nullptr;
    }
    if (!required) {
        // A library without the three required entries is not kept.
        DriverBinding broken;
        {
            std::unique_lock lock(state.driverLock);
            broken = state.driver;
            state.driver = DriverBinding{};
        }
        detail::WaitForCallsToEnd(state);
        os::FreeLibrary(broken.module);
        ErrorBox("Failed to get functions \nfor transport layer : " + next.prefix);
        return false;
    }
    if (!scoBandwidth) os::MessageBox("Initialization of TpSetScoBandwidth failed", "", os::kMbOk);

    // The driver is called with no lock held (its initialisation may load the
    // analyser); the start mutex keeps it bound meanwhile.
    std::optional<detail::CallInFlight> hold;
    const DriverBinding driver = detail::TakeBinding(state, hold);
    auto initialise = driver.Get<detail::kInitialise>();
    int answer = InitialiseRepeating(initialise, next.remainder);
    state.tpInstance = answer;
    // The reason of the first failure is what a user can act on; the
    // retries' reasons follow from it.
    std::string reason;
    if (answer == ZT_TP_ERROR && driver.failureReason != nullptr) reason = driver.failureReason();

    // Other USB device names are tried only with the USB driver bound: they
    // mean nothing to another driver.
    if (answer == ZT_TP_ERROR && driver.fileName == kUsbDriverFile) {
        auto lockDriver = driver.Get<detail::kLock>();
        int number = 0;
        for (int tries = 0; tries < kMaxDeviceRetries && answer == ZT_TP_ERROR; ++tries) {
            if (lockDriver != nullptr) lockDriver(true);
            std::string retry = NextRetrySetting(detail::CurrentSetting(), number);
            detail::SetCurrentSetting(retry);
            std::string remainder = SplitSetting(retry).remainder;
            if (lockDriver != nullptr) lockDriver(false);
            answer = InitialiseRepeating(initialise, remainder);
            state.tpInstance = answer;
        }
        if (answer >= 0) store->SetTransportSetting(kActiveSettingName, detail::CurrentSetting());
    }
    if (answer < 0) {
        Log(kvlog::kExit, "BTTL_ZtTransportStartTransport() TpInitialise == ZT_TP_ERROR");
        if (answer == ZT_TP_BUSY) reason = "the driver stayed busy";
        ShowFailureReason(reason);
        return false;
    }

    {
        std::lock_guard settings(state.settingsMutex);
        state.activeSetting = state.currentSetting;
    }
    // The low byte names the user; the bits above carry the analyser status.
    state.pvStatus = answer >> 8;
    state.tpInstance = answer & 0xFF;
    Log(kvlog::kExit, "BTTL_ZtTransportStartTransport() tp_instance %d, PV status %d", state.tpInstance.load(),
        state.pvStatus.load());
    return true;
}

bool SetCallbacks() {
    BridgeState& state = State();
    std::lock_guard start(state.startMutex);
    std::optional<detail::CallInFlight> hold;
    const DriverBinding driver = detail::TakeBinding(state, hold);
    if (driver.module == nullptr) {
        ErrorBox("BTTL_ZtTransportSetCallbacks() called with no active transport");
        return false;
    }
    auto initialise = driver.Get<detail::kInitialise>();
    if (initialise == nullptr) {
        ErrorBox("BTTL_ZtTransportSetCallbacks() called with no pointer to zt_transport_initialize");
        return false;
    }
    std::string current = detail::CurrentSetting();
    int answer = initialise(Characters(SplitSetting(current).remainder), BTTL_ZtTransportEventReceived,
                            BTTL_ZtTransportDataReceived, BTTL_ZtTransportScoReceived);
    // Busy means nothing was done: not a success.
    if (answer < 0) return false;
    std::lock_guard settings(state.settingsMutex);
    state.activeSetting = state.currentSetting;
    return true;
}

}  // namespace

namespace detail {

BridgeState& State() {
    static BridgeState* state = new BridgeState;
    return *state;
}

std::string CurrentSetting() {
    BridgeState& state = State();
    std::lock_guard lock(state.settingsMutex);
    return state.currentSetting;
}

void SetCurrentSetting(const std::string& setting) {
    BridgeState& state = State();
    std::lock_guard lock(state.settingsMutex);
    state.currentSetting = setting;
}

std::string ActiveSetting() {
    BridgeState& state = State();
    std::lock_guard lock(state.settingsMutex);
    return state.activeSetting;
}

}  // namespace detail

const char* DriverFileOfPrefix(const std::string& prefix) {
    for (const PrefixRow& row : kPrefixTable) {
        if (prefix == row.prefix) return row.fileName;
    }
    return nullptr;
}

bool BTTL_ZtTransportStartTransport(const std::string& instanceName, const std::string& setting) {
    return detail::Guarded("BTTL_ZtTransportStartTransport", false, [&] { return StartTransport(instanceName, setting); });
}

bool BTTL_ZtTransportSetCallbacks() {
    return detail::Guarded("BTTL_ZtTransportSetCallbacks", false, [] { return SetCallbacks(); });
}

void BTTL_ZtTransportUnloadSnifferApi() {
    detail::GuardedVoid("BTTL_ZtTransportUnloadSnifferApi", [] {
        // Called from the plug-in's DllMain, under the loader's lock: no lock
        // of the bridge is held while the driver frees the analyser.
        std::optional<detail::CallInFlight> hold;
        if (auto unload = detail::TakeBinding(State(), hold).Get<detail::kUnloadSnifferApi>()) unload();
    });
}

void BTTL_ZtTransportUnload() {
    detail::GuardedVoid("BTTL_ZtTransportUnload", [] {
        BridgeState& state = State();
        std::lock_guard start(state.startMutex);
        UnloadDriver(state);
        std::unique_lock lock(state.driverLock);
        state.driver = DriverBinding{};
    });
}

int BTTL_ZtExit() {
    return detail::Guarded("BTTL_ZtExit", -1, [] {
        BridgeState& state = State();
        {
            std::optional<detail::CallInFlight> hold;
            if (auto exit = detail::TakeBinding(state, hold).Get<detail::kExit>()) return exit() ? 1 : 0;
        }
        // Nothing bound: zt_usb3 is loaded by its table name to end it. A
        // start that runs meanwhile binds a driver itself; this may be called
        // under the loader's lock (a DllMain ending the stack), which such a
        // start may be waiting for, so it is not waited for.
        std::unique_lock start(state.startMutex, std::try_to_lock);
        if (!start.owns_lock()) return -1;
        bool loaded;
        {
            std::shared_lock lock(state.driverLock);
            loaded = state.driver.module != nullptr;
        }
        if (!loaded) LoadDriver(state, kUsbDriverFile);
        std::optional<detail::CallInFlight> hold;
        auto exit = detail::TakeBinding(state, hold).Get<detail::kExit>();
        if (exit == nullptr) return -1;
        return exit() ? 1 : 0;
    });
}

namespace test {

void Reset() {
    BTTL_ZtTransportUnload();
    BridgeState& state = State();
    {
        std::lock_guard lock(state.settingsMutex);
        state.currentSetting.clear();
        state.activeSetting.clear();
    }
    state.tpInstance = -1;
    state.pvStatus = 0;
    state.eventIn = nullptr;
    state.dataIn = nullptr;
    state.eventBufferSize = nullptr;
    state.dataBufferSize = nullptr;
    state.eventCopySize = 0;
    state.dataCopySize = 0;
}

std::string CurrentSetting() { return detail::CurrentSetting(); }
std::string ActiveSetting() { return detail::ActiveSetting(); }

std::string BoundDriverFile() {
    BridgeState& state = State();
    std::shared_lock lock(state.driverLock);
    return state.driver.fileName;
}

}  // namespace test

}  // namespace transport::bridge
