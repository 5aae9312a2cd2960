// The provider export the device map of the platform layer calls: a new
// simulated device for a mapped name. Specs: "sim" (the default controller)
// and "sim-loopback" (ACL from the host comes back to the host).
#include <cstring>
#include <string>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"

extern "C" __attribute__((visibility("default"))) os::DeviceNode* KvCreateDevice(const char* name,
                                                                                 const char* spec) {
    if (name == nullptr || spec == nullptr || !os::IsDeviceName(name)) return nullptr;
    sim::ControllerConfig config;
    if (std::strcmp(spec, "sim-loopback") == 0) {
        config.aclLoopback = true;
    } else if (std::strcmp(spec, "sim") != 0) {
        return nullptr;
    }
    auto controller = std::make_shared<sim::SimController>(config);
    if (std::string(name).rfind("BTWUSB-", 0) == 0) return new sim::BtwDevice(controller);
    return new sim::CsrDevice(controller);
}
