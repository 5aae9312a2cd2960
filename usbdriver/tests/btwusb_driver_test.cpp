// The BTW driver against the simulated BTW device.
#include "usbdriver/btwusb_driver.h"

#include <gtest/gtest.h>

#include "platform/devices/btw_device.h"
#include "platform/devices/vendor_requests.h"
#include "usbdriver/tests/test_support.h"

namespace {

using namespace zt_test;
namespace btw = vendor::btw;

// Each test gets its own driver, simulated device and recorder. Nothing is open at the start: a
// test calls Open() itself, so it can prepare errors or empty reads on the device first.
class BtwDriverTest : public DriverFixture<sim::BtwDevice, zt::btwusb_driver, Recorder> {
protected:
    BtwDriverTest() : DriverFixture("BTWUSB-") {}
};

TEST_F(BtwDriverTest, OpenUsesFourHandlesAndSetsUpTheDevice) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(driver_->IsOpen());
    // Two setup requests are sent once per open, not once per handle, although four handles are
    // open.
    EXPECT_EQ(device_->OpenFiles(), 4u);
    EXPECT_EQ(device_->RequestCount(btw::kSetExclusiveAccess), 1u);
    EXPECT_EQ(device_->RequestCount(btw::kCancelSelectiveSuspend), 1u);
    EXPECT_TRUE(install_.Logged("OpenConnection(\\\\.\\" + name_ + ")"));
    driver_->CloseConnection();
    EXPECT_FALSE(driver_->IsOpen());
    EXPECT_EQ(device_->OpenFiles(), 0u);
    // Reads still waiting in the device must be ended by the close as well; a count above 0 would
    // mean that a request outlived its handle.
    EXPECT_EQ(device_->PendingRequests(), 0u);
}

struct OpenCase {
    const char* name;
    // For both error fields 0 means that the request is left to succeed, since the test body sets
    // an error for other values only.
    uint32_t exclusiveError;
    uint32_t suspendError;
    bool opens;
    // Lines that must be in the log. Further lines do not fail a case, and an empty list checks
    // nothing.
    std::vector<std::string> logged;
};

class BtwOpenSequence : public BtwDriverTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(BtwOpenSequence, OpenResultAndLogs) {
    const OpenCase& c = GetParam();
    // The errors have to be in place before Open(), which sends both requests itself.
    if (c.exclusiveError != 0) device_->SetRequestError(btw::kSetExclusiveAccess, c.exclusiveError);
    if (c.suspendError != 0) device_->SetRequestError(btw::kCancelSelectiveSuspend, c.suspendError);
    EXPECT_EQ(Open(), c.opens);
    EXPECT_EQ(driver_->IsOpen(), c.opens);
    // An open that fails half way must give back the handles it already had.
    if (!c.opens) {
        EXPECT_EQ(device_->OpenFiles(), 0u);
    }
    for (const auto& line : c.logged) EXPECT_TRUE(install_.Logged(line)) << line;
}

// Error 31 from the suspend request still leaves the driver open, while 50 from the same request
// fails the open. In ExclusiveFails just the first request is given an error, and both expected
// lines carry its 5.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BtwOpenSequence,
    ::testing::Values(
        OpenCase{"AllSucceed", 0, 0, true, {}},
        OpenCase{"SuspendGenFailureIsTolerated", 0, 31, true, {}},
        OpenCase{"SuspendOtherErrorFails",
                 0,
                 50,
                 false,
                 {"DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_CANCEL_SEL_SUSPEND Error = 50",
                  "DeviceIoControl() Error = 50"}},
        OpenCase{"ExclusiveFails",
                 5,
                 0,
                 false,
                 {"DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_SET_EXCLUSIVE_ACCESS Error = 5",
                  "DeviceIoControl() m_appWriteHandle IOCTL_BTWUSB_CANCEL_SEL_SUSPEND Error = 5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BtwDriverTest, MissingDeviceFailsWithTheCreateFileLog) {
    // Calls OpenConnection directly because Open() would use the name of the simulated device.
    // Error 2 is the Windows code for a file that is not found.
    EXPECT_FALSE(driver_->OpenConnection("\\\\.\\BTWUSB-999"));
    EXPECT_TRUE(install_.Logged("CreateFile() m_aclReadHandle Error = 2"));
    EXPECT_TRUE(install_.Logged("DeviceIoControl() Error = 2"));
}

struct LengthCase {
    Bytes packet;
    bool command;
    int result;
};

class BtwLengthChecks : public BtwDriverTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BtwLengthChecks, OnlyWholePacketsAreSent) {
    ASSERT_TRUE(Open());
    const LengthCase& c = GetParam();
    int n = static_cast<int>(c.packet.size());
    int result = c.command ? driver_->SendCommand(c.packet.data(), n) : driver_->SendData(c.packet.data(), n);
    EXPECT_EQ(result, c.result);
    // The count at the device separates a refused packet from one that was sent and failed: a
    // result of 0 must go with no request at all.
    EXPECT_EQ(device_->RequestCount(c.command ? btw::kSendHciCommand : btw::kSendAcl), c.result > 0 ? 1u : 0u);
}

Bytes Sized(Bytes head, size_t total) {
    head.resize(total, 0xAB);
    return head;
}

// A command has a 3-byte header whose last byte counts the parameters, so 03 0C 00 is whole with 3
// bytes, and a fourth byte is one too many. An ACL header has 4 bytes with the length low byte
// first: 10 00 is 16, so 4 + 16 = 20 bytes pass and 19 are one short. Two command bytes or three
// ACL bytes do not even fill a header.
INSTANTIATE_TEST_SUITE_P(Lengths, BtwLengthChecks,
                         ::testing::Values(LengthCase{{0x03, 0x0C, 0x00}, true, 3},
                                           LengthCase{{0x03, 0x0C, 0x00, 0x00}, true, 0},
                                           LengthCase{{0x03, 0x0C}, true, 0},
                                           LengthCase{Sized({0x01, 0x00, 0x10, 0x00}, 20), false, 20},
                                           LengthCase{Sized({0x01, 0x00, 0x10, 0x00}, 19), false, 0},
                                           LengthCase{{0x01, 0x00, 0x00}, false, 0}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. Both kinds have a
                             // 3-byte case, and the prefix keeps Command3Bytes and Acl3Bytes
                             // apart.
                             return std::string(info.param.command ? "Command" : "Acl") +
                                    std::to_string(info.param.packet.size()) + "Bytes";
                         });

TEST_F(BtwDriverTest, EachReadDeliversOnePacketAndEmptyReadsNothing) {
    // Set before Open() because the readers begin to read there. The empty reads must neither
    // reach the recorder nor end a reader.
    device_->EmptyEventReads(2);
    device_->EmptyAclReads(2);
    ASSERT_TRUE(Open());
    Bytes a = Acl(1, 3, 0);
    Bytes b = Acl(2, 300, 5);
    device_->controller().InjectAcl(a);
    device_->controller().InjectAcl(b);
    device_->controller().InjectEvent(kResetComplete);
    ASSERT_TRUE(recorder_.WaitAcl(2));
    ASSERT_TRUE(recorder_.WaitEvents(1));
    // Exact equality also shows that the two packets were not joined, kept their order and brought
    // no empty entry with them.
    EXPECT_EQ(recorder_.Acl(), (std::vector<Bytes>{a, b}));
    EXPECT_EQ(recorder_.Events(), (std::vector<Bytes>{kResetComplete}));
}

TEST_F(BtwDriverTest, CommandReachesTheControllerAndItsEventComesBack) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 3);
    ASSERT_TRUE(recorder_.WaitEvents(1));
    EXPECT_EQ(recorder_.Events()[0], kResetComplete);
}

TEST_F(BtwDriverTest, CloseEndsReadersBlockedInTheirRequests) {
    ASSERT_TRUE(Open());
    // The readers issue their requests on their own threads, so this polls up to 500 times with 2
    // ms sleeps. Closing earlier could miss the case under test, a reader blocked inside its
    // request.
    for (int i = 0; i < 500 && device_->PendingRequests() < 2; ++i) os::clock::Sleep(2);
    ASSERT_EQ(device_->PendingRequests(), 2u);
    driver_->CloseConnection();
    EXPECT_EQ(device_->PendingRequests(), 0u);
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 0);
}

}  // namespace
