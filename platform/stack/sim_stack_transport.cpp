// The simulated stack's use of the transport: bring-up and device search.
#include "platform/stack/sim_stack_transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/device_search_time.h"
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
// General inquiry access code; any number of answers.
constexpr uint8_t kGiac[3] = {0x33, 0x8B, 0x9E};
// Every event the simulated stack reads: the controller's default mask, the
// Extended Inquiry Result and the LE Meta event; of the LE events, the
// default ones (the advertising report among them).
constexpr uint64_t kEventMask = hci::kDefaultEventMask | hci::kMaskInquiryResultWithRssi |
                                hci::kMaskExtendedInquiryResult | hci::kMaskRemoteNameRequestComplete |
                                hci::kMaskLeMeta;
constexpr uint64_t kLeEventMask = hci::kDefaultLeEventMask | hci::kLeMaskAdvertisingReport;
constexpr uint8_t kInquiryModeExtended = 0x02;
constexpr size_t kMaxRemoteNameLength = 248;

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
    bool reported = false;  // handed to the host
    // BR/EDR: what a Remote Name Request needs.
    std::array<uint8_t, 6> bdAddr{};
    uint8_t pageScanRepetitionMode = 0;
    uint16_t clockOffset = 0;
};

// What the controller said it supports (after Reset).
struct Supports {
    bool brEdr = true;
    bool le = true;
    bool extendedInquiry = false;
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
    Supports supports;          // guarded by lock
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
            if ((device.type & kDeviceTypeBrEdr) != 0) {
                known.bdAddr = device.bdAddr;
                known.pageScanRepetitionMode = device.pageScanRepetitionMode;
                known.clockOffset = device.clockOffset;
            }
            return;
        }
    }
    model.found.push_back(std::move(device));
}

Found BrEdrFound(const uint8_t* address, uint8_t pageScanRepetitionMode, uint16_t clockOffset, std::string name) {
    Found device{AddressText(address), std::move(name), kDeviceTypeBrEdr};
    std::copy(address, address + 6, device.bdAddr.begin());
    device.pageScanRepetitionMode = pageScanRepetitionMode;
    device.clockOffset = clockOffset;
    return device;
}

std::string TextUpToNul(const uint8_t* data, size_t length) {
    size_t n = 0;
    while (n < length && data[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

// Takes what a search needs from an event (read bounded by its length).
void CollectLocked(Model& model, const uint8_t* event, size_t length) {
    if (length < 2 || length != 2u + event[1]) return;
    const uint8_t* p = event + 2;
    const size_t n = event[1];
    if ((event[0] == hci::kEvInquiryResult || event[0] == hci::kEvInquiryResultWithRssi) && n >= 1) {
        // The fields are arrays of Num_Responses entries each.
        const size_t count = p[0];
        const bool rssi = event[0] == hci::kEvInquiryResultWithRssi;
        if (n < 1 + count * 14) return;
        const uint8_t* addresses = p + 1;
        const uint8_t* modes = addresses + 6 * count;
        const uint8_t* offsets = modes + (rssi ? 2 : 3) * count + 3 * count;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t offset = static_cast<uint16_t>(offsets[2 * i] | (offsets[2 * i + 1] << 8));
            AddFoundLocked(model, BrEdrFound(addresses + 6 * i, modes[i], offset, ""));
        }
    } else if (event[0] == hci::kEvExtendedInquiryResult && n >= 15) {
        // One response: address, mode, reserved, class, clock offset, RSSI, then the data.
        const uint16_t offset = static_cast<uint16_t>(p[12] | (p[13] << 8));
        AddFoundLocked(model, BrEdrFound(p + 1, p[7], offset, AdvertisedName(p + 15, n - 15)));
    } else if (event[0] == hci::kEvRemoteNameRequestComplete && n >= 7) {
        if (p[0] != hci::kSuccess) return;
        const std::string address = AddressText(p + 1);
        const std::string name = TextUpToNul(p + 7, std::min(n - 7, kMaxRemoteNameLength));
        for (Found& known : model.found) {
            if (known.address == address && known.name.empty()) known.name = name;
        }
    } else if (event[0] == hci::kEvLeMeta && n >= 2 && p[0] == hci::kLeSubAdvertisingReport) {
        size_t count = p[1];
        size_t at = 2;
        for (size_t i = 0; i < count; ++i) {
            // event type, address type, address, data length, data, RSSI;
            // the data is advertising data or, with active scanning, a scan response.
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

enum class Waited { kSeen, kTimedOut, kStopped };

// Waits for an event after `after` events that `match` accepts and copies it
// to *seen. A stoppable wait ends when the search is stopped.
Waited WaitFor(uint64_t after, uint32_t milliseconds, bool stoppable, const std::function<bool(const Packet&)>& match,
               Packet* seen = nullptr) {
    Model& model = TheModel();
    std::unique_lock guard(model.lock);
    Waited result = Waited::kTimedOut;
    auto done = [&] {
        uint64_t first = model.eventCount - model.events.size();
        for (size_t i = 0; i < model.events.size(); ++i) {
            if (first + i < after || !match(model.events[i])) continue;
            if (seen != nullptr) *seen = model.events[i];
            result = Waited::kSeen;
            return true;
        }
        if (stoppable && model.stopSearch.load()) {
            result = Waited::kStopped;
            return true;
        }
        return false;
    };
    model.changed.wait_until(guard, os::clock::Deadline(milliseconds), done);
    return result;
}

// The status of a command: from its Command Complete or Command Status.
std::optional<uint8_t> CommandStatusOf(const Packet& e, uint16_t opcode) {
    if (e.size() >= 6 && e[0] == hci::kEvCommandComplete && (e[3] | (e[4] << 8)) == opcode) return e[5];
    if (e.size() >= 6 && e[0] == hci::kEvCommandStatus && (e[4] | (e[5] << 8)) == opcode) return e[2];
    return std::nullopt;
}

uint64_t EventCount() {
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    return model.eventCount;
}

// Sends a command through the transport; false when it could not be sent.
bool SendCommand(uint16_t opcode, const std::vector<uint8_t>& parameters) {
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
    command.insert(command.end(), parameters.begin(), parameters.end());
    return send(user, command.data(), static_cast<int>(command.size()));
}

// The outcome of a command: its status, or none when it could not be sent
// or was not answered in time.
struct Outcome {
    std::optional<uint8_t> status;
    Packet event;  // the Command Complete or Command Status
    bool ok() const { return status == hci::kSuccess; }
};

// A command and its Command Complete or Command Status. The wait is bounded
// and not ended by a stop, so what a command started is known and can be
// cancelled.
Outcome Command(uint16_t opcode, const std::vector<uint8_t>& parameters) {
    Outcome outcome;
    uint64_t before = EventCount();
    if (!SendCommand(opcode, parameters)) return outcome;
    if (WaitFor(before, kCommandWaitMs, false, [&](const Packet& e) { return CommandStatusOf(e, opcode).has_value(); },
                &outcome.event) == Waited::kSeen) {
        outcome.status = CommandStatusOf(outcome.event, opcode);
    }
    return outcome;
}

const char* CommandName(uint16_t opcode) {
    switch (opcode) {
        case hci::kReset: return "Reset";
        case hci::kSetEventMask: return "Set Event Mask";
        case hci::kLeSetEventMask: return "LE Set Event Mask";
        case hci::kReadLocalFeatures: return "Read Local Supported Features";
        case hci::kWriteInquiryMode: return "Write Inquiry Mode";
        case hci::kInquiry: return "Inquiry";
        case hci::kInquiryCancel: return "Inquiry Cancel";
        case hci::kRemoteNameRequest: return "Remote Name Request";
        case hci::kRemoteNameRequestCancel: return "Remote Name Request Cancel";
        case hci::kLeSetScanParameters: return "LE Set Scan Parameters";
        case hci::kLeSetScanEnable: return "LE Set Scan Enable";
        default: return "HCI command";
    }
}

// One error line for a command refused or not answered; true when it succeeded.
bool Checked(uint16_t opcode, const Outcome& outcome) {
    if (outcome.ok()) return true;
    if (outcome.status) {
        Host()->AppSetting_WriteVroLog(kvlog::kTransport, kvlog::kError, "%s: status 0x%02X", CommandName(opcode),
                                       static_cast<unsigned>(*outcome.status));
    } else {
        Host()->AppSetting_WriteVroLog(kvlog::kTransport, kvlog::kError, "%s: no answer within %u ms",
                                       CommandName(opcode), kCommandWaitMs);
    }
    return false;
}

// Hands the host the results of the search at its end: each device once,
// with every half it was found on and the name that came within the search.
void ReportFound() {
    Model& model = TheModel();
    std::vector<Found> fresh;
    {
        std::lock_guard guard(model.lock);
        for (Found& device : model.found) {
            if (device.reported) continue;
            device.reported = true;
            fresh.push_back(device);
        }
    }
    for (const Found& device : fresh) Host()->RTGI_SendFoundDeviceToGui(device.address, device.name, device.type);
}

bool Stopped() { return TheModel().stopSearch.load(); }

// Asks the names of the BR/EDR devices found without one, each once and
// bounded, all of them within the names' share of the search time; a stop
// cancels the request under way.
void AskNames() {
    Model& model = TheModel();
    const auto end = os::clock::Deadline(search_time::kNamesMs);
    std::vector<std::string> asked;
    while (!Stopped()) {
        std::optional<Found> unnamed;
        {
            std::lock_guard guard(model.lock);
            for (const Found& device : model.found) {
                if ((device.type & kDeviceTypeBrEdr) != 0 && device.name.empty() &&
                    std::find(asked.begin(), asked.end(), device.address) == asked.end()) {
                    unnamed = device;
                    break;
                }
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!unnamed || left.count() <= 0) return;
        asked.push_back(unnamed->address);
        const std::vector<uint8_t> address(unnamed->bdAddr.begin(), unnamed->bdAddr.end());
        std::vector<uint8_t> parameters = address;
        // Page scan repetition mode, reserved, clock offset (valid).
        parameters.insert(parameters.end(), {unnamed->pageScanRepetitionMode, 0x00,
                                             static_cast<uint8_t>(unnamed->clockOffset & 0xFF),
                                             static_cast<uint8_t>((unnamed->clockOffset >> 8) | 0x80)});
        const uint64_t before = EventCount();
        if (!Checked(hci::kRemoteNameRequest, Command(hci::kRemoteNameRequest, parameters))) return;
        // The rest of the share, in the clock seam's milliseconds.
        const uint32_t wait =
            std::min<uint32_t>(search_time::kNameMs, static_cast<uint32_t>(left.count()) * os::clock::Speed());
        const Waited waited = WaitFor(before, wait, true, [&](const Packet& e) {
            return e.size() >= 9 && e[0] == hci::kEvRemoteNameRequestComplete &&
                   std::equal(address.begin(), address.end(), e.begin() + 3);
        });
        if (waited != Waited::kSeen) Command(hci::kRemoteNameRequestCancel, address);
    }
}

// The BR/EDR half: an inquiry for its length, then the names not yet known.
void SearchBrEdr() {
    const uint64_t before = EventCount();
    const Outcome inquiry = Command(hci::kInquiry, {kGiac[0], kGiac[1], kGiac[2], search_time::kInquiryLength, 0x00});
    if (!Checked(hci::kInquiry, inquiry)) {
        // Unanswered: it may run all the same.
        if (!inquiry.status) Command(hci::kInquiryCancel, {});
        return;
    }
    Packet complete;
    const Waited waited = WaitFor(
        before, search_time::kInquiryMs + search_time::kInquiryGraceMs, true,
        [](const Packet& e) { return e.size() >= 3 && e[0] == hci::kEvInquiryComplete; }, &complete);
    if (waited != Waited::kSeen) {
        // Stopped, or no end in time: the controller stops inquiring before the search goes on or ends.
        if (waited == Waited::kTimedOut) {
            Host()->AppSetting_WriteVroLog(kvlog::kTransport, kvlog::kError, "Inquiry: no Inquiry Complete within %u ms",
                                           search_time::kInquiryMs + search_time::kInquiryGraceMs);
        }
        Command(hci::kInquiryCancel, {});
        return;
    }
    if (complete[2] != hci::kSuccess) {
        Host()->AppSetting_WriteVroLog(kvlog::kTransport, kvlog::kError, "Inquiry Complete: status 0x%02X",
                                       static_cast<unsigned>(complete[2]));
        return;
    }
    AskNames();
}

// The LE half: passive scanning for the scan time, then scanning off.
void SearchLe() {
    Model& model = TheModel();
    // Passive scanning, interval and window 10 ms, public address, no filter.
    if (!Checked(hci::kLeSetScanParameters,
                 Command(hci::kLeSetScanParameters, {0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00}))) {
        return;
    }
    const Outcome enable = Command(hci::kLeSetScanEnable, {0x01, 0x00});
    if (!Checked(hci::kLeSetScanEnable, enable)) {
        // Unanswered: scanning may have begun all the same.
        if (!enable.status) Command(hci::kLeSetScanEnable, {0x00, 0x00});
        return;
    }
    {
        std::unique_lock guard(model.lock);
        model.changed.wait_until(guard, os::clock::Deadline(search_time::kLeScanMs),
                                 [&] { return model.stopSearch.load(); });
    }
    Checked(hci::kLeSetScanEnable, Command(hci::kLeSetScanEnable, {0x00, 0x00}));
}

void RunSearch(uint32_t deviceType) {
    Model& model = TheModel();
    Supports supports;
    {
        std::lock_guard guard(model.lock);
        supports = model.supports;
    }
    if ((deviceType & kDeviceTypeBrEdr) != 0 && supports.brEdr && !Stopped()) SearchBrEdr();
    if ((deviceType & kDeviceTypeLe) != 0 && supports.le && !Stopped()) SearchLe();
    ReportFound();
    Host()->RTGI_SendDeviceSearchDoneToGui(!Stopped());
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
    }
    StopSearch();
    {
        std::lock_guard guard(model.lock);
        model.found.clear();
    }
    std::lock_guard searching(model.searchLock);
    model.search = std::thread(RunSearch, deviceType);
    return 1;
}

// After Reset: the events the stack reads unmasked, and what the controller
// supports read. A refused step is logged and the bring-up goes on with the
// controller's defaults.
void SetUpController() {
    Model& model = TheModel();
    Supports supports;
    const Outcome features = Command(hci::kReadLocalFeatures, {});
    if (Checked(hci::kReadLocalFeatures, features) && features.event.size() >= 6 + 8 &&
        features.event[0] == hci::kEvCommandComplete) {
        const uint8_t* lmp = features.event.data() + 6;
        supports.le = (lmp[hci::kFeatureOctetLe] & hci::kFeatureLeSupported) != 0;
        supports.brEdr = (lmp[hci::kFeatureOctetLe] & hci::kFeatureBrEdrNotSupported) == 0;
        supports.extendedInquiry = (lmp[hci::kFeatureOctetEir] & hci::kFeatureExtendedInquiryResponse) != 0;
    }
    auto octets = [](uint64_t mask) {
        std::vector<uint8_t> out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(mask >> (8 * i)));
        return out;
    };
    Checked(hci::kSetEventMask, Command(hci::kSetEventMask, octets(kEventMask)));
    if (supports.le) Checked(hci::kLeSetEventMask, Command(hci::kLeSetEventMask, octets(kLeEventMask)));
    if (supports.brEdr && supports.extendedInquiry) {
        if (!Checked(hci::kWriteInquiryMode, Command(hci::kWriteInquiryMode, {kInquiryModeExtended}))) {
            supports.extendedInquiry = false;
        }
    }
    std::lock_guard guard(model.lock);
    model.supports = supports;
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
    model.supports = Supports{};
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
    const Outcome reset = Command(hci::kReset, {});
    if (!reset.status) {
        Host()->RTI_SendLogToOutputWindow("Simulated stack: the controller on \"%s\" did not answer HCI Reset", setting);
        return;
    }
    Checked(hci::kReset, reset);
    SetUpController();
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
