// Cost of discovering a peer of 200 attributes over the simulated stack,
// with the log files on: all primary services, the characteristics of each
// service, then the descriptors of each characteristic. The counter
// "per_attribute" is the time of one iteration over the 200 attributes;
// run with --benchmark_repetitions to read its median.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gattproc/bench/sim_stack_bench.h"
#include "platform/stack/sim_peer_builder.h"
#include "valuetext/att_results.h"

namespace {

constexpr std::size_t kAttributes = 200;
constexpr int kServices = 16;
constexpr int kWideService = 5;  // the one 128-bit service

std::vector<uint8_t> Wide(uint16_t tag) {
    return {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
            0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
}

// 16 services; services 0-7 hold three characteristics with two
// descriptors (13 attributes each), services 8-15 one with one and two with
// two (12 each): 200 attributes. Every fourth characteristic is 128-bit.
std::vector<sim::SimPeerAttribute> Peer() {
    namespace g = sim::gatt;
    sim::PeerBuilder peer;
    int characteristic = 0;
    for (int s = 0; s < kServices; ++s) {
        peer.Service(s == kWideService ? Wide(static_cast<uint16_t>(0xB000 + s)) : sim::Uuid16(static_cast<uint16_t>(0x1800 + s)));
        for (int c = 0; c < 3; ++c, ++characteristic) {
            const std::vector<uint8_t> type = characteristic % 4 == 3 ? Wide(static_cast<uint16_t>(0xC000 + characteristic))
                                                                     : sim::Uuid16(static_cast<uint16_t>(0x2A00 + characteristic));
            peer.Characteristic(type, g::kRead | g::kNotify, {static_cast<uint8_t>(characteristic), 0x00});
            peer.Descriptor(sim::Uuid16(g::kClientConfiguration), {0x00, 0x00});
            if (s < 8 || c > 0) peer.Descriptor(sim::Uuid16(g::kUserDescription), sim::Octets("value"));
        }
    }
    return peer.Build();
}

// Removes the benchmark's log folder when the program ends: the runs write
// hundreds of megabytes of log lines into it.
struct FolderRemover {
    std::string path;
    ~FolderRemover() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
};

struct Bench : gattproc::bench::SimStackBench {
    Bench() {
        common::test::Reset();
        common::test::SetCapture(false);
        std::string folder = (std::filesystem::temp_directory_path() / "kv_discovery_bench_XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr) logFolder = folder;
        static FolderRemover remover{logFolder};
        common::test::SetLogFolder(logFolder);
        common::test::SetLogBuffered(true);
        Open(kKey);
        if (!failure.empty()) return;
        rows = Peer();
        if (rows.size() != kAttributes || !control->SetPeerDatabase(rows)) {
            failure = "the peer was not accepted: " + std::to_string(rows.size()) + " attributes; " + control->LastError();
        }
    }
    static constexpr const char* kKey = "gc-discovery-bench";
    std::string logFolder;
    std::vector<sim::SimPeerAttribute> rows;
};

Bench& TheBench() {
    static auto* bench = new Bench;  // kept: the stack stays loaded for every run
    return *bench;
}

// One discovery of the whole peer; the number of attributes it found.
std::size_t DiscoverAll(GattTestHelper& helper) {
    AttUuid primary{};
    primary.format = kUuidFormat16;
    primary.gatt_uuid16.uuid16 = sim::gatt::kPrimaryService;
    std::vector<GATT_GroupHandleValue> services;
    if (helper.discoverAllPrimaryServices(primary, &services) != PASS) return 0;
    std::size_t found = services.size();
    for (const GATT_GroupHandleValue& service : services) {
        std::vector<GATT_HandleValue> declarations;
        if (helper.GattDiscoverAllCharacteristicsOfService(service.startingHandle, service.endingGroupHandle,
                                                           &declarations) != PASS)
            return 0;
        for (std::size_t i = 0; i < declarations.size(); ++i) {
            const uint16_t valueHandle = declarations[i].value.value.characteristic.valueHandle;
            const uint16_t end = i + 1 < declarations.size()
                                     ? static_cast<uint16_t>(declarations[i + 1].attributeHandle - 1)
                                     : service.endingGroupHandle;
            found += 2;  // the declaration and the value
            if (valueHandle >= end) continue;
            std::vector<GATT_HandleUuid> descriptors;
            if (helper.GattDiscoverAllCharacteristicDescriptors(static_cast<uint16_t>(valueHandle + 1), end,
                                                                &descriptors) != PASS)
                return 0;
            found += descriptors.size();
        }
    }
    return found;
}

void BM_DiscoverPeer(benchmark::State& state) {
    Bench& bench = TheBench();
    if (!bench.failure.empty()) {
        state.SkipWithError(bench.failure.c_str());
        return;
    }
    bench.control->SetState("ATT_GetMTU_SIZE", state.range(0));
    for (auto _ : state) {
        const std::size_t found = DiscoverAll(*bench.helper);
        if (found != kAttributes) {
            state.SkipWithError("the discovery did not find every attribute");
            break;
        }
        bench.control->ClearJournal();
    }
    state.counters["per_attribute"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kAttributes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DiscoverPeer)->ArgName("mtu")->Arg(23)->Arg(517)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
