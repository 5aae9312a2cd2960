// The provider export the device map of the platform layer calls: a new
// simulated device for a mapped name. Specs: "sim" (the default controller),
// "sim-loopback" (ACL from the host comes back to the host) and "sim-nearby"
// (the default controller with two devices in range: a BR/EDR device named
// "KV-Headset" found by inquiry and an LE device advertising the name
// "KV-Sensor"). The usb
// kinds ("usb", "usb:VID:PID[:index]", real controllers) are made by the
// module usb_devices.so, loaded on first use.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/usb_device_choice.h"
#include "platform/os/library.h"

namespace {

std::vector<sim::NearbyDevice> DevicesInRange() {
    sim::NearbyDevice classic;
    classic.address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    classic.classOfDevice = 0x5A020C;
    classic.name = "KV-Headset";
    sim::NearbyDevice sensor;
    sensor.address = {0x77, 0x22, 0x33, 0x44, 0x55, 0x66};
    sensor.le = true;
    const std::string name = "KV-Sensor";
    sensor.advertisingData = {0x02, 0x01, 0x06, static_cast<uint8_t>(name.size() + 1), 0x09};
    sensor.advertisingData.insert(sensor.advertisingData.end(), name.begin(), name.end());
    return {classic, sensor};
}

// The kinds of device the map may name.
constexpr const char* kKinds[] = {"sim", "sim-loopback", "sim-nearby"};

bool SimKindKnown(const char* spec) {
    for (const char* kind : kKinds) {
        if (std::strcmp(spec, kind) == 0) return true;
    }
    return false;
}

bool KindKnown(const char* spec) { return SimKindKnown(spec) || usbdev::ParseUsbSpec(spec).has_value(); }

// A usb device from usb_devices.so (loaded once, kept), or null when the
// module cannot be loaded.
os::DeviceNode* CreateUsbDevice(const char* name, const char* spec) {
    static std::mutex lock;
    static os::CreateDeviceFn create = nullptr;
    std::lock_guard guard(lock);
    if (create == nullptr) {
        os::Module module = os::LoadLibrary(usbdev::kUsbModule);
        if (module == nullptr) {
            std::fprintf(stderr, "warning: %s cannot be loaded: %s\n", usbdev::kUsbModule, os::LastLoadError().c_str());
            return nullptr;
        }
        create = os::GetProc<os::CreateDeviceFn>(module, usbdev::kUsbCreateExport);
        if (create == nullptr) return nullptr;
    }
    return create(name, spec);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool KvDeviceKindKnown(const char* spec) {
    return spec != nullptr && KindKnown(spec);
}

extern "C" __attribute__((visibility("default"))) os::DeviceNode* KvCreateDevice(const char* name,
                                                                                 const char* spec) {
    if (name == nullptr || spec == nullptr || !os::IsDeviceName(name) || !KindKnown(spec)) return nullptr;
    if (!SimKindKnown(spec)) return CreateUsbDevice(name, spec);
    sim::ControllerConfig config;
    if (std::strcmp(spec, "sim-loopback") == 0) {
        config.aclLoopback = true;
    } else if (std::strcmp(spec, "sim-nearby") == 0) {
        config.nearby = DevicesInRange();
    }
    auto controller = std::make_shared<sim::SimController>(config);
    if (std::string(name).rfind("BTWUSB-", 0) == 0) return new sim::BtwDevice(controller);
    return new sim::CsrDevice(controller);
}
