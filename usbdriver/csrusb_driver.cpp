// The CSR driver: overlapped requests on one handle, chunked readers.
#include "usbdriver/csrusb_driver.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"

namespace zt {

namespace csr = vendor::csr;

namespace {
// Carries HCI events, ACL data and commands between a USB device and the receiver through
// overlapped requests. OpenConnection starts two threads that run ReaderLoop, which gathers chunks
// from ReadChunk into whole packets and hands them on, while SendCommand and SendData run on their
// callers' threads. A pending request waits in AwaitRequest for its own event or for stopEvent_. A
// failed transfer calls Stop, which wakes the waiters and closes the device but joins nothing;
// CloseConnection does the joining. After a stop, only OpenConnection clears the reader flags and
// stopEvent_ again.
constexpr const char* kTransportLog = "csrusb_transport_log.txt";

// Joins a reader without a time limit; a join that takes longer than the
// driver's limit is logged. A thread never joins itself.
void JoinReader(const std::shared_ptr<os::Thread>& thread, uint32_t limit) {
    // The pointer is empty when the thread was never created or another close has already taken
    // it.
    if (!thread) return;
    // The limit only decides when to log. The second join has no limit because the thread uses
    // members of the driver, which must not go away under it.
    if (!thread->Join(limit)) {
        WriteLog(kLogTransport, 2, "reader thread still running after %d ms", limit);
        thread->Join(os::kInfinite);
    }
}
}  // namespace

// Prepares the log, the events and the buffers but opens no device. Log failures are shown and do
// not keep the driver from being built.
csrusb_driver::csrusb_driver(PacketReceiver& receiver)
    : receiver_(receiver), settings_(ApplicationSettings::GetInstance()) {
    WriteLog(kLogTransport, 1, "starting csr  usb driver");
    WriteLog(kLogTransport, 1, "checking for existence of transport log setting");
    // A level that is already set is kept; 2 is only the default.
    if (settings_.HasLogLevel(kLogTransport)) {
        WriteLog(kLogTransport, 1, "transport log setting already exists");
    } else {
        WriteLog(kLogTransport, 1, "transport log setting does not exist.  Creating it");
        settings_.EnsureLogLevel(kLogTransport, 2);
    }
    // An open that fails may lack its folder: the folder is made (mkdir(2),
    // owner-only, no shell) and the open tried once more.
    if (!settings_.OpenLogFile(kLogTransport, kLogFolder, kTransportLog)) {
        ::mkdir(kLogFolder, 0700);
        if (!settings_.OpenLogFile(kLogTransport, kLogFolder, kTransportLog)) {
            os::MessageBox("Failed to open transport log!", "", os::kMbOk);
        }
    }
    if (!settings_.WriteLogFile(kLogTransport, 1, "opening log")) {
        os::MessageBox("Failed to write to transport log", "", os::kMbOk);
    }
    // The events for single requests are auto-reset, so one wait consumes the signal and the next
    // request can use the same event. That works because each has one user at a time: a reader
    // thread, or a sender holding its lock.
    eventReadEvent_ = os::CreateEvent(false, false);
    aclReadEvent_ = os::CreateEvent(false, false);
    aclWriteEvent_ = os::CreateEvent(false, false);
    scoStartEvent_ = os::CreateEvent(true, false);
    commandEvent_ = os::CreateEvent(false, false);
    stopEvent_ = os::CreateEvent(true, false);
    scoStopEvent_ = os::CreateEvent(true, false);
    // The buffers get their full size once. The readers pass raw pointers into them to pending
    // requests, so they must not be resized while a reader runs.
    eventBuffer_.assign(kCsrEventBufferSize, 0);
    aclBuffer_.assign(kCsrAclBufferSize, 0);
    scoBuffer_.assign(kCsrScoBufferSize, 0);
}

csrusb_driver::~csrusb_driver() {
    // The threads must have ended before the events they wait on are closed below.
    CloseConnection();
    for (os::Handle event :
         {eventReadEvent_, aclReadEvent_, aclWriteEvent_, scoStartEvent_, commandEvent_, stopEvent_, scoStopEvent_}) {
        if (event != nullptr) os::CloseHandle(event);
    }
    settings_.WriteLogFile(kLogTransport, 4, "closing log");
    if (!settings_.CloseLogFile(kLogTransport)) os::MessageBox("Failed to close transport log!", "", os::kMbOk);
}

bool csrusb_driver::OpenConnection(const std::string& path) {
    settings_.WriteLogFile(kLogTransport, 4, "preparing to open %s", path);
    os::Handle device = os::CreateFile(path, os::io::kGenericRead | os::io::kGenericWrite, 0, os::io::kOpenExisting,
                                       os::io::kFileFlagOverlapped);
    settings_.WriteLogFile(kLogTransport, 4, "opened %s with error code %d", path,
                           device == nullptr ? os::GetLastError() : 0u);
    if (device == nullptr) {
        settings_.WriteLogFile(kLogTransport, 2, "Failed to open %s: invalid handle value", path);
        return false;
    }
    settings_.WriteLogFile(kLogTransport, 4, "successfully opened %s", path);
    eventStop_ = false;
    aclStop_ = false;
    // The flags and the event are cleared before the threads exist; otherwise a reader would leave
    // its loop at once, or take the old stop signal for a new one.
    os::ResetEvent(stopEvent_);
    // Set before the readers start, since ReadChunk counts a missing device as an empty read.
    device_.store(device);
    auto eventThread = os::Thread::Create([this] { ReaderLoop(Stream::kEvent); });
    // The ACL reader is not tried when the event reader could not be created; the check below then
    // undoes the open.
    auto aclThread = eventThread ? os::Thread::Create([this] { ReaderLoop(Stream::kAcl); }) : nullptr;
    {
        std::lock_guard lock(threadsLock_);
        eventThread_ = eventThread;
        aclThread_ = aclThread;
    }
    // CloseConnection also copes with one reader running and the other pointer empty.
    if (!eventThread || !aclThread) {
        // A reader that cannot start leaves no half-open device behind.
        CloseConnection();
        return false;
    }
    return true;
}

// Joins no thread, so a reader or a sender can call it on its own failure. Repeated calls do no
// harm to the handle, which is closed only by the call that still finds it.
void csrusb_driver::Stop(bool afterFailure) {
    if (afterFailure) settings_.WriteLogFile(kLogTransport, 2, "USB ERROR!");
    // The flags go up before the events are signalled, so a thread woken by the event already sees
    // its flag set.
    eventStop_ = true;
    aclStop_ = true;
    scoStop_ = true;
    os::SetEvent(stopEvent_);
    os::SetEvent(scoStopEvent_);
    os::clock::Sleep(0);
    std::lock_guard lock(closeLock_);
    // The exchange gives the handle to one caller only; when both readers fail together, the
    // second gets null and closes nothing.
    os::Handle device = device_.exchange(nullptr);
    if (device != nullptr) os::CloseHandle(device);
}

void csrusb_driver::CloseConnection() {
    settings_.WriteLogFile(kLogTransport, 4, "attempting to close connection");
    // Has to come before the joins: a reader blocked in AwaitRequest ends only when stopEvent_ is
    // set.
    Stop(false);
    // The SCO thread waits for nothing of the readers: it is joined also from a reader.
    StopScoThread();
    std::shared_ptr<os::Thread> threads[2];
    {
        // The pointers are taken out under the lock but joined without it. A reader that closes
        // the driver at the same time needs this lock to put its pointers back, and would never
        // end if the joining thread held it.
        std::lock_guard lock(threadsLock_);
        threads[0] = std::move(eventThread_);
        threads[1] = std::move(aclThread_);
    }
    for (size_t i = 0; i < 2; ++i) {
        // Applies to both readers when either one calls, so two readers closing at once do not
        // wait for each other. A reader of another driver does not match this and joins normally.
        if (threads[i] && CurrentReader() == this && !threads[i]->Finished()) {
            // Called on one of our readers: it ends by itself after this
            // returns. Its handle is kept, so the close that deletes the
            // driver (never on a reader) joins it before the driver goes.
            std::lock_guard lock(threadsLock_);
            (i == 0 ? eventThread_ : aclThread_) = std::move(threads[i]);
            continue;
        }
        JoinReader(threads[i], kCsrJoinLimitMs);
    }
}

// Turns false as soon as Stop has taken the handle, even though the reader threads may still be
// waiting to be joined by CloseConnection.
bool csrusb_driver::IsOpen() { return device_.load() != nullptr; }

// Gives false both for a stop and for a request that completed with an error; callers tell them
// apart by the stop flag or stopEvent_. The event in request must be the one the request was
// issued with.
bool csrusb_driver::AwaitRequest(os::Overlapped& request, uint32_t& count) {
    os::Handle waits[2] = {request.event, stopEvent_};
    uint32_t result = os::WaitForMultipleObjects(2, waits, os::kInfinite);
    if (result != os::kWaitObject0) return false;
    return os::GetOverlappedResult(nullptr, &request, &count, true);
}

uint32_t csrusb_driver::ReadChunk(Stream stream, uint8_t* into, uint32_t size) {
    const bool events = stream == Stream::kEvent;
    // Above 0 means that the last read brought nothing, which makes the next call reset the pipe
    // before reading.
    std::atomic<int>& errors = events ? eventErrors_ : aclErrors_;
    os::Handle device = device_.load();
    if (device == nullptr) {
        ++errors;
        return 0;
    }
    os::Overlapped request{events ? eventReadEvent_ : aclReadEvent_, nullptr};
    uint32_t count = 0;
    if (errors.load() > 0) {
        // Starts the count again at 1, so with the device open a second empty read in a row ends
        // at 2, and so does each later one.
        errors = 1;
        bool done = os::DeviceIoControl(device, events ? csr::kResetEventPipe : csr::kResetAclPipe, nullptr, 0,
                                        nullptr, 0, &count, &request);
        if (!done) {
            uint32_t error = os::GetLastError();
            if (error == os::kErrorIoPending) {
                // Only a stop ends the call here. A pending reset that fails for another reason
                // still goes on to the read, whereas one refused at once stops the driver below.
                if (!AwaitRequest(request, count) && (events ? eventStop_.load() : aclStop_.load())) return 0;
            } else {
                settings_.WriteLogFile(kLogTransport, 2, "get_hci_event event pause error = %lx", error);
                Stop(true);
                return 0;
            }
        }
    }
    // The reset used the same variable and may have left a value in it.
    count = 0;
    // Events are fetched by a control request and ACL data by a plain read; the handling of the
    // result is shared.
    bool done = events ? os::DeviceIoControl(device, csr::kGetHciEvent, nullptr, 0, into, size, &count, &request)
                       : os::ReadFile(device, into, size, &count, &request);
    if (!done) {
        uint32_t error = os::GetLastError();
        if (error == os::kErrorIoPending) {
            settings_.WriteLogFile(kLogTransport, 5,
                                   "get_hci_event pending: event=%lx, event length=%lx, buffer length=%lx, status=%lx",
                                   events ? 1u : 0u, size, size, error);
            bool ok = AwaitRequest(request, count);
            // Checked before ok, because a wait broken off by a stop also gives false and must not
            // be logged as an error. Data that arrived together with the stop is dropped.
            if (events ? eventStop_.load() : aclStop_.load()) return 0;
            if (!ok) {
                // A request that completed with an error stops the driver like one that failed at once.
                settings_.WriteLogFile(kLogTransport, 2, "get_hci_event error = %lx", os::GetLastError());
                Stop(true);
                return 0;
            }
            settings_.WriteLogFile(kLogTransport, 5,
                                   "get_hci_event pending: success=%lx, event length=%lx, buffer length=%lx, status=%lx",
                                   1u, count, size, 0u);
        } else {
            settings_.WriteLogFile(kLogTransport, 2, "get_hci_event error = %lx", error);
            Stop(true);
            count = 0;
        }
    } else {
        settings_.WriteLogFile(kLogTransport, 5, "get_hci_event status=%lx", 0u);
    }
    // A single byte is enough to clear the count and so avoid a pipe reset before the next read.
    if (count == 0) {
        ++errors;
    } else {
        errors = 0;
    }
    return count;
}

void csrusb_driver::ReaderLoop(Stream stream) {
    // Lets CloseConnection recognise this thread when the receiver calls it from inside
    // HandleEvent or HandleData.
    MarkReaderThread(this);
    const bool events = stream == Stream::kEvent;
    std::atomic<bool>& stop = events ? eventStop_ : aclStop_;
    std::vector<uint8_t>& buffer = events ? eventBuffer_ : aclBuffer_;
    const size_t header = events ? hci::kEventHeader : hci::kAclHeader;
    const uint32_t chunk = events ? csr::kEventChunk : csr::kAclChunk;
    // The stop flag was cleared by OpenConnection before the thread started.
    size_t have = 0;
    // Reads until need bytes are in the buffer; empty reads simply loop. It returns at once if an
    // earlier chunk already brought enough, and false means stopping, even if the bytes are there.
    auto fill = [&](size_t need) {
        while (have < need && !stop.load()) {
            // Never more than the room left: a maximum packet plus one chunk fits.
            uint32_t room = static_cast<uint32_t>(std::min<size_t>(chunk, buffer.size() - have));
            // The fullest case for events is 256 bytes held of a 257-byte packet: one more read of
            // 16 ends exactly at the buffer's 272.
            have += ReadChunk(stream, buffer.data() + have, room);
        }
        return !stop.load();
    };
    while (!stop.load()) {
        if (!fill(header)) break;
        // An event has its parameter length in byte 1: 0E 04 gives 4 + 2 = 6. An ACL packet has a
        // little-endian length in bytes 2 and 3: 1B 00 gives 27 + 4 = 31. The first fill
        // guarantees that these bytes are present.
        size_t length = events ? buffer[1] + header : (buffer[2] | (buffer[3] << 8)) + header;
        if (!fill(length)) break;
        if (events) {
            // Runs on the reader thread, so the next read waits for the receiver. The pointer
            // leads into the gather buffer, whose contents are moved right after the call.
            receiver_.HandleEvent(this, buffer.data(), static_cast<int>(length));
        } else {
            receiver_.HandleData(this, buffer.data(), static_cast<int>(length));
        }
        // A chunk can reach into the next packet: a 6-byte event in a 16-byte read leaves 10
        // bytes, which move to the front. The two ranges may overlap, hence memmove.
        std::memmove(buffer.data(), buffer.data() + length, have - length);
        have -= length;
    }
}

int csrusb_driver::SendCommand(const uint8_t* packet, int length) {
    // Nothing longer than an HCI command (header and 255 parameter bytes)
    // goes to the device: it is refused there and would stop the driver.
    if (packet == nullptr || length <= 0 || length > kMaxCommandLength) return 0;
    // Held until the request has completed, as all commands share commandEvent_.
    std::lock_guard lock(commandLock_);
    os::Handle device = device_.load();
    if (device == nullptr) return 0;
    // The opcode is little-endian, so 03 0C is logged as c03. It serves the log only; a one-byte
    // packet is logged with opcode 0.
    unsigned opcode = length >= 2 ? static_cast<unsigned>(packet[0] | (packet[1] << 8)) : 0u;
    settings_.WriteLogFile(kLogTransport, 6, "SendCommand command=%lx, length=%lx", opcode, length);
    os::Overlapped request{commandEvent_, nullptr};
    uint32_t count = 0;
    bool ok = os::DeviceIoControl(device, csr::kSendHciCommand, packet, static_cast<uint32_t>(length), nullptr, 0,
                                  &count, &request);
    uint32_t status = ok ? 0u : os::GetLastError();
    if (!ok && status == os::kErrorIoPending) {
        ok = AwaitRequest(request, count);
        // Polls stopEvent_ without waiting: if it is set, the wait was broken off by a stop, and
        // the call gives 0 without reporting a new failure.
        if (!ok && os::WaitForSingleObject(stopEvent_, 0) == os::kWaitObject0) return 0;
        status = ok ? 0u : os::GetLastError();
    }
    settings_.WriteLogFile(kLogTransport, 6, "SendCommand success=%lx, length=%lx, status=%lx", ok ? 1u : 0u, count,
                           status);
    if (!ok) {
        Stop(true);
        return 0;
    }
    return static_cast<int>(count);
}

// Follows the same course as SendCommand but with a lock and an event of its own, so a command
// still waiting does not hold up data. There is no upper limit on the length here. 0 stands for
// bad arguments, a closed device, a stop or a failure.
int csrusb_driver::SendData(const uint8_t* packet, int length) {
    if (packet == nullptr || length <= 0) return 0;
    std::lock_guard lock(aclWriteLock_);
    os::Handle device = device_.load();
    if (device == nullptr) return 0;
    os::Overlapped request{aclWriteEvent_, nullptr};
    uint32_t written = 0;
    bool ok = os::WriteFile(device, packet, static_cast<uint32_t>(length), &written, &request);
    uint32_t status = ok ? 0u : os::GetLastError();
    if (!ok && status == os::kErrorIoPending) {
        settings_.WriteLogFile(kLogTransport, 5, "SendData pending length = %ld", length);
        ok = AwaitRequest(request, written);
        if (!ok && os::WaitForSingleObject(stopEvent_, 0) == os::kWaitObject0) return 0;
        status = ok ? 0u : os::GetLastError();
    }
    if (!ok) {
        settings_.WriteLogFile(kLogTransport, 2, "SendData error = %lx", status);
        // One failed write closes the device for the readers and for commands as well.
        Stop(true);
        return 0;
    }
    settings_.WriteLogFile(kLogTransport, 5, "SendData status = %lx, bytes written = %ld", status, written);
    return static_cast<int>(written);
}

}  // namespace zt
