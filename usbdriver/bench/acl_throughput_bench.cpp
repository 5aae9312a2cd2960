// ACL throughput, round trip: zt_transport_send_data -> simulated CSR device
// looping ACL back -> the driver's ACL reader (64-byte reads) -> the ACL
// receive callback. Bytes per second counts the payload that came back.
// Compare with the full-speed USB bulk ceiling of about 1.2 MB/s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/csr_device.h"
#include "platform/devices/btw_device.h"
#include "platform/os/device_io.h"
#include "platform/os/library.h"
#include "usbdriver/zt_transport_api.h"

namespace {

constexpr double kFullSpeedBulkCeiling = 1.2e6;  // bytes per second

// Counts what came back; wakes the sender only when the whole burst is there.
struct Sink {
    std::mutex mutex;
    std::condition_variable cv;
    size_t bytes = 0;
    size_t expected = 0;
};
Sink g_sink;

bool OnAcl(const uint8_t*, int length) {
    bool done;
    {
        std::lock_guard lock(g_sink.mutex);
        g_sink.bytes += static_cast<size_t>(length);
        done = g_sink.bytes >= g_sink.expected;
    }
    if (done) g_sink.cv.notify_one();
    return true;
}
bool OnEvent(const uint8_t*, int) { return true; }
bool OnSco(const uint8_t*, int) { return true; }

struct Zt {
    zt_api::Initialise initialise = nullptr;
    zt_api::Send sendData = nullptr;
    zt_api::Exit exit = nullptr;
    bool Load() {
        os::AddModulePath(os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary)));
        os::Module module = os::LoadLibrary("zt_usb3.so");
        if (module == nullptr) return false;
        initialise = os::GetProc<zt_api::Initialise>(module, "zt_transport_initialise");
        sendData = os::GetProc<zt_api::Send>(module, "zt_transport_send_data");
        exit = os::GetProc<zt_api::Exit>(module, "zt_exit");
        return initialise && sendData && exit;
    }
};

template <typename Device>
void RoundTrip(benchmark::State& state, const char* name) {
    static Zt zt;
    static bool loaded = zt.Load();
    if (!loaded) {
        state.SkipWithError("zt_usb3.so not found");
        return;
    }
    sim::ControllerConfig config;
    config.aclLoopback = true;
    auto device = std::make_shared<Device>(std::make_shared<sim::SimController>(config));
    device->controller().SetRecordAcl(false);
    os::UnregisterDevice(name);
    os::RegisterDevice(name, device);
    std::string setting = std::string(name) + "_";
    if (std::string(name).rfind("BTWUSB", 0) == 0) setting += "BTWUSB_";
    int result = zt.initialise(std::vector<char>(setting.begin(), setting.end()), OnEvent, OnAcl, OnSco);
    if (result < 0) {
        state.SkipWithError("initialise failed");
        return;
    }
    int user = result & 0xFF;

    const int payload = static_cast<int>(state.range(0));
    const int burst = static_cast<int>(state.range(1));
    std::vector<uint8_t> packet(4 + static_cast<size_t>(payload), 0x5A);
    packet[0] = 0x01;
    packet[1] = 0x20;
    packet[2] = static_cast<uint8_t>(payload & 0xFF);
    packet[3] = static_cast<uint8_t>(payload >> 8);
    size_t total = 0;
    const size_t expected = packet.size() * static_cast<size_t>(burst);
    for (auto _ : state) {
        {
            std::lock_guard lock(g_sink.mutex);
            g_sink.bytes = 0;
            g_sink.expected = expected;
        }
        for (int i = 0; i < burst; ++i) zt.sendData(user, packet.data(), static_cast<int>(packet.size()));
        std::unique_lock lock(g_sink.mutex);
        g_sink.cv.wait(lock, [&] { return g_sink.bytes >= expected; });
        total += expected;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["x_full_speed_ceiling"] =
        benchmark::Counter(static_cast<double>(total) / kFullSpeedBulkCeiling, benchmark::Counter::kIsRate);
    zt.exit();
    os::UnregisterDevice(name);
}

void BM_CsrAclRoundTrip(benchmark::State& state) { RoundTrip<sim::CsrDevice>(state, "CSR9"); }
void BM_BtwAclRoundTrip(benchmark::State& state) { RoundTrip<sim::BtwDevice>(state, "BTWUSB-9"); }

}  // namespace

BENCHMARK(BM_CsrAclRoundTrip)->Args({1021, 64})->Args({251, 64})->Args({27, 64})->UseRealTime();
BENCHMARK(BM_BtwAclRoundTrip)->Args({1021, 64})->Args({251, 64})->UseRealTime();

BENCHMARK_MAIN();
