// BtwDevice: the BTW vendor driver's request semantics over a SimController.
//
// Any number of handles may be open (the driver opens four).
//   0x2222C0 / 0x2222DC  set exclusive access / cancel selective suspend:
//                        answered at once (results scriptable by the fault table)
//   0x222278  an HCI command, taken whole, answered with its length
//   0x222274  an ACL packet, taken whole, answered with its length
//   0x222280  one whole HCI event per read; waits until one is there
//   0x22227C  one whole ACL packet per read; waits until one is there
// The input value of the reads (300) is accepted and not used: a read waits
// for a packet, and cancelling or closing its handle ends the wait. A packet
// larger than the read's room is dropped and the read fails with
// io::kErrorInsufficientBuffer. Tests may make the next n reads return no bytes.
//   0x2222D0 / 0x2222D4  add SCO (3 bytes) / remove SCO (16-bit handle):
//                        recorded with their input, answered at once
//   0x2222BC  SCO read: its 32-bit input r is the longest wait in (system) ms;
//             takes the next queued SCO read data (InjectScoRead), else
//             completes with no bytes after r ms (at once for 0). The wait
//             runs on the caller's thread, as the driver's requests are
//             synchronous; cancelling or closing the handle ends it.
//   0x2222B8  SCO write: recorded, answered with its length
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <deque>

#include "platform/devices/sim_device.h"

namespace sim {

class BtwDevice final : public SimDevice {
public:
    explicit BtwDevice(std::shared_ptr<SimController> controller = nullptr);
    ~BtwDevice() override;

    void EmptyEventReads(uint32_t count);
    void EmptyAclReads(uint32_t count);
    size_t QueuedEvents() const;
    size_t QueuedAcl() const;

    // SCO: the add and remove requests in order (code and input), and the
    // input value r of every SCO read.
    struct ScoConfigRequest {
        uint32_t code;
        Packet input;
    };
    std::vector<ScoConfigRequest> ScoConfigRequests() const;
    std::vector<uint32_t> ScoReadInputs() const;

protected:
    uint32_t AcceptOpenLocked(uint32_t access, uint32_t share) override;
    void Serve(uint64_t file, std::shared_ptr<os::IoRequest> request) override;
    void PurgeLocked() override;
    void FromController(SimController::Direction direction, const uint8_t* packet, size_t length) override;

private:
    struct Queue {
        std::deque<Packet> packets;
        std::deque<std::shared_ptr<os::IoRequest>> readers;
        uint32_t emptyReads = 0;
    };
    struct Completion {
        std::shared_ptr<os::IoRequest> request;
        uint32_t error;
        Packet data;
    };
    void PumpLocked(Queue& queue, std::vector<Completion>& out);
    void Finish(std::vector<Completion>& out);
    void Read(Queue& queue, std::shared_ptr<os::IoRequest> request);
    void SetEmpty(Queue& queue, uint32_t count);
    void ReadSco(std::shared_ptr<os::IoRequest> request);

    Queue events_;
    Queue acl_;
    std::vector<ScoConfigRequest> scoConfigs_;
    std::vector<uint32_t> scoReadInputs_;
    size_t scoWaiting_ = 0;
};

}  // namespace sim
