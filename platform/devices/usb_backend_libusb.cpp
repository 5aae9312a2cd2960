// The USB interface over libusb-1.0. Each opened device has a libusb context
// of its own, so the session's one event thread handles only its transfers.
#include "platform/devices/usb_backend_libusb.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace usbdev {

namespace adapter {

// Carries transfers between the program's own Transfer objects and libusb, and finds and opens the
// devices they run on. Open lists the devices in a fresh libusb context and gives context and
// device handle to a LibusbHandle. Its Submit has FillTransfer prepare a libusb transfer and
// records it in live_; libusb later calls Done, which has CollectResult write the results back and
// then runs the transfer's own done callback. A submitted transfer therefore needs a thread that
// keeps calling HandleEvents. Error numbers pass through Mapped, where those not listed become
// kErrOther.
int Mapped(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
        case LIBUSB_ERROR_IO:
        case LIBUSB_ERROR_INVALID_PARAM:
        case LIBUSB_ERROR_ACCESS:
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
        case LIBUSB_ERROR_BUSY:
        case LIBUSB_ERROR_TIMEOUT:
        case LIBUSB_ERROR_OVERFLOW:
        case LIBUSB_ERROR_PIPE:
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return error;  // the same numbers as ours
        default:
            return kErrOther;
    }
}

// Serves whole transfers and single isochronous packets alike, as libusb uses the same status
// numbers for both. A status not listed, LIBUSB_TRANSFER_ERROR among them, becomes kError.
TransferStatus StatusOf(int status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return TransferStatus::kCompleted;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return TransferStatus::kTimedOut;
        case LIBUSB_TRANSFER_CANCELLED:
            return TransferStatus::kCancelled;
        case LIBUSB_TRANSFER_STALL:
            return TransferStatus::kStall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return TransferStatus::kNoDevice;
        case LIBUSB_TRANSFER_OVERFLOW:
            return TransferStatus::kOverflow;
        default:
            return TransferStatus::kError;
    }
}

namespace {
// All three codes must match, because the class alone also covers wireless controllers that are
// not Bluetooth.
bool IsBluetooth(uint8_t cls, uint8_t sub, uint8_t protocol) {
    return cls == kBluetoothClass && sub == kBluetoothSubclass && protocol == kBluetoothProtocol;
}
}  // namespace

// Walks every alternate setting of every interface. The class flag starts from the device
// descriptor and is then only raised, since composite devices carry the Bluetooth codes on an
// interface and not on the device. When several endpoints fit one role, the last one walked stays.
void ReadConfiguration(const libusb_device_descriptor& dd, const libusb_config_descriptor* config, DeviceInfo& info) {
    info.bluetooth = IsBluetooth(dd.bDeviceClass, dd.bDeviceSubClass, dd.bDeviceProtocol);
    if (config == nullptr) return;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            if (IsBluetooth(alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol)) info.bluetooth = true;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                // The low two bits hold the transfer type. The bits above them describe
                // isochronous endpoints further and would spoil the comparisons below.
                const int type = ep.bmAttributes & 0x3;
                const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
                // Bits 0 to 10 are the packet size; bits 11 and 12 count extra transactions at
                // high speed. 0x0840, for example, gives 0x040, or 64 bytes.
                const uint16_t size = ep.wMaxPacketSize & 0x7FF;
                if (alt.bInterfaceNumber == kHciInterface && alt.bAlternateSetting == 0) {
                    if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in) {
                        info.endpoints.eventIn = ep.bEndpointAddress;
                        info.endpoints.eventMax = size;
                    } else if (type == LIBUSB_TRANSFER_TYPE_BULK && in) {
                        info.endpoints.aclIn = ep.bEndpointAddress;
                        info.endpoints.aclInMax = size;
                    } else if (type == LIBUSB_TRANSFER_TYPE_BULK) {
                        // Only OUT is left here, as the branch above took bulk IN.
                        info.endpoints.aclOut = ep.bEndpointAddress;
                    }
                } else if (alt.bInterfaceNumber == kScoInterface && type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS &&
                           alt.bAlternateSetting <= kMaxAlternate) {
                    if (in) {
                        info.endpoints.scoIn = ep.bEndpointAddress;
                        // The alternate setting is the index, bounded by kMaxAlternate in the
                        // condition above: setting 2 with 17-byte packets puts 17 into entry 2.
                        info.endpoints.scoPacket[alt.bAlternateSetting] = size;
                    } else {
                        info.endpoints.scoOut = ep.bEndpointAddress;
                        info.endpoints.scoOutPacket[alt.bAlternateSetting] = size;
                    }
                }
            }
        }
    }
}

// Only control data is copied; for the other types libusb works directly on t.data, which must not
// be resized or freed until the callback runs.
int FillTransfer(libusb_transfer* lt, libusb_device_handle* handle, Transfer& t, std::vector<uint8_t>& buffer,
                 libusb_transfer_cb_fn callback, void* user) {
    const bool in = (t.endpoint & LIBUSB_ENDPOINT_IN) != 0;
    switch (t.type) {
        case TransferType::kControl: {
            // The setup packet's length field has 16 bits, so kMaxControlData must stay within
            // 65535 for the cast below to keep the size.
            if (t.data.size() > kMaxControlData) return kErrInvalidParam;
            const bool controlIn = (t.requestType & LIBUSB_ENDPOINT_IN) != 0;
            buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + t.data.size(), 0);
            libusb_fill_control_setup(buffer.data(), t.requestType, t.request, t.value, t.index,
                                      static_cast<uint16_t>(t.data.size()));
            if (!controlIn && !t.data.empty()) {
                std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, t.data.data(), t.data.size());
            }
            // The helper computes the transfer length from the setup bytes, so they must be
            // written first: 3 data bytes give 8 + 3 = 11. The timeout applies to control
            // transfers in both directions.
            libusb_fill_control_transfer(lt, handle, buffer.data(), callback, user, kOutTimeoutMs);
            return kOk;
        }
        case TransferType::kInterrupt:
            libusb_fill_interrupt_transfer(lt, handle, t.endpoint, t.data.data(), static_cast<int>(t.data.size()),
                                           callback, user, in ? 0 : kOutTimeoutMs);
            return kOk;
        case TransferType::kBulk:
            libusb_fill_bulk_transfer(lt, handle, t.endpoint, t.data.data(), static_cast<int>(t.data.size()), callback,
                                      user, in ? 0 : kOutTimeoutMs);
            return kOk;
        case TransferType::kIsochronous: {
            // libusb finds a packet by adding up the lengths before it, so the sum must fit in
            // t.data: three packets of 17 bytes need 51, and the third starts at 34.
            size_t total = 0;
            for (const IsoPacket& p : t.isoPackets) total += p.length;
            if (total > t.data.size() || t.data.size() > static_cast<size_t>(INT32_MAX)) {
                return kErrInvalidParam;
            }
            const int packets = static_cast<int>(t.isoPackets.size());
            libusb_fill_iso_transfer(lt, handle, t.endpoint, t.data.data(), static_cast<int>(t.data.size()), packets,
                                     callback, user, 0);
            // The descriptor array has as many entries as lt was allocated with. Submit allocates
            // by the same isoPackets.size(), so the list must not grow in between.
            for (int i = 0; i < packets; ++i) lt->iso_packet_desc[i].length = t.isoPackets[static_cast<size_t>(i)].length;
            return kOk;
        }
    }
    return kErrInvalidParam;
}

// Runs for failed and cancelled transfers too, so a partial count can arrive together with an
// error status.
void CollectResult(const libusb_transfer& lt, const std::vector<uint8_t>& buffer, Transfer& t) {
    t.status = StatusOf(lt.status);
    const uint32_t actual = lt.actual_length > 0 ? static_cast<uint32_t>(lt.actual_length) : 0u;
    switch (t.type) {
        case TransferType::kControl: {
            t.actual = actual;
            if ((t.requestType & LIBUSB_ENDPOINT_IN) != 0) {
                // The setup bytes still lead the buffer, but libusb's count leaves them out. With
                // 64 bytes asked for and 7 received, n is 7 and the other 57 bytes of t.data stay
                // as they were.
                const size_t room = buffer.size() > LIBUSB_CONTROL_SETUP_SIZE ? buffer.size() - LIBUSB_CONTROL_SETUP_SIZE : 0;
                const size_t n = std::min<size_t>({actual, t.data.size(), room});
                if (n > 0) std::memcpy(t.data.data(), buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, n);
                t.actual = static_cast<uint32_t>(n);
            }
            break;
        }
        case TransferType::kIsochronous: {
            // libusb's transfer length is not kept for isochronous transfers:
            // each packet has its own.
            uint32_t total = 0;
            const size_t packets = std::min<size_t>(t.isoPackets.size(), static_cast<size_t>(std::max(lt.num_iso_packets, 0)));
            for (size_t i = 0; i < packets; ++i) {
                const libusb_iso_packet_descriptor& d = lt.iso_packet_desc[i];
                IsoPacket& p = t.isoPackets[i];
                p.status = StatusOf(d.status);
                p.actual = std::min(d.actual_length, p.length);
                // Packets keep their requested spacing even when short, so this total is a byte
                // count and not the end of the data. Packets of 17, 17 (failed) and 9 bytes give
                // 26.
                if (p.status == TransferStatus::kCompleted) total += p.actual;
            }
            t.actual = total;
            break;
        }
        case TransferType::kInterrupt:
        case TransferType::kBulk:
            t.actual = std::min<uint32_t>(actual, static_cast<uint32_t>(t.data.size()));
            break;
    }
}

}  // namespace adapter

namespace {

using adapter::Mapped;

// Entry i of the result and entry i of keep are the same device, because one whose descriptor
// cannot be read is skipped before either push; Open relies on this. The caller must drop the
// reference held by each kept pointer. error is written only on failure, so callers set it
// beforehand.
std::vector<DeviceInfo> ListIn(libusb_context* context, std::vector<libusb_device*>* keep, int& error) {
    std::vector<DeviceInfo> out;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(context, &list);
    if (n < 0) {
        error = Mapped(static_cast<int>(n));
        return out;
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor dd{};
        if (libusb_get_device_descriptor(list[i], &dd) != LIBUSB_SUCCESS) continue;
        DeviceInfo info;
        info.bus = libusb_get_bus_number(list[i]);
        info.address = libusb_get_device_address(list[i]);
        uint8_t ports[8];
        int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        // A root hub gives 0 and a failure a negative number; both leave the port path empty.
        if (depth > 0) info.ports.assign(ports, ports + depth);
        info.vendor = dd.idVendor;
        info.product = dd.idProduct;
        libusb_config_descriptor* config = nullptr;
        // A device without an active configuration is still listed; the null makes
        // ReadConfiguration go by the device class alone.
        if (libusb_get_active_config_descriptor(list[i], &config) != LIBUSB_SUCCESS) config = nullptr;
        adapter::ReadConfiguration(dd, config, info);
        if (config != nullptr) libusb_free_config_descriptor(config);
        info.key = static_cast<uint64_t>(out.size());
        out.push_back(info);
        // Freeing the list below drops the list's reference to each device, so a kept pointer
        // needs one of its own.
        if (keep != nullptr) keep->push_back(libusb_ref_device(list[i]));
    }
    libusb_free_device_list(list, 1);
    return out;
}

class LibusbHandle final : public Handle {
public:
    LibusbHandle(libusb_context* context, libusb_device_handle* handle) : context_(context), handle_(handle) {}
    // The device handle must be closed before its context goes. Nothing here cancels or awaits
    // transfers, so they must have ended already: Done still reaches this object through
    // Holder::self.
    ~LibusbHandle() override {
        libusb_close(handle_);
        libusb_exit(context_);
    }

    int KernelDriverActive(int interface) override { return Mapped(libusb_kernel_driver_active(handle_, interface)); }
    int DetachKernelDriver(int interface) override { return Mapped(libusb_detach_kernel_driver(handle_, interface)); }
    int AttachKernelDriver(int interface) override { return Mapped(libusb_attach_kernel_driver(handle_, interface)); }
    int ClaimInterface(int interface) override { return Mapped(libusb_claim_interface(handle_, interface)); }
    int ReleaseInterface(int interface) override { return Mapped(libusb_release_interface(handle_, interface)); }
    int SetAltSetting(int interface, int alternate) override {
        return Mapped(libusb_set_interface_alt_setting(handle_, interface, alternate));
    }
    int ClearHalt(uint8_t endpoint) override { return Mapped(libusb_clear_halt(handle_, endpoint)); }

    // The Holder keeps the Transfer alive until Done, so the caller may drop its own reference.
    // After an error return everything made here is freed and the done callback does not run. A
    // Transfer must not be submitted again while in flight, as live_ has one entry per object.
    int Submit(const std::shared_ptr<Transfer>& transfer) override {
        Transfer& t = *transfer;
        const int packets = t.type == TransferType::kIsochronous ? static_cast<int>(t.isoPackets.size()) : 0;
        libusb_transfer* lt = libusb_alloc_transfer(packets);
        if (lt == nullptr) return kErrOther;
        auto* holder = new Holder{this, transfer, {}};
        if (int error = adapter::FillTransfer(lt, handle_, t, holder->buffer, &LibusbHandle::Done, holder); error != kOk) {
            delete holder;
            libusb_free_transfer(lt);
            return error;
        }
        // Held over both submit and insert. The event thread may run Done at once, and without the
        // lock its erase could come before the insert, leaving an entry that points to a freed lt.
        std::lock_guard lock(mutex_);
        int error = libusb_submit_transfer(lt);
        if (error != LIBUSB_SUCCESS) {
            delete holder;
            libusb_free_transfer(lt);
            return Mapped(error);
        }
        live_[transfer.get()] = lt;
        return kOk;
    }

    // Only requests the cancellation: the transfer still ends through Done, with its real result
    // if it finished first. One that has already left live_ is ignored.
    void Cancel(const std::shared_ptr<Transfer>& transfer) override {
        std::lock_guard lock(mutex_);
        auto it = live_.find(transfer.get());
        // Done needs mutex_ to erase the entry before it frees lt, so the pointer stays valid
        // during this call.
        if (it != live_.end()) libusb_cancel_transfer(it->second);
    }

    void HandleEvents(uint32_t milliseconds) override {
        // 1500 ms becomes 1 s and 500000 µs, keeping the microseconds below one million.
        timeval tv{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
    }

    // Makes a HandleEvents running on another thread return before its time is up.
    void Wake() override { libusb_interrupt_event_handler(context_); }

private:
    struct Holder {
        LibusbHandle* self;
        std::shared_ptr<Transfer> transfer;
        std::vector<uint8_t> buffer;  // control transfers: setup and data stage
    };

    static void LIBUSB_CALL Done(libusb_transfer* lt) {
        auto* holder = static_cast<Holder*>(lt->user_data);
        Transfer& t = *holder->transfer;
        {
            // The lock covers the erase alone. It is released before the done callback, which may
            // then call Submit or Cancel without deadlocking on mutex_.
            std::lock_guard lock(holder->self->mutex_);
            holder->self->live_.erase(&t);
        }
        adapter::CollectResult(*lt, holder->buffer, t);
        libusb_free_transfer(lt);
        // Moved out so that the Transfer outlives the holder. With lt and holder gone, the
        // callback can submit the same object again.
        auto transfer = std::move(holder->transfer);
        delete holder;
        if (transfer->done) transfer->done(*transfer);
    }

    libusb_context* const context_;
    libusb_device_handle* const handle_;
    std::mutex mutex_;
    // Keyed by address; the Holder's reference keeps that address from being reused while the
    // entry exists.
    std::map<Transfer*, libusb_transfer*> live_;  // guarded by mutex_
};

class LibusbBackendImpl final : public Backend {
public:
    // The context lives for this call only, which works because the entries hold copied numbers
    // and no libusb pointers.
    std::vector<DeviceInfo> List(int& error) override {
        error = kOk;
        libusb_context* context = nullptr;
        if (int e = libusb_init(&context); e != LIBUSB_SUCCESS) {
            error = Mapped(e);
            return {};
        }
        auto list = ListIn(context, nullptr, error);
        libusb_exit(context);
        return list;
    }

    // Lists the devices again, because a libusb_device belongs to the context that found it and
    // the handle needs a context of its own.
    std::unique_ptr<Handle> Open(const DeviceInfo& wanted, int& error) override {
        error = kOk;
        libusb_context* context = nullptr;
        if (int e = libusb_init(&context); e != LIBUSB_SUCCESS) {
            error = Mapped(e);
            return nullptr;
        }
        std::vector<libusb_device*> devices;
        auto list = ListIn(context, &devices, error);
        libusb_device_handle* handle = nullptr;
        error = kErrNoDevice;
        for (size_t i = 0; i < list.size(); ++i) {
            // key is only a position in an earlier list and the address changes on replugging, so
            // neither is compared. Bus and port path name the socket; vendor and product notice
            // another device plugged in there.
            if (list[i].bus == wanted.bus && list[i].ports == wanted.ports && list[i].vendor == wanted.vendor &&
                list[i].product == wanted.product) {
                error = Mapped(libusb_open(devices[i], &handle));
                break;
            }
        }
        // libusb_open took its own reference to the chosen device, so all the listed ones can be
        // dropped, and must be before libusb_exit.
        for (auto* d : devices) libusb_unref_device(d);
        if (handle == nullptr) {
            libusb_exit(context);
            return nullptr;
        }
        return std::make_unique<LibusbHandle>(context, handle);
    }
};

}  // namespace

// The one shared object has no fields, and each List or Open makes its own context, so callers
// share no libusb state through it.
std::shared_ptr<Backend> LibusbBackend() {
    static auto backend = std::make_shared<LibusbBackendImpl>();
    return backend;
}

}  // namespace usbdev
