// The libusb backend on whatever bus this machine has: listing works or
// fails with one of our errors, and every listed device has its ids.
#include <gtest/gtest.h>

#include "platform/devices/usb_backend.h"

namespace {

TEST(UsbLibusb, ListsTheBusesOrSaysWhyNot) {
    int error = 1;
    auto devices = usbdev::LibusbBackend()->List(error);
    EXPECT_LE(error, 0);
    EXPECT_STRNE(usbdev::ErrorText(error), "");
    if (error != usbdev::kOk) {
        EXPECT_TRUE(devices.empty());
    }
    for (const auto& d : devices) {
        EXPECT_GT(d.bus, 0) << usbdev::Describe(d);
        EXPECT_FALSE(usbdev::Describe(d).empty());
    }
}

TEST(UsbLibusb, DescribeNamesBusPortAndIds) {
    usbdev::DeviceInfo info;
    info.bus = 3;
    info.ports = {1, 4, 2};
    info.vendor = 0x0A12;
    info.product = 0x0001;
    EXPECT_EQ(usbdev::Describe(info), "bus 3 port 1.4.2 (0a12:0001)");
}

}  // namespace
