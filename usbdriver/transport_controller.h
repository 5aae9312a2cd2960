// transport_controller: the one object behind zt_usb3's exports. It keeps the
// users (one per opened device), chooses and opens the driver for a setting,
// routes sends from a user id to its driver and the drivers' received traffic
// to the user's callbacks, and reports every HCI packet and the test-case
// markers to the optional protocol analyser (SnifferAPI).
//
// Results of AddUser: -1, or the user id and the analyser status of the call
// (6: no start attempted) encoded as zt_driver_common/user_ids.h describes.
//
// THREAD-SAFETY: every operation may be called from any thread. The user list
// is locked; receive callbacks and driver calls run outside the lock, and a
// driver is kept alive by the callers using it (see usb_driver.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"
#include "zt_driver_common/application_settings.h"
#include "zt_driver_common/sniffer_binding.h"
#include "zt_driver_common/user_ids.h"
#include "zt_driver_common/zt_transport_api.h"

namespace zt {

inline constexpr const char* kDefaultSetting = "VROUSB_CSR0_";
// A bare name: found beside zt_usb3 itself, then in the module path.
inline constexpr const char* kSnifferLibrary = "SnifferAPI.dll";
inline constexpr const char* kHciResetMarker = "Unknown (HCI Reset)";
inline constexpr int kNoAnalyserStart = 6;
inline constexpr size_t kTestCaseNameSize = 100;

// Analyser direction and packet type codes.
inline constexpr int kToController = 0;
inline constexpr int kToHost = 1;
inline constexpr int kPacketCommand = 0;
inline constexpr int kPacketEvent = 1;
inline constexpr int kPacketAcl = 2;
inline constexpr int kPacketSco = 3;

struct TransportUser {
    std::string deviceName;
    std::string setting;
    DriverPtr driver;
    int id = -1;
    ZtReceiveCallback aclCallback = nullptr;
    ZtReceiveCallback scoCallback = nullptr;
    ZtReceiveCallback eventCallback = nullptr;
};

class transport_controller : public PacketReceiver {
public:
    // snifferLibrary: the analyser's bare module name (tests give others).
    explicit transport_controller(std::string snifferLibrary = kSnifferLibrary);
    ~transport_controller() override;
    static transport_controller& GetInstance();
    // Ends every user and deletes the controller; the next GetInstance makes a
    // new one. Called when the module is unloaded.
    static void ReleaseInstance();

    virtual int AddUser(std::string setting, ZtReceiveCallback event, ZtReceiveCallback acl, ZtReceiveCallback sco);
    virtual bool SendCommand(int id, const uint8_t* packet, int length);
    virtual bool SendData(int id, const uint8_t* packet, int length);
    bool HandleEvent(usb_driver* driver, const uint8_t* event, int length) override;
    bool HandleData(usb_driver* driver, const uint8_t* packet, int length) override;
    bool HandleSco(usb_driver* driver, const uint8_t* packet, int length) override;
    // Traffic a host read by other means (the handle exports): as from no driver.
    bool HandleEvent(const uint8_t* event, int length) { return HandleEvent(nullptr, event, length); }
    bool HandleData(const uint8_t* packet, int length) { return HandleData(nullptr, packet, length); }
    bool HandleSco(const uint8_t* packet, int length) { return HandleSco(nullptr, packet, length); }
    virtual bool SetScoBandwidth(int bandwidth, int scoHandle, int mode);
    virtual bool HasMoreButton() { return false; }
    virtual std::string ShowMoreDialog(std::string current) { return current; }
    virtual std::string GetDefaultSettingString() { return defaultSetting_; }
    virtual bool Exit();
    virtual bool UnloadSnifferApi();
    virtual void TestCaseStarted(const char* name, const char* profile);
    virtual void TestCaseEnded(const char* name, int verdict);
    void LogVerdictDescription(const char* text, int verdict) override;
    bool LogSco(bool sent, const uint8_t* packet, int length) override;
    virtual int Clock(bool start);
    virtual bool LoadSnifferApi();
    // Diagnostics of the analyser path: log lines of the detail level 4
    // (kept from the log by the default level 2).
    template <typename... Args>
    void DebugPrint(const char* format, const Args&... args) {
        WriteLog(kLogTransport, kDebugLevel, format, args...);
    }
    static constexpr unsigned kDebugLevel = 4;

    // The analyser verdict of a verdict code: 0->2, 1->1, 2->0, 3->3, else 4.
    static int AnalyserVerdict(int verdict);

    // Tests.
    int AnalyserState() const { return analyserState_.load(); }
    size_t UserCount() const;
    std::string TestCaseName() const;

private:
    std::shared_ptr<TransportUser> FindById(int id) const;
    std::shared_ptr<TransportUser> FindByDriver(const usb_driver* driver) const;
    void LogHci(int direction, int type, const uint8_t* packet, int length, const char* what);
    // Closes the drivers of the given users outside the lock.
    static void Release(std::vector<std::shared_ptr<TransportUser>>& users);

    const std::string snifferLibrary_;
    mutable std::mutex usersLock_;
    int nextId_ = 0;                                      // guarded by usersLock_
    std::vector<std::shared_ptr<TransportUser>> users_;   // guarded by usersLock_
    const std::string defaultSetting_ = kDefaultSetting;
    std::atomic<int> analyserState_{0};
    std::atomic<uint32_t> startTick_;
    std::atomic<bool> resetMarker_{true};
    mutable std::mutex nameLock_;
    char testCaseName_[kTestCaseNameSize] = {};  // guarded by nameLock_
    SnifferBinding sniffer_;
};

}  // namespace zt
