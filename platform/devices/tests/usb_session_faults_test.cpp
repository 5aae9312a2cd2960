// The usb device kind where real devices fail: halts that cannot be cleared,
// unplugs seen by a clear, bulk OUT stalls, clears made without the session's
// lock, SCO input past its FIFO, SCO reads and commands no device can serve,
// isochronous packets with their own lengths and statuses, and the fake's
// own guard against a handle closed under submitted transfers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/devices/tests/usb_test_support.h"
#include "platform/devices/vendor_requests.h"

namespace {

using namespace usbtest;
using usbdev::TransferStatus;
using usbdev::UsbSession;
namespace csr = vendor::csr;
namespace btw = vendor::btw;

constexpr uint8_t kEventIn = 0x81;
constexpr uint8_t kAclIn = 0x82;
constexpr uint8_t kAclOut = 0x02;
const Bytes kReadInput{0x2C, 0x01, 0, 0};

class UsbSessionFaultsTest : public UsbFixture {
protected:
    std::shared_ptr<usbfake::FakeDevice> AddController(usbdev::DeviceInfo info = usbfake::BluetoothInfo(1, {1})) {
        info.ports = {static_cast<uint8_t>(devices_++ + 1)};
        return backend_->Add(info);
    }
    // A node for the controller added last, opened.
    os::Handle OpenLast(const std::string& prefix) {
        name_ = AddNode(prefix, "usb", static_cast<unsigned>(devices_ - 1));
        return Open(name_);
    }
    // Reads one stream with the request of the personality.
    static void ReadStream(os::Handle h, bool isBtw, bool acl, Request& r) {
        if (isBtw) {
            Control(h, acl ? btw::kReadAcl : btw::kReadHciEvent, kReadInput, r);
        } else if (acl) {
            Read(h, r);
        } else {
            Control(h, csr::kGetHciEvent, {}, r);
        }
    }
    static void WriteAcl(os::Handle h, bool isBtw, const Bytes& acl, Request& r) {
        if (isBtw) {
            Control(h, btw::kSendAcl, acl, r);
        } else {
            Write(h, acl, r);
        }
    }
    static void StartSco(os::Handle h, uint8_t alternate) {
        Request start;
        Control(h, csr::kStartScoData, {alternate, 0, 0, 0}, start);
        ASSERT_TRUE(start.Wait());
        ASSERT_EQ(start.Error(), 0u);
    }
    int devices_ = 0;
    std::string name_;
};

// ---- Halts of IN endpoints -----------------------------------------------------

// After a stall a BTW read clears the halt itself. A clear that fails fails
// the read (so the driver's reader pauses instead of reading again at once);
// one that finds the device gone marks the stream gone: later reads wait.
TEST_F(UsbSessionFaultsTest, BtwReadWhoseHaltCannotBeClearedFailsAndAnUnplugLeavesLaterReadsWaiting) {
    struct Row {
        const char* what;
        bool acl;
        int clearError;
    } rows[] = {{"event, io", false, usbdev::kErrIo},
                {"acl, io", true, usbdev::kErrIo},
                {"event, unplugged", false, usbdev::kErrNoDevice},
                {"acl, unplugged", true, usbdev::kErrNoDevice}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto device = AddController();
        os::Handle h = OpenLast("BTWUSB-");
        ASSERT_NE(h, nullptr);
        const uint8_t endpoint = row.acl ? kAclIn : kEventIn;
        const uint32_t room = row.acl ? btw::kAclReadSize : btw::kEventReadSize;
        Request stalled(room);
        ReadStream(h, true, row.acl, stalled);
        device->QueueInStatus(endpoint, TransferStatus::kStall);
        ASSERT_TRUE(stalled.Wait());
        EXPECT_EQ(stalled.Count(), 0u);

        device->FailClearHalt(endpoint, row.clearError);
        Request failed(room);
        ReadStream(h, true, row.acl, failed);
        ASSERT_TRUE(failed.Done());  // at once, not after a wait
        EXPECT_EQ(failed.Error(), os::io::kErrorGenFailure);
        EXPECT_EQ(device->ClearedHalts(), std::vector<uint8_t>{endpoint});
        EXPECT_TRUE(device->Halted(endpoint));

        const Bytes packet = row.acl ? Acl(1, 20, 3) : Event(0x0E, 4, 1);
        device->FailClearHalt(endpoint, 0);
        device->QueueIn(endpoint, packet);
        Request next(room);
        ReadStream(h, true, row.acl, next);
        if (row.clearError == usbdev::kErrNoDevice) {
            // Gone: no further clear, no transfer, the read waits to be cancelled.
            EXPECT_FALSE(next.Done());
            EXPECT_EQ(device->ClearedHalts().size(), 1u);
            EXPECT_EQ(device->PendingIn(endpoint), 0u);
        } else {
            ASSERT_TRUE(next.Wait());
            EXPECT_EQ(next.Error(), 0u);
            EXPECT_EQ(next.Data(), packet);
            EXPECT_EQ(device->ClearedHalts(), (std::vector<uint8_t>{endpoint, endpoint}));
        }
        Close(h);
    }
}

// A pipe reset clears only a halted endpoint (a clear resets the data toggle
// under whatever is in flight); one that cannot clear fails and the stream
// stays halted.
TEST_F(UsbSessionFaultsTest, CsrPipeResetClearsOnlyAHaltedEndpointAndFailsWhenTheClearFails) {
    struct Row {
        uint32_t reset;
        uint8_t endpoint;
        bool acl;
    } rows[] = {{csr::kResetEventPipe, kEventIn, false}, {csr::kResetAclPipe, kAclIn, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reset);
        auto device = AddController();
        os::Handle h = OpenLast("CSR");
        ASSERT_NE(h, nullptr);
        Request idle;
        Control(h, row.reset, {}, idle);
        ASSERT_TRUE(idle.Wait());
        EXPECT_EQ(idle.Error(), 0u);
        EXPECT_TRUE(device->ClearedHalts().empty());
        EXPECT_EQ(device->PendingIn(row.endpoint), 1u);  // the stream's transfer goes on

        device->QueueInStatus(row.endpoint, TransferStatus::kStall);
        Request empty(64);
        ReadStream(h, false, row.acl, empty);
        ASSERT_TRUE(empty.Wait());
        EXPECT_EQ(empty.Count(), 0u);
        device->FailClearHalt(row.endpoint, usbdev::kErrIo);
        Request failed;
        Control(h, row.reset, {}, failed);
        ASSERT_TRUE(failed.Wait());
        EXPECT_EQ(failed.Error(), os::io::kErrorGenFailure);
        Request stillEmpty(64);
        ReadStream(h, false, row.acl, stillEmpty);
        ASSERT_TRUE(stillEmpty.Wait());
        EXPECT_EQ(stillEmpty.Count(), 0u);
        EXPECT_EQ(device->PendingIn(row.endpoint), 0u);
        Close(h);
    }
}

// A clear is a synchronous request to the device: while it runs, the other
// streams of the session go on being served.
TEST_F(UsbSessionFaultsTest, ClearsRunWithoutHoldingTheSession) {
    struct Row {
        const char* what;
        const char* prefix;
        std::function<void(os::Handle, usbfake::FakeDevice&, Request&)> halt;     // makes an endpoint halted
        std::function<void(os::Handle, Request&)> clear;                          // the request that clears it
    } rows[] = {
        {"CSR pipe reset", "CSR",
         [](os::Handle h, usbfake::FakeDevice& d, Request& r) {
             Control(h, csr::kGetHciEvent, {}, r);
             d.QueueInStatus(kEventIn, TransferStatus::kStall);
         },
         [](os::Handle h, Request& r) { Control(h, csr::kResetEventPipe, {}, r); }},
        {"BTW read", "BTWUSB-",
         [](os::Handle h, usbfake::FakeDevice& d, Request& r) {
             // Waiting when the stall comes, the read ends with no bytes.
             Control(h, btw::kReadHciEvent, kReadInput, r);
             d.QueueInStatus(kEventIn, TransferStatus::kStall);
         },
         [](os::Handle h, Request& r) { Control(h, btw::kReadHciEvent, kReadInput, r); }},
        {"bulk OUT write", "CSR",
         [](os::Handle h, usbfake::FakeDevice& d, Request& r) {
             d.FailNextOut(kAclOut, TransferStatus::kStall);
             Write(h, Acl(1, 4, 0), r);
         },
         [](os::Handle h, Request& r) { Write(h, Acl(1, 4, 0), r); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto device = AddController();
        os::Handle h = OpenLast(row.prefix);
        ASSERT_NE(h, nullptr);
        Request halted(btw::kEventReadSize);
        row.halt(h, *device, halted);
        ASSERT_TRUE(halted.Wait());
        const Bytes acl = Acl(7, 10, 1);
        device->QueueIn(kAclIn, acl);
        bool servedDuringClear = false;
        Request read(btw::kAclReadSize);
        std::thread reader;
        std::promise<bool> served;
        device->SetOnClearHalt([&](uint8_t) {
            // Another thread reads the ACL stream while this one clears.
            reader = std::thread([&] {
                if (std::string(row.prefix) == "CSR") {
                    Read(h, read);
                } else {
                    Control(h, btw::kReadAcl, kReadInput, read);
                }
                served.set_value(read.Wait());
            });
            auto result = served.get_future();
            servedDuringClear = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready && result.get();
        });
        Request clear(btw::kEventReadSize);
        row.clear(h, clear);
        device->SetOnClearHalt(nullptr);
        ASSERT_TRUE(reader.joinable());
        reader.join();
        EXPECT_TRUE(servedDuringClear);
        ASSERT_TRUE(read.Wait());
        EXPECT_EQ(read.Data(), acl);
        Close(h);
    }
}

// ---- Bulk OUT stalls -------------------------------------------------------------

// A stalled ACL write fails; the endpoint stays halted on the device until
// cleared, so the next write clears it first and goes out. A clear that fails
// fails the write, which is not sent.
TEST_F(UsbSessionFaultsTest, BulkOutStallIsClearedBeforeTheNextWrite) {
    for (bool isBtw : {false, true}) {
        SCOPED_TRACE(isBtw ? "BTW" : "CSR");
        auto device = AddController();
        os::Handle h = OpenLast(isBtw ? "BTWUSB-" : "CSR");
        ASSERT_NE(h, nullptr);
        const Bytes first = Acl(1, 10, 1), second = Acl(1, 11, 2), third = Acl(1, 12, 3), fourth = Acl(1, 13, 4);
        auto write = [&](const Bytes& acl) {
            Request r;
            WriteAcl(h, isBtw, acl, r);
            EXPECT_TRUE(r.Wait());
            return r.Error();
        };
        device->FailNextOut(kAclOut, TransferStatus::kStall);
        EXPECT_EQ(write(first), os::io::kErrorGenFailure);
        EXPECT_TRUE(device->Halted(kAclOut));
        EXPECT_EQ(write(second), 0u);
        EXPECT_EQ(device->ClearedHalts(), std::vector<uint8_t>{kAclOut});
        EXPECT_EQ(device->BulkOut(kAclOut), std::vector<Bytes>{second});

        device->FailNextOut(kAclOut, TransferStatus::kStall);
        EXPECT_EQ(write(first), os::io::kErrorGenFailure);
        device->FailClearHalt(kAclOut, usbdev::kErrIo);
        EXPECT_EQ(write(third), os::io::kErrorGenFailure);
        device->FailClearHalt(kAclOut, 0);
        EXPECT_EQ(write(fourth), 0u);
        EXPECT_EQ(device->BulkOut(kAclOut), (std::vector<Bytes>{second, fourth}));
        EXPECT_EQ(device->ClearedHalts(), (std::vector<uint8_t>{kAclOut, kAclOut, kAclOut}));
        Close(h);
    }
}

// ---- SCO input and output ----------------------------------------------------------

// Nobody reads for longer than the FIFO holds: the stream keeps its transfers
// in flight, keeps the newest octets and logs what it dropped.
TEST_F(UsbSessionFaultsTest, CsrScoInputKeepsStreamingPastAnOverrunAndCountsTheDroppedOctets) {
    auto device = AddController();
    os::Handle h = OpenLast("CSR");
    ASSERT_NE(h, nullptr);
    StartSco(h, 2);
    const uint8_t scoIn = device->info().endpoints.scoIn;
    const size_t perTransfer = 17 * UsbSession::kScoPacketsPerTransfer;
    const size_t dropped = 1000;
    Bytes audio(UsbSession::kScoFifoLimit + dropped);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7 + i / 251);
    device->QueueIn(scoIn, audio);
    const size_t transfers = (audio.size() + perTransfer - 1) / perTransfer;
    ASSERT_TRUE(device->WaitFor([&] {
        return device->InLengths(scoIn).size() >= transfers + UsbSession::kScoTransfers &&
               device->PendingIn(scoIn) == UsbSession::kScoTransfers;
    }));
    Request read(1530);
    Control(h, csr::kScoRead, {}, read);
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(read.Data(), Bytes(audio.begin() + dropped, audio.begin() + dropped + 1530));
    // The first drop: the transfer that came in past the limit (the limit is
    // a whole number of transfers).
    ASSERT_EQ(UsbSession::kScoFifoLimit % perTransfer, 0u);
    EXPECT_TRUE(common::test::HasLogLine(34, 4, name_ + ": SCO input overrun: " + std::to_string(perTransfer) +
                                                    " octets dropped since the SCO stream started"));
    StartSco(h, 0);
    EXPECT_TRUE(common::test::HasLogLine(34, 4, name_ + ": SCO stream ended: " + std::to_string(dropped) +
                                                    " octets dropped in overruns"));
}

// A CSR SCO read takes exactly its room: one with no room, or more than the
// FIFO holds, could never be served and would hold every read behind it.
TEST_F(UsbSessionFaultsTest, CsrScoReadThatCanNeverBeServedFailsAtOnce) {
    for (uint32_t room : {0u, static_cast<uint32_t>(UsbSession::kScoFifoLimit + 1)}) {
        SCOPED_TRACE(room);
        auto device = AddController();
        os::Handle h = OpenLast("CSR");
        ASSERT_NE(h, nullptr);
        StartSco(h, 1);
        Request impossible(room);
        Control(h, csr::kScoRead, {}, impossible);
        ASSERT_TRUE(impossible.Done());
        EXPECT_EQ(impossible.Error(), os::kErrorInvalidParameter);
        Request next(51);
        Control(h, csr::kScoRead, {}, next);
        Bytes packet(51, 0x42);
        device->QueueIn(device->info().endpoints.scoIn, packet);
        ASSERT_TRUE(next.Wait());
        EXPECT_EQ(next.Data(), packet);
        Close(h);
    }
}

// Isochronous packets come with their own lengths and statuses: the stream
// takes the bytes of the packets that completed, in order, and nothing of
// the others.
TEST_F(UsbSessionFaultsTest, ScoInputJoinsThePacketsThatCompleted) {
    auto device = AddController();
    os::Handle h = OpenLast("CSR");
    ASSERT_NE(h, nullptr);
    StartSco(h, 1);  // 9-byte packets
    auto bytes = [](size_t n, uint8_t fill) { return Bytes(n, fill); };
    device->QueueIsoIn(device->info().endpoints.scoIn, {
                                                           {bytes(9, 1), TransferStatus::kCompleted},
                                                           {bytes(5, 2), TransferStatus::kCompleted},
                                                           {bytes(9, 3), TransferStatus::kError},
                                                           {{}, TransferStatus::kCompleted},
                                                           {bytes(12, 4), TransferStatus::kCompleted},  // babble
                                                           {bytes(9, 5), TransferStatus::kCompleted},
                                                       });
    Bytes expected = bytes(9, 1);
    for (const Bytes& b : {bytes(5, 2), bytes(9, 5)}) expected.insert(expected.end(), b.begin(), b.end());
    Request read(static_cast<uint32_t>(expected.size()));
    Control(h, csr::kScoRead, {}, read);
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(read.Data(), expected);
}

// A controller may give its SCO OUT endpoint other packet sizes than IN.
TEST_F(UsbSessionFaultsTest, ScoWritesTakeThePacketSizeOfTheOutEndpoint) {
    auto info = usbfake::BluetoothInfo(1, {1});
    info.endpoints.scoOutPacket = {0, 8, 16, 24, 32, 48};
    auto device = AddController(info);
    os::Handle h = OpenLast("CSR");
    ASSERT_NE(h, nullptr);
    StartSco(h, 2);
    Request write;
    Control(h, csr::kScoWrite, Bytes(102, 0x30), write);
    ASSERT_TRUE(write.Wait());
    EXPECT_EQ(write.Count(), 102u);
    auto writes = device->IsoWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].packets, (std::vector<uint32_t>{16, 16, 16, 16, 16, 16, 6}));
}

// ---- Lengths -----------------------------------------------------------------------

TEST_F(UsbSessionFaultsTest, CommandLongerThanAnHciCommandIsRefused) {
    struct Row {
        size_t length;
        uint32_t error;
    } rows[] = {{3, 0}, {3 + 255, 0}, {3 + 256, os::kErrorInvalidParameter}, {70000, os::kErrorInvalidParameter}};
    for (const char* prefix : {"CSR", "BTWUSB-"}) {
        SCOPED_TRACE(prefix);
        auto device = AddController();
        os::Handle h = OpenLast(prefix);
        ASSERT_NE(h, nullptr);
        size_t sent = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.length);
            Bytes command(row.length, 0);
            command[0] = 0x03;
            command[1] = 0xFC;
            command[2] = static_cast<uint8_t>(std::min<size_t>(row.length - 3, 255));
            Request r;
            Control(h, std::string(prefix) == "CSR" ? csr::kSendHciCommand : btw::kSendHciCommand, command, r);
            ASSERT_TRUE(r.Wait());
            EXPECT_EQ(r.Error(), row.error);
            if (row.error == 0) ++sent;
            auto controls = device->Controls();
            ASSERT_EQ(controls.size(), sent);
            if (row.error == 0) {
                EXPECT_EQ(controls.back().data.size(), row.length);
            }
        }
        Close(h);
    }
}

// ---- The fake itself -----------------------------------------------------------------

// libusb leaves the transfers of a closed handle orphaned, their buffers and
// completions outliving it; the fake ends the test program instead.
TEST(UsbFakeDeathTest, ClosingAHandleWithTransfersSubmittedAbortsTheTest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto backend = std::make_shared<usbfake::FakeBackend>();
            auto device = backend->Add(usbfake::BluetoothInfo(1, {1}));
            int error = 0;
            auto handle = backend->Open(device->info(), error);
            auto transfer = std::make_shared<usbdev::Transfer>();
            transfer->type = usbdev::TransferType::kInterrupt;
            transfer->endpoint = kEventIn;
            transfer->data.resize(16);
            if (handle->Submit(transfer) == usbdev::kOk) handle.reset();
        },
        "closed with 1 transfers still submitted");
}

}  // namespace
