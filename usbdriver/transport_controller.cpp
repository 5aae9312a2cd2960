// The transport controller: users, routing and the analyser.
#include "usbdriver/transport_controller.h"

#include <atomic>
#include <mutex>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "usbdriver/btwusb_driver.h"
#include "usbdriver/csrusb_driver.h"
#include "usbdriver/csrusb_passthrough_driver.h"
#include "zt_driver_common/application_settings.h"
#include "zt_driver_common/failure_reason.h"
#include "zt_driver_common/module_instance.h"

namespace zt {
namespace {

constexpr const char* kBtwMarker = "BTWUSB";
// Picks the passthrough driver. A plain name such as "CSR0" does not contain this marker and goes
// to csrusb_driver instead.
constexpr const char* kCsrMarker = "CSRUSB";
// The Win32 device namespace prefix: "BTWUSB-0" is opened as "\\.\BTWUSB-0".
constexpr const char* kDevicePathPrefix = "\\\\.\\";

bool EqualsIgnoringCase(const char* text, const char* other) { return strcasecmp(text, other) == 0; }

}  // namespace

// Only keeps the library name and starts the clock; the analyser is loaded by the first AddUser.
transport_controller::transport_controller(std::string snifferLibrary)
    : snifferLibrary_(std::move(snifferLibrary)), startTick_(os::clock::CoarseTickCount()) {}

transport_controller::~transport_controller() {
    // The drivers have to stop before the analyser is unloaded, since their packets are logged
    // into it.
    Exit();
    sniffer_.Unload();
}

namespace {
ModuleInstance<transport_controller> g_instance;
}  // namespace

transport_controller& transport_controller::GetInstance() {
    return g_instance.Get([] { return new transport_controller; });
}

void transport_controller::ReleaseInstance() { g_instance.Release(); }

size_t transport_controller::UserCount() const {
    std::lock_guard lock(usersLock_);
    return users_.size();
}

std::string transport_controller::TestCaseName() const {
    std::lock_guard lock(nameLock_);
    return testCaseName_;
}

// The returned pointer keeps the user alive after the lock is dropped, even if Exit removes it
// from the list meanwhile.
std::shared_ptr<TransportUser> transport_controller::FindById(int id) const {
    std::lock_guard lock(usersLock_);
    return FindUserById(users_, id);
}

// Compares addresses only and does not touch the driver; null means that no listed user owns it.
std::shared_ptr<TransportUser> transport_controller::FindByDriver(const usb_driver* driver) const {
    std::lock_guard lock(usersLock_);
    for (const auto& user : users_) {
        if (user->driver.get() == driver) return user;
    }
    return nullptr;
}

// Call this without usersLock_. Closing a connection waits for the readers to end, and a reader
// may be in HandleEvent or HandleData waiting for that lock.
void transport_controller::Release(std::vector<std::shared_ptr<TransportUser>>& users) {
    // Every driver is stopped first (its device closed, which completes every
    // blocked request, and its readers ended), so one whose send is still
    // blocked, and which that sender keeps alive, stops as well; the last
    // holder deletes it.
    for (auto& user : users) {
        if (user->driver) user->driver->CloseConnection();
    }
    // Clearing the list alone would not be enough: a send in progress may still hold the user, and
    // with it this reference to the driver.
    for (auto& user : users) user->driver.reset();
    users.clear();
}

// Starts the analyser if that was not tried yet, then finds or opens the device named in the
// setting. The result packs the user id with the analyser's status, so an analyser that fails to
// start does not fail the call. The user joins the list only once its device is open.
int transport_controller::AddUser(std::string setting, ZtReceiveCallback event, ZtReceiveCallback acl,
                                  ZtReceiveCallback sco) {
    WriteLog(kLogTransport, 1, "AddUser(string=%s)", setting);
    int status = kNoAnalyserStart;
    int notTried = 0;
    // The state is 0 before the first try, 1 when the analyser was tried but is not running and 2
    // when it runs. The exchange lets a single caller through, and a failed load or start leaves
    // 1, so it is not tried again.
    if (analyserState_.compare_exchange_strong(notTried, 1) && LoadSnifferApi()) {
        status = sniffer_.Initialize();
        if (status == 0) {
            analyserState_ = 2;
        } else {
            DebugPrint("SnifferInitialize() failed with status %d, user %s", status, setting);
        }
    }
    // A passthrough setting drops all current users first. This comes before the setting is
    // checked, so they are gone even if the call then fails.
    if (setting.find(kCsrMarker) != std::string::npos) Exit();

    // The device name ends at the first underscore: "BTWUSB-0_" gives "BTWUSB-0". Without one the
    // whole text serves as the name, but only for the failure message.
    size_t separator = setting.find('_');
    std::string name = separator == std::string::npos ? setting : setting.substr(0, separator);
    auto fail = [&] {
        WriteLog(kLogTransport, 2, "AddUser() - no USB adapter found for %s", setting);
        NoteFailure("no USB adapter found for " + name);
        return ZT_TP_ERROR;
    };
    if (separator == std::string::npos) return fail();

    // Gathered under the lock but released after it, as Release must not run while usersLock_ is
    // held.
    std::vector<std::shared_ptr<TransportUser>> dropped;
    {
        std::lock_guard lock(usersLock_);
        auto it = std::find_if(users_.begin(), users_.end(), [&](const auto& u) { return u->deviceName == name; });
        if (it != users_.end()) {
            TransportUser& user = **it;
            // A driver that stopped after a device error counts as gone: the device is opened anew.
            if (user.driver && user.driver->IsOpen()) {
                // The same device again while its driver is open: the id and the connection stay,
                // and only the callbacks and the setting are replaced.
                user.eventCallback = event;
                user.aclCallback = acl;
                user.scoCallback = sco;
                user.setting = setting;
                return AddUserResult(user.id, status);
            }
            dropped.push_back(*it);
            users_.erase(it);
        }
    }
    // Closes the stopped driver's device before the same device is opened again below.
    Release(dropped);

    auto user = std::make_shared<TransportUser>();
    user->deviceName = name;
    user->setting = setting;
    user->eventCallback = event;
    user->aclCallback = acl;
    user->scoCallback = sco;
    if (setting.find(kBtwMarker) != std::string::npos) {
        // The name becomes part of a device path, so one that is not a device name is refused
        // before a driver is made.
        if (!os::IsDeviceName(name)) return fail();
        user->driver = MakeDriverPtr(new btwusb_driver(*this));
    } else if (setting.find(kCsrMarker) != std::string::npos) {
        // Clears a pending marker, so the next HCI Reset does not begin a test case of its own.
        resetMarker_ = false;
        user->driver = MakeDriverPtr(new csrusb_passthrough_driver);
    } else {
        if (!os::IsDeviceName(name)) return fail();
        user->driver = MakeDriverPtr(new csrusb_driver(*this));
    }
    {
        std::lock_guard lock(usersLock_);
        // Picked under the lock because the choice depends on the ids in use; a negative id means
        // none was free and fails the call below.
        user->id = TakeFreeUserId(nextId_, users_);
    }
    // Opened without the lock, so a slow device does not hold up other users and a reader that
    // starts during the open can still enter HandleEvent.
    if (user->id < 0 || !user->driver->OpenConnection(kDevicePathPrefix + name)) return fail();
    {
        std::lock_guard lock(usersLock_);
        // Until this point the Handle functions do not find the driver, so a packet that arrives
        // during the open is logged but reaches no callback.
        users_.push_back(user);
    }
    WriteLog(kLogTransport, 2, "AddUser() - found %s USB. PV status %d", name, status);
    return AddUserResult(user->id, status);
}

void transport_controller::LogHci(int direction, int type, const uint8_t* packet, int length, const char*) {
    if (analyserState_.load() != 2) return;
    int status = sniffer_.LogHci(direction, type, packet, length, Clock(false));
    if (status != 0) DebugPrint("SnifferLogHCI(%d,%d) failed with status %d", direction, type, status);
}

bool transport_controller::SendCommand(int id, const uint8_t* packet, int length) {
    if (analyserState_.load() == 2) {
        static const uint8_t kReset[] = {0x03, 0x0C, 0x00};
        // The exchange comes last so that only a complete HCI Reset uses up the marker. The test
        // case is started before the packet is logged, which places the Reset inside the new case
        // at the start of its clock.
        if (packet != nullptr && length == 3 && std::memcmp(packet, kReset, 3) == 0 && resetMarker_.exchange(false)) {
            TestCaseStarted(kHciResetMarker, nullptr);
        }
        LogHci(kToController, kPacketCommand, packet, length, "command");
    }
    auto user = FindById(id);
    // This copy keeps the driver alive while the send blocks, even if Exit drops the user. Exit
    // still closes the connection, which makes the send return.
    DriverPtr driver = user ? user->driver : nullptr;
    if (!driver) return false;
    // The driver's own count tells whether the device took the packet.
    return driver->IsOpen() && driver->SendCommand(packet, length) > 0;
}

bool transport_controller::SendData(int id, const uint8_t* packet, int length) {
    // Logged before the user is looked up, so a packet for an unknown id shows in the analyser
    // too.
    LogHci(kToController, kPacketAcl, packet, length, "data");
    auto user = FindById(id);
    DriverPtr driver = user ? user->driver : nullptr;
    if (!driver) return false;
    return driver->IsOpen() && driver->SendData(packet, length) > 0;
}

bool transport_controller::HandleEvent(usb_driver* driver, const uint8_t* event, int length) {
    LogHci(kToHost, kPacketEvent, event, length, "event");
    if (driver == nullptr) return false;
    // The callback is copied under the lock and called after it is released, so it may itself send
    // or call other functions that take usersLock_.
    ZtReceiveCallback callback = nullptr;
    {
        std::lock_guard lock(usersLock_);
        for (const auto& user : users_) {
            if (user->driver.get() == driver) callback = user->eventCallback;
        }
    }
    return callback != nullptr && callback(event, length);
}

bool transport_controller::HandleData(usb_driver* driver, const uint8_t* packet, int length) {
    LogHci(kToHost, kPacketAcl, packet, length, "data");
    if (driver == nullptr) return false;
    ZtReceiveCallback callback = nullptr;
    {
        std::lock_guard lock(usersLock_);
        for (const auto& user : users_) {
            if (user->driver.get() == driver) callback = user->aclCallback;
        }
    }
    return callback != nullptr && callback(packet, length);
}

// Unlike events and ACL data, SCO packets are not logged on this path; LogSco does that.
bool transport_controller::HandleSco(usb_driver* driver, const uint8_t* packet, int length) {
    if (driver == nullptr) return false;
    ZtReceiveCallback callback = nullptr;
    {
        std::lock_guard lock(usersLock_);
        for (const auto& user : users_) {
            if (user->driver.get() == driver) callback = user->scoCallback;
        }
    }
    return callback != nullptr && callback(packet, length);
}

// No user id is given, so this goes to the user that has been listed longest, and gives false when
// there is none.
bool transport_controller::SetScoBandwidth(int bandwidth, int scoHandle, int mode) {
    DriverPtr driver;
    {
        std::lock_guard lock(usersLock_);
        if (!users_.empty()) driver = users_.front()->driver;
    }
    return driver && driver->SetScoBandwidth(bandwidth, scoHandle, mode, 0, 0);
}

bool transport_controller::Exit() {
    std::vector<std::shared_ptr<TransportUser>> users;
    {
        std::lock_guard lock(usersLock_);
        // The swap makes the users unreachable for new sends at once, while the slow closing
        // happens outside the lock. nextId_ is left alone, so ids continue after an Exit, and a
        // second call finds an empty list and does nothing.
        users.swap(users_);
    }
    Release(users);
    return true;
}

bool transport_controller::UnloadSnifferApi() {
    // Nothing calls into the library once it is released, and no later
    // AddUser loads it again: the state is "not running" from here on.
    analyserState_ = 1;
    sniffer_.Unload();
    return true;
}

void transport_controller::TestCaseStarted(const char* name, const char* profile) {
    // The clock restarts even when no analyser runs, since this comes before the state check.
    Clock(true);
    resetMarker_ = false;
    if (name == nullptr) name = "";
    // An empty profile or "unknown profile" in any case is passed on as null, the same as no
    // profile.
    if (profile != nullptr && (profile[0] == '\0' || EqualsIgnoringCase(profile, "unknown profile"))) profile = nullptr;
    if (analyserState_.load() != 2) return;
    int status = sniffer_.TestCaseStarted(name, profile);
    if (status != 0) DebugPrint("SnifferTestCaseStarted() failed with status %d", status);
    std::lock_guard lock(nameLock_);
    std::strncpy(testCaseName_, name, kTestCaseNameSize - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand
    // and a longer name is cut.
    testCaseName_[kTestCaseNameSize - 1] = '\0';
}

void transport_controller::TestCaseEnded(const char* name, int verdict) {
    // Declared out here because name may point into it until the analyser call below is done.
    std::string stored;
    // An empty name or "no name" stands for the case last stored by TestCaseStarted.
    if (name == nullptr || name[0] == '\0' || EqualsIgnoringCase(name, "no name")) {
        stored = TestCaseName();
        name = stored.c_str();
    }
    int analyser = AnalyserVerdict(verdict);
    if (analyserState_.load() != 2) return;
    int status = sniffer_.TestCaseEnded(name, analyser, Clock(false));
    if (status != 0) DebugPrint("SnifferTestCaseEnded() failed with status %d", status);
}

void transport_controller::LogVerdictDescription(const char* text, int verdict) {
    int analyser = AnalyserVerdict(verdict);
    if (analyserState_.load() != 2) return;
    int status = sniffer_.LogVerdictDescription(text != nullptr ? text : "", analyser, Clock(false));
    if (status != 0) DebugPrint("SnifferLogVerdictDescription() failed with status %d", status);
}

bool transport_controller::LogSco(bool sent, const uint8_t* packet, int length) {
    LogHci(sent ? kToController : kToHost, kPacketSco, packet, length, "sco");
    return true;
}

int transport_controller::Clock(bool start) {
    // The analyser's time stamps, read on every packet: the coarse count.
    uint32_t now = os::clock::CoarseTickCount();
    if (start) {
        startTick_ = now;
        return 0;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, which is 32 ticks.
    return static_cast<int>(now - startTick_.load());
}

// On false the caller leaves the state at 1, so the controller works on without an analyser.
bool transport_controller::LoadSnifferApi() {
    std::string failure;
    if (!sniffer_.Load(snifferLibrary_, failure)) {
        DebugPrint("%s", failure);
        return false;
    }
    WriteLog(kLogTransport, 2, "Protocol analyser loaded from %s", sniffer_.Path());
    DebugPrint("Sniffer is %s version %s", sniffer_.Info(0), sniffer_.Info(1));
    return true;
}

// The zt:: is needed: without it the name would find this member again and recurse without end.
int transport_controller::AnalyserVerdict(int verdict) { return zt::AnalyserVerdict(verdict); }

}  // namespace zt
