// The whole road as a user runs it: vro-host search -> Kolvane.ets -> the
// simulated stack -> the transport bridge -> zt_usb3 or zt_serial -> a
// simulated controller, each case in a fresh vro-host process.
#if defined(KV_HAVE_SIM_DEVICES)
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/devices/hci_defs.h"
#include "platform/devices/tests/nearby_device.h"
#include "platform/host/exit_codes.h"
#include "platform/os/library.h"
#include "platform/zt_serial/tests/pty_controller.h"

namespace transport::road_test {
namespace {

using ::testing::HasSubstr;

// Runs vro-host as a child process and judges it by its exit status, its combined output and the
// transport log it leaves behind. The fixture makes a temporary folder for each test, which is the
// child's working directory and holds the output file and the logs. Run builds arguments and
// environment, forks, waits and returns an Outcome; TransportLog is read after that. The first
// tests expect a search that lists two devices, the last two a start that fails with a given
// message. A status of -1 means the child could not be started or did not exit normally.
struct Outcome {
    int status = -1;
    std::string output;
};

// The address of a static in this module locates the folder the test was built into, where
// vro-host is expected too. The program name is appended without a separator, so the folder has to
// end in one.
std::string OutFolder() {
    static int anchor = 0;
    return os::ModuleFolderOf(&anchor);
}

// Runs vro-host with the arguments in a fresh folder, with the environment
// given (and nothing else of the transport's own variables).
class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kv_road_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Outcome Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        std::vector<std::string> argv{OutFolder() + "vro-host"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            // rfind with position 0 matches only at the start of the entry, so this is a prefix
            // test. Inherited entries go into the block first, and a lookup usually takes the
            // first match, so a value left in from the developer's shell could win over the one
            // the test sets.
            bool ours = entry.rfind("KV_DEVICE_MAP=", 0) == 0 || entry.rfind("KV_TRANSPORT_SETTING=", 0) == 0 ||
                        entry.rfind("KV_COM_PORTS=", 0) == 0 || entry.rfind("KV_LOG_DIR=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0;
            if (!ours) environment.push_back(entry);
        }
        environment.push_back("KV_LOG_DIR=" + folder_ + "/logs");
        // In a sanitizer build the leak check of vro-host itself is the host
        // tests' business; here only the road is looked at.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        // The pointers lead into the strings of argv and environment, so neither vector may change
        // from here until execve. Both arrays are built before the fork, which leaves the child
        // with little more than system calls to make.
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        // execve finds the end of each array by its null entry.
        argp.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string outputFile = folder_ + "/output.txt";

        pid_t child = ::fork();
        if (child == 0) {
            int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = ::open("/dev/null", O_RDONLY);
            // A failed preparation ends with 127, the same status as a failed execve below, so
            // neither can pass for a successful run. _exit leaves without running the exit
            // handlers copied from the test process.
            if (out < 0 || in < 0 || ::chdir(folder_.c_str()) != 0) ::_exit(127);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        Outcome outcome;
        int status = 0;
        // Waiting for the exit also means the output file is complete when it is read below. A
        // child ended by a signal fails WIFEXITED and keeps -1, which no exit status can equal.
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        }
        std::ifstream in(outputFile);
        outcome.output.assign(std::istreambuf_iterator<char>(in), {});
        return outcome;
    }
    // Call this after Run has returned. A log that was never written reads as an empty string, so
    // the HasSubstr checks on it fail instead of crashing.
    std::string TransportLog() {
        std::ifstream in(folder_ + "/logs/category_34.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
};

using sim::test::Nearby;

// The controller lives in this process behind a pseudo terminal and only its path goes to the
// child, so the commands it received can still be counted after vro-host has ended.
TEST_F(RoadTest, SearchOverUartListsTheControllersNearbyDevices) {
    sim::ControllerConfig config;
    config.nearby = {Nearby(0x11, false), Nearby(0x77, true, "KV-Sensor")};
    config.nearby[0].name = "KV-Headset";
    zt_serial::test::PtyController pty(config);
    ASSERT_TRUE(pty.ok());
    // COM7 must match in both variables: the setting names the port, and the port map turns that
    // name into the terminal's path.
    Outcome outcome = Run({"search"}, {{"KV_COM_PORTS", "COM7=" + pty.path()},
                                       {"KV_TRANSPORT_SETTING", "ETPL_COM7_115200_8_1_NONE_NONE_"}});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr("665544332211 KV-Headset"));
    EXPECT_THAT(outcome.output, HasSubstr("665544332277 KV-Sensor"));
    EXPECT_THAT(outcome.output, HasSubstr("Device search done: 2 device(s)"));
    EXPECT_GE(pty.controller().CommandCount(hci::kReset), 1u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kInquiry), 1u);
    EXPECT_EQ(pty.controller().CommandCount(hci::kLeSetScanEnable), 2u);  // on and off
}

// No transport setting is given and Run removes an inherited one, so this also covers the default
// setting reaching CSR0. The controller is in the child process, so its commands can't be counted
// here; the status line in the transport log shows the start instead.
TEST_F(RoadTest, SearchOverUsbListsTheNearbyDevicesThroughACsrDevice) {
    Outcome outcome = Run({"search"}, {{"KV_DEVICE_MAP", "CSR0=sim-nearby"}});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr("665544332211 KV-Headset"));
    EXPECT_THAT(outcome.output, HasSubstr("665544332277 KV-Sensor"));
    EXPECT_THAT(outcome.output, HasSubstr("Device search done: 2 device(s)"));
    EXPECT_THAT(TransportLog(), HasSubstr("BTTL_ZtTransportStartTransport() tp_instance 0, PV status 0"));
}

// Here the setting is needed, and its BTWUSB-0 has to be the name under which the device map
// offers the device.
TEST_F(RoadTest, SearchOverUsbListsTheNearbyDevicesThroughABtwDevice) {
    Outcome outcome =
        Run({"search"}, {{"KV_DEVICE_MAP", "BTWUSB-0=sim-nearby"}, {"KV_TRANSPORT_SETTING", "VROUSB_BTWUSB-0_"}});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr("665544332211 KV-Headset"));
    EXPECT_THAT(outcome.output, HasSubstr("665544332277 KV-Sensor"));
    EXPECT_THAT(outcome.output, HasSubstr("Device search done: 2 device(s)"));
    EXPECT_THAT(TransportLog(), HasSubstr("BTTL_ZtTransportStartTransport() tp_instance 0, PV status 0"));
}

TEST_F(RoadTest, SettingThatNamesNoDeviceFailsWithAClearMessage) {
    struct Row {
        const char* setting;
        const char* message;
    };
    // The first two settings name a transport that is known but has no such device, so the start
    // itself fails. The third fails earlier, as no driver is listed for SOCKET. Its message holds
    // a backslash followed by an n, not a line break.
    const Row rows[] = {
        {"VROUSB_CSR9_", "Simulated stack: the transport \"VROUSB_CSR9_\" could not be started"},
        {"ETPL_COM9_115200_8_1_NONE_NONE_",
         "Simulated stack: the transport \"ETPL_COM9_115200_8_1_NONE_NONE_\" could not be started"},
        {"SOCKET_10.0.0.1_5000_", "Failed to find information about dll \\nfor transport layer : SOCKET"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        Outcome outcome = Run({"--search-time", "30", "search"}, {{"KV_TRANSPORT_SETTING", row.setting}});
        EXPECT_EQ(outcome.status, host::kExitTransport) << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(row.message));
        EXPECT_THAT(outcome.output, HasSubstr("vro-host: the device search could not be started"));
    }
}

// The driver's reason reaches the output window and, as an error line,
// what -v shows; the driver's own log line is in the transport log file.
TEST_F(RoadTest, FailedStartShowsTheDriversReason) {
    struct Row {
        const char* setting;
        const char* ports;
        const char* reason;
        const char* driverLine;
    };
    // COM9 is absent from the port map, COM7 is mapped to a file that exists but is no terminal,
    // and CSR9 has no device behind it. The driver lines name the setting without its transport
    // prefix: ETPL_COM9_115200_8_1_NONE_NONE_ appears as COM9_115200_8_1_NONE_NONE_.
    const Row rows[] = {
        {"ETPL_COM9_115200_8_1_NONE_NONE_", "COM7=/dev/null",
         "no UART found for COM9 (the COM port map must name a device under /dev/ for it)",
         "AddUser() - no UART found for COM9_115200_8_1_NONE_NONE_: no UART found for COM9 (the COM port map must "
         "name a device under /dev/ for it)"},
        {"ETPL_COM7_115200_8_1_NONE_NONE_", "COM7=/dev/null", "the port is not a terminal",
         "AddUser() - no UART found for COM7_115200_8_1_NONE_NONE_: the port is not a terminal"},
        {"VROUSB_CSR9_", "", "no USB adapter found for CSR9", "AddUser() - no USB adapter found for CSR9_"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        Outcome outcome = Run({"-v", "--search-time", "30", "search"},
                              {{"KV_TRANSPORT_SETTING", row.setting}, {"KV_COM_PORTS", row.ports}});
        EXPECT_EQ(outcome.status, host::kExitTransport) << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(std::string("The transport could not be started: ") + row.reason));
        EXPECT_THAT(outcome.output,
                    HasSubstr(std::string("[34:4] BTTL_ZtTransportStartTransport() reason: ") + row.reason));
        EXPECT_THAT(TransportLog(), HasSubstr(row.driverLine));
    }
}

}  // namespace
}  // namespace transport::road_test
#endif
