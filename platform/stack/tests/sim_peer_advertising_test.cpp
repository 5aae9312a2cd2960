// Advertisers while the tester scans: reports on system time, counts, the
// peer as the default advertiser, resolvable private addresses.
#include <openssl/evp.h>

#include <array>

#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::SimAdvertiser;
using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;

using Octets = std::vector<uint8_t>;

// Runs scans against simulated advertisers and decodes the advertising reports that arrive on the
// HCI queue. A test names its advertisers or the peer, ScanFor switches the scan on, waits for
// enough records and switches it off, and ReportAt unpacks a report for comparison. Other tests
// look for silence: with no advertiser, after the scan ends and after a reset. The clock runs at
// 100 times speed, so the waits are short in real time.
class SimPeerAdvertisingTest : public SimStackFixture {
protected:
    void SetUp() override {
        SimStackFixture::SetUp();
        os::clock::SetSpeed(100);
    }
    // The second argument is the duplicate filter; 0 leaves it off, so one advertiser may report
    // repeatedly.
    uint8_t Scan(uint8_t enable) { return Call<fn::HCI_leSetScanEnable>("HCI_leSetScanEnable", enable, uint8_t{0}); }
    // Scans until the HCI queue holds count records besides the completion,
    // stops, and returns the reports.
    std::vector<StackEventPtr> ScanFor(std::size_t count) {
        EXPECT_EQ(Scan(1), 0);
        // The extra one is the completion of the enable command: ScanFor(6) waits for 7 records.
        EXPECT_TRUE(control().WaitQueued(StackQueue::kHci, count + 1, 60000));
        EXPECT_EQ(Scan(0), 0);
        // Also holds the completion of the disable command and reports that came in before it, so
        // callers may get more than count.
        std::vector<StackEventPtr> all = TakeAll(StackQueue::kHci), reports;
        for (StackEventPtr& event : all)
            if (event->opCode() == stack::hci_op::kLeAdvertisingReport) reports.push_back(std::move(event));
        return reports;
    }
};

struct Report {
    uint8_t eventType, addressType;
    Octets address, data;
    int8_t rssi;
};

Report ReportAt(const StackEvent& event, std::size_t index) {
    // Octet 4 is the number of reports; they start at 5 with 41 octets each: event type 1, address
    // type 1, address 6, length 1, data 31, RSSI 1. Report 1 thus starts at 46.
    const std::size_t at = 5 + 41 * index;
    Report report{event.U8(at), event.U8(at + 1), Octets(6), {}, static_cast<int8_t>(event.U8(at + 40))};
    event.Bytes(at + 2, report.address.data(), 6);
    report.data.resize(event.U8(at + 8));
    event.Bytes(at + 9, report.data.data(), report.data.size());
    return report;
}

// ah(k, r) = e(k, r') mod 2^24 with OpenSSL's AES-128: irk and prand as the
// controller holds them (lowest octet first).
Octets Ah(const std::array<uint8_t, 16>& irk, const uint8_t* prand) {
    uint8_t key[16], block[16] = {}, out[32];
    // AES takes the key highest octet first, so the order is turned round.
    for (int i = 0; i < 16; ++i) key[i] = irk[15 - i];
    // The 3 octets go to the low end, block[13] to block[15]; the zeros before them are the
    // padding that makes r'.
    for (int i = 0; i < 3; ++i) block[15 - i] = prand[i];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &length, block, 16);
    EVP_CIPHER_CTX_free(ctx);
    // The last three octets are the value mod 2^24, returned lowest first like the address.
    return {out[15], out[14], out[13]};
}

TEST_F(SimPeerAdvertisingTest, AdvertisersReportWhileScanningAndStopAfter) {
    SimAdvertiser beacon;
    beacon.address = {1, 2, 3, 4, 5, 6};
    beacon.eventType = 3;
    beacon.data = {0x02, 0x01, 0x04};
    beacon.rssi = -42;
    beacon.count = 2;
    SimAdvertiser device;
    device.address = {7, 7, 7, 7, 7, 7};
    device.addressType = 1;
    device.data = Octets(31, 0xAB);
    device.hasScanResponse = true;
    device.scanResponse = {0x03, 0x09, 'k', 'v'};
    ASSERT_TRUE(control().SetAdvertisers({beacon, device}));

    // The beacon stops after 2 events, so at least 6 - 2 = 4 of these come from the other
    // advertiser.
    std::vector<StackEventPtr> reports = ScanFor(6);
    ASSERT_GE(reports.size(), 6u);
    std::size_t beacons = 0, devices = 0;
    for (const StackEventPtr& event : reports) {
        const Report first = ReportAt(*event, 0);
        if (first.address == Octets{1, 2, 3, 4, 5, 6}) {
            ++beacons;
            EXPECT_EQ(event->U8(4), 1);
            EXPECT_EQ(first.eventType, 3);
            EXPECT_EQ(first.addressType, 0);
            EXPECT_EQ(first.data, beacon.data);
            EXPECT_EQ(first.rssi, -42);
        } else {
            ++devices;
            // Has to hold before report 1 is read.
            ASSERT_EQ(event->U8(4), 2) << "the scan response follows";
            EXPECT_EQ(first.data, device.data);
            const Report second = ReportAt(*event, 1);
            EXPECT_EQ(second.eventType, 4);
            EXPECT_EQ(second.address, first.address);
            EXPECT_EQ(second.data, device.scanResponse);
        }
    }
    EXPECT_EQ(beacons, 2u) << "the count holds";
    EXPECT_GE(devices, 4u);

    os::clock::Sleep(200);
    EXPECT_EQ(control().QueueSize(StackQueue::kHci), 0u) << "no report once the scan is off";
}

TEST_F(SimPeerAdvertisingTest, ThePeerAdvertisesByDefaultAndNothingWithoutIt) {
    EXPECT_EQ(Scan(1), 0);
    os::clock::Sleep(200);
    EXPECT_EQ(Scan(0), 0);
    EXPECT_EQ(TakeAll(StackQueue::kHci).size(), 2u) << "the two completions only";

    ASSERT_TRUE(control().UsePeer("demo"));
    std::vector<StackEventPtr> reports = ScanFor(1);
    ASSERT_FALSE(reports.empty());
    const Report report = ReportAt(*reports[0], 0);
    EXPECT_EQ(report.address, (Octets{0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00}));
    EXPECT_EQ(report.addressType, 0);
    EXPECT_EQ(report.eventType, 0);
    // Two fields: flags, then a name whose length 0x0D is 13, the type octet and 12 characters.
    const Octets expected = {0x02, 0x01, 0x06, 0x0D, 0x09, 'K', 'o', 'l', 'v', 'a', 'n', 'e', ' ', 'P', 'e', 'e', 'r'};
    EXPECT_EQ(report.data, expected);
}

TEST_F(SimPeerAdvertisingTest, AnIrkGivesResolvablePrivateAddresses) {
    SimAdvertiser hidden;
    hidden.useIrk = true;
    hidden.irk = {0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34, 0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
    ASSERT_TRUE(control().SetAdvertisers({hidden}));
    std::vector<StackEventPtr> reports = ScanFor(2);
    ASSERT_GE(reports.size(), 2u);
    Octets previous;
    for (const StackEventPtr& event : reports) {
        const Report report = ReportAt(*event, 0);
        EXPECT_EQ(report.addressType, 1);
        // The top two bits of the highest octet are 01 for this address kind. Octets 3 to 5 are
        // prand and 0 to 2 its hash, which the next check computes anew.
        EXPECT_EQ(report.address[5] & 0xC0, 0x40) << "a resolvable private address";
        EXPECT_EQ(Ah(hidden.irk, report.address.data() + 3), Octets(report.address.begin(), report.address.begin() + 3));
        EXPECT_NE(report.address, previous) << "a fresh address per event";
        previous = report.address;
    }
}

TEST_F(SimPeerAdvertisingTest, RefusedAdvertisersChangeNothing) {
    SimAdvertiser tooLong;
    // One octet over the 31 that an advertising report can carry.
    tooLong.data = Octets(32);
    EXPECT_FALSE(control().SetAdvertisers({tooLong}));
    EXPECT_NE(control().LastError().find("31 octets"), std::string::npos);
    SimAdvertiser longResponse;
    longResponse.hasScanResponse = true;
    longResponse.scanResponse = Octets(32);
    EXPECT_FALSE(control().SetAdvertisers({longResponse}));
    EXPECT_EQ(Export<sim::fn::SetAdvertisers>("SimStack_SetAdvertisers")(nullptr), 0);

    EXPECT_EQ(Scan(1), 0);
    os::clock::Sleep(200);
    EXPECT_EQ(Scan(0), 0);
    EXPECT_EQ(TakeAll(StackQueue::kHci).size(), 2u) << "still no advertiser";
}

TEST_F(SimPeerAdvertisingTest, ResetStopsAScan) {
    ASSERT_TRUE(control().UsePeer("demo"));
    EXPECT_EQ(Scan(1), 0);
    // Two records mean the completion and a report, so the scan is really running when Reset
    // comes.
    ASSERT_TRUE(control().WaitQueued(StackQueue::kHci, 2, 60000));
    control().Reset();
    os::clock::Sleep(200);
    EXPECT_EQ(control().QueueSize(StackQueue::kHci), 0u);
}

}  // namespace
