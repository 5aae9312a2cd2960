// The bridge under traffic from several threads at once: two devices'
// readers delivering into it through zt_usb3, and receive upcalls while the
// driver is switched. Run under ThreadSanitizer as well, where a missing lock
// shows as a report.
#if defined(KV_HAVE_SIM_DEVICES)
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "platform/devices/csr_device.h"
#include "platform/os/device_io.h"
#include "transport/tests/bridge_fixture.h"

namespace transport::bridge_test {
namespace {

const Bytes kReset{0x03, 0x0C, 0x00};

class BridgeConcurrencyTest : public BridgeTest {
protected:
    void TearDown() override {
        bridge::BTTL_ZtExit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        BridgeTest::TearDown();
    }
    void RegisterCsr(const std::string& name) {
        ASSERT_TRUE(os::RegisterDevice(name, std::make_shared<sim::CsrDevice>()));
        names_.push_back(name);
    }
    std::vector<std::string> names_;
};

TEST_F(BridgeConcurrencyTest, TwoDevicesReadersDeliverAtOnce) {
    UseDriver("zt_usb3.dll", "");
    RegisterStack();
    RegisterCsr("CSR0");
    RegisterCsr("CSR1");
    // The second start keeps the driver; both devices stay users of it.
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("two-ets", "VROUSB_CSR0_"));
    const int first = bridge::BTTL_ZtTransportGetInstance();
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("two-ets", "VROUSB_CSR1_"));
    const int second = bridge::BTTL_ZtTransportGetInstance();
    ASSERT_NE(first, second);

    constexpr int kPerDevice = 200;
    auto sender = [](int user) {
        for (int i = 0; i < kPerDevice; ++i) bridge::BTTL_ZtTransportSendCommand(user, kReset.data(), 3);
    };
    std::thread a(sender, first);
    std::thread b(sender, second);
    a.join();
    b.join();
    ASSERT_TRUE(StackRecorder::Get().WaitEvents(2 * kPerDevice));
    for (const Bytes& event : StackRecorder::Get().Events()) {
        EXPECT_EQ(event, (Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
    }
}

// Receive upcalls keep arriving while starts switch between two drivers;
// every switch still ends with the new driver bound.
TEST_F(BridgeConcurrencyTest, UpcallsDuringDriverSwitches) {
    UseDriver("zt_usb3.dll", "full");
    UseDriver("zt_serial.dll", "second");
    Script("full", {0});
    Script("second", {0});
    RegisterStack();
    using DeliverFn = bool (*)(int, const uint8_t*, int);
    auto deliverFull = os::GetProc<DeliverFn>(Fake("full"), "fake_bridge_deliver");
    auto deliverSecond = os::GetProc<DeliverFn>(Fake("second"), "fake_bridge_deliver");
    ASSERT_TRUE(deliverFull && deliverSecond);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    const Bytes event{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    const Bytes acl{0x01, 0x20, 0x01, 0x00, 0x07};
    std::thread reader([&] {
        while (!stop.load()) {
            if (bridge::BTTL_ZtTransportEventReceived(event.data(), static_cast<int>(event.size()))) ++delivered;
            bridge::BTTL_ZtTransportDataReceived(acl.data(), static_cast<int>(acl.size()));
            deliverFull(0, event.data(), static_cast<int>(event.size()));
            deliverSecond(0, event.data(), static_cast<int>(event.size()));
        }
    });
    for (int i = 0; i < 5000 && delivered.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(delivered.load(), 0);
    for (int i = 0; i < 50; ++i) {
        const bool serial = i % 2 == 1;
        ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("switch-ets", serial ? "ETPL_COM1_" : "VROUSB_CSR0_"));
        EXPECT_EQ(bridge::test::BoundDriverFile(), serial ? "zt_serial.dll" : "zt_usb3.dll");
    }
    stop = true;
    reader.join();
}

}  // namespace
}  // namespace transport::bridge_test
#endif
