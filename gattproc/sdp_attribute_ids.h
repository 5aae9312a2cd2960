// The SDP attribute ids the tester writes into its own records and asks the
// IUT's SDP server for.
#pragma once

#include <cstdint>

namespace gattproc {
inline constexpr uint16_t kProtocolDescriptorListId = 0x0004;
inline constexpr uint16_t kBrowseGroupListId = 0x0005;
}  // namespace gattproc
