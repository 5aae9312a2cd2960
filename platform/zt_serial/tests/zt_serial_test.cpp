// zt_serial.so over a pseudo-terminal with a simulated controller on the far
// end: the exports, the line settings, HCI traffic both ways, resync.
#include <gtest/gtest.h>

#include "platform/os/library.h"
#include "platform/os/tests/packet_log.h"
#include "platform/ui/serial_ports.h"
#include "platform/zt_serial/tests/pty_controller.h"
#include "zt_driver_common/zt_transport_api.h"

namespace zt_serial {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& kReset = os::testing::kHciReset;
const Bytes& kResetComplete = os::testing::kHciResetComplete;

// What the driver's reader delivers.
struct Received {
    // The driver takes plain function pointers with no context argument, so the log they fill has
    // to be reachable without an object. It is shared by all tests in the program, and SetUp
    // empties it before each one.
    static os::testing::PacketLog& Get() {
        static os::testing::PacketLog log;
        return log;
    }
    // The first argument to Add separates the two streams: true for events, false for ACL data.
    // First(true) and First(false) in the tests read them back by the same flag.
    static bool Event(const uint8_t* p, int n) { return Get().Add(true, p, n); }
    static bool Acl(const uint8_t* p, int n) { return Get().Add(false, p, n); }
    // The driver is given an SCO function too, but no test here looks at SCO data, so it is
    // accepted and dropped.
    static bool Sco(const uint8_t*, int) { return true; }
};

// Each test gets a fresh pseudo-terminal, while the driver module and whatever state it holds
// carry over from test to test. For that reason the tests compare user ids with each other and not
// with fixed numbers.
class ZtSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded once and kept: the driver's controller lives until the process ends.
        static int anchor = 0;
        // The address of a static in this program tells ModuleFolderOf which folder to use, so the
        // driver is loaded from beside the test program whatever the working directory is.
        static os::Module module = os::LoadLibrary(os::ModuleFolderOf(&anchor) + "zt_serial.so");
        module_ = module;
        ASSERT_NE(module_, nullptr) << os::LastLoadError();
        initialise_ = os::GetProc<zt_api::Initialise>(module_, "zt_transport_initialise");
        sendCommand_ = os::GetProc<zt_api::Send>(module_, "zt_transport_send_command");
        sendData_ = os::GetProc<zt_api::Send>(module_, "zt_transport_send_data");
        lock_ = os::GetProc<zt_api::Lock>(module_, "zt_lock");
        exit_ = os::GetProc<zt_api::Exit>(module_, "zt_exit");
        defaultSetting_ = os::GetProc<zt_api::GetDefaultSettingString>(module_, "zt_transport_get_default_setting_string");
        ASSERT_TRUE(initialise_ && sendCommand_ && sendData_ && lock_ && exit_ && defaultSetting_);
        ASSERT_TRUE(pty_.ok());
        // The map must be in place before Initialise, since settings name ports and not paths.
        // COM7 leads to the simulated controller and COM9 to a device that opens but is no
        // terminal.
        ui::SetComPortMap("COM7=" + pty_.path() + ";COM9=/dev/null");
        Received::Get().Clear();
    }
    // Runs while pty_ still exists, so the driver lets go of the port before the terminal behind
    // it goes away. exit_ is null when SetUp stopped before resolving it.
    void TearDown() override {
        if (exit_ != nullptr) exit_();
        ui::SetComPortMap(std::nullopt);
    }
    // The setting travels as a vector of characters without a terminating zero. The result is
    // negative on failure; otherwise the low byte is the user id and the bits above it are the
    // analyser's status.
    int Initialise(const std::string& remainder) {
        return initialise_(std::vector<char>(remainder.begin(), remainder.end()), Received::Event, Received::Acl,
                           Received::Sco);
    }

    test::PtyController pty_;
    os::Module module_ = nullptr;
    zt_api::Initialise initialise_ = nullptr;
    zt_api::Send sendCommand_ = nullptr;
    zt_api::Send sendData_ = nullptr;
    zt_api::Lock lock_ = nullptr;
    zt_api::Exit exit_ = nullptr;
    zt_api::GetDefaultSettingString defaultSetting_ = nullptr;
};

// A pseudo-terminal keeps eight data bits and no parity whatever it is
// given; those two are checked on the termios record itself
// (serial_setting_test.cpp).
TEST_F(ZtSerialTest, LineSettingsReachTheTerminal) {
    struct Row {
        const char* remainder;
        speed_t speed;
        bool twoStops;
        bool rtsCts;
        bool xonXoff;
    };
    // The fields are port, speed, data bits, stop bits, parity and flow control. A stop field of
    // 20 is expected to set CSTOPB, while 1 leaves it clear.
    const Row rows[] = {
        {"COM7_115200_8_1_NONE_HARDWARE_", B115200, false, true, false},
        {"COM7_9600_7_20_EVEN_XON/XOFF_", B9600, true, false, true},
        {"COM7_57600_8_1_ODD_NONE_", B57600, false, false, false},
    };
    int first = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remainder);
        int result = Initialise(row.remainder);
        ASSERT_GE(result, 0);
        // The same port keeps its user: only the line settings change.
        if (first < 0) first = result & 0xFF;
        EXPECT_EQ(result & 0xFF, first);
        termios attributes{};
        // The settings belong to the terminal and not to a descriptor, so the test's own slave
        // descriptor shows what the driver set through its own.
        ASSERT_EQ(::tcgetattr(pty_.slave(), &attributes), 0);
        EXPECT_EQ(cfgetospeed(&attributes), row.speed);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, row.twoStops);
        EXPECT_EQ((attributes.c_cflag & CRTSCTS) != 0, row.rtsCts);
        EXPECT_EQ((attributes.c_iflag & (IXON | IXOFF)) != 0, row.xonXoff);
        // Raw mode: with ICANON on, input would be held back until a line end, and with ECHO on,
        // the controller would get its own bytes back.
        EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO), 0u);
    }
}

TEST_F(ZtSerialTest, ResetGetsItsEventAndAclTravelsBothWays) {
    // With loopback on, the controller returns each ACL packet, so one send checks both
    // directions.
    pty_.controller().SetAclLoopback(true);
    int result = Initialise("COM7_115200_8_1_NONE_NONE_");
    ASSERT_GE(result, 0);
    int user = result & 0xFF;
    EXPECT_EQ(result >> 8, 0);  // the analyser beside zt_serial started
    // Three octets make a whole command: a two-octet opcode, 0x0C03 sent low octet first, and a
    // parameter length of zero.
    ASSERT_TRUE(sendCommand_(user, kReset.data(), 3));
    ASSERT_TRUE(Received::Get().WaitEvents(1));
    EXPECT_EQ(Received::Get().First(true), kResetComplete);
    EXPECT_EQ(pty_.controller().CommandCount(0x0C03), 1u);

    // Low octets first, the header holds handle and flags 0x2002 and length 0x0006. The six octets
    // after it are an L2CAP length of 2, channel 0x0040 and the payload 01 02.
    Bytes acl{0x02, 0x20, 0x06, 0x00, 0x02, 0x00, 0x40, 0x00, 0x01, 0x02};
    ASSERT_TRUE(sendData_(user, acl.data(), static_cast<int>(acl.size())));
    ASSERT_TRUE(pty_.controller().WaitForAcl(1, 5000));
    EXPECT_EQ(pty_.controller().AclFromHost()[0], acl);
    ASSERT_TRUE(Received::Get().WaitAcl(1));
    EXPECT_EQ(Received::Get().First(false), acl);

    // Packets whose header disagrees with their length never reach the line.
    EXPECT_FALSE(sendCommand_(user, kReset.data(), 2));
    // Nine octets leave five after the four-octet header, which still declares six.
    EXPECT_FALSE(sendData_(user, acl.data(), 9));
    // The packet itself is valid here; it is refused because no port was opened under that id.
    EXPECT_FALSE(sendCommand_(user + 1, kReset.data(), 3));
}

TEST_F(ZtSerialTest, CorruptBytesOnTheLineAreSkipped) {
    int result = Initialise("COM7_115200_8_1_NONE_NONE_");
    ASSERT_GE(result, 0);
    // None of these three values is an H4 packet type for an event, so the framer has to pass over
    // them to find the 0x04 that starts the real one.
    Bytes line{0x55, 0x00, 0xFF};
    line.push_back(0x04);
    line.insert(line.end(), kResetComplete.begin(), kResetComplete.end());
    pty_.WriteRaw(line);
    ASSERT_TRUE(Received::Get().WaitEvents(1));
    EXPECT_EQ(Received::Get().First(true), kResetComplete);
}

TEST_F(ZtSerialTest, BusyFlagHoldsOffInitialiseAndSends) {
    lock_(true);
    EXPECT_EQ(Initialise("COM7_115200_8_1_NONE_NONE_"), ZT_TP_BUSY);
    // The flag is raised before any port is opened in this test, so the id 0 is only a
    // placeholder.
    EXPECT_FALSE(sendCommand_(0, kReset.data(), 3));
    EXPECT_EQ(defaultSetting_(), "");
    lock_(false);
    EXPECT_EQ(defaultSetting_(), "ETPL_COM1_115200_8_1_NONE_HARDWARE_");
    // The refused call above must leave nothing behind that keeps the same port from opening now.
    EXPECT_GE(Initialise("COM7_115200_8_1_NONE_NONE_"), 0);
}

TEST_F(ZtSerialTest, PortsOutsideTheMapOrNotTerminalsFail) {
    const char* settings[] = {"COM8_115200_8_1_NONE_NONE_",       // not in the map
                              "COM9_115200_8_1_NONE_NONE_",       // /dev/null is no terminal
                              "COM7_115201_8_1_NONE_NONE_",       // bad speed
                              "/dev/ptmx_115200_8_1_NONE_NONE_",  // a path is no port name
                              "COM7"};
    // The last, the third and COM7 itself are told apart by the setting alone: the terminal behind
    // COM7 is usable, so those failures come from parsing.
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(Initialise(setting), ZT_TP_ERROR);
    }
}

TEST_F(ZtSerialTest, ExitClosesThePortAndIdsGoOn) {
    int first = Initialise("COM7_115200_8_1_NONE_NONE_");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(exit_());
    EXPECT_FALSE(sendCommand_(first & 0xFF, kReset.data(), 3));
    int second = Initialise("COM7_115200_8_1_NONE_NONE_");
    ASSERT_GE(second, 0);
    // Ids are not handed out again after an exit, so a caller holding the old one cannot reach the
    // new port by mistake. The comparison is on the low byte only.
    EXPECT_EQ(second & 0xFF, (first & 0xFF) + 1);
    ASSERT_TRUE(sendCommand_(second & 0xFF, kReset.data(), 3));
    ASSERT_TRUE(Received::Get().WaitEvents(1));
}

}  // namespace
}  // namespace zt_serial
