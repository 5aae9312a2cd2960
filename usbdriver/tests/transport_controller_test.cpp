// The transport controller: users, ids, routing and the analyser.
#include "usbdriver/transport_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/library.h"
#include "usbdriver/tests/sco_test_support.h"
#include "usbdriver/tests/test_support.h"

namespace {

using namespace zt_test;

// Plain-function callbacks record into one of two slots.
Recorder* g_slots[2] = {};
// AddUser takes plain functions without a context argument, so the slot number is built into the
// function and the recorder is found through g_slots. The driver argument is null because these
// callbacks are not told which driver was reading.
bool Event0(const uint8_t* p, int n) { return g_slots[0]->HandleEvent(nullptr, p, n); }
bool Acl0(const uint8_t* p, int n) { return g_slots[0]->HandleData(nullptr, p, n); }
bool Event1(const uint8_t* p, int n) { return g_slots[1]->HandleEvent(nullptr, p, n); }
bool Acl1(const uint8_t* p, int n) { return g_slots[1]->HandleData(nullptr, p, n); }
bool Sco(const uint8_t*, int) { return true; }

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_slots[0] = &first_;
        g_slots[1] = &second_;
    }
    void TearDown() override {
        // The controller goes first so that its drivers stop before their devices are unregistered
        // and the slots cleared. A reader still running after that would call through a null slot.
        controller_.reset();
        for (const auto& name : names_) os::UnregisterDevice(name);
        g_slots[0] = g_slots[1] = nullptr;
    }
    // A registered simulated device; returns its name.
    std::string AddCsr(std::shared_ptr<sim::CsrDevice>* out = nullptr) {
        auto device = std::make_shared<sim::CsrDevice>();
        std::string name = UniqueName("CSR");
        os::RegisterDevice(name, device);
        names_.push_back(name);
        if (out != nullptr) *out = device;
        return name;
    }
    // The result is -1 on failure, otherwise the user id in the low byte plus 256 times the
    // analyser start status. Tests that only want the id mask it with 0xFF. The device name is the
    // part of the setting before the underscore.
    int Add(const std::string& setting, int slot = 0) {
        return controller_->AddUser(setting, slot == 0 ? Event0 : Event1, slot == 0 ? Acl0 : Acl1, Sco);
    }
    // The analyser stand-in, by the bare name the loader finds beside the test.
    static std::string AnalyserPath() { return "SnifferAPI.dll"; }

    TempInstall install_{kAllTransportLines};
    Recorder first_;
    Recorder second_;
    std::vector<std::string> names_;
    // The default library name does not exist, so tests on this fixture run without an analyser
    // unless they build another controller.
    std::unique_ptr<zt::transport_controller> controller_ =
        std::make_unique<zt::transport_controller>("no_such_analyser.dll");
};

// Status 6 adds 6 * 256 = 1536, so the first two users get 1536 and 1537. State 1 is what the
// tests see when the analyser is off, and 2 when it has started.
TEST_F(ControllerTest, AbsentAnalyserGivesStatusSixOnEverySuccess) {
    std::string name = AddCsr();
    EXPECT_EQ(Add(name + "_"), 0 + 1536);
    EXPECT_EQ(controller_->AnalyserState(), 1);
    EXPECT_TRUE(install_.Logged("AddUser() - found " + name + " USB. PV status 6"));
    EXPECT_EQ(Add(AddCsr() + "_"), 1 + 1536);
}

// The refusal comes before an id is taken, so the next user still gets 0.
TEST_F(ControllerTest, SettingWithoutSeparatorUsesNoId) {
    EXPECT_EQ(Add("CSR0"), -1);
    EXPECT_TRUE(install_.Logged("AddUser() - no USB adapter found for CSR0"));
    EXPECT_EQ(Add(AddCsr() + "_") & 0xFF, 0);
}

// CSR998 is a well-formed name that is never registered, because UniqueName stops at 899. Opening
// it fails after an id was taken, so three failures use up 0, 1 and 2.
TEST_F(ControllerTest, FailedOpensUseIds) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Add("CSR998_"), -1);
    EXPECT_EQ(Add(AddCsr() + "_") & 0xFF, 3);
}

// The list covers an unknown prefix, missing digits, four digits, lower case, path parts, a letter
// among the digits and a space. They are rejected before an id is taken, unlike a well-formed name
// that fails to open.
TEST_F(ControllerTest, DeviceNamesOutsideTheGrammarAreRefusedWithoutAnId) {
    for (const char* setting : {"PhysicalDrive0_", "CSR_", "CSR1234_", "csr0_", "..\\CSR0_", "/dev/sda_",
                                "BTWUSB-_BTWUSB", "BTWUSB-1a_", "CSR0 _"}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(Add(setting), -1);
    }
    EXPECT_EQ(Add(AddCsr() + "_") & 0xFF, 0);
}

// Only the part before the first underscore names the device, so both settings mean the same user.
// The second call opens nothing and swaps the callbacks, and the injected event reaches only the
// new recorder.
TEST_F(ControllerTest, SameDeviceNameRefreshesTheUsersCallbacks) {
    std::shared_ptr<sim::CsrDevice> device;
    std::string name = AddCsr(&device);
    int first = Add(name + "_");
    int second = Add(name + "_more_", 1);
    EXPECT_EQ(first & 0xFF, second & 0xFF);
    EXPECT_EQ(device->Opens(), 1u);
    EXPECT_EQ(controller_->UserCount(), 1u);
    device->controller().InjectEvent(kResetComplete);
    ASSERT_TRUE(second_.WaitEvents(1));
    EXPECT_TRUE(first_.Events().empty());
}

// Two devices are active at once with different traffic: the ACL packet enters at b, and the reset
// sent to a brings back its completion event. The empty lists at the end show that nothing crossed
// over.
TEST_F(ControllerTest, TrafficGoesToTheUserOfTheReadingDriver) {
    std::shared_ptr<sim::CsrDevice> a;
    std::shared_ptr<sim::CsrDevice> b;
    int idA = Add(AddCsr(&a) + "_", 0) & 0xFF;
    int idB = Add(AddCsr(&b) + "_", 1) & 0xFF;
    ASSERT_NE(idA, idB);
    Bytes aclB = Acl(0x0002, 9, 4);
    b->controller().InjectAcl(aclB);
    EXPECT_TRUE(controller_->SendCommand(idA, kReset.data(), 3));
    ASSERT_TRUE(first_.WaitEvents(1));
    ASSERT_TRUE(second_.WaitAcl(1));
    EXPECT_EQ(first_.Events()[0], kResetComplete);
    EXPECT_EQ(second_.Acl()[0], aclB);
    EXPECT_TRUE(second_.Events().empty());
    EXPECT_TRUE(first_.Acl().empty());
}

TEST_F(ControllerTest, SendsReportWhetherTheDeviceTookThePacket) {
    std::shared_ptr<sim::CsrDevice> device;
    int id = Add(AddCsr(&device) + "_") & 0xFF;
    Bytes acl = Acl(1, 4, 0);
    EXPECT_TRUE(controller_->SendData(id, acl.data(), 8));
    // No user has the next id, so the send fails without reaching a driver.
    EXPECT_FALSE(controller_->SendCommand(id + 1, kReset.data(), 3));
    device->FailNextRequest(vendor::csr::kSendHciCommand, os::io::kErrorGenFailure);
    EXPECT_FALSE(controller_->SendCommand(id, kReset.data(), 3));
    // The driver stopped: later sends fail too.
    EXPECT_FALSE(controller_->SendData(id, acl.data(), 8));
}

// A user whose driver has stopped is replaced, not refreshed as a running one would be. The device
// is therefore opened a second time and the user gets a new id.
TEST_F(ControllerTest, StoppedDriverIsReopenedByTheNextAddUser) {
    std::shared_ptr<sim::CsrDevice> device;
    std::string name = AddCsr(&device);
    int id = Add(name + "_") & 0xFF;
    device->FailNextRequest(vendor::csr::kSendHciCommand, os::io::kErrorGenFailure);
    EXPECT_FALSE(controller_->SendCommand(id, kReset.data(), 3));
    int again = Add(name + "_") & 0xFF;
    EXPECT_NE(again, id);
    EXPECT_EQ(device->Opens(), 2u);
    EXPECT_TRUE(controller_->SendCommand(again, kReset.data(), 3));
    ASSERT_TRUE(first_.WaitEvents(1));
}

TEST_F(ControllerTest, IdsWrapAtTwoHundredFiftySixSkippingLiveUsers) {
    int live = Add(AddCsr() + "_") & 0xFF;
    EXPECT_EQ(live, 0);
    // 255 failed opens use up ids 1 to 255, and the next would be 256, which wraps to 0.
    for (int i = 1; i < 256; ++i) ASSERT_EQ(Add("CSR997_"), -1);
    // The counter is back at 0, which a live user holds.
    int next = Add(AddCsr() + "_") & 0xFF;
    EXPECT_EQ(next, 1);
}

// Without an underscore the setting yields no user, yet the existing ones are removed before the
// call fails. A caller must not take -1 to mean that nothing changed.
TEST_F(ControllerTest, CsrusbSettingRemovesEveryUserEvenWhenItFails) {
    Add(AddCsr() + "_");
    Add(AddCsr() + "_");
    ASSERT_EQ(controller_->UserCount(), 2u);
    EXPECT_EQ(Add("CSRUSB"), -1);
    EXPECT_EQ(controller_->UserCount(), 0u);
}

// The setting CSRUSB with an underscore gives a user that accepts commands, data and SCO settings
// although no device was registered.
TEST_F(ControllerTest, PassthroughUserSendsWithoutADevice) {
    int id = Add("CSRUSB_") & 0xFF;
    ASSERT_GE(id, 0);
    EXPECT_TRUE(controller_->SendCommand(id, kReset.data(), 3));
    Bytes acl = Acl(1, 4, 0);
    EXPECT_TRUE(controller_->SendData(id, acl.data(), 8));
    EXPECT_TRUE(controller_->SetScoBandwidth(8000, 1, 1));
}

// The id counter belongs to the controller and survives Exit, so the same device comes back as
// user 1.
TEST_F(ControllerTest, ExitClosesDevicesAndIdsGoOn) {
    std::shared_ptr<sim::CsrDevice> device;
    std::string name = AddCsr(&device);
    EXPECT_EQ(Add(name + "_") & 0xFF, 0);
    EXPECT_TRUE(controller_->Exit());
    EXPECT_EQ(device->OpenFiles(), 0u);
    EXPECT_EQ(controller_->UserCount(), 0u);
    EXPECT_EQ(Add(name + "_") & 0xFF, 1);
}

// Without a driver there is no user to route to, so all three handlers return false.
TEST_F(ControllerTest, NullDriverTrafficIsOnlyLogged) {
    EXPECT_FALSE(controller_->HandleEvent(nullptr, kResetComplete.data(), 6));
    EXPECT_FALSE(controller_->HandleData(nullptr, kResetComplete.data(), 6));
    EXPECT_FALSE(controller_->HandleSco(nullptr, kResetComplete.data(), 6));
}

// The call carries no user id: it fails while there are no users and then goes to the passthrough
// user.
TEST_F(ControllerTest, ScoBandwidthGoesToTheFirstUser) {
    EXPECT_FALSE(controller_->SetScoBandwidth(8000, 1, 1));  // no user
    Add("CSRUSB_");
    EXPECT_TRUE(controller_->SetScoBandwidth(8000, 1, 1));
}

zt::transport_controller* g_exiting = nullptr;
// The event is recorded only after Exit has returned. A test that waits for the event can
// therefore check the emptied user list straight away.
bool ExitFromReader(const uint8_t* p, int n) {
    g_exiting->Exit();  // ends the transport on the driver's own reader thread
    return g_slots[0]->HandleEvent(nullptr, p, n);
}

// A reader thread cannot wait for its own end, so Exit called from a callback removes the user at
// once and leaves the deletion for later. The device may be checked for open files only after
// WaitForDriverDeletes.
TEST_F(ControllerTest, CallbackMayEndTheTransportOnItsReaderThread) {
    std::shared_ptr<sim::CsrDevice> device;
    g_exiting = controller_.get();
    // AddUser is called directly because Add offers only the plain slot callbacks.
    int id = controller_->AddUser(AddCsr(&device) + "_", ExitFromReader, Acl0, Sco) & 0xFF;
    EXPECT_TRUE(controller_->SendCommand(id, kReset.data(), 3));
    ASSERT_TRUE(first_.WaitEvents(1));
    EXPECT_EQ(controller_->UserCount(), 0u);
    // The driver is deleted by a helper thread once its reader has returned.
    EXPECT_TRUE(zt::WaitForDriverDeletes(10000));
    EXPECT_EQ(device->OpenFiles(), 0u);
    g_exiting = nullptr;
}

// The values 0 and 2 change places, 1, 3 and 4 stay as they are, and the values outside that
// range, 7 and -1, become 4.
TEST(AnalyserVerdict, Translation) {
    const std::pair<int, int> cases[] = {{0, 2}, {1, 1}, {2, 0}, {3, 3}, {4, 4}, {7, 4}, {-1, 4}};
    for (const auto& [verdict, analyser] : cases) {
        SCOPED_TRACE(verdict);
        EXPECT_EQ(zt::transport_controller::AnalyserVerdict(verdict), analyser);
    }
}

// The analyser library these tests load writes a text line per call to the file named by
// KV_SNIFFER_CAPTURE. Tests compare those lines to see which calls were made and in what order.
class AnalyserTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        capture_ = install_.root() + "/capture.txt";
        ::setenv("KV_SNIFFER_CAPTURE", capture_.c_str(), 1);
        // Built after the variable is set, so the path is known before the first AddUser starts
        // the analyser.
        controller_ = std::make_unique<zt::transport_controller>(AnalyserPath());
    }
    void TearDown() override {
        // The controller is destroyed in here, and only then is the variable removed.
        ControllerTest::TearDown();
        ::unsetenv("KV_SNIFFER_CAPTURE");
    }
    // A file that was never created reads as an empty list, which is how tests show that no call
    // was made.
    std::vector<std::string> Capture() {
        std::ifstream in(capture_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Matching(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& line : Capture()) {
            // rfind with position 0 can match only at the start of the line.
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    std::string capture_;
};

// Here the call that tried the start succeeds with status 0, so nothing is added to the id.
TEST_F(AnalyserTest, StartedAnalyserGivesThePlainId) {
    EXPECT_EQ(Add(AddCsr() + "_"), 0);
    EXPECT_EQ(controller_->AnalyserState(), 2);
    EXPECT_EQ(Capture().front(), "Initialize");
}

// The analyser start status rides on the success of the call that tried the
// start, coded 0xFF when it would not fit or would make the result negative; a
// failed start keeps the analyser off, and later calls carry status 6.
TEST_F(AnalyserTest, FailedStartStatusIsAddedToTheId) {
    struct Case {
        const char* status;
        int added;
    };
    // The largest status that fits is 8388607: times 256 it is 2147483392, and adding the highest
    // id, 255, gives exactly the largest 32-bit int. One more would overflow, so it is coded as
    // 0xFF * 256 = 65280, as negative values are.
    const Case cases[] = {{"0", 0}, {"5", 5 * 256}, {"255", 255 * 256}, {"8388607", 8388607 * 256},
                          {"8388608", 0xFF * 256}, {"-1", 0xFF * 256}, {"-2", 0xFF * 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ::setenv("KV_SNIFFER_INIT_STATUS", c.status, 1);
        // A new controller counts ids from 0 and tries the start again, so each row's first result
        // is the added status alone.
        controller_.reset();
        controller_ = std::make_unique<zt::transport_controller>(AnalyserPath());
        int result = Add(AddCsr() + "_");
        EXPECT_EQ(result, c.added);
        EXPECT_EQ(controller_->AnalyserState(), c.added == 0 ? 2 : 1);
        // This holds for the row with status 0 as well: although the analyser is running there,
        // the second call tried no start and carries 6.
        EXPECT_EQ(Add(AddCsr() + "_"), 1 + 1536);  // no start attempted
    }
    ::unsetenv("KV_SNIFFER_INIT_STATUS");
}

// The library loads but one of the expected functions is missing, so it counts as absent: status
// 6, state 1, and no call even to the functions it has. Commands and events still flow.
TEST_F(AnalyserTest, LibraryLackingANameIsNeverCalled) {
    controller_ = std::make_unique<zt::transport_controller>("SnifferAPI_lacking.dll");
    int id = Add(AddCsr() + "_");
    EXPECT_EQ(id, 0 + 1536);
    EXPECT_EQ(controller_->AnalyserState(), 1);
    controller_->TestCaseStarted("TC", nullptr);
    EXPECT_TRUE(controller_->SendCommand(id & 0xFF, kReset.data(), 3));
    ASSERT_TRUE(first_.WaitEvents(1));
    controller_->TestCaseEnded("TC", 0);
    EXPECT_TRUE(Capture().empty());
}

// Only the exact three-byte reset opens the marker. The first packet has the same opcode bytes 03
// 0C but is four bytes long and is passed over. Of the two real resets only the first opens a test
// case.
TEST_F(AnalyserTest, FirstResetOpensTheResetTestCaseOnce) {
    int id = Add(AddCsr() + "_") & 0xFF;
    Bytes longReset{0x03, 0x0C, 0x00, 0x00};
    controller_->SendCommand(id, longReset.data(), 4);
    EXPECT_TRUE(Matching("TestCaseStarted").empty());
    controller_->SendCommand(id, kReset.data(), 3);
    controller_->SendCommand(id, kReset.data(), 3);
    EXPECT_EQ(Matching("TestCaseStarted"),
              std::vector<std::string>{"TestCaseStarted name=Unknown (HCI Reset) profile=(none)"});
    EXPECT_EQ(controller_->TestCaseName(), "Unknown (HCI Reset)");
}

// The automatic marker is only for traffic outside a test case, so TC_1 stays the only start.
TEST_F(AnalyserTest, ResetAfterATestCaseStartOpensNothing) {
    int id = Add(AddCsr() + "_") & 0xFF;
    controller_->TestCaseStarted("TC_1", "GATT");
    controller_->SendCommand(id, kReset.data(), 3);
    EXPECT_EQ(Matching("TestCaseStarted"), std::vector<std::string>{"TestCaseStarted name=TC_1 profile=GATT"});
}

// The same three bytes that open the marker for a device user do nothing for a passthrough user.
TEST_F(AnalyserTest, PassthroughUserKeepsTheResetMarkerClosed) {
    int id = Add("CSRUSB_") & 0xFF;
    controller_->SendCommand(id, kReset.data(), 3);
    EXPECT_TRUE(Matching("TestCaseStarted").empty());
}

// Direction 0 is sent and 1 is received; type 0 is a command, 1 an event and 2 ACL data. Each
// reply is waited for before the next packet goes out, which fixes the order of the lines. The
// last one comes from a null driver and is logged although it reaches no user.
TEST_F(AnalyserTest, EveryPacketIsLoggedWithDirectionAndType) {
    std::shared_ptr<sim::CsrDevice> device;
    int id = Add(AddCsr(&device) + "_") & 0xFF;
    controller_->TestCaseStarted("TC", nullptr);
    controller_->SendCommand(id, kReset.data(), 3);
    ASSERT_TRUE(first_.WaitEvents(1));
    Bytes acl = Acl(1, 2, 0);
    controller_->SendData(id, acl.data(), 6);
    device->controller().InjectAcl(acl);
    ASSERT_TRUE(first_.WaitAcl(1));
    controller_->HandleEvent(nullptr, kResetComplete.data(), 6);
    auto lines = Matching("LogHci");
    std::vector<std::string> heads;
    // The line is cut before its length so that only direction and type are compared.
    for (const auto& line : lines) heads.push_back(line.substr(0, line.find(" len=")));
    EXPECT_EQ(heads, (std::vector<std::string>{"LogHci dir=0 type=0", "LogHci dir=1 type=1", "LogHci dir=0 type=2",
                                               "LogHci dir=1 type=2", "LogHci dir=1 type=1"}));
    EXPECT_NE(lines[0].find("data=03 0C 00"), std::string::npos);
}

// A null name or "NO NAME" stands for the test case that was started, while "Other" is used as
// given. The profile "Unknown Profile" is passed on as none. End verdicts are translated, 0 to 2,
// 7 to 4 and 2 to 0, and a null description is still logged.
TEST_F(AnalyserTest, MarkersNamesProfilesAndVerdicts) {
    Add(AddCsr() + "_");
    controller_->TestCaseStarted("TC_GATT_1", "Unknown Profile");
    controller_->TestCaseEnded("NO NAME", 0);
    controller_->TestCaseEnded(nullptr, 7);
    controller_->TestCaseEnded("Other", 2);
    controller_->LogVerdictDescription("why", 1);
    controller_->LogVerdictDescription(nullptr, 3);
    EXPECT_EQ(Matching("TestCaseStarted"), std::vector<std::string>{"TestCaseStarted name=TC_GATT_1 profile=(none)"});
    auto ended = Matching("TestCaseEnded");
    ASSERT_EQ(ended.size(), 3u);
    // The duration after ms= varies from run to run, so only the text before it is compared.
    EXPECT_EQ(ended[0].rfind("TestCaseEnded name=TC_GATT_1 verdict=2 ms=", 0), 0u);
    EXPECT_EQ(ended[1].rfind("TestCaseEnded name=TC_GATT_1 verdict=4 ms=", 0), 0u);
    EXPECT_EQ(ended[2].rfind("TestCaseEnded name=Other verdict=0 ms=", 0), 0u);
    auto verdicts = Matching("LogVerdictDescription");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_NE(verdicts[0].find("verdict=1"), std::string::npos);
    EXPECT_NE(verdicts[0].find("text=why"), std::string::npos);
    EXPECT_NE(verdicts[1].find("verdict=3"), std::string::npos);
}

// 99 characters remain of the 150 given; the rest is dropped without an error.
TEST_F(AnalyserTest, LongTestCaseNamesAreKeptToNinetyNineCharacters) {
    Add(AddCsr() + "_");
    std::string name(150, 'n');
    controller_->TestCaseStarted(name.c_str(), nullptr);
    EXPECT_EQ(controller_->TestCaseName(), std::string(99, 'n'));
}

TEST_F(AnalyserTest, UnloadStopsEveryAnalyserCall) {
    int id = Add(AddCsr() + "_") & 0xFF;
    // Adding the user has already logged some lines, so the check is that the number stops
    // growing.
    size_t before = Capture().size();
    EXPECT_TRUE(controller_->UnloadSnifferApi());
    EXPECT_EQ(controller_->AnalyserState(), 1);
    controller_->SendCommand(id, kReset.data(), 3);
    // The event shows that the reader handled traffic after the unload, so the unchanged count
    // covers received packets too.
    ASSERT_TRUE(first_.WaitEvents(1));
    controller_->TestCaseStarted("TC", nullptr);
    EXPECT_EQ(Capture().size(), before);
}

// The analyser path's diagnostics are detail lines of the transport log.
TEST_F(ControllerTest, AnalyserDiagnosticsAreLogged) {
    struct Row {
        const char* library;
        const char* line;
    };
    // The rows take the load to three different ends: no such file, a file without one of the
    // functions, and a full load that reports its version.
    const Row rows[] = {
        {"no_such_analyser.dll", "Failed to load DLL, status 126"},
        {"SnifferAPI_lacking.dll", "Failed to locate SnifferLogVerdictDescription"},
        {"SnifferAPI.dll", "Sniffer is Kolvane capture version 1.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library);
        controller_ = std::make_unique<zt::transport_controller>(row.library);
        Add(AddCsr() + "_");
        EXPECT_TRUE(install_.Logged(row.line));
    }
}

// The unload is remembered although nothing was loaded yet. The first AddUser would otherwise
// start the analyser, so status 6 and an empty capture show that it did not try.
TEST_F(AnalyserTest, UnloadBeforeTheFirstUserKeepsTheAnalyserOff) {
    EXPECT_TRUE(controller_->UnloadSnifferApi());
    EXPECT_EQ(controller_->AnalyserState(), 1);
    EXPECT_EQ(Add(AddCsr() + "_"), 0 + 1536);  // no start attempted
    EXPECT_EQ(controller_->AnalyserState(), 1);
    EXPECT_TRUE(Capture().empty());
}

TEST_F(AnalyserTest, TheLoadedFileIsLogged) {
    Add(AddCsr() + "_");
    // The address of a function identifies the module whose folder is wanted. The returned folder
    // already ends with a separator, as the file name is appended directly.
    const std::string folder = os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary));
    // The requested name ends in .dll, while the file found beside the loading code ends in .so.
    EXPECT_TRUE(install_.Logged("Protocol analyser loaded from " + folder + "SnifferAPI.so"));
}

// Readers log every received event to the analyser while it is unloaded:
// the unload waits for the calls inside the library, and none follows it.
TEST_F(AnalyserTest, UnloadWhileReadersLog) {
    int id = Add(AddCsr() + "_") & 0xFF;
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load()) controller_->SendCommand(id, kReset.data(), 3);
    });
    // Twenty events make sure the reader is busy logging when the unload comes.
    ASSERT_TRUE(first_.WaitEvents(20));
    EXPECT_TRUE(controller_->UnloadSnifferApi());
    // The count is taken after the unload, so the next 20 events must have arrived without the
    // analyser.
    const size_t events = first_.Events().size();
    ASSERT_TRUE(first_.WaitEvents(events + 20));  // traffic goes on without the analyser
    stop = true;
    // The sender has to finish before the lines are counted, so that the last send is the only
    // command between the two counts.
    sender.join();
    const size_t logged = Capture().size();
    controller_->SendCommand(id, kReset.data(), 3);
    EXPECT_EQ(Capture().size(), logged);
    EXPECT_EQ(controller_->AnalyserState(), 1);
}

// The analyser is looked for beside the code that loads it, never in the
// current folder, whatever the name says.
TEST_F(ControllerTest, AnalyserInTheCurrentFolderIsNotLoaded) {
    TempCwd cwd;
    const std::string folder = os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary));
    // The copy has a name that exists only in the current folder, so it cannot be mistaken for the
    // library beside the loading code.
    std::filesystem::copy_file(folder + "SnifferAPI.so", cwd.dir() + "/SnifferAPI_here.so");
    const std::string capture = cwd.dir() + "/capture.txt";
    ::setenv("KV_SNIFFER_CAPTURE", capture.c_str(), 1);
    // A bare name, a relative path and an absolute path all point at the copy, and none may load
    // it. Shifting the result right by 8 drops the id and leaves status 6.
    for (const std::string& name :
         {std::string("SnifferAPI_here.dll"), std::string("./SnifferAPI_here.dll"), cwd.dir() + "/SnifferAPI_here.so"}) {
        SCOPED_TRACE(name);
        controller_ = std::make_unique<zt::transport_controller>(name);
        EXPECT_EQ(Add(AddCsr() + "_") >> 8, 6);
        EXPECT_EQ(controller_->AnalyserState(), 1);
    }
    // If the copy had been loaded and started, it would have created this file.
    EXPECT_FALSE(std::filesystem::exists(capture));
    ::unsetenv("KV_SNIFFER_CAPTURE");
}

}  // namespace

namespace {

// Runs one echo buffer from the device through the driver and controller to the analyser. SCO is
// type 3, and both directions are logged as whole buffers of 30 * 51 = 1530 bytes.
TEST_F(AnalyserTest, ScoEchoOfTheFirstUserIsLoggedBothWays) {
    std::shared_ptr<sim::CsrDevice> device;
    ASSERT_EQ(Add(AddCsr(&device) + "_"), 0);
    ASSERT_TRUE(controller_->SetScoBandwidth(8000, 0x123, zt::kScoHandlingEcho));
    EXPECT_EQ(device->ScoAlternateSettings(), std::vector<uint32_t>{1});
    device->InjectScoRead(CsrBuffer(0x123, 0));
    ASSERT_TRUE(device->WaitScoWrites(1, 10000));
    // The device may see the write before the driver has logged it, so the sent line is waited
    // for.
    ASSERT_TRUE(WaitFor([&] { return Matching("LogHci dir=0 type=3").size() == 1; }));
    auto received = Matching("LogHci dir=1 type=3");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].find("len=1530"), std::string::npos);
    EXPECT_NE(Matching("LogHci dir=0 type=3")[0].find("len=1530"), std::string::npos);
    // Rate 0 stops the echo while the device is still registered.
    EXPECT_TRUE(controller_->SetScoBandwidth(0, 0x123, zt::kScoHandlingEcho));
}

}  // namespace
