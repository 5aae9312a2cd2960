// usb_devices.so: the provider of the usb device kind, loaded by the device
// provider of the simulated kinds only when the device map names it, so that
// nothing else depends on libusb.
#include <cstring>
#include <string>

#include "platform/devices/usb_device_node.h"

extern "C" __attribute__((visibility("default"))) os::DeviceNode* KvCreateUsbDevice(const char* name,
                                                                                    const char* spec) {
    if (name == nullptr || spec == nullptr || !os::IsDeviceName(name)) return nullptr;
    auto parsed = usbdev::ParseUsbSpec(spec);
    if (!parsed) return nullptr;
    return new usbdev::UsbDeviceNode(name, *parsed);
}
