// The simulated stack over the transport bridge in one process: bring-up
// through the callbacks, a device search over zt_usb3 and simulated CSR and
// BTW devices with nearby devices, the search cache, and a stopped search.
#if defined(KV_HAVE_SIM_DEVICES)
#include <gmock/gmock.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "runtime/stack_exports.h"
#include "transport/tests/bridge_fixture.h"

namespace transport::bridge_test {
namespace {

class BridgeStackTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        UseDriver("zt_usb3.dll", "");
        // Loaded once and kept, as a host keeps its stack.
        static os::Module stack = os::LoadLibrary(os::ModuleFolderOf(&kAnchor) + "sim_stack.so");
        stack_ = stack;
        ASSERT_NE(stack_, nullptr) << os::LastLoadError();
        initStack_ = os::GetProc<::stack::fn::RVK_InitStack>(stack_, "RVK_InitStack");
        search_ = os::GetProc<::stack::fn::DSR_StartDeviceSearchEx>(stack_, "DSR_StartDeviceSearchEx");
        cache_ = os::GetProc<::stack::fn::DSR_GetDeviceSearchCache>(stack_, "DSR_GetDeviceSearchCache");
        stop_ = os::GetProc<::stack::fn::DSR_StopDeviceSearch>(stack_, "DSR_StopDeviceSearch");
        ASSERT_TRUE(initStack_ && search_ && cache_ && stop_);
        bridge::HandCallbacksToStack(stack_, &key_);
    }
    void TearDown() override {
        if (stop_ != nullptr) stop_(&key_);
        ::unsetenv("KV_TRANSPORT_SETTING");
        bridge::BTTL_ZtExit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        BridgeTest::TearDown();
    }
    std::shared_ptr<sim::SimController> Register(const std::string& name) {
        sim::ControllerConfig config;
        sim::NearbyDevice classic;
        classic.address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        sim::NearbyDevice le;
        le.address = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xC6};
        le.le = true;
        le.addressType = 1;
        le.advertisingData = {0x05, 0x08, 'K', 'V', '-', 'L'};
        config.nearby = {classic, le};
        auto controller = std::make_shared<sim::SimController>(config);
        std::shared_ptr<os::DeviceNode> node;
        if (name.rfind("BTWUSB-", 0) == 0) {
            node = std::make_shared<sim::BtwDevice>(controller);
        } else {
            node = std::make_shared<sim::CsrDevice>(controller);
        }
        EXPECT_TRUE(os::RegisterDevice(name, node));
        names_.push_back(name);
        return controller;
    }
    bool WaitSearchDone(size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (common::test::DeviceSearchDones().size() >= count) return true;
            os::clock::Sleep(10);
        }
        return false;
    }
    std::vector<std::string> Found() {
        std::vector<std::string> lines;
        for (const auto& device : common::test::FoundDevices()) {
            lines.push_back(device.address + " " + device.name + " " + std::to_string(device.deviceType));
        }
        return lines;
    }

    static inline int kAnchor = 0;
    const std::string key_ = "stack-ets";
    os::Module stack_ = nullptr;
    ::stack::fn::RVK_InitStack initStack_ = nullptr;
    ::stack::fn::DSR_StartDeviceSearchEx search_ = nullptr;
    ::stack::fn::DSR_GetDeviceSearchCache cache_ = nullptr;
    ::stack::fn::DSR_StopDeviceSearch stop_ = nullptr;
    std::vector<std::string> names_;
};

TEST_F(BridgeStackTest, SearchFindsTheNearbyDevicesOfEachUsbDevice) {
    struct Row {
        const char* device;
        const char* setting;
    };
    for (Row row : {Row{"CSR0", "VROUSB_CSR0_"}, Row{"BTWUSB-2", "VROUSB_BTWUSB-2_"}}) {
        SCOPED_TRACE(row.device);
        common::test::ClearCaptured();
        auto controller = Register(row.device);
        ::setenv("KV_TRANSPORT_SETTING", row.setting, 1);
        ASSERT_EQ(initStack_(&key_), 1);
        EXPECT_EQ(controller->CommandCount(hci::kReset), 1u);
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        EXPECT_THAT(Found(), ::testing::ElementsAre("060504030201  1", "C6A5A4A3A2A1 KV-L 2"));
        EXPECT_EQ(controller->CommandCount(hci::kInquiry), 1u);

        // The cache answers from the results without asking the controller.
        common::test::ClearCaptured();
        ASSERT_EQ(cache_(&key_, "", ""), 1);
        EXPECT_EQ(Found().size(), 2u);
        EXPECT_EQ(controller->CommandCount(hci::kInquiry), 1u);
        bridge::BTTL_ZtExit();
    }
}

TEST_F(BridgeStackTest, LeOnlySearchSkipsTheInquiry) {
    auto controller = Register("CSR0");
    ::setenv("KV_TRANSPORT_SETTING", "VROUSB_CSR0_", 1);
    ASSERT_EQ(initStack_(&key_), 1);
    ASSERT_EQ(search_(&key_, "", "", 2), 1);
    ASSERT_TRUE(WaitSearchDone(1));
    EXPECT_THAT(Found(), ::testing::ElementsAre("C6A5A4A3A2A1 KV-L 2"));
    EXPECT_EQ(controller->CommandCount(hci::kInquiry), 0u);
    EXPECT_EQ(controller->CommandCount(hci::kLeSetScanEnable), 2u);
}

TEST_F(BridgeStackTest, BringUpWithoutADeviceFailsAndSearchIsRefused) {
    ::setenv("KV_TRANSPORT_SETTING", "VROUSB_CSR0_", 1);
    EXPECT_EQ(initStack_(&key_), 0);
    EXPECT_EQ(search_(&key_, "", "", 3), 0);
    EXPECT_THAT(common::test::OutputLines(),
                ::testing::Contains("Simulated stack: the transport \"VROUSB_CSR0_\" could not be started"));
}

// A search as a user starts it, with no capture asked for: the driver starts
// the analyser beside it, and nothing is written into the current folder.
TEST_F(BridgeStackTest, SearchInTheDefaultEnvironmentLeavesNoFileInTheCurrentFolder) {
    std::string folder = (std::filesystem::temp_directory_path() / "kv-search-cwd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ::unsetenv("KV_SNIFFER_CAPTURE");
    ::unsetenv("KV_LOG_DIR");
    auto controller = Register("CSR0");
    ::setenv("KV_TRANSPORT_SETTING", "VROUSB_CSR0_", 1);
    ASSERT_EQ(initStack_(&key_), 1);
    ASSERT_EQ(search_(&key_, "", "", 3), 1);
    ASSERT_TRUE(WaitSearchDone(1));
    EXPECT_EQ(Found().size(), 2u);
    EXPECT_EQ(controller->CommandCount(hci::kReset), 1u);
    stop_(&key_);
    bridge::BTTL_ZtExit();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_THAT(left, ::testing::IsEmpty());
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace transport::bridge_test
#endif
