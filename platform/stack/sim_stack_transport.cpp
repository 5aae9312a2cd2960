// The simulated stack's use of the transport: bring-up and device search.
#include "platform/stack/sim_stack_transport.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/log_handler.h"
#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"

namespace sim {

thread_local const std::string* t_callKey = nullptr;

namespace {

using Packet = std::vector<uint8_t>;

constexpr size_t kMaxSettingLength = 512;
constexpr size_t kMaxKeptEvents = 256;
constexpr int kEventBufferSize = 2 + 255;
constexpr int kDataBufferSize = 4 + 65535;
constexpr uint8_t kAdShortName = 0x08;
constexpr uint8_t kAdCompleteName = 0x09;
// General inquiry access code, an inquiry of 4 x 1.28 s, any number of answers.
constexpr uint8_t kGiac[3] = {0x33, 0x8B, 0x9E};
constexpr uint8_t kInquiryLength = 0x04;

struct Callbacks {
    zt::RegisterStackCallbacksFn registerStack = nullptr;
    zt::StartTransportFn start = nullptr;
    zt::GetSettingFn getSetting = nullptr;
    zt::SendPacketFn sendCommand = nullptr;
    zt::IntQueryFn instance = nullptr;
    zt::IntQueryFn exit = nullptr;
};

struct Found {
    std::string address;  // 12 hexadecimal digits, most significant first
    std::string name;
    uint8_t type = 0;
};

struct Model {
    std::mutex lock;
    std::condition_variable changed;
    Callbacks callbacks;        // guarded by lock
    bool up = false;            // guarded by lock: the transport was started and answered Reset
    bool registered = false;    // guarded by lock: the upcalls were handed to the transport
    int user = -1;              // guarded by lock
    std::deque<Packet> events;  // guarded by lock: the latest events from the controller
    uint64_t eventCount = 0;    // guarded by lock
    std::vector<Found> found;   // guarded by lock: the results of the last search
    size_t reported = 0;        // guarded by lock: results handed to the host
    std::thread search;         // guarded by searchLock
    std::atomic<bool> stopSearch{false};
    std::mutex searchLock;
};

// The model lives from its first use until the module's unload releases it,
// so nothing of it outlives the module's code.
std::mutex g_modelLock;
std::atomic<Model*> g_model{nullptr};

Model& TheModel() {
    Model* model = g_model.load(std::memory_order_acquire);
    if (model != nullptr) return *model;
    std::lock_guard guard(g_modelLock);
    model = g_model.load(std::memory_order_relaxed);
    if (model == nullptr) {
        model = new Model;
        g_model.store(model, std::memory_order_release);
    }
    return *model;
}

LogHandlerInterface* Host() { return LogHandlerInterface::GetInstance("sim_stack"); }

bool TransportSwitchedOn() {
    return std::getenv(kTransportSettingVariable) != nullptr || std::getenv("KV_DEVICE_MAP") != nullptr;
}

std::string AddressText(const uint8_t* lowFirst) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 5; i >= 0; --i) {
        text += kHex[lowFirst[i] >> 4];
        text += kHex[lowFirst[i] & 0x0F];
    }
    return text;
}

// The local name in LE advertising data, if any.
std::string AdvertisedName(const uint8_t* data, size_t length) {
    std::string shortName;
    for (size_t i = 0; i + 1 < length;) {
        size_t fieldLength = data[i];
        if (fieldLength == 0 || i + 1 + fieldLength > length) break;
        uint8_t type = data[i + 1];
        std::string text(reinterpret_cast<const char*>(data + i + 2), fieldLength - 1);
        if (type == kAdCompleteName) return text;
        if (type == kAdShortName) shortName = text;
        i += 1 + fieldLength;
    }
    return shortName;
}

void AddFoundLocked(Model& model, Found device) {
    for (Found& known : model.found) {
        if (known.address == device.address) {
            known.type |= device.type;
            if (known.name.empty()) known.name = device.name;
            return;
        }
    }
    model.found.push_back(std::move(device));
}

// Takes what a search needs from an event (read bounded by its length).
void CollectLocked(Model& model, const uint8_t* event, size_t length) {
    if (length < 2 || length != 2u + event[1]) return;
    const uint8_t* p = event + 2;
    const size_t n = event[1];
    if (event[0] == hci::kEvInquiryResult && n >= 1) {
        size_t count = p[0];
        if (n < 1 + count * 14) return;
        for (size_t i = 0; i < count; ++i) AddFoundLocked(model, {AddressText(p + 1 + 6 * i), "", kDeviceTypeBrEdr});
    } else if (event[0] == hci::kEvLeMeta && n >= 2 && p[0] == hci::kLeSubAdvertisingReport) {
        size_t count = p[1];
        size_t at = 2;
        for (size_t i = 0; i < count; ++i) {
            // event type, address type, address, data length, data, RSSI
            if (at + 9 > n) return;
            size_t dataLength = p[at + 8];
            if (at + 9 + dataLength + 1 > n) return;
            AddFoundLocked(model, {AddressText(p + at + 2), AdvertisedName(p + at + 9, dataLength), kDeviceTypeLe});
            at += 9 + dataLength + 1;
        }
    }
}

// ---- the stack's upcalls -----------------------------------------------------------
void EventIn(const uint8_t* event, int length) {
    if (event == nullptr || length <= 0 || length > kEventBufferSize) return;
    Model& model = TheModel();
    {
        std::lock_guard guard(model.lock);
        model.events.emplace_back(event, event + length);
        if (model.events.size() > kMaxKeptEvents) model.events.pop_front();
        ++model.eventCount;
        CollectLocked(model, event, static_cast<size_t>(length));
    }
    model.changed.notify_all();
}
void DataIn(const uint8_t*, int) {}
bool EventBufferSize(int* size) {
    if (size == nullptr) return false;
    *size = kEventBufferSize;
    return true;
}
bool DataBufferSize(int* size) {
    if (size == nullptr) return false;
    *size = kDataBufferSize;
    return true;
}

// True when an event of the code (Command Complete/Status: for the op code)
// arrived after `after` events, within the time.
bool WaitEvent(uint8_t code, uint16_t opcode, uint64_t after, uint32_t milliseconds) {
    Model& model = TheModel();
    std::unique_lock guard(model.lock);
    auto matches = [&] {
        uint64_t first = model.eventCount - model.events.size();
        for (size_t i = 0; i < model.events.size(); ++i) {
            if (first + i < after) continue;
            const Packet& e = model.events[i];
            if (e.empty() || e[0] != code) continue;
            if (code == hci::kEvCommandComplete && (e.size() < 5 || (e[3] | (e[4] << 8)) != opcode)) continue;
            if (code == hci::kEvCommandStatus && (e.size() < 6 || (e[4] | (e[5] << 8)) != opcode)) continue;
            return true;
        }
        return model.stopSearch.load();
    };
    return model.changed.wait_until(guard, os::clock::Deadline(milliseconds), matches) && !model.stopSearch.load();
}

uint64_t EventCount() {
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    return model.eventCount;
}

// Sends a command through the transport; false when it could not be sent.
bool SendCommand(uint16_t opcode, std::initializer_list<uint8_t> parameters) {
    Model& model = TheModel();
    zt::SendPacketFn send;
    int user;
    {
        std::lock_guard guard(model.lock);
        send = model.callbacks.sendCommand;
        user = model.user;
    }
    if (send == nullptr) return false;
    Packet command{static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8),
                   static_cast<uint8_t>(parameters.size())};
    command.insert(command.end(), parameters);
    return send(user, command.data(), static_cast<int>(command.size()));
}

// A command and its Command Complete.
bool Exchange(uint16_t opcode, std::initializer_list<uint8_t> parameters) {
    uint64_t before = EventCount();
    return SendCommand(opcode, parameters) && WaitEvent(hci::kEvCommandComplete, opcode, before, kCommandWaitMs);
}

// Hands the results not yet reported to the host.
void ReportFound() {
    Model& model = TheModel();
    std::vector<Found> fresh;
    {
        std::lock_guard guard(model.lock);
        fresh.assign(model.found.begin() + static_cast<std::ptrdiff_t>(model.reported), model.found.end());
        model.reported = model.found.size();
    }
    for (const Found& device : fresh) Host()->RTGI_SendFoundDeviceToGui(device.address, device.name, device.type);
}

void RunSearch(uint32_t deviceType) {
    Model& model = TheModel();
    if ((deviceType & kDeviceTypeBrEdr) != 0 && !model.stopSearch.load()) {
        uint64_t before = EventCount();
        if (SendCommand(hci::kInquiry, {kGiac[0], kGiac[1], kGiac[2], kInquiryLength, 0x00})) {
            WaitEvent(hci::kEvInquiryComplete, 0, before, kInquiryWaitMs);
        }
        ReportFound();
    }
    if ((deviceType & kDeviceTypeLe) != 0 && !model.stopSearch.load()) {
        // Passive scanning, interval and window 10 ms, public address, no filter.
        if (Exchange(hci::kLeSetScanParameters, {0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00}) &&
            Exchange(hci::kLeSetScanEnable, {0x01, 0x00})) {
            std::unique_lock guard(model.lock);
            model.changed.wait_until(guard, os::clock::Deadline(kLeScanMs), [&] { return model.stopSearch.load(); });
            guard.unlock();
            Exchange(hci::kLeSetScanEnable, {0x00, 0x00});
        }
        ReportFound();
    }
    Host()->RTGI_SendDeviceSearchDoneToGui(!model.stopSearch.load());
}

void StopSearch() {
    Model& model = TheModel();
    std::lock_guard searching(model.searchLock);
    if (!model.search.joinable()) return;
    model.stopSearch = true;
    model.changed.notify_all();
    if (model.search.get_id() == std::this_thread::get_id()) {
        model.search.detach();
    } else {
        model.search.join();
    }
    model.stopSearch = false;
}

uint8_t StartSearch(uint32_t deviceType) {
    Model& model = TheModel();
    {
        std::lock_guard guard(model.lock);
        if (!model.up) {
            Host()->RTI_SendLogToOutputWindow("Simulated stack: no controller is up for the device search");
            return 0;
        }
        model.found.clear();
        model.reported = 0;
    }
    StopSearch();
    std::lock_guard searching(model.searchLock);
    model.search = std::thread(RunSearch, deviceType);
    return 1;
}

}  // namespace

void ResetTransportModel() {
    StopSearch();
    Model& model = TheModel();
    zt::RegisterStackCallbacksFn registerStack;
    bool registered;
    {
        std::lock_guard guard(model.lock);
        registerStack = model.callbacks.registerStack;
        registered = model.registered;
        model.registered = false;
    }
    // The upcalls are taken back, so the transport never calls into this
    // module once it is unloaded.
    if (registered && registerStack != nullptr) registerStack(nullptr, nullptr, nullptr, nullptr);
    std::lock_guard guard(model.lock);
    model.callbacks = Callbacks{};
    model.up = false;
    model.user = -1;
    model.events.clear();
    model.found.clear();
    model.reported = 0;
}

void ReleaseTransportModel() {
    ResetTransportModel();
    Model* model = nullptr;
    {
        std::lock_guard guard(g_modelLock);
        model = g_model.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete model;
}

void Compute(Tag<E::SetZtTransportCallbacks>, ::stack::Nothing&, zt::RegisterStackCallbacksFn registerStack,
             zt::StartTransportFn start, zt::SetCallbacksEntryFn, zt::CopySettingPrefixFn, zt::GetSettingFn getSetting,
             zt::GetActiveSettingFn, zt::SendPacketFn, zt::SendPacketFn, zt::SendPacketFn sendCommand,
             zt::HasMoreButtonFn, zt::SetScoBandwidthFn, zt::StartTestCaseFn, zt::EndTestCaseFn,
             zt::LogVerdictDescriptionFn, zt::LockFn, zt::ReinitialiseFn, zt::IntQueryFn, zt::IntQueryFn exit,
             zt::IntQueryFn, zt::IntQueryFn instance, zt::IntQueryFn, zt::HandlePacketFn, zt::HandlePacketFn,
             zt::HandlePacketFn) {
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    model.callbacks = Callbacks{registerStack, start, getSetting, sendCommand, instance, exit};
}

// Ending the stack ends its transport: the driver's users end and their
// reader threads stop, as when a stack shuts down its HCI transport.
void Compute(Tag<E::RVK_ExitStack>, uint8_t&) {
    if (!TransportSwitchedOn()) return;
    StopSearch();
    Model& model = TheModel();
    zt::IntQueryFn exit = nullptr;
    {
        std::lock_guard guard(model.lock);
        if (model.user >= 0) exit = model.callbacks.exit;
        model.up = false;
        model.user = -1;
    }
    if (exit != nullptr) exit();
}

void Compute(Tag<E::RVK_InitStack>, uint8_t& result) {
    if (!TransportSwitchedOn()) return;  // no controller: the generic answer
    Model& model = TheModel();
    Callbacks callbacks;
    {
        std::lock_guard guard(model.lock);
        callbacks = model.callbacks;
        model.up = false;
    }
    result = 0;
    if (callbacks.registerStack == nullptr || callbacks.start == nullptr || callbacks.sendCommand == nullptr ||
        callbacks.instance == nullptr) {
        Host()->RTI_SendLogToOutputWindow("Simulated stack: no transport callbacks were handed over");
        return;
    }
    const std::string instanceName = t_callKey != nullptr ? *t_callKey : std::string();
    std::string setting;
    if (const char* configured = std::getenv(kTransportSettingVariable); configured != nullptr && *configured != '\0') {
        setting = std::string(configured, strnlen(configured, kMaxSettingLength));
    } else if (callbacks.getSetting != nullptr) {
        char* stored = nullptr;
        callbacks.getSetting(instanceName, "LM_A", "TS", &stored);
        if (stored != nullptr) setting = std::string(stored, strnlen(stored, kMaxSettingLength));
        delete[] stored;
    }
    callbacks.registerStack(EventIn, DataIn, EventBufferSize, DataBufferSize);
    {
        std::lock_guard guard(model.lock);
        model.registered = true;
    }
    if (!callbacks.start(instanceName, setting)) {
        Host()->RTI_SendLogToOutputWindow("Simulated stack: the transport \"%s\" could not be started", setting);
        return;
    }
    {
        std::lock_guard guard(model.lock);
        model.user = callbacks.instance();
    }
    if (!Exchange(hci::kReset, {})) {
        Host()->RTI_SendLogToOutputWindow("Simulated stack: the controller on \"%s\" did not answer HCI Reset", setting);
        return;
    }
    std::lock_guard guard(model.lock);
    model.up = true;
    result = 1;
}

void Compute(Tag<E::DSR_StartDeviceSearch>, uint8_t& result, std::string, std::string) {
    if (TransportSwitchedOn()) result = StartSearch(kDeviceTypeBrEdr | kDeviceTypeLe);
}

void Compute(Tag<E::DSR_StartDeviceSearchEx>, uint8_t& result, std::string, std::string, uint32_t deviceType) {
    if (TransportSwitchedOn()) result = StartSearch(deviceType & (kDeviceTypeBrEdr | kDeviceTypeLe));
}

void Compute(Tag<E::DSR_GetDeviceSearchCache>, uint8_t& result, std::string, std::string) {
    if (!TransportSwitchedOn()) return;
    Model& model = TheModel();
    std::vector<Found> cached;
    {
        std::lock_guard guard(model.lock);
        cached = model.found;
    }
    for (const Found& device : cached) Host()->RTGI_SendFoundDeviceToGui(device.address, device.name, device.type);
    Host()->RTGI_SendDeviceSearchDoneToGui(true);
    result = 1;
}

void Compute(Tag<E::DSR_StopDeviceSearch>, uint8_t& result) {
    if (!TransportSwitchedOn()) return;
    StopSearch();
    result = 1;
}

}  // namespace sim
