// Wake latency of a module event queue: a writer thread puts one record into
// a CBufferTemplate while the reader is blocked in the 16-handle wait-any with
// the queue's data-ready event among the handles; each iteration's time runs
// from just before the write to just after the reader's Read.
//
// Reported per repetition: the mean (benchmark's manual time) and the median
// of the iterations (counter median_us); aggregates over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/handle.h"
#include "stack/buffer_template.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

struct TimedRecord {
    SteadyClock::time_point written;
};

constexpr int kWaitSlots = 16;
constexpr int kDataReadySlot = 9;  // the database queue's slot
// How long the writer lets the reader sink into its wait before writing.
constexpr auto kSettle = std::chrono::microseconds(100);

void BM_QueueWakeToRead(benchmark::State& state) {
    CBufferTemplate<TimedRecord*> queue;
    std::vector<std::unique_ptr<os::Event>> others;
    os::Handle handles[kWaitSlots];
    for (int slot = 0; slot < kWaitSlots; ++slot) {
        if (slot == kDataReadySlot) {
            handles[slot] = queue.DataReadyHandle();
        } else {
            others.push_back(std::make_unique<os::Event>(/*manualReset=*/false));
            handles[slot] = others.back()->handle();
        }
    }

    TimedRecord record;
    std::atomic<bool> readerWaiting{false};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        TimedRecord* pointer = &record;
        while (!stop.load(std::memory_order_acquire)) {
            if (!readerWaiting.exchange(false, std::memory_order_acq_rel)) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(kSettle);
            record.written = SteadyClock::now();
            queue.Write(&pointer);
        }
    });

    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        readerWaiting.store(true, std::memory_order_release);
        const uint32_t result = os::WaitForMultipleObjects(kWaitSlots, handles, 5000);
        TimedRecord* out = nullptr;
        const bool read = queue.Read(&out);
        const auto now = SteadyClock::now();
        if (result != os::kWaitObject0 + kDataReadySlot || !read) {
            state.SkipWithError("the wait did not report the data-ready slot with a record");
            break;
        }
        const double seconds = std::chrono::duration<double>(now - out->written).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    stop.store(true, std::memory_order_release);
    writer.join();

    if (!samples.empty()) {
        auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
        std::nth_element(samples.begin(), middle, samples.end());
        state.counters["median_us"] = *middle * 1e6;
    }
}

BENCHMARK(BM_QueueWakeToRead)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
