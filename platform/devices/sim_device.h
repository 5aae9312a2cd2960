// SimDevice: what the CSR and BTW personalities share: the controller behind
// them, the opens and closes, the per-request fault table and request counts.
//
// Requests are keyed by their control code; reads and writes by the pseudo
// keys kReadKey and kWriteKey. A fault is either one-shot (the next request of
// the key fails with the error) or standing (every request of the key fails
// until cleared); a held key keeps its requests pending until they are
// cancelled (CancelIo or close).
//
// SCO: both personalities take the data of SCO reads from a queue the test
// fills (one entry per read, so stray bytes and short reads are the test's to
// choose) and record every SCO write, empty ones included.
//
// THREAD-SAFETY: every member may be called from any thread; derived classes
// guard their queues with mutex_.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/devices/sim_controller.h"
#include "platform/os/device_io.h"

namespace sim {

inline constexpr uint32_t kReadKey = 0xFFFF0001u;
inline constexpr uint32_t kWriteKey = 0xFFFF0002u;

class SimDevice : public os::DeviceNode {
public:
    explicit SimDevice(std::shared_ptr<SimController> controller);
    ~SimDevice() override;

    SimController& controller() { return *controller_; }
    std::shared_ptr<SimController> sharedController() { return controller_; }

    // Every open fails with this error (0 lets opens succeed again).
    void FailOpen(uint32_t error);
    void FailNextRequest(uint32_t key, uint32_t error);
    void SetRequestError(uint32_t key, uint32_t error);
    void HoldRequests(uint32_t key, bool hold);

    uint32_t Opens() const;
    uint32_t Closes() const;
    size_t OpenFiles() const;
    uint32_t RequestCount(uint32_t key) const;
    // Requests held or waiting for data.
    size_t PendingRequests() const;

    // SCO: the data of the next SCO read (one read each, in order).
    void InjectScoRead(Packet data);
    // Every SCO write the host made, in order.
    std::vector<Packet> ScoWrites() const;
    size_t ScoWriteCount() const;
    // Blocks until count SCO writes were made; false on time-out (system ms).
    bool WaitScoWrites(size_t count, uint32_t milliseconds) const;

    // os::DeviceNode
    uint32_t Open(uint64_t file, uint32_t access, uint32_t share) override;
    void Submit(uint64_t file, std::shared_ptr<os::IoRequest> request) override;
    void Cancelled(uint64_t file) override;
    void Close(uint64_t file) override;

protected:
    static uint32_t KeyOf(const os::IoRequest& request);
    // Derived: accept or refuse an open (caller holds mutex_).
    virtual uint32_t AcceptOpenLocked(uint32_t access, uint32_t share) = 0;
    // Derived: serve a request that passed the fault table (no lock held).
    virtual void Serve(uint64_t file, std::shared_ptr<os::IoRequest> request) = 0;
    // Derived: drop cancelled requests from the queues (caller holds mutex_).
    virtual void PurgeLocked() = 0;
    // Derived: packets from the controller for the host (no lock held).
    virtual void FromController(SimController::Direction direction, const uint8_t* packet, size_t length) = 0;
    // Derived: serve waiting SCO readers after data was queued (caller holds mutex_).
    virtual void PumpScoLocked() {}
    void RecordScoWrite(const std::vector<uint8_t>& data);
    // Writes both personalities take whole (no lock held): the request
    // completes with the input's length, then the input goes to the
    // controller as a command or ACL data; an SCO write is recorded first.
    void TakeCommand(os::IoRequest& request) {
        request.CompleteWithCount(0, static_cast<uint32_t>(request.input().size()));
        controller().HostCommand(request.input().data(), request.input().size());
    }
    void TakeAcl(os::IoRequest& request) {
        request.CompleteWithCount(0, static_cast<uint32_t>(request.input().size()));
        controller().HostAcl(request.input().data(), request.input().size());
    }
    void TakeScoWrite(os::IoRequest& request) {
        RecordScoWrite(request.input());
        request.CompleteWithCount(0, static_cast<uint32_t>(request.input().size()));
    }
    // Call at the end of the derived constructor; the destructor of the derived class calls Detach().
    void Attach();
    void Detach();

    mutable std::mutex mutex_;
    std::set<uint64_t> files_;  // guarded by mutex_

private:
    std::shared_ptr<SimController> controller_;
    uint32_t openError_ = 0;
    std::map<uint32_t, uint32_t> oneShot_;
    std::map<uint32_t, uint32_t> standing_;
    std::set<uint32_t> held_;
    std::vector<std::shared_ptr<os::IoRequest>> heldRequests_;
    std::map<uint32_t, uint32_t> counts_;
    bool faults_ = false;  // any fault or hold set: the fast path checks nothing else
    uint32_t opens_ = 0;
    uint32_t closes_ = 0;

protected:
    size_t waitingRequests_ = 0;  // kept by derived classes, guarded by mutex_
    std::deque<Packet> scoReads_;   // guarded by mutex_
    std::vector<Packet> scoWrites_;  // guarded by mutex_
    mutable std::condition_variable scoChanged_;  // with mutex_: SCO data queued, written or cancelled
};

}  // namespace sim
