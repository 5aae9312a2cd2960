// The device-map kind of real USB controllers: "usb" (the n-th Bluetooth
// controller, n the number of the device name) or "usb:VID:PID[:index]" (the
// n-th, or index-th, device with that vendor and product; four hex digits
// each, index of one to three decimal digits). Header-only: the simulated
// provider checks the kind without loading the USB module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace usbdev {

inline constexpr const char* kUsbKind = "usb";
// The module that makes usb devices, loaded by the device provider only
// when the map names the kind, and its export (same shape as KvCreateDevice).
inline constexpr const char* kUsbModule = "usb_devices.so";
inline constexpr const char* kUsbCreateExport = "KvCreateUsbDevice";

struct UsbSpec {
    bool byId = false;  // vendor and product given
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::optional<unsigned> index;  // given index; else the name's number
};

namespace detail {
inline bool ParseHex4(const std::string& text, uint16_t& value) {
    if (text.size() != 4) return false;
    unsigned v = 0;
    for (char c : text) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    value = static_cast<uint16_t>(v);
    return true;
}
inline bool ParseIndex(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}
}  // namespace detail

// The parsed kind, or nothing when the text is no usb kind.
inline std::optional<UsbSpec> ParseUsbSpec(const std::string& spec) {
    if (spec == kUsbKind) return UsbSpec{};
    if (spec.rfind("usb:", 0) != 0) return std::nullopt;
    std::string rest = spec.substr(4);
    UsbSpec out;
    out.byId = true;
    size_t c1 = rest.find(':');
    if (c1 == std::string::npos || !detail::ParseHex4(rest.substr(0, c1), out.vendor)) return std::nullopt;
    std::string tail = rest.substr(c1 + 1);
    size_t c2 = tail.find(':');
    if (!detail::ParseHex4(tail.substr(0, c2), out.product)) return std::nullopt;
    if (c2 != std::string::npos) {
        unsigned index = 0;
        if (!detail::ParseIndex(tail.substr(c2 + 1), index)) return std::nullopt;
        out.index = index;
    }
    return out;
}

// The number of a device name ("CSR12" → 12, "BTWUSB-3" → 3).
inline unsigned NameNumber(const std::string& name) {
    size_t i = name.find_first_of("0123456789");
    unsigned n = 0;
    for (; i < name.size() && i != std::string::npos; ++i) n = n * 10 + static_cast<unsigned>(name[i] - '0');
    return n;
}

}  // namespace usbdev
