// A nearby device for the simulated controller's search, as the tests that
// search for devices describe one: the address ends in `last`, found by LE
// scanning or by inquiry, with its name in the advertising data when given.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devices/sim_controller.h"

namespace sim::test {

inline NearbyDevice Nearby(uint8_t last, bool le, const std::string& name = "") {
    NearbyDevice device;
    device.address = {last, 0x22, 0x33, 0x44, 0x55, 0x66};
    device.le = le;
    device.classOfDevice = 0x5A020C;
    if (!name.empty()) {
        device.advertisingData = {0x02, 0x01, 0x06, static_cast<uint8_t>(name.size() + 1), 0x09};
        for (char c : name) device.advertisingData.push_back(static_cast<uint8_t>(c));
    }
    return device;
}

}  // namespace sim::test
