// UsbSession: one opened USB controller serving the requests of a vendor
// personality (usb_request_table.h) while its files are open.
//
// Streams: the interrupt IN (events), bulk IN (ACL) and, once an alternate
// setting above 0 is chosen, isochronous IN (SCO) endpoints are read all the
// time into bounded FIFOs; reads are served from them. Writes and commands
// are one transfer each, answered when it completes. Every completion runs
// on the session's one event thread.
//
// Errors: a stall of an IN endpoint makes the next reads return no bytes
// until the pipe is reset (CSR) or, for BTW, until the next read clears the
// halt itself; a halt is cleared only while the stream is halted, and a
// clear that fails fails its request (or read) with io::kErrorGenFailure. A
// stall of the bulk OUT endpoint fails its write, and the next write clears
// the halt before it is sent. Any other transfer error completes the next
// read of that stream, and a failed write or command, with
// io::kErrorGenFailure. A device that went away (seen by a transfer or by a
// clear) fails one read per stream that way; later reads wait until they are
// cancelled. Clears are synchronous requests and run without the session's
// lock.
//
// SCO input has no flow control: the isochronous IN endpoint is read all the
// time while an alternate setting above 0 is chosen, and octets past
// kScoFifoLimit are dropped, oldest first; the transport log counts them
// ("<name>: SCO input overrun: N octets dropped since the SCO stream
// started" at the first drop and each further kScoFifoLimit, "<name>: SCO
// stream ended: N octets dropped in overruns" when the stream ends). A CSR
// SCO read with no room, or more room than the FIFO holds, fails at once
// with kErrorInvalidParameter. Commands longer than an HCI command (3 + 255
// bytes) are refused the same way.
//
// Stop cancels every transfer, waits until all have completed and ends the
// event thread; requests still pending then complete with
// kErrorOperationAborted.
//
// THREAD-SAFETY: every member may be called from any thread except the
// event thread (Stop joins it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/usb_backend.h"
#include "platform/devices/usb_request_table.h"
#include "platform/os/device_io.h"

namespace usbdev {

class UsbSession {
public:
    // name: the device name its transport log lines start with.
    UsbSession(std::string name, Personality personality, std::unique_ptr<Handle> handle, const Endpoints& endpoints,
               bool sco);
    ~UsbSession();
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    // Starts the event thread and the event and ACL streams.
    void Start();
    void Submit(std::shared_ptr<os::IoRequest> request);
    // Requests of a file were cancelled: forget them, cancel their transfers.
    void Cancelled();
    // Ends everything (idempotent); the handle is then unused.
    void Stop();
    Handle& handle() { return *handle_; }

    // Bytes the event or ACL stream may hold unread before its endpoint is no
    // longer read (until reads take some).
    static constexpr size_t kFifoLimit = 4 + 65535 + 4096;
    static constexpr uint32_t kAclTransferSize = 4096;
    // Bytes the SCO stream keeps unread; older ones are dropped.
    static constexpr size_t kScoFifoLimit = 16 * 1530;
    // The longest HCI command: header and 255 parameter bytes.
    static constexpr size_t kMaxCommand = 3 + 255;
    static constexpr uint32_t kScoPacketsPerTransfer = 24;
    static constexpr size_t kScoTransfers = 2;

private:
    enum class Kind { kEvent, kAcl, kSco };
    struct Stream {
        Kind kind;
        TransferType type;
        uint8_t endpoint = 0;
        uint32_t transferSize = 0;  // bytes per transfer (SCO: per packet)
        size_t depth = 1;           // transfers kept in flight
        std::vector<uint8_t> bytes; // unread bytes from head on
        size_t head = 0;
        std::deque<std::vector<uint8_t>> packets;  // BTW: whole packets
        std::deque<std::shared_ptr<os::IoRequest>> readers;
        std::vector<std::shared_ptr<Transfer>> inFlight;
        bool running = false;  // SCO: an alternate setting above 0 is chosen
        bool halted = false;
        bool clearing = false;  // a clear of the halt runs (without mutex_)
        bool failed = false;  // an error waits for the next read
        bool gone = false;    // the device went away
        size_t Available() const { return bytes.size() - head; }
    };
    void EventLoop();
    Stream& StreamOf(Kind kind);
    void Read(Stream& stream, std::shared_ptr<os::IoRequest> request);
    // With lock held on mutex_: clears the stream's halt when it is halted,
    // releasing the lock for the clear; kOk when it is not halted after.
    int ClearHaltLocked(std::unique_lock<std::mutex>& lock, Stream& stream);
    // Caller holds mutex_; requests complete under it (completing takes only
    // the request's lock and signals its event).
    void PumpLocked(Stream& stream);
    void FrameLocked(Stream& stream);
    void FillLocked(Stream& stream);
    void StreamDone(Stream& stream, Transfer& transfer);
    void OutDone(Transfer& transfer);
    void Send(std::shared_ptr<os::IoRequest> request, std::shared_ptr<Transfer> transfer);
    // A bulk OUT write: the endpoint's halt is cleared first after a stall.
    void SendAcl(std::shared_ptr<os::IoRequest> request, std::shared_ptr<Transfer> transfer);
    void ResetPipe(Stream& stream, std::shared_ptr<os::IoRequest> request);
    // Counts dropped SCO octets; the log line to write, if one is due.
    std::string ScoDroppedLocked(size_t octets);
    // The SCO stream ends: the line to write when octets were dropped.
    std::string ScoEndedLocked();
    void LogLine(const std::string& line) const;
    // Changes the alternate setting of interface 1: the SCO stream stops,
    // waits for its transfers, and starts again above 0.
    uint32_t SetAlternate(int alternate);
    void ScoRead(std::shared_ptr<os::IoRequest> request);
    void ScoWrite(std::shared_ptr<os::IoRequest> request);
    void ScoLink(Action action, std::shared_ptr<os::IoRequest> request);
    static void Drop(Stream& stream);

    const std::string name_;
    const Personality personality_;
    const std::unique_ptr<Handle> handle_;
    const Endpoints endpoints_;
    const bool sco_;  // interface 1 was claimed

    std::mutex mutex_;
    std::condition_variable changed_;  // with mutex_: transfers ended, SCO data, stop
    Stream events_;
    Stream acl_;
    Stream scoIn_;
    std::map<Transfer*, std::pair<std::shared_ptr<Transfer>, std::shared_ptr<os::IoRequest>>> outgoing_;
    size_t inFlight_ = 0;  // every transfer submitted and not yet done
    size_t aclOutInFlight_ = 0;  // bulk OUT transfers among them
    bool aclOutHalted_ = false;  // the bulk OUT endpoint stalled; cleared before the next write
    size_t scoDropped_ = 0;      // SCO octets dropped since the stream started
    size_t scoDropLogAt_ = 0;    // the count at which the next overrun line is due
    bool stopping_ = false;
    bool threadRunning_ = false;
    int alternate_ = 0;
    std::map<uint16_t, unsigned> scoLinks_;  // BTW: handle → packet length
    std::mutex alternateMutex_;             // one alternate-setting change at a time
    std::mutex aclOutMutex_;                // one bulk OUT clear-and-submit at a time; before mutex_
    std::thread thread_;
};

}  // namespace usbdev
