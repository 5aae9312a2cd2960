// A value the benchmarks decode: its type UUID's octets (2 or 16) and its
// value octets, and one decode of it through the decoder dispatch.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/codec_dispatch.h"

namespace codec_bench {

struct Sample {
    std::vector<uint8_t> uuid;
    std::vector<uint8_t> value;
};

inline int32_t Decode(const codec::ErrorSink& sink, const Sample& sample, AttValueStruct* out) {
    return codec::DecodeValue(sink, static_cast<int32_t>(sample.uuid.size()), sample.uuid.data(),
                              static_cast<uint16_t>(sample.value.size()), sample.value.data(), out);
}

}  // namespace codec_bench
