// UsbDeviceNode: a device name ("CSR<n>", "BTWUSB-<n>") that stands for a
// real USB Bluetooth controller, with the request semantics of its vendor
// personality (usb_session.h).
//
// The controller is chosen at each first open: among the devices of
// interface class E0/01/01 (or, for "usb:VID:PID[:index]", of that vendor
// and product), ordered by bus and port path, the one numbered like the
// name (or the given index). The open claims interfaces 0 and 1 (1 when the
// device has it), detaching the kernel's driver from them, and the last
// close releases them and attaches the kernel's driver again.
//
// CSR names are opened exclusively: a second open fails with
// io::kErrorSharingViolation. The files of a BTW name share one claim.
//
// An open that fails gives its reason as a transport log line and an output
// line ("CSR0: USB device bus 1 port 2 (0a12:0001) cannot be opened: access
// denied ..."), and CreateFile's error: kErrorFileNotFound (no such device),
// kErrorAccessDenied (permissions), kErrorBusy (claimed elsewhere), else
// io::kErrorGenFailure.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/devices/usb_backend.h"
#include "platform/devices/usb_device_choice.h"
#include "platform/devices/usb_session.h"
#include "platform/os/device_io.h"

namespace usbdev {

inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorBusy = 170;

class UsbDeviceNode final : public os::DeviceNode {
public:
    UsbDeviceNode(std::string name, UsbSpec spec);
    ~UsbDeviceNode() override;

    Personality personality() const { return personality_; }
    // The reason the last open failed (empty after a successful one).
    std::string LastFailure() const;

    // os::DeviceNode
    uint32_t Open(uint64_t file, uint32_t access, uint32_t share) override;
    void Submit(uint64_t file, std::shared_ptr<os::IoRequest> request) override;
    void Cancelled(uint64_t file) override;
    void Close(uint64_t file) override;

private:
    uint32_t OpenController();
    void CloseController();
    uint32_t Fail(uint32_t error, const std::string& reason);

    const std::string name_;
    const UsbSpec spec_;
    const Personality personality_;

    mutable std::mutex openMutex_;  // opens and closes, one at a time
    std::set<uint64_t> files_;      // guarded by openMutex_
    std::shared_ptr<UsbSession> session_;  // guarded by openMutex_; set while files are open
    bool detached_[2] = {false, false};    // kernel driver detached from interface 0 / 1
    bool claimed_[2] = {false, false};
    std::string lastFailure_;
};

}  // namespace usbdev
