// SerialController: the one object behind zt_serial's exports, shaped as
// zt_usb3's controller: a list of users (one per opened COM port) with ids
// taken as zt_driver_common/user_ids.h describes, routing of sends by id and of
// received packets to the user's callbacks, and the protocol analyser
// (SnifferAPI, loaded beside the module on the first initialisation)
// told every HCI packet and the test-case markers.
//
// A setting names its port as "COM<n>"; the COM port map of the platform
// layer turns that into a device path, and nothing else is ever opened.
// Results of AddUser: -1, or the id and the analyser status of the call (6:
// no start attempted) encoded as zt_driver_common/user_ids.h describes.
//
// THREAD-SAFETY: every operation may be called from any thread. The user list
// is locked; callbacks and port calls run outside the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zt_serial/serial_setting.h"
#include "platform/zt_serial/uart_port.h"
#include "zt_driver_common/sniffer_binding.h"
#include "zt_driver_common/user_ids.h"
#include "zt_driver_common/zt_transport_api.h"

namespace zt_serial {

// A bare name: found beside zt_serial itself, then in the module path.
inline constexpr const char* kSnifferLibrary = "SnifferAPI.dll";
inline constexpr const char* kHciResetMarker = "Unknown (HCI Reset)";
inline constexpr int kNoAnalyserStart = 6;
inline constexpr int kMaxUserIds = zt::kMaxUserIds;

class SerialController {
public:
    explicit SerialController(std::string snifferLibrary = kSnifferLibrary);
    ~SerialController();
    static SerialController& GetInstance();
    // Ends every user and deletes the controller; the next GetInstance makes a
    // new one. Called when the module is unloaded.
    static void ReleaseInstance();

    int AddUser(const std::string& setting, ZtReceiveCallback event, ZtReceiveCallback acl, ZtReceiveCallback sco);
    bool SendCommand(int id, const uint8_t* packet, int length);
    bool SendData(int id, const uint8_t* packet, int length);
    bool SendSco(int id, const uint8_t* packet, int length);
    // Traffic a host read by other means: logged to the analyser only.
    bool HandleEvent(const uint8_t* event, int length);
    bool HandleData(const uint8_t* packet, int length);
    // Answered from constants, without the controller: a UART has no SCO
    // path and no SCO test modes (SCO traffic a host read is dropped, a
    // bandwidth refused), and the settings dialog no "More" button.
    static bool HandleSco(const uint8_t* /*packet*/, int /*length*/) { return false; }
    static bool SetScoBandwidth(int /*bandwidth*/, int /*scoHandle*/, int /*mode*/) { return false; }
    static bool HasMoreButton() { return false; }
    static std::string ShowMoreDialog(std::string current) { return current; }
    static std::string GetDefaultSettingString() { return kDefaultSetting; }
    bool Exit();
    bool UnloadSnifferApi();
    void TestCaseStarted(const char* name, const char* profile);
    void TestCaseEnded(const char* name, int verdict);
    void LogVerdictDescription(const char* text, int verdict);

    size_t UserCount() const;

private:
    struct User {
        std::string port;
        std::string setting;
        LineSettings line;
        std::shared_ptr<UartPort> uart;
        int id = -1;
        ZtReceiveCallback event = nullptr;
        ZtReceiveCallback acl = nullptr;
        ZtReceiveCallback sco = nullptr;
    };

    std::shared_ptr<User> FindById(int id) const;
    void Received(const User* user, uint8_t type, const uint8_t* packet, size_t length);
    bool Send(int id, uint8_t type, int analyserType, const uint8_t* packet, int length);
    void LogHci(int direction, int type, const uint8_t* packet, int length);
    int Clock();

    const std::string snifferLibrary_;
    mutable std::mutex usersLock_;
    int nextId_ = 0;                             // guarded by usersLock_
    std::vector<std::shared_ptr<User>> users_;   // guarded by usersLock_
    std::atomic<int> analyserState_{0};          // 0 not tried, 1 not running, 2 running
    std::atomic<uint32_t> startTick_;
    std::atomic<bool> resetMarker_{true};
    mutable std::mutex nameLock_;
    std::string testCaseName_;  // guarded by nameLock_
    zt::SnifferBinding sniffer_;
};

}  // namespace zt_serial
