// The passthrough driver: no device, an open flag, and sends that report
// their length.
#include "usbdriver/csrusb_passthrough_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PassthroughDriver, OpenFlagFollowsOpenAndClose) {
    zt::csrusb_passthrough_driver driver;
    EXPECT_FALSE(driver.IsOpen());
    // Any path opens: no device is looked up.
    EXPECT_TRUE(driver.OpenConnection("\\\\.\\NoSuchDevice"));
    EXPECT_TRUE(driver.IsOpen());
    driver.CloseConnection();
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_TRUE(driver.OpenConnection(""));
    EXPECT_TRUE(driver.IsOpen());
}

TEST(PassthroughDriver, SendsReturnTheLengthWithoutLookingAtThePacket) {
    zt::csrusb_passthrough_driver driver;
    ASSERT_TRUE(driver.OpenConnection("CSRUSB"));
    const std::vector<uint8_t> packet(300, 0xA5);
    // Lengths that would fail the header checks of the real drivers are taken as they are.
    for (int length : {0, 1, 3, 4, 20, 300}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(driver.SendCommand(packet.data(), length), length);
        EXPECT_EQ(driver.SendData(packet.data(), length), length);
    }
    EXPECT_TRUE(driver.SetScoBandwidth(8000, 1, 1, 0, 0));
    EXPECT_TRUE(driver.SetScoBandwidth(0, 1, 0, 0, 0));
}

}  // namespace
