// The CSR driver against the simulated CSR device.
#include "usbdriver/csrusb_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/devices/csr_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/thread.h"
#include "usbdriver/tests/sco_test_support.h"
#include "usbdriver/tests/test_support.h"

namespace {

using namespace zt_test;

// As with the other driver's fixture, the device starts unopened, so a test can first place data,
// failures or chunk sizes in it.
class CsrDriverTest : public DriverFixture<sim::CsrDevice, zt::csrusb_driver, Recorder> {
protected:
    CsrDriverTest() : DriverFixture("CSR") {}
};

TEST_F(CsrDriverTest, OpenStartsReadersAndLogsSteps) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(driver_->IsOpen());
    // This driver does all its work through a single handle, for events, commands and ACL data
    // alike.
    EXPECT_EQ(device_->OpenFiles(), 1u);
    std::string path = "\\\\.\\" + name_;
    EXPECT_TRUE(install_.Logged("preparing to open " + path));
    EXPECT_TRUE(install_.Logged("opened " + path + " with error code 0"));
    EXPECT_TRUE(install_.Logged("successfully opened " + path));
    driver_->CloseConnection();
    EXPECT_FALSE(driver_->IsOpen());
    EXPECT_EQ(device_->OpenFiles(), 0u);
    EXPECT_TRUE(install_.Logged("attempting to close connection"));
}

TEST_F(CsrDriverTest, OpenThatFailsStartsNothingAndLogs) {
    // The failure must be set before Open(). It comes back as error code 2 in the log below.
    device_->FailOpen(os::kErrorFileNotFound);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(driver_->IsOpen());
    std::string path = "\\\\.\\" + name_;
    EXPECT_TRUE(install_.Logged("opened " + path + " with error code 2"));
    EXPECT_TRUE(install_.Logged("Failed to open " + path + ": invalid handle value"));
    // Sending on a driver that never opened returns 0 and needs no check by the caller.
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 0);
}

TEST_F(CsrDriverTest, SecondOpenOfTheDeviceIsRefused) {
    ASSERT_TRUE(Open());
    // Declared before the second driver so that it is destroyed after it.
    Recorder other;
    zt::csrusb_driver second(other);
    EXPECT_FALSE(second.OpenConnection("\\\\.\\" + name_));
}

TEST_F(CsrDriverTest, ConstructionWritesTheDefaultTransportLevelOnlyWhenMissing) {
    // The installation has to exist before the driver, whose constructor writes the setting. The
    // second half does the same with a level of 5 already present, which must stay and gain no
    // second entry.
    TempInstall empty;
    zt::csrusb_driver fresh(recorder_);
    EXPECT_NE(empty.Ini().find("Log_transport=2"), std::string::npos);
    TempInstall set("[logging]\nLog_transport=5\n");
    zt::csrusb_driver kept(recorder_);
    EXPECT_NE(set.Ini().find("Log_transport=5"), std::string::npos);
    EXPECT_EQ(set.Ini().find("Log_transport=2"), std::string::npos);
}

TEST_F(CsrDriverTest, CommandReachesTheControllerAndItsEventComesBack) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 3);
    ASSERT_TRUE(recorder_.WaitEvents(1));
    EXPECT_EQ(recorder_.Events()[0], kResetComplete);
    // 0x0C03 is the opcode of HCI Reset; one send must reach the controller exactly once.
    EXPECT_EQ(device_->controller().CommandCount(0x0C03), 1u);
}

// Event reassembly under chunk policies: every event whole, in order.
struct ChunkCase {
    const char* name;
    std::vector<uint32_t> script;  // sizes of the first reads (then 16)
    // Parameter bytes of each event, without the 2-byte event header.
    std::vector<size_t> parameterLengths;
};

class CsrEventChunks : public CsrDriverTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(CsrEventChunks, EventsAreDeliveredWholeAndInOrder) {
    const ChunkCase& c = GetParam();
    // Both the read sizes and the data are set before Open(), because the first read would
    // otherwise use the default size or find nothing.
    device_->SetEventChunkScript(c.script);
    std::vector<Bytes> sent;
    Bytes stream;
    for (size_t i = 0; i < c.parameterLengths.size(); ++i) {
        // The seed changes with the index, so events of equal length can still be told apart and a
        // wrong order is noticed.
        sent.push_back(Event(0xFF, c.parameterLengths[i], static_cast<uint8_t>(i * 3)));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    // All events are in the device's stream before the first read.
    device_->controller().InjectEvent(stream);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(recorder_.WaitEvents(sent.size()));
    EXPECT_EQ(recorder_.Events(), sent);
}

// Reads take up to 16 bytes and ignore event borders. HeaderSplitOneAndOne delivers the two header
// bytes in separate reads, so the length is unknown after the first. TwoEventsInOneChunk has 4 + 5
// + 6 = 15 bytes, so a single read completes several events. EmptyParameters has events that are
// complete with their header alone.
INSTANTIATE_TEST_SUITE_P(
    Chunks, CsrEventChunks,
    ::testing::Values(ChunkCase{"LargestEventThenNext", {}, {255, 4}},
                      ChunkCase{"HeaderSplitOneAndOne", {1, 1}, {6, 6}},
                      ChunkCase{"TwoEventsInOneChunk", {}, {2, 3, 4}},
                      ChunkCase{"EmptyParameters", {}, {0, 0, 255, 0}},
                      ChunkCase{"OddChunks", {5, 3, 16, 7, 1}, {10, 20, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsrDriverTest, LargestEventInSixteenByteChunksHoldsTheNextEventsBytes) {
    Bytes big = Event(0x3E, 255, 1);
    Bytes next = Event(0x0E, 4, 9);
    Bytes stream = big;
    stream.insert(stream.end(), next.begin(), next.end());
    device_->controller().InjectEvent(stream);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(recorder_.WaitEvents(2));
    EXPECT_EQ(recorder_.Events()[0], big);
    EXPECT_EQ(recorder_.Events()[1], next);
    // 257 + 6 bytes in reads of at most 16.
    EXPECT_EQ(device_->RequestCount(vendor::csr::kGetHciEvent) >= (263 + 15) / 16, true);
}

class CsrAclLengths : public CsrDriverTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CsrAclLengths, AclIsGatheredFromSixtyFourByteReads) {
    size_t length = GetParam();
    Bytes packet = Acl(0x0001, length, 3);
    // A second packet directly behind the first shows that bytes read past the end of one packet
    // are kept as the start of the next.
    Bytes after = Acl(0x0002, 5, 1);
    Bytes stream = packet;
    stream.insert(stream.end(), after.begin(), after.end());
    device_->controller().InjectAcl(stream);
    ASSERT_TRUE(Open());
    // The longer limit is for the largest case: 65539 bytes and the 9 of the second packet take
    // 1025 reads of 64.
    ASSERT_TRUE(recorder_.WaitAcl(2, 20000));
    EXPECT_EQ(recorder_.Acl()[0], packet);
    EXPECT_EQ(recorder_.Acl()[1], after);
}

// The lengths exclude the 4-byte header. 60 fills one 64-byte read exactly and 61 needs one byte
// from a second; 1021 gives 1025 bytes, one more than 16 reads. 0 is a bare header, and 65535 is
// the most that the 16-bit length can express.
INSTANTIATE_TEST_SUITE_P(Lengths, CsrAclLengths, ::testing::Values(0, 1, 60, 61, 1021, 4096, 65535));

TEST_F(CsrDriverTest, EmptyReadsAreFollowedByOnePipeResetEach) {
    device_->EmptyEventReads(3);
    device_->EmptyAclReads(2);
    ASSERT_TRUE(Open());
    device_->controller().InjectEvent(kResetComplete);
    device_->controller().InjectAcl(Acl(1, 4, 0));
    ASSERT_TRUE(recorder_.WaitEvents(1));
    ASSERT_TRUE(recorder_.WaitAcl(1));
    // The packets come after the empty reads, so by now all resets are done. Each pipe counts only
    // its own empty reads, and they do not count as event errors.
    EXPECT_EQ(device_->EventPipeResets(), 3u);
    EXPECT_EQ(device_->AclPipeResets(), 2u);
    EXPECT_EQ(driver_->EventErrorCount(), 0);
}

TEST_F(CsrDriverTest, FailedCommandStopsTheDriverAndWakesTheReaders) {
    ASSERT_TRUE(Open());
    // Set after Open() so that the driver is running, with its readers started, when the command
    // fails.
    device_->FailNextRequest(vendor::csr::kSendHciCommand, os::io::kErrorGenFailure);
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 0);
    EXPECT_FALSE(driver_->IsOpen());
    EXPECT_TRUE(install_.Logged("USB ERROR!"));
    // The failed send closes the device itself, without a call to CloseConnection. That must also
    // end the reads waiting in it, and later sends return 0.
    EXPECT_EQ(device_->OpenFiles(), 0u);
    EXPECT_EQ(device_->PendingRequests(), 0u);
    EXPECT_EQ(driver_->SendData(Acl(1, 2, 0).data(), 6), 0);
}

// A command longer than an HCI command is not sent and leaves the driver open.
TEST_F(CsrDriverTest, CommandLongerThanAnHciCommandIsRefusedAndTheDriverStaysOpen) {
    ASSERT_TRUE(Open());
    // The largest command has 3 header bytes and 255 parameters, and its length byte says so. The
    // longer one differs by a single extra byte, so only the limit can decide between them.
    std::vector<uint8_t> largest(zt::kMaxCommandLength, 0);
    largest[0] = 0x01;
    largest[1] = 0xFC;
    largest[2] = 255;
    std::vector<uint8_t> longer = largest;
    longer.push_back(0);
    EXPECT_EQ(driver_->SendCommand(longer.data(), static_cast<int>(longer.size())), 0);
    EXPECT_TRUE(driver_->IsOpen());
    // Checked before the valid commands are sent, as the list would no longer be empty after them.
    EXPECT_TRUE(device_->controller().Commands().empty());
    EXPECT_EQ(driver_->SendCommand(largest.data(), static_cast<int>(largest.size())), zt::kMaxCommandLength);
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 3);
    EXPECT_EQ(device_->controller().CommandCount(0x0C03), 1u);
}

TEST_F(CsrDriverTest, FailedReadStopsTheDriver) {
    // Set before Open() so that it hits an event read of the reader, not a call made by the test.
    device_->FailNextRequest(vendor::csr::kGetHciEvent, os::io::kErrorGenFailure);
    ASSERT_TRUE(Open());
    // The failure is found on the reader's thread, so the driver is still open for a moment; this
    // polls for about a second at most.
    for (int i = 0; i < 500 && driver_->IsOpen(); ++i) os::clock::Sleep(2);
    EXPECT_FALSE(driver_->IsOpen());
    EXPECT_TRUE(install_.Logged("USB ERROR!"));
}

TEST_F(CsrDriverTest, CloseWhileSendersAndReadersAreBlockedEndsThemAll) {
    ASSERT_TRUE(Open());
    // Held requests stay pending in the device, so both senders block inside their calls until the
    // close ends them.
    device_->HoldRequests(vendor::csr::kSendHciCommand, true);
    device_->HoldRequests(sim::kWriteKey, true);
    // Starts at -1, which differs from the expected 0, so a sender that never returned a result is
    // noticed.
    int commandResult = -1;
    int dataResult = -1;
    Bytes acl = Acl(1, 2, 0);
    auto command = os::Thread::Create([&] { commandResult = driver_->SendCommand(kReset.data(), 3); });
    auto data = os::Thread::Create([&] { dataResult = driver_->SendData(acl.data(), 6); });
    for (int i = 0; i < 500 && device_->PendingRequests() < 4; ++i) os::clock::Sleep(2);
    ASSERT_EQ(device_->PendingRequests(), 4u);  // two reads, a command, a write
    driver_->CloseConnection();
    // The threads write to local variables of this test, so both must have ended before the
    // results are read.
    ASSERT_TRUE(command->Join(5000));
    ASSERT_TRUE(data->Join(5000));
    EXPECT_EQ(commandResult, 0);
    EXPECT_EQ(dataResult, 0);
    EXPECT_EQ(device_->PendingRequests(), 0u);
}

TEST_F(CsrDriverTest, SendDataReportsTheBytesWritten) {
    ASSERT_TRUE(Open());
    Bytes acl = Acl(0x0042, 10, 1);
    // The count covers the 4 header bytes as well as the 10 data bytes.
    EXPECT_EQ(driver_->SendData(acl.data(), static_cast<int>(acl.size())), 14);
    ASSERT_TRUE(device_->controller().WaitForAcl(1, 5000));
    EXPECT_EQ(device_->controller().AclFromHost()[0], acl);
}

// Two threads send commands on one driver at once: every command reaches
// the controller whole and every answer comes back.
TEST_F(CsrDriverTest, TwoSendersAtOnceEachGetTheirCommandsThrough) {
    ASSERT_TRUE(Open());
    constexpr int kEach = 150;
    // Atomic because both threads add to it.
    std::atomic<int> sent{0};
    auto send = [&] {
        for (int i = 0; i < kEach; ++i) {
            if (driver_->SendCommand(kReset.data(), 3) == 3) ++sent;
        }
    };
    std::thread a(send);
    std::thread b(send);
    a.join();
    b.join();
    EXPECT_EQ(sent.load(), 2 * kEach);
    ASSERT_TRUE(recorder_.WaitEvents(2 * kEach));
    EXPECT_EQ(device_->controller().CommandCount(0x0C03), static_cast<size_t>(2 * kEach));
    // With two senders the answers arrive close together; each must still be delivered as one
    // unmixed event.
    for (const Bytes& event : recorder_.Events()) EXPECT_EQ(event, kResetComplete);
}

// The transport log's open is retried once after the log folder was made;
// an open that fails twice gives the box.
TEST_F(CsrDriverTest, LogOpenThatFailsMakesTheFolderAndTriesOnce) {
    // The log folder is a relative path, so a fresh working directory makes sure that it does not
    // exist yet.
    TempCwd cwd;
    BoxRecorder boxes;
    std::vector<std::string> opens;
    auto& settings = zt::ApplicationSettings::GetInstance();
    settings.SetLogFileOpener([&](const std::string& folder, const std::string& file) {
        // Other log files are reported as opened, so that only the transport log is counted and
        // fails.
        if (file != "csrusb_transport_log.txt") return true;
        opens.push_back(folder + "/" + file);
        // Fails while the folder is missing. The first attempt therefore returns false and the
        // second succeeds, provided that the driver made the folder in between.
        return std::filesystem::is_directory(folder);
    });
    {
        zt::csrusb_driver driver(recorder_);
    }
    EXPECT_EQ(opens, (std::vector<std::string>{"logfiles/csrusb_transport_log.txt",
                                               "logfiles/csrusb_transport_log.txt"}));
    EXPECT_TRUE(std::filesystem::is_directory(cwd.dir() + "/logfiles"));
    // The new folder must be open to its owner only: read, write and search, with nothing for
    // group or others.
    EXPECT_EQ(std::filesystem::status(cwd.dir() + "/logfiles").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(boxes.Boxes().empty());

    opens.clear();
    // Now the folder exists but each attempt fails. The driver must still stop after two and then
    // show one box.
    settings.SetLogFileOpener([&](const std::string&, const std::string& file) {
        if (file != "csrusb_transport_log.txt") return true;
        opens.push_back(file);
        return false;
    });
    {
        zt::csrusb_driver driver(recorder_);
    }
    // The settings object is shared by the whole process, and the opener refers to local variables
    // of this test, so it must be removed before they go away.
    settings.SetLogFileOpener(nullptr);
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_EQ(boxes.Boxes(), std::vector<std::string>{"|Failed to open transport log!"});
}

TEST(CsrBuffers, AclBufferHoldsTheLargestPacketAndOneChunk) {
    // The fullest state is a packet that lacks one byte when another read is appended: 4 + 65535 -
    // 1 bytes plus a chunk. A smaller buffer would overflow there. For events the same sum starts
    // from 2 + 255 - 1 = 256 bytes.
    EXPECT_GE(zt::kCsrAclBufferSize, static_cast<size_t>(4 + 65535 - 1 + vendor::csr::kAclChunk));
    EXPECT_GE(zt::kCsrEventBufferSize, static_cast<size_t>(2 + 255 - 1 + vendor::csr::kEventChunk));
}

}  // namespace
