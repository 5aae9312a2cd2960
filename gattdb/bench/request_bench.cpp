// The read requests on a 1,000-attribute database (250 services of a
// declaration, a Battery Level value and a CCCD), the simulated stack
// selected (MTU 23 from its state), no log sink. BM_EffectiveMtu is the
// binding's MTU read alone, which every request makes once.
//
// Run by hand: build/bench/gattdb_bench --benchmark_filter=Request
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/common_test.h"
#include "platform/os/library.h"
#include "runtime/stack_interface.h"

namespace {

constexpr const char* kSuite = "REQUESTBENCH";
constexpr uint16_t kAttributes = 1000;

// Formats one database line with the ten ';' that StoreLineTextAndValue asks for and the CR LF by
// which LoadText finds its end. Handle 500 is written as "01F4". The buffer has to hold the
// longest line, since snprintf would cut off the CR LF first.
std::string Line(uint32_t handle, const char* uuid, const char* value) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%.4X;%s;Bench;Attribute;Value;R;R;N;N;%s;\r\n", handle, uuid, value);
    return buffer;
}

// Sets up the stack and the database in its constructor and notes the first problem in failure,
// which Ready then reports for each benchmark. registry is declared before files because members
// are constructed in that order and files is given its address.
struct Server {
    Server() {
        common::test::SetCapture(false);
        common::test::SetLogFolder(std::string());
        common::test::MapStack(0, "*", "sim_stack.so");
        stackSelected = CStackInterface::GetInstance(kSuite)->SelectStack(0, "");
        if (!stackSelected) failure = "the simulated stack was not selected: " + os::LastLoadError();
        std::string text(gattdb::kTitle);
        // Each pass writes one service of four consecutive handles, so kAttributes has to be a
        // multiple of four: the last pass starts at 997 and ends at 1000.
        for (uint32_t handle = 1; handle <= kAttributes;) {
            text += Line(handle++, "2800", "{0x180F}");
            text += Line(handle++, "2803", "{properties=0x12, UUID=0x2A19}");
            text += Line(handle++, "2A19", "0x64");
            text += Line(handle++, "2902", "0x0000");
        }
        files = CdbHelper::CreateEmpty(kSuite, &registry);
        files->LoadText("bench", text);
        requests = std::make_unique<DatabaseHelper>(kSuite, files.get());
        requests->PutGattIncludeHanldes();
        // LoadText returns true once a single line was stored, so it takes the count to show a
        // skipped line. A stack failure noted earlier is kept.
        if (failure.empty() && files->RecordCount() != kAttributes) {
            failure = "the database holds " + std::to_string(files->RecordCount()) + " attributes, not " +
                      std::to_string(kAttributes);
        }
    }
    bool stackSelected = false;
    std::string failure;  // why the set-up failed; empty when it did not
    UuidRegistry registry;
    std::unique_ptr<CdbHelper> files;
    std::unique_ptr<DatabaseHelper> requests;
};

// The first call builds the server. Every benchmark calls Ready first, so that cost stays outside
// the timed loops.
Server& TheServer() {
    static Server* server = new Server;  // kept for the whole run
    return *server;
}

bool Ready(benchmark::State& state) {
    if (TheServer().failure.empty()) return true;
    // SkipWithError marks the run as failed but does not leave the function, so the caller has to
    // return on false.
    state.SkipWithError(TheServer().failure.c_str());
    return false;
}

void BM_EffectiveMtu(benchmark::State& state) {
    if (!Ready(state)) return;
    // Fetched ahead of the loop, so the timing covers the MTU call and not the instance lookup.
    CStackInterface* stack = CStackInterface::GetInstance(kSuite);
    for (auto _ : state) benchmark::DoNotOptimize(stack->EffectiveAttMtu());
}

void BM_RequestRead(benchmark::State& state) {
    if (!Ready(state)) return;
    uint8_t buffer[23];
    uint16_t length = 0;
    // 500 is 4 x 125, so this reads the CCCD of the 125th service.
    for (auto _ : state) benchmark::DoNotOptimize(TheServer().requests->Read(500, &length, buffer, sizeof buffer));
}

void BM_RequestReadBlob(benchmark::State& state) {
    if (!Ready(state)) return;
    uint8_t buffer[23];
    uint16_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TheServer().requests->ReadBlob(500, 0, &length, buffer, sizeof buffer));
    }
}

void BM_RequestFindInformation(benchmark::State& state) {
    if (!Ready(state)) return;
    std::vector<FindInfoEntry> list;
    for (auto _ : state) {
        // clear keeps the capacity, so later passes do not measure the vector growing. start and
        // format are handed over by address and set anew in each pass, which keeps every request
        // the same.
        list.clear();
        uint16_t start = 1;
        uint8_t format = 0;
        benchmark::DoNotOptimize(TheServer().requests->FindInformation(&start, 0xFFFF, &format, &list));
    }
}

void BM_RequestReadByType(benchmark::State& state) {
    if (!Ready(state)) return;
    const uint8_t level[] = {0x19, 0x2A};
    // From 1 the first matching value is handle 3; from 990 the matches are 991, 995 and 999, near
    // the end of the list.
    const auto from = static_cast<uint16_t>(state.range(0));
    std::vector<HandleValueEntry> list;
    for (auto _ : state) {
        list.clear();
        uint16_t start = from, pairLength = 0;
        benchmark::DoNotOptimize(TheServer().requests->ReadByType(&start, 0xFFFF, &pairLength, level, 2, &list));
    }
}

void BM_RequestReadByGroupType(benchmark::State& state) {
    if (!Ready(state)) return;
    const uint8_t primary[] = {0x00, 0x28};
    std::vector<GroupValueEntry> list;
    for (auto _ : state) {
        list.clear();
        uint16_t start = 1, entryLength = 0;
        benchmark::DoNotOptimize(
            TheServer().requests->ReadByGroupType(&start, 0xFFFF, &entryLength, primary, 2, &list));
    }
}

void BM_RequestFindByTypeValue(benchmark::State& state) {
    if (!Ready(state)) return;
    // 0x180F in little-endian order, the value given to all 250 declarations.
    const uint8_t battery[] = {0x0F, 0x18};
    std::vector<TypeValueEntry> list;
    for (auto _ : state) {
        list.clear();
        uint16_t start = 1;
        benchmark::DoNotOptimize(TheServer().requests->FindByTypeValue(&start, 0xFFFF, 0x2800, battery, 2, &list));
    }
}

// The expression is left open at its end so that a use can chain further calls, as the two Arg
// calls below do.
#define KV_REQUEST_BENCH(name) BENCHMARK(name)->Repetitions(5)->ReportAggregatesOnly(true)
KV_REQUEST_BENCH(BM_EffectiveMtu);
KV_REQUEST_BENCH(BM_RequestRead);
KV_REQUEST_BENCH(BM_RequestReadBlob);
KV_REQUEST_BENCH(BM_RequestFindInformation);
KV_REQUEST_BENCH(BM_RequestReadByType)->Arg(1)->Arg(990);
KV_REQUEST_BENCH(BM_RequestReadByGroupType);
KV_REQUEST_BENCH(BM_RequestFindByTypeValue);

}  // namespace
