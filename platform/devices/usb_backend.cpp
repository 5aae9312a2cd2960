// The backend choice and the texts of the USB interface.
#include "platform/devices/usb_backend.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace usbdev {

namespace {
std::mutex g_lock;
std::shared_ptr<Backend> g_backend;  // guarded by g_lock; null: libusb
}  // namespace

// The texts are literals, so the caller never frees them. kErrOther and unknown codes share the
// default text.
const char* ErrorText(int error) {
    switch (error) {
        case kOk:
            return "success";
        case kErrIo:
            return "input/output error";
        case kErrInvalidParam:
            return "invalid parameter";
        case kErrAccess:
            return "access denied";
        case kErrNoDevice:
            return "no such device (it may have been unplugged)";
        case kErrNotFound:
            return "not found";
        case kErrBusy:
            return "busy";
        case kErrTimeout:
            return "timed out";
        case kErrOverflow:
            return "overflow";
        case kErrPipe:
            return "pipe error";
        case kErrNotSupported:
            return "not supported";
        default:
            return "USB error";
    }
}

std::string Describe(const DeviceInfo& info) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "bus " + std::to_string(info.bus) + " port ";
    if (info.ports.empty()) text += "0";
    for (size_t i = 0; i < info.ports.size(); ++i) text += (i ? "." : "") + std::to_string(info.ports[i]);
    text += " (";
    for (uint16_t v : {info.vendor, info.product}) {
        // Writes four digits from the highest down, keeping leading zeros: 0x0a12 gives 0, a, 1,
        // 2.
        for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(v >> shift) & 0xF];
        text += v == info.vendor ? ":" : ")";
    }
    return text;
}

uint32_t JoinIsoPackets(std::vector<uint8_t>& data, const std::vector<IsoPacket>& packets) {
    size_t offset = 0;
    size_t joined = 0;
    for (const IsoPacket& p : packets) {
        // Also keeps data.size() - offset below from wrapping around.
        if (offset >= data.size()) break;
        if (p.status == TransferStatus::kCompleted) {
            size_t n = std::min<size_t>({p.actual, p.length, data.size() - offset});
            // Source and target can overlap, hence memmove. Three 9-byte packets, the second
            // failed and the third with 5 bytes, move offset 18 to 9 and return 14.
            if (n > 0 && joined != offset) std::memmove(data.data() + joined, data.data() + offset, n);
            joined += n;
        }
        // Advances by the length asked for, even after a short or failed packet, because that
        // fixes where the next one starts.
        offset += p.length;
    }
    // The vector keeps its size; only the first joined bytes are valid.
    return static_cast<uint32_t>(joined);
}

std::shared_ptr<Backend> CurrentBackend() {
    // LibusbBackend runs under this non-recursive lock, so it must not call CurrentBackend or
    // SetBackend. The returned pointer keeps a backend alive after it is replaced.
    std::lock_guard lock(g_lock);
    return g_backend ? g_backend : LibusbBackend();
}

void SetBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(g_lock);
    g_backend = std::move(backend);
}

}  // namespace usbdev
