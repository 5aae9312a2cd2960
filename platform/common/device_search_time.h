// How long a device search takes, in one place for the host that waits for
// it and the simulated stack that runs it over a controller: the host's
// default wait covers the stack's whole search (inquiry, remote names of the
// devices that gave none, LE scan, and the commands between them), so a
// search of that length ends with its own "done".
#pragma once

#include <cstdint>

namespace search_time {

// The host's default wait for the end of a search, in seconds.
inline constexpr uint32_t kDefaultSearchSeconds = 10;

// The inquiry: the general inquiry access code for 4 x 1.28 s.
inline constexpr uint8_t kInquiryLength = 4;
inline constexpr uint32_t kInquiryMs = kInquiryLength * 1280u;
// How long after its length an inquiry may still end before the stack
// cancels it.
inline constexpr uint32_t kInquiryGraceMs = 1000;
// The remote names of a search together, and one Remote Name Request.
inline constexpr uint32_t kNamesMs = 2000;
inline constexpr uint32_t kNameMs = 1500;
// The LE scan.
inline constexpr uint32_t kLeScanMs = 1280;
// What the commands of a search (mask, parameters, enable, disable) may take
// on a controller that answers them promptly.
inline constexpr uint32_t kCommandsMs = 200;

static_assert(kInquiryMs + kNamesMs + kLeScanMs + kCommandsMs < kDefaultSearchSeconds * 1000u,
              "the default search time covers a search that finds both halves");
static_assert(kInquiryMs + kInquiryGraceMs + kNamesMs + kLeScanMs + kCommandsMs <= kDefaultSearchSeconds * 1000u,
              "an inquiry that ends late still leaves the LE scan its time");

}  // namespace search_time
