// The shared part of the simulated vendor devices.
#include "platform/devices/sim_device.h"

#include <algorithm>

#include "platform/os/clock.h"

namespace sim {

// Requests enter through Submit, which counts them by key and puts them through the fault table;
// what is neither failed nor held goes on to the derived class's Serve. One mutex guards the open
// files, faults, counts and SCO queues, and Submit releases it before completing or serving a
// request, so Serve can lock it again. Packets from the controller take the other way in, through
// the sink set by Attach. That sink keeps a plain this pointer, so Detach has to run while the
// derived object still exists.
SimDevice::SimDevice(std::shared_ptr<SimController> controller)
    : controller_(controller ? std::move(controller) : std::make_shared<SimController>()) {}

SimDevice::~SimDevice() = default;

void SimDevice::Attach() {
    controller_->SetSink(
        [this](SimController::Direction d, const uint8_t* p, size_t n) { FromController(d, p, n); });
}

void SimDevice::Detach() { controller_->SetSink(nullptr); }

void SimDevice::FailOpen(uint32_t error) {
    std::lock_guard lock(mutex_);
    openError_ = error;
}

void SimDevice::FailNextRequest(uint32_t key, uint32_t error) {
    std::lock_guard lock(mutex_);
    // A second call for the same key replaces an error not yet used. An error of 0 is used up too:
    // it lets one request through to Serve past a standing error or a hold.
    oneShot_[key] = error;
    faults_ = true;
}

void SimDevice::SetRequestError(uint32_t key, uint32_t error) {
    std::lock_guard lock(mutex_);
    if (error == 0) {
        standing_.erase(key);
    } else {
        standing_[key] = error;
    }
    // Worked out from all three tables, because clearing one key must not hide faults set for
    // others.
    faults_ = !oneShot_.empty() || !standing_.empty() || !held_.empty();
}

void SimDevice::HoldRequests(uint32_t key, bool hold) {
    std::lock_guard lock(mutex_);
    if (hold) {
        held_.insert(key);
    } else {
        // Only later requests pass again; those already in heldRequests_ stay pending until
        // cancelled.
        held_.erase(key);
    }
    faults_ = !oneShot_.empty() || !standing_.empty() || !held_.empty();
}

uint32_t SimDevice::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

uint32_t SimDevice::Closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
}

size_t SimDevice::OpenFiles() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}

uint32_t SimDevice::RequestCount(uint32_t key) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(key);
    return it == counts_.end() ? 0 : it->second;
}

size_t SimDevice::PendingRequests() const {
    std::lock_guard lock(mutex_);
    // A request can be done and still be listed until Cancelled removes it, so finished ones are
    // left out.
    size_t held = static_cast<size_t>(std::count_if(heldRequests_.begin(), heldRequests_.end(),
                                                    [](const auto& r) { return !r->Done(); }));
    return held + waitingRequests_;
}

void SimDevice::InjectScoRead(Packet data) {
    std::lock_guard lock(mutex_);
    scoReads_.push_back(std::move(data));
    PumpScoLocked();
    scoChanged_.notify_all();
}

void SimDevice::RecordScoWrite(const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    scoWrites_.push_back(data);
    scoChanged_.notify_all();
}

std::vector<Packet> SimDevice::ScoWrites() const {
    std::lock_guard lock(mutex_);
    return scoWrites_;
}

size_t SimDevice::ScoWriteCount() const {
    std::lock_guard lock(mutex_);
    return scoWrites_.size();
}

bool SimDevice::WaitScoWrites(size_t count, uint32_t milliseconds) const {
    std::unique_lock lock(mutex_);
    return scoChanged_.wait_until(lock, os::clock::Deadline(milliseconds),
                                  [&] { return scoWrites_.size() >= count; });
}

uint32_t SimDevice::Open(uint64_t file, uint32_t access, uint32_t share) {
    std::lock_guard lock(mutex_);
    if (openError_ != 0) return openError_;
    uint32_t error = AcceptOpenLocked(access, share);
    if (error != 0) return error;
    files_.insert(file);
    ++opens_;
    return 0;
}

uint32_t SimDevice::KeyOf(const os::IoRequest& request) {
    switch (request.kind()) {
        case os::IoRequest::Kind::kRead:
            return kReadKey;
        case os::IoRequest::Kind::kWrite:
            return kWriteKey;
        case os::IoRequest::Kind::kControl:
            break;
    }
    return request.code();
}

void SimDevice::Submit(uint64_t file, std::shared_ptr<os::IoRequest> request) {
    uint32_t key = KeyOf(*request);
    uint32_t error = 0;
    {
        std::lock_guard lock(mutex_);
        // Requests already done, or on a file that is not open, are dropped without being counted.
        if (request->Done() || files_.count(file) == 0) return;
        ++counts_[key];
        if (faults_) {
            // One-shot goes before standing, standing before held. With one-shot 5 and standing 7
            // on a key, the first request fails with 5 and the following ones with 7.
            if (auto shot = oneShot_.find(key); shot != oneShot_.end()) {
                error = shot->second;
                oneShot_.erase(shot);
                faults_ = !oneShot_.empty() || !standing_.empty() || !held_.empty();
            } else if (auto standing = standing_.find(key); standing != standing_.end()) {
                error = standing->second;
            } else if (held_.count(key) != 0) {
                heldRequests_.push_back(request);
                return;
            }
        }
    }
    if (error != 0) {
        request->Complete(error);
        return;
    }
    Serve(file, std::move(request));
}

void SimDevice::Cancelled(uint64_t) {
    std::lock_guard lock(mutex_);
    // Picks by Done() and not by file, so requests must be marked done before this call.
    heldRequests_.erase(std::remove_if(heldRequests_.begin(), heldRequests_.end(),
                                       [](const auto& r) { return r->Done(); }),
                        heldRequests_.end());
    PurgeLocked();
    scoChanged_.notify_all();
}

void SimDevice::Close(uint64_t file) {
    std::lock_guard lock(mutex_);
    // Closing an unknown or already closed file erases nothing and is not counted.
    if (files_.erase(file) > 0) ++closes_;
}

}  // namespace sim
