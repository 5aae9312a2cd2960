// The scripted USB fake.
#include "platform/devices/tests/usb_fake_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/clock.h"

namespace usbfake {

using usbdev::Transfer;
using usbdev::TransferStatus;
using usbdev::TransferType;

namespace {

// Forwards each call to a FakeDevice that it shares with the backend, so recorded writes, halts
// and scripted failures live in the device and can still be read after the handle is gone.
class FakeHandle final : public usbdev::Handle {
public:
    explicit FakeHandle(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
    // Destroying the handle closes the device, and CloseHandle aborts the process if a transfer is
    // still submitted. Cancel what is outstanding and run HandleEvents before dropping the handle.
    ~FakeHandle() override { device_->CloseHandle(); }
    int KernelDriverActive(int i) override { return device_->KernelDriverActive(i); }
    int DetachKernelDriver(int i) override { return device_->DetachKernelDriver(i); }
    int AttachKernelDriver(int i) override { return device_->AttachKernelDriver(i); }
    int ClaimInterface(int i) override { return device_->ClaimInterface(i); }
    int ReleaseInterface(int i) override { return device_->ReleaseInterface(i); }
    int SetAltSetting(int i, int a) override { return device_->SetAltSetting(i, a); }
    int ClearHalt(uint8_t e) override { return device_->ClearHalt(e); }
    int Submit(const std::shared_ptr<Transfer>& t) override { return device_->Submit(t); }
    void Cancel(const std::shared_ptr<Transfer>& t) override { device_->Cancel(t); }
    void HandleEvents(uint32_t ms) override { device_->HandleEvents(ms); }
    void Wake() override { device_->Wake(); }

private:
    std::shared_ptr<FakeDevice> device_;
};

// Bit 7 of a USB endpoint address gives the direction: 0x81 is IN, 0x01 is OUT. Control endpoint 0
// has the bit clear, so control transfers take the OUT path in Submit.
bool IsIn(uint8_t endpoint) { return (endpoint & 0x80) != 0; }

}  // namespace

FakeDevice::FakeDevice(usbdev::DeviceInfo info) : info_(std::move(info)) {}

void FakeDevice::FailOpen(int error) {
    std::lock_guard lock(mutex_);
    openError_ = error;
}

void FakeDevice::FailClaim(int interface, int error) {
    std::lock_guard lock(mutex_);
    claimErrors_[interface] = error;
}

// Sets the bound state directly and leaves the counts behind Detaches and Attaches alone, so those
// count only calls made through the handle.
void FakeDevice::SetKernelDriver(int interface, bool bound) {
    std::lock_guard lock(mutex_);
    kernelDriver_[interface] = bound;
}

void FakeDevice::SetHasScoInterface(bool has) {
    std::lock_guard lock(mutex_);
    hasSco_ = has;
}

// Data may be queued before or after a transfer is submitted, since MatchLocked pairs the two from
// either side. The transfer's completion callback does not run here but in the next HandleEvents.
void FakeDevice::QueueIn(uint8_t endpoint, Bytes data) {
    std::lock_guard lock(mutex_);
    in_[endpoint].push_back({TransferStatus::kCompleted, std::move(data)});
    MatchLocked(endpoint);
}

// Queues a result without data. It keeps its place in the order, so data queued earlier on the
// endpoint is delivered before this status.
void FakeDevice::QueueInStatus(uint8_t endpoint, TransferStatus status) {
    std::lock_guard lock(mutex_);
    in_[endpoint].push_back({status, {}});
    MatchLocked(endpoint);
}

// Entries marked as packets each fill one isochronous packet slot, while those from QueueIn are
// treated as a byte stream that may spread over several slots.
void FakeDevice::QueueIsoIn(uint8_t endpoint, std::vector<IsoIn> packets) {
    std::lock_guard lock(mutex_);
    for (auto& p : packets) in_[endpoint].push_back({p.status, std::move(p.data), true});
    MatchLocked(endpoint);
}

// Affects only transfers submitted while the hold is on. Lifting it does not complete those
// already held: they stay in heldOut_ until Cancel takes them.
void FakeDevice::HoldOut(uint8_t endpoint, bool hold) {
    std::lock_guard lock(mutex_);
    if (hold) {
        holdOut_.insert(endpoint);
    } else {
        holdOut_.erase(endpoint);
    }
}

// Applies to one transfer, as Submit erases the entry when it uses it. A second call before that
// replaces the first status.
void FakeDevice::FailNextOut(uint8_t endpoint, TransferStatus status) {
    std::lock_guard lock(mutex_);
    failOut_[endpoint] = status;
}

// Unlike FailNextOut, this makes Submit itself return the error, without a completion, and it
// stays in force until it is called again with 0.
void FakeDevice::FailSubmit(uint8_t endpoint, int error) {
    std::lock_guard lock(mutex_);
    if (error == 0) {
        failSubmit_.erase(endpoint);
    } else {
        failSubmit_[endpoint] = error;
    }
}

void FakeDevice::FailClearHalt(uint8_t endpoint, int error) {
    std::lock_guard lock(mutex_);
    if (error == 0) {
        failClear_.erase(endpoint);
    } else {
        failClear_[endpoint] = error;
    }
}

void FakeDevice::SetOnClearHalt(std::function<void(uint8_t)> fn) {
    std::lock_guard lock(mutex_);
    onClearHalt_ = std::move(fn);
}

void FakeDevice::SetOnControl(std::function<void(const Setup&)> fn) {
    std::lock_guard lock(mutex_);
    onControl_ = std::move(fn);
}

void FakeDevice::SetOnBulkOut(std::function<void(uint8_t, const Bytes&)> fn) {
    std::lock_guard lock(mutex_);
    onBulkOut_ = std::move(fn);
}

std::vector<Setup> FakeDevice::Controls() const {
    std::lock_guard lock(mutex_);
    return controls_;
}

// Holds writes in submission order, including those held by HoldOut, but not those ended by a halt
// or by FailNextOut, because Submit returns before recording them.
std::vector<Bytes> FakeDevice::BulkOut(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = bulkOut_.find(endpoint);
    return it == bulkOut_.end() ? std::vector<Bytes>{} : it->second;
}

std::vector<IsoWrite> FakeDevice::IsoWrites() const {
    std::lock_guard lock(mutex_);
    return isoWrites_;
}

std::vector<uint8_t> FakeDevice::ClearedHalts() const {
    std::lock_guard lock(mutex_);
    return clearedHalts_;
}

bool FakeDevice::Halted(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    return halted_.count(endpoint) != 0;
}

// Counts only cancels that caught a transfer still waiting. Cancelling one that has already
// completed adds nothing.
size_t FakeDevice::Cancels(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = cancels_.find(endpoint);
    return it == cancels_.end() ? 0 : it->second;
}

std::vector<std::pair<int, int>> FakeDevice::AltSettings() const {
    std::lock_guard lock(mutex_);
    return altSettings_;
}

std::vector<int> FakeDevice::Claimed() const {
    std::lock_guard lock(mutex_);
    return {claimed_.begin(), claimed_.end()};
}

bool FakeDevice::KernelDriverBound(int interface) const {
    std::lock_guard lock(mutex_);
    return kernelDriver_[interface];
}

int FakeDevice::Detaches() const {
    std::lock_guard lock(mutex_);
    return detaches_;
}

int FakeDevice::Attaches() const {
    std::lock_guard lock(mutex_);
    return attaches_;
}

int FakeDevice::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool FakeDevice::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

size_t FakeDevice::PendingIn(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = pendingIn_.find(endpoint);
    return it == pendingIn_.end() ? 0 : it->second.size();
}

// Counts held OUT transfers only. One that has completed but still waits for HandleEvents is in
// ready_ and is not included.
size_t FakeDevice::PendingOut() const {
    std::lock_guard lock(mutex_);
    return heldOut_.size();
}

std::vector<uint32_t> FakeDevice::InLengths(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = inLengths_.find(endpoint);
    return it == inLengths_.end() ? std::vector<uint32_t>{} : it->second;
}

// Returns as soon as the predicate holds and false if it still fails at the deadline. The
// predicate runs at least once, even with a timeout of 0.
bool FakeDevice::WaitFor(const std::function<bool()>& predicate, uint32_t milliseconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(mutex_);
    for (;;) {
        // The predicate usually calls getters such as Controls or PendingIn, which lock mutex_
        // themselves, so holding it here would deadlock.
        lock.unlock();
        bool ok = predicate();
        lock.lock();
        if (ok) return true;
        // Waits in slices of at most 20 ms. A change made while the lock was released, or one to
        // state outside the device that never signals changed_, is therefore noticed at the next
        // slice rather than at the deadline.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // One last check after the deadline, so a condition that became true during the final
            // slice still counts.
            return predicate();
        }
    }
}

// The outcome is in error alone, as the returned pointer is null on success too. Success marks the
// device open, which Submit and ClearHalt require.
std::unique_ptr<usbdev::Handle> FakeDevice::OpenHandle(int& error) {
    std::lock_guard lock(mutex_);
    error = openError_;
    if (error != 0) return nullptr;
    ++opens_;
    open_ = true;
    return nullptr;  // made by the backend, which holds the shared pointer
}

int FakeDevice::KernelDriverActive(int interface) {
    std::lock_guard lock(mutex_);
    // Only interface 0 and, when the device has it, interface 1 exist. Others give kErrNotFound,
    // which keeps them apart from an existing interface without a driver, reported as 0.
    if (interface < 0 || interface > 1 || (interface == 1 && !hasSco_)) return usbdev::kErrNotFound;
    return kernelDriver_[interface] ? 1 : 0;
}

int FakeDevice::DetachKernelDriver(int interface) {
    std::lock_guard lock(mutex_);
    if (!kernelDriver_[interface]) return usbdev::kErrNotFound;
    kernelDriver_[interface] = false;
    ++detaches_;
    changed_.notify_all();
    return 0;
}

int FakeDevice::AttachKernelDriver(int interface) {
    std::lock_guard lock(mutex_);
    if (kernelDriver_[interface]) return usbdev::kErrBusy;
    kernelDriver_[interface] = true;
    ++attaches_;
    changed_.notify_all();
    return 0;
}

// A scripted error is looked up before the driver state and so wins over it. Without one, a bound
// kernel driver gives kErrBusy, so the caller must detach it first.
int FakeDevice::ClaimInterface(int interface) {
    std::lock_guard lock(mutex_);
    if (interface == 1 && !hasSco_) return usbdev::kErrNotFound;
    if (auto it = claimErrors_.find(interface); it != claimErrors_.end()) return it->second;
    if (kernelDriver_[interface]) return usbdev::kErrBusy;
    claimed_.insert(interface);
    return 0;
}

int FakeDevice::ReleaseInterface(int interface) {
    std::lock_guard lock(mutex_);
    claimed_.erase(interface);
    changed_.notify_all();
    return 0;
}

int FakeDevice::SetAltSetting(int interface, int alternate) {
    std::lock_guard lock(mutex_);
    // An alternate setting can be chosen only on a claimed interface. A refused call is not
    // recorded in altSettings_.
    if (claimed_.count(interface) == 0) return usbdev::kErrNotFound;
    altSettings_.emplace_back(interface, alternate);
    changed_.notify_all();
    return 0;
}

// The hook is copied under the lock and called without it, so it may call back into the device,
// for instance to queue data. It runs while the endpoint is still halted.
int FakeDevice::ClearHalt(uint8_t endpoint) {
    std::function<void(uint8_t)> onClear;
    {
        std::lock_guard lock(mutex_);
        onClear = onClearHalt_;
    }
    if (onClear) onClear(endpoint);
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so ClearedHalts also lists attempts that then fail.
    clearedHalts_.push_back(endpoint);
    changed_.notify_all();
    if (!open_) return usbdev::kErrNoDevice;
    if (auto it = failClear_.find(endpoint); it != failClear_.end()) return it->second;
    halted_.erase(endpoint);
    // Input queued during the halt was kept, so IN transfers waiting on the endpoint can take it
    // now that the halt is gone.
    if (IsIn(endpoint)) MatchLocked(endpoint);
    return 0;
}

// Call with mutex_ held and the transfer's status and actual already set. The transfer only joins
// ready_; its callback runs later in HandleEvents, never inside the call that completed it.
void FakeDevice::ReadyLocked(std::shared_ptr<Transfer> transfer) {
    ready_.push_back(std::move(transfer));
    changed_.notify_all();
}

// Fills one isochronous transfer slot by slot. Each packet's data starts at the sum of the lengths
// before it, whatever those packets received. A 20-byte stream entry over three 9-byte packets
// gives 9, 9 and 2 bytes at offsets 0, 9 and 18.
void FakeDevice::FillIsoLocked(Transfer& transfer, std::deque<Entry>& queue) {
    size_t offset = 0;
    uint32_t total = 0;
    for (usbdev::IsoPacket& p : transfer.isoPackets) {
        p.actual = 0;
        p.status = TransferStatus::kCompleted;
        // A queued failure that is not a packet belongs to a whole transfer. It stays at the front
        // for MatchLocked to give to the next one, and the remaining slots here complete with 0
        // bytes.
        if (queue.empty() || (!queue.front().packet && queue.front().status != TransferStatus::kCompleted)) {
            offset += p.length;
            continue;  // nothing came in this packet's interval
        }
        Entry& entry = queue.front();
        // Limits the copy to the buffer as well as to the packet, in case the packet lengths add
        // up to more than the buffer holds. The inner min keeps the unsigned subtraction from
        // wrapping once offset passes the end.
        const size_t room = std::min<size_t>(p.length, transfer.data.size() - std::min(offset, transfer.data.size()));
        const size_t n = std::min(entry.data.size(), room);
        if (n > 0) std::memcpy(transfer.data.data() + offset, entry.data.data(), n);
        p.actual = static_cast<uint32_t>(n);
        if (entry.packet) {
            // A scripted packet longer than its slot is cut and marked as overflow: 12 bytes for a
            // 9-byte slot give actual 9 and kOverflow. The rest is dropped with the entry, not
            // carried into the next slot.
            p.status = entry.data.size() > p.length ? TransferStatus::kOverflow : entry.status;
            queue.pop_front();
        } else {
            entry.data.erase(entry.data.begin(), entry.data.begin() + static_cast<long>(n));
            if (entry.data.empty()) queue.pop_front();
        }
        // Packets with an error keep their own actual but are left out of the transfer's total.
        if (p.status == TransferStatus::kCompleted) total += p.actual;
        offset += p.length;
    }
    // The transfer as a whole completes even if packets in it failed, so callers have to check
    // each packet's status.
    transfer.status = TransferStatus::kCompleted;
    transfer.actual = total;
}

// Pairs waiting IN transfers with queued input, oldest first, until one side runs out. Call it
// with mutex_ held after anything that adds a transfer or input, or that lifts a halt.
void FakeDevice::MatchLocked(uint8_t endpoint) {
    auto& pending = pendingIn_[endpoint];
    auto& queue = in_[endpoint];
    while (!pending.empty() && (halted_.count(endpoint) != 0 || !queue.empty())) {
        auto transfer = pending.front();
        pending.pop_front();
        transfer->actual = 0;
        // While the endpoint is halted, waiting transfers end with a stall and the queue is left
        // untouched, so its data survives until ClearHalt.
        if (halted_.count(endpoint) != 0) {
            transfer->status = TransferStatus::kStall;
            ReadyLocked(transfer);
            continue;
        }
        Entry& entry = queue.front();
        // A plain entry with an error status skips this branch, so it ends the whole isochronous
        // transfer with that status.
        if (transfer->type == TransferType::kIsochronous && (entry.packet || entry.status == TransferStatus::kCompleted)) {
            FillIsoLocked(*transfer, queue);
            ReadyLocked(transfer);
            continue;
        }
        transfer->status = entry.status;
        // The halt outlasts this transfer: the loop's next turns stall the others that wait, and
        // later submits stall too, until ClearHalt.
        if (entry.status == TransferStatus::kStall) halted_.insert(endpoint);
        if (entry.status == TransferStatus::kCompleted) {
            size_t n = std::min(entry.data.size(), transfer->data.size());
            if (n > 0) std::memcpy(transfer->data.data(), entry.data.data(), n);
            transfer->actual = static_cast<uint32_t>(n);
            // What does not fit stays queued for the next transfer: 100 bytes read with 64-byte
            // buffers arrive as 64 and then 36. An entry that is empty from the start completes
            // one transfer with 0 bytes.
            entry.data.erase(entry.data.begin(), entry.data.begin() + static_cast<long>(n));
            if (entry.data.empty()) queue.pop_front();
        } else {
            queue.pop_front();
        }
        ReadyLocked(transfer);
    }
}

// A nonzero return means the transfer was not accepted and will get no callback. After 0 it ends
// through ready_, even when it stalls at once, or waits in pendingIn_ or heldOut_.
int FakeDevice::Submit(const std::shared_ptr<Transfer>& transfer) {
    std::function<void(const Setup&)> onControl;
    std::function<void(uint8_t, const Bytes&)> onBulkOut;
    Setup setup{};
    {
        std::lock_guard lock(mutex_);
        if (!open_) return usbdev::kErrNoDevice;
        if (auto it = failSubmit_.find(transfer->endpoint); it != failSubmit_.end()) return it->second;
        const uint8_t ep = transfer->endpoint;
        if (IsIn(ep)) {
            // Notes the buffer size before matching, so InLengths also covers transfers that a
            // halt ends straight away.
            inLengths_[ep].push_back(static_cast<uint32_t>(transfer->data.size()));
            pendingIn_[ep].push_back(transfer);
            MatchLocked(ep);
            changed_.notify_all();
            return 0;
        }
        if (transfer->type == TransferType::kControl && transfer->data.size() > usbdev::kMaxControlData) {
            return usbdev::kErrInvalidParam;
        }
        // A halted endpoint takes nothing; a control endpoint's stall ends
        // with its transfer.
        if (transfer->type != TransferType::kControl && halted_.count(ep) != 0) {
            transfer->status = TransferStatus::kStall;
            transfer->actual = 0;
            ReadyLocked(transfer);
            return 0;
        }
        if (auto it = failOut_.find(ep); it != failOut_.end()) {
            transfer->status = it->second;
            transfer->actual = 0;
            // Only a bulk endpoint stays halted after a scripted stall; for other types the stall
            // ends with this one transfer.
            if (it->second == TransferStatus::kStall && transfer->type == TransferType::kBulk) halted_.insert(ep);
            failOut_.erase(it);
            ReadyLocked(transfer);
            return 0;
        }
        if (transfer->type == TransferType::kControl) {
            // Keeps a copy, so the hook can be called with it after the lock is released.
            setup = {transfer->requestType, transfer->request, transfer->value, transfer->index, transfer->data};
            controls_.push_back(setup);
            onControl = onControl_;
        } else if (transfer->type == TransferType::kIsochronous) {
            std::vector<uint32_t> lengths;
            for (const auto& p : transfer->isoPackets) lengths.push_back(p.length);
            isoWrites_.push_back({ep, transfer->data, lengths});
        } else {
            bulkOut_[ep].push_back(transfer->data);
            onBulkOut = onBulkOut_;
        }
        // The write is already recorded at this point and its hook still runs, so a held transfer
        // looks sent to the test while its completion is withheld.
        if (holdOut_.count(ep) != 0) {
            heldOut_.push_back(transfer);
            changed_.notify_all();
            return 0;
        }
        transfer->status = TransferStatus::kCompleted;
        transfer->actual = static_cast<uint32_t>(transfer->data.size());
        ReadyLocked(transfer);
    }
    // The controller's answers come back through QueueIn, after the command was taken.
    if (onControl) onControl(setup);
    if (onBulkOut) onBulkOut(transfer->endpoint, transfer->data);
    return 0;
}

// A cancelled transfer still gets its callback, with kCancelled, from a later HandleEvents. Until
// then it counts as submitted for CloseHandle.
void FakeDevice::Cancel(const std::shared_ptr<Transfer>& transfer) {
    std::lock_guard lock(mutex_);
    auto take = [&](auto& list) {
        auto it = std::find(list.begin(), list.end(), transfer);
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    };
    bool found = take(heldOut_);
    // Once the transfer is found, the short circuit stops take from searching the remaining lists.
    for (auto& [ep, list] : pendingIn_) found = found || take(list);
    if (!found) return;  // completed already: its result stands
    ++cancels_[transfer->endpoint];
    transfer->status = TransferStatus::kCancelled;
    transfer->actual = 0;
    ReadyLocked(transfer);
}

// Waits for completions, a Wake or the deadline, then runs the callbacks on the calling thread.
void FakeDevice::HandleEvents(uint32_t milliseconds) {
    std::deque<std::shared_ptr<Transfer>> ready;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, os::clock::Deadline(milliseconds), [&] { return !ready_.empty() || woken_; });
        woken_ = false;
        // Takes the whole batch and releases the lock, so callbacks may submit or cancel.
        // Transfers that become ready meanwhile go into the emptied ready_ and wait for the next
        // call.
        ready.swap(ready_);
    }
    for (auto& t : ready) {
        if (t->done) t->done(*t);
    }
    std::lock_guard lock(mutex_);
    // Callbacks may have changed what a WaitFor predicate looks at, so waiters check again once
    // the batch is done.
    changed_.notify_all();
}

// The flag stays set until HandleEvents consumes it, so a wake sent before the wait begins is not
// lost. Several wakes before that call count as one.
void FakeDevice::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void FakeDevice::CloseHandle() {
    std::lock_guard lock(mutex_);
    // Completed transfers whose callbacks have not run count as well, so Cancel alone is not
    // enough before closing.
    size_t submitted = heldOut_.size() + ready_.size();
    for (const auto& [ep, list] : pendingIn_) submitted += list.size();
    if (submitted > 0) {
        // libusb would orphan them: their buffers and completions outlive the
        // handle. A session must end every transfer before it closes.
        std::fprintf(stderr, "usb fake: handle of %s closed with %zu transfers still submitted\n",
                     usbdev::Describe(info_).c_str(), submitted);
        std::abort();
    }
    // Claims, halts, queued input and the recorded calls are left as they are, so they carry over
    // to the next open.
    open_ = false;
    pendingIn_.clear();
    heldOut_.clear();
    ready_.clear();
    changed_.notify_all();
}

std::shared_ptr<FakeDevice> FakeBackend::Add(usbdev::DeviceInfo info) {
    std::lock_guard lock(mutex_);
    // The key is the device's index in devices_, which Open uses to find it again. Devices must
    // therefore never be removed or reordered.
    info.key = devices_.size();
    devices_.push_back(std::make_shared<FakeDevice>(info));
    return devices_.back();
}

void FakeBackend::FailList(int error) {
    std::lock_guard lock(mutex_);
    listError_ = error;
}

std::vector<usbdev::DeviceInfo> FakeBackend::List(int& error) {
    std::lock_guard lock(mutex_);
    error = listError_;
    std::vector<usbdev::DeviceInfo> out;
    if (error != 0) return out;
    for (const auto& d : devices_) out.push_back(d->info());
    return out;
}

std::unique_ptr<usbdev::Handle> FakeBackend::Open(const usbdev::DeviceInfo& device, int& error) {
    std::shared_ptr<FakeDevice> found;
    {
        std::lock_guard lock(mutex_);
        // A key beyond the list leaves found null and is reported as kErrNoDevice.
        if (device.key < devices_.size()) found = devices_[device.key];
    }
    if (!found) {
        error = usbdev::kErrNoDevice;
        return nullptr;
    }
    // The return value is ignored because it is always null. OpenHandle decides through error, and
    // the real handle is built below from the shared pointer.
    found->OpenHandle(error);
    if (error != 0) return nullptr;
    return std::make_unique<FakeHandle>(found);
}

usbdev::DeviceInfo BluetoothInfo(uint8_t bus, std::vector<uint8_t> ports, uint16_t vendor, uint16_t product,
                                 uint16_t eventMax) {
    usbdev::DeviceInfo info;
    info.bus = bus;
    info.ports = std::move(ports);
    // Derives the address from the last port: ports {1, 4} give 5, and an empty list gives 1.
    info.address = static_cast<uint8_t>(info.ports.empty() ? 1 : info.ports.back() + 1);
    info.vendor = vendor;
    info.product = product;
    info.bluetooth = true;
    info.endpoints.eventMax = eventMax;
    return info;
}

// Joins the device to a simulated controller in both directions: host writes reach the controller
// through the hooks, and its output returns as queued IN data. The sink keeps a plain reference,
// so the device must outlive the controller's use of it.
void LinkController(FakeDevice& device, const std::shared_ptr<sim::SimController>& controller) {
    const usbdev::Endpoints endpoints = device.info().endpoints;
    // The hooks hold the controller weakly, so the device does not keep it alive. After it is
    // gone, writes are still recorded but go nowhere.
    std::weak_ptr<sim::SimController> weak = controller;
    device.SetOnControl([weak](const Setup& setup) {
        // Request type 0x20 is a class request from host to device, which Bluetooth over USB uses
        // with request 0 to carry HCI commands. Other control requests are only recorded.
        if (auto c = weak.lock(); c && setup.requestType == 0x20 && setup.request == 0) {
            c->HostCommand(setup.data.data(), setup.data.size());
        }
    });
    device.SetOnBulkOut([weak, endpoints](uint8_t endpoint, const Bytes& data) {
        if (auto c = weak.lock(); c && endpoint == endpoints.aclOut) c->HostAcl(data.data(), data.size());
    });
    controller->SetSink([&device, endpoints](sim::SimController::Direction direction, const uint8_t* p, size_t n) {
        if (direction == sim::SimController::Direction::kAcl) {
            // Queued as one entry, which MatchLocked divides by the size of the reader's buffers.
            device.QueueIn(endpoints.aclIn, Bytes(p, p + n));
            return;
        }
        // Events are cut into endpoint-sized packets, each its own entry, so one transfer gets at
        // most one of them even with a larger buffer. With eventMax 16, a 40-byte event arrives as
        // 16, 16 and 8. eventMax must not be 0, as it is the loop's step.
        for (size_t at = 0; at < n; at += endpoints.eventMax) {
            size_t size = std::min<size_t>(endpoints.eventMax, n - at);
            device.QueueIn(endpoints.eventIn, Bytes(p + at, p + at + size));
        }
    });
}

}  // namespace usbfake
