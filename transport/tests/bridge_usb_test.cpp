// Transport bridge over the real zt_usb3 and simulated CSR and BTW devices:
// HCI Reset and its event, ACL both ways, and a device found by the retries.
#if defined(KV_HAVE_SIM_DEVICES)
#include <gmock/gmock.h>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/os/device_io.h"
#include "transport/tests/bridge_fixture.h"
#include "transport/transport_setting.h"

namespace transport::bridge_test {
namespace {

// HCI commands carry the opcode low byte first, so 03 0C is opcode 0x0C03, followed by a parameter
// length of zero. No packet-type byte precedes it.
const Bytes kReset{0x03, 0x0C, 0x00};
// Command Complete: event code 0x0E, four parameter bytes, one command packet allowed, the opcode
// 0x0C03 again, and status 0.
const Bytes kResetComplete{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};

// Runs the bridge against a real driver library, with simulated devices registered by name where
// the driver will try to open them.
class BridgeUsbTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        UseDriver("zt_usb3.dll", "");  // the real driver beside the test program
        RegisterStack();
    }
    void TearDown() override {
        // The bridge is shut down first, while the devices its driver may hold open are still
        // registered.
        bridge::BTTL_ZtExit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        BridgeTest::TearDown();
    }
    // The name decides the device type: one that starts with "BTWUSB-" gets a BtwDevice, any other
    // a CsrDevice. The controller behind it is returned so that a test can see what arrived from
    // the host. With loopback on, it sends ACL data back.
    std::shared_ptr<sim::SimController> Register(const std::string& name, bool loopback = false) {
        sim::ControllerConfig config;
        config.aclLoopback = loopback;
        auto controller = std::make_shared<sim::SimController>(config);
        std::shared_ptr<os::DeviceNode> node;
        if (name.rfind("BTWUSB-", 0) == 0) {
            node = std::make_shared<sim::BtwDevice>(controller);
        } else {
            node = std::make_shared<sim::CsrDevice>(controller);
        }
        // EXPECT instead of ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(os::RegisterDevice(name, node));
        names_.push_back(name);
        return controller;
    }

private:
    std::vector<std::string> names_;
};

TEST_F(BridgeUsbTest, ResetAndAclTravelBothWaysThroughACsrDevice) {
    auto controller = Register("CSR0", true);
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("usb-ets", "VROUSB_CSR0_")) << os::LastLoadError();
    int user = bridge::BTTL_ZtTransportGetInstance();
    EXPECT_GE(user, 0);
    ASSERT_TRUE(bridge::BTTL_ZtTransportSendCommand(user, kReset.data(), 3));
    // Events arrive asynchronously. The wait has to succeed before the first one is read,
    // otherwise the index would reach into an empty list.
    ASSERT_TRUE(StackRecorder::Get().WaitEvents(1));
    EXPECT_EQ(StackRecorder::Get().Events()[0], kResetComplete);
    EXPECT_EQ(controller->CommandCount(0x0C03), 1u);

    // Handle 0x001 with flag bits 2, then the length 5, low byte first: a four-byte L2CAP header
    // (length 1, channel 0x0040) and one payload byte, 0x09. The same nine bytes must reach the
    // controller and come back.
    const Bytes acl{0x01, 0x20, 0x05, 0x00, 0x01, 0x00, 0x40, 0x00, 0x09};
    ASSERT_TRUE(bridge::BTTL_ZtTransportSendData(user, acl.data(), static_cast<int>(acl.size())));
    ASSERT_TRUE(controller->WaitForAcl(1, 5000));
    EXPECT_EQ(controller->AclFromHost()[0], acl);
    ASSERT_TRUE(StackRecorder::Get().WaitAcl(1));
    EXPECT_EQ(StackRecorder::Get().Acl()[0], acl);
}

TEST_F(BridgeUsbTest, BtwDeviceIsFoundByTheRetriesAndStored) {
    // The search tries CSR0, BTWUSB-0 and CSR1 in vain before it reaches this name.
    auto controller = Register("BTWUSB-1");
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("retry-ets", "VROUSB_CSR0_"));
    EXPECT_EQ(bridge::test::ActiveSetting(), "VROUSB_BTWUSB-1_");
    EXPECT_EQ(TransportSetting::GetInstance("retry-ets")->GetTransportSetting("LM_A", "TS"), "VROUSB_BTWUSB-1_");
    // Three ids went to the failed opens before it.
    EXPECT_EQ(bridge::BTTL_ZtTransportGetInstance(), 3);
    ASSERT_TRUE(bridge::BTTL_ZtTransportSendCommand(3, kReset.data(), 3));
    ASSERT_TRUE(StackRecorder::Get().WaitEvents(1));
    EXPECT_EQ(StackRecorder::Get().Events()[0], kResetComplete);
}

TEST_F(BridgeUsbTest, NoDeviceUnderAnyNameFailsAfterTheRetries) {
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("none-ets", "VROUSB_CSR0_"));
    // The current setting follows each attempt and so ends on the eighth retry name, while the
    // stored one keeps its default because nothing was opened.
    EXPECT_EQ(bridge::test::CurrentSetting(), "VROUSB_CSR4_");
    EXPECT_EQ(TransportSetting::GetInstance("none-ets")->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR0_");
    EXPECT_TRUE(common::test::HasLogLine(34, 2, "BTTL_ZtTransportStartTransport() TpInitialise == ZT_TP_ERROR"));
}

}  // namespace
}  // namespace transport::bridge_test
#endif
