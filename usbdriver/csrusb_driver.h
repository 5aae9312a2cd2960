// csrusb_driver: the driver of CSR devices ("CSR<n>"). One exclusive
// overlapped handle; an event reader gathers HCI events from 16-byte reads
// and an ACL reader gathers ACL packets from 64-byte reads, each by its
// header length, and hands whole packets to the receiver.
//
// A request that fails stops the driver: the stop flags and the stop event
// are set and the device handle is closed (under the close lock, once), which
// completes every blocked request; the driver then stays closed and its sends
// give 0. The stop event is manual-reset, so it wakes every waiter at once.
//
// The SCO test modes (SetScoBandwidth, the SCO thread and its buffer, the
// SCO start event and the echo lock) have their places here and are built
// with the SCO issue; until then SetScoBandwidth refuses.
//
// THREAD-SAFETY: sends may run on any thread beside the two readers; each
// request kind (command, ACL write) is issued by one sender at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/hci_defs.h"
#include "platform/os/device_io.h"
#include "platform/os/handle.h"
#include "platform/os/thread.h"
#include "usbdriver/application_settings.h"
#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"

namespace zt {

inline constexpr size_t kCsrEventBufferSize = 272;  // 2 + 255 bytes and one more read of 15
// The largest ACL packet (4 + 65 535 bytes) plus one read chunk.
inline constexpr size_t kCsrAclBufferSize = hci::kMaxAcl + 64 - 1;
inline constexpr size_t kCsrScoBufferSize = 1530;
inline constexpr uint32_t kCsrJoinLimitMs = 300;

class csrusb_driver final : public usb_driver {
public:
    explicit csrusb_driver(PacketReceiver& receiver);
    ~csrusb_driver() override;

    bool OpenConnection(const std::string& path) override;
    void CloseConnection() override;
    bool IsOpen() override;
    int SendCommand(const uint8_t* packet, int length) override;
    int SendData(const uint8_t* packet, int length) override;
    bool SetScoBandwidth(int bandwidth, int scoHandle, int mode, int unused1, int unused2) override;

    // Reads in a row that returned nothing (tests).
    int EventErrorCount() const { return eventErrors_.load(); }
    int AclErrorCount() const { return aclErrors_.load(); }

private:
    enum class Stream { kEvent, kAcl };
    // One chunk read of a stream; the byte count (0 also when stopped).
    uint32_t ReadChunk(Stream stream, uint8_t* into, uint32_t size);
    // Gathers packets of a stream by header until stopped.
    void ReaderLoop(Stream stream);
    // Waits for a pending request or the stop event; true with the count when it completed.
    bool AwaitRequest(os::Overlapped& request, uint32_t& count);
    // Sets the stop flags and event and closes the device handle once.
    void Stop(bool afterFailure);

    PacketReceiver& receiver_;
    ApplicationSettings& settings_;
    std::atomic<os::Handle> device_{nullptr};
    os::Handle eventReadEvent_;
    os::Handle aclReadEvent_;
    os::Handle aclWriteEvent_;
    os::Handle scoStartEvent_;  // manual-reset; SCO test modes
    os::Handle commandEvent_;
    os::Handle stopEvent_;      // manual-reset
    std::mutex closeLock_;
    std::mutex echoLock_;       // SCO echo ring
    std::mutex commandLock_;
    std::mutex aclWriteLock_;
    std::atomic<bool> eventStop_{false};
    std::atomic<bool> aclStop_{false};
    std::atomic<bool> scoStop_{false};
    std::atomic<bool> scoRunning_{false};
    std::atomic<int> eventErrors_{0};
    std::atomic<int> aclErrors_{0};
    std::vector<uint8_t> eventBuffer_;
    std::vector<uint8_t> aclBuffer_;
    std::vector<uint8_t> scoBuffer_;
    std::shared_ptr<os::Thread> eventThread_;
    std::shared_ptr<os::Thread> aclThread_;
    std::shared_ptr<os::Thread> scoThread_;  // SCO test modes
    std::mutex threadsLock_;                 // guards the three thread pointers
};

}  // namespace zt
