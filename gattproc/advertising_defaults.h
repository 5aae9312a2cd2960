// The advertising interval range and channel map the tester puts into every
// LE advertising-parameters command it sends (the controller configuration
// and the tester's own link layer alike).
#pragma once

#include <cstdint>

namespace gattproc {
inline constexpr uint16_t kAdvertisingIntervalMin = 0x0200;
inline constexpr uint16_t kAdvertisingIntervalMax = 0x0300;
inline constexpr uint8_t kAllChannels = 7;  // channels 37, 38 and 39
}  // namespace gattproc
