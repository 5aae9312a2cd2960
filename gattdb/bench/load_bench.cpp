// Loading a generated database text file through the first constructor, for
// an ordinary suite over an empty database folder: 1,024, 8,192 and 65,535
// attributes of repeated service, declaration, value and CCCD lines (number,
// text and 128-bit values). BM_Load runs without a log sink (no log folder,
// no capture, no host); BM_LoadWithLogFolder writes the log files.
//
// Run by hand: build/bench/gattdb_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/common_test.h"
#include "runtime/db_interface.h"

namespace {

constexpr const char* kSuite = "BENCH";

std::string Line(uint32_t handle, const char* uuid, const char* type, const char* value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%.4X;%s;Bench;Attribute;%s;R;R;N;N;%s;\r\n", handle, uuid, type, value);
    return buffer;
}

// count attributes from handle 1: groups of service, declaration, value and
// CCCD, the value a number, a text or a 128-bit typed octet string in turn.
std::string GeneratedFile(uint32_t count) {
    std::string text(gattdb::kTitle);
    text.reserve(count * 72);
    uint32_t handle = 1;
    for (uint32_t group = 0; handle <= count; ++group) {
        const uint32_t kind = group % 3;
        text += Line(handle++, "2800", "Primary Service", "{0x180F}");
        if (handle > count) break;
        const char* declaration = kind == 0   ? "{properties=0x12, UUID=0x2A19}"
                                  : kind == 1 ? "{properties=0x12, UUID=0x2A24}"
                                              : "{properties=0x12, UUID=0x0000AAAA00001000800000805F9B34FC}";
        text += Line(handle++, "2803", "Characteristic", declaration);
        if (handle > count) break;
        if (kind == 0) text += Line(handle++, "2A19", "Battery Level", "0x64");
        if (kind == 1) text += Line(handle++, "2A24", "Model Number", "Model 1 UTF-8");
        if (kind == 2) text += Line(handle++, "0000AAAA00001000800000805F9B34FC", "Value", "{01 02 03 04 05 06 07 08}");
        if (handle > count) break;
        text += Line(handle++, "2902", "Descriptor", "0x0000");
    }
    return text;
}

// A temporary install folder with an empty database folder, and a current
// directory holding the generated file.
class Environment {
public:
    explicit Environment(uint32_t count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_gattdb_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        std::filesystem::create_directories(root_ / "install" / "Data" / "QELDatabase");
        std::filesystem::create_directories(root_ / "cwd");
        std::ofstream(root_ / "registry.ini") << "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath="
                                              << (root_ / "install").string() << "/\n";
        ::setenv("KV_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "cwd");
        std::ofstream("bench.qel", std::ios::binary) << GeneratedFile(count);
    }
    ~Environment() {
        std::filesystem::current_path(previous_);
        ::unsetenv("KV_REGISTRY_FILE");
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    std::filesystem::path Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

void DrainPosts() {
    db_event* event = nullptr;
    while (CdbInterface::GetInstance(kSuite)->Read(&event)) ReleaseDbEvent(event);
}

void RunLoad(benchmark::State& state, bool logFolder) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Environment environment(count);
    common::test::SetCapture(false);
    common::test::SetLogFolder(logFolder ? (environment.Root() / "logs").string() : std::string());
    std::size_t records = 0;
    for (auto _ : state) {
        UuidRegistry registry;
        CdbHelper helper("bench.qel", kSuite, 0, &registry);
        records = helper.RecordCount();
        benchmark::DoNotOptimize(records);
        state.PauseTiming();
        DrainPosts();
        state.ResumeTiming();
    }
    common::test::SetLogFolder(std::string());
    if (records != count) state.SkipWithError("not every attribute loaded");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["ns_per_attribute"] = benchmark::Counter(
        static_cast<double>(count) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Load(benchmark::State& state) { RunLoad(state, false); }
void BM_LoadWithLogFolder(benchmark::State& state) { RunLoad(state, true); }

BENCHMARK(BM_Load)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWithLogFolder)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
