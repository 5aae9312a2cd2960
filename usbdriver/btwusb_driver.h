// btwusb_driver: the driver of BTW devices ("BTWUSB-<n>"). Four handles on
// the device (ACL read, SCO, event read, write); an ACL reader and an event
// reader each hand every packet one request returns to the receiver, whole.
//
// Stopping: the stop flags are set and the handles closed, which completes
// the readers' blocked requests, then the readers are joined.
//
// SCO: one connection at a time. SetScoBandwidth checks the call and hands
// the configuration to the SCO thread (configuration and done events); the
// thread sends the add or remove request, owns the echo ring (made anew for
// every connection), reads SCO packets and, in ECHO, sends them back in
// batches of 5 once the ring of 300 packets is full. A refused call changes
// nothing. The bandwidth must give a packet length of 1 to 255 bytes.
//
// THREAD-SAFETY: sends may run on any thread beside the readers; the device
// requests of a send are synchronous.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/handle.h"
#include "platform/os/thread.h"
#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"
#include "zt_driver_common/application_settings.h"

namespace zt {

inline constexpr uint32_t kBtwJoinLimitMs = 500;
inline constexpr uint32_t kBtwFailedReadPauseMs = 10;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kBtwScoDoneWaitMs = 300;
inline constexpr uint32_t kBtwScoIdleWaitMs = 100;
inline constexpr uint32_t kBtwScoActiveRead = 4;     // read input after a packet or a configuration
inline constexpr int kBtwScoEmptyRounds = 90;        // empty reads before the read input shrinks
inline constexpr size_t kBtwScoReadSize = 258;
inline constexpr int kBtwScoRingPackets = 300;
inline constexpr int kBtwScoEchoBatch = 5;
inline constexpr int kBtwScoMaxPacketLength = 255;
inline constexpr int kBtwScoEchoMode = 1;

// The SCO packet length of a bandwidth: (3 * bandwidth + 999) / 1000.
int64_t BtwScoPacketLength(int bandwidth);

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

    // SCO (tests): the packet length and ring size the SCO thread works with.
    int ScoPacketLength() const { return scoActiveLength_.load(); }
    int ScoRingSize() const { return scoRingSize_.load(); }

private:
    enum class Stream { kEvent, kAcl };
    void ReaderLoop(Stream stream);
    int Send(uint32_t code, const uint8_t* packet, int length);

    struct ScoConfig {
        int packetLength;  // 0 removes the connection
        int handle;
        int mode;
    };
    void ScoThread(os::Handle configEvent, os::Handle doneEvent);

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
    // SCO state as the callers set it; the SCO thread keeps its own copy.
    std::mutex scoCallLock_;  // one SetScoBandwidth at a time
    std::mutex scoConfigLock_;
    std::deque<ScoConfig> scoConfigs_;  // guarded by scoConfigLock_, taken by the SCO thread
    int scoPacketLength_ = 0;           // guarded by scoConfigLock_
    int scoConnection_ = -1;            // guarded by scoConfigLock_
    int scoMode_ = 0;                   // guarded by scoConfigLock_
    std::atomic<int> scoActiveLength_{0};
    std::atomic<int> scoRingSize_{0};
};

}  // namespace zt
