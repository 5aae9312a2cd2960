// Fuzz entry for zt_usb3's packet gathering: the CSR driver's event and ACL
// readers over a scripted device that answers each read with the fuzzer's
// bytes in the fuzzer's chunk sizes, and the header length checks the BTW
// driver puts on what it sends. Built with libFuzzer under clang (FUZZ=ON);
// other builds replay the seed corpus in usbdriver_csr_gather_fuzz_replay.
//
// Input: octet 0 bit 0 clear: the CSR readers. The rest is records, each a
// control octet (bit 7: the ACL pipe, else the event pipe; bits 0-6: the
// length) and that many octets, one chunk the device hands out (a read takes
// at most its own size of it, the rest stays for the next read; a zero
// length is a read that returns nothing). When both pipes have run dry, a
// packet left unfinished is completed with zero octets (or, when that would
// take more than kMostPadding octets, the driver is closed and opened again),
// so the next input starts with empty readers. One driver serves every input.
// Octet 0 bit 0 set: the rest is records of a length octet and that many
// octets, each checked as a whole command and as a whole ACL packet in a
// buffer of exactly its length.
//
// Checked: every delivered packet's length agrees with its header and fits
// the largest packet of its kind; the packets of a pipe, end to end, are the
// start of its byte stream (nothing delivered twice, torn or out of order);
// what was left undelivered holds no whole packet, and with the completion
// every octet was delivered.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/devices/hci_defs.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/device_io.h"
#include "platform/os/profile.h"
#include "usbdriver/csrusb_driver.h"
#include "usbdriver/packet_receiver.h"
#include "usbdriver/usb_driver.h"
#include "zt_driver_common/application_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kDeviceName = "CSR97";
enum Pipe { kEventPipe = 0, kAclPipe = 1 };

// A CSR device that answers reads from a script; a read with nothing left
// is held until the next script or the close.
class ScriptedCsr final : public os::DeviceNode {
public:
    // Replaces the script; held reads are answered from it.
    void Load(std::deque<Bytes> events, std::deque<Bytes> acl) {
        std::shared_ptr<os::IoRequest> held[2];
        {
            std::lock_guard lock(mutex_);
            chunks_[kEventPipe] = std::move(events);
            chunks_[kAclPipe] = std::move(acl);
            taken_[kEventPipe] = taken_[kAclPipe] = 0;
            for (int pipe : {kEventPipe, kAclPipe}) {
                dry_[pipe] = false;
                held[pipe] = std::move(held_[pipe]);
            }
        }
        for (int pipe : {kEventPipe, kAclPipe}) {
            if (held[pipe]) Serve(pipe, std::move(held[pipe]));
        }
    }
    // Waits until a read of each pipe found nothing left.
    void WaitDry() {
        std::unique_lock lock(mutex_);
        dryChanged_.wait(lock, [this] { return dry_[kEventPipe] && dry_[kAclPipe]; });
    }

    uint32_t Open(uint64_t, uint32_t, uint32_t) override { return os::kErrorSuccess; }
    void Submit(uint64_t, std::shared_ptr<os::IoRequest> request) override {
        int pipe = -1;
        if (request->kind() == os::IoRequest::Kind::kRead) {
            pipe = kAclPipe;
        } else if (request->kind() == os::IoRequest::Kind::kControl) {
            if (request->code() == vendor::csr::kResetEventPipe || request->code() == vendor::csr::kResetAclPipe) {
                request->Complete(os::kErrorSuccess);
                return;
            }
            if (request->code() == vendor::csr::kGetHciEvent) pipe = kEventPipe;
        }
        if (pipe < 0) {
            request->Complete(os::io::kErrorInvalidFunction);
            return;
        }
        Serve(pipe, std::move(request));
    }
    void Close(uint64_t) override {
        std::lock_guard lock(mutex_);
        held_[kEventPipe] = held_[kAclPipe] = nullptr;
    }

private:
    void Serve(int pipe, std::shared_ptr<os::IoRequest> request) {
        std::unique_lock lock(mutex_);
        std::deque<Bytes>& chunks = chunks_[pipe];
        if (chunks.empty()) {
            held_[pipe] = std::move(request);
            dry_[pipe] = true;
            dryChanged_.notify_all();
            return;
        }
        const Bytes& chunk = chunks.front();
        size_t& taken = taken_[pipe];
        const size_t n = std::min<size_t>(chunk.size() - taken, request->outputSize());
        Bytes out(chunk.begin() + static_cast<std::ptrdiff_t>(taken),
                  chunk.begin() + static_cast<std::ptrdiff_t>(taken + n));
        taken += n;
        if (taken == chunk.size()) {
            chunks.pop_front();
            taken = 0;
        }
        lock.unlock();
        request->Complete(os::kErrorSuccess, out.data(), static_cast<uint32_t>(out.size()));
    }

    std::mutex mutex_;
    std::condition_variable dryChanged_;
    std::deque<Bytes> chunks_[2];
    size_t taken_[2] = {0, 0};  // octets of the front chunk handed out
    bool dry_[2] = {false, false};
    std::shared_ptr<os::IoRequest> held_[2];
};

// Keeps what each pipe delivered and checks every packet's header.
class Gathered final : public zt::PacketReceiver {
public:
    bool HandleEvent(zt::usb_driver*, const uint8_t* event, int length) override {
        if (event == nullptr || length < hci::kEventHeader || length != event[1] + hci::kEventHeader ||
            length > hci::kMaxEvent) {
            std::abort();
        }
        Append(kEventPipe, event, length);
        return true;
    }
    bool HandleData(zt::usb_driver*, const uint8_t* packet, int length) override {
        if (packet == nullptr || length < hci::kAclHeader ||
            length != (packet[2] | (packet[3] << 8)) + hci::kAclHeader || length > hci::kMaxAcl) {
            std::abort();
        }
        Append(kAclPipe, packet, length);
        return true;
    }
    bool HandleSco(zt::usb_driver*, const uint8_t*, int) override { return true; }
    bool LogSco(bool, const uint8_t*, int) override { return true; }

    Bytes Delivered(Pipe pipe) {
        std::lock_guard lock(mutex_);
        return delivered_[pipe];
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        delivered_[kEventPipe].clear();
        delivered_[kAclPipe].clear();
    }

private:
    void Append(Pipe pipe, const uint8_t* bytes, int length) {
        std::lock_guard lock(mutex_);
        delivered_[pipe].insert(delivered_[pipe].end(), bytes, bytes + length);
    }
    std::mutex mutex_;
    Bytes delivered_[2];
};

// The delivered bytes are the start of the stream, and what is left of the
// stream holds no whole packet. Gives the zero octets that complete the
// packet left unfinished.
Bytes CheckPipe(const Bytes& stream, const Bytes& delivered, Pipe pipe) {
    if (delivered.size() > stream.size() || !std::equal(delivered.begin(), delivered.end(), stream.begin())) {
        std::abort();
    }
    Bytes rest(stream.begin() + static_cast<std::ptrdiff_t>(delivered.size()), stream.end());
    if (rest.empty()) return {};
    const size_t header = pipe == kEventPipe ? hci::kEventHeader : hci::kAclHeader;
    const size_t left = rest.size();
    if (rest.size() < header) rest.resize(header, 0);
    const size_t whole = header + (pipe == kEventPipe ? rest[1] : (rest[2] | (rest[3] << 8)));
    if (left >= header && left >= whole) std::abort();
    return Bytes(whole - left, 0);
}

// A private install folder whose INI file has transport logging off, so the
// driver writes nothing beside the program; common log lines go nowhere.
void QuietInstall() {
    char pattern[] = "/tmp/kv_csr_gather_XXXXXX";
    // Never freed, so the removal at exit can still read it.
    static const std::string& root = *new std::string(::mkdtemp(pattern));
    std::filesystem::create_directories(root + "/bin");
    std::ofstream(root + "/registry.ini") << "[HKLM\\" << os::kProductRegistryKey << "]\nInstallPath=" << root << "/\n";
    std::ofstream(root + "/bin/vro.ini") << "[logging]\nLog_transport=0\n";
    ::setenv("KV_REGISTRY_FILE", (root + "/registry.ini").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    zt::ApplicationSettings::GetInstance().Reload();
    common::test::SetLogFolder(std::string());
    common::test::SetCapture(false);
}

constexpr size_t kMostPadding = 16 * 1024;

struct Rig {
    std::shared_ptr<ScriptedCsr> device = std::make_shared<ScriptedCsr>();
    Gathered gathered;
    zt::csrusb_driver* driver = nullptr;  // lives as long as the process
};

const std::string& DevicePath() {
    static const std::string path = std::string("\\\\.\\") + kDeviceName;
    return path;
}

Rig& TheRig() {
    static Rig* rig = [] {
        QuietInstall();
        auto* made = new Rig;
        os::RegisterDevice(kDeviceName, made->device);
        made->driver = new zt::csrusb_driver(made->gathered);
        if (!made->driver->OpenConnection(DevicePath())) std::abort();
        return made;
    }();
    return *rig;
}

void GatherCsr(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    std::deque<Bytes> chunks[2];
    Bytes streams[2];
    size_t pos = 0;
    while (pos < size) {
        const Pipe pipe = (data[pos] & 0x80) ? kAclPipe : kEventPipe;
        const size_t length = std::min<size_t>(data[pos] & 0x7F, size - pos - 1);
        ++pos;
        chunks[pipe].emplace_back(data + pos, data + pos + length);
        streams[pipe].insert(streams[pipe].end(), data + pos, data + pos + length);
        pos += length;
    }
    rig.gathered.Reset();
    rig.device->Load(std::move(chunks[kEventPipe]), std::move(chunks[kAclPipe]));
    rig.device->WaitDry();
    Bytes padding[2];
    for (Pipe pipe : {kEventPipe, kAclPipe}) {
        padding[pipe] = CheckPipe(streams[pipe], rig.gathered.Delivered(pipe), pipe);
    }
    if (padding[kEventPipe].empty() && padding[kAclPipe].empty()) return;
    if (padding[kEventPipe].size() + padding[kAclPipe].size() > kMostPadding) {
        // Empty readers by a new connection: quicker than a long completion.
        rig.driver->CloseConnection();
        if (!rig.driver->OpenConnection(DevicePath())) std::abort();
        return;
    }
    std::deque<Bytes> pads[2];
    for (Pipe pipe : {kEventPipe, kAclPipe}) {
        if (!padding[pipe].empty()) pads[pipe].push_back(padding[pipe]);
        streams[pipe].insert(streams[pipe].end(), padding[pipe].begin(), padding[pipe].end());
    }
    rig.device->Load(std::move(pads[kEventPipe]), std::move(pads[kAclPipe]));
    rig.device->WaitDry();
    for (Pipe pipe : {kEventPipe, kAclPipe}) {
        if (rig.gathered.Delivered(pipe) != streams[pipe]) std::abort();
    }
}

void CheckLengths(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        std::unique_ptr<uint8_t[]> packet(new uint8_t[length == 0 ? 1 : length]);
        std::memcpy(packet.get(), data + pos, length);
        const int n = static_cast<int>(length);
        const bool command = zt::IsWholeCommand(packet.get(), n);
        const bool acl = zt::IsWholeAcl(packet.get(), n);
        if (command != (length >= 3 && length == 3u + packet[2])) std::abort();
        if (acl != (length >= 4 && length == 4u + (packet[2] | (packet[3] << 8)))) std::abort();
        if (zt::IsWholeCommand(nullptr, n) || zt::IsWholeAcl(nullptr, n)) std::abort();
        pos += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        CheckLengths(data + 1, size - 1);
    } else {
        GatherCsr(data + 1, size - 1);
    }
    return 0;
}
