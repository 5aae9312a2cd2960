// vro-host and its transport as a user meets them: the transport chosen in
// the settings dialog is kept in the project folder and started by later
// commands; device names from a controller reach the terminal escaped.
// The controller sits behind a pseudo-terminal that zt_serial opens.
#if defined(KV_HAVE_SIM_DEVICES)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/devices/hci_defs.h"
#include "platform/devices/tests/nearby_device.h"
#include "platform/host/tests/host_runner.h"
#include "platform/zt_serial/tests/pty_controller.h"

namespace {

using host_test::HostTest;
using host_test::Lines;
using host_test::RunResult;

using sim::test::Nearby;

// The settings dialog's answers: the UART transport (item 1 of the list), OK.
constexpr const char* kChooseUart = "select 6002 1\nok\n";
constexpr const char* kUartChoice = "ETPL_COM1_115200_8_1_NONE_HARDWARE_";

class HostTransportTest : public HostTest {
protected:
    std::string ChoiceFile() const { return project_.path() + "/vro-host-transport.txt"; }
};

TEST_F(HostTransportTest, TheTransportChosenInSettingsIsStartedByTheNextCommand) {
    sim::ControllerConfig config;
    config.nearby = {Nearby(0x11, false), Nearby(0x77, true, "KV-Sensor")};
    zt_serial::test::PtyController pty(config);
    ASSERT_TRUE(pty.ok());

    const RunResult settings = Host({"settings"}, kChooseUart);
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_TRUE(Has(settings.out, "Settings: saved\nTransport of this project: " + std::string(kUartChoice) + "\n"))
        << settings.out;
    EXPECT_EQ(host_test::ReadFile(ChoiceFile()), std::string(kUartChoice) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(ChoiceFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A later command of the project: no transport variable, only the port map.
    const RunResult search =
        Host({"-v", "--search-time", "30", "search"}, "", {"KV_COM_PORTS=COM1=" + pty.path()});
    EXPECT_EQ(search.exitCode, 0) << search.out << search.err;
    EXPECT_TRUE(Has(search.out, "665544332277 KV-Sensor\n")) << search.out;
    EXPECT_TRUE(Has(search.out, "Device search done: 2 device(s)")) << search.out;
    // Only zt_serial reaches the controller behind the pseudo-terminal.
    EXPECT_GE(pty.controller().CommandCount(hci::kReset), 1u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kInquiry), 1u);
}

TEST_F(HostTransportTest, AChoiceMadeInTheSameRunIsUsedByItsSearch) {
    zt_serial::test::PtyController pty;
    ASSERT_TRUE(pty.ok());
    const RunResult r = Host({"--search-time", "30", "settings", "search"}, kChooseUart,
                             {"KV_COM_PORTS=COM1=" + pty.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Device search done: 0 device(s)")) << r.out;
    EXPECT_GE(pty.controller().CommandCount(hci::kReset), 1u);
}

TEST_F(HostTransportTest, CancelledSettingsKeepTheChoice) {
    ASSERT_EQ(Host({"settings"}, kChooseUart).exitCode, 0);
    const RunResult r = Host({"settings"}, "select 6002 2\ncancel\n");
    EXPECT_TRUE(Has(r.out, "Transport of this project: " + std::string(kUartChoice) + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Settings: cancelled")) << r.out;
    EXPECT_EQ(host_test::ReadFile(ChoiceFile()), std::string(kUartChoice) + "\n");
    // Choosing USB replaces it with the USB driver's setting.
    EXPECT_EQ(Host({"settings"}, "select 6002 2\nok\n").exitCode, 0);
    EXPECT_EQ(host_test::ReadFile(ChoiceFile()), "VROUSB_CSR0_\n");
}

TEST_F(HostTransportTest, TheEnvironmentsSettingWinsOverTheProjectsChoice) {
    zt_serial::test::PtyController pty;
    ASSERT_TRUE(pty.ok());
    project_.Write("vro-host-transport.txt", "VROUSB_CSR0_\n");
    const RunResult r = Host({"--search-time", "30", "search"}, "",
                             {"KV_COM_PORTS=COM7=" + pty.path(), "KV_TRANSPORT_SETTING=ETPL_COM7_115200_8_1_NONE_NONE_"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_GE(pty.controller().CommandCount(hci::kReset), 1u);
}

TEST_F(HostTransportTest, AnUnusableChoiceFileIsReportedAndNotUsed) {
    for (const char* content : {"", "no setting here\n", "ETPL_COM1\n", "ETPL_COM1_\x1B[2J_\n"}) {
        SCOPED_TRACE(content);
        project_.Write("vro-host-transport.txt", content);
        const RunResult r = Host({"--search-time", "1", "search"});
        EXPECT_TRUE(Has(r.err, "vro-host-transport.txt holds no transport setting; the project's transport choice is "
                               "not used"))
            << r.err;
        EXPECT_TRUE(Has(r.err, "no transport is given")) << r.err;
    }
}

TEST_F(HostTransportTest, DeviceNamesReachTheTerminalEscaped) {
    sim::ControllerConfig config;
    config.nearby = {Nearby(0x77, true, "x\nVerdict: PASS\x1B[2J")};
    zt_serial::test::PtyController pty(config);
    ASSERT_TRUE(pty.ok());
    const RunResult r = Host(TestSuite({"--search-time", "30", "search", "run", "TC_FAIL"}), "",
                             {"KV_COM_PORTS=COM7=" + pty.path(), "KV_TRANSPORT_SETTING=ETPL_COM7_115200_8_1_NONE_NONE_"});
    EXPECT_TRUE(Has(r.out, "665544332277 x\\nVerdict: PASS\\x1B[2J\n")) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Verdict:", 0) == 0; }),
              1)
        << r.out;
    EXPECT_TRUE(Has(r.out, "\nVerdict: FAIL\n")) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
}

// The default search as a user starts it, "vro-host -v search", over each
// transport: its time covers a controller that runs its inquiry for the
// full 5.12 s, asks the names and scans LE, and ends done with both halves'
// devices and their names and no error line.
class DefaultSearchTest : public HostTransportTest {
protected:
    void ExpectBothHalves(const RunResult& r, const std::vector<std::string>& devices) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const std::string& device : devices) EXPECT_TRUE(Has(r.out, "\n" + device + "\n")) << device << r.out;
        EXPECT_TRUE(Has(r.out, "Device search done: " + std::to_string(devices.size()) + " device(s)")) << r.out;
        EXPECT_FALSE(Has(r.out, ":4] ")) << r.out;
    }
};

TEST_F(DefaultSearchTest, OverUsbAndASimulatedCsrDevice) {
    const RunResult r = Host({"-v", "search"}, "", {"KV_DEVICE_MAP=CSR0=sim-nearby"});
    ExpectBothHalves(r, {"665544332211 KV-Headset", "665544332277 KV-Sensor"});
    EXPECT_GE(r.took, std::chrono::milliseconds(5120));
}

TEST_F(DefaultSearchTest, OverAUartAndAControllerThatInquiresForItsFullLength) {
    // A dual-mode peer with its name in its extended inquiry result and in
    // its advertising data; a BR/EDR device whose name needs a page.
    sim::ControllerConfig config;
    sim::NearbyDevice peer = Nearby(0x42, false);
    peer.address = {0x42, 0x00, 0x01, 0x01, 0xAA, 0x00};
    peer.name = "Held Back Peer";
    sim::NearbyDevice advertiser = Nearby(0x42, true, "Held Back Peer");
    advertiser.address = peer.address;
    sim::NearbyDevice headset = Nearby(0x11, false);
    headset.name = "KV-Headset";
    headset.nameInEir = false;
    config.nearby = {peer, advertiser, headset};
    zt_serial::test::PtyController pty(config);
    ASSERT_TRUE(pty.ok());
    const RunResult r = Host({"-v", "search"}, "",
                             {"KV_COM_PORTS=COM7=" + pty.path(), "KV_TRANSPORT_SETTING=ETPL_COM7_115200_8_1_NONE_NONE_"});
    ExpectBothHalves(r, {"00AA01010042 Held Back Peer", "665544332211 KV-Headset"});
    // The inquiry ran its length on the controller's real time, uncancelled.
    EXPECT_GE(r.took, std::chrono::milliseconds(5120));
    EXPECT_EQ(pty.controller().CommandCount(hci::kInquiry), 1u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kInquiryCancel), 0u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kRemoteNameRequest), 1u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kLeSetScanEnable), 2u);  // on and off
}

}  // namespace
#endif
