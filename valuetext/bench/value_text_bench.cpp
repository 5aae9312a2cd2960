// Decoding a mixed set of characteristic values and writing their texts, one
// value per iteration (so the time per iteration is the time per value). Log
// lines are formatted as usual and then dropped: Common's capture off and no
// log folder, codec lines to a dropping observer. The decode alone is the
// baseline, measured in the same run.
//
//   build/bench/valuetext_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codecs/bench/value_sample.h"
#include "codecs/codec_dispatch.h"
#include "codecs/codec_log.h"
#include "platform/common/common_test.h"
#include "valuetext/att_trace_formatter.h"

namespace {

using codec_bench::Sample;

std::vector<Sample> MixedSet() {
    std::vector<uint8_t> uuid128(16, 0x5A);
    return {
        {{0x03, 0x28}, {0x02, 0x03, 0x00, 0x00, 0x2A}},                             // characteristic
        {{0x02, 0x28}, {0x01, 0x00, 0x05, 0x00, 0x0F, 0x18}},                       // include
        {{0x00, 0x28}, {0x0F, 0x18}},                                               // primary service
        {{0x01, 0x28}, std::vector<uint8_t>(16, 0x3C)},                             // secondary, 128-bit
        {{0x02, 0x29}, {0x01, 0x00}},                                               // client configuration
        {{0x00, 0x2A}, {'K', 'o', 'l', 'v', 'a', 'n', 'e', ' ', '1'}},              // device name
        {{0x2B, 0x2A}, {0xE1, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x07, 0x80, 0x01}},  // current time
        {{0x50, 0x2A}, {0x01, 0x0D, 0x00, 0x00, 0x00, 0x10, 0x01}},                 // pnp id
        {uuid128, {1, 2, 3, 4, 5, 6, 7, 8}},                                        // 128-bit: octet form
        {{0x34, 0x12}, {9, 8, 7}},                                                  // unknown: octet form
        {{0x66, 0x2A}, {0x04, 0xAF, 0x00}},                                         // a control point
        {{0x69, 0x2A}, {0x21, 0x00, 0x07, 0x03}},                                   // flag-driven
        {{0x8A, 0x2A}, {'K', 'o', 'l', 'v', 'a', 'n', 'e'}},                        // a text
        {{0x6E, 0x2A}, {0xFE, 0xFF}},                                               // a signed value
        {{0x6C, 0x2A}, {0x10, 0x27, 0x00}},                                         // a 3-octet field
    };
}

void Quiet() {
    common::test::Reset();
    common::test::SetCapture(false);
    codec::SetLogObserver([](void*, int, int, const std::string&) {}, nullptr);
}

void BM_DecodeOnly(benchmark::State& state) {
    Quiet();
    const std::vector<Sample> samples = MixedSet();
    codec::ErrorSink sink;
    std::size_t i = 0;
    for (auto _ : state) {
        const Sample& s = samples[i];
        AttValueStruct value{};
        const int32_t result = codec_bench::Decode(sink, s, &value);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(value);
        ReleaseAttValueStruct(&value);
        i = (i + 1) % samples.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly);

void BM_DecodeAndText(benchmark::State& state) {
    Quiet();
    const std::vector<Sample> samples = MixedSet();
    codec::ErrorSink sink;
    AttTraceFormatter* formatter = AttTraceFormatter::GetInstance("valuetext-bench");
    std::size_t i = 0;
    for (auto _ : state) {
        const Sample& s = samples[i];
        AttValueStruct value{};
        codec_bench::Decode(sink, s, &value);
        std::string text;
        formatter->AttValueToText(&value, &text);
        benchmark::DoNotOptimize(text);
        ReleaseAttValueStruct(&value);
        i = (i + 1) % samples.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndText);

}  // namespace

BENCHMARK_MAIN();
