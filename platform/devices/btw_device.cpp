// The BTW personality: whole packets per read.
#include "platform/devices/btw_device.h"

#include <algorithm>
#include <cstring>

#include "platform/os/clock.h"

#include "platform/devices/vendor_requests.h"

namespace sim {

// Attach runs in the constructor body, when the queues exist and this class's overrides are in
// effect. Detach comes first in destruction, while both still hold.
BtwDevice::BtwDevice(std::shared_ptr<SimController> controller) : SimDevice(std::move(controller)) { Attach(); }

BtwDevice::~BtwDevice() { Detach(); }

// Callers collect completions under mutex_ and pass them here after releasing it, so these
// requests are completed without the device being locked.
void BtwDevice::Finish(std::vector<Completion>& out) {
    for (auto& c : out) c.request->Complete(c.error, c.data.data(), static_cast<uint32_t>(c.data.size()));
}

void BtwDevice::SetEmpty(Queue& queue, uint32_t count) {
    std::vector<Completion> out;
    {
        std::lock_guard lock(mutex_);
        // The count replaces what was left of an earlier one. Pumping at once lets it end reads
        // that already wait: with a count of 3 and two waiting readers, both finish without bytes
        // and one empty read remains for later.
        queue.emptyReads = count;
        PumpLocked(queue, out);
    }
    Finish(out);
}

void BtwDevice::EmptyEventReads(uint32_t count) { SetEmpty(events_, count); }
void BtwDevice::EmptyAclReads(uint32_t count) { SetEmpty(acl_, count); }

size_t BtwDevice::QueuedEvents() const {
    std::lock_guard lock(mutex_);
    return events_.packets.size();
}

size_t BtwDevice::QueuedAcl() const {
    std::lock_guard lock(mutex_);
    return acl_.packets.size();
}

std::vector<BtwDevice::ScoConfigRequest> BtwDevice::ScoConfigRequests() const {
    std::lock_guard lock(mutex_);
    return scoConfigs_;
}

std::vector<uint32_t> BtwDevice::ScoReadInputs() const {
    std::lock_guard lock(mutex_);
    return scoReadInputs_;
}

// Reads input values kept for tests; beyond this only the newest matter.
constexpr size_t kMaxRecordedReadInputs = 100000;

void BtwDevice::ReadSco(std::shared_ptr<os::IoRequest> request) {
    uint32_t wait = 0;
    const auto& input = request->input();
    // An input shorter than four bytes leaves the wait at 0, so the read does not block.
    if (input.size() >= sizeof wait) std::memcpy(&wait, input.data(), sizeof wait);
    Packet data;
    bool got = false;
    {
        std::unique_lock lock(mutex_);
        // At the limit the whole record is dropped and starts again with this read, which bounds
        // the memory of a long run.
        if (scoReadInputs_.size() >= kMaxRecordedReadInputs) scoReadInputs_.clear();
        scoReadInputs_.push_back(wait);
        ++scoWaiting_;
        waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoWaiting_;
        // The lock is released during the wait, so packets can arrive and other requests can be
        // served. The condition is tested first, so queued data is taken without waiting even when
        // the time is 0.
        scoChanged_.wait_until(lock, os::clock::Deadline(wait),
                               [&] { return !scoReads_.empty() || request->Done(); });
        --scoWaiting_;
        waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoWaiting_;
        // Checked again after the wait: a read that was cancelled meanwhile must leave the packet
        // for the next one.
        if (!request->Done() && !scoReads_.empty()) {
            data = std::move(scoReads_.front());
            scoReads_.pop_front();
            got = true;
        }
    }
    // The packet has already left the queue, so one that is too large is lost and the next read
    // gets the one after it.
    if (got && data.size() > request->outputSize()) {
        request->Complete(os::io::kErrorInsufficientBuffer);
    } else {
        request->Complete(0, data.data(), static_cast<uint32_t>(data.size()));
    }
}

uint32_t BtwDevice::AcceptOpenLocked(uint32_t, uint32_t) { return 0; }

// Pairs the oldest reader with the oldest packet until one side runs out. Empty reads go before
// packets: with one empty read set, one packet queued and two readers, the first gets no bytes and
// the second gets the packet. The results go to out for Finish, in reader order.
void BtwDevice::PumpLocked(Queue& queue, std::vector<Completion>& out) {
    while (!queue.readers.empty()) {
        auto request = queue.readers.front();
        // A finished request is discarded before it can use up an empty read or a packet.
        if (request->Done()) {
            queue.readers.pop_front();
            continue;
        }
        if (queue.emptyReads > 0) {
            --queue.emptyReads;
            out.push_back({request, 0, {}});
        } else if (queue.packets.empty()) {
            // The reader stays at the front and is served when FromController or SetEmpty pumps
            // again.
            break;
        } else {
            Packet packet = std::move(queue.packets.front());
            queue.packets.pop_front();
            if (packet.size() > request->outputSize()) {
                out.push_back({request, os::io::kErrorInsufficientBuffer, {}});
            } else {
                out.push_back({request, 0, std::move(packet)});
            }
        }
        queue.readers.pop_front();
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoWaiting_;
}

void BtwDevice::Read(Queue& queue, std::shared_ptr<os::IoRequest> request) {
    std::vector<Completion> out;
    {
        std::lock_guard lock(mutex_);
        queue.readers.push_back(std::move(request));
        PumpLocked(queue, out);
    }
    Finish(out);
}

void BtwDevice::Serve(uint64_t, std::shared_ptr<os::IoRequest> request) {
    const auto& input = request->input();
    switch (KeyOf(*request)) {
        case vendor::btw::kSetExclusiveAccess:
        case vendor::btw::kCancelSelectiveSuspend:
            request->Complete(0);
            return;
        case vendor::btw::kSendHciCommand:
            TakeCommand(*request);
            return;
        case vendor::btw::kSendAcl:
            TakeAcl(*request);
            return;
        case vendor::btw::kReadHciEvent:
            Read(events_, std::move(request));
            return;
        case vendor::btw::kReadAcl:
            Read(acl_, std::move(request));
            return;
        case vendor::btw::kAddSco:
        case vendor::btw::kRemoveSco: {
            {
                // The inner block ends the lock before the request is completed.
                std::lock_guard lock(mutex_);
                scoConfigs_.push_back({request->code(), input});
            }
            request->Complete(0);
            return;
        }
        case vendor::btw::kScoRead:
            ReadSco(std::move(request));
            return;
        case vendor::btw::kScoWrite:
            TakeScoWrite(*request);
            return;
        default:
            // An unknown code fails at once, so its caller is not left waiting.
            request->Complete(os::io::kErrorInvalidFunction);
            return;
    }
}

// Removes the readers that have ended and keeps the queued packets, which later reads can still
// take.
void BtwDevice::PurgeLocked() {
    for (Queue* q : {&events_, &acl_}) {
        q->readers.erase(std::remove_if(q->readers.begin(), q->readers.end(), [](const auto& r) { return r->Done(); }),
                         q->readers.end());
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoWaiting_;
}

void BtwDevice::FromController(SimController::Direction direction, const uint8_t* packet, size_t length) {
    std::vector<Completion> out;
    {
        std::lock_guard lock(mutex_);
        Queue& queue = direction == SimController::Direction::kEvent ? events_ : acl_;
        // The bytes are copied, so the controller's buffer is needed only during this call.
        queue.packets.emplace_back(packet, packet + length);
        PumpLocked(queue, out);
    }
    Finish(out);
}

}  // namespace sim
