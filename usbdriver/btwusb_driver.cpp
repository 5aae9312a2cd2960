// The BTW driver: synchronous requests from dedicated reader threads.
#include "usbdriver/btwusb_driver.h"

#include <vector>

#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "platform/os/message_box.h"

namespace zt {

namespace btw = vendor::btw;

// Leaves the driver closed: no handle is opened and no thread started until OpenConnection. A
// transport log that cannot be opened is only reported in a message box, and construction still
// completes.
btwusb_driver::btwusb_driver(PacketReceiver& receiver)
    : receiver_(receiver), settings_(ApplicationSettings::GetInstance()) {
    settings_.EnsureLogLevel(kLogTransport, 2);
    if (!settings_.OpenLogFile(kLogTransport, kLogFolder, "btwusb_transport_log.txt")) {
        os::MessageBox("Failed to open transport log!", "", os::kMbOk);
    }
}

// The threads use this object's members and receiver_, so they must have ended before either goes
// away. After an earlier close this second one finds the handles already null and joins a reader
// which that close had to leave behind.
btwusb_driver::~btwusb_driver() { CloseConnection(); }

// Opens the four handles, claims the device, then starts the three threads. A failed step only
// sets failed and error, so every failure leaves through the one cleanup at the end, which undoes
// a partial open with CloseConnection.
bool btwusb_driver::OpenConnection(const std::string& path) {
    WriteLog(kLogTransport, 1, "OpenConnection(%s)", path);
    bool failed = false;
    uint32_t error = 0;  // the system error of the last failed step
    const uint32_t shared = os::io::kFileShareWrite;
    os::Handle acl = os::CreateFile(path, os::io::kGenericRead | os::io::kGenericWrite, 0, os::io::kOpenExisting,
                                    os::io::kFileFlagOverlapped);
    aclReadHandle_ = acl;
    if (acl == nullptr) {
        error = os::GetLastError();
        WriteLog(kLogTransport, 8, "CreateFile() m_aclReadHandle Error = %d", error);
        failed = true;
    } else {
        os::Handle sco = os::CreateFile(path, os::io::kGenericWrite, shared, os::io::kOpenExisting, 0);
        scoHandle_ = sco;
        if (sco != nullptr) {
            os::Handle event = os::CreateFile(path, os::io::kGenericWrite, shared, os::io::kOpenExisting, 0);
            eventReadHandle_ = event;
            if (event != nullptr) {
                // Opened last, and only when the other three succeeded, so a non-null write handle
                // afterwards stands for all four.
                writeHandle_ = os::CreateFile(path, os::io::kGenericWrite, shared, os::io::kOpenExisting, 0);
            }
        }
        if (writeHandle_.load() == nullptr) error = os::GetLastError();
    }
    os::Handle write = writeHandle_.load();
    bool exclusive = false;
    if (write != nullptr) {
        // Exclusive access is a condition for opening: a refusal fails the connection, and the
        // suspend request below is then not sent.
        exclusive = os::DeviceIoControl(write, btw::kSetExclusiveAccess, nullptr, 0, nullptr, 0, nullptr, nullptr);
        if (!exclusive) {
            error = os::GetLastError();
            WriteLog(kLogTransport, 8, "DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_SET_EXCLUSIVE_ACCESS Error = %d",
                     error);
            failed = true;
        } else if (!os::DeviceIoControl(write, btw::kCancelSelectiveSuspend, nullptr, 0, nullptr, 0, nullptr,
                                        nullptr)) {
            error = os::GetLastError();
            // Error 31 from the suspend request is tolerated and the connection opens without it;
            // any other error fails the open.
            if (error != kErrorGenFailure) {
                WriteLog(kLogTransport, 8, "DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_CANCEL_SEL_SUSPEND Error = %d",
                         error);
                failed = true;
            }
        }
    } else {
        failed = true;
    }
    if (write == nullptr || !exclusive) {
        WriteLog(kLogTransport, 8, "DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_CANCEL_SEL_SUSPEND Error = %d",
                 error);
    }
    if (!failed) {
        // Held while events, flags and threads are set up, so IsOpen and SetScoBandwidth see
        // either none of them or the complete set.
        std::lock_guard lock(threadsLock_);
        scoConfigEvent_ = os::CreateEvent(false, false);
        scoDoneEvent_ = os::CreateEvent(false, false);
        // A previous CloseConnection leaves these flags true. They must be cleared before the
        // threads start, or each loop would end on its first check.
        aclStop_ = false;
        scoStop_ = false;
        eventStop_ = false;
        aclThread_ = os::Thread::Create([this] { ReaderLoop(Stream::kAcl); });
        if (aclThread_) {
            // The SCO thread gets its own copies of the event handles. CloseConnection nulls the
            // members before it joins the thread, but closes the events themselves only after the
            // join, so the copies stay valid for the thread's whole life.
            os::Handle config = scoConfigEvent_;
            os::Handle done = scoDoneEvent_;
            scoThread_ = os::Thread::Create([this, config, done] { ScoThread(config, done); });
        }
        // Each thread is created only if the one before it was, so a missing event thread also
        // covers a failure further up the chain.
        if (scoThread_) eventThread_ = os::Thread::Create([this] { ReaderLoop(Stream::kEvent); });
        if (aclThread_) aclThread_->SetPriority(os::kThreadPriorityHighest);
        if (scoThread_) scoThread_->SetPriority(os::kThreadPriorityTimeCritical);
        if (eventThread_) eventThread_->SetPriority(os::kThreadPriorityHighest);
        failed = !aclThread_ || !scoThread_ || !eventThread_ || scoConfigEvent_ == nullptr ||
                 scoDoneEvent_ == nullptr;
        if (failed) error = os::GetLastError();
    }
    if (failed) {
        // Called after the locked block has ended, because CloseConnection takes threadsLock_
        // itself and a std::mutex cannot be locked twice by one thread.
        CloseConnection();
        WriteLog(kLogTransport, 2, "DeviceIoControl() Error = %d", error);
        return false;
    }
    return true;
}

// Can be called on a closed or half-opened driver: null handles, threads and events are skipped.
// The order matters: flags first, so that a request ended by the close is not taken for a device
// error, then the handles, then the joins, and last the events and the SCO state.
void btwusb_driver::CloseConnection() {
    aclStop_ = true;
    scoStop_ = true;
    eventStop_ = true;
    {
        std::lock_guard lock(threadsLock_);
        if (scoConfigEvent_ != nullptr) os::SetEvent(scoConfigEvent_);  // wakes the SCO thread
    }
    // Closing the handles completes the readers' blocked requests, so they end promptly.
    for (auto* handle : {&aclReadHandle_, &scoHandle_, &eventReadHandle_, &writeHandle_}) {
        // The exchange hands each handle to exactly one caller, so two closes running at once
        // cannot close the same handle twice.
        os::Handle h = handle->exchange(nullptr);
        if (h != nullptr) os::CloseHandle(h);
    }
    std::shared_ptr<os::Thread> threads[3];
    os::Handle events[2];
    {
        // The threads are moved out under the lock but joined without it. A reader may be inside a
        // receiver callback that calls IsOpen or CloseConnection; if the lock were held during the
        // join, the two would wait for each other.
        std::lock_guard lock(threadsLock_);
        threads[0] = std::move(aclThread_);
        threads[1] = std::move(scoThread_);
        threads[2] = std::move(eventThread_);
        events[0] = scoConfigEvent_;
        events[1] = scoDoneEvent_;
        scoConfigEvent_ = nullptr;
        scoDoneEvent_ = nullptr;
    }
    for (auto& thread : threads) {
        if (!thread) continue;
        // Called on one of our readers: that reader ends by itself; its
        // handle is kept, so the close that deletes the driver (never on a
        // reader) joins it. The SCO thread waits for no reader, so it is
        // joined in any case.
        if (&thread != &threads[1] && CurrentReader() == this && !thread->Finished()) {
            std::lock_guard lock(threadsLock_);
            (&thread == &threads[0] ? aclThread_ : eventThread_) = std::move(thread);
            continue;
        }
        // The time limit only decides when a slow stop is logged. The wait then goes on without
        // limit, since a thread left running would keep using this object.
        if (!thread->Join(kBtwJoinLimitMs)) {
            WriteLog(kLogTransport, 2, "reader thread still running after %d ms", kBtwJoinLimitMs);
            thread->Join(os::kInfinite);
        }
    }
    // Closed only now, because the SCO thread waits on and signals these events until it has been
    // joined.
    for (os::Handle event : events) {
        if (event != nullptr) os::CloseHandle(event);
    }
    // Resets the callers' view of the SCO connection. If scoConnection_ kept its old handle, the
    // first SetScoBandwidth after a reopen would be refused as a second connection.
    std::lock_guard lock(scoConfigLock_);
    scoConfigs_.clear();
    scoConnection_ = -1;
    scoPacketLength_ = 0;
}

// True only with all handles, threads and events in place and no stop flag set, so it turns false
// as soon as a close begins, before the threads have ended.
bool btwusb_driver::IsOpen() {
    std::lock_guard lock(threadsLock_);
    return aclReadHandle_.load() != nullptr && scoHandle_.load() != nullptr && eventReadHandle_.load() != nullptr &&
           writeHandle_.load() != nullptr && !aclStop_ && !scoStop_ && !eventStop_ && aclThread_ && scoThread_ &&
           eventThread_ &&
           scoConfigEvent_ != nullptr && scoDoneEvent_ != nullptr;
}

void btwusb_driver::ReaderLoop(Stream stream) {
    // Lets CloseConnection, when called from a receiver callback on this thread, recognise its own
    // reader and leave it unjoined instead of waiting for itself.
    MarkReaderThread(this);
    const bool events = stream == Stream::kEvent;
    std::atomic<bool>& stop = events ? eventStop_ : aclStop_;
    std::atomic<os::Handle>& handle = events ? eventReadHandle_ : aclReadHandle_;
    std::vector<uint8_t> buffer(events ? btw::kEventReadSize : btw::kAclReadSize);
    const uint32_t code = events ? btw::kReadHciEvent : btw::kReadAcl;
    while (!stop.load()) {
        uint32_t input = btw::kReadInput;
        uint32_t count = 0;
        bool ok = os::DeviceIoControl(handle.load(), code, &input, sizeof input, buffer.data(),
                                      static_cast<uint32_t>(buffer.size()), &count, nullptr);
        // The flag is checked again because the request may have blocked for a long time: a packet
        // that arrives once a close has begun is dropped. A successful read of zero bytes just
        // starts the next request.
        if (ok && count > 0 && !stop.load()) {
            if (events) {
                receiver_.HandleEvent(this, buffer.data(), static_cast<int>(count));
            } else {
                receiver_.HandleData(this, buffer.data(), static_cast<int>(count));
            }
        } else if (!ok && !stop.load()) {
            // A device that fails every request must not spin the reader.
            os::clock::Sleep(kBtwFailedReadPauseMs);
        }
    }
}

// Returns the byte count the device reports, or 0 when the request fails, so callers cannot tell a
// failure from an empty transfer.
int btwusb_driver::Send(uint32_t code, const uint8_t* packet, int length) {
    uint32_t count = 0;
    if (!os::DeviceIoControl(writeHandle_.load(), code, packet, static_cast<uint32_t>(length), nullptr, 0, &count,
                             nullptr)) {
        return 0;
    }
    return static_cast<int>(count);
}

int btwusb_driver::SendCommand(const uint8_t* packet, int length) {
    // An incomplete packet is turned away here with the same 0 as a failed request, and the device
    // never sees it.
    if (!IsWholeCommand(packet, length)) return 0;
    return Send(btw::kSendHciCommand, packet, length);
}

int btwusb_driver::SendData(const uint8_t* packet, int length) {
    if (!IsWholeAcl(packet, length)) return 0;
    return Send(btw::kSendAcl, packet, length);
}

}  // namespace zt
