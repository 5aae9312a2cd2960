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
// iterations (counter median_us, runtime/bench/wake_timing.h); aggregates over
// the repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "events/expected_event.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/sim_stack_records.h"
#include "runtime/bench/wake_timing.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

using bench::SteadyClock;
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

    std::atomic<int64_t> writtenAt{0};
    bench::TimeWakes(
        state,
        [&] {
            StackEvent* event = sim::records::HciStatus(::stack::hci_op::kResetComplete);
            writtenAt.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_release);
            control.PushEvent(event);
        },
        [&]() -> std::optional<double> {
            const int verdict = handler->waitForEvent(expected.list(), kWaitMs);
            const auto now = SteadyClock::now();
            if (verdict != PASS) return std::nullopt;
            const SteadyClock::time_point written{SteadyClock::duration(writtenAt.load(std::memory_order_acquire))};
            return std::chrono::duration<double>(now - written).count();
        },
        "the wait did not match the record");
    control.Reset();
    os::FreeLibrary(module);
    common::test::SetLogFolder(std::string());
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void BM_EventWaitLoggingOff(benchmark::State& state) { RunEventWait(state, "events-bench-off", false); }
void BM_EventWaitLogFiles(benchmark::State& state) { RunEventWait(state, "events-bench-files", true); }

BENCHMARK(BM_EventWaitLoggingOff)->Apply(bench::WakeReporting);
BENCHMARK(BM_EventWaitLogFiles)->Apply(bench::WakeReporting);

}  // namespace

BENCHMARK_MAIN();
