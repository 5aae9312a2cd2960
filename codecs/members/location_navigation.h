// Decoded members of the location and navigation characteristics (LN Feature
// is an AttFeature32Value, cycling_power.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Location and Speed (0x2A67).
struct AttLocationAndSpeedValue {
    uint16_t flags;
    uint16_t instantaneousSpeed;  // 0x0001
    uint8_t totalDistance[3];     // 0x0002
    int32_t latitude;             // 0x0004
    int32_t longitude;
    uint8_t elevation[3];  // 0x0008
    uint16_t heading;      // 0x0010
    uint8_t rollingTime;   // 0x0020
    uint8_t utcTime[7];    // 0x0040
};

// Navigation (0x2A68).
struct AttNavigationValue {
    uint16_t flags;
    uint16_t bearing;
    uint16_t heading;
    uint8_t remainingDistance[3];          // 0x0001
    uint8_t remainingVerticalDistance[3];  // 0x0002
    uint8_t estimatedTimeOfArrival[7];     // 0x0004
};

// Position Quality (0x2A69).
struct AttPositionQualityValue {
    uint16_t flags;
    uint8_t satellitesInSolution;  // 0x0001
    uint8_t satellitesInView;      // 0x0002
    uint16_t timeToFirstFix;       // 0x0004
    uint32_t ehpe;                 // 0x0008
    uint32_t evpe;                 // 0x0010
    uint8_t hdop;                  // 0x0020
    uint8_t vdop;                  // 0x0040
};

// LN Control Point (0x2A6B): the parameter octets follow the op code directly.
struct AttLnControlPointValue {
    static constexpr std::size_t kParameterOctets = codec::kMaxValueOctets - 1;
    uint8_t opCode;
    uint8_t parameters[kParameterOctets];
};
