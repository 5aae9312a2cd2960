/*
 * Turns number tokens into octets or 16-bit values.
 */
#include "gattdb/value_tokens.h"

#include <cstdlib>
#include <string>

#include "runtime/text_utils.h"

namespace gattdb {

bool SkipHexPrefix(std::string_view* token) {
    if (token->size() >= 2 && (*token)[0] == '0' && ((*token)[1] == 'x' || (*token)[1] == 'X')) {
        token->remove_prefix(2);
        return true;
    }
    return false;
}

uint8_t HexOctet(std::string_view token, std::size_t i) {
    const char pair[2] = {token[2 * i], token[2 * i + 1]};
    return HexPairToByte(pair);
}

uint16_t Base16Value(std::string_view token) {
    // A view has no terminating NUL for strtoul to stop at, hence the copy. The cast keeps the low
    // 16 bits: "12345" gives 0x2345, and "0x1F" gives 31 with its prefix still on.
    const std::string copy(token);
    return static_cast<uint16_t>(std::strtoul(copy.c_str(), nullptr, 16));
}

uint16_t Base10Value(std::string_view token) {
    const std::string copy(token);
    return static_cast<uint16_t>(std::strtol(copy.c_str(), nullptr, 10));
}

}  // namespace gattdb
