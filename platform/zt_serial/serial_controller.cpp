/*
 * Connects numbered users to H4 controllers on serial ports, one user per COM port, and copies the
 * traffic to a protocol analyser library when one is running. AddUser parses a setting, then
 * reconfigures the open port or opens a new one. Outgoing packets are checked for length, logged
 * and sent; incoming ones reach Received, which logs them and calls the user's callback.
 * usersLock_ guards the user list, and analyserState_ guards the way to the library: 0 is not
 * tried, 1 not running, 2 running.
 */
#include "platform/zt_serial/serial_controller.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/os/clock.h"
#include "platform/ui/serial_ports.h"
#include "zt_driver_common/application_settings.h"
#include "zt_driver_common/failure_reason.h"
#include "zt_driver_common/module_instance.h"
#include "zt_driver_common/user_ids.h"

namespace zt_serial {
namespace {

constexpr size_t kMaxTestCaseName = 99;
// Analyser directions and packet types.
constexpr int kToController = 0;
constexpr int kToHost = 1;
constexpr int kPacketCommand = 0;
constexpr int kPacketEvent = 1;
constexpr int kPacketAcl = 2;
constexpr int kPacketSco = 3;

// A setting text for a log line: printable characters only, at most 64.
std::string Excerpt(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

}  // namespace

SerialController::SerialController(std::string snifferLibrary)
    : snifferLibrary_(std::move(snifferLibrary)), startTick_(os::clock::CoarseTickCount()) {
    // As zt_usb3's drivers do: results and failures are logged by default.
    zt::ApplicationSettings::GetInstance().EnsureLogLevel(zt::kLogTransport, 2);
}

// The ports are closed before the library is unloaded, because Received still logs to it for
// packets that come in.
SerialController::~SerialController() {
    Exit();
    sniffer_.Unload();
}

namespace {
zt::ModuleInstance<SerialController> g_instance;
}  // namespace

SerialController& SerialController::GetInstance() {
    return g_instance.Get([] { return new SerialController; });
}

void SerialController::ReleaseInstance() { g_instance.Release(); }

size_t SerialController::UserCount() const {
    std::lock_guard lock(usersLock_);
    return users_.size();
}

// The shared pointer keeps the user alive for the caller even if Exit or AddUser takes it off the
// list meanwhile.
std::shared_ptr<SerialController::User> SerialController::FindById(int id) const {
    std::lock_guard lock(usersLock_);
    return zt::FindUserById(users_, id);
}

// An analyser that fails to load or start does not stop the user from being added; its status is
// passed into the result beside the id. Errors in the setting or the port return ZT_TP_ERROR.
int SerialController::AddUser(const std::string& setting, ZtReceiveCallback event, ZtReceiveCallback acl,
                              ZtReceiveCallback sco) {
    zt::WriteLog(zt::kLogTransport, 1, "AddUser(string=%s)", Excerpt(setting));
    int status = kNoAnalyserStart;
    int notTried = 0;
    // The exchange lets one caller through, so the library is tried once. The state stays 1 if
    // that fails, and later calls report kNoAnalyserStart.
    if (analyserState_.compare_exchange_strong(notTried, 1)) {
        std::string failure;
        if (sniffer_.Load(snifferLibrary_, failure)) {
            zt::WriteLog(zt::kLogTransport, 2, "Protocol analyser loaded from %s", sniffer_.Path());
            status = sniffer_.Initialize();
            if (status == 0) {
                // Set only after a successful start, since the logging methods call into the
                // library as soon as they see 2.
                analyserState_ = 2;
            } else {
                zt::WriteLog(zt::kLogTransport, 4, "SnifferInitialize() failed with status %d", status);
            }
        } else {
            zt::WriteLog(zt::kLogTransport, 4, "%s", failure);
        }
    }
    auto fail = [&](const std::string& why) {
        zt::WriteLog(zt::kLogTransport, 2, "AddUser() - no UART found for %s: %s", Excerpt(setting), why);
        zt::NoteFailure(why);
        return ZT_TP_ERROR;
    };
    std::string why;
    auto line = ParseLineSettings(setting, &why);
    if (!line) return fail(why);

    std::shared_ptr<User> existing;
    {
        std::lock_guard lock(usersLock_);
        for (auto& user : users_) {
            // Port names are compared without regard to case, so "com7" finds the user of COM7 and
            // no second one is made.
            if (strcasecmp(user->port.c_str(), line->port.c_str()) == 0) existing = user;
        }
    }
    if (existing && existing->uart->IsOpen()) {
        // The line is touched only when its settings differ. A refused change returns before the
        // stored callbacks and settings are replaced, so the user goes on as before.
        if (!(existing->line == *line) && !existing->uart->Configure(*line, &why)) return fail(why);
        std::lock_guard lock(usersLock_);
        existing->event = event;
        existing->acl = acl;
        existing->sco = sco;
        existing->setting = setting;
        existing->line = *line;
        // The user keeps its id when its port is added again.
        return zt::AddUserResult(existing->id, status);
    }
    if (existing) {
        // A port whose line failed is opened anew.
        {
            std::lock_guard lock(usersLock_);
            users_.erase(std::remove(users_.begin(), users_.end(), existing), users_.end());
        }
        // Closed after usersLock_ is released, as Received takes that lock too, and before the
        // same port is opened again below.
        existing->uart->Close();
    }

    auto user = std::make_shared<User>();
    user->port = line->port;
    user->setting = setting;
    user->line = *line;
    user->event = event;
    user->acl = acl;
    user->sco = sco;
    {
        std::lock_guard lock(usersLock_);
        user->id = zt::TakeFreeUserId(nextId_, users_);
    }
    if (user->id < 0) return fail("no free user id");
    std::string path = ui::ComPortPath(line->port);
    if (path.empty()) {
        return fail("no UART found for " + line->port + " (the COM port map must name a device under /dev/ for it)");
    }
    // The callback holds a plain pointer: a shared one would form a ring from user to port to
    // callback and back, and the user would never be freed.
    const User* raw = user.get();
    user->uart = UartPort::Open(
        path, *line, [this, raw](uint8_t type, const uint8_t* packet, size_t length) { Received(raw, type, packet, length); },
        &why);
    if (!user->uart) return fail(why == kPortInUse ? line->port + " is in use" : why);
    {
        std::lock_guard lock(usersLock_);
        // Listed only once its port is open, so FindById does not hand out a user without a uart.
        users_.push_back(user);
    }
    zt::WriteLog(zt::kLogTransport, 2, "AddUser() - found %s UART. PV status %d", line->port, status);
    return zt::AddUserResult(user->id, status);
}

// The user pointer is only compared with the list, not followed, so a packet for a user already
// removed is logged but calls nothing.
void SerialController::Received(const User* user, uint8_t type, const uint8_t* packet, size_t length) {
    int analyserType = type == kH4Event ? kPacketEvent : type == kH4Acl ? kPacketAcl : kPacketSco;
    LogHci(kToHost, analyserType, packet, static_cast<int>(length));
    ZtReceiveCallback callback = nullptr;
    {
        std::lock_guard lock(usersLock_);
        for (const auto& u : users_) {
            if (u.get() != user) continue;
            callback = type == kH4Event ? u->event : type == kH4Acl ? u->acl : u->sco;
        }
    }
    // Called without usersLock_, so the callback may itself send, which takes that lock in
    // FindById.
    if (callback != nullptr) callback(packet, static_cast<int>(length));
}

bool SerialController::Send(int id, uint8_t type, int analyserType, const uint8_t* packet, int length) {
    if (packet == nullptr || length <= 0) return false;
    // Logged before sending, so the trace shows a command ahead of the event that answers it. A
    // packet for an unknown id is therefore logged as well, though the call returns false.
    LogHci(kToController, analyserType, packet, length);
    auto user = FindById(id);
    return user && user->uart->Send(type, packet, static_cast<size_t>(length));
}

bool SerialController::SendCommand(int id, const uint8_t* packet, int length) {
    // A command must be whole: its parameter length says how long it is.
    if (packet == nullptr || length < 3 || length != packet[2] + 3) return false;
    // HCI_Reset: opcode 0x0C03, low byte first, and no parameters.
    static const uint8_t kReset[] = {0x03, 0x0C, 0x00};
    // The exchange stands last, so the marker is used up only by a reset sent while the analyser
    // runs. Later resets then start no new test case until the marker is set again.
    if (analyserState_.load() == 2 && length == 3 && std::memcmp(packet, kReset, 3) == 0 && resetMarker_.exchange(false)) {
        TestCaseStarted(kHciResetMarker, nullptr);
    }
    return Send(id, kH4Command, kPacketCommand, packet, length);
}

bool SerialController::SendData(int id, const uint8_t* packet, int length) {
    // The length is 16 bits, low byte first, after two bytes of handle and flags: 1B 00 means 27
    // bytes of data and a packet of 31.
    if (packet == nullptr || length < 4 || length != (packet[2] | (packet[3] << 8)) + 4) return false;
    return Send(id, kH4Acl, kPacketAcl, packet, length);
}

bool SerialController::SendSco(int id, const uint8_t* packet, int length) {
    if (packet == nullptr || length < 3 || length != packet[2] + 3) return false;
    return Send(id, kH4Sco, kPacketSco, packet, length);
}

// Only logs the event; the result is false whatever the input.
bool SerialController::HandleEvent(const uint8_t* event, int length) {
    LogHci(kToHost, kPacketEvent, event, length);
    return false;
}

bool SerialController::HandleData(const uint8_t* packet, int length) {
    LogHci(kToHost, kPacketAcl, packet, length);
    return false;
}

bool SerialController::Exit() {
    std::vector<std::shared_ptr<User>> users;
    {
        std::lock_guard lock(usersLock_);
        // Taking the whole list under the lock stops callbacks at once, since Received finds no
        // user any more. The ports are then closed without the lock, and a second Exit finds
        // nothing to do.
        users.swap(users_);
    }
    for (auto& user : users) user->uart->Close();
    return true;
}

bool SerialController::UnloadSnifferApi() {
    // "Not running" from here on: no later AddUser loads the library again.
    analyserState_ = 1;
    // The state is changed first, so calls that check it from now on stay out of the library.
    sniffer_.Unload();
    return true;
}

void SerialController::LogHci(int direction, int type, const uint8_t* packet, int length) {
    if (analyserState_.load() != 2 || packet == nullptr || length <= 0) return;
    sniffer_.LogHci(direction, type, packet, length, Clock());
}

// The analyser's time stamps, read on every packet: the coarse count.
int SerialController::Clock() { return static_cast<int>(os::clock::CoarseTickCount() - startTick_.load()); }

void SerialController::TestCaseStarted(const char* name, const char* profile) {
    // Time stamps restart from zero with each test case, even when no analyser is running.
    startTick_ = os::clock::CoarseTickCount();
    resetMarker_ = false;
    if (name == nullptr) name = "";
    // An empty or unknown profile is passed on as null.
    if (profile != nullptr && (profile[0] == '\0' || strcasecmp(profile, "unknown profile") == 0)) profile = nullptr;
    if (analyserState_.load() != 2) return;
    sniffer_.TestCaseStarted(name, profile);
    std::lock_guard lock(nameLock_);
    // The analyser gets the full name, but the stored copy ends after 99 characters; strnlen also
    // avoids reading further than that.
    testCaseName_ = std::string(name, strnlen(name, kMaxTestCaseName));
}

void SerialController::TestCaseEnded(const char* name, int verdict) {
    std::string stored;
    // Without a usable name the one stored at the start is used. It is copied under the lock, so
    // the pointer stays valid after the lock is released.
    if (name == nullptr || name[0] == '\0' || strcasecmp(name, "no name") == 0) {
        std::lock_guard lock(nameLock_);
        stored = testCaseName_;
        name = stored.c_str();
    }
    if (analyserState_.load() != 2) return;
    sniffer_.TestCaseEnded(name, zt::AnalyserVerdict(verdict), Clock());
}

void SerialController::LogVerdictDescription(const char* text, int verdict) {
    if (analyserState_.load() != 2) return;
    // A null text is logged as an empty one.
    sniffer_.LogVerdictDescription(text != nullptr ? text : "", zt::AnalyserVerdict(verdict), Clock());
}

}  // namespace zt_serial
