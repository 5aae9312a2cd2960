// The provider export the device map of the platform layer calls: a new
// simulated device for a mapped name. Specs: "sim" (the default controller),
// "sim-loopback" (ACL from the host comes back to the host) and "sim-nearby"
// (the default controller with two devices in range: a BR/EDR device found
// by inquiry and an LE device advertising the name "KV-Sensor").
#include <cstring>
#include <string>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"

namespace {

std::vector<sim::NearbyDevice> DevicesInRange() {
    sim::NearbyDevice classic;
    classic.address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    classic.classOfDevice = 0x5A020C;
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

bool KindKnown(const char* spec) {
    for (const char* kind : kKinds) {
        if (std::strcmp(spec, kind) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool KvDeviceKindKnown(const char* spec) {
    return spec != nullptr && KindKnown(spec);
}

extern "C" __attribute__((visibility("default"))) os::DeviceNode* KvCreateDevice(const char* name,
                                                                                 const char* spec) {
    if (name == nullptr || spec == nullptr || !os::IsDeviceName(name) || !KindKnown(spec)) return nullptr;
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
