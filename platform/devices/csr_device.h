// CsrDevice: the CSR vendor driver's request semantics over a SimController.
//
// One handle at a time (a second open gives io::kErrorSharingViolation).
//   0x220000  an HCI command: taken whole, answered with the input length
//   0x220004  the next bytes of the event stream, at most one chunk (16 by
//             default, or the next size of a chunk script); waits for bytes
//   ReadFile  the next bytes of the ACL stream, at most one chunk (64)
//   WriteFile an ACL packet: taken whole, answered with its length
//   0x220030 / 0x220034  event / ACL pipe reset: counted, answered at once
//   0x220040  start SCO: the 32-bit alternate setting is recorded; answered
//             at once, or kept pending until CompleteScoStart when asked
//   0x220048  SCO read: takes the next queued SCO read data (InjectScoRead,
//             at most the read's room); waits until there is some
//   0x220044  SCO write: recorded, answered with the input length
// Tests may make the next n event or ACL reads return no bytes.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <deque>

#include "platform/devices/sim_device.h"

namespace sim {

class CsrDevice final : public SimDevice {
public:
    explicit CsrDevice(std::shared_ptr<SimController> controller = nullptr);
    ~CsrDevice() override;

    void SetEventChunkSize(uint32_t size);
    void SetAclChunkSize(uint32_t size);
    // Sizes for the next event reads in turn, then the chunk size again.
    void SetEventChunkScript(std::vector<uint32_t> sizes);
    void EmptyEventReads(uint32_t count);
    void EmptyAclReads(uint32_t count);

    // SCO: the alternate settings of the start requests, in order.
    std::vector<uint32_t> ScoAlternateSettings() const;
    // Start requests stay pending until CompleteScoStart (false: answered at once).
    void SetScoStartPending(bool pending);
    // Completes the pending start requests with the error; their number.
    size_t CompleteScoStart(uint32_t error);
    // SCO reads waiting for data.
    size_t PendingScoReads() const;

    uint32_t EventPipeResets() const;
    uint32_t AclPipeResets() const;
    // Bytes received from the controller and not yet read.
    size_t QueuedEventBytes() const;
    size_t QueuedAclBytes() const;

protected:
    uint32_t AcceptOpenLocked(uint32_t access, uint32_t share) override;
    void Serve(uint64_t file, std::shared_ptr<os::IoRequest> request) override;
    void PurgeLocked() override;
    void FromController(SimController::Direction direction, const uint8_t* packet, size_t length) override;
    void PumpScoLocked() override;

private:
    struct Stream {
        std::vector<uint8_t> bytes;  // unread bytes from head on
        size_t head = 0;
        std::deque<std::shared_ptr<os::IoRequest>> readers;
        uint32_t chunk;
        uint32_t emptyReads = 0;
        uint32_t resets = 0;
    };
    // Serves waiting readers of the stream (caller holds mutex_; completing a
    // request takes only the request's and the event table's locks).
    void PumpLocked(Stream& stream, bool events);
    uint32_t NextChunkLocked(Stream& stream, bool events);
    void Read(Stream& stream, bool events, std::shared_ptr<os::IoRequest> request);

    Stream events_{{}, 0, {}, 16};
    Stream acl_{{}, 0, {}, 64};
    std::deque<uint32_t> eventScript_;
    std::vector<uint32_t> scoAlternateSettings_;
    bool scoStartPending_ = false;
    std::deque<std::shared_ptr<os::IoRequest>> scoStarts_;
    std::deque<std::shared_ptr<os::IoRequest>> scoReaders_;
};

}  // namespace sim
