// Cost of the procedures' building blocks over the simulated stack: one
// procedure step (request, wait, PASS), the controller's reset sequence, and
// the advertising-data builder alone.
#include <benchmark/benchmark.h>

#include "gattproc/bench/sim_stack_bench.h"
#include "gattproc/chci_handler.h"
#include "gattproc/procedure_step.h"

namespace {

struct Bench : gattproc::bench::SimStackBench {
    Bench() {
        common::test::Reset();
        common::test::SetCapture(false);
        Open(kKey);
    }
    static constexpr const char* kKey = "gp-bench";
};

Bench& TheBench() {
    static auto* bench = new Bench;  // kept: the stack stays loaded for every run
    return *bench;
}

// The bench, or null with the set-up's failure given to the row.
Bench* Ready(benchmark::State& state) {
    Bench& bench = TheBench();
    if (bench.failure.empty()) return &bench;
    state.SkipWithError(bench.failure.c_str());
    return nullptr;
}

void BM_ProcedureStepRoundTrip(benchmark::State& state) {
    Bench* ready = Ready(state);
    if (ready == nullptr) return;
    Bench& bench = *ready;
    for (auto _ : state) {
        gattproc::ProcedureStep step(*bench.helper, "GattExchangeMTU");
        if (!KV_STEP_REQUEST(step, ATT_cltExchangeMtuReq, 100)) state.SkipWithError("refused");
        step.Expect(kModuleAtt, stack::att_op::kExchangeMtuCfm);
        benchmark::DoNotOptimize(step.Wait("Exchange MTU Request completed successfully."));
        bench.control->ClearJournal();
    }
}
BENCHMARK(BM_ProcedureStepRoundTrip);

void BM_ControllerInit(benchmark::State& state) {
    Bench* ready = Ready(state);
    if (ready == nullptr) return;
    Bench& bench = *ready;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.helper->GetChci()->Init(1));
        bench.control->ClearJournal();
    }
}
BENCHMARK(BM_ControllerInit);

void BM_ConfigAdvPacket(benchmark::State& state) {
    Bench* ready = Ready(state);
    if (ready == nullptr) return;
    Bench& bench = *ready;
    std::vector<AttUuid> uuids(2);
    uuids[0].format = 1;
    uuids[0].gatt_uuid16.uuid16 = 0x180D;
    uuids[1].format = 1;
    uuids[1].gatt_uuid16.uuid16 = 0x180F;
    const std::vector<uint16_t> appearance = {0x0341};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bench.helper->ConfigAdvPacket(&uuids, "Heart Rate", nullptr, nullptr, &appearance, nullptr));
    }
}
BENCHMARK(BM_ConfigAdvPacket);

}  // namespace

BENCHMARK_MAIN();
