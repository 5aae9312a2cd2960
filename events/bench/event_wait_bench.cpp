// Wake of the event wait: a writer thread puts one HCI Reset Complete record
// (0x60) into the simulated stack's HCI queue while waitForEvent waits for
// (HCI, 0x60); each iteration's time runs from just before the write to the
// return of the wait. Two settings of the logging:
//   BM_EventWaitLoggingOff  no log folder, capture off, no host;
//   BM_EventWaitLogFiles    log files in a temporary folder, buffered and
//                           written out by Common's flusher as in use.
// Compare with runtime_bench's BM_QueueWakeToRead (the bare queue wake).
//
// Reported per repetition: the mean (manual time) and the median of the
// iterations (counter median_us); aggregates over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "events/expected_event.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/sim_stack_records.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kSettle = std::chrono::microseconds(100);
constexpr uint32_t kWaitMs = 5000;

void RunEventWait(benchmark::State& state, const std::string& key, bool logFiles) {
    common::test::Reset();
    common::test::SetCapture(false);
    common::test::SetLogBuffered(true);  // as without a test: the flusher writes the files
    std::string folder;
    if (logFiles) {
        char pattern[] = "/tmp/kv-events-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            state.SkipWithError("no temporary log folder");
            return;
        }
        folder = made;
        common::test::SetLogFolder(folder + "/");
    } else {
        common::test::SetLogFolder(std::string());
    }
    CErrorHandler::GetInstance()->CleanAtExit();
    os::Module module = os::LoadLibrary("sim_stack.so");
    if (module == nullptr) {
        state.SkipWithError(("sim_stack.so did not load: " + os::LastLoadError()).c_str());
        return;
    }
    sim::SimStackControl control(module);
    control.Reset();
    if (!CStackInterface::GetInstance(key)->SelectStack(0, "")) {
        state.SkipWithError("the stack was not selected");
        os::FreeLibrary(module);
        return;
    }
    TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
    handler->SetHandleArrays(key);
    OwnedExpectedEvents expected;
    expected.Add(kModuleHci, ::stack::hci_op::kResetComplete, ::stack::hci_op::kResetComplete);

    std::atomic<bool> readerWaiting{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> writtenAt{0};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_acquire)) {
            if (!readerWaiting.exchange(false, std::memory_order_acq_rel)) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(kSettle);
            StackEvent* event = sim::records::HciStatus(::stack::hci_op::kResetComplete);
            writtenAt.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_release);
            control.PushEvent(event);
        }
    });

    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        readerWaiting.store(true, std::memory_order_release);
        const int verdict = handler->waitForEvent(expected.list(), kWaitMs);
        const auto now = SteadyClock::now();
        if (verdict != PASS) {
            state.SkipWithError("the wait did not match the record");
            break;
        }
        const SteadyClock::time_point written{SteadyClock::duration(writtenAt.load(std::memory_order_acquire))};
        const double seconds = std::chrono::duration<double>(now - written).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    stop.store(true, std::memory_order_release);
    writer.join();
    control.Reset();
    os::FreeLibrary(module);
    common::test::SetLogFolder(std::string());
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    if (!samples.empty()) {
        auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
        std::nth_element(samples.begin(), middle, samples.end());
        state.counters["median_us"] = *middle * 1e6;
    }
}

void BM_EventWaitLoggingOff(benchmark::State& state) { RunEventWait(state, "events-bench-off", false); }
void BM_EventWaitLogFiles(benchmark::State& state) { RunEventWait(state, "events-bench-files", true); }

BENCHMARK(BM_EventWaitLoggingOff)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EventWaitLogFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
