// Decoding a mixed set of values through the decoder dispatch, one value per
// iteration (so the time per iteration is the time per value). Log lines are
// formatted as usual and then dropped, so the figure is the codecs' own cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/bench/value_sample.h"
#include "codecs/codec_dispatch.h"
#include "codecs/codec_log.h"

namespace {

using codec_bench::Sample;

std::vector<Sample> MixedSet() {
    std::vector<uint8_t> uuid128(16, 0x5A);
    return {
        {{0x03, 0x28}, {0x02, 0x03, 0x00, 0x00, 0x2A}},                 // characteristic
        {{0x00, 0x28}, {0x0F, 0x18}},                                   // primary service
        {{0x02, 0x29}, {0x01, 0x00}},                                   // client configuration
        {{0x04, 0x29}, {0x0E, 0xFE, 0x2F, 0x27, 0x01, 0x00, 0x00}},     // presentation format
        {{0x00, 0x2A}, {'K', 'o', 'l', 'v', 'a', 'n', 'e', ' ', '1'}},  // device name
        {{0x04, 0x2A}, {0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00}},
        {{0x05, 0x2A}, {0x01, 0x00, 0xFF, 0xFF}},                       // service changed
        {{0x50, 0x2A}, {0x01, 0x0D, 0x00, 0x00, 0x00, 0x10, 0x01}},     // pnp id
        {{0x24, 0x2A}, {'M', 'o', 'd', 'e', 'l', '-', '7'}},            // model number
        {{0x06, 0x29}, {0x01, 0x00, 0x64, 0x00}},                       // valid range
        {uuid128, {1, 2, 3, 4, 5, 6, 7, 8}},                            // 128-bit: octet form
        {{0x34, 0x12}, {9, 8, 7}},                                      // no case: octet form
    };
}

void BM_DecodeMixedThroughDispatch(benchmark::State& state) {
    codec::SetLogObserver([](void*, int, int, const std::string&) {}, nullptr);
    const std::vector<Sample> samples = MixedSet();
    codec::ErrorSink sink;
    AttValueStruct out{};
    std::size_t i = 0;
    for (auto _ : state) {
        const Sample& s = samples[i];
        const int32_t result = codec_bench::Decode(sink, s, &out);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out);
        ReleaseAttValueStruct(&out);
        i = (i + 1) % samples.size();
    }
    state.SetItemsProcessed(state.iterations());
    codec::SetLogObserver(nullptr, nullptr);
}
BENCHMARK(BM_DecodeMixedThroughDispatch);

}  // namespace

BENCHMARK_MAIN();
