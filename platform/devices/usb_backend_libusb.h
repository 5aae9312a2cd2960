// The pieces of the libusb-1.0 backend that work on libusb's structures
// alone, with no device: reading a parsed configuration descriptor, filling
// a libusb transfer from ours and taking its results back. The backend in
// usb_backend_libusb.cpp runs on them; tests drive them with hand-built
// descriptors and transfers.
//
// THREAD-SAFETY: pure functions over their arguments.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <vector>

#include "platform/devices/usb_backend.h"

namespace usbdev::adapter {

// Commands and ACL writes that the controller does not take within this
// time fail instead of holding the driver; IN transfers wait for ever.
inline constexpr unsigned kOutTimeoutMs = 5000;

// Our result for a libusb error number.
int Mapped(int error);
// Our status for a libusb transfer status.
TransferStatus StatusOf(int status);

// Fills info's class flag and endpoints from the device descriptor and its
// active configuration (null: the class of the device alone, the endpoints
// left as they are). Interface 0, setting 0: the interrupt IN, bulk IN and
// bulk OUT endpoints; interface 1: the isochronous IN and OUT endpoints and
// the largest packet of each direction per alternate setting (0 to 5).
void ReadConfiguration(const libusb_device_descriptor& device, const libusb_config_descriptor* config,
                       DeviceInfo& info);

// Fills lt (allocated with t.isoPackets.size() packets) for t on the handle,
// with callback and user data. A control transfer's setup and data go into
// buffer, which must live until the transfer completed. kErrInvalidParam,
// and lt untouched, for a control data stage over kMaxControlData or
// isochronous packets that do not fit the data.
int FillTransfer(libusb_transfer* lt, libusb_device_handle* handle, Transfer& t, std::vector<uint8_t>& buffer,
                 libusb_transfer_cb_fn callback, void* user);

// Takes the results of the completed lt into t: the status, the count, a
// control IN transfer's data copied from buffer, each isochronous packet's
// count and status (t.actual: the bytes of the packets that completed).
void CollectResult(const libusb_transfer& lt, const std::vector<uint8_t>& buffer, Transfer& t);

}  // namespace usbdev::adapter
