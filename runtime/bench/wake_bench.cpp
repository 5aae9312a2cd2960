// Wake latency of a module event queue: a writer thread puts one record into
// a CBufferTemplate while the reader is blocked in the 16-handle wait-any with
// the queue's data-ready event among the handles; each iteration's time runs
// from just before the write to just after the reader's Read (wake_timing.h).
//
// Reported per repetition: the mean (benchmark's manual time) and the median
// of the iterations (counter median_us); aggregates over the repetitions.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/os/handle.h"
#include "runtime/bench/wake_timing.h"
#include "stack/buffer_template.h"

namespace {

using bench::SteadyClock;

struct TimedRecord {
    SteadyClock::time_point written;
};

constexpr int kWaitSlots = 16;
constexpr int kDataReadySlot = 9;  // the database queue's slot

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
    TimedRecord* pointer = &record;
    bench::TimeWakes(
        state,
        [&] {
            record.written = SteadyClock::now();
            queue.Write(&pointer);
        },
        [&]() -> std::optional<double> {
            const uint32_t result = os::WaitForMultipleObjects(kWaitSlots, handles, 5000);
            TimedRecord* out = nullptr;
            const bool read = queue.Read(&out);
            const auto now = SteadyClock::now();
            if (result != os::kWaitObject0 + kDataReadySlot || !read) return std::nullopt;
            return std::chrono::duration<double>(now - out->written).count();
        },
        "the wait did not report the data-ready slot with a record");
}

BENCHMARK(BM_QueueWakeToRead)->Apply(bench::WakeReporting);

}  // namespace

BENCHMARK_MAIN();
