// A device name over a real USB Bluetooth controller.
#include "platform/devices/usb_device_node.h"

#include <algorithm>

#include "platform/common/log_handler.h"

namespace usbdev {

namespace {

// Maps the opens, requests and closes of one device name onto a single USB session. The first Open
// picks a controller, claims its interfaces and starts a UsbSession; further opens of a kBtw name
// just join files_, and the Close that empties files_ ends the session. OpenController,
// CloseController and Fail expect the caller to hold openMutex_. Submit and Cancelled copy the
// session pointer under that lock and use it after releasing it.
LogHandlerInterface& Log() { return *LogHandlerInterface::GetInstance("usb_devices"); }

// A missing device and a missing interface look the same to the caller: both give
// kErrorFileNotFound.
uint32_t OpenError(int error) {
    switch (error) {
        case kErrAccess:
            return kErrorAccessDenied;
        case kErrBusy:
            return kErrorBusy;
        case kErrNoDevice:
        case kErrNotFound:
            return os::kErrorFileNotFound;
        default:
            return os::io::kErrorGenFailure;
    }
}

// Fills the digits from the right and keeps leading zeros, so 0x0a12 gives "0a12".
std::string Hex4(uint16_t v) {
    static const char kHex[] = "0123456789abcdef";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kHex[v & 0xF];
    return s;
}

}  // namespace

// The prefix test reads name_, since the parameter has been moved from by then; name_ must
// therefore stay declared before personality_. Any other prefix means kCsr.
UsbDeviceNode::UsbDeviceNode(std::string name, UsbSpec spec)
    : name_(std::move(name)),
      spec_(spec),
      personality_(name_.rfind("BTWUSB-", 0) == 0 ? Personality::kBtw : Personality::kCsr) {}

UsbDeviceNode::~UsbDeviceNode() {
    std::lock_guard lock(openMutex_);
    files_.clear();
    CloseController();
}

std::string UsbDeviceNode::LastFailure() const {
    std::lock_guard lock(openMutex_);
    return lastFailure_;
}

// Hands error back unchanged, so that callers can report and return in one statement.
uint32_t UsbDeviceNode::Fail(uint32_t error, const std::string& reason) {
    lastFailure_ = name_ + ": " + reason;
    Log().WriteLine(kvlog::kTransport, kvlog::kError, lastFailure_);
    Log().SendOutputLine(lastFailure_);
    return error;
}

uint32_t UsbDeviceNode::Open(uint64_t file, uint32_t, uint32_t) {
    std::lock_guard lock(openMutex_);
    if (session_) {
        if (personality_ == Personality::kCsr) return os::io::kErrorSharingViolation;
        files_.insert(file);
        return os::kErrorSuccess;
    }
    uint32_t error = OpenController();
    if (error == os::kErrorSuccess) files_.insert(file);
    return error;
}

uint32_t UsbDeviceNode::OpenController() {
    auto backend = CurrentBackend();
    int error = kOk;
    std::vector<DeviceInfo> devices = backend ? backend->List(error) : std::vector<DeviceInfo>{};
    if (!backend || error != kOk) {
        return Fail(os::kErrorFileNotFound, std::string("the USB devices cannot be listed: ") + ErrorText(error));
    }
    std::vector<DeviceInfo> candidates;
    for (const auto& d : devices) {
        if (spec_.byId ? (d.vendor == spec_.vendor && d.product == spec_.product) : d.bluetooth) candidates.push_back(d);
    }
    // Makes the numbering follow the sockets and not the order of listing. Port paths compare
    // element by element: {1} comes before {1,4}, and that before {2}.
    std::stable_sort(candidates.begin(), candidates.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
    });
    // Counts from 0, and a given index wins over the name's number. CSR2 with two candidates fails
    // as "number 2 (2 found)".
    unsigned index = spec_.index.value_or(NameNumber(name_));
    if (index >= candidates.size()) {
        std::string what = spec_.byId ? "USB device " + Hex4(spec_.vendor) + ":" + Hex4(spec_.product)
                                      : std::string("USB Bluetooth controller");
        return Fail(os::kErrorFileNotFound, "no " + what + " number " + std::to_string(index) + " (" +
                                                std::to_string(candidates.size()) + " found)");
    }
    const DeviceInfo& chosen = candidates[index];
    const std::string described = "USB device " + Describe(chosen);
    auto handle = backend->Open(chosen, error);
    if (!handle || error != kOk) {
        // A missing handle must count as a failure even when the backend left error at kOk.
        if (error == kOk) error = kErrOther;
        std::string hint = error == kErrAccess ? " (give the user access with a udev rule)" : "";
        return Fail(OpenError(error), described + " cannot be opened: " + ErrorText(error) + hint);
    }
    bool sco = false;
    for (int interface : {kHciInterface, kScoInterface}) {
        size_t i = static_cast<size_t>(interface);
        detached_[i] = false;
        claimed_[i] = false;
        if (handle->KernelDriverActive(interface) == 1) {
            int detach = handle->DetachKernelDriver(interface);
            if (detach == kOk) {
                detached_[i] = true;
            } else if (detach != kErrNotFound && detach != kErrNotSupported) {
                error = detach;
            }
        }
        // After a failure in the step above no claim is tried, and that error is reported in place
        // of the claim's.
        int claim = error == kOk ? handle->ClaimInterface(interface) : error;
        if (claim == kOk) {
            claimed_[i] = true;
            if (interface == kScoInterface) sco = true;
            continue;
        }
        // A controller without a SCO interface still carries commands, events and ACL.
        if (interface == kScoInterface && claim == kErrNotFound) continue;
        // Undoes the earlier rounds before failing. If interface 0 was claimed and interface 1 is
        // busy, interface 0 is released here and the open returns kErrorBusy. Release comes before
        // attach, as a driver cannot take an interface that is still claimed.
        for (int k : {kScoInterface, kHciInterface}) {
            size_t j = static_cast<size_t>(k);
            if (claimed_[j]) handle->ReleaseInterface(k);
            if (detached_[j]) handle->AttachKernelDriver(k);
            claimed_[j] = detached_[j] = false;
        }
        std::string hint = claim == kErrBusy ? " (another program or driver holds it)" : "";
        return Fail(OpenError(claim), described + " interface " + std::to_string(interface) +
                                          " cannot be claimed: " + ErrorText(claim) + hint);
    }
    lastFailure_.clear();
    // The session takes over the handle, so from here on the interfaces are released through
    // session_->handle().
    session_ = std::make_shared<UsbSession>(name_, personality_, std::move(handle), chosen.endpoints, sco);
    session_->Start();
    Log().WriteLine(kvlog::kTransport, kvlog::kDetail, name_ + ": opened " + described);
    return os::kErrorSuccess;
}

// The order matters: the session stops before its interfaces are taken away, and session_ is reset
// last because it owns the handle used here.
void UsbDeviceNode::CloseController() {
    if (!session_) return;
    session_->Stop();
    Handle& handle = session_->handle();
    for (int interface : {kScoInterface, kHciInterface}) {
        size_t i = static_cast<size_t>(interface);
        if (claimed_[i]) handle.ReleaseInterface(interface);
        if (detached_[i]) handle.AttachKernelDriver(interface);
        claimed_[i] = detached_[i] = false;
    }
    session_.reset();
}

// A file that is not open, or no longer, gets its request completed with kErrorInvalidHandle. The
// copied pointer keeps the session object alive even if the last Close runs meanwhile.
void UsbDeviceNode::Submit(uint64_t file, std::shared_ptr<os::IoRequest> request) {
    std::shared_ptr<UsbSession> session;
    {
        std::lock_guard lock(openMutex_);
        if (files_.count(file) != 0) session = session_;
    }
    if (!session) {
        request->Complete(os::kErrorInvalidHandle);
        return;
    }
    session->Submit(std::move(request));
}

// The file is not passed on; the session is told only that some cancellation happened.
void UsbDeviceNode::Cancelled(uint64_t) {
    std::shared_ptr<UsbSession> session;
    {
        std::lock_guard lock(openMutex_);
        session = session_;
    }
    if (session) session->Cancelled();
}

void UsbDeviceNode::Close(uint64_t file) {
    std::lock_guard lock(openMutex_);
    // Unknown files and repeated closes are ignored. With files 7 and 9 open, closing 7 keeps the
    // session and closing 9 ends it.
    if (files_.erase(file) == 0 || !files_.empty()) return;
    CloseController();
}

}  // namespace usbdev
