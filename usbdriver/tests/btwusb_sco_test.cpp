// The BTW driver's SCO connection and echo against the simulated BTW device.
#include <gtest/gtest.h>

#include "platform/devices/btw_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "usbdriver/btwusb_driver.h"
#include "usbdriver/tests/sco_test_support.h"

namespace {

using namespace zt_test;
namespace btw = vendor::btw;

// The two bytes differ so that a swapped byte order shows: on the wire the handle is 02 01.
constexpr int kHandle = 0x0102;
constexpr int kEcho = 1;
constexpr uint32_t kWaitMs = 10000;

// A BTW SCO packet: the 16-bit handle, the length and payload numbered by seq.
Bytes BtwPacket(int handle, int seq, uint8_t length) {
    Bytes p{static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>(handle >> 8), length};
    // Payload byte j is seq * 13 + j, cut to 8 bits. Seq 1 starts with 13 and seq 2 with 26; as 13
    // is odd, the first byte repeats only after 256 sequence numbers.
    for (int j = 0; j < length; ++j) p.push_back(static_cast<uint8_t>(seq * 13 + j));
    return p;
}

// Splits back-to-back BTW packets.
std::vector<Bytes> BtwPackets(const Bytes& bytes) {
    std::vector<Bytes> packets;
    for (size_t p = 0; p + 3 <= bytes.size();) {
        // The third byte counts the payload alone, so a length of 24 makes a packet of 27 bytes.
        size_t size = bytes[p + 2] + 3u;
        packets.emplace_back(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + size));
        p += size;
    }
    return packets;
}

class BtwScoTest : public DriverFixture<sim::BtwDevice, zt::btwusb_driver, ScoRecorder> {
protected:
    BtwScoTest() : DriverFixture("BTWUSB-") {}
    void SetUp() override {
        // The base SetUp has to run before Open(). If the open fails, the fatal assertion keeps
        // the test body from running.
        DriverFixture::SetUp();
        ASSERT_TRUE(Open());
    }
    // The packets the analyser saw as received.
    std::vector<Bytes> Received() {
        std::vector<Bytes> r;
        for (const auto& s : recorder_.Sco()) {
            // The recorder holds both directions in one list, so echoed writes must be left out
            // before comparing with what was injected.
            if (!s.sent) r.push_back(s.bytes);
        }
        return r;
    }
};

TEST_F(BtwScoTest, Bandwidth8000AddsAConnectionOf24ByteRing8100) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
    auto configs = device_->ScoConfigRequests();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].code, btw::kAddSco);
    // The request carries the handle low byte first and then the packet length, 24 for a bandwidth
    // of 8000.
    EXPECT_EQ(configs[0].input, (Bytes{0x02, 0x01, 24}));
    EXPECT_EQ(driver_->ScoPacketLength(), 24);
    // 8100 is 300 packets of 24 payload bytes and 3 header bytes: 300 * 27.
    EXPECT_EQ(driver_->ScoRingSize(), 8100);
    // After the configuration the reads ask with 4.
    ASSERT_TRUE(WaitFor([&] {
        // The reads run beside the test, so the input is polled until the newest one is the active
        // value.
        auto inputs = device_->ScoReadInputs();
        return !inputs.empty() && inputs.back() == zt::kBtwScoActiveRead;
    }));
}

struct ConfigCase {
    const char* name;
    std::vector<std::array<int, 2>> calls;  // bandwidth, handle
    // One result for each entry of calls, by index. The codes can be fewer, because a refused call
    // must send no request.
    std::vector<bool> results;
    std::vector<uint32_t> codes;  // the requests the device saw
};

class BtwScoConfigs : public BtwScoTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(BtwScoConfigs, CallsAndRequests) {
    const ConfigCase& c = GetParam();
    for (size_t i = 0; i < c.calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(driver_->SetScoBandwidth(c.calls[i][0], c.calls[i][1], kEcho, 0, 0), c.results[i]);
    }
    // Waits for the expected number first; the comparison of the whole list below then also checks
    // the order of adding and removing.
    ASSERT_TRUE(WaitFor([&] { return device_->ScoConfigRequests().size() >= c.codes.size(); }));
    std::vector<uint32_t> codes;
    for (const auto& r : device_->ScoConfigRequests()) codes.push_back(r.code);
    EXPECT_EQ(codes, c.codes);
}

// One connection can exist at a time, and removing it makes room for another handle, as in
// AddRemoveAdd. 85000 is the upper limit: at 3 bytes per 1000, the ratio seen with 8000 and 24, it
// gives 255, the most that a one-byte length can hold. 85001 is already refused. A handle of -1
// counts as none.
INSTANTIATE_TEST_SUITE_P(
    Table, BtwScoConfigs,
    ::testing::Values(
        ConfigCase{"SecondConnectionRefused", {{8000, kHandle}, {8000, 7}}, {true, false}, {btw::kAddSco}},
        ConfigCase{"RemovalWithoutConnectionRefused", {{0, kHandle}}, {false}, {}},
        ConfigCase{"AddRemoveAdd",
                   {{8000, kHandle}, {0, kHandle}, {16000, 9}},
                   {true, true, true},
                   {btw::kAddSco, btw::kRemoveSco, btw::kAddSco}},
        ConfigCase{"NegativeBandwidthRefused", {{-8000, kHandle}}, {false}, {}},
        ConfigCase{"LargestPacketLength", {{85000, kHandle}}, {true}, {btw::kAddSco}},
        ConfigCase{"PacketLengthAbove255Refused", {{85001, kHandle}}, {false}, {}},
        ConfigCase{"NoHandleRefused", {{8000, -1}}, {false}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BtwScoTest, RemovalSendsTheHandleAndForgetsIt) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
    // The removal is called with handle 0, yet the device must receive 02 01: the driver uses the
    // handle it kept from the add, not the argument.
    ASSERT_TRUE(driver_->SetScoBandwidth(0, 0, kEcho, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return device_->ScoConfigRequests().size() == 2; }));
    EXPECT_EQ(device_->ScoConfigRequests()[1].input, (Bytes{0x02, 0x01}));
    EXPECT_EQ(driver_->ScoRingSize(), 0);
    // Even the right handle does not help now, since a bandwidth of 0 needs a connection to
    // remove.
    EXPECT_FALSE(driver_->SetScoBandwidth(0, kHandle, kEcho, 0, 0));
}

struct ScanCase {
    const char* name;
    // The bytes of a single device read; packets lists what the driver must find in them, in
    // order.
    Bytes read;
    std::vector<Bytes> packets;
};

class BtwScoScan : public BtwScoTest, public ::testing::WithParamInterface<ScanCase> {};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST_P(BtwScoScan, PacketsAreFoundBetweenStrayBytes) {
    // The third argument is 0 here instead of kEcho, so packets are received but none may be
    // written back.
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, 0, 0, 0));
    device_->InjectScoRead(GetParam().read);
    // Reads are handled in order, so once this packet arrives the read before it is finished, and
    // a packet still absent then was really skipped. The table uses no packet with seq 99.
    device_->InjectScoRead(BtwPacket(kHandle, 99, 24));  // marks the end of the case
    ASSERT_TRUE(WaitFor([&] { return !Received().empty() && Received().back() == BtwPacket(kHandle, 99, 24); }));
    auto received = Received();
    received.pop_back();
    EXPECT_EQ(received, GetParam().packets);
    EXPECT_EQ(device_->ScoWriteCount(), 0u);  // only ECHO sends back
}

// In StrayBytesBetween, 02 07 starts like the handle but its second byte is not 01, so the search
// must go on to the next header. With a packet length of 24, the lengths 0 and 25 are both out of
// range. PacketCutByTheEnd announces 24 bytes and has 3, so only the packet before it counts.
// ShortRead lacks the one payload byte that SmallestPacket has.
INSTANTIATE_TEST_SUITE_P(
    Reads, BtwScoScan,
    ::testing::Values(
        ScanCase{"OnePacket", BtwPacket(kHandle, 1, 24), {BtwPacket(kHandle, 1, 24)}},
        ScanCase{"StrayBytesBetween",
                 Cat({{0x00}, BtwPacket(kHandle, 1, 24), {0x02, 0x07}, BtwPacket(kHandle, 2, 10)}),
                 {BtwPacket(kHandle, 1, 24), BtwPacket(kHandle, 2, 10)}},
        ScanCase{"OtherHandleSkipped", Cat({BtwPacket(0x0103, 1, 24), BtwPacket(kHandle, 2, 3)}),
                 {BtwPacket(kHandle, 2, 3)}},
        ScanCase{"LengthZeroOrAbovePacketLengthSkipped", Cat({{0x02, 0x01, 0x00, 0x00}, {0x02, 0x01, 25}}), {}},
        ScanCase{"PacketCutByTheEnd", Cat({BtwPacket(kHandle, 1, 5), {0x02, 0x01, 24, 1, 2, 3}}),
                 {BtwPacket(kHandle, 1, 5)}},
        ScanCase{"ShortRead", {0x02, 0x01, 0x01}, {}},
        ScanCase{"SmallestPacket", {0x02, 0x01, 0x01, 0x7F}, {{0x02, 0x01, 0x01, 0x7F}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BtwScoTest, EchoSendsTheOldestPacketsBackInFivesOnceTheRingIsFull) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
    // Packets of lengths 1 to 24 so that batches differ in size and wrap at the ring's end.
    std::vector<Bytes> sent;
    auto feed = [&](int from, int to) {
        for (int seq = from; seq < to;) {
            Bytes read{0x55};  // a stray byte in front of every read
            // 27 is the largest packet, 3 + 24 bytes, so another one is added only if it fits the
            // read whatever its length.
            while (seq < to && read.size() + 27 <= zt::kBtwScoReadSize) {
                // 7 and 24 share no factor, so any 24 packets in a row have 24 different lengths:
                // seq 0, 1, 2, 3 and 4 give 1, 8, 15, 22 and 5.
                Bytes p = BtwPacket(kHandle, seq, static_cast<uint8_t>(1 + (seq * 7) % 24));
                sent.push_back(p);
                read.insert(read.end(), p.begin(), p.end());
                ++seq;
            }
            device_->InjectScoRead(read);
        }
        // Each feed ends only when the driver has received everything so far, so the checks
        // between feeds see a settled number of packets.
        ASSERT_TRUE(WaitFor([&] { return Received().size() == sent.size(); }));
    };
    // 299 packets of at most 27 bytes are at most 8073 bytes, less than the ring's 8100, so no
    // write may have happened yet.
    feed(0, 299);
    EXPECT_EQ(device_->ScoWriteCount(), 0u);  // the ring holds them all
    feed(299, 1500);
    // A refused second connection leaves the running ring alone.
    EXPECT_FALSE(driver_->SetScoBandwidth(8000, 0x0203, kEcho, 0, 0));
    EXPECT_EQ(driver_->ScoRingSize(), 8100);
    feed(1500, 2500);
    // The thread has handled the last read once it reads again.
    size_t reads = device_->ScoReadInputs().size();
    ASSERT_TRUE(WaitFor([&] { return device_->ScoReadInputs().size() >= reads + 2; }));
    auto writes = device_->ScoWrites();
    ASSERT_FALSE(writes.empty());
    std::vector<Bytes> echoed;
    for (const auto& w : writes) {
        auto packets = BtwPackets(w);
        // Writes carry whole packets in groups of exactly five, even where a group wraps at the
        // end of the ring.
        ASSERT_EQ(packets.size(), 5u);
        echoed.insert(echoed.end(), packets.begin(), packets.end());
    }
    ASSERT_LE(echoed.size(), sent.size());
    // The echo must be a gapless beginning of what was sent. A packet lost, doubled or reordered,
    // also around the refused connection, shifts every later comparison.
    for (size_t i = 0; i < echoed.size(); ++i) ASSERT_EQ(echoed[i], sent[i]) << i;
    // What is not yet sent back fits the ring of 300 packets of at most 27 bytes.
    size_t held = 0;
    for (size_t i = echoed.size(); i < sent.size(); ++i) held += sent[i].size();
    EXPECT_LE(held, 8100u);
    // Lower bound for a full ring: it may be short by one group of five (135 bytes) and one more
    // packet (27), so at least 7938 bytes must still be held.
    EXPECT_GE(held + 5 * 27 + 27, 8100u);
    // Each write was logged as sent.
    EXPECT_TRUE(WaitFor([&] {
        size_t logged = 0;
        // The log has one sent entry for each write of five packets, not one for each packet.
        for (const auto& s : recorder_.Sco()) logged += s.sent ? 1 : 0;
        return logged == writes.size();
    }));
}

TEST_F(BtwScoTest, ReadInputShrinksAfter90EmptyRounds) {
    os::clock::SetSpeed(50);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
    ASSERT_TRUE(WaitFor([&] {
        auto inputs = device_->ScoReadInputs();
        // A last input of 0 is not enough by itself, as it might come from before the connection;
        // a 4 must be in the list too.
        return !inputs.empty() && inputs.back() == 0 &&
               std::find(inputs.begin(), inputs.end(), 4u) != inputs.end();
    }));
    auto inputs = device_->ScoReadInputs();
    // Cuts off the reads made before the configuration took effect, so that the count starts at
    // the first active read.
    auto first4 = std::find(inputs.begin(), inputs.end(), 4u);
    std::vector<uint32_t> after(first4, inputs.end());
    // 91 reads with 4 (the configured one and 90 empty rounds), then one less each round down to 0.
    std::vector<uint32_t> expected(91, 4);
    for (uint32_t r : {3u, 2u, 1u, 0u}) expected.push_back(r);
    // Guards the iterator arithmetic below, which takes 95 entries: 91 fours and then 3, 2, 1, 0.
    // More reads may follow, so only the front of the list is compared.
    ASSERT_GE(after.size(), expected.size());
    EXPECT_EQ(std::vector<uint32_t>(after.begin(), after.begin() + static_cast<long>(expected.size())), expected);
    // A packet brings the input back to 4.
    device_->InjectScoRead(BtwPacket(kHandle, 1, 24));
    EXPECT_TRUE(WaitFor([&] { return device_->ScoReadInputs().back() == 4u; }));
}

TEST_F(BtwScoTest, CloseConnectionEndsTheScoThread) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
    driver_->CloseConnection();
    EXPECT_FALSE(driver_->IsOpen());
    // With no request pending and no file open, the SCO read has been ended too, not just the
    // readers started by Open().
    EXPECT_EQ(device_->PendingRequests(), 0u);
    EXPECT_EQ(device_->OpenFiles(), 0u);
    EXPECT_FALSE(driver_->SetScoBandwidth(8000, kHandle, kEcho, 0, 0));
}

}  // namespace
