// Decoded members of the battery characteristics. Battery Level State keeps
// its two parts as nested records (an AttUuid header no converter touches,
// then the value).
#pragma once

#include <cstdint>

#include "codecs/att_uuid.h"

// Battery Level (0x2A19).
struct AttBatteryLevelValue {
    uint8_t level;
};
// Battery Power State (0x2A1A): the published bit fields as one octet.
struct AttBatteryPowerStateValue {
    uint8_t state;
};
// Service Required (0x2A3B).
struct AttServiceRequiredValue {
    uint8_t serviceRequired;
};
// Removable (0x2A3A).
struct AttRemovableValue {
    uint8_t removable;
};

struct AttBatteryLevelComponent {
    AttUuid header;
    uint8_t level;
};
struct AttBatteryPowerStateComponent {
    AttUuid header;
    uint8_t state;
};
// Battery Level State (0x2A1B).
struct AttBatteryLevelStateValue {
    AttBatteryLevelComponent batteryLevel;
    AttBatteryPowerStateComponent batteryPowerState;
};
