// One HCI command to its event through the transport road: the bridge's
// send-command callback -> zt_usb3 -> a simulated CSR device (or zt_serial
// -> a pseudo-terminal -> a simulated controller) -> the reader thread ->
// the bridge's event upcall -> the stack's event upcall.
//
// Run: <build>/bench/transport_bench --benchmark_repetitions=10
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/common/common_test.h"
#include "platform/devices/csr_device.h"
#include "platform/os/device_io.h"
#include "platform/os/library.h"
#include "platform/os/message_box.h"
#include "platform/ui/serial_ports.h"
#include "platform/zt_serial/tests/pty_controller.h"
#include "transport/zt_transport_bridge.h"

namespace {

namespace bridge = transport::bridge;

std::atomic<uint64_t> g_events{0};

void EventIn(const uint8_t*, int) {
    g_events.fetch_add(1);
    g_events.notify_all();
}
void DataIn(const uint8_t*, int) {}
bool BufferSize(int* size) {
    *size = 4 + 65535;
    return true;
}

const uint8_t kReset[3] = {0x03, 0x0C, 0x00};

void RoundTrips(benchmark::State& state) {
    int user = bridge::BTTL_ZtTransportGetInstance();
    for (auto _ : state) {
        uint64_t before = g_events.load();
        if (!bridge::BTTL_ZtTransportSendCommand(user, kReset, 3)) {
            state.SkipWithError("the command was not sent");
            break;
        }
        g_events.wait(before);
    }
}

// Starts the bridge over the setting; false, with the reason, when it did not.
bool Start(benchmark::State& state, const std::string& setting) {
    os::SetMessageBoxSink([](const std::string&, const std::string&, uint32_t) { return os::kIdOk; });
    bridge::test::Reset();
    common::test::SetCapture(true);
    common::test::ClearCaptured();
    bridge::BTTL_ZtTransportRegisterStackCallbacks(EventIn, DataIn, BufferSize, BufferSize);
    if (bridge::BTTL_ZtTransportStartTransport("bench", setting)) return true;
    std::string why = "the transport did not start over " + setting;
    for (const std::string& line : common::test::OutputLines()) {
        if (line.find(bridge::kStartFailedLine) != std::string::npos) why += ": " + line;
    }
    state.SkipWithError(why.c_str());
    return false;
}

void BM_ResetThroughZtUsb3AndCsrDevice(benchmark::State& state) {
    static bool registered = os::RegisterDevice("CSR0", std::make_shared<sim::CsrDevice>());
    (void)registered;
    if (Start(state, "VROUSB_CSR0_")) RoundTrips(state);
    bridge::test::Reset();
}

void BM_ResetThroughZtSerialAndPty(benchmark::State& state) {
    zt_serial::test::PtyController pty;
    ui::SetComPortMap("COM7=" + pty.path());
    if (Start(state, "ETPL_COM7_115200_8_1_NONE_NONE_")) RoundTrips(state);
    bridge::test::Reset();
    ui::SetComPortMap(std::nullopt);
}

BENCHMARK(BM_ResetThroughZtUsb3AndCsrDevice)->UseRealTime();
BENCHMARK(BM_ResetThroughZtSerialAndPty)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
