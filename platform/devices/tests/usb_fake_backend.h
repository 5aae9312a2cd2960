// A scripted fake of the USB interface: devices the test lists, IN data and
// results the test queues per endpoint (one entry per transfer; an entry
// longer than the transfer is served over several), OUT transfers recorded
// (or held pending), claims, detaches, alternate settings and halts
// recorded. Completions run inside HandleEvents, as libusb runs them.
//
// It fails where libusb would: a stall of an IN or bulk OUT endpoint lasts
// until the halt is cleared (every transfer to it completes with kStall
// meanwhile); a control endpoint's stall lasts one transfer; a clear can be
// made to fail; isochronous IN data arrives in packets at their offsets,
// each with its own length and status; a control transfer over
// kMaxControlData is refused; and closing a handle while transfers are still
// submitted (or their completions not yet run) aborts the test program,
// where libusb would leave them orphaned.
// LinkController wires a device to a SimController: commands and ACL from
// the host reach it, its events come back on the interrupt endpoint in
// packets of the endpoint's size and its ACL on the bulk endpoint.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/devices/sim_controller.h"
#include "platform/devices/usb_backend.h"

namespace usbfake {

using Bytes = std::vector<uint8_t>;

struct Setup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    Bytes data;
};

struct IsoWrite {
    uint8_t endpoint;
    Bytes data;
    std::vector<uint32_t> packets;  // their lengths
};

// One isochronous IN packet as the device sends it: its bytes (cut to the
// packet's length, with kOverflow, when longer) and its status.
struct IsoIn {
    Bytes data;
    usbdev::TransferStatus status = usbdev::TransferStatus::kCompleted;
};

class FakeDevice {
public:
    explicit FakeDevice(usbdev::DeviceInfo info);

    const usbdev::DeviceInfo& info() const { return info_; }

    // Scripting.
    void FailOpen(int error);
    void FailClaim(int interface, int error);
    void SetKernelDriver(int interface, bool bound);
    void SetHasScoInterface(bool has);
    // Bytes for the IN endpoint (isochronous: filling each packet of a
    // transfer to its length).
    void QueueIn(uint8_t endpoint, Bytes data);
    // One transfer ends with the status (kStall: the endpoint halts).
    void QueueInStatus(uint8_t endpoint, usbdev::TransferStatus status);
    // Isochronous packets, one per packet of the transfers, in order; a
    // transfer completes with the packets there are, the rest empty.
    void QueueIsoIn(uint8_t endpoint, std::vector<IsoIn> packets);
    // OUT transfers of the endpoint (0: control) stay pending until cancelled.
    void HoldOut(uint8_t endpoint, bool hold);
    // The next OUT transfer of the endpoint completes with this status
    // (kStall on a bulk endpoint: it halts until cleared).
    void FailNextOut(uint8_t endpoint, usbdev::TransferStatus status);
    // Clears of the endpoint's halt fail with the error until cleared (0).
    void FailClearHalt(uint8_t endpoint, int error);
    // Runs at every clear, on the clearing thread, without the fake's lock.
    void SetOnClearHalt(std::function<void(uint8_t endpoint)> fn);
    // Submits to the endpoint fail with the error until cleared (0).
    void FailSubmit(uint8_t endpoint, int error);
    void SetOnControl(std::function<void(const Setup&)> fn);
    void SetOnBulkOut(std::function<void(uint8_t endpoint, const Bytes&)> fn);

    // Records.
    std::vector<Setup> Controls() const;
    std::vector<Bytes> BulkOut(uint8_t endpoint) const;
    std::vector<IsoWrite> IsoWrites() const;
    // Clears asked for (also those that failed).
    std::vector<uint8_t> ClearedHalts() const;
    bool Halted(uint8_t endpoint) const;
    // Transfers of the endpoint that a Cancel ended.
    size_t Cancels(uint8_t endpoint) const;
    std::vector<std::pair<int, int>> AltSettings() const;
    std::vector<int> Claimed() const;  // interfaces claimed now
    bool KernelDriverBound(int interface) const;
    int Detaches() const;
    int Attaches() const;
    int Opens() const;
    bool IsOpen() const;
    // IN transfers waiting for data on the endpoint, and OUT transfers held.
    size_t PendingIn(uint8_t endpoint) const;
    size_t PendingOut() const;
    // IN transfers ever submitted to the endpoint, and their lengths.
    std::vector<uint32_t> InLengths(uint8_t endpoint) const;
    // Blocks until the predicate over the device holds; false after ms (system).
    bool WaitFor(const std::function<bool()>& predicate, uint32_t milliseconds = 5000) const;

    // Called by the fake handle.
    std::unique_ptr<usbdev::Handle> OpenHandle(int& error);
    int KernelDriverActive(int interface);
    int DetachKernelDriver(int interface);
    int AttachKernelDriver(int interface);
    int ClaimInterface(int interface);
    int ReleaseInterface(int interface);
    int SetAltSetting(int interface, int alternate);
    int ClearHalt(uint8_t endpoint);
    int Submit(const std::shared_ptr<usbdev::Transfer>& transfer);
    void Cancel(const std::shared_ptr<usbdev::Transfer>& transfer);
    void HandleEvents(uint32_t milliseconds);
    void Wake();
    void CloseHandle();

private:
    struct Entry {
        usbdev::TransferStatus status;
        Bytes data;
        bool packet = false;  // one isochronous packet (QueueIsoIn)
    };
    void MatchLocked(uint8_t endpoint);
    void FillIsoLocked(usbdev::Transfer& transfer, std::deque<Entry>& queue);
    void ReadyLocked(std::shared_ptr<usbdev::Transfer> transfer);

    const usbdev::DeviceInfo info_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int openError_ = 0;
    std::map<int, int> claimErrors_;
    bool kernelDriver_[2] = {true, true};
    bool hasSco_ = true;
    std::set<int> claimed_;
    int detaches_ = 0;
    int attaches_ = 0;
    int opens_ = 0;
    bool open_ = false;
    std::map<uint8_t, std::deque<Entry>> in_;
    std::map<uint8_t, std::deque<std::shared_ptr<usbdev::Transfer>>> pendingIn_;
    std::map<uint8_t, std::vector<uint32_t>> inLengths_;
    std::vector<std::shared_ptr<usbdev::Transfer>> heldOut_;
    std::set<uint8_t> holdOut_;
    std::map<uint8_t, usbdev::TransferStatus> failOut_;
    std::map<uint8_t, int> failSubmit_;
    std::map<uint8_t, int> failClear_;
    std::set<uint8_t> halted_;
    std::map<uint8_t, size_t> cancels_;
    std::function<void(uint8_t)> onClearHalt_;
    std::deque<std::shared_ptr<usbdev::Transfer>> ready_;
    bool woken_ = false;
    std::vector<Setup> controls_;
    std::map<uint8_t, std::vector<Bytes>> bulkOut_;
    std::vector<IsoWrite> isoWrites_;
    std::vector<uint8_t> clearedHalts_;
    std::vector<std::pair<int, int>> altSettings_;
    std::function<void(const Setup&)> onControl_;
    std::function<void(uint8_t, const Bytes&)> onBulkOut_;
};

class FakeBackend final : public usbdev::Backend {
public:
    std::shared_ptr<FakeDevice> Add(usbdev::DeviceInfo info);
    void FailList(int error);
    std::vector<usbdev::DeviceInfo> List(int& error) override;
    std::unique_ptr<usbdev::Handle> Open(const usbdev::DeviceInfo& device, int& error) override;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<FakeDevice>> devices_;
    int listError_ = 0;
};

// A Bluetooth controller's description on a bus and port.
usbdev::DeviceInfo BluetoothInfo(uint8_t bus, std::vector<uint8_t> ports, uint16_t vendor = 0x0a12,
                                 uint16_t product = 0x0001, uint16_t eventMax = 16);

// Wires the device to the controller (see the file comment).
void LinkController(FakeDevice& device, const std::shared_ptr<sim::SimController>& controller);

}  // namespace usbfake
