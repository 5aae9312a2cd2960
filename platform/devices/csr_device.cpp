// The CSR personality: byte streams served in chunks.
#include "platform/devices/csr_device.h"

#include <algorithm>

#include "platform/devices/vendor_requests.h"

namespace sim {

CsrDevice::CsrDevice(std::shared_ptr<SimController> controller) : SimDevice(std::move(controller)) {
    events_.chunk = vendor::csr::kEventChunk;
    acl_.chunk = vendor::csr::kAclChunk;
    Attach();
}

CsrDevice::~CsrDevice() { Detach(); }

void CsrDevice::SetEventChunkSize(uint32_t size) {
    std::lock_guard lock(mutex_);
    events_.chunk = std::max<uint32_t>(size, 1);
}

void CsrDevice::SetAclChunkSize(uint32_t size) {
    std::lock_guard lock(mutex_);
    acl_.chunk = std::max<uint32_t>(size, 1);
}

void CsrDevice::SetEventChunkScript(std::vector<uint32_t> sizes) {
    std::lock_guard lock(mutex_);
    eventScript_.assign(sizes.begin(), sizes.end());
}

void CsrDevice::EmptyEventReads(uint32_t count) {
    std::lock_guard lock(mutex_);
    events_.emptyReads = count;
    PumpLocked(events_, true);
}

void CsrDevice::EmptyAclReads(uint32_t count) {
    std::lock_guard lock(mutex_);
    acl_.emptyReads = count;
    PumpLocked(acl_, false);
}

uint32_t CsrDevice::EventPipeResets() const {
    std::lock_guard lock(mutex_);
    return events_.resets;
}

uint32_t CsrDevice::AclPipeResets() const {
    std::lock_guard lock(mutex_);
    return acl_.resets;
}

size_t CsrDevice::QueuedEventBytes() const {
    std::lock_guard lock(mutex_);
    return events_.bytes.size() - events_.head;
}

size_t CsrDevice::QueuedAclBytes() const {
    std::lock_guard lock(mutex_);
    return acl_.bytes.size() - acl_.head;
}

uint32_t CsrDevice::AcceptOpenLocked(uint32_t, uint32_t) {
    return files_.empty() ? 0 : os::io::kErrorSharingViolation;
}

uint32_t CsrDevice::NextChunkLocked(Stream& stream, bool events) {
    if (events && !eventScript_.empty()) {
        uint32_t size = std::max<uint32_t>(eventScript_.front(), 1);
        eventScript_.pop_front();
        return size;
    }
    return stream.chunk;
}

void CsrDevice::PumpLocked(Stream& stream, bool events) {
    while (!stream.readers.empty()) {
        std::shared_ptr<os::IoRequest>& request = stream.readers.front();
        if (!request->Done()) {
            size_t available = stream.bytes.size() - stream.head;
            if (stream.emptyReads > 0) {
                --stream.emptyReads;
                request->Complete(0);
            } else if (available == 0) {
                break;
            } else {
                size_t n = std::min<size_t>({NextChunkLocked(stream, events), request->outputSize(), available});
                request->Complete(0, stream.bytes.data() + stream.head, static_cast<uint32_t>(n));
                stream.head += n;
                if (stream.head == stream.bytes.size()) {
                    stream.bytes.clear();
                    stream.head = 0;
                }
            }
        }
        stream.readers.pop_front();
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size();
}

void CsrDevice::Read(Stream& stream, bool events, std::shared_ptr<os::IoRequest> request) {
    std::lock_guard lock(mutex_);
    stream.readers.push_back(std::move(request));
    PumpLocked(stream, events);
}

void CsrDevice::Serve(uint64_t, std::shared_ptr<os::IoRequest> request) {
    const auto& input = request->input();
    switch (KeyOf(*request)) {
        case kReadKey:
            Read(acl_, false, std::move(request));
            return;
        case vendor::csr::kGetHciEvent:
            Read(events_, true, std::move(request));
            return;
        case kWriteKey:
            request->CompleteWithCount(0, static_cast<uint32_t>(input.size()));
            controller().HostAcl(input.data(), input.size());
            return;
        case vendor::csr::kSendHciCommand:
            request->CompleteWithCount(0, static_cast<uint32_t>(input.size()));
            controller().HostCommand(input.data(), input.size());
            return;
        case vendor::csr::kResetEventPipe:
        case vendor::csr::kResetAclPipe: {
            {
                std::lock_guard lock(mutex_);
                (request->code() == vendor::csr::kResetEventPipe ? events_ : acl_).resets++;
            }
            request->Complete(0);
            return;
        }
        default:
            request->Complete(os::io::kErrorInvalidFunction);
            return;
    }
}

void CsrDevice::PurgeLocked() {
    for (Stream* s : {&events_, &acl_}) {
        s->readers.erase(std::remove_if(s->readers.begin(), s->readers.end(), [](const auto& r) { return r->Done(); }),
                         s->readers.end());
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size();
}

void CsrDevice::FromController(SimController::Direction direction, const uint8_t* packet, size_t length) {
    std::lock_guard lock(mutex_);
    bool events = direction == SimController::Direction::kEvent;
    Stream& stream = events ? events_ : acl_;
    if (stream.head > 0 && stream.head >= stream.bytes.size() / 2) {
        stream.bytes.erase(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(stream.head));
        stream.head = 0;
    }
    stream.bytes.insert(stream.bytes.end(), packet, packet + length);
    PumpLocked(stream, events);
}

}  // namespace sim
