// The process-wide serial controller and its release when the module unloads.
#include <gtest/gtest.h>

#include "platform/ui/serial_ports.h"
#include "platform/zt_serial/serial_controller.h"
#include "platform/zt_serial/tests/pty_controller.h"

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

}  // namespace
}  // namespace zt_serial
