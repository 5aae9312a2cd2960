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
// SCO test modes: SetScoBandwidth picks the USB alternate setting from the
// rate, starts the SCO thread and sends the start request; the SCO thread
// keeps three SCO reads in flight, hands every whole 1 530-byte buffer to the
// mode (CsrScoAudio) and sends what it returns. Rate 0 stops the thread, and
// a call that changes the mode (or asks for PLAY or RECORD) stops the old
// thread before it starts a new one; both wait until it has ended. A rate
// that has no alternate setting is refused before anything changes.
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
#include "usbdriver/csr_sco_audio.h"
#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"
#include "zt_driver_common/application_settings.h"

namespace zt {

inline constexpr size_t kCsrEventBufferSize = 272;  // 2 + 255 bytes and one more read of 15
// The largest ACL packet (4 + 65 535 bytes) plus one read chunk.
inline constexpr size_t kCsrAclBufferSize = hci::kMaxAcl + 64 - 1;
inline constexpr size_t kCsrScoBufferSize = 1530;
inline constexpr uint32_t kCsrJoinLimitMs = 300;
inline constexpr uint32_t kCsrScoStartWaitMs = 1000;
inline constexpr uint32_t kCsrScoWaitMs = 100;
inline constexpr size_t kCsrScoReads = 3;
// Fire-and-forget SCO writes kept for cancelling; older ones are cancelled.
inline constexpr size_t kCsrScoWritesInFlight = 32;

// The USB alternate setting of an SCO rate: 0 for 0, 1 up to 8 000, 2 up to
// 16 000, 3 up to 24 000, 4 up to 32 000, 5 up to 48 000; -1 for a negative
// or larger rate.
int ScoAlternateSetting(int rate);

// The longest HCI command SendCommand sends: header and 255 parameter bytes.
inline constexpr int kMaxCommandLength = 3 + 255;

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
    // SCO (tests): whether the SCO thread runs, how many were started, the
    // mode's state, and the bytes received and sent.
    bool ScoThreadRunning() const { return scoRunning_.load(); }
    int ScoThreadStarts() const { return scoStarts_.load(); }
    const CsrScoAudio& ScoAudio() const { return sco_; }
    uint64_t ScoReceived() const { return scoReceived_.load(); }
    uint64_t ScoTransmitted() const { return scoTransmitted_.load(); }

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

    // SCO: starts the thread for the mode (monitor_sco); false when the
    // audio file could not be opened or the thread not created.
    bool StartScoThread(int mode);
    // Stops the SCO thread and waits until it has ended.
    void StopScoThread();
    bool SetAlternateSetting(int alternate);
    void ScoRoundRobin();
    // process_sco_data: the count received (0 without a device).
    int ProcessScoData(const uint8_t* data, uint32_t count);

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

    // SCO test modes.
    CsrScoAudio sco_;
    std::mutex scoCallLock_;       // one SetScoBandwidth at a time
    os::Handle scoStopEvent_;      // manual-reset: wakes the SCO thread to end
    int scoThreadMode_ = -1;       // the mode the thread was started for; guarded by scoCallLock_
    std::atomic<bool> scoFilter_{false};  // SCO traffic is not logged to the analyser
    std::atomic<int> scoStarts_{0};
    std::atomic<uint64_t> scoReceived_{0};
    std::atomic<uint64_t> scoTransmitted_{0};
    std::vector<os::Overlapped> scoWrites_;  // SCO thread only
};

}  // namespace zt
