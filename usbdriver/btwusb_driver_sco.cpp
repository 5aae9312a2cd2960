// The BTW driver's SCO connection: configuration, the SCO thread and the echo.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "usbdriver/btwusb_driver.h"

namespace zt {

namespace btw = vendor::btw;

namespace {
constexpr int kMaxScoHandle = 0xFFFF;
}  // namespace

// Rounds up to whole bytes: 8000 gives 24999 / 1000 = 24, and 1 gives 1002 / 1000 = 1. The largest
// bandwidth that still fits 255 bytes is 85000; 85001 gives 256 and is refused. The 64-bit product
// keeps a large int from overflowing.
int64_t BtwScoPacketLength(int bandwidth) { return (3 * static_cast<int64_t>(bandwidth) + 999) / 1000; }

// A bandwidth of 0 removes the connection, a positive one adds it. True means the configuration
// was accepted and queued; neither the device's answer nor a timeout of the wait changes the
// result.
bool btwusb_driver::SetScoBandwidth(int bandwidth, int scoHandle, int mode, int, int) {
    if (bandwidth < 0) return false;
    os::Handle configEvent;
    os::Handle doneEvent;
    {
        // Held only to copy the events. Keeping it through the wait below would hold up IsOpen and
        // CloseConnection for as long as 300 ms.
        std::lock_guard lock(threadsLock_);
        if (!scoThread_ || scoConfigEvent_ == nullptr || scoDoneEvent_ == nullptr) return false;
        configEvent = scoConfigEvent_;
        doneEvent = scoDoneEvent_;
    }
    std::lock_guard call(scoCallLock_);
    // Checked and queued under the state lock, which the SCO thread takes to read the queue.
    auto queue = [&] {
        std::lock_guard lock(scoConfigLock_);
        // Starts out as a removal: length 0, with the current handle copied before scoConnection_
        // is reset below.
        ScoConfig config{0, scoConnection_, mode};
        if (bandwidth != 0) {
            // One connection at a time, with a packet length the add request can carry.
            int64_t length = BtwScoPacketLength(bandwidth);
            if (scoConnection_ != -1 || scoHandle < 0 || scoHandle > kMaxScoHandle || length < 1 ||
                length > kBtwScoMaxPacketLength) {
                return false;
            }
            // Set before the SCO thread has sent anything, so a second add is refused from here
            // on, until a removal or a close.
            scoConnection_ = scoHandle;
            scoPacketLength_ = static_cast<int>(length);
            config = {scoPacketLength_, scoHandle, mode};
        } else {
            if (scoConnection_ == -1) return false;
            scoConnection_ = -1;
            scoPacketLength_ = 0;
        }
        scoMode_ = mode;
        scoConfigs_.push_back(config);
        return true;
    };
    if (!queue()) return false;
    // Signalled only after the queue lock is released and the entry is in place, so the woken
    // thread finds the configuration.
    os::SetEvent(configEvent);
    os::WaitForSingleObject(doneEvent, kBtwScoDoneWaitMs);
    return true;
}

void btwusb_driver::ScoThread(os::Handle configEvent, os::Handle doneEvent) {
    uint32_t wait = kBtwScoIdleWaitMs;  // t
    uint32_t readInput = 0;             // r
    int emptyRounds = 0;
    // The connection as this thread has set it up; the ring is this thread's own.
    int handle = -1;
    int length = 0;
    int mode = 0;
    std::vector<uint8_t> ring;
    size_t ringSize = 0;
    size_t readPos = 0;
    size_t writePos = 0;
    std::vector<uint8_t> buffer(kBtwScoReadSize);

    auto send = [&](uint32_t code, const uint8_t* data, size_t size) {
        return os::DeviceIoControl(scoHandle_.load(), code, data, static_cast<uint32_t>(size), nullptr, 0, nullptr,
                                   nullptr);
    };
    // Runs on the SCO thread only. The ring and its positions therefore need no lock, and a
    // connection cannot change in the middle of a scan or an echo.
    auto apply = [&](const ScoConfig& config) {
        mode = config.mode;
        if (config.packetLength > 0) {
            handle = config.handle;
            length = config.packetLength;
            // Counts 300 packets of full length, each with its 3-byte header: length 24 gives 300
            // * 27 = 8100 bytes. The extra room is the most a batch can run past the end: 5 * 27
            // bytes starting at the last ring byte overrun by 134, which is 5 * 24 + 14.
            ringSize = static_cast<size_t>(kBtwScoRingPackets) * static_cast<size_t>(length + 3);
            // Room behind the ring to make a batch that wraps contiguous.
            ring.assign(ringSize + static_cast<size_t>(kBtwScoEchoBatch * length + 14), 0);
            readPos = writePos = 0;
            // Handle low byte, handle high byte, length: handle 0x0123 with length 24 is sent as
            // 23 01 18. The one-byte length is why SetScoBandwidth stops at 255.
            const uint8_t add[3] = {static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>((handle >> 8) & 0xFF),
                                    static_cast<uint8_t>(length)};
            send(btw::kAddSco, add, sizeof add);
        } else if (handle != -1) {
            const uint16_t remove = static_cast<uint16_t>(handle);
            send(btw::kRemoveSco, reinterpret_cast<const uint8_t*>(&remove), sizeof remove);
            handle = -1;
            length = 0;
            ring.clear();
            ringSize = readPos = writePos = 0;
        }
        scoActiveLength_ = length;
        scoRingSize_ = static_cast<int>(ringSize);
    };
    // Stores one packet and first sends the oldest ones back if it would not fit. The ring holds
    // whole packets back to back, header included, so the length bytes are enough to find the
    // boundaries. It needs a connection, since ringSize is the divisor; scan calls it only with a
    // handle set.
    auto echo = [&](const uint8_t* packet, size_t n) {
        size_t used = (writePos + ringSize - readPos) % ringSize;
        const size_t batchRoom = static_cast<size_t>(kBtwScoEchoBatch) * static_cast<size_t>(length + 3);
        // Makes room until more than n bytes are free, so the ring is never completely full and
        // equal positions always mean empty. With 27-byte packets in 8100 bytes, the 300th finds
        // exactly 27 free and sends five; from then on every fifth packet sends a batch.
        while (ringSize - used <= n && used > 0) {
            size_t available = std::min(used, batchRoom);
            // A batch that crosses the end has its wrapped part copied behind the ring, so that
            // the headers can be read and the request sent from one contiguous block.
            if (readPos + available > ringSize) {
                std::memcpy(ring.data() + ringSize, ring.data(), readPos + available - ringSize);
            }
            const uint8_t* oldest = ring.data() + readPos;
            size_t batch = 0;
            for (int k = 0; k < kBtwScoEchoBatch && batch + 3 <= available; ++k) {
                size_t size = static_cast<size_t>(oldest[batch + 2]) + 3;
                if (batch + size > available) break;
                batch += size;
            }
            if (batch == 0) break;
            send(btw::kScoWrite, oldest, batch);
            receiver_.LogSco(true, oldest, static_cast<int>(batch));
            readPos = (readPos + batch) % ringSize;
            used -= batch;
        }
        // The packet may wrap too: the first part fills up to the end of the ring, the rest goes
        // to its start.
        size_t first = std::min(n, ringSize - writePos);
        std::memcpy(ring.data() + writePos, packet, first);
        std::memcpy(ring.data(), packet + first, n - first);
        writePos = (writePos + n) % ringSize;
    };
    // Finds packets by matching handle and length, and moves on one byte at a time where nothing
    // matches, to get back in step after stray bytes. Four bytes are the smallest packet: 3 of
    // header and 1 of data. A packet cut off at the end of the buffer is not carried over to the
    // next read.
    auto scan = [&](const uint8_t* data, size_t count) {
        size_t p = 0;
        while (count - p >= 4) {
            const uint8_t* b = data + p;
            const size_t size = static_cast<size_t>(b[2]) + 3;
            if (handle != -1 && b[0] == (handle & 0xFF) && b[1] == ((handle >> 8) & 0xFF) && b[2] >= 1 &&
                b[2] <= length && p + size <= count) {
                receiver_.LogSco(false, b, static_cast<int>(size));
                if (mode == kBtwScoEchoMode) echo(b, size);
                p += size;
            } else {
                ++p;
            }
        }
    };

    // The wait doubles as the pause between reads: 0 while packets arrive, up to 100 ms when idle.
    // A configuration interrupts it at once.
    while (!scoStop_.load()) {
        uint32_t result = os::WaitForSingleObject(configEvent, wait);
        // CloseConnection signals the same event to wake this thread, so the flag is checked
        // before the signal is taken for a configuration.
        if (scoStop_.load()) break;
        if (result == os::kWaitObject0) {
            std::deque<ScoConfig> configs;
            {
                std::lock_guard lock(scoConfigLock_);
                configs.swap(scoConfigs_);
            }
            // One signal may stand for several queued entries, so all are applied, in order,
            // before the caller is released.
            for (const auto& config : configs) apply(config);
            os::SetEvent(doneEvent);
            wait = 0;
            readInput = kBtwScoActiveRead;
            emptyRounds = 0;
        }
        uint32_t count = 0;
        if (!os::DeviceIoControl(scoHandle_.load(), btw::kScoRead, &readInput, sizeof readInput, buffer.data(),
                                 static_cast<uint32_t>(buffer.size()), &count, nullptr)) {
            // A device that fails every read must not spin the thread.
            if (!scoStop_.load()) os::clock::Sleep(kBtwFailedReadPauseMs);
            continue;
        }
        if (count == 0) {
            // Each empty read lengthens the pause by 1 ms. The read input stays at 4 for 90 empty
            // reads, then drops by one per read: 3 at the 91st, 0 at the 94th.
            wait = std::min(wait + 1, kBtwScoIdleWaitMs);
            if (++emptyRounds > kBtwScoEmptyRounds && readInput > 0) --readInput;
            continue;
        }
        wait = 0;
        readInput = kBtwScoActiveRead;
        emptyRounds = 0;
        scan(buffer.data(), std::min<size_t>(count, buffer.size()));
    }
    // Releases a SetScoBandwidth call whose configuration was queued but not applied before the
    // stop, so it need not wait out its limit.
    os::SetEvent(doneEvent);
}

}  // namespace zt
