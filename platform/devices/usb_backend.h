// The USB access the usb device kind needs, as a small interface of our own:
// listing devices, opening one, claiming its interfaces, alternate settings,
// clearing a halt, and asynchronous transfers completed on the thread that
// runs HandleEvents. The libusb-1.0 implementation is in
// usb_backend_libusb.cpp; tests put a scripted fake in its place.
//
// THREAD-SAFETY: a Backend may be called from any thread. A Handle's calls
// may come from any thread; completions run only inside HandleEvents.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usbdev {

// Results of the backend calls (0 is success).
enum Error : int {
    kOk = 0,
    kErrIo = -1,
    kErrInvalidParam = -2,
    kErrAccess = -3,
    kErrNoDevice = -4,
    kErrNotFound = -5,
    kErrBusy = -6,
    kErrTimeout = -7,
    kErrOverflow = -8,
    kErrPipe = -9,
    kErrNotSupported = -12,
    kErrOther = -99,
};
// A short English reason for an error ("access denied", "busy", ...).
const char* ErrorText(int error);

// The interface class of a Bluetooth controller: wireless, RF, Bluetooth.
inline constexpr uint8_t kBluetoothClass = 0xE0;
inline constexpr uint8_t kBluetoothSubclass = 0x01;
inline constexpr uint8_t kBluetoothProtocol = 0x01;
// Interfaces: 0 carries commands, events and ACL; 1 the SCO stream.
inline constexpr int kHciInterface = 0;
inline constexpr int kScoInterface = 1;
inline constexpr int kMaxAlternate = 5;

// The endpoints of a controller, read from its configuration descriptor.
struct Endpoints {
    uint8_t eventIn = 0x81;     // interrupt IN
    uint16_t eventMax = 16;     // its largest packet
    uint8_t aclIn = 0x82;       // bulk IN
    uint16_t aclInMax = 64;
    uint8_t aclOut = 0x02;      // bulk OUT
    uint8_t scoIn = 0x83;       // isochronous IN of interface 1
    uint8_t scoOut = 0x03;      // isochronous OUT of interface 1
    // Largest isochronous packet of each alternate setting of interface 1,
    // IN and OUT (a controller may give the two directions other sizes).
    std::array<uint16_t, kMaxAlternate + 1> scoPacket{0, 9, 17, 25, 33, 49};
    std::array<uint16_t, kMaxAlternate + 1> scoOutPacket{0, 9, 17, 25, 33, 49};
};

struct DeviceInfo {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;  // the port path from the root hub
    uint8_t address = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool bluetooth = false;  // the device or one of its interfaces is E0/01/01
    Endpoints endpoints;
    uint64_t key = 0;  // the backend's own reference, for Open
};

// "bus 1 port 2.4 (0a12:0001)".
std::string Describe(const DeviceInfo& info);

enum class TransferType { kControl, kInterrupt, kBulk, kIsochronous };
enum class TransferStatus { kCompleted, kError, kTimedOut, kCancelled, kStall, kNoDevice, kOverflow };

// The largest data stage of a control transfer (its wLength); Submit refuses
// a longer one with kErrInvalidParam.
inline constexpr size_t kMaxControlData = 0xFFFF;

// One packet of an isochronous transfer. Its bytes sit in the transfer's
// data at the sum of the lengths of the packets before it.
struct IsoPacket {
    uint32_t length = 0;  // IN: asked; OUT: sent
    // IN results, set before done runs: the bytes that came and the status.
    uint32_t actual = 0;
    TransferStatus status = TransferStatus::kCompleted;
};

// Moves the bytes of the IN packets that completed to the front of data, in
// packet order, and returns their count. Packets that failed give nothing;
// an actual length beyond the packet's length or the data is cut to it.
uint32_t JoinIsoPackets(std::vector<uint8_t>& data, const std::vector<IsoPacket>& packets);

struct Transfer {
    TransferType type = TransferType::kBulk;
    uint8_t endpoint = 0;  // IN endpoints have bit 7 set; control: 0
    // Control transfers: the setup fields. Bit 7 of requestType set: an IN
    // transfer, data sized to the bytes asked for (wLength) and its first
    // `actual` bytes what came in; else data is what goes out.
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    // OUT: the bytes to send. IN: sized to the bytes asked for; on
    // completion the first `actual` bytes are what came in (isochronous: the
    // packets' bytes at their offsets, see IsoPacket).
    std::vector<uint8_t> data;
    // Isochronous: the packets, their lengths adding up to at most data's.
    std::vector<IsoPacket> isoPackets;
    // Results, set before done runs (isochronous: status is the transfer's;
    // each packet has its own).
    TransferStatus status = TransferStatus::kCompleted;
    uint32_t actual = 0;
    // Runs once, inside HandleEvents, when the transfer completed, failed or
    // was cancelled. May submit new transfers.
    std::function<void(Transfer&)> done;
};

class Handle {
public:
    virtual ~Handle() = default;
    // 1 when a kernel driver is bound to the interface, 0 when not, <0 error.
    virtual int KernelDriverActive(int interface) = 0;
    virtual int DetachKernelDriver(int interface) = 0;
    virtual int AttachKernelDriver(int interface) = 0;
    virtual int ClaimInterface(int interface) = 0;
    virtual int ReleaseInterface(int interface) = 0;
    virtual int SetAltSetting(int interface, int alternate) = 0;
    // Clears an endpoint's halt (a synchronous control request to the
    // device); it also resets the endpoint's data toggle.
    virtual int ClearHalt(uint8_t endpoint) = 0;
    // Starts a transfer; its done runs later inside HandleEvents. An error
    // result means it did not start (done never runs). Transfers to an
    // endpoint that stalled complete with kStall until its halt is cleared.
    // The handle must not be destroyed while a transfer is submitted and its
    // done has not run.
    virtual int Submit(const std::shared_ptr<Transfer>& transfer) = 0;
    // Asks a transfer in flight to end; done still runs (kCancelled, or its
    // result when it completed meanwhile).
    virtual void Cancel(const std::shared_ptr<Transfer>& transfer) = 0;
    // Runs the completions that are due, waiting up to milliseconds for one.
    virtual void HandleEvents(uint32_t milliseconds) = 0;
    // Makes a HandleEvents that waits return soon.
    virtual void Wake() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // The devices on the buses; error receives a failure of the listing.
    virtual std::vector<DeviceInfo> List(int& error) = 0;
    virtual std::unique_ptr<Handle> Open(const DeviceInfo& device, int& error) = 0;
};

// The backend the usb devices use: the one set for tests, else libusb.
std::shared_ptr<Backend> CurrentBackend();
// Replaces the backend (null: libusb again). For tests.
void SetBackend(std::shared_ptr<Backend> backend);
// The libusb-1.0 backend.
std::shared_ptr<Backend> LibusbBackend();

}  // namespace usbdev
