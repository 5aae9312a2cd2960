// Sizes shared by the decoded-value members: the union's size, the longest
// attribute value and the fixed array widths the formats use.
#pragma once

#include <cstddef>

namespace codec {
// The longest attribute value; also the bound of every encoded value.
inline constexpr std::size_t kMaxValueOctets = 512;
// The union of decoded values: as large as its largest member (two 512-octet
// bounds and a 16-bit half length), rounded to the union's 8-octet alignment.
// Members documented as "over the rest of the union" use all of it.
inline constexpr std::size_t kValueUnionOctets = 1032;
}  // namespace codec
