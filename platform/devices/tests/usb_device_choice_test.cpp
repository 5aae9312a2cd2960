// The usb kinds of the device map.
#include <gtest/gtest.h>

#include "platform/devices/usb_device_choice.h"

// Checks how the usb device specs are parsed and how the number at the end of a device name is
// read. Each spec goes to both ParseUsbSpec and this function, which must agree on whether it is
// valid.
extern "C" bool KvDeviceKindKnown(const char* spec);

namespace {

TEST(UsbSpec, KindsAndTheirParts) {
    // Ids are exactly four hex digits in either case, and the index is a decimal of at most three
    // digits: 999 passes, 1000 does not. The word usb must be lower case with nothing stray after
    // it.
    struct Row {
        const char* text;
        bool valid;
        bool byId;
        uint16_t vendor;
        uint16_t product;
        int index;  // -1: none given
    } rows[] = {
        {"usb", true, false, 0, 0, -1},
        {"usb:0a12:0001", true, true, 0x0a12, 0x0001, -1},
        {"usb:0A12:FFFF:2", true, true, 0x0a12, 0xffff, 2},
        {"usb:0a12:0001:999", true, true, 0x0a12, 0x0001, 999},
        {"usb:", false, false, 0, 0, -1},
        {"usb:a12:0001", false, false, 0, 0, -1},
        {"usb:0a12", false, false, 0, 0, -1},
        {"usb:0a12:00010", false, false, 0, 0, -1},
        {"usb:0a12:0001:", false, false, 0, 0, -1},
        {"usb:0a12:0001:1000", false, false, 0, 0, -1},
        {"usb:0a12:0001:x", false, false, 0, 0, -1},
        {"usb:0g12:0001", false, false, 0, 0, -1},
        {"USB", false, false, 0, 0, -1},
        {"usb ", false, false, 0, 0, -1},
        {"usbx", false, false, 0, 0, -1},
    };
    for (const Row& row : rows) {
        auto spec = usbdev::ParseUsbSpec(row.text);
        EXPECT_EQ(spec.has_value(), row.valid) << row.text;
        EXPECT_EQ(KvDeviceKindKnown(row.text), row.valid) << row.text;
        // A rejected spec has no parts to compare, and reading an empty optional would be
        // undefined.
        if (!spec || !row.valid) continue;
        EXPECT_EQ(spec->byId, row.byId) << row.text;
        EXPECT_EQ(spec->vendor, row.vendor) << row.text;
        EXPECT_EQ(spec->product, row.product) << row.text;
        EXPECT_EQ(spec->index.has_value() ? static_cast<int>(*spec->index) : -1, row.index) << row.text;
    }
}

TEST(UsbSpec, NameNumber) {
    // A zero is a real number here, not a sign that none was found.
    EXPECT_EQ(usbdev::NameNumber("CSR0"), 0u);
    EXPECT_EQ(usbdev::NameNumber("CSR12"), 12u);
    EXPECT_EQ(usbdev::NameNumber("BTWUSB-3"), 3u);
}

}  // namespace
