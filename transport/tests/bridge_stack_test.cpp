// The simulated stack over the transport bridge in one process: bring-up
// through the callbacks, a device search over zt_usb3 and simulated CSR and
// BTW devices with nearby devices, the search cache, and a stopped search.
// The simulated controller answers as a real one (masks, an inquiry that
// runs for its length); the clock runs ten times faster.
#if defined(KV_HAVE_SIM_DEVICES)
#include <gmock/gmock.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/device_search_time.h"
#include "platform/common/log_handler.h"
#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "stack/stack_exports.h"
#include "transport/tests/bridge_fixture.h"

namespace transport::bridge_test {
namespace {

// Drives the simulated stack against simulated USB controllers and checks the devices found, the
// commands the controller received and the errors logged. SetUp resolves the stack's exports and
// hands it the bridge's callbacks. A test then registers a device under the name
// KV_TRANSPORT_SETTING points to, brings the stack up, starts a search and polls until it is
// reported done. Results collect in the capture lists of common::test, which must be cleared
// before a new round is counted. Tests that reuse a device name call EndDevice between rounds.
class BridgeStackTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        os::clock::SetSpeed(10);
        // The empty variant makes the fixture's loader load this file name itself instead of a
        // scripted driver. A driver file not registered this way gets a null module.
        UseDriver("zt_usb3.dll", "");
        // Loaded once and kept, as a host keeps its stack.
        static os::Module stack = os::LoadLibrary(os::ModuleFolderOf(&kAnchor) + "sim_stack.so");
        // The static is set on the first test only and the later ones reuse the handle, so
        // whatever the stack remembers carries over from test to test.
        stack_ = stack;
        ASSERT_NE(stack_, nullptr) << os::LastLoadError();
        initStack_ = os::GetProc<::stack::fn::RVK_InitStack>(stack_, "RVK_InitStack");
        search_ = os::GetProc<::stack::fn::DSR_StartDeviceSearchEx>(stack_, "DSR_StartDeviceSearchEx");
        cache_ = os::GetProc<::stack::fn::DSR_GetDeviceSearchCache>(stack_, "DSR_GetDeviceSearchCache");
        stop_ = os::GetProc<::stack::fn::DSR_StopDeviceSearch>(stack_, "DSR_StopDeviceSearch");
        ASSERT_TRUE(initStack_ && search_ && cache_ && stop_);
        // GoogleTest builds a new fixture object for each test, so key_ has a new address each
        // time and has to be handed over again.
        bridge::HandCallbacksToStack(stack_, &key_);
    }
    void TearDown() override {
        // The order matters: the search is stopped while the transport is still up, then the
        // bridge lets go of the driver, and only then are the devices removed. stop_ is null when
        // SetUp failed before the lookup.
        if (stop_ != nullptr) stop_(&key_);
        ::unsetenv("KV_TRANSPORT_SETTING");
        bridge::BTTL_ZtExit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        // The clock's speed belongs to the whole process, so it is put back for the tests that
        // follow.
        os::clock::SetSpeed(1);
        BridgeTest::TearDown();
    }
    static sim::ControllerConfig TwoNearby() {
        sim::ControllerConfig config;
        sim::NearbyDevice classic;
        // Addresses are stored lowest byte first, so these bytes are listed as 060504030201. The
        // device has no name, which leaves two spaces in the line Found builds: "060504030201  1".
        classic.address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        sim::NearbyDevice le;
        le.address = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xC6};
        le.le = true;
        le.addressType = 1;
        // One advertising structure: the length 5 counts the type byte 0x08, a shortened local
        // name, and the four letters of KV-L.
        le.advertisingData = {0x05, 0x08, 'K', 'V', '-', 'L'};
        config.nearby = {classic, le};
        return config;
    }
    // The name's prefix picks the kind of device. The controller is shared with the device node,
    // so the test can script it and count its commands while the driver uses it.
    std::shared_ptr<sim::SimController> Register(const std::string& name,
                                                 const sim::ControllerConfig& config = TwoNearby()) {
        auto controller = std::make_shared<sim::SimController>(config);
        std::shared_ptr<os::DeviceNode> node;
        if (name.rfind("BTWUSB-", 0) == 0) {
            node = std::make_shared<sim::BtwDevice>(controller);
        } else {
            node = std::make_shared<sim::CsrDevice>(controller);
        }
        // An EXPECT is used because the fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(os::RegisterDevice(name, node));
        names_.push_back(name);
        return controller;
    }
    // A CSR device with the configuration, brought up and searched; true when the search ended.
    std::shared_ptr<sim::SimController> BringUp(const sim::ControllerConfig& config) {
        // Captures from an earlier round would otherwise count towards this one, above all in
        // WaitSearchDone and ErrorLines.
        common::test::ClearCaptured();
        auto controller = Register("CSR0", config);
        ::setenv("KV_TRANSPORT_SETTING", "VROUSB_CSR0_", 1);
        // Only the stack is brought up here. The caller starts the search, and can first script
        // the controller's answers to the search commands without touching the bring-up.
        EXPECT_EQ(initStack_(&key_), 1);
        return controller;
    }
    // Errors of other modules are left out, so a test can demand exactly one line, or none, from
    // the stack since the last ClearCaptured.
    std::vector<std::string> ErrorLines() {
        std::vector<std::string> lines;
        for (const auto& line : common::test::LogLines()) {
            if (line.name == "sim_stack" && line.level == kvlog::kError) lines.push_back(line.text);
        }
        return lines;
    }
    // Follows the same order as TearDown. Clearing names_ keeps TearDown from unregistering the
    // devices a second time, and the next round can register CSR0 again.
    void EndDevice() {
        stop_(&key_);
        bridge::BTTL_ZtExit();
        for (const auto& name : names_) os::UnregisterDevice(name);
        names_.clear();
    }
    // The count covers everything since the last ClearCaptured, so waiting for 1 needs a cleared
    // list. The limit is 3000 polls of 10 ms, which is 30 s on the clock and about 3 s of real
    // time at speed 10.
    bool WaitSearchDone(size_t count) {
        // A search runs some 7 s of the clock's time.
        for (int i = 0; i < 3000; ++i) {
            if (common::test::DeviceSearchDones().size() >= count) return true;
            os::clock::Sleep(10);
        }
        return false;
    }
    // Each line is address, name and device type, joined by single spaces. In the expectations
    // below the type is 1 for a classic device, 2 for an LE one and 3 for one seen both ways.
    std::vector<std::string> Found() {
        std::vector<std::string> lines;
        for (const auto& device : common::test::FoundDevices()) {
            lines.push_back(device.address + " " + device.name + " " + std::to_string(device.deviceType));
        }
        return lines;
    }

    // Only its address is used: it lies in this test module, beside which sim_stack.so is looked
    // for.
    static inline int kAnchor = 0;
    // The stack's functions get this string by address, so it has to stay in place until TearDown
    // has stopped the search.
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
    // CSR0 stays registered during the second round, so it is the setting that selects the BTW
    // device there.
    for (Row row : {Row{"CSR0", "VROUSB_CSR0_"}, Row{"BTWUSB-2", "VROUSB_BTWUSB-2_"}}) {
        SCOPED_TRACE(row.device);
        common::test::ClearCaptured();
        auto controller = Register(row.device);
        ::setenv("KV_TRANSPORT_SETTING", row.setting, 1);
        ASSERT_EQ(initStack_(&key_), 1);
        EXPECT_EQ(controller->CommandCount(hci::kReset), 1u);
        // The last argument selects the kinds to search for: 3 asks for both halves, while 2, used
        // in other tests, asks for LE only.
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        EXPECT_THAT(Found(), ::testing::UnorderedElementsAre("060504030201  1", "C6A5A4A3A2A1 KV-L 2"));
        EXPECT_EQ(controller->CommandCount(hci::kInquiry), 1u);

        // The cache answers from the results without asking the controller.
        common::test::ClearCaptured();
        ASSERT_EQ(cache_(&key_, "", ""), 1);
        EXPECT_EQ(Found().size(), 2u);
        // Still the single inquiry of the search above. The list was cleared before the cache
        // call, so the two devices just counted can only have come from the cache.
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
    // One command switches the scan on and one switches it off.
    EXPECT_EQ(controller->CommandCount(hci::kLeSetScanEnable), 2u);
}

// No device is registered, so the driver has nothing to open under CSR0. The search must then
// return 0 at once instead of starting and never reporting an end.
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
    // mkdtemp writes the final name into the string's own buffer, so folder holds the real path
    // afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "kv-search-cwd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // The current folder belongs to the whole process, so it is remembered here and restored
    // before the temporary folder is deleted.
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
    // The search and the bridge are ended before the folder is listed, so a file written only on
    // closing would be noticed too.
    stop_(&key_);
    bridge::BTTL_ZtExit();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_THAT(left, ::testing::IsEmpty());
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// With inEir false the name is not in the inquiry result, and the stack has to ask for it with a
// Remote Name Request.
sim::NearbyDevice Classic(const sim::BdAddr& address, const std::string& name, bool inEir) {
    sim::NearbyDevice device;
    device.address = address;
    device.name = name;
    device.nameInEir = inEir;
    return device;
}

// The data starts with a flags structure of three bytes. A name adds its length plus one for the
// type byte, then type 0x09, a complete local name: "Sensor" gives 0x07, 0x09 and six letters. An
// empty name adds no structure at all. Legacy advertising data holds 31 bytes, which leaves room
// for a name of up to 26.
sim::NearbyDevice Advertiser(const sim::BdAddr& address, const std::string& name) {
    sim::NearbyDevice device;
    device.address = address;
    device.le = true;
    device.advertisingData = {0x02, 0x01, 0x06};
    if (!name.empty()) {
        device.advertisingData.push_back(static_cast<uint8_t>(name.size() + 1));
        device.advertisingData.push_back(0x09);
        device.advertisingData.insert(device.advertisingData.end(), name.begin(), name.end());
    }
    return device;
}

// A command starts with its opcode, low byte first, so 0x0C, 0x20 reads as 0x200C. An opcode that
// was not sent gives size(), which compares as later than any command that was; comparing with
// size() therefore tests whether it was sent.
size_t IndexOf(const std::vector<sim::Packet>& commands, uint16_t opcode) {
    for (size_t i = 0; i < commands.size(); ++i) {
        if ((commands[i][0] | (commands[i][1] << 8)) == opcode) return i;
    }
    return commands.size();
}

// A real controller's LE Meta event is masked after Reset: the advertiser
// is found because the bring-up unmasks it before the scan.
TEST_F(BridgeStackTest, AnLeDeviceIsFoundOnceTheMasksAreSet) {
    sim::ControllerConfig config;
    config.nearby = {Advertiser({0x42, 0x00, 0x01, 0x01, 0xAA, 0x00}, "Sensor")};
    auto controller = BringUp(config);
    ASSERT_EQ(search_(&key_, "", "", 2), 1);
    ASSERT_TRUE(WaitSearchDone(1));
    EXPECT_THAT(Found(), ::testing::ElementsAre("00AA01010042 Sensor 2"));
    EXPECT_NE(controller->EventMask() & hci::kMaskLeMeta, 0u);
    EXPECT_NE(controller->LeEventMask() & hci::kLeMaskAdvertisingReport, 0u);
    const auto commands = controller->Commands();
    // Together these two lines also prove that Set Event Mask was sent: if it were missing, its
    // index would be size() and the second comparison would fail.
    EXPECT_LT(IndexOf(commands, hci::kReset), IndexOf(commands, hci::kSetEventMask));
    EXPECT_LT(IndexOf(commands, hci::kSetEventMask), IndexOf(commands, hci::kLeSetScanEnable));
    EXPECT_LT(IndexOf(commands, hci::kReadLocalFeatures), commands.size());
    EXPECT_THAT(ErrorLines(), ::testing::IsEmpty());
}

// A bring-up step the controller refuses is logged once; the controller
// stays usable with its defaults.
TEST_F(BridgeStackTest, ARefusedBringUpStepIsLoggedAndTheBringUpGoesOn) {
    struct Row {
        uint16_t opcode;
        uint8_t status;
        const char* line;
    };
    for (Row row : {Row{hci::kReadLocalFeatures, 0x01, "Read Local Supported Features: status 0x01"},
                    Row{hci::kSetEventMask, 0x12, "Set Event Mask: status 0x12"},
                    Row{hci::kLeSetEventMask, 0x12, "LE Set Event Mask: status 0x12"},
                    Row{hci::kWriteInquiryMode, 0x12, "Write Inquiry Mode: status 0x12"}}) {
        SCOPED_TRACE(row.line);
        common::test::ClearCaptured();
        // BringUp is not used here, because it would run the bring-up before the refusal is
        // scripted.
        auto controller = Register("CSR0", TwoNearby());
        // The scripted answer is a Command Complete that carries the status alone. The lambda
        // holds row by reference, which is sound because EndDevice closes the transport before the
        // iteration ends.
        controller->OnCommand(row.opcode, [&](const sim::Packet&) {
            return std::vector<sim::Packet>{sim::SimController::CommandComplete(row.opcode, {row.status})};
        });
        ::setenv("KV_TRANSPORT_SETTING", "VROUSB_CSR0_", 1);
        EXPECT_EQ(initStack_(&key_), 1);
        // ElementsAre demands exactly this one line, so a refusal logged twice, or a second step
        // failing because of the first, would show.
        EXPECT_THAT(ErrorLines(), ::testing::ElementsAre(row.line));
        EndDevice();
    }
}

// A dual-mode device is one entry, with the name from whichever half gave it.
TEST_F(BridgeStackTest, ADualModeDeviceIsListedOnceWithItsName) {
    struct Row {
        const char* name;
        bool nameInEir;     // the BR/EDR name comes with the inquiry
        bool nameByPage;    // else a Remote Name Request gets it
        bool nameAdvertised;
        size_t nameRequests;
    };
    // In the last row the classic half has no name to give: one name request is still made, and
    // the name then comes from the advertising data.
    const Row rows[] = {
        {"in the extended inquiry result", true, true, false, 0},
        {"by remote name request", false, true, false, 1},
        {"only in the advertising data", false, false, true, 1},
    };
    // Both halves carry the same address, which is what lets the search merge them into one entry
    // of type 3.
    const sim::BdAddr address{0x42, 0x00, 0x01, 0x01, 0xAA, 0x00};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ControllerConfig config;
        config.nearby = {Classic(address, row.nameByPage ? "Held Back Peer" : "", row.nameInEir),
                         Advertiser(address, row.nameAdvertised ? "Held Back Peer" : "")};
        auto controller = BringUp(config);
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        EXPECT_THAT(Found(), ::testing::ElementsAre("00AA01010042 Held Back Peer 3"));
        EXPECT_EQ(controller->CommandCount(hci::kRemoteNameRequest), row.nameRequests);
        EndDevice();
    }
}

// A refused command or a failed inquiry ends its half at once with one
// error line; the other half still runs and the search ends done.
TEST_F(BridgeStackTest, AnErrorStatusEndsThatHalfWithItsLine) {
    struct Row {
        const char* line;
        uint16_t opcode;
        std::vector<sim::Packet> answer;
        const char* otherHalfFinds;
        uint16_t notSent;  // the half's next command, never sent
    };
    // In the second row the inquiry is accepted with status 0x00 and then ends with an Inquiry
    // Complete event, whose bytes are event code, parameter length 1 and status 0x03. The other
    // rows refuse the command itself. A notSent of 0 marks the row that has no following command
    // to check.
    const Row rows[] = {
        {"Inquiry: status 0x01", hci::kInquiry, {sim::SimController::CommandStatus(hci::kInquiry, 0x01)},
         "C6A5A4A3A2A1 KV-L 2", hci::kRemoteNameRequest},
        {"Inquiry Complete: status 0x03",
         hci::kInquiry,
         {sim::SimController::CommandStatus(hci::kInquiry, 0x00), {hci::kEvInquiryComplete, 0x01, 0x03}},
         "C6A5A4A3A2A1 KV-L 2",
         hci::kRemoteNameRequest},
        {"Remote Name Request: status 0x0C", hci::kRemoteNameRequest,
         {sim::SimController::CommandStatus(hci::kRemoteNameRequest, 0x0C)}, "C6A5A4A3A2A1 KV-L 2",
         hci::kRemoteNameRequestCancel},
        {"LE Set Scan Parameters: status 0x01", hci::kLeSetScanParameters,
         {sim::SimController::CommandComplete(hci::kLeSetScanParameters, {0x01})}, "060504030201  1",
         hci::kLeSetScanEnable},
        {"LE Set Scan Enable: status 0x0C", hci::kLeSetScanEnable,
         {sim::SimController::CommandComplete(hci::kLeSetScanEnable, {0x0C})}, "060504030201  1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto controller = BringUp(TwoNearby());
        // Scripted after the bring-up, so only the search meets the error.
        controller->OnCommand(row.opcode, [&](const sim::Packet&) { return row.answer; });
        const uint32_t started = os::clock::TickCount();
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        // The unsigned difference stays right even if the tick count wraps between the two
        // readings.
        const uint32_t took = os::clock::TickCount() - started;
        EXPECT_THAT(ErrorLines(), ::testing::ElementsAre(row.line));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        // Contains is enough here, because the failing half may already have found its device, as
        // when only the name request is refused.
        EXPECT_THAT(Found(), ::testing::Contains(row.otherHalfFinds));
        if (row.notSent != 0) {
            EXPECT_EQ(controller->CommandCount(row.notSent), 0u);
        }
        if (row.opcode == hci::kLeSetScanEnable) {
            // The refused command was the one to switch the scan on, so no second one may follow
            // to switch it off.
            EXPECT_EQ(controller->CommandCount(hci::kLeSetScanEnable), 1u);
        }
        if (row.opcode == hci::kInquiry) {
            // The time covers the whole search with its LE half. Staying below the length of an
            // inquiry shows that the stack did not wait out the one that failed.
            EXPECT_LT(took, search_time::kInquiryMs);
        }
        EndDevice();
    }
}

// A stop cancels the inquiry or the scan under way, so the controller is
// free for the next search, which finds both halves.
TEST_F(BridgeStackTest, AStoppedSearchSendsTheCancelAndTheNextSearchSucceeds) {
    struct Row {
        const char* name;
        uint32_t deviceType;
        uint16_t cancel;
        sim::Packet cancelParameters;
    };
    // The last field is a whole command packet: opcode with the low byte first, parameter length,
    // parameters. 0x02, 0x04, 0x00 is opcode 0x0402 without parameters; 0x0C, 0x20, 0x02, 0x00,
    // 0x00 is opcode 0x200C with two zero bytes, the first of which switches the scan off.
    const Row rows[] = {
        {"during the inquiry", 3, hci::kInquiryCancel, {0x02, 0x04, 0x00}},
        {"during the LE scan", 2, hci::kLeSetScanEnable, {0x0C, 0x20, 0x02, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto controller = BringUp(TwoNearby());
        ASSERT_EQ(search_(&key_, "", "", row.deviceType), 1);
        // A stop sent before the controller is busy would have nothing to cancel, so the test
        // first waits, for at most 5 s of the clock's time, until an inquiry or a scan is running.
        for (int i = 0; i < 500 && !controller->InquiryRunning() && !controller->Scanning(); ++i) os::clock::Sleep(10);
        ASSERT_TRUE(controller->InquiryRunning() || controller->Scanning());
        EXPECT_EQ(stop_(&key_), 1);
        // The stop returns once the controller has taken the cancel.
        EXPECT_FALSE(controller->InquiryRunning());
        EXPECT_FALSE(controller->Scanning());
        EXPECT_THAT(controller->Commands(), ::testing::Contains(row.cancelParameters));
        // A stopped search is still reported as ended, but with false.
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(false));

        // The stopped search has already left one entry among the ended ones, and
        // WaitSearchDone(1) would take it for the end of the next search.
        common::test::ClearCaptured();
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        EXPECT_THAT(Found(), ::testing::UnorderedElementsAre("060504030201  1", "C6A5A4A3A2A1 KV-L 2"));
        EXPECT_THAT(ErrorLines(), ::testing::IsEmpty());
        EndDevice();
    }
}

// A controller of one side is searched over that side only, with no refused command.
TEST_F(BridgeStackTest, EachControllerIsSearchedOverItsOwnHalfOnly) {
    struct Row {
        const char* name;
        bool brEdr;
        bool le;
        const char* found;
        uint16_t neverSent;
    };
    const Row rows[] = {
        {"BR/EDR only", true, false, "060504030201  1", hci::kLeSetScanParameters},
        {"LE only", false, true, "C6A5A4A3A2A1 KV-L 2", hci::kInquiry},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both neighbours stay in range in each row; only what the controller itself supports
        // changes, so the device missing from the list is the one it can't reach.
        sim::ControllerConfig config = TwoNearby();
        config.brEdr = row.brEdr;
        config.le = row.le;
        auto controller = BringUp(config);
        ASSERT_EQ(search_(&key_, "", "", 3), 1);
        ASSERT_TRUE(WaitSearchDone(1));
        EXPECT_THAT(common::test::DeviceSearchDones(), ::testing::ElementsAre(true));
        EXPECT_THAT(Found(), ::testing::ElementsAre(row.found));
        EXPECT_EQ(controller->CommandCount(row.neverSent), 0u);
        // The bring-up depends on the side as well: the LE controller must get LE Set Event Mask
        // once, and the BR/EDR one Write Inquiry Mode once.
        EXPECT_EQ(controller->CommandCount(row.le ? hci::kLeSetEventMask : hci::kWriteInquiryMode), 1u);
        EXPECT_THAT(ErrorLines(), ::testing::IsEmpty());
        EndDevice();
    }
}

}  // namespace
}  // namespace transport::bridge_test
#endif
