// The usb device kind over the scripted fake: what each request becomes on
// the bus, chunking and reassembly, stalls and errors, cancel and close,
// claiming, exclusive opens and the choice of device.
#include <gtest/gtest.h>

#include "platform/devices/tests/usb_test_support.h"
#include "platform/devices/vendor_requests.h"

namespace {

using namespace usbtest;
using usbdev::TransferStatus;
namespace csr = vendor::csr;
namespace btw = vendor::btw;

// Runs the CSR and BTW requests against usb device nodes whose bus is a scripted fake, and checks
// both ends: what the request returns and which transfers the fake saw. A test adds a controller
// to the backend, adds a node for it and opens the node by name. Incoming bytes are queued on an
// endpoint with QueueIn, and outgoing transfers are recorded or held back by the fake. These
// constants are the endpoint addresses the fake controller is used with; bit 7 marks the IN
// direction.
constexpr uint8_t kEventIn = 0x81;
constexpr uint8_t kAclIn = 0x82;
constexpr uint8_t kAclOut = 0x02;

// Tests that loop add a new controller in each pass while the earlier ones stay in the backend, so
// devices_ - 1 is the node number of the newest one.
class UsbDeviceTest : public UsbFixture {
protected:
    // Gives each controller the next port on bus 1, starting with port 1, so the order of adding
    // is also the order in which controllers are numbered.
    std::shared_ptr<usbfake::FakeDevice> AddController(uint16_t eventMax = 16) {
        return backend_->Add(usbfake::BluetoothInfo(1, {static_cast<uint8_t>(devices_++ + 1)}, 0x0a12, 0x0001, eventMax));
    }
    int devices_ = 0;
};

// ---- Commands and ACL writes ----------------------------------------------

TEST_F(UsbDeviceTest, CommandsAreClassControlTransfersAndAclWritesGoToBulkOut) {
    struct Row {
        const char* prefix;
        bool write;  // CSR ACL goes through WriteFile
        uint32_t command;
        uint32_t acl;
    } rows[] = {{"CSR", true, csr::kSendHciCommand, 0}, {"BTWUSB-", false, btw::kSendHciCommand, btw::kSendAcl}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        auto device = AddController();
        // The controller of the previous row is still present, so the node has to ask for the last
        // one by its number.
        std::string name = AddNode(row.prefix, "usb", static_cast<unsigned>(devices_ - 1));
        os::Handle h = Open(name);
        ASSERT_NE(h, nullptr);
        const Bytes reset{0x03, 0x0C, 0x00};
        Request command;
        Control(h, row.command, reset, command);
        ASSERT_TRUE(command.Wait());
        EXPECT_EQ(command.Error(), 0u);
        EXPECT_EQ(command.Count(), 3u);
        auto controls = device->Controls();
        ASSERT_EQ(controls.size(), 1u);
        // 0x20 is a class request to the device in the host-to-device direction, which is how
        // Bluetooth over USB carries HCI commands.
        EXPECT_EQ(controls[0].requestType, 0x20);
        EXPECT_EQ(controls[0].request, 0);
        EXPECT_EQ(controls[0].value, 0);
        EXPECT_EQ(controls[0].index, 0);
        EXPECT_EQ(controls[0].data, reset);

        // 1021 data bytes follow the ACL header. They must reach the bulk endpoint as one write,
        // not cut into pieces.
        const Bytes acl = Acl(0x0042, 1021, 3);
        Request write;
        if (row.write) {
            Write(h, acl, write);
        } else {
            Control(h, row.acl, acl, write);
        }
        ASSERT_TRUE(write.Wait());
        EXPECT_EQ(write.Error(), 0u);
        EXPECT_EQ(write.Count(), acl.size());
        EXPECT_EQ(device->BulkOut(kAclOut), std::vector<Bytes>{acl});
        Close(h);
    }
}

TEST_F(UsbDeviceTest, FailedCommandOrWriteCompletesWithGeneralFailure) {
    auto device = AddController();
    os::Handle h = Open(AddNode("CSR"));
    ASSERT_NE(h, nullptr);
    // All three statuses come back as the same error. The handle is reused throughout, so a failed
    // transfer must not stop the requests after it.
    for (TransferStatus status : {TransferStatus::kError, TransferStatus::kStall, TransferStatus::kNoDevice}) {
        // Endpoint 0 is the control pipe that carries the commands.
        device->FailNextOut(0, status);
        Request command;
        Control(h, csr::kSendHciCommand, {0x03, 0x0C, 0x00}, command);
        ASSERT_TRUE(command.Wait());
        EXPECT_EQ(command.Error(), os::io::kErrorGenFailure);
        device->FailNextOut(kAclOut, status);
        Request write;
        Write(h, Acl(1, 4, 0), write);
        ASSERT_TRUE(write.Wait());
        EXPECT_EQ(write.Error(), os::io::kErrorGenFailure);
    }
}

// ---- Event and ACL reads ---------------------------------------------------

// A 2 + 255-byte event and a small one after it, arriving in interrupt
// packets of the endpoint's size; CSR reads take at most 16 bytes each.
TEST_F(UsbDeviceTest, CsrEventReadsAreChunksOfTheInterruptStream) {
    for (uint16_t packet : {16, 64}) {
        SCOPED_TRACE(packet);
        auto device = AddController(packet);
        os::Handle h = Open(AddNode("CSR", "usb", static_cast<unsigned>(devices_ - 1)));
        ASSERT_NE(h, nullptr);
        // 257 + 6 = 263 bytes. In packets of 16 that is 16 full ones and one of 7; in packets of
        // 64 it is 4 full ones and one of 7.
        Bytes stream = Event(0x3E, 255, 1);
        Bytes next = Event(0x0E, 4, 9);
        stream.insert(stream.end(), next.begin(), next.end());
        for (auto& piece : Pieces(stream, packet)) device->QueueIn(kEventIn, piece);
        Bytes got;
        // Goes by the bytes received, not by a number of reads, because how the stream is cut into
        // chunks is left open.
        while (got.size() < stream.size()) {
            Request read(csr::kEventChunk);
            Control(h, csr::kGetHciEvent, {}, read);
            ASSERT_TRUE(read.Wait());
            ASSERT_EQ(read.Error(), 0u);
            // A read that succeeded with no bytes would otherwise keep this loop running for good.
            ASSERT_GT(read.Count(), 0u);
            ASSERT_LE(read.Count(), csr::kEventChunk);
            Bytes data = read.Data();
            got.insert(got.end(), data.begin(), data.end());
        }
        // Only the joined bytes are compared; a chunk need not begin or end where an event does.
        EXPECT_EQ(got, stream);
        // Transfers on the bus ask for the endpoint's packet size, 16 or 64, independently of the
        // 16 bytes a caller gets per read.
        for (uint32_t length : device->InLengths(kEventIn)) EXPECT_EQ(length, packet);
        Close(h);
    }
}

TEST_F(UsbDeviceTest, BtwEventReadsAreWholeEventsByTheirHeader) {
    for (uint16_t packet : {16, 64}) {
        SCOPED_TRACE(packet);
        auto device = AddController(packet);
        os::Handle h = Open(AddNode("BTWUSB-", "usb", static_cast<unsigned>(devices_ - 1)));
        ASSERT_NE(h, nullptr);
        // The first event is 257 bytes, one more than a multiple of both 16 and 64. Its last byte
        // therefore shares an interrupt packet with the start of the next event, and only the
        // length in the header can separate them.
        const std::vector<Bytes> events{Event(0x3E, 255, 1), Event(0x0E, 4, 9), Event(0x0F, 4, 2)};
        Bytes stream;
        for (const auto& e : events) stream.insert(stream.end(), e.begin(), e.end());
        for (auto& piece : Pieces(stream, packet)) device->QueueIn(kEventIn, piece);
        for (const auto& expected : events) {
            Request read(btw::kEventReadSize);
            uint32_t input = btw::kReadInput;
            // Passes the four bytes of the input value as they lie in memory.
            Control(h, btw::kReadHciEvent, Bytes(reinterpret_cast<uint8_t*>(&input), reinterpret_cast<uint8_t*>(&input) + 4),
                    read);
            ASSERT_TRUE(read.Wait());
            EXPECT_EQ(read.Error(), 0u);
            EXPECT_EQ(read.Data(), expected);
        }
        Close(h);
    }
}

TEST_F(UsbDeviceTest, CsrAclReadsAreChunksOfAtMost64Bytes) {
    auto device = AddController();
    os::Handle h = Open(AddNode("CSR"));
    ASSERT_NE(h, nullptr);
    // 65535 is the most a 16-bit length field can hold. With the 4-byte header the packet is 65539
    // bytes, arriving as 16 pieces of 4096 and one of 3.
    const Bytes largest = Acl(0x0001, 65535, 5);
    for (auto& piece : Pieces(largest, 4096)) device->QueueIn(kAclIn, piece);
    Bytes got;
    while (got.size() < largest.size()) {
        Request read(csr::kAclChunk);
        Read(h, read);
        ASSERT_TRUE(read.Wait());
        ASSERT_EQ(read.Error(), 0u);
        // As with the events, an empty read would leave the loop without progress.
        ASSERT_GT(read.Count(), 0u);
        Bytes data = read.Data();
        got.insert(got.end(), data.begin(), data.end());
    }
    EXPECT_EQ(got, largest);
}

TEST_F(UsbDeviceTest, BtwAclReadsAreWholePacketsAndOneBeyondTheRoomIsRefused) {
    auto device = AddController();
    os::Handle h = Open(AddNode("BTWUSB-"));
    ASSERT_NE(h, nullptr);
    // With its 4-byte header this packet fills the read's room exactly, the largest size that must
    // still succeed.
    const Bytes fits = Acl(0x0001, btw::kAclReadSize - 4, 1);
    const Bytes largest = Acl(0x0002, 65535, 2);
    const Bytes small = Acl(0x0003, 27, 3);
    Bytes stream;
    // The packets are joined and then cut every 1000 bytes, so pieces run across packet borders
    // and the packets have to be found again by their headers.
    for (const Bytes* p : {&fits, &largest, &small}) stream.insert(stream.end(), p->begin(), p->end());
    for (auto& piece : Pieces(stream, 1000)) device->QueueIn(kAclIn, piece);
    // The middle packet is refused as a whole. The small one after it must still come out right,
    // which shows that none of the refused bytes are left in the stream.
    struct Expect {
        uint32_t error;
        const Bytes* data;
    } expected[] = {{0, &fits}, {os::io::kErrorInsufficientBuffer, nullptr}, {0, &small}};
    for (const Expect& e : expected) {
        Request read(btw::kAclReadSize);
        Control(h, btw::kReadAcl, {0x2C, 0x01, 0, 0}, read);
        ASSERT_TRUE(read.Wait());
        EXPECT_EQ(read.Error(), e.error);
        if (e.data != nullptr) {
            EXPECT_EQ(read.Data(), *e.data);
        }
    }
}

// ---- Stalls, pipe resets and errors ------------------------------------------

TEST_F(UsbDeviceTest, StallGivesEmptyReadsUntilThePipeIsReset) {
    struct Row {
        uint32_t reset;
        uint8_t endpoint;
        bool acl;
    } rows[] = {{csr::kResetEventPipe, kEventIn, false}, {csr::kResetAclPipe, kAclIn, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reset);
        auto device = AddController();
        os::Handle h = Open(AddNode("CSR", "usb", static_cast<unsigned>(devices_ - 1)));
        ASSERT_NE(h, nullptr);
        // Lets one test body serve both pipes: ACL data is read with ReadFile, events with a
        // control request.
        auto read = [&](Request& r) {
            if (row.acl) {
                Read(h, r);
            } else {
                Control(h, csr::kGetHciEvent, {}, r);
            }
        };
        // The stall is queued before the read is issued, so the read meets a pipe that is halted
        // or about to be.
        device->QueueInStatus(row.endpoint, TransferStatus::kStall);
        Request empty(64);
        read(empty);
        ASSERT_TRUE(empty.Wait());
        // A stall is not an error to the caller: the read succeeds with zero bytes, unlike the
        // transfer errors tested further down.
        EXPECT_EQ(empty.Error(), 0u);
        EXPECT_EQ(empty.Count(), 0u);
        EXPECT_EQ(device->PendingIn(row.endpoint), 0u);  // a halted endpoint is not read
        Request reset;
        Control(h, row.reset, {}, reset);
        ASSERT_TRUE(reset.Wait());
        EXPECT_EQ(reset.Error(), 0u);
        // The reset request becomes one clear-halt on the matching endpoint and leaves the other
        // pipe alone.
        EXPECT_EQ(device->ClearedHalts(), std::vector<uint8_t>{row.endpoint});
        // Queued after the reset; getting it back shows that reading has started again.
        device->QueueIn(row.endpoint, {0x0E, 0x01, 0x05});
        Request data(64);
        read(data);
        ASSERT_TRUE(data.Wait());
        EXPECT_EQ(data.Data(), (Bytes{0x0E, 0x01, 0x05}));
        Close(h);
    }
}

TEST_F(UsbDeviceTest, BtwReadAfterAStallClearsTheHaltItself) {
    auto device = AddController();
    os::Handle h = Open(AddNode("BTWUSB-"));
    ASSERT_NE(h, nullptr);
    // The read waiting when the endpoint stalls ends with no bytes.
    Request empty(btw::kEventReadSize);
    Control(h, btw::kReadHciEvent, {0x2C, 0x01, 0, 0}, empty);
    // Nothing has arrived yet, so the read is still waiting when the stall comes.
    EXPECT_FALSE(empty.Done());
    device->QueueInStatus(kEventIn, TransferStatus::kStall);
    ASSERT_TRUE(empty.Wait());
    EXPECT_EQ(empty.Count(), 0u);
    device->QueueIn(kEventIn, Event(0x0E, 4, 1));
    Request read(btw::kEventReadSize);
    Control(h, btw::kReadHciEvent, {0x2C, 0x01, 0, 0}, read);
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(read.Data(), Event(0x0E, 4, 1));
    // The test sent no reset request, so this one clear-halt came from the device code itself.
    EXPECT_EQ(device->ClearedHalts(), std::vector<uint8_t>{kEventIn});
}

TEST_F(UsbDeviceTest, TransferErrorFailsTheNextReadWithGeneralFailure) {
    for (TransferStatus status : {TransferStatus::kError, TransferStatus::kOverflow, TransferStatus::kNoDevice}) {
        auto device = AddController();
        os::Handle h = Open(AddNode("CSR", "usb", static_cast<unsigned>(devices_ - 1)));
        ASSERT_NE(h, nullptr);
        Request pending(16);
        Control(h, csr::kGetHciEvent, {}, pending);
        // The read is already waiting when the error arrives, and the error has to end it rather
        // than leave it hanging.
        EXPECT_FALSE(pending.Done());
        device->QueueInStatus(kEventIn, status);
        ASSERT_TRUE(pending.Wait());
        EXPECT_EQ(pending.Error(), os::io::kErrorGenFailure);
        Close(h);
    }
}

// ---- SCO ---------------------------------------------------------------------

TEST_F(UsbDeviceTest, CsrScoStartSetsTheAlternateSettingAndStreamsIsochronously) {
    auto device = AddController();
    os::Handle h = Open(AddNode("CSR"));
    ASSERT_NE(h, nullptr);
    Request start;
    // The input is a 32-bit little-endian number, here alternate setting 2.
    Control(h, csr::kStartScoData, {2, 0, 0, 0}, start);
    ASSERT_TRUE(start.Wait());
    EXPECT_EQ(start.Error(), 0u);
    // The pairs are interface and alternate setting, so this is setting 2 on interface 1.
    EXPECT_EQ(device->AltSettings(), (std::vector<std::pair<int, int>>{{1, 2}}));
    const uint8_t scoIn = device->info().endpoints.scoIn;
    // The transfers need not all be submitted when the start request ends, so the test waits until
    // the full set is in flight.
    ASSERT_TRUE(device->WaitFor([&] { return device->PendingIn(scoIn) == usbdev::UsbSession::kScoTransfers; }));
    // Setting 2 has 17-byte packets, and each transfer asks for kScoPacketsPerTransfer of them.
    for (uint32_t length : device->InLengths(scoIn)) EXPECT_EQ(length, 17u * usbdev::UsbSession::kScoPacketsPerTransfer);

    Request read(1530);
    Control(h, csr::kScoRead, {}, read);
    // 100 bytes more than one read takes, so the read has to stop at 1530 inside the second
    // delivery.
    Bytes audio(1530 + 100);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i);
    device->QueueIn(scoIn, Bytes(audio.begin(), audio.begin() + 1000));
    // Served over three transfers; the fifth submitted comes after the third came in.
    ASSERT_TRUE(device->WaitFor([&] { return device->InLengths(scoIn).size() >= 5; }));
    EXPECT_FALSE(read.Done());  // not a whole buffer yet
    device->QueueIn(scoIn, Bytes(audio.begin() + 1000, audio.end()));
    // 1000 bytes came first and 530 of the next 630 fill the buffer, which completes the read.
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(read.Data(), Bytes(audio.begin(), audio.begin() + 1530));

    Bytes packets(102, 0x30);
    Request write;
    Control(h, csr::kScoWrite, packets, write);
    ASSERT_TRUE(write.Wait());
    EXPECT_EQ(write.Count(), 102u);
    auto writes = device->IsoWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].endpoint, device->info().endpoints.scoOut);
    EXPECT_EQ(writes[0].data, packets);
    // The 102 bytes go out as one transfer of 6 packets of 17 bytes, the packet size of setting 2.
    EXPECT_EQ(writes[0].packets, (std::vector<uint32_t>{17, 17, 17, 17, 17, 17}));
}

TEST_F(UsbDeviceTest, BtwScoAddAndRemoveKeepLinksAndChooseTheAlternateSetting) {
    auto device = AddController();
    os::Handle h = Open(AddNode("BTWUSB-"));
    ASSERT_NE(h, nullptr);
    // Each step's alternates are the whole history so far, so a rejected step shows up as an
    // unchanged list. A link of 24 selects setting 1 and one of 48 setting 2; removing the last
    // link goes back to 0. The length 200 is refused without touching the interface.
    struct Step {
        uint32_t code;
        Bytes input;
        uint32_t error;
        std::vector<std::pair<int, int>> alternates;
    } steps[] = {
        {btw::kAddSco, {0x01, 0x01, 24}, 0, {{1, 1}}},
        {btw::kRemoveSco, {0x02, 0x01}, os::kErrorInvalidParameter, {{1, 1}}},  // no such link
        {btw::kRemoveSco, {0x01, 0x01}, 0, {{1, 1}, {1, 0}}},
        {btw::kAddSco, {0x05, 0x00, 48}, 0, {{1, 1}, {1, 0}, {1, 2}}},
        {btw::kAddSco, {0x06, 0x00, 200}, os::kErrorInvalidParameter, {{1, 1}, {1, 0}, {1, 2}}},
    };
    for (const Step& step : steps) {
        Request r;
        Control(h, step.code, step.input, r);
        ASSERT_TRUE(r.Wait());
        EXPECT_EQ(r.Error(), step.error);
        EXPECT_EQ(device->AltSettings(), step.alternates);
    }
    // Reads take what is there; with nothing there they end after their input in ms.
    const uint8_t scoIn = device->info().endpoints.scoIn;
    ASSERT_TRUE(device->WaitFor([&] { return device->PendingIn(scoIn) > 0; }));
    Bytes packet{0x05, 0x00, 48};
    // 3 header bytes and 48 data bytes make 51, which is three packets of 17.
    packet.resize(51, 0x11);
    device->QueueIn(scoIn, packet);
    // A full set in flight again means that the transfer with the packet has been taken in and
    // replaced, so the read below finds its data.
    ASSERT_TRUE(device->WaitFor([&] { return device->PendingIn(scoIn) == usbdev::UsbSession::kScoTransfers; }));
    Request read(258);
    Control(h, btw::kScoRead, {4, 0, 0, 0}, read);
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(read.Data(), packet);
    Request empty(258);
    // A waiting time of 0 ends the read at once, with success and no bytes.
    Control(h, btw::kScoRead, {0, 0, 0, 0}, empty);
    ASSERT_TRUE(empty.Wait());
    EXPECT_EQ(empty.Error(), 0u);
    EXPECT_EQ(empty.Count(), 0u);
}

// ---- Cancel and close ----------------------------------------------------------

// What the session does when the requests of a file are cancelled or its
// handle closed (the requests themselves are ended by the system's I/O
// layer): a cancel ends the transfers of the cancelled writes and commands
// and leaves the streams reading, a close ends every transfer before the
// device is closed (the fake aborts otherwise).
TEST_F(UsbDeviceTest, CancelAndCloseCompleteEveryPendingRequestInEveryDirection) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "cancel");
        auto device = AddController();
        os::Handle h = Open(AddNode("CSR", "usb", static_cast<unsigned>(devices_ - 1)));
        ASSERT_NE(h, nullptr);
        Request start;
        Control(h, csr::kStartScoData, {1, 0, 0, 0}, start);
        ASSERT_TRUE(start.Wait());
        const uint8_t scoIn = device->info().endpoints.scoIn;
        const uint8_t scoOut = device->info().endpoints.scoOut;
        ASSERT_TRUE(device->WaitFor([&] { return device->PendingIn(scoIn) == usbdev::UsbSession::kScoTransfers; }));
        // Held transfers do not finish by themselves, so the command, the ACL write and the SCO
        // write are sure to be in flight when the cancel or close comes.
        device->HoldOut(0, true);
        device->HoldOut(kAclOut, true);
        device->HoldOut(scoOut, true);
        Request event(16), acl(64), command, write, scoRead(1530), scoWrite;
        Control(h, csr::kGetHciEvent, {}, event);
        Read(h, acl);
        Control(h, csr::kSendHciCommand, {0x03, 0x0C, 0x00}, command);
        Write(h, Acl(1, 10, 0), write);
        Control(h, csr::kScoRead, {}, scoRead);
        Control(h, csr::kScoWrite, Bytes(51, 1), scoWrite);
        // Waits for the three held transfers to reach the bus; cancelling earlier could find
        // nothing there to cancel.
        ASSERT_TRUE(device->WaitFor([&] { return device->PendingOut() == 3; }));
        if (close) {
            Close(h);
        } else {
            os::CancelIo(h);
        }
        // Before CancelIo or CloseHandle returned.
        EXPECT_EQ(device->PendingOut(), 0u);
        // One cancel for each held transfer. The unary plus prints the endpoint as a number
        // instead of a character.
        for (uint8_t endpoint : {uint8_t{0}, kAclOut, scoOut}) EXPECT_EQ(device->Cancels(endpoint), 1u) << +endpoint;
        if (close) {
            EXPECT_EQ(device->Cancels(kEventIn), 1u);
            EXPECT_EQ(device->Cancels(kAclIn), 1u);
            // SCO keeps several transfers in flight, and each has to be cancelled, while the event
            // and ACL pipes have one each.
            EXPECT_EQ(device->Cancels(scoIn), usbdev::UsbSession::kScoTransfers);
            for (uint8_t endpoint : {kEventIn, kAclIn, scoIn}) EXPECT_EQ(device->PendingIn(endpoint), 0u) << +endpoint;
            EXPECT_FALSE(device->IsOpen());
            EXPECT_TRUE(device->Claimed().empty());
        } else {
            // The streams go on reading, and what comes next goes to the next reads.
            for (uint8_t endpoint : {kEventIn, kAclIn, scoIn}) EXPECT_EQ(device->Cancels(endpoint), 0u) << +endpoint;
            // The requests were cancelled, but the transfers that feed the streams are still the
            // same ones in flight.
            EXPECT_EQ(device->PendingIn(kEventIn), 1u);
            EXPECT_EQ(device->PendingIn(kAclIn), 1u);
            EXPECT_EQ(device->PendingIn(scoIn), usbdev::UsbSession::kScoTransfers);
            const Bytes complete{0x0E, 0x01, 0x05};
            // Goes to the next read; the cancelled one must not swallow it.
            device->QueueIn(kEventIn, complete);
            Request nextEvent(16);
            Control(h, csr::kGetHciEvent, {}, nextEvent);
            ASSERT_TRUE(nextEvent.Wait());
            EXPECT_EQ(nextEvent.Data(), complete);
            const Bytes audio(1530, 0x33);
            device->QueueIn(scoIn, audio);
            Request nextSco(1530);
            Control(h, csr::kScoRead, {}, nextSco);
            ASSERT_TRUE(nextSco.Wait());
            EXPECT_EQ(nextSco.Data(), audio);
            // The handle goes on working.
            device->HoldOut(0, false);
            Request again;
            Control(h, csr::kSendHciCommand, {0x03, 0x0C, 0x00}, again);
            ASSERT_TRUE(again.Wait());
            EXPECT_EQ(again.Error(), 0u);
            Close(h);
        }
    }
}

// ---- Opening -------------------------------------------------------------------

TEST_F(UsbDeviceTest, OpenClaimsBothInterfacesAndGivesTheKernelDriverBackAtClose) {
    auto device = AddController();
    os::Handle h = Open(AddNode("CSR"));
    ASSERT_NE(h, nullptr);
    // Interface 0 carries commands, events and ACL data, interface 1 the SCO data.
    EXPECT_EQ(device->Claimed(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(device->KernelDriverBound(0));
    EXPECT_FALSE(device->KernelDriverBound(1));
    // One detach per interface, matched by one attach each after the close.
    EXPECT_EQ(device->Detaches(), 2);
    Close(h);
    EXPECT_TRUE(device->Claimed().empty());
    EXPECT_TRUE(device->KernelDriverBound(0));
    EXPECT_TRUE(device->KernelDriverBound(1));
    EXPECT_EQ(device->Attaches(), 2);
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(UsbDeviceTest, CsrIsOpenedExclusivelyAndBtwHandlesShareOneClaim) {
    auto device = AddController();
    std::string csr = AddNode("CSR");
    os::Handle first = Open(csr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Open(csr), nullptr);
    EXPECT_EQ(os::GetLastError(), os::io::kErrorSharingViolation);
    Close(first);
    // The refused second open must leave nothing behind, and closing the first handle must free
    // the device.
    os::Handle again = Open(csr);
    EXPECT_NE(again, nullptr);
    Close(again);

    auto other = AddController();
    // Number 1 is the controller just added, as the one of the CSR part is still in the backend as
    // number 0.
    std::string btw = AddNode("BTWUSB-", "usb", 1);
    std::vector<os::Handle> four;
    for (int i = 0; i < 4; ++i) four.push_back(Open(btw));
    for (auto h : four) ASSERT_NE(h, nullptr);
    // Four handles share one open of the USB device, which lasts until the last of them is closed.
    EXPECT_EQ(other->Opens(), 1);
    for (int i = 0; i < 3; ++i) Close(four[static_cast<size_t>(i)]);
    EXPECT_TRUE(other->IsOpen());
    Close(four[3]);
    EXPECT_FALSE(other->IsOpen());
}

TEST_F(UsbDeviceTest, ControllerWithoutScoInterfaceStillOpens) {
    auto device = AddController();
    device->SetHasScoInterface(false);
    os::Handle h = Open(AddNode("CSR"));
    ASSERT_NE(h, nullptr);
    // Without a SCO interface only interface 0 is claimed, and the open succeeds all the same; it
    // is the SCO start that fails later.
    EXPECT_EQ(device->Claimed(), std::vector<int>{0});
    Request start;
    Control(h, csr::kStartScoData, {1, 0, 0, 0}, start);
    ASSERT_TRUE(start.Wait());
    EXPECT_EQ(start.Error(), os::io::kErrorGenFailure);
}

TEST_F(UsbDeviceTest, OpenFailuresGiveAReasonAndTheError) {
    // Each row scripts one failure on a new fake device and gives the error code and the full text
    // expected after the node's name.
    struct Row {
        const char* what;
        std::function<void(usbfake::FakeDevice&)> script;
        uint32_t error;
        const char* reason;  // the end of the reason text
    } rows[] = {
        {"access", [](auto& d) { d.FailOpen(usbdev::kErrAccess); }, usbdev::kErrorAccessDenied,
         "USB device bus 1 port 1 (0a12:0001) cannot be opened: access denied (give the user access with a udev rule)"},
        {"busy", [](auto& d) { d.FailClaim(0, usbdev::kErrBusy); }, usbdev::kErrorBusy,
         "USB device bus 1 port 1 (0a12:0001) interface 0 cannot be claimed: busy (another program or driver holds it)"},
        {"gone", [](auto& d) { d.FailOpen(usbdev::kErrNoDevice); }, os::kErrorFileNotFound,
         "USB device bus 1 port 1 (0a12:0001) cannot be opened: no such device (it may have been unplugged)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new backend and a count set back to 0 place each row's device on port 1 again, which
        // the expected texts name.
        backend_ = std::make_shared<usbfake::FakeBackend>();
        usbdev::SetBackend(backend_);
        devices_ = 0;
        auto device = AddController();
        row.script(*device);
        std::string name = AddNode("CSR");
        // Clears the captured output so that the comparison below sees the lines of this open
        // alone.
        common::test::Reset();
        EXPECT_EQ(Open(name), nullptr);
        EXPECT_EQ(os::GetLastError(), row.error);
        // The same line has to appear in three places: the node's last failure, the program's
        // output and the log.
        const std::string line = name + ": " + row.reason;
        EXPECT_EQ(nodes_.back()->LastFailure(), line);
        EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{line});
        EXPECT_TRUE(common::test::HasLogLine(34, 4, line));
        // Nothing stays claimed or detached after a failed open.
        EXPECT_TRUE(device->Claimed().empty());
        EXPECT_TRUE(device->KernelDriverBound(0));
        EXPECT_TRUE(device->KernelDriverBound(1));
    }
}

// Several controllers and one other device: the n-th controller by bus and
// port path, or the n-th device of a vendor and product.
TEST_F(UsbDeviceTest, DeviceChoiceByIndexAndByVendorAndProduct) {
    // Added first but on bus 2, so it comes last. By bus and port the controllers are b (1, port
    // 3), d (1, port 4) and a (2, port 1).
    auto a = backend_->Add(usbfake::BluetoothInfo(2, {1}));
    auto b = backend_->Add(usbfake::BluetoothInfo(1, {3}));
    // Port path 1.2 sorts ahead of ports 3 and 4, yet plain usb must pass over this device as it
    // is not Bluetooth. Asked for by vendor and product it does count, and comes before d.
    auto notBluetooth = usbfake::BluetoothInfo(1, {1, 2}, 0x1234, 0x5678);
    notBluetooth.bluetooth = false;
    auto c = backend_->Add(notBluetooth);
    auto d = backend_->Add(usbfake::BluetoothInfo(1, {4}, 0x1234, 0x5678));
    // Without an index in the spec the node's number selects the device. With one the spec wins,
    // so usb:1234:5678:1 under number 0 opens d. Counting starts at 0, so number 2 of 2 devices is
    // not found.
    struct Row {
        const char* spec;
        unsigned number;
        usbfake::FakeDevice* opened;  // null: none
        const char* reason;
    } rows[] = {
        {"usb", 0, b.get(), ""},
        {"usb", 1, d.get(), ""},
        {"usb", 2, a.get(), ""},
        {"usb", 3, nullptr, "no USB Bluetooth controller number 3 (3 found)"},
        {"usb:1234:5678", 0, c.get(), ""},
        {"usb:1234:5678", 1, d.get(), ""},
        {"usb:1234:5678:1", 0, d.get(), ""},
        {"usb:0a12:0001:2", 0, nullptr, "no USB device 0a12:0001 number 2 (2 found)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.spec) + " " + std::to_string(row.number));
        std::string name = AddNode("CSR", row.spec, row.number);
        // Opens are counted for the whole test, so each row looks at the difference.
        int before[] = {a->Opens(), b->Opens(), c->Opens(), d->Opens()};
        os::Handle h = Open(name);
        int after[] = {a->Opens(), b->Opens(), c->Opens(), d->Opens()};
        usbfake::FakeDevice* devices[] = {a.get(), b.get(), c.get(), d.get()};
        // Exactly the chosen device may be opened. In the rows that find none, no count may
        // change, so a search must not open devices to look at them.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i] - before[i], devices[i] == row.opened ? 1 : 0) << i;
        if (row.opened == nullptr) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
            EXPECT_EQ(nodes_.back()->LastFailure(), name + ": " + row.reason);
        } else {
            ASSERT_NE(h, nullptr);
            Close(h);
        }
    }
}

}  // namespace
