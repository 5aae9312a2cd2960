// The CSR personality: byte streams served in chunks.
#include "platform/devices/csr_device.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/vendor_requests.h"

namespace sim {

CsrDevice::CsrDevice(std::shared_ptr<SimController> controller) : SimDevice(std::move(controller)) {
    // The chunk sizes are set before Attach, so they are in place for whatever the controller
    // delivers from then on.
    events_.chunk = vendor::csr::kEventChunk;
    acl_.chunk = vendor::csr::kAclChunk;
    Attach();
}

CsrDevice::~CsrDevice() { Detach(); }

void CsrDevice::SetEventChunkSize(uint32_t size) {
    std::lock_guard lock(mutex_);
    // A size of 0 is raised to 1, since a chunk of 0 would complete reads without ever moving
    // forward in the stream.
    events_.chunk = std::max<uint32_t>(size, 1);
}

void CsrDevice::SetAclChunkSize(uint32_t size) {
    std::lock_guard lock(mutex_);
    acl_.chunk = std::max<uint32_t>(size, 1);
}

void CsrDevice::SetEventChunkScript(std::vector<uint32_t> sizes) {
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier script. Each size serves one read that delivers event
    // bytes; after the last one the normal chunk size applies again.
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
    // Bytes before head were already delivered but may still be in the buffer, so they are
    // subtracted.
    return events_.bytes.size() - events_.head;
}

size_t CsrDevice::QueuedAclBytes() const {
    std::lock_guard lock(mutex_);
    return acl_.bytes.size() - acl_.head;
}

std::vector<uint32_t> CsrDevice::ScoAlternateSettings() const {
    std::lock_guard lock(mutex_);
    return scoAlternateSettings_;
}

void CsrDevice::SetScoStartPending(bool pending) {
    std::lock_guard lock(mutex_);
    scoStartPending_ = pending;
}

size_t CsrDevice::CompleteScoStart(uint32_t error) {
    std::deque<std::shared_ptr<os::IoRequest>> starts;
    {
        std::lock_guard lock(mutex_);
        // Takes all held starts out under the lock and completes them after releasing it. A start
        // that arrives in between goes into the emptied queue and waits for the next call.
        starts.swap(scoStarts_);
    }
    size_t n = 0;
    // Counts the requests whose Complete returned true, so the result can be smaller than the
    // number that was held.
    for (auto& request : starts) n += request->Complete(error) ? 1 : 0;
    return n;
}

size_t CsrDevice::PendingScoReads() const {
    std::lock_guard lock(mutex_);
    // Finished reads can stay in the queue until the next pump or purge, so its size alone would
    // be too high.
    return static_cast<size_t>(
        std::count_if(scoReaders_.begin(), scoReaders_.end(), [](const auto& r) { return !r->Done(); }));
}

void CsrDevice::PumpScoLocked() {
    while (!scoReaders_.empty()) {
        // A read that has ended is dropped without using up a piece of data.
        if (scoReaders_.front()->Done()) {
            scoReaders_.pop_front();
            continue;
        }
        if (scoReads_.empty()) break;
        Packet data = std::move(scoReads_.front());
        scoReads_.pop_front();
        scoReaders_.front()->Complete(0, data.data(), static_cast<uint32_t>(data.size()));
        scoReaders_.pop_front();
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoReaders_.size();
}

uint32_t CsrDevice::AcceptOpenLocked(uint32_t, uint32_t) {
    // One open handle at a time: while files_ holds one, a further open fails whatever access or
    // sharing it asks for.
    return files_.empty() ? 0 : os::io::kErrorSharingViolation;
}

uint32_t CsrDevice::NextChunkLocked(Stream& stream, bool events) {
    // Asked only when bytes are about to be delivered, so forced empty reads use up no script
    // entry. With the script 3, 5 and a chunk of 16, the limits of successive event reads are 3,
    // 5, 16, 16.
    if (events && !eventScript_.empty()) {
        uint32_t size = std::max<uint32_t>(eventScript_.front(), 1);
        eventScript_.pop_front();
        return size;
    }
    return stream.chunk;
}

void CsrDevice::PumpLocked(Stream& stream, bool events) {
    while (!stream.readers.empty()) {
        // A reference to the queue's front element, valid until the pop at the end of the loop
        // body.
        std::shared_ptr<os::IoRequest>& request = stream.readers.front();
        if (!request->Done()) {
            size_t available = stream.bytes.size() - stream.head;
            if (stream.emptyReads > 0) {
                --stream.emptyReads;
                request->Complete(0);
            } else if (available == 0) {
                // Leaves the reader at the front; the next bytes from the controller or an
                // empty-read count will serve it.
                break;
            } else {
                // The smallest of chunk, room and available bytes decides. With 10 bytes queued, a
                // chunk of 4 and ample room, three reads get 4, 4 and 2. What does not fit stays
                // for the next read, so unlike the BTW device nothing is dropped.
                size_t n = std::min<size_t>({NextChunkLocked(stream, events), request->outputSize(), available});
                request->Complete(0, stream.bytes.data() + stream.head, static_cast<uint32_t>(n));
                stream.head += n;
                // Once everything is delivered the buffer is emptied and head returns to 0, which
                // avoids moving any bytes.
                if (stream.head == stream.bytes.size()) {
                    stream.bytes.clear();
                    stream.head = 0;
                }
            }
        }
        stream.readers.pop_front();
    }
    waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoReaders_.size();
}

void CsrDevice::Read(Stream& stream, bool events, std::shared_ptr<os::IoRequest> request) {
    std::lock_guard lock(mutex_);
    // Queued even when bytes are ready, so that earlier readers are served first; the pump then
    // completes it at once if it can.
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
            TakeAcl(*request);
            return;
        case vendor::csr::kSendHciCommand:
            TakeCommand(*request);
            return;
        case vendor::csr::kResetEventPipe:
        case vendor::csr::kResetAclPipe: {
            {
                // The reset is only counted: queued bytes and waiting reads stay as they are.
                std::lock_guard lock(mutex_);
                (request->code() == vendor::csr::kResetEventPipe ? events_ : acl_).resets++;
            }
            request->Complete(0);
            return;
        }
        case vendor::csr::kStartScoData: {
            uint32_t alternate = 0;
            // An input shorter than four bytes is recorded as 0.
            if (input.size() >= sizeof alternate) std::memcpy(&alternate, input.data(), sizeof alternate);
            std::lock_guard lock(mutex_);
            scoAlternateSettings_.push_back(alternate);
            // The held request stays open until CompleteScoStart ends it, or until it ends
            // otherwise and PurgeLocked drops it. The setting is recorded in both cases.
            if (scoStartPending_) {
                scoStarts_.push_back(std::move(request));
                return;
            }
            request->Complete(0);
            return;
        }
        case vendor::csr::kScoRead: {
            std::lock_guard lock(mutex_);
            scoReaders_.push_back(std::move(request));
            PumpScoLocked();
            return;
        }
        case vendor::csr::kScoWrite:
            TakeScoWrite(*request);
            return;
        default:
            request->Complete(os::io::kErrorInvalidFunction);
            return;
    }
}

void CsrDevice::PurgeLocked() {
    auto done = [](const auto& r) { return r->Done(); };
    for (Stream* s : {&events_, &acl_}) {
        s->readers.erase(std::remove_if(s->readers.begin(), s->readers.end(), done), s->readers.end());
    }
    // Held starts are purged as well, so a start that has already ended is not kept for
    // CompleteScoStart.
    for (auto* q : {&scoReaders_, &scoStarts_}) q->erase(std::remove_if(q->begin(), q->end(), done), q->end());
    waitingRequests_ = events_.readers.size() + acl_.readers.size() + scoReaders_.size();
}

void CsrDevice::FromController(SimController::Direction direction, const uint8_t* packet, size_t length) {
    std::lock_guard lock(mutex_);
    bool events = direction == SimController::Direction::kEvent;
    Stream& stream = events ? events_ : acl_;
    // Delivered bytes are cut off once they make up about half of the buffer: with 100 bytes, a
    // head of 50 moves the other 50 to the front, while a head of 49 leaves all in place. This
    // bounds the waste without moving bytes for every packet.
    if (stream.head > 0 && stream.head >= stream.bytes.size() / 2) {
        stream.bytes.erase(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(stream.head));
        stream.head = 0;
    }
    // Packets are joined without a mark between them, so one read may end inside a packet or span
    // two; the reader has to find the borders itself.
    stream.bytes.insert(stream.bytes.end(), packet, packet + length);
    PumpLocked(stream, events);
}

}  // namespace sim
