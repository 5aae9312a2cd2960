// Transport bridge: driver choice by prefix, the start's message boxes, the
// initialise answers, busy repeats and device-name retries, "LM_A".
#include <gmock/gmock.h>

#include "platform/os/clock.h"
#include "transport/tests/bridge_fixture.h"
#include "transport/transport_setting.h"

namespace transport::bridge_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The lookup takes the bare prefix, without the underscore that follows it in a setting. Two
// prefixes share one file, which is what lets a later start keep a loaded driver when only the
// prefix changes.
TEST(BridgePrefixTable, PrefixesMapToTheirDriverFilesOnly) {
    struct Row {
        const char* prefix;
        const char* file;
    };
    // A null file means the prefix must not be found. The last rows are near misses: the match is
    // on the whole text and is case-sensitive, so "vrousb" is refused although "VROUSB" is listed,
    // and "CSR0" is a device name that merely begins like "CSRUSB".
    const Row rows[] = {{"ETPL", "zt_serial.dll"}, {"VROUSB", "zt_usb3.dll"}, {"CSRUSB", "zt_usb3.dll"},
                        {"UART", nullptr},         {"SOCKET", nullptr},       {"USERDEFINED", nullptr},
                        {"", nullptr},             {"vrousb", nullptr},       {"CSR0", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        const char* file = bridge::DriverFileOfPrefix(row.prefix);
        if (row.file == nullptr) {
            EXPECT_EQ(file, nullptr);
        } else {
            ASSERT_NE(file, nullptr);
            EXPECT_STREQ(file, row.file);
        }
    }
}

class BridgeStartTest : public BridgeTest {};

// The setting is cut at its first underscore: the part before it picks the driver file, the rest
// reaches the driver's initialise unchanged. "ETPL_COM7_115200_8_1_NONE_NONE_" thus loads
// zt_serial.dll and hands it "COM7_115200_8_1_NONE_NONE_".
TEST_F(BridgeStartTest, DriverFollowsThePrefixAcrossStarts) {
    // The second argument names the fake behind the file, and Script and Journal use the same
    // name. Two different fakes keep the calls of the serial and the USB driver in separate
    // journals.
    UseDriver("zt_serial.dll", "full");
    UseDriver("zt_usb3.dll", "second");
    Script("full", {0});
    Script("second", {0});

    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "ETPL_COM7_115200_8_1_NONE_NONE_"));
    EXPECT_EQ(bridge::test::BoundDriverFile(), "zt_serial.dll");
    EXPECT_EQ(Journal("full"), "init COM7_115200_8_1_NONE_NONE_;");

    // Another driver's prefix ends and unloads the serial driver first.
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_EQ(bridge::test::BoundDriverFile(), "zt_usb3.dll");
    EXPECT_EQ(Journal("full"), "init COM7_115200_8_1_NONE_NONE_;exit;");
    EXPECT_EQ(Journal("second"), "init CSR0_;");

    // CSRUSB maps to the same file: kept, initialised again.
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "CSRUSB_CSR1_"));
    EXPECT_EQ(Journal("second"), "init CSR0_;init CSR1_;");
    // Two load requests for three starts show that the third one reused the loaded library. The
    // journal alone would not show this, since the driver is initialised again either way.
    EXPECT_THAT(requested_, ElementsAre("zt_serial.dll", "zt_usb3.dll"));
    EXPECT_EQ(bridge::test::ActiveSetting(), "CSRUSB_CSR1_");
    EXPECT_TRUE(Boxes().empty());
}

// The prefix is checked before any library is asked for, so even the setting that carries its own
// library path leads to no load request.
TEST_F(BridgeStartTest, PrefixOutsideTheTableGivesTheBoxAndLoadsNothing) {
    UseDriver("zt_usb3.dll", "full");
    const char* settings[] = {"SOCKET_192.168.0.1_5000_", "UART_COM1_57600_8_1_NONE_HARDWARE_", "", "CSR0",
                              "USERDEFINED_lib_anu_/tmp/evil.so"};
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        // Boxes pile up over the loop, so each round compares with the count before its own start.
        size_t before = Boxes().size();
        EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", setting));
        ASSERT_EQ(Boxes().size(), before + 1);
        std::string prefix = std::string(setting).substr(0, std::string(setting).find('_'));
        // Without an underscore, find gives npos and substr returns the whole text. The bridge
        // reports an empty prefix in that case, so "CSR0" must be cleared here for the expected
        // box to end right after the colon.
        if (std::string(setting).find('_') == std::string::npos) prefix.clear();
        EXPECT_EQ(Boxes().back().text, "Failed to find information about dll \nfor transport layer : " + prefix);
        EXPECT_EQ(Boxes().back().caption, "Transport error");
        EXPECT_EQ(Boxes().back().style, kWarningBoxStyle);
    }
    EXPECT_TRUE(requested_.empty());
    EXPECT_EQ(bridge::test::BoundDriverFile(), "");
}

// Two failures with two different texts: the library can't be loaded, or it loads but lacks an
// entry the bridge requires. Both boxes name the prefix, not the file, and neither failure leaves
// a driver bound.
TEST_F(BridgeStartTest, UnloadableAndIncompleteDriversAreRefused) {
    // No library behind the name.
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failed to load dll \nfor transport layer : VROUSB");
    EXPECT_EQ(Boxes()[0].style, kWarningBoxStyle);

    // zt_transport_send_command missing: not kept.
    UseDriver("zt_usb3.dll", "broken");
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "Failed to get functions \nfor transport layer : VROUSB");
    EXPECT_EQ(Boxes()[1].caption, "Transport error");
    EXPECT_EQ(bridge::test::BoundDriverFile(), "");
    // With no driver bound, a send has to answer false instead of calling through an entry that
    // was never set.
    EXPECT_FALSE(bridge::BTTL_ZtTransportSendData(0, nullptr, 0));
}

// This entry is optional, unlike the send command: its absence is reported with a plain OK box
// instead of the warning style, and the start goes on to succeed.
TEST_F(BridgeStartTest, DriverWithoutScoBandwidthGetsThePlainBoxAndStarts) {
    UseDriver("zt_usb3.dll", "minimal");
    Script("minimal", {0});
    EXPECT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Initialization of TpSetScoBandwidth failed");
    EXPECT_EQ(Boxes()[0].style, os::kMbOk);
}

// Every start binds the driver's entries, a start that keeps the loaded
// driver included, so the box comes with each of them.
TEST_F(BridgeStartTest, KeptDriverIsBoundAndCheckedOnEveryStart) {
    UseDriver("zt_usb3.dll", "minimal");
    Script("minimal", {0});
    EXPECT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    // CSRUSB leads to the same file as VROUSB, so a changed prefix is covered too: three starts,
    // three boxes, three initialise calls.
    EXPECT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "CSRUSB_CSR0_"));
    ASSERT_EQ(Boxes().size(), 3u);
    for (const Box& box : Boxes()) EXPECT_EQ(box.text, "Initialization of TpSetScoBandwidth failed");
    EXPECT_EQ(Journal("minimal"), "init CSR0_;init CSR0_;init CSR0_;");
}

// A driver that says why it failed: the first reason (before the device-name
// retries) reaches the output window after the failure's own log line.
TEST_F(BridgeStartTest, FailedStartShowsTheDriversFirstReason) {
    UseDriver("zt_usb3.dll", "full");
    // The last scripted answer serves all later calls, so this -1 also fails each retry. The
    // expected line still names CSR0_, the device of the first attempt, and not the last name
    // tried.
    Script("full", {-1});
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_EQ(common::test::OutputLines(),
              std::vector<std::string>{"The transport could not be started: reason 1 for CSR0_"});
    EXPECT_TRUE(common::test::HasLogLine(34, 2, "BTTL_ZtTransportStartTransport() TpInitialise == ZT_TP_ERROR"));
    EXPECT_TRUE(common::test::HasLogLine(34, 4, "BTTL_ZtTransportStartTransport() reason: reason 1 for CSR0_"));

    // A driver without the reason export: no output line.
    common::test::ClearCaptured();
    // The serial file is used here so that the start loads another driver, and a reason entry
    // bound from the first one must not be used any more.
    UseDriver("zt_serial.dll", "minimal");
    Script("minimal", {-1});
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "ETPL_COM1_"));
    EXPECT_TRUE(common::test::OutputLines().empty());
}

// One scripted run of the initialise call and everything it should leave behind: the result, the
// calls the driver saw, the two values taken from the answer, and the stored setting.
struct InitialiseCase {
    // Also becomes the suffix of the test's name and of its instance, so it must be unique and may
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    const char* setting;
    // Answers in call order, the last one repeating. -2 means busy and repeats the same name, -1
    // means error and moves on to the next device name, and zero or more is success.
    std::vector<int> answers;
    bool started;
    const char* journal;
    // Low byte of a successful answer, with pvStatus taken from the byte above it: 0x0601 gives
    // instance 1 and status 6, while 4 gives instance 4 and status 0. A failed start leaves -1 and
    // 0.
    int tpInstance;
    int pvStatus;
    const char* storedLmA;  // "LM_A" of the instance's store afterwards
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const InitialiseCase& c, std::ostream* out) { *out << c.name; }

class BridgeInitialiseTest : public BridgeTest, public ::testing::WithParamInterface<InitialiseCase> {};

TEST_P(BridgeInitialiseTest, AnswersDecideResultInstanceAndStore) {
    const InitialiseCase& c = GetParam();
    UseDriver("zt_usb3.dll", "full");
    Script("full", c.answers);
    // A separate instance for each case, so a device name stored by a retry case can't be mistaken
    // for the result of another one.
    const std::string instance = std::string("ets-") + c.name;

    EXPECT_EQ(bridge::BTTL_ZtTransportStartTransport(instance, c.setting), c.started);
    EXPECT_EQ(Journal("full"), c.journal);
    EXPECT_EQ(bridge::BTTL_ZtTransportGetInstance(), c.tpInstance);
    EXPECT_EQ(bridge::BTTL_ZtTransportGetPvStatus(), c.pvStatus);
    // Only a success reached through a retry changes this entry. A plain success and a failed
    // search both leave the default, even when the start was made with another setting such as
    // CSRUSB_CSR7_.
    EXPECT_EQ(TransportSetting::GetInstance(instance)->GetTransportSetting("LM_A", "TS"), c.storedLmA);
    // Another instance's store is untouched.
    EXPECT_EQ(TransportSetting::GetInstance(instance + "-other")->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR0_");
}

// The first attempt is followed by eight retries, alternating CSRn and BTWUSB-n. Starting at CSR0,
// the search goes on with BTWUSB-0 and therefore ends at CSR4. Each new name is preceded by a lock
// call with 1 and one with 0.
const char* kRetriesFromCsr0 =
    "init CSR0_;"
    "lock 1;lock 0;init BTWUSB-0_;lock 1;lock 0;init CSR1_;lock 1;lock 0;init BTWUSB-1_;"
    "lock 1;lock 0;init CSR2_;lock 1;lock 0;init BTWUSB-2_;lock 1;lock 0;init CSR3_;"
    "lock 1;lock 0;init BTWUSB-3_;lock 1;lock 0;init CSR4_;";
// CSR7 is not among the retry names, so the eight retries begin with CSR0 and end one step
// earlier, at BTWUSB-3.
const char* kRetriesFromOther =
    "init CSR7_;"
    "lock 1;lock 0;init CSR0_;lock 1;lock 0;init BTWUSB-0_;lock 1;lock 0;init CSR1_;lock 1;lock 0;init BTWUSB-1_;"
    "lock 1;lock 0;init CSR2_;lock 1;lock 0;init BTWUSB-2_;lock 1;lock 0;init CSR3_;lock 1;lock 0;init BTWUSB-3_;";

// In found_at_third_try the fourth answer is the first success, so the third retry name, BTWUSB-1,
// is stored under the prefix of the start. In busy_during_retry the -2 repeats BTWUSB-0 without
// another lock pair, which shows that a busy repeat is not counted as a new name.
INSTANTIATE_TEST_SUITE_P(
    Answers, BridgeInitialiseTest,
    ::testing::Values(
        InitialiseCase{"success", "VROUSB_CSR0_", {0}, true, "init CSR0_;", 0, 0, "VROUSB_CSR0_"},
        InitialiseCase{"busy_then_success", "VROUSB_CSR0_", {-2, -2, -2, 0}, true,
                       "init CSR0_;init CSR0_;init CSR0_;init CSR0_;", 0, 0, "VROUSB_CSR0_"},
        InitialiseCase{"id_and_status", "VROUSB_CSR0_", {0x0601}, true, "init CSR0_;", 1, 6, "VROUSB_CSR0_"},
        InitialiseCase{"no_device_from_csr0", "VROUSB_CSR0_", {-1}, false, kRetriesFromCsr0, -1, 0, "VROUSB_CSR0_"},
        InitialiseCase{"no_device_from_other", "CSRUSB_CSR7_", {-1}, false, kRetriesFromOther, -1, 0,
                       "VROUSB_CSR0_"},
        InitialiseCase{"found_at_third_try", "VROUSB_CSR0_", {-1, -1, -1, 4}, true,
                       "init CSR0_;lock 1;lock 0;init BTWUSB-0_;lock 1;lock 0;init CSR1_;lock 1;lock 0;"
                       "init BTWUSB-1_;",
                       4, 0, "VROUSB_BTWUSB-1_"},
        InitialiseCase{"busy_during_retry", "VROUSB_CSR0_", {-1, -2, 0x0602}, true,
                       "init CSR0_;lock 1;lock 0;init BTWUSB-0_;init BTWUSB-0_;", 2, 6, "VROUSB_BTWUSB-0_"}),
    [](const auto& info) { return std::string(info.param.name); });

// The device-name search belongs to the USB driver. Here the same lasting -1 produces a single
// initialise call, and the current setting keeps the COM port instead of ending on a USB name.
TEST_F(BridgeStartTest, SerialDriverIsNotRetriedWithUsbNames) {
    UseDriver("zt_serial.dll", "full");
    Script("full", {-1});
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "ETPL_COM3_115200_8_1_NONE_NONE_"));
    EXPECT_EQ(Journal("full"), "init COM3_115200_8_1_NONE_NONE_;");
    EXPECT_EQ(bridge::test::CurrentSetting(), "ETPL_COM3_115200_8_1_NONE_NONE_");
    EXPECT_TRUE(common::test::HasLogLine(34, 2, "BTTL_ZtTransportStartTransport() TpInitialise == ZT_TP_ERROR"));
}

// The lock entry is optional as well. This fake has none, so the retry must go straight to the
// next name without calling through an unset entry.
TEST_F(BridgeStartTest, RetriesWithoutZtLockDoNotCallIt) {
    UseDriver("zt_usb3.dll", "minimal");
    Script("minimal", {-1, 0});
    EXPECT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_EQ(Journal("minimal"), "init CSR0_;init BTWUSB-0_;");
    EXPECT_EQ(bridge::test::ActiveSetting(), "VROUSB_BTWUSB-0_");
}

TEST_F(BridgeStartTest, EndlessBusyIsGivenUpOn) {
    UseDriver("zt_usb3.dll", "full");
    Script("full", {-2});
    // The busy repeats are limited by time, so the clock is sped up to keep the test short. The
    // result goes into a local so that normal speed is back before the checks.
    os::clock::SetSpeed(1000);
    bool started = bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_");
    os::clock::SetSpeed(1);
    EXPECT_FALSE(started);
    // How many repeats fit into the period is not fixed, so only two in a row are asked for.
    EXPECT_THAT(Journal("full"), HasSubstr("init CSR0_;init CSR0_;"));
    EXPECT_EQ(bridge::test::ActiveSetting(), "");
}

TEST_F(BridgeStartTest, FirstStartCreatesTheStoredSettingWithItsDefault) {
    UseDriver("zt_usb3.dll", "full");
    Script("full", {0});
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("fresh-ets", "CSRUSB_CSR2_"));
    // The store holds "LM_A" from the read, still the default: a start that
    // needs no retry stores nothing.
    EXPECT_EQ(TransportSetting::GetInstance("fresh-ets")->GetTransportSetting("LM_A", "MODEM"), "VROUSB_CSR0_");
    // The first line is logged before the driver has answered, hence -1, the second after the
    // answer 0 has been split into instance and status.
    EXPECT_TRUE(common::test::HasLogLine(34, 1, "BTTL_ZtTransportStartTransport() tp_instance -1"));
    EXPECT_TRUE(common::test::HasLogLine(34, 2, "BTTL_ZtTransportStartTransport() tp_instance 0, PV status 0"));
}

TEST_F(BridgeStartTest, UsbStartAfterAFailedSerialStartBindsUsbAgain) {
    // A failed serial start leaves zt_serial loaded; a USB start then loads
    // zt_usb3 even though the active setting's prefix is the same.
    UseDriver("zt_usb3.dll", "second");
    UseDriver("zt_serial.dll", "full");
    Script("second", {0});
    Script("full", {-1});
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_FALSE(bridge::BTTL_ZtTransportStartTransport("ets", "ETPL_COM3_115200_8_1_NONE_NONE_"));
    ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", "VROUSB_CSR0_"));
    EXPECT_EQ(bridge::test::BoundDriverFile(), "zt_usb3.dll");
    // The exit comes from the serial start, which had to unload the USB driver before its own
    // initialise failed. The last init belongs to a fresh load, so deciding by the active setting
    // alone would have skipped it.
    EXPECT_EQ(Journal("second"), "init CSR0_;exit;init CSR0_;");
}

}  // namespace
}  // namespace transport::bridge_test
