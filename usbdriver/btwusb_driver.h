// btwusb_driver: the driver of BTW devices ("BTWUSB-<n>"). Four handles on
// the device (ACL read, SCO, event read, write); an ACL reader and an event
// reader each hand every packet one request returns to the receiver, whole.
//
// Stopping: the stop flags are set and the handles closed, which completes
// the readers' blocked requests, then the readers are joined.
//
// The SCO test modes (SetScoBandwidth, the SCO thread, its echo ring and
// packet state) have their places here and are built with the SCO issue;
// until then SetScoBandwidth refuses and no SCO thread runs.
//
// THREAD-SAFETY: sends may run on any thread beside the readers; the device
// requests of a send are synchronous.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/handle.h"
#include "platform/os/thread.h"
#include "usbdriver/application_settings.h"
#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"

namespace zt {

inline constexpr uint32_t kBtwJoinLimitMs = 500;
inline constexpr uint32_t kBtwFailedReadPauseMs = 10;
inline constexpr uint32_t kErrorGenFailure = 31;

class btwusb_driver final : public usb_driver {
public:
    explicit btwusb_driver(PacketReceiver& receiver);
    ~btwusb_driver() override;

    bool OpenConnection(const std::string& path) override;
    void CloseConnection() override;
    bool IsOpen() override;
    int SendCommand(const uint8_t* packet, int length) override;
    int SendData(const uint8_t* packet, int length) override;
    bool SetScoBandwidth(int bandwidth, int scoHandle, int mode, int unused1, int unused2) override;

private:
    enum class Stream { kEvent, kAcl };
    void ReaderLoop(Stream stream);
    int Send(uint32_t code, const uint8_t* packet, int length);

    PacketReceiver& receiver_;
    ApplicationSettings& settings_;
    std::atomic<os::Handle> aclReadHandle_{nullptr};
    std::atomic<os::Handle> scoHandle_{nullptr};
    std::atomic<os::Handle> eventReadHandle_{nullptr};
    std::atomic<os::Handle> writeHandle_{nullptr};
    std::shared_ptr<os::Thread> aclThread_;
    std::shared_ptr<os::Thread> scoThread_;  // SCO test modes
    std::shared_ptr<os::Thread> eventThread_;
    std::mutex threadsLock_;  // guards the thread pointers and the two events
    std::atomic<bool> aclStop_{false};
    std::atomic<bool> scoStop_{false};
    std::atomic<bool> eventStop_{false};
    os::Handle scoConfigEvent_ = nullptr;
    os::Handle scoDoneEvent_ = nullptr;
    // SCO state, used by the SCO test modes.
    int scoPacketLength_ = 0;
    int scoConnection_ = -1;
    int scoMode_ = 0;
};

}  // namespace zt
