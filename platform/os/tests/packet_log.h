// Test helpers of the HCI transport paths: builders of HCI events and ACL
// packets, HCI Reset and its Command Complete, and PacketLog, the locked list
// of the events and ACL packets a test's receiver was handed, with waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace os::testing {

using Packet = std::vector<uint8_t>;

// An event of the code with parameters fill, fill + 1, ...
inline Packet HciEvent(uint8_t code, size_t parameters, uint8_t fill) {
    Packet e{code, static_cast<uint8_t>(parameters)};
    for (size_t i = 0; i < parameters; ++i) e.push_back(static_cast<uint8_t>(fill + i));
    return e;
}

// An ACL packet of the handle with length data bytes fill, fill + 7, ...
inline Packet HciAcl(uint16_t handle, size_t length, uint8_t fill) {
    Packet a{static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>(handle >> 8),
             static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    for (size_t i = 0; i < length; ++i) a.push_back(static_cast<uint8_t>(fill + i * 7));
    return a;
}

inline const Packet kHciReset{0x03, 0x0C, 0x00};
inline const Packet kHciResetComplete{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};

// THREAD-SAFETY: every member may be called from any thread.
class PacketLog {
public:
    // Keeps a packet (an event or ACL data); true.
    bool Add(bool event, const uint8_t* packet, int length) {
        {
            std::lock_guard lock(mutex_);
            (event ? events_ : acl_).emplace_back(packet, packet + length);
        }
        cv_.notify_all();
        return true;
    }
    // Waits until n packets of the kind are kept; false on time-out (system ms).
    bool Wait(bool event, size_t n, uint32_t ms = 5000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return (event ? events_ : acl_).size() >= n; });
    }
    bool WaitEvents(size_t n, uint32_t ms = 5000) { return Wait(true, n, ms); }
    bool WaitAcl(size_t n, uint32_t ms = 5000) { return Wait(false, n, ms); }
    std::vector<Packet> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Packet> Acl() {
        std::lock_guard lock(mutex_);
        return acl_;
    }
    // The first packet of the kind (one must have been kept).
    Packet First(bool event) {
        std::lock_guard lock(mutex_);
        return (event ? events_ : acl_).front();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        acl_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Packet> events_;
    std::vector<Packet> acl_;
};

}  // namespace os::testing
