// zt_usb3.so, loaded by name as the transport bridge loads it, over the usb
// device kind of the device map with the fake backend wired to a simulated
// controller: HCI Reset and its event through zt_transport_initialise, the
// ACL round trip, a USB error stopping the CSR driver, and an open that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/devices/tests/usb_test_support.h"
#include "platform/os/library.h"
#include "platform/os/tests/packet_log.h"
#include "zt_driver_common/tests/bound_exports.h"
#include "zt_driver_common/zt_transport_api.h"

namespace {

using namespace usbtest;

using Recorder = os::testing::PacketLog;

// The driver takes plain functions with no context argument, so the callbacks reach the current
// test's recorder through this pointer. They do not check it for null: SetUp sets it before
// initialise can run, and TearDown clears it only after exit.
Recorder* g_recorder = nullptr;
// The first argument of Add separates the two streams: true for events, false for ACL, as in the
// tests' Wait and First calls.
bool OnEvent(const uint8_t* p, int n) { return g_recorder->Add(true, p, n); }
bool OnAcl(const uint8_t* p, int n) { return g_recorder->Add(false, p, n); }
bool OnSco(const uint8_t*, int) { return true; }

using Exports = zt::testing::BoundExports;

// A private install folder (registry file and INI) for the driver's settings,
// also holding the analyser's capture; removed when the program ends.
struct Install {
    std::string root;
    // The error_code overload keeps a failed removal from throwing out of a destructor at program
    // end.
    ~Install() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

std::string MakeInstall() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/usb_devices_test_XXXXXX";
    static Install install{::mkdtemp(pattern)};
    const std::string& root = install.root;
    std::filesystem::create_directories(root + "/bin");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(root + "/registry.ini") << "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath=" << root
                                          << "/\n";
    std::ofstream(root + "/bin/vro.ini") << "[logging]\nLog_transport=255\n";
    ::setenv("KV_REGISTRY_FILE", (root + "/registry.ini").c_str(), 1);
    ::setenv("KV_SNIFFER_CAPTURE", (root + "/sniffer_capture.txt").c_str(), 1);
    return root;
}

const Exports& Zt() {
    // The static initialiser runs once, so all tests share one loaded library and one install
    // folder. What is fresh for each test is the initialise and exit pair.
    static Exports e = [] {
        // Called before LoadLibrary so that the settings files and the environment variables are
        // in place when the library's code first runs.
        static const std::string root = MakeInstall();
        os::AddModulePath(os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary)));
        os::Module m = os::LoadLibrary("zt_usb3.dll");
        EXPECT_NE(m, nullptr) << os::LastLoadError();
        return zt::testing::BindExports(m);
    }();
    return e;
}

const Bytes& kReset = os::testing::kHciReset;
const Bytes& kResetComplete = os::testing::kHciResetComplete;

class UsbZtUsb3Test : public UsbFixture {
protected:
    // Both names in the device map have the usb kind and only one fake device is added, so CSR0
    // and BTWUSB-0 lead to the same simulated controller. The setting passed to Init picks the
    // name. Backend, map and controller have to be ready before Init.
    void SetUp() override {
        UsbFixture::SetUp();
        ASSERT_NE(Zt().initialise, nullptr);
        g_recorder = &recorder_;
        ::setenv(os::kDeviceMapVariable, "CSR0=usb;BTWUSB-0=usb", 1);
        controller_ = std::make_shared<sim::SimController>();
        device_ = backend_->Add(usbfake::BluetoothInfo(1, {2}));
        usbfake::LinkController(*device_, controller_);
    }
    // The driver is shut down first, while the recorder, the controller and the fake backend still
    // exist, because its callbacks may run until exit returns. The base TearDown comes last since
    // it takes the backend away.
    void TearDown() override {
        Zt().lock(false);
        Zt().exit();
        controller_->SetSink(nullptr);
        ::unsetenv(os::kDeviceMapVariable);
        g_recorder = nullptr;
        UsbFixture::TearDown();
    }
    int Init(const std::string& setting) {
        // The setting is passed as its characters without a terminating zero: "CSR0_" gives five
        // elements.
        return Zt().initialise(std::vector<char>(setting.begin(), setting.end()), OnEvent, OnAcl, OnSco);
    }

    Recorder recorder_;
    std::shared_ptr<sim::SimController> controller_;
    std::shared_ptr<usbfake::FakeDevice> device_;
};

TEST_F(UsbZtUsb3Test, HciResetAndAclRoundTripOverCsr0) {
    int result = Init("CSR0_");
    ASSERT_GE(result, 0);
    // The user number is the low byte of a non-negative result. The sign has to be checked before
    // masking, since -1 & 0xFF would give a plausible 255.
    int user = result & 0xFF;
    EXPECT_TRUE(Zt().sendCommand(user, kReset.data(), 3));
    ASSERT_TRUE(recorder_.Wait(true, 1));
    EXPECT_EQ(recorder_.First(true), kResetComplete);
    Bytes acl = Acl(0x0001, 100, 2);
    // Loopback has to be on before sendData, as the packet awaited below is the one the controller
    // sends back.
    controller_->SetAclLoopback(true);
    EXPECT_TRUE(Zt().sendData(user, acl.data(), static_cast<int>(acl.size())));
    ASSERT_TRUE(recorder_.Wait(false, 1));
    EXPECT_EQ(recorder_.First(false), acl);
    // The command has to reach the device as the data of its first control transfer, with no byte
    // added or lost.
    EXPECT_EQ(device_->Controls().at(0).data, kReset);
}

TEST_F(UsbZtUsb3Test, HciResetAndAclRoundTripOverBtwusb0) {
    int result = Init("BTWUSB-0_");
    ASSERT_GE(result, 0);
    int user = result & 0xFF;
    EXPECT_EQ(device_->Opens(), 1);  // the driver's four handles share one claim
    EXPECT_TRUE(Zt().sendCommand(user, kReset.data(), 3));
    ASSERT_TRUE(recorder_.Wait(true, 1));
    EXPECT_EQ(recorder_.First(true), kResetComplete);
    Bytes acl = Acl(0x0002, 600, 4);
    controller_->SetAclLoopback(true);
    EXPECT_TRUE(Zt().sendData(user, acl.data(), static_cast<int>(acl.size())));
    ASSERT_TRUE(recorder_.Wait(false, 1));
    EXPECT_EQ(recorder_.First(false), acl);
}

TEST_F(UsbZtUsb3Test, UsbErrorStopsTheCsrDriver) {
    int result = Init("CSR0_");
    ASSERT_GE(result, 0);
    int user = result & 0xFF;
    // A completed reset first shows that the driver was working, so the refused command at the end
    // can be put down to the queued error.
    EXPECT_TRUE(Zt().sendCommand(user, kReset.data(), 3));
    ASSERT_TRUE(recorder_.Wait(true, 1));
    device_->QueueInStatus(device_->info().endpoints.eventIn, usbdev::TransferStatus::kError);
    // The driver closes its device: the controller is released and handed back.
    ASSERT_TRUE(device_->WaitFor([&] { return !device_->IsOpen(); }));
    EXPECT_TRUE(device_->KernelDriverBound(0));
    EXPECT_FALSE(Zt().sendCommand(user, kReset.data(), 3));
}

// The CSR SCO echo: the rate's alternate setting, SCO buffers read from the
// isochronous IN endpoint and the driver's SCO writes sent isochronously.
TEST_F(UsbZtUsb3Test, CsrScoEchoStreamsIsochronously) {
    int result = Init("CSR0_");
    ASSERT_GE(result, 0);
    ASSERT_TRUE(Zt().setSco(8000, 0x0001, 1));
    // Interface 1 goes to alternate setting 1, whose isochronous packets hold 9 bytes in the
    // default endpoint table.
    EXPECT_EQ(device_->AltSettings(), (std::vector<std::pair<int, int>>{{1, 1}}));
    const usbdev::Endpoints& endpoints = device_->info().endpoints;
    Bytes buffer;
    // Each SCO packet is a 3-byte header (handle 0x0001 low byte first, then length 0x30 = 48) and
    // 48 bytes of the value i, 51 in all. Thirty of them make 1530 bytes.
    for (int i = 0; i < 30; ++i) {
        Bytes packet{0x01, 0x00, 0x30};
        packet.resize(51, static_cast<uint8_t>(i));
        buffer.insert(buffer.end(), packet.begin(), packet.end());
    }
    // Each piece is as large as one isochronous IN transfer, so SCO packets are cut across
    // transfers and have to be put together again.
    for (auto& piece : Pieces(buffer, 9 * usbdev::UsbSession::kScoPacketsPerTransfer)) {
        device_->QueueIn(endpoints.scoIn, piece);
    }
    ASSERT_TRUE(device_->WaitFor([&] { return !device_->IsoWrites().empty(); }));
    auto write = device_->IsoWrites().front();
    EXPECT_EQ(write.endpoint, endpoints.scoOut);
    EXPECT_EQ(write.data.size(), 1530u);
    // 1530 bytes at 9 per isochronous packet are exactly 170 packets, with no short one at the
    // end.
    EXPECT_EQ(write.packets, std::vector<uint32_t>(170, 9));
    EXPECT_EQ(Bytes(write.data.begin(), write.data.begin() + 3), (Bytes{0x01, 0x00, 0x30}));
    EXPECT_TRUE(Zt().setSco(0, 0x0001, 1));
}

TEST_F(UsbZtUsb3Test, ControllerThatCannotBeOpenedGivesItsReason) {
    device_->FailOpen(usbdev::kErrAccess);
    // Clears the output gathered so far, so that the lines compared below come from this Init
    // alone.
    common::test::Reset();
    EXPECT_EQ(Init("CSR0_"), ZT_TP_ERROR);
    // The driver reports only that no adapter was found; the actual cause, access denied, appears
    // in the output line.
    EXPECT_EQ(Zt().failureReason(), "no USB adapter found for CSR0");
    EXPECT_EQ(common::test::OutputLines(),
              std::vector<std::string>{"CSR0: USB device bus 1 port 2 (0a12:0001) cannot be opened: access denied "
                                       "(give the user access with a udev rule)"});
}

}  // namespace
