// The CSR driver's SCO test modes: the alternate setting, the SCO thread and
// its reads and writes.
#include <cstring>

#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/profile.h"
#include "usbdriver/csrusb_driver.h"

namespace zt {

namespace csr = vendor::csr;

namespace {

// The driver whose SCO thread runs on this thread, so it never joins itself.
thread_local const csrusb_driver* t_scoThreadOf = nullptr;

constexpr const char* kAudioFolder = "bin/";

struct AlternateRow {
    int maxRate;
    int alternate;
};
constexpr AlternateRow kAlternates[] = {{0, 0}, {8000, 1}, {16000, 2}, {24000, 3}, {32000, 4}, {48000, 5}};

// One SCO read in flight: its buffer, its manual-reset event and its record.
struct ScoRead {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kCsrScoBufferSize, 0);
    os::Event done{true};
    os::Overlapped request{done.handle(), nullptr};
    bool issued = false;
};

}  // namespace

int ScoAlternateSetting(int rate) {
    if (rate < 0) return -1;
    for (const auto& row : kAlternates) {
        if (rate <= row.maxRate) return row.alternate;
    }
    return -1;
}

bool csrusb_driver::SetScoBandwidth(int rate, int scoHandle, int mode, int, int) {
    settings_.WriteLogFile(kLogTransport, 4, "SetScoBandwidth(%d, %d, %d)", rate, scoHandle, mode);
    const int alternate = ScoAlternateSetting(rate);
    // Refused before anything changes: the running mode keeps its state.
    if (alternate < 0) return false;
    std::lock_guard call(scoCallLock_);
    if (alternate == 0) {
        StopScoThread();
        sco_.Configure(scoHandle, mode);
        return true;
    }
    if (device_.load() == nullptr) return false;
    // The file modes load or open their file when their thread starts, so
    // they start afresh, as does any change of mode.
    if (scoRunning_.load() &&
        (mode != scoThreadMode_ || mode == kScoHandlingPlay || mode == kScoHandlingRecord)) {
        StopScoThread();
    }
    sco_.Configure(scoHandle, mode);
    if (!scoRunning_.load()) {
        os::ResetEvent(scoStartEvent_);
        StartScoThread(mode);
    }
    return SetAlternateSetting(alternate);
}

bool csrusb_driver::SetAlternateSetting(int alternate) {
    os::Handle device = device_.load();
    os::Overlapped request{scoStartEvent_, nullptr};
    const uint32_t input = static_cast<uint32_t>(alternate);
    uint32_t count = 0;
    if (os::DeviceIoControl(device, csr::kStartScoData, &input, sizeof input, nullptr, 0, &count, &request)) {
        // Done during the call: the SCO thread waits for this signal.
        os::SetEvent(scoStartEvent_);
        return true;
    }
    if (os::GetLastError() != os::kErrorIoPending) {
        settings_.WriteLogFile(kLogTransport, 2, "set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA failed");
        return false;
    }
    os::Handle waits[2] = {scoStartEvent_, stopEvent_};
    if (os::WaitForMultipleObjects(2, waits, kCsrScoStartWaitMs) != os::kWaitObject0) {
        settings_.WriteLogFile(kLogTransport, 2, "set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA timed out");
        os::CancelIoEx(device, &request);
        return false;
    }
    // A start the device completed with an error is no success.
    if (!os::GetOverlappedResult(device, &request, &count, false)) {
        settings_.WriteLogFile(kLogTransport, 2, "set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA failed");
        return false;
    }
    return true;
}

bool csrusb_driver::StartScoThread(int mode) {
    const std::string path = os::InstallPath() + kAudioFolder + kScoAudioFile;
    scoFilter_ = settings_.GetLogFlag(kLogFilterScoFromSniffer);
    // Every thread counts its packets from 0: the echo ring, the file table
    // and the recording schedule are indexed by the counter.
    sco_.ResetCounter();
    if (!sco_.PrepareFile(mode, path)) return false;
    scoStop_ = false;
    os::ResetEvent(scoStopEvent_);
    scoRunning_ = true;
    auto thread = os::Thread::Create([this] { ScoRoundRobin(); });
    if (!thread) {
        scoRunning_ = false;
        sco_.CloseFile();
        return false;
    }
    thread->SetPriority(os::kThreadPriorityTimeCritical);
    scoThreadMode_ = mode;
    ++scoStarts_;
    std::lock_guard lock(threadsLock_);
    scoThread_ = std::move(thread);
    return true;
}

void csrusb_driver::StopScoThread() {
    scoStop_ = true;
    os::SetEvent(scoStopEvent_);
    std::shared_ptr<os::Thread> thread;
    {
        std::lock_guard lock(threadsLock_);
        if (t_scoThreadOf == this) return;  // it ends by itself once this returns
        thread = std::move(scoThread_);
    }
    if (thread && !thread->Join(kCsrJoinLimitMs)) {
        WriteLog(kLogTransport, 2, "SCO thread still running after %d ms", kCsrJoinLimitMs);
        thread->Join(os::kInfinite);
    }
    scoRunning_ = false;
    // A recording that did not get to its end leaves the previous file.
    sco_.CloseFile();
}

void csrusb_driver::ScoRoundRobin() {
    t_scoThreadOf = this;
    ScoRead reads[kCsrScoReads];
    {
        os::Handle waits[2] = {scoStartEvent_, scoStopEvent_};
        os::WaitForMultipleObjects(2, waits, kCsrScoStartWaitMs);
    }
    auto issue = [&](ScoRead& read) {
        uint32_t count = 0;
        if (os::DeviceIoControl(device_.load(), csr::kScoRead, nullptr, 0, read.buffer.data(),
                                static_cast<uint32_t>(read.buffer.size()), &count, &read.request)) {
            read.issued = true;
            read.done.Set();  // done during the call: the loop sees it like any completion
        } else {
            // A read that failed at once is tried again after the next wait (100 ms).
            read.issued = os::GetLastError() == os::kErrorIoPending;
        }
    };
    auto complete = [&](ScoRead& read) {
        uint32_t count = 0;
        bool ok = os::GetOverlappedResult(nullptr, &read.request, &count, true);
        scoReceived_ += count;
        if (ok && count == kCsrScoBufferSize) {
            if (!scoFilter_.load()) receiver_.LogSco(false, read.buffer.data(), static_cast<int>(count));
            ProcessScoData(read.buffer.data(), count);
        } else {
            settings_.WriteLogFile(kLogTransport, 2, "sco_round_robin READ ERROR: read: %d out of %d requested",
                                   count, kCsrScoBufferSize);
        }
        read.done.Reset();
        read.issued = false;
    };
    for (auto& read : reads) issue(read);
    size_t next = 0;  // the oldest read: the device completes its reads in order
    while (!scoStop_.load()) {
        os::Handle waits[kCsrScoReads + 1] = {reads[0].done.handle(), reads[1].done.handle(),
                                              reads[2].done.handle(), scoStopEvent_};
        uint32_t result = os::WaitForMultipleObjects(kCsrScoReads + 1, waits, kCsrScoWaitMs);
        if (result == os::kWaitTimeout) {
            for (auto& read : reads) {
                if (!read.issued && !scoStop_.load()) issue(read);
            }
            continue;
        }
        if (result >= os::kWaitObject0 + kCsrScoReads) break;  // stopped, or the wait failed
        size_t k = result - os::kWaitObject0;
        // Buffers are handled in the order they were read, so the audio keeps its order.
        bool handled = false;
        while (!scoStop_.load() && reads[next].issued && reads[next].request.request &&
               reads[next].request.request->Done()) {
            complete(reads[next]);
            if (scoStop_.load()) break;
            issue(reads[next]);
            next = (next + 1) % kCsrScoReads;
            handled = true;
        }
        if (!handled && !scoStop_.load() && reads[k].issued) {
            complete(reads[k]);
            if (!scoStop_.load()) issue(reads[k]);
        }
    }
    os::Handle device = device_.load();
    for (auto& read : reads) {
        if (read.issued) os::CancelIoEx(device, &read.request);
    }
    for (auto& write : scoWrites_) os::CancelIoEx(device, &write);
    scoWrites_.clear();
}

int csrusb_driver::ProcessScoData(const uint8_t* data, uint32_t count) {
    os::Handle device = device_.load();
    if (device == nullptr) {
        os::MessageBox("Invalid handle!", "USB Error", os::kMbIconInformation);
        return 0;
    }
    const int mode = sco_.Mode();
    if ((mode == kScoHandlingEcho || mode == kScoHandlingRecord) && settings_.CachedLevel(kLogTransport) == 6) {
        if (sco_.Counter() == 0) settings_.WriteLogFile(kLogTransport, 4, "%s", CsrScoAudio::HexDump(data, count));
        std::string line = CsrScoAudio::EntropyLine(data, count);
        settings_.WriteLogFile(kLogTransport, 4, "%s", line);
        receiver_.LogVerdictDescription(line.c_str(), -1);
    }
    uint8_t out[kScoBufferBytes];
    size_t discarded = 0;
    size_t length = sco_.Process(data, count, out, discarded);
    if (discarded > kScoBufferBytes) {
        settings_.WriteLogFile(kLogTransport, 2,
                               "Entering csrusb_driver::process_sco_data, mode=SCO_HANDLING_ECHO_OR_RECORD.  "
                               "Discarding %d bytes of bad data.",
                               discarded);
    }
    scoTransmitted_ += length;
    // Sent without waiting: the request copies the packets when it is issued.
    std::erase_if(scoWrites_, [](const os::Overlapped& w) { return !w.request || w.request->Done(); });
    if (scoWrites_.size() >= kCsrScoWritesInFlight) {
        os::CancelIoEx(device, &scoWrites_.front());
        scoWrites_.erase(scoWrites_.begin());
    }
    scoWrites_.push_back(os::Overlapped{});
    os::DeviceIoControl(device, csr::kScoWrite, out, static_cast<uint32_t>(length), nullptr, 0, nullptr,
                        &scoWrites_.back());
    if (!scoFilter_.load()) receiver_.LogSco(true, out, static_cast<int>(length));
    return static_cast<int>(count);
}

}  // namespace zt
