// The timing of one wake per benchmark iteration, shared by the queue-wake
// and event-wait benchmarks: a writer thread waits until the reader is about
// to wait, lets it sink into its wait (kSettle), then writes; the reader's
// time runs from just before the write to its wake.
//
// Reported per repetition: the mean (benchmark's manual time) and the median
// of the iterations (counter median_us); WakeReporting registers a wake
// benchmark so.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

using SteadyClock = std::chrono::steady_clock;
// How long the writer lets the reader sink into its wait before writing.
inline constexpr auto kSettle = std::chrono::microseconds(100);

// Runs the iterations: write() on the writer thread, once per iteration;
// wake() on the benchmark's thread, which waits for what write() wrote and
// gives the seconds from just before the write to the wake, or nullopt when
// the wait did not give it (the benchmark then stops with failure).
template <typename Write, typename Wake>
void TimeWakes(benchmark::State& state, Write write, Wake wake, const char* failure) {
    std::atomic<bool> readerWaiting{false};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_acquire)) {
            if (!readerWaiting.exchange(false, std::memory_order_acq_rel)) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(kSettle);
            write();
        }
    });

    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        readerWaiting.store(true, std::memory_order_release);
        const std::optional<double> seconds = wake();
        if (!seconds) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(*seconds);
        samples.push_back(*seconds);
    }
    stop.store(true, std::memory_order_release);
    writer.join();

    if (!samples.empty()) {
        auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
        std::nth_element(samples.begin(), middle, samples.end());
        state.counters["median_us"] = *middle * 1e6;
    }
}

// The reporting of a wake benchmark: manual time in microseconds, five
// repetitions, their aggregates only. BENCHMARK(BM_X)->Apply(bench::WakeReporting).
inline void WakeReporting(benchmark::internal::Benchmark* registered) {
    registered->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace bench
