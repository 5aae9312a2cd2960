// The process-wide serial controller and its release when the module unloads.
#include <gtest/gtest.h>

#include "platform/ui/serial_ports.h"
#include "platform/zt_serial/serial_controller.h"
#include "platform/zt_serial/tests/pty_controller.h"
#include "zt_driver_common/failure_reason.h"

namespace zt_serial {
namespace {

constexpr const char* kSetting = "COM7_115200_8_1_NONE_HARDWARE_";

TEST(SerialControllerInstance, ReleaseEndsTheUsersAndTheNextInstanceStartsAfresh) {
    test::PtyController pty;
    ASSERT_TRUE(pty.ok());
    ui::SetComPortMap("COM7=" + pty.path());

    SerialController& first = SerialController::GetInstance();
    EXPECT_EQ(&SerialController::GetInstance(), &first);
    ASSERT_GE(first.AddUser(kSetting, nullptr, nullptr, nullptr), 0);
    // A port outside the map fails but uses up id 1.
    EXPECT_EQ(first.AddUser("COM8_115200_8_1_NONE_HARDWARE_", nullptr, nullptr, nullptr), ZT_TP_ERROR);
    EXPECT_EQ(first.UserCount(), 1u);

    SerialController::ReleaseInstance();
    SerialController& second = SerialController::GetInstance();
    EXPECT_EQ(second.UserCount(), 0u);
    // The port was closed with the old controller and opens again; ids count
    // from 0 anew (after a mere Exit the next id would be 2).
    int result = second.AddUser(kSetting, nullptr, nullptr, nullptr);
    ASSERT_GE(result, 0);
    EXPECT_EQ(result & 0xFF, 0);
    EXPECT_EQ(second.UserCount(), 1u);

    SerialController::ReleaseInstance();
    SerialController::ReleaseInstance();  // nothing left to release
    ui::SetComPortMap(std::nullopt);
}

// Two controllers stand for two programs: the second cannot take a port the
// first holds, says so, and gets it once the first lets go.
TEST(SerialControllerPort, SecondUserOfAPortIsRefused) {
    test::PtyController pty;
    ASSERT_TRUE(pty.ok());
    ui::SetComPortMap("COM7=" + pty.path());
    SerialController first("no_such_analyser.dll");
    SerialController second("no_such_analyser.dll");
    ASSERT_GE(first.AddUser(kSetting, nullptr, nullptr, nullptr), 0);
    zt::ClearFailure();
    EXPECT_EQ(second.AddUser(kSetting, nullptr, nullptr, nullptr), ZT_TP_ERROR);
    EXPECT_EQ(zt::FailureReason(), "COM7 is in use");
    first.Exit();
    EXPECT_GE(second.AddUser(kSetting, nullptr, nullptr, nullptr), 0);
    second.Exit();
    ui::SetComPortMap(std::nullopt);
}

TEST(SerialControllerPort, LineSettingsFoundAtOpenAreBackAfterClose) {
    test::PtyController pty;
    ASSERT_TRUE(pty.ok());
    ui::SetComPortMap("COM7=" + pty.path());
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    SerialController controller("no_such_analyser.dll");
    ASSERT_GE(controller.AddUser("COM7_9600_7_20_EVEN_XON/XOFF_", nullptr, nullptr, nullptr), 0);
    termios during{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &during), 0);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
    controller.Exit();
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ui::SetComPortMap(std::nullopt);
}

}  // namespace
}  // namespace zt_serial
