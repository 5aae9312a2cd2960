// FindUuidRow: the row of a 16-bit UUID in a constant table whose rows each
// carry a `uuid` (the value parsers' and the write rules' tables). The first
// lookup builds an index of one octet per UUID value (row number + 1, 0 for
// none), once per table; a UUID listed twice finds its last row.
//
// THREAD-SAFETY: any thread (the index is built under the static's guard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace gattdb {

template <const auto& kTable>
const auto* FindUuidRow(uint16_t uuid) {
    static const std::vector<uint8_t> index = [] {
        static_assert(std::size(kTable) < 255, "row numbers fit an octet");
        std::vector<uint8_t> table(65536, 0);
        for (std::size_t i = 0; i < std::size(kTable); ++i)
            table[kTable[i].uuid] = static_cast<uint8_t>(i + 1);
        return table;
    }();
    const uint8_t row = index[uuid];
    return row == 0 ? nullptr : &kTable[row - 1];
}

}  // namespace gattdb
