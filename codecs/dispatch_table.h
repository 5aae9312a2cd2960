// The dispatch table: one row per 16-bit UUID that the decoder or encoder
// dispatch knows, or that has a fixed value length. Sorted by UUID.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec_engine.h"

namespace codec {

inline constexpr uint8_t kDecodeCase = 0x01;  // the decoder dispatch has a case
inline constexpr uint8_t kEncodeCase = 0x02;  // the encoder dispatch has a case
inline constexpr uint8_t kLabelOnly = 0x04;   // the cases write the label and store nothing

struct DispatchRow {
    uint16_t uuid;
    const char* decodeLabel;   // level-8 line before decoding (null: none)
    int decodeCategory;        // category of that line
    uint8_t cases;             // kDecodeCase, kEncodeCase, kLabelOnly
    const char* encodeLabel;   // level-8 line (category 68) before encoding (null: none)
    const Converter* decoder;  // null in a case: nothing is stored
    const Converter* encoder;  // null in a case: nothing is encoded
    int8_t fixedLength;        // fixed value length, -1 for none
};

std::span<const DispatchRow> DispatchRows();

// The row of uuid, or null.
const DispatchRow* FindDispatchRow(uint16_t uuid);

}  // namespace codec
