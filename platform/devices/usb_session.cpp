// The requests of a vendor personality served by an opened USB controller.
#include "platform/devices/usb_session.h"

#include <algorithm>
#include <cstring>

#include "platform/common/log_handler.h"
#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"

namespace usbdev {

namespace {

constexpr uint32_t kAborted = os::kErrorOperationAborted;
constexpr uint32_t kFailed = os::io::kErrorGenFailure;

uint32_t InputWord(const os::IoRequest& request) {
    uint32_t value = 0;
    const auto& input = request.input();
    if (input.size() >= sizeof value) std::memcpy(&value, input.data(), sizeof value);
    return value;
}

}  // namespace

UsbSession::UsbSession(std::string name, Personality personality, std::unique_ptr<Handle> handle,
                       const Endpoints& endpoints, bool sco)
    : name_(std::move(name)), personality_(personality), handle_(std::move(handle)), endpoints_(endpoints), sco_(sco) {
    events_.kind = Kind::kEvent;
    events_.type = TransferType::kInterrupt;
    events_.endpoint = endpoints.eventIn;
    events_.transferSize = std::max<uint32_t>(endpoints.eventMax, 1);
    acl_.kind = Kind::kAcl;
    acl_.type = TransferType::kBulk;
    acl_.endpoint = endpoints.aclIn;
    acl_.transferSize = kAclTransferSize;
    scoIn_.kind = Kind::kSco;
    scoIn_.type = TransferType::kIsochronous;
    scoIn_.endpoint = endpoints.scoIn;
    scoIn_.depth = kScoTransfers;
}

UsbSession::~UsbSession() { Stop(); }

void UsbSession::Start() {
    {
        std::lock_guard lock(mutex_);
        threadRunning_ = true;
    }
    thread_ = std::thread([this] { EventLoop(); });
    std::lock_guard lock(mutex_);
    events_.running = true;
    acl_.running = true;
    FillLocked(events_);
    FillLocked(acl_);
}

void UsbSession::EventLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!threadRunning_) return;
        }
        handle_->HandleEvents(100);
    }
}

UsbSession::Stream& UsbSession::StreamOf(Kind kind) {
    switch (kind) {
        case Kind::kEvent:
            return events_;
        case Kind::kAcl:
            return acl_;
        case Kind::kSco:
            break;
    }
    return scoIn_;
}

void UsbSession::Submit(std::shared_ptr<os::IoRequest> request) {
    auto action = FindAction(personality_, *request);
    if (!action) {
        request->Complete(os::io::kErrorInvalidFunction);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            request->Complete(kAborted);
            return;
        }
    }
    const auto& input = request->input();
    switch (*action) {
        case Action::kCommand: {
            if (input.size() > kMaxCommand) {
                request->Complete(os::kErrorInvalidParameter);
                return;
            }
            auto transfer = std::make_shared<Transfer>();
            transfer->type = TransferType::kControl;
            transfer->requestType = kCommandRequestType;
            transfer->request = kCommandRequest;
            transfer->index = kHciInterface;
            transfer->data = input;
            Send(std::move(request), std::move(transfer));
            return;
        }
        case Action::kAclWrite: {
            auto transfer = std::make_shared<Transfer>();
            transfer->type = TransferType::kBulk;
            transfer->endpoint = endpoints_.aclOut;
            transfer->data = input;
            SendAcl(std::move(request), std::move(transfer));
            return;
        }
        case Action::kEventRead:
        case Action::kAclRead:
            Read(*action == Action::kEventRead ? events_ : acl_, std::move(request));
            return;
        case Action::kResetEventPipe:
            ResetPipe(events_, std::move(request));
            return;
        case Action::kResetAclPipe:
            ResetPipe(acl_, std::move(request));
            return;
        case Action::kScoStart: {
            uint32_t alternate = InputWord(*request);
            request->Complete(alternate > static_cast<uint32_t>(kMaxAlternate) ? os::kErrorInvalidParameter
                                                                              : SetAlternate(static_cast<int>(alternate)));
            return;
        }
        case Action::kScoAdd:
        case Action::kScoRemove:
            ScoLink(*action, std::move(request));
            return;
        case Action::kScoRead:
            ScoRead(std::move(request));
            return;
        case Action::kScoWrite:
            ScoWrite(std::move(request));
            return;
        case Action::kAccept:
            request->Complete(os::kErrorSuccess);
            return;
    }
}

// ---- Streams ---------------------------------------------------------------

void UsbSession::Read(Stream& stream, std::shared_ptr<os::IoRequest> request) {
    std::unique_lock lock(mutex_);
    // A BTW read after a stall clears the halt itself: it has no pipe reset.
    // A halt that cannot be cleared fails the read, so the reader pauses.
    if (personality_ == Personality::kBtw && stream.halted && !stream.gone &&
        ClearHaltLocked(lock, stream) != kOk) {
        request->Complete(kFailed);
        return;
    }
    if (stopping_) {
        request->Complete(kAborted);
        return;
    }
    stream.readers.push_back(std::move(request));
    PumpLocked(stream);
    FillLocked(stream);
}

int UsbSession::ClearHaltLocked(std::unique_lock<std::mutex>& lock, Stream& stream) {
    changed_.wait(lock, [&] { return !stream.clearing; });
    if (!stream.halted) return kOk;
    if (stream.gone) return kErrNoDevice;
    // A halted stream has no transfer in flight, and none starts while it is
    // halted: the clear's toggle reset meets an idle endpoint.
    stream.clearing = true;
    lock.unlock();
    int error = handle_->ClearHalt(stream.endpoint);
    lock.lock();
    stream.clearing = false;
    if (error == kOk) {
        stream.halted = false;
    } else if (error == kErrNoDevice) {
        stream.gone = true;
    }
    changed_.notify_all();
    return error;
}

void UsbSession::PumpLocked(Stream& stream) {
    const bool whole = personality_ == Personality::kBtw && stream.kind != Kind::kSco;
    const uint32_t chunk = stream.kind == Kind::kEvent ? vendor::csr::kEventChunk : vendor::csr::kAclChunk;
    while (!stream.readers.empty()) {
        auto& request = stream.readers.front();
        if (request->Done()) {
            stream.readers.pop_front();
            continue;
        }
        if (stream.failed) {
            stream.failed = false;
            request->Complete(kFailed);
        } else if (whole) {
            if (!stream.packets.empty()) {
                std::vector<uint8_t> packet = std::move(stream.packets.front());
                stream.packets.pop_front();
                if (packet.size() > request->outputSize()) {
                    request->Complete(os::io::kErrorInsufficientBuffer);
                } else {
                    request->Complete(os::kErrorSuccess, packet.data(), static_cast<uint32_t>(packet.size()));
                }
            } else if (stream.halted && !stream.gone) {
                request->Complete(os::kErrorSuccess);
            } else {
                break;
            }
        } else if (stream.kind == Kind::kSco) {
            // CSR SCO reads take exactly their room, whole packets of the stream.
            uint32_t room = request->outputSize();
            if (room == 0 || stream.Available() < room) break;
            request->Complete(os::kErrorSuccess, stream.bytes.data() + stream.head, room);
            stream.head += room;
        } else if (stream.Available() > 0) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>({chunk, request->outputSize(), stream.Available()}));
            request->Complete(os::kErrorSuccess, stream.bytes.data() + stream.head, n);
            stream.head += n;
        } else if (stream.halted && !stream.gone) {
            request->Complete(os::kErrorSuccess);  // no bytes: the driver resets the pipe next
        } else {
            break;
        }
        stream.readers.pop_front();
    }
    if (stream.head == stream.bytes.size()) {
        stream.bytes.clear();
        stream.head = 0;
    }
}

// Cuts whole packets off the byte FIFO by their headers (BTW).
void UsbSession::FrameLocked(Stream& stream) {
    const size_t header = stream.kind == Kind::kEvent ? hci::kEventHeader : hci::kAclHeader;
    while (stream.Available() >= header) {
        const uint8_t* p = stream.bytes.data() + stream.head;
        size_t length = header + (stream.kind == Kind::kEvent ? p[1] : (p[2] | (p[3] << 8)));
        if (stream.Available() < length) break;
        stream.packets.emplace_back(p, p + length);
        stream.head += length;
    }
}

void UsbSession::FillLocked(Stream& stream) {
    while (stream.running && !stopping_ && !stream.halted && !stream.gone && !stream.failed &&
           stream.inFlight.size() < stream.depth) {
        // Isochronous input has no flow control: the SCO stream is read all
        // the time and drops its oldest octets instead (StreamDone).
        if (stream.kind != Kind::kSco) {
            size_t queued = stream.Available();
            for (const auto& p : stream.packets) queued += p.size();
            if (queued >= kFifoLimit) return;
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->type = stream.type;
        transfer->endpoint = stream.endpoint;
        if (stream.kind == Kind::kSco) {
            IsoPacket packet;
            packet.length = stream.transferSize;
            transfer->isoPackets.assign(kScoPacketsPerTransfer, packet);
            transfer->data.resize(static_cast<size_t>(kScoPacketsPerTransfer) * stream.transferSize);
        } else {
            transfer->data.resize(stream.transferSize);
        }
        Kind kind = stream.kind;
        transfer->done = [this, kind](Transfer& t) { StreamDone(StreamOf(kind), t); };
        int error = handle_->Submit(transfer);
        if (error != kOk) {
            if (error == kErrNoDevice) stream.gone = true;
            if (error == kErrPipe) {
                stream.halted = true;
            } else {
                stream.failed = true;
            }
            PumpLocked(stream);
            return;
        }
        stream.inFlight.push_back(transfer);
        ++inFlight_;
    }
}

void UsbSession::StreamDone(Stream& stream, Transfer& transfer) {
    std::string line;
    std::unique_lock lock(mutex_);
    auto it = std::find_if(stream.inFlight.begin(), stream.inFlight.end(),
                           [&](const auto& t) { return t.get() == &transfer; });
    if (it != stream.inFlight.end()) stream.inFlight.erase(it);
    --inFlight_;
    switch (transfer.status) {
        case TransferStatus::kCompleted: {
            if (stopping_ || !stream.running) break;
            if (stream.head > 0 && stream.head >= stream.bytes.size() / 2) {
                stream.bytes.erase(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(stream.head));
                stream.head = 0;
            }
            uint32_t n = transfer.type == TransferType::kIsochronous
                             ? JoinIsoPackets(transfer.data, transfer.isoPackets)
                             : std::min<uint32_t>(transfer.actual, static_cast<uint32_t>(transfer.data.size()));
            stream.bytes.insert(stream.bytes.end(), transfer.data.begin(), transfer.data.begin() + n);
            if (stream.kind == Kind::kSco && stream.Available() > kScoFifoLimit) {
                // Late audio is dropped, oldest first.
                line = ScoDroppedLocked(stream.Available() - kScoFifoLimit);
                stream.head = stream.bytes.size() - kScoFifoLimit;
            }
            if (personality_ == Personality::kBtw && stream.kind != Kind::kSco) FrameLocked(stream);
            break;
        }
        case TransferStatus::kTimedOut:
        case TransferStatus::kCancelled:
            break;
        case TransferStatus::kStall:
            stream.halted = true;
            break;
        case TransferStatus::kNoDevice:
            stream.gone = true;
            stream.failed = true;
            break;
        case TransferStatus::kError:
        case TransferStatus::kOverflow:
            stream.failed = true;
            break;
    }
    PumpLocked(stream);
    FillLocked(stream);
    changed_.notify_all();
    lock.unlock();
    if (!line.empty()) LogLine(line);
}

void UsbSession::ResetPipe(Stream& stream, std::shared_ptr<os::IoRequest> request) {
    std::unique_lock lock(mutex_);
    int error = ClearHaltLocked(lock, stream);
    if (error == kOk) FillLocked(stream);
    request->Complete(error == kOk ? os::kErrorSuccess : kFailed);
}

std::string UsbSession::ScoDroppedLocked(size_t octets) {
    scoDropped_ += octets;
    if (scoDropped_ < scoDropLogAt_) return {};
    scoDropLogAt_ = scoDropped_ + kScoFifoLimit;
    return name_ + ": SCO input overrun: " + std::to_string(scoDropped_) + " octets dropped since the SCO stream started";
}

std::string UsbSession::ScoEndedLocked() {
    std::string line;
    if (scoDropped_ > 0) line = name_ + ": SCO stream ended: " + std::to_string(scoDropped_) + " octets dropped in overruns";
    scoDropped_ = 0;
    scoDropLogAt_ = 0;
    return line;
}

void UsbSession::LogLine(const std::string& line) const {
    LogHandlerInterface::GetInstance("usb_devices")->WriteLine(kvlog::kTransport, kvlog::kError, line);
}

// ---- Writes ----------------------------------------------------------------

void UsbSession::Send(std::shared_ptr<os::IoRequest> request, std::shared_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        request->Complete(kAborted);
        return;
    }
    transfer->done = [this](Transfer& t) { OutDone(t); };
    if (handle_->Submit(transfer) != kOk) {
        request->Complete(kFailed);
        return;
    }
    if (transfer->type == TransferType::kBulk) ++aclOutInFlight_;
    outgoing_[transfer.get()] = {transfer, std::move(request)};
    ++inFlight_;
}

void UsbSession::SendAcl(std::shared_ptr<os::IoRequest> request, std::shared_ptr<Transfer> transfer) {
    std::lock_guard order(aclOutMutex_);
    {
        std::unique_lock lock(mutex_);
        if (aclOutHalted_) {
            // The writes sent before the clear end first (a halted endpoint
            // fails them), so the clear's toggle reset meets an idle endpoint.
            changed_.wait(lock, [&] { return aclOutInFlight_ == 0 || stopping_; });
            if (stopping_) {
                request->Complete(kAborted);
                return;
            }
            lock.unlock();
            int error = handle_->ClearHalt(endpoints_.aclOut);
            lock.lock();
            if (error != kOk) {
                request->Complete(kFailed);
                return;
            }
            aclOutHalted_ = false;
        }
    }
    Send(std::move(request), std::move(transfer));
}

void UsbSession::OutDone(Transfer& transfer) {
    std::lock_guard lock(mutex_);
    if (transfer.type == TransferType::kBulk) {
        --aclOutInFlight_;
        if (transfer.status == TransferStatus::kStall) aclOutHalted_ = true;
    }
    auto it = outgoing_.find(&transfer);
    if (it != outgoing_.end()) {
        auto request = std::move(it->second.second);
        outgoing_.erase(it);
        switch (transfer.status) {
            case TransferStatus::kCompleted:
                request->CompleteWithCount(os::kErrorSuccess, transfer.actual);
                break;
            case TransferStatus::kCancelled:
                request->Complete(kAborted);
                break;
            default:
                request->Complete(kFailed);
                break;
        }
    }
    --inFlight_;
    changed_.notify_all();
}

// ---- SCO -------------------------------------------------------------------

uint32_t UsbSession::SetAlternate(int alternate) {
    std::lock_guard change(alternateMutex_);
    if (!sco_) return alternate == 0 ? os::kErrorSuccess : kFailed;
    {
        std::unique_lock lock(mutex_);
        scoIn_.running = false;
        for (auto& t : scoIn_.inFlight) handle_->Cancel(t);
        changed_.wait(lock, [&] { return scoIn_.inFlight.empty(); });
        if (stopping_) return kAborted;
    }
    int error = handle_->SetAltSetting(kScoInterface, alternate);
    std::unique_lock lock(mutex_);
    const std::string line = ScoEndedLocked();
    if (!line.empty()) {
        lock.unlock();
        LogLine(line);
        lock.lock();
    }
    if (error != kOk) return kFailed;
    alternate_ = alternate;
    scoIn_.bytes.clear();
    scoIn_.head = 0;
    scoIn_.halted = scoIn_.failed = false;
    if (alternate > 0) {
        scoIn_.transferSize = std::max<uint32_t>(endpoints_.scoPacket[static_cast<size_t>(alternate)], 1);
        scoIn_.running = true;
        FillLocked(scoIn_);
    }
    return os::kErrorSuccess;
}

void UsbSession::ScoLink(Action action, std::shared_ptr<os::IoRequest> request) {
    const auto& input = request->input();
    int needed = 0;
    {
        std::lock_guard lock(mutex_);
        size_t size = action == Action::kScoAdd ? 3 : 2;
        if (input.size() < size) {
            request->Complete(os::kErrorInvalidParameter);
            return;
        }
        uint16_t link = static_cast<uint16_t>((input[0] | (input[1] << 8)) & 0x0FFF);
        if (action == Action::kScoAdd) {
            if (AlternateForPacketLength(input[2]) <= 0) {
                request->Complete(os::kErrorInvalidParameter);
                return;
            }
            scoLinks_[link] = input[2];
        } else if (scoLinks_.erase(link) == 0) {
            request->Complete(os::kErrorInvalidParameter);
            return;
        }
        for (const auto& [h, length] : scoLinks_) needed = std::max(needed, AlternateForPacketLength(length));
        if (needed == alternate_) {
            request->Complete(os::kErrorSuccess);
            return;
        }
    }
    request->Complete(SetAlternate(needed));
}

void UsbSession::ScoRead(std::shared_ptr<os::IoRequest> request) {
    std::unique_lock lock(mutex_);
    if (personality_ == Personality::kCsr) {
        // A read takes exactly its room: one the stream can never fill
        // would hold every read behind it.
        if (request->outputSize() == 0 || request->outputSize() > kScoFifoLimit) {
            request->Complete(os::kErrorInvalidParameter);
            return;
        }
        scoIn_.readers.push_back(std::move(request));
        PumpLocked(scoIn_);
        return;
    }
    // BTW: what is there, else wait up to the input in ms (on the caller's
    // thread: the driver's requests are synchronous).
    changed_.wait_until(lock, os::clock::Deadline(InputWord(*request)),
                        [&] { return scoIn_.Available() > 0 || scoIn_.failed || request->Done() || stopping_; });
    if (request->Done()) return;
    if (stopping_) {
        request->Complete(kAborted);
    } else if (scoIn_.failed) {
        scoIn_.failed = false;
        request->Complete(kFailed);
        FillLocked(scoIn_);
    } else {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(scoIn_.Available(), request->outputSize()));
        request->Complete(os::kErrorSuccess, n > 0 ? scoIn_.bytes.data() + scoIn_.head : nullptr, n);
        scoIn_.head += n;
        if (scoIn_.head == scoIn_.bytes.size()) {
            scoIn_.bytes.clear();
            scoIn_.head = 0;
        }
        FillLocked(scoIn_);
    }
}

void UsbSession::ScoWrite(std::shared_ptr<os::IoRequest> request) {
    const auto& input = request->input();
    if (input.empty()) {
        request->CompleteWithCount(os::kErrorSuccess, 0);
        return;
    }
    uint32_t packet = 0;
    {
        std::lock_guard lock(mutex_);
        if (sco_ && alternate_ > 0) packet = endpoints_.scoOutPacket[static_cast<size_t>(alternate_)];
    }
    if (packet == 0) {
        request->Complete(kFailed);
        return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->type = TransferType::kIsochronous;
    transfer->endpoint = endpoints_.scoOut;
    transfer->data = input;
    for (size_t left = input.size(); left > 0; left -= std::min<size_t>(left, packet)) {
        IsoPacket p;
        p.length = static_cast<uint32_t>(std::min<size_t>(left, packet));
        transfer->isoPackets.push_back(p);
    }
    Send(std::move(request), std::move(transfer));
}

// ---- Cancel and stop --------------------------------------------------------

void UsbSession::Drop(Stream& stream) {
    stream.readers.erase(std::remove_if(stream.readers.begin(), stream.readers.end(),
                                        [](const auto& r) { return r->Done(); }),
                         stream.readers.end());
}

void UsbSession::Cancelled() {
    std::lock_guard lock(mutex_);
    for (Stream* s : {&events_, &acl_, &scoIn_}) Drop(*s);
    for (auto& [key, entry] : outgoing_) {
        if (entry.second->Done()) handle_->Cancel(entry.first);
    }
    changed_.notify_all();
}

void UsbSession::Stop() {
    std::string line;
    {
        std::unique_lock lock(mutex_);
        if (!threadRunning_) return;
        stopping_ = true;
        for (Stream* s : {&events_, &acl_, &scoIn_}) {
            s->running = false;
            for (auto& t : s->inFlight) handle_->Cancel(t);
        }
        for (auto& [key, entry] : outgoing_) handle_->Cancel(entry.first);
        changed_.notify_all();
        changed_.wait(lock, [&] { return inFlight_ == 0; });
        for (Stream* s : {&events_, &acl_, &scoIn_}) {
            for (auto& r : s->readers) r->Complete(kAborted);
            s->readers.clear();
        }
        threadRunning_ = false;
        line = ScoEndedLocked();
    }
    handle_->Wake();
    if (thread_.joinable()) thread_.join();
    if (!line.empty()) LogLine(line);
}

}  // namespace usbdev
