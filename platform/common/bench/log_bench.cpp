// Cost of one log line of the event wait's shape,
//   "Received HCI = 0x%.2X, Waiting for %s 0x%.2X",
// (a) with no sink, (b) to a log folder (buffered, as without a test), (c)
// captured by the test controls (no files); each against the landed form of
// the same path (landed_log.h), measured in the same run; and (b) from four
// threads into one file.
//
// Run by hand from an optimised build, e.g.
//   build/bench/common_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// and compare the medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/common/bench/landed_log.h"
#include "platform/common/common_test.h"
#include "platform/common/log_files.h"
#include "platform/common/log_handler.h"

namespace {

constexpr const char* kFormat = "Received HCI = 0x%.2X, Waiting for %s 0x%.2X";
const uint8_t kReceived = 0x0E;
const uint8_t kAwaited = 0x0E;

// A fresh folder under the temporary folder, removed at the end.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_log_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
    }
    ~BenchFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

enum class Sink { kNone, kFolder, kCapture };

// The library as a test-free process runs it, with one sink chosen.
void Configure(Sink sink, const std::string& folder) {
    common::test::Reset();
    common::test::SetLogBuffered(true);
    common::test::SetCapture(sink == Sink::kCapture);
    common::test::SetLogFolder(sink == Sink::kFolder ? folder : std::string());
}

void RunCurrent(benchmark::State& state, Sink sink) {
    BenchFolder folder;
    Configure(sink, folder.path());
    LogHandlerInterface* log = LogHandlerInterface::GetInstance("");
    // One line lets the files find out whether they have a folder.
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, kFormat, kReceived, "HCI", kAwaited);
    for (auto _ : state) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, kFormat, kReceived, "HCI", kAwaited);
    }
    common::detail::LogFiles::Instance().Flush();
    common::test::Reset();
}

void RunLanded(benchmark::State& state, Sink sink) {
    BenchFolder folder;
    landed::Logger log(sink == Sink::kFolder ? folder.path() : std::string(), sink == Sink::kCapture);
    for (auto _ : state) {
        log.AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, kFormat, kReceived, "HCI", kAwaited);
    }
}

void BM_NoSink(benchmark::State& state) { RunCurrent(state, Sink::kNone); }
void BM_NoSink_Landed(benchmark::State& state) { RunLanded(state, Sink::kNone); }
void BM_LogFolder(benchmark::State& state) { RunCurrent(state, Sink::kFolder); }
void BM_LogFolder_Landed(benchmark::State& state) { RunLanded(state, Sink::kFolder); }
void BM_Captured(benchmark::State& state) { RunCurrent(state, Sink::kCapture); }
void BM_Captured_Landed(benchmark::State& state) { RunLanded(state, Sink::kCapture); }

// The formatting alone, the share of (b) and (c) that is not the logger's.
void BM_FormatOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(formatStdString(kFormat, kReceived, "HCI", kAwaited));
}

// (b) from four threads into one file at once.
BenchFolder* g_sharedFolder = nullptr;
landed::Logger* g_sharedLanded = nullptr;

void SetUpShared(const benchmark::State&) {
    g_sharedFolder = new BenchFolder;
    Configure(Sink::kFolder, g_sharedFolder->path());
    g_sharedLanded = new landed::Logger(g_sharedFolder->path(), false);
}

void TearDownShared(const benchmark::State&) {
    common::detail::LogFiles::Instance().Flush();
    common::test::Reset();
    delete g_sharedLanded;
    delete g_sharedFolder;
}

void BM_LogFolderThreads(benchmark::State& state) {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance("");
    for (auto _ : state) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, kFormat, kReceived, "HCI", kAwaited);
    }
}

void BM_LogFolderThreads_Landed(benchmark::State& state) {
    for (auto _ : state) {
        g_sharedLanded->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, kFormat, kReceived, "HCI", kAwaited);
    }
}

BENCHMARK(BM_FormatOnly);
BENCHMARK(BM_NoSink);
BENCHMARK(BM_NoSink_Landed);
BENCHMARK(BM_LogFolder);
BENCHMARK(BM_LogFolder_Landed);
BENCHMARK(BM_Captured);
BENCHMARK(BM_Captured_Landed);
BENCHMARK(BM_LogFolderThreads)->Threads(4)->Setup(SetUpShared)->Teardown(TearDownShared);
BENCHMARK(BM_LogFolderThreads_Landed)->Threads(4)->Setup(SetUpShared)->Teardown(TearDownShared);

}  // namespace

BENCHMARK_MAIN();
