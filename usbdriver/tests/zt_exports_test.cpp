// zt_usb3.so loaded by name, as the transport bridge loads it: the busy flag,
// the results and HCI Reset end to end over simulated CSR and BTW devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/library.h"
#include "usbdriver/tests/test_support.h"
#include "zt_driver_common/tests/bound_exports.h"
#include "zt_driver_common/zt_transport_api.h"

namespace {

using namespace zt_test;

// The callbacks get only a packet and a length, so they reach the running test's recorder through
// this pointer. It has to stay set for as long as a driver may deliver packets.
Recorder* g_recorder = nullptr;
bool OnEvent(const uint8_t* p, int n) { return g_recorder->HandleEvent(nullptr, p, n); }
bool OnAcl(const uint8_t* p, int n) { return g_recorder->HandleData(nullptr, p, n); }
// Takes SCO packets as handled and records nothing.
bool OnSco(const uint8_t*, int) { return true; }

using Exports = zt::testing::BoundExports;

// The static is built on the first call, so one load and one set of bound pointers serve all the
// fixture's tests. This load is not freed here, and module state such as the busy flag therefore
// carries over from one test to the next.
const Exports& Zt() {
    static Exports e = [] {
        // The search folder is found from the address of os::LoadLibrary itself, that is, the
        // folder of the module which holds that function.
        os::AddModulePath(os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary)));
        os::Module m = os::LoadLibrary("zt_usb3.dll");
        EXPECT_NE(m, nullptr) << os::LastLoadError();
        return zt::testing::BindExports(m);
    }();
    return e;
}

// Copies just the characters and adds no terminating zero: "CSR0_" becomes five chars.
std::vector<char> Setting(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

class ExportsTest : public ::testing::Test {
protected:
    // The recorder is set before any test can initialise a driver. The first Zt() call loads the
    // module, and a missing initialise export ends the test here, before its body calls through a
    // null pointer.
    void SetUp() override {
        g_recorder = &recorder_;
        ASSERT_NE(Zt().initialise, nullptr);
    }
    // The order matters. The flag is cleared because it would outlive the test, zt_exit then
    // closes the devices and ends their readers, and only after that do the names and the recorder
    // go. With g_recorder cleared earlier, a late packet would be delivered through a null
    // pointer.
    void TearDown() override {
        Zt().lock(false);
        Zt().exit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        g_recorder = nullptr;
    }
    template <typename Device>
    std::shared_ptr<Device> Register(const std::string& name) {
        // Drops whatever is registered under the name, so that the driver opens this new device.
        // The caller shares ownership and can steer or inspect the device while the driver uses
        // it.
        auto device = std::make_shared<Device>();
        os::UnregisterDevice(name);
        EXPECT_TRUE(os::RegisterDevice(name, device));
        names_.push_back(name);
        return device;
    }
    // A result below zero is a failure. Otherwise the low byte is the user id for later sends and
    // the bits above it hold the analyser's start status.
    int Init(const std::string& setting) { return Zt().initialise(Setting(setting), OnEvent, OnAcl, OnSco); }

    TempInstall install_;
    Recorder recorder_;
    // Names that TearDown unregisters; a test that registers a device without Register adds its
    // name here itself.
    std::vector<std::string> names_;
};

TEST(ExportTable, SixteenNamesAndNoScoSend) {
    // Being a plain TEST, this has no fixture to load the module, so it sets the path, loads and
    // frees on its own.
    os::AddModulePath(os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary)));
    os::Module m = os::LoadLibrary("zt_usb3.dll");
    ASSERT_NE(m, nullptr);
    for (const char* name :
         {"zt_transport_initialise", "zt_transport_send_command", "zt_transport_send_data",
          "zt_transport_get_default_setting_string", "zt_transport_has_more_button", "zt_transport_show_more_dialog",
          "zt_transport_set_sco_bandwidth", "zt_start_test_case", "zt_end_test_case", "zt_log_verdict_description",
          "zt_lock", "zt_exit", "zt_unload_sniffer_api", "zt_transport_handle_event", "zt_transport_handle_data",
          "zt_transport_handle_sco"}) {
        EXPECT_NE(os::GetProcAddress(m, name), nullptr) << name;
    }
    // SCO can be received and given a bandwidth, but the module offers no export to send it.
    EXPECT_EQ(os::GetProcAddress(m, "zt_transport_send_sco"), nullptr);
    // Nothing of the core leaks out of the module.
    EXPECT_EQ(os::GetProcAddress(m, "_ZN2zt20transport_controller11GetInstanceEv"), nullptr);
    os::FreeLibrary(m);
}

TEST_F(ExportsTest, HciResetOverCsr0EndToEnd) {
    auto device = Register<sim::CsrDevice>("CSR0");
    // AddUser cuts the setting at the first underscore, so "CSR0_" opens the device registered as
    // "CSR0".
    int result = Init("CSR0_");
    ASSERT_GE(result, 0);
    // Only a controller's first AddUser tries to start the analyser; later ones put
    // kNoAnalyserStart into the result instead.
    EXPECT_EQ(result >> 8, 0);  // the analyser beside zt_usb3 started
    int user = result & 0xFF;
    EXPECT_TRUE(Zt().sendCommand(user, kReset.data(), 3));
    ASSERT_TRUE(recorder_.WaitEvents(1));
    EXPECT_EQ(recorder_.Events()[0], kResetComplete);
    Bytes acl = Acl(0x0001, 100, 2);
    // With loopback on, the device returns the packet it was sent, so one comparison covers both
    // the sending and the receiving path.
    device->controller().SetAclLoopback(true);
    EXPECT_TRUE(Zt().sendData(user, acl.data(), static_cast<int>(acl.size())));
    ASSERT_TRUE(recorder_.WaitAcl(1));
    EXPECT_EQ(recorder_.Acl()[0], acl);
}

TEST_F(ExportsTest, HciResetOverBtwusb0EndToEnd) {
    auto device = Register<sim::BtwDevice>("BTWUSB-0");
    int result = Init("BTWUSB-0_");
    ASSERT_GE(result, 0);
    int user = result & 0xFF;
    EXPECT_TRUE(Zt().sendCommand(user, kReset.data(), 3));
    ASSERT_TRUE(recorder_.WaitEvents(1));
    EXPECT_EQ(recorder_.Events()[0], kResetComplete);
    // The driver keeps four files open on this device while it is in use.
    EXPECT_EQ(device->OpenFiles(), 4u);
    // The third byte announces one parameter byte, yet the packet ends after its three header
    // bytes.
    Bytes shortCommand{0x03, 0x0C, 0x01};
    EXPECT_FALSE(Zt().sendCommand(user, shortCommand.data(), 3));  // refused by the length check
}

TEST_F(ExportsTest, DeviceMapMakesASimulatedDevice) {
    ::setenv("KV_DEVICE_MAP", "CSR77=sim;BTWUSB-77=sim-loopback", 1);
    // The device map makes these devices, not Register, so their names are noted by hand for
    // TearDown.
    names_.push_back("CSR77");
    names_.push_back("BTWUSB-77");
    int result = Init("CSR77_");
    ASSERT_GE(result, 0);
    EXPECT_TRUE(Zt().sendCommand(result & 0xFF, kReset.data(), 3));
    ASSERT_TRUE(recorder_.WaitEvents(1));
    EXPECT_EQ(Init("CSR78_"), -1);  // not mapped
    ::unsetenv("KV_DEVICE_MAP");
}

TEST_F(ExportsTest, BusyFlagHoldsOffEveryExportThatHonoursIt) {
    Register<sim::CsrDevice>("CSR1");
    // Without an underscore AddUser gives up before it makes a driver, even though CSR1 is
    // registered.
    EXPECT_EQ(Init("CSR1"), ZT_TP_ERROR);
    int user = Init("CSR1_") & 0xFF;
    EXPECT_EQ(Zt().defaultSetting(), "VROUSB_CSR0_");
    EXPECT_EQ(Zt().showMore("VROUSB_CSR3_"), "VROUSB_CSR3_");
    EXPECT_FALSE(Zt().hasMore());
    EXPECT_TRUE(Zt().lock(true));
    // While the flag is set, initialise answers busy, the exports that return a string give an
    // empty one and the bool ones give false.
    EXPECT_EQ(Init("CSR1_"), ZT_TP_BUSY);
    EXPECT_FALSE(Zt().sendCommand(user, kReset.data(), 3));
    Bytes acl = Acl(1, 1, 0);
    EXPECT_FALSE(Zt().sendData(user, acl.data(), 5));
    EXPECT_EQ(Zt().defaultSetting(), "");
    EXPECT_EQ(Zt().showMore("VROUSB_CSR3_"), "");
    EXPECT_FALSE(Zt().setSco(8000, 1, 1));
    EXPECT_FALSE(Zt().handleSco(acl.data(), 5));
    // zt_exit is not held off by the flag: it succeeds while the lock is still on.
    EXPECT_TRUE(Zt().exit());
    // zt_lock answers with the state just set, hence true for lock(true) above and false here.
    EXPECT_FALSE(Zt().lock(false));
    int again = Init("CSR1_");
    EXPECT_GE(again, 0);
    EXPECT_NE(again & 0xFF, user);  // ids go on after zt_exit
}

// A device whose open takes the busy flag, as another thread's zt_lock(true)
// during an initialisation would.
class LockingDevice final : public os::DeviceNode {
public:
    explicit LockingDevice(std::shared_ptr<sim::CsrDevice> inner) : inner_(std::move(inner)) {}
    // Open is called from within AddUser, so the flag is set while zt_transport_initialise is
    // still running. The inner device then opens as usual and the initialisation can succeed.
    uint32_t Open(uint64_t file, uint32_t access, uint32_t share) override {
        Zt().lock(true);
        return inner_->Open(file, access, share);
    }
    void Submit(uint64_t file, std::shared_ptr<os::IoRequest> request) override { inner_->Submit(file, request); }
    void Cancelled(uint64_t file) override { inner_->Cancelled(file); }
    void Close(uint64_t file) override { inner_->Close(file); }

private:
    std::shared_ptr<sim::CsrDevice> inner_;
};

TEST_F(ExportsTest, InitialiseClearsALockTakenWhileItRan) {
    os::UnregisterDevice("CSR2");
    ASSERT_TRUE(os::RegisterDevice("CSR2", std::make_shared<LockingDevice>(std::make_shared<sim::CsrDevice>())));
    names_.push_back("CSR2");
    EXPECT_GE(Init("CSR2_"), 0);
    // A non-empty string shows that initialise leaves the flag clear at its end, even when someone
    // else set it meanwhile.
    EXPECT_EQ(Zt().defaultSetting(), "VROUSB_CSR0_");  // not busy any more
}

// A device whose open throws, as a fault deep in an initialisation would.
class ThrowingDevice final : public os::DeviceNode {
public:
    // The exception leaves through OpenConnection and AddUser; the test below expects the export
    // to turn it into ZT_TP_ERROR and a failure text.
    uint32_t Open(uint64_t, uint32_t, uint32_t) override { throw std::runtime_error("device fault"); }
    // No open ever succeeds on this device, so there is no file for the remaining calls to act on.
    void Submit(uint64_t, std::shared_ptr<os::IoRequest>) override {}
    void Cancelled(uint64_t) override {}
    void Close(uint64_t) override {}
};

TEST_F(ExportsTest, InitialiseThatThrowsClearsTheBusyFlag) {
    os::UnregisterDevice("CSR3");
    ASSERT_TRUE(os::RegisterDevice("CSR3", std::make_shared<ThrowingDevice>()));
    names_.push_back("CSR3");
    EXPECT_EQ(Init("CSR3_"), ZT_TP_ERROR);
    EXPECT_EQ(Zt().failureReason(), "the initialisation failed: device fault");
    EXPECT_EQ(Zt().defaultSetting(), "VROUSB_CSR0_");  // not busy
    Register<sim::CsrDevice>("CSR4");
    EXPECT_GE(Init("CSR4_"), 0);
    // A successful initialisation also wipes the reason left by the failed one before it.
    EXPECT_EQ(Zt().failureReason(), "");
}

TEST_F(ExportsTest, FailureReasonNamesTheDevice) {
    EXPECT_EQ(Init("CSR998_"), ZT_TP_ERROR);
    // The reason carries the device name as cut from the setting, without the underscore.
    EXPECT_EQ(Zt().failureReason(), "no USB adapter found for CSR998");
    EXPECT_EQ(Init("BTWUSB-997_"), ZT_TP_ERROR);
    EXPECT_EQ(Zt().failureReason(), "no USB adapter found for BTWUSB-997");
}

// zt_exit while a command send is held inside the driver: the send returns
// and the device is closed (both readers ended), for each kind of device.
TEST_F(ExportsTest, ExitStopsADriverWhoseSendIsHeld) {
    struct Row {
        const char* name;
        // The request code that carries an HCI command, which differs between the two kinds of
        // device; HoldRequests uses it to hold back just the command.
        uint32_t commandKey;
    };
    const Row rows[] = {{"CSR5", vendor::csr::kSendHciCommand}, {"BTWUSB-5", vendor::btw::kSendHciCommand}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<sim::SimDevice> device;
        // A prefix test: rfind with position 0 can match only at the start, so "CSR5" gives 0 and
        // "BTWUSB-5" gives npos.
        if (std::string(row.name).rfind("CSR", 0) == 0) {
            device = Register<sim::CsrDevice>(row.name);
        } else {
            device = Register<sim::BtwDevice>(row.name);
        }
        int result = Init(std::string(row.name) + "_");
        ASSERT_GE(result, 0);
        // Requests may already be pending before any send, so the wait below looks for a count
        // above this one, not above zero.
        const size_t idle = device->PendingRequests();
        device->HoldRequests(row.commandKey, true);
        auto send = std::async(std::launch::async, [&] { return Zt().sendCommand(result & 0xFF, kReset.data(), 3); });
        // Polls for at most 1000 short sleeps until the send is really inside the device. Calling
        // zt_exit sooner might find no blocked send and prove nothing.
        for (int i = 0; i < 1000 && device->PendingRequests() <= idle; ++i) os::clock::Sleep(1);
        ASSERT_GT(device->PendingRequests(), idle);
        auto exit = std::async(std::launch::async, [] { return Zt().exit(); });
        ASSERT_EQ(exit.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_TRUE(exit.get());
        ASSERT_EQ(send.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        // The held command ended because the device was closed, not because the device took it, so
        // the send reports failure.
        EXPECT_FALSE(send.get());
        EXPECT_EQ(device->OpenFiles(), 0u);
        EXPECT_EQ(device->PendingRequests(), 0u);
    }
}

// A device that refuses every open and counts how many initialisations are
// inside its open at once.
class CountingDevice final : public os::DeviceNode {
public:
    uint32_t Open(uint64_t, uint32_t, uint32_t) override {
        int now = ++inside_;
        int seen = most_.load();
        // Raises most_ to now unless it is already as high. A failed exchange reloads seen, so the
        // loop ends once this thread has stored its value or another stored one at least as large.
        // With two callers inside, now is 2 and most_ goes from 1 to 2.
        while (now > seen && !most_.compare_exchange_weak(seen, now)) {
        }
        ++opens_;
        // Gives the other thread a chance to run while this one is still counted as inside, which
        // makes an overlap easier to catch.
        std::this_thread::yield();
        --inside_;
        return os::kErrorFileNotFound;
    }
    void Submit(uint64_t, std::shared_ptr<os::IoRequest>) override {}
    void Cancelled(uint64_t) override {}
    void Close(uint64_t) override {}
    static int Most() { return most_.load(); }
    static int Opens() { return opens_.load(); }

private:
    // Static because the two threads open two different CountingDevice objects, and an overlap
    // between them shows only in shared counts.
    static inline std::atomic<int> inside_{0};
    static inline std::atomic<int> most_{0};
    static inline std::atomic<int> opens_{0};
};

// Two threads initialise at once, again and again: the busy flag lets one in
// at a time and the other hears busy.
TEST_F(ExportsTest, TwoInitialisationsAtOnceAreKeptApart) {
    for (const char* name : {"CSR6", "CSR7"}) {
        os::UnregisterDevice(name);
        ASSERT_TRUE(os::RegisterDevice(name, std::make_shared<CountingDevice>()));
        names_.push_back(name);
    }
    std::atomic<int> busy{0};
    std::atomic<int> failed{0};
    auto run = [&](const char* setting) {
        for (int i = 0; i < 100; ++i) {
            int result = Init(setting);
            if (result == ZT_TP_BUSY) ++busy;
            if (result == ZT_TP_ERROR) ++failed;
        }
    };
    std::thread a(run, "CSR6_");
    std::thread b(run, "CSR7_");
    a.join();
    b.join();
    EXPECT_EQ(failed.load() + busy.load(), 200);
    // Each failed initialisation opened its device once, and a call that heard busy reached no
    // device at all.
    EXPECT_EQ(CountingDevice::Opens(), failed.load());
    EXPECT_EQ(CountingDevice::Most(), 1);
    EXPECT_EQ(Zt().defaultSetting(), "VROUSB_CSR0_");  // the flag is clear again
}

TEST_F(ExportsTest, HandleExportsFeedTheAnalyserOnly) {
    // The controller's HandleEvent and HandleData log the packet first and return false when no
    // driver comes with it, so false is the normal answer here.
    EXPECT_FALSE(Zt().handleEvent(kResetComplete.data(), 6));
    EXPECT_FALSE(Zt().handleData(kResetComplete.data(), 6));
    EXPECT_FALSE(Zt().handleSco(kResetComplete.data(), 6));
    Zt().start("TC", "GATT");
    Zt().verdict("text", 0);
    Zt().end("TC", 0);
    EXPECT_TRUE(Zt().unloadSniffer());
}

}  // namespace
