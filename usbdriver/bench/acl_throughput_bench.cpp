// ACL throughput, round trip: zt_transport_send_data -> simulated CSR device
// looping ACL back -> the driver's ACL reader (64-byte reads) -> the ACL
// receive callback. Bytes per second counts the payload that came back.
// Compare with the full-speed USB bulk ceiling of about 1.2 MB/s.
//
// The driver reports every packet both ways to the protocol analyser, which
// runs (the stand-in SnifferAPI.so beside the driver) and records nothing:
// the rows measure the driver path with an analyser that is not asked to
// record. BM_CsrAclRoundTripRecorded is the same 1021-octet row with the
// analyser recording every packet into a capture file in a temporary folder
// (a fixed number of iterations, so the file stays below its size limit;
// the folder is removed after the row).
//
// Run: <build>/bench/usbdriver_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/os/device_io.h"
#include "platform/os/library.h"
#include "zt_driver_common/zt_transport_api.h"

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
    std::string failure;  // why the driver could not be bound
    bool Load() {
        os::Module module = os::LoadLibrary("zt_usb3.so");
        if (module == nullptr) {
            failure = "zt_usb3.so did not load: " + os::LastLoadError();
            return false;
        }
        initialise = os::GetProc<zt_api::Initialise>(module, "zt_transport_initialise");
        sendData = os::GetProc<zt_api::Send>(module, "zt_transport_send_data");
        exit = os::GetProc<zt_api::Exit>(module, "zt_exit");
        if (!initialise || !sendData || !exit) failure = "zt_usb3.so lacks a zt_ export";
        return failure.empty();
    }
};

Zt& TheDriver() {
    static Zt zt;
    static bool loaded = zt.Load();
    (void)loaded;
    return zt;
}

// Runs bursts of ACL packets of state.range(0) octets, state.range(1) to a
// burst, through the device registered as name.
template <typename Device>
void RoundTrip(benchmark::State& state, const char* name) {
    Zt& zt = TheDriver();
    if (!zt.failure.empty()) {
        state.SkipWithError(zt.failure.c_str());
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
        state.SkipWithError(("zt_transport_initialise refused " + setting + ": no device " + name).c_str());
        os::UnregisterDevice(name);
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

// The analyser stand-in reads its capture settings when it is initialised;
// the driver initialised it on its first user, so the row initialises it
// again around its run, as a second driver would.
struct Analyser {
    using Initialize = int (*)();
    Initialize initialize = nullptr;
    std::string failure;
    Analyser() {
        os::Module module = os::LoadLibrary("SnifferAPI.so");
        if (module == nullptr) {
            failure = "SnifferAPI.so did not load: " + os::LastLoadError();
            return;
        }
        initialize = os::GetProc<Initialize>(module, "SnifferInitialize");
        if (initialize == nullptr) failure = "SnifferAPI.so lacks SnifferInitialize";
    }
};

// A temporary folder, removed with what is in it.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-usbdriver-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// 6,400 lines of about 3 KB (some 20 MB), within the capture's default limit.
constexpr int kRecordedIterations = 50;

void BM_CsrAclRoundTripRecorded(benchmark::State& state) {
    static Analyser analyser;
    if (!analyser.failure.empty()) {
        state.SkipWithError(analyser.failure.c_str());
        return;
    }
    TempFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("no temporary folder for the capture");
        return;
    }
    const std::string capture = folder.path + "/capture.txt";
    ::setenv("KV_SNIFFER_CAPTURE", capture.c_str(), 1);
    analyser.initialize();
    RoundTrip<sim::CsrDevice>(state, "CSR8");
    ::unsetenv("KV_SNIFFER_CAPTURE");
    analyser.initialize();  // closes the capture file
    std::error_code error;
    const auto size = std::filesystem::file_size(capture, error);
    state.counters["capture_MB"] = error ? 0.0 : static_cast<double>(size) / 1e6;
    std::ifstream in(capture);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CaptureStopped", 0) == 0) state.SkipWithError("the capture reached its limit");
    }
}

// The cost of reporting one received packet to the analyser, which runs and
// records nothing: an event fed to the driver for logging only, on one
// thread or on two at once (the sender and a reader). Run it again with
// KV_SNIFFER_INIT_STATUS=1 (the analyser not started) for the cost without
// the report.
void BM_AnalyserReportOfAPacket(benchmark::State& state) {
    Zt& zt = TheDriver();
    static const zt_api::Handle handleEvent = [] {
        os::Module module = os::LoadLibrary("zt_usb3.so");
        return module == nullptr ? nullptr : os::GetProc<zt_api::Handle>(module, "zt_transport_handle_event");
    }();
    if (!zt.failure.empty() || handleEvent == nullptr) {
        state.SkipWithError(zt.failure.empty() ? "zt_usb3.so lacks zt_transport_handle_event" : zt.failure.c_str());
        return;
    }
    static const bool started = [&zt] {
        // The first user starts the analyser.
        os::RegisterDevice("CSR7", std::make_shared<sim::CsrDevice>());
        const std::string setting = "CSR7_";
        return zt.initialise(std::vector<char>(setting.begin(), setting.end()), OnEvent, OnAcl, OnSco) >= 0;
    }();
    if (!started) {
        state.SkipWithError("zt_transport_initialise refused CSR7_");
        return;
    }
    static const uint8_t kResetComplete[] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    for (auto _ : state) benchmark::DoNotOptimize(handleEvent(kResetComplete, sizeof kResetComplete));
}

}  // namespace

BENCHMARK(BM_AnalyserReportOfAPacket)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_CsrAclRoundTrip)->Args({1021, 64})->Args({251, 64})->Args({27, 64})->UseRealTime();
BENCHMARK(BM_CsrAclRoundTripRecorded)->Args({1021, 64})->Iterations(kRecordedIterations)->UseRealTime();
BENCHMARK(BM_BtwAclRoundTrip)->Args({1021, 64})->Args({251, 64})->UseRealTime();

BENCHMARK_MAIN();
