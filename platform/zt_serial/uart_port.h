// UartPort: one open serial device carrying H4-framed HCI traffic.
//
// Open takes a device path that the COM port map resolved (never a path
// from a setting), checks that it is a terminal, takes it for exclusive use
// (an advisory lock and the terminal's exclusive mode; a port another user
// holds gives kPortInUse), and puts the line into raw mode with the
// setting's speed and framing. Closing puts back the line settings found at
// open and ends the exclusive use. One reader thread waits on the
// device and a stop event, frames what arrives (H4Framer) and hands each
// whole packet to the packet function. Send writes a whole frame under one
// write lock, so a command and an ACL packet from two threads never
// interleave on the line; a line that takes no bytes for kWriteTimeoutMs
// fails the send.
//
// Ownership: shared. The reader thread holds a reference until it ends, so
// a packet function may close the port (Close on the reader thread does not
// wait for itself; the reader then closes the device as it ends).
//
// THREAD-SAFETY: Send, Configure, IsOpen and Close may be called from any
// thread; the packet function runs on the reader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/zt_serial/h4_framer.h"
#include "platform/zt_serial/serial_setting.h"

namespace zt_serial {

inline constexpr int kWriteTimeoutMs = 2000;
inline constexpr size_t kReadChunk = 4096;
// The reason Open gives for a port another user holds.
inline constexpr const char* kPortInUse = "the port is in use";

class UartPort : public std::enable_shared_from_this<UartPort> {
public:
    using PacketFn = std::function<void(uint8_t type, const uint8_t* packet, size_t length)>;

    // Null with the reason in *why when the device cannot be used.
    static std::shared_ptr<UartPort> Open(const std::string& path, const LineSettings& settings, PacketFn onPacket,
                                          std::string* why);
    ~UartPort();
    UartPort(const UartPort&) = delete;
    UartPort& operator=(const UartPort&) = delete;

    // Applies new line settings to the open device.
    bool Configure(const LineSettings& settings, std::string* why);
    // The frame type byte and the packet; false when nothing or not all of
    // it could be written.
    bool Send(uint8_t type, const uint8_t* packet, size_t length);
    // False once closed or after the device failed (hang-up, read error).
    bool IsOpen() const { return open_.load(); }
    void Close();

    const std::string& path() const { return path_; }
    size_t SkippedBytes() const { return skipped_.load(); }

private:
    UartPort(std::string path, int fd, int stopFd, PacketFn onPacket);
    void ReadLoop();
    void CloseFiles();

    const std::string path_;
    std::mutex writeMutex_;
    int fd_;             // guarded by writeMutex_ for writes; the reader only reads it
    int stopFd_;
    PacketFn onPacket_;
    std::atomic<bool> open_{true};
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> skipped_{0};
    std::mutex closeMutex_;
    std::thread reader_;  // guarded by closeMutex_
    bool filesClosed_ = false;  // guarded by closeMutex_
    termios found_{};           // the line settings at open; set before the reader starts
};

}  // namespace zt_serial
