// The CSR driver's SCO test modes against the simulated CSR device.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/devices/csr_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"
#include "usbdriver/csrusb_driver.h"
#include "usbdriver/tests/sco_test_support.h"

namespace {

using namespace zt_test;

// Drives the CSR driver's SCO thread through SetScoBandwidth and checks what comes out at the
// simulated device. A test opens the driver in SetUp, starts a mode, injects 1530-byte reads of 30
// numbered packets, and waits for one SCO write per processed read before comparing bytes,
// counters, files or message boxes. Since packets carry their number, a comparison shows which
// packet came out where. The mode decides the answer: delayed packets, file records, a fixed ramp
// or an empty write. Waiting for the writes comes before reading results, because the answers are
// produced on the driver's own thread.
constexpr int kHandle = 0x123;
constexpr uint32_t kWaitMs = 10000;

// The base TearDown deletes the driver before cwd_ and boxes_ are destroyed, so the SCO thread
// cannot outlive the folder it runs in or the message-box sink.
class CsrScoTest : public DriverFixture<sim::CsrDevice, zt::csrusb_driver, ScoRecorder> {
protected:
    // Derived fixtures pass other INI text here. It has to be in place before the driver is built,
    // which the base does in SetUp.
    explicit CsrScoTest(const std::string& ini = kAllTransportLines) : DriverFixture("CSR", ini) {}
    void SetUp() override {
        DriverFixture::SetUp();
        ASSERT_TRUE(Open());
    }
    // PLAY looks here first and RECORD writes here, so a test can plant a recording or read one
    // back.
    std::string AudioPath() const { return install_.root() + "/bin/raw_audio.sco"; }

    // Feeds buffers of numbered packets from first on and waits until each was answered.
    std::vector<Bytes> Feed(int buffers, int first = 0) {
        // The device counts writes over the whole test, so the count from before the injection
        // marks where this call's answers begin.
        size_t before = device_->ScoWriteCount();
        // The step of 30 is the number of packets in a buffer, so numbering runs on without gaps:
        // Feed(2, 300) injects 300 to 329 and then 330 to 359.
        for (int b = 0; b < buffers; ++b) device_->InjectScoRead(CsrBuffer(kHandle, first + b * 30));
        // EXPECT is used because ASSERT needs a function that returns void. A timeout is therefore
        // recorded as a failure and the writes that did arrive are still returned.
        EXPECT_TRUE(device_->WaitScoWrites(before + buffers, kWaitMs));
        auto writes = device_->ScoWrites();
        return std::vector<Bytes>(writes.begin() + static_cast<long>(before), writes.end());
    }

    // A fresh current folder keeps PLAY's fallback from finding a raw_audio.sco left where the
    // tests were started.
    TempCwd cwd_;
    BoxRecorder boxes_;
};

// The packet must hold at least its three header bytes, because the range starts at offset 3
// without a check.
Bytes Payload(const Bytes& packet) { return Bytes(packet.begin() + 3, packet.end()); }
const Bytes kZeros(zt::kScoPayloadSize, 0);
// The payload RECORD sends at its start and end marks: 48 bytes 0, 3, 6 up to 141, so no value
// wraps.
Bytes RampPayload() {
    Bytes r;
    for (size_t j = 0; j < zt::kScoPayloadSize; ++j) r.push_back(static_cast<uint8_t>(3 * j));
    return r;
}
// The header made from kHandle 0x123: low byte 0x23, upper bits 0x01, then the payload length
// 0x30, which is 48.
const Bytes kHeader{0x23, 0x01, 0x30};

struct RateCase {
    const char* name;
    int rate;
    bool result;
    std::vector<uint32_t> sent;  // the alternate settings sent
};

class CsrScoRates : public CsrScoTest, public ::testing::WithParamInterface<RateCase> {};

// Rates up to 8000 give setting 1, 8001 already gives 2, and 48001 is refused. Rate 0 succeeds but
// sends no setting and starts no thread, so the expected list decides whether a thread must be
// running.
TEST_P(CsrScoRates, RateChoosesTheAlternateSetting) {
    const RateCase& c = GetParam();
    EXPECT_EQ(driver_->SetScoBandwidth(c.rate, kHandle, zt::kScoHandlingEcho, 0, 0), c.result);
    EXPECT_EQ(device_->ScoAlternateSettings(), c.sent);
    EXPECT_EQ(driver_->ScoThreadRunning(), !c.sent.empty());
    // The log shows the handle in decimal, 0x123 as 291, and echo mode as 1.
    EXPECT_TRUE(install_.Logged("SetScoBandwidth(" + std::to_string(c.rate) + ", 291, 1)"));
}

INSTANTIATE_TEST_SUITE_P(Table, CsrScoRates,
                         ::testing::Values(RateCase{"Zero", 0, true, {}}, RateCase{"One", 1, true, {1}},
                                           RateCase{"R8000", 8000, true, {1}}, RateCase{"R8001", 8001, true, {2}},
                                           RateCase{"R16000", 16000, true, {2}}, RateCase{"R24000", 24000, true, {3}},
                                           RateCase{"R32000", 32000, true, {4}}, RateCase{"R48000", 48000, true, {5}},
                                           RateCase{"R48001", 48001, false, {}},
                                           RateCase{"Negative", -1, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    // False leaves the start request pending so that the driver's own timeout ends it; error is
    // then unused.
    bool completes;
    uint32_t error;
    bool result;
    const char* logged;
};

class CsrScoStart : public CsrScoTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CsrScoStart, PendingStartRequest) {
    const StartCase& c = GetParam();
    device_->SetScoStartPending(true);
    // At 20 times speed the 1000 ms wait lasts about 50 ms of real time. TearDown sets the speed
    // back to 1.
    os::clock::SetSpeed(20);  // the 1 000 ms wait of a start that never completes
    std::thread completer;
    if (c.completes) {
        // SetScoBandwidth blocks until the request ends, so another thread has to complete it. It
        // retries each millisecond while CompleteScoStart returns 0, because it may run before the
        // request has been issued.
        completer = std::thread([&] {
            for (int i = 0; i < 5000 && device_->CompleteScoStart(c.error) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // A non-fatal check matters here: returning from the test before the join would destroy a
    // joinable std::thread, which terminates the process.
    EXPECT_EQ(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0), c.result);
    if (completer.joinable()) completer.join();
    if (c.logged != nullptr) {
        EXPECT_TRUE(install_.Logged(c.logged));
    }
    // The thread was started before the request, as the mode asks.
    EXPECT_TRUE(driver_->ScoThreadRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsrScoStart,
    ::testing::Values(StartCase{"CompletesLater", true, 0, true, nullptr},
                      StartCase{"CompletesWithError", true, 31, false,
                                "set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA failed"},
                      StartCase{"NeverCompletes", false, 0, false,
                                "set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request fails when it is issued instead of after pending, and ends with the same log line as
// a completion with an error.
TEST_F(CsrScoTest, StartRequestRefusedAtOnceFails) {
    device_->FailNextRequest(vendor::csr::kStartScoData, 31);
    EXPECT_FALSE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    EXPECT_TRUE(install_.Logged("set_alternate_setting: IOCTL_CSRBC_START_SCO_DATA failed"));
}

// 120 buffers make 3600 packets. Output i normally carries input i - 300, so output 300 is packet
// 0. Outputs 1799 to 2098 are zero again, which means inputs 1499 to 1798 are never echoed, and
// output 2099 carries packet 1799. The gap repeats after 1800 packets, so the last output, 3599,
// is zero too.
TEST_F(CsrScoTest, EchoSendsEachPacketBack300PacketsLater) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    auto out = CsrPackets(Feed(120));
    ASSERT_EQ(out.size(), 3600u);
    for (int i = 0; i < 3600; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bytes(out[i].begin(), out[i].begin() + 3), kHeader);
        bool zero = i < 300 || (i >= 1799 && i < 2099) || (i >= 3599 && i < 3899);
        if (zero) {
            ASSERT_EQ(Payload(out[i]), kZeros);
        } else {
            ASSERT_EQ(out[i], CsrPacket(kHandle, i - 300));
        }
    }
    // Both totals count whole packets with their headers, 51 bytes each, and include the zero
    // packets sent before the echo begins.
    EXPECT_EQ(driver_->ScoReceived(), 3600u * 51);
    EXPECT_EQ(driver_->ScoTransmitted(), 3600u * 51);
}

// 52 buffers make 1560 packets, 60 more than the 1500-record table. Outputs 0 to 99 are the file,
// 100 to 1499 have zero payloads, and 1500 to 1559 are records 0 to 59 again.
TEST_F(CsrScoTest, PlaySendsTheFileRecordsInOrderAndWrapsAt1500) {
    // 100 records with a header of their own: the driver puts the SCO header in.
    Bytes file;
    for (int r = 0; r < 100; ++r) {
        // Handle 0xFAB gives the file header AB 0F 30, which differs from the connection's 23 01
        // 30, so a header copied from the file would show up in the comparison.
        Bytes p = CsrPacket(0xFAB, 5000 + r);
        file.insert(file.end(), p.begin(), p.end());
    }
    WriteFileBytes(AudioPath(), file);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingPlay, 0, 0));
    auto out = CsrPackets(Feed(52));
    ASSERT_EQ(out.size(), 1560u);
    for (int i = 0; i < 1560; ++i) {
        SCOPED_TRACE(i);
        int record = i % 1500;
        Bytes expected = record < 100 ? CsrPacket(kHandle, 5000 + record) : kHeader;
        if (record >= 100) expected.insert(expected.end(), kZeros.begin(), kZeros.end());
        ASSERT_EQ(out[i], expected);
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The install's bin folder holds no audio file here. One record is enough to show the source:
// output 0 carries it under the connection's header, and output 1 is past the end of the file and
// has a zero payload.
TEST_F(CsrScoTest, PlayFallsBackToTheFileInTheCurrentFolder) {
    WriteFileBytes(cwd_.dir() + "/raw_audio.sco", CsrPacket(0, 77));
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingPlay, 0, 0));
    auto out = CsrPackets(Feed(1));
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[0], CsrPacket(kHandle, 77));
    EXPECT_EQ(Payload(out[1]), kZeros);
}

// The call still returns true: a missing file costs the audio thread but not the bandwidth change.
// The box text starts with a bar because BoxRecorder puts the caption, empty here, in front of it.
TEST_F(CsrScoTest, PlayWithoutAnyFileShowsTheBoxAndStartsNoThread) {
    EXPECT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingPlay, 0, 0));
    EXPECT_EQ(boxes_.Boxes(),
              std::vector<std::string>{"|could not open either " + AudioPath() + " or raw_audio.sco for reading"});
    EXPECT_FALSE(driver_->ScoThreadRunning());
    EXPECT_EQ(device_->RequestCount(vendor::csr::kScoRead), 0u);
    // The alternate setting is still sent.
    EXPECT_EQ(device_->ScoAlternateSettings(), std::vector<uint32_t>{1});
}

// 154 buffers make 4620 packets. The ramp goes out for packets 3000 to 3089 and again from 4590,
// and the 1500 packets received in between, 3090 to 4589, are what the file must hold. The 154th
// buffer starts at 4590, the first packet past that range.
TEST_F(CsrScoTest, RecordWritesThePacketsItReceivesOnTheSchedule) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    auto out = CsrPackets(Feed(154));
    ASSERT_EQ(out.size(), 4620u);
    const Bytes ramp = RampPayload();
    for (int c = 0; c < 4620; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(Bytes(out[c].begin(), out[c].begin() + 3), kHeader);
        bool ramped = (c >= 3000 && c < 3090) || (c >= 4590 && c < 4680);
        ASSERT_EQ(Payload(out[c]), ramped ? ramp : kZeros);
    }
    Bytes expected;
    for (int c = 3090; c < 4590; ++c) {
        Bytes p = CsrPacket(kHandle, c);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    EXPECT_EQ(ReadFileBytes(AudioPath()), expected);
    // With only these two names in the folder, no partly written recording is left under another
    // name.
    EXPECT_EQ(FolderNames(install_.root() + "/bin"), (std::vector<std::string>{"raw_audio.sco", "vro.ini"}));
}

TEST_F(CsrScoTest, ASecondRecordingKeepsTheFirstUntilItIsWhole) {
    // Builds the expected file for a run whose packet numbers start at base. Different bases make
    // the recordings differ, so a stale file cannot pass for a new one.
    auto recording = [](int base) {
        Bytes r;
        for (int c = 3090; c < 4590; ++c) {
            Bytes p = CsrPacket(kHandle, base + c);
            r.insert(r.end(), p.begin(), p.end());
        }
        return r;
    };
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    Feed(154);
    const Bytes first = recording(0);
    ASSERT_EQ(ReadFileBytes(AudioPath()), first);
    // A second recording that stops early leaves the first one.
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    // 100 buffers stop at packet 2999 of the run, 90 short of the first one that is recorded.
    Feed(100, 10000);
    // Rate 0 ends the thread and with it the unfinished recording.
    ASSERT_TRUE(driver_->SetScoBandwidth(0, kHandle, zt::kScoHandlingRecord, 0, 0));
    EXPECT_EQ(ReadFileBytes(AudioPath()), first);
    EXPECT_EQ(FolderNames(install_.root() + "/bin"), (std::vector<std::string>{"raw_audio.sco", "vro.ini"}));
    // One that gets to its end replaces it, counting its packets from 0 again.
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    Feed(154, 20000);
    EXPECT_EQ(ReadFileBytes(AudioPath()), recording(20000));
    // Three starts mean that asking for RECORD again after a finished recording starts a new
    // thread, whereas ModeChangeStopsTheOldThreadAndStartsAfresh shows that repeating ECHO does
    // not.
    EXPECT_EQ(driver_->ScoThreadStarts(), 3);
}

// Removing the bin folder leaves nowhere to create the file. As with PLAY, the call returns true
// but no thread runs.
TEST_F(CsrScoTest, RecordThatCannotWriteShowsTheBoxAndStartsNoThread) {
    std::filesystem::remove_all(install_.root() + "/bin");
    EXPECT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    EXPECT_EQ(boxes_.Boxes(), std::vector<std::string>{"|could not open " + AudioPath() + " for writing"});
    EXPECT_FALSE(driver_->ScoThreadRunning());
}

// Mode 7 is treated like off. An empty write still counts as a write, which is what lets Feed
// return in this mode.
TEST_F(CsrScoTest, OffSendsAnEmptyWritePerBufferForAnyOtherModeToo) {
    for (int mode : {zt::kScoHandlingOff, 7}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, mode, 0, 0));
        for (const auto& write : Feed(2)) EXPECT_TRUE(write.empty());
    }
}

struct ScanCase {
    const char* name;
    std::vector<int> layout;  // >= 0: packet number; < 0: that many stray bytes
    size_t packets;
};

class CsrScoScan : public CsrScoTest, public ::testing::WithParamInterface<ScanCase> {};

// RECORD is started because it answers a buffer with as many packets as were found. Both the write
// size and the counter therefore tell how many packets the scan recognised.
TEST_P(CsrScoScan, PacketsAreFoundBetweenStrayBytes) {
    Bytes buffer;
    for (int item : GetParam().layout) {
        if (item >= 0) {
            Bytes p = CsrPacket(kHandle, item);
            buffer.insert(buffer.end(), p.begin(), p.end());
        } else {
            buffer.insert(buffer.end(), static_cast<size_t>(-item), 0x5A);
        }
    }
    ASSERT_LE(buffer.size(), 1530u);
    // A read shorter than 1530 bytes is not processed at all, so the layout is filled up with
    // stray bytes. The filler 0x5A matches none of the header bytes 23 01 30.
    buffer.resize(1530, 0x5A);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    device_->InjectScoRead(buffer);
    ASSERT_TRUE(device_->WaitScoWrites(1, kWaitMs));
    EXPECT_EQ(device_->ScoWrites()[0].size(), GetParam().packets * 51);
    EXPECT_EQ(driver_->ScoAudio().Counter(), static_cast<int>(GetParam().packets));
}

std::vector<int> Numbers(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// StrayBytesBetween uses 4 * 51 + 46 = 250 bytes and the rest is filler. One stray byte in front
// leaves room for 29 whole packets: 1 + 29 * 51 = 1480, and the remaining 50 bytes cannot hold
// another. A buffer without packets still gets a write, of size 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CsrScoScan,
    ::testing::Values(ScanCase{"FullAlignedBuffer", Numbers(0, 30), 30},
                      ScanCase{"OneStrayByteFirst", Join({-1}, Numbers(0, 29)), 29},
                      ScanCase{"StrayBytesBetween", {0, -5, 1, -1, 2, -40, 3}, 4},
                      ScanCase{"NothingButStrayBytes", {-1530}, 0},
                      ScanCase{"PacketCutByTheEnd", Join(Numbers(0, 29), {-20}), 29}),
    [](const auto& info) { return std::string(info.param.name); });

// The short read is injected first, so it has been dealt with by the time the full buffer's write
// appears. Only the full buffer is answered and counted in packets, but the byte total includes
// both: 1000 + 1530 = 2530.
TEST_F(CsrScoTest, ShortReadsAreNotProcessed) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    device_->InjectScoRead(Bytes(1000, 0x23));
    device_->InjectScoRead(CsrBuffer(kHandle, 0));
    ASSERT_TRUE(device_->WaitScoWrites(1, kWaitMs));
    EXPECT_EQ(device_->ScoWriteCount(), 1u);
    EXPECT_TRUE(install_.Logged("sco_round_robin READ ERROR: read: 1000 out of 1530 requested"));
    EXPECT_EQ(driver_->ScoAudio().Counter(), 30);
    EXPECT_EQ(driver_->ScoReceived(), 2530u);
}

// The rate 0 call must return only after the thread has ended, because the checks that follow it
// do not wait.
TEST_F(CsrScoTest, RateZeroStopsTheThreadBeforeTheNextStarts) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    ASSERT_TRUE(driver_->ScoThreadRunning());
    EXPECT_TRUE(driver_->SetScoBandwidth(0, kHandle, zt::kScoHandlingEcho, 0, 0));
    // Stopped and ended: its reads are cancelled, nothing was sent for rate 0.
    EXPECT_FALSE(driver_->ScoThreadRunning());
    EXPECT_EQ(device_->PendingScoReads(), 0u);
    EXPECT_EQ(device_->ScoAlternateSettings(), std::vector<uint32_t>{1});
    ASSERT_TRUE(driver_->SetScoBandwidth(16000, kHandle, zt::kScoHandlingEcho, 0, 0));
    EXPECT_EQ(driver_->ScoThreadStarts(), 2);
    auto out = CsrPackets(Feed(1));
    EXPECT_EQ(out.size(), 30u);
    // One thread reads: three reads in flight again, not six.
    EXPECT_TRUE(WaitFor([&] { return device_->PendingScoReads() == 3u; }));
    EXPECT_EQ(device_->PendingScoReads(), 3u);
    // The driver's readers go on: the SCO stop cancelled only SCO requests.
    EXPECT_TRUE(driver_->IsOpen());
    EXPECT_EQ(driver_->SendCommand(kReset.data(), 3), 3);
    EXPECT_TRUE(recorder_.WaitEvents(1));
}

// Each switch has to begin at the start of the new mode's tables, whatever the counter of the old
// mode was.
TEST_F(CsrScoTest, ModeChangeStopsTheOldThreadAndStartsAfresh) {
    WriteFileBytes(AudioPath(), CsrPacket(0, 42));
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    Feed(15);  // the counter is half way round the echo ring
    // The same mode again only sends the alternate setting again.
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    EXPECT_EQ(driver_->ScoThreadStarts(), 1);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingPlay, 0, 0));
    EXPECT_EQ(driver_->ScoThreadStarts(), 2);
    EXPECT_TRUE(WaitFor([&] { return device_->PendingScoReads() == 3u; }));
    EXPECT_EQ(device_->PendingScoReads(), 3u);
    auto out = CsrPackets(Feed(1));
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[0], CsrPacket(kHandle, 42));  // the file from its first record
    // Back to RECORD and then PLAY: each counts from 0 within its own tables.
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingRecord, 0, 0));
    // 110 buffers reach packet 3300, inside the range that is recorded but before its end.
    Feed(110);
    EXPECT_EQ(driver_->ScoAudio().Counter(), 3300);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingPlay, 0, 0));
    out = CsrPackets(Feed(1));
    // Record 42 still comes first, so the recording that was broken off did not replace the file.
    EXPECT_EQ(out[0], CsrPacket(kHandle, 42));
    EXPECT_EQ(driver_->ScoThreadStarts(), 4);
    // PLAY left its counter inside the file table; ECHO starts its ring from 0.
    Feed(20);
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    out = CsrPackets(Feed(1));
    ASSERT_EQ(out.size(), 30u);
    for (const auto& packet : out) EXPECT_EQ(Payload(packet), kZeros);
    EXPECT_EQ(driver_->ScoAudio().Counter(), 30);
    EXPECT_EQ(driver_->ScoThreadStarts(), 5);
    // Six accepted calls send six settings but start only five threads, because the repeated ECHO
    // call kept its thread.
    EXPECT_EQ(device_->ScoAlternateSettings().size(), 6u);
}

// A refused call must change nothing. Handle 0x456 would turn the header into 56 04 30, and PLAY
// would replace the ring that already holds packets 0 to 299.
TEST_F(CsrScoTest, InvalidBandwidthLeavesTheRunningRingAlone) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    Feed(10);
    EXPECT_FALSE(driver_->SetScoBandwidth(48001, 0x456, zt::kScoHandlingPlay, 0, 0));
    EXPECT_FALSE(driver_->SetScoBandwidth(-8000, 0x456, zt::kScoHandlingPlay, 0, 0));
    EXPECT_EQ(driver_->ScoAudio().Mode(), zt::kScoHandlingEcho);
    EXPECT_EQ(driver_->ScoAudio().Header(), (std::array<uint8_t, 3>{0x23, 0x01, 0x30}));
    // These 300 packets push out the first 300 unharmed, which shows that the ring survived both
    // refused calls.
    auto out = CsrPackets(Feed(10, 300));
    ASSERT_EQ(out.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], CsrPacket(kHandle, i)) << i;
    EXPECT_EQ(driver_->ScoThreadStarts(), 1);
    EXPECT_EQ(device_->ScoAlternateSettings().size(), 1u);
}

TEST_F(CsrScoTest, TrafficIsLoggedToTheAnalyserBothWays) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    Feed(1);
    // Feed returns once the device has the write, and the driver may log it only after that, so
    // the log is waited for as well.
    ASSERT_TRUE(WaitFor([&] { return recorder_.Sco().size() >= 2; }));
    auto logged = recorder_.Sco();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_FALSE(logged[0].sent);
    EXPECT_EQ(logged[0].bytes, CsrBuffer(kHandle, 0));
    EXPECT_TRUE(logged[1].sent);
    EXPECT_EQ(logged[1].bytes.size(), 1530u);
}

// Closing has to leave no request pending and no file open, and both are checked without waiting.
TEST_F(CsrScoTest, CloseConnectionEndsTheScoThread) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    driver_->CloseConnection();
    EXPECT_FALSE(driver_->ScoThreadRunning());
    EXPECT_EQ(device_->PendingRequests(), 0u);
    EXPECT_EQ(device_->OpenFiles(), 0u);
    // Without a device nothing starts.
    EXPECT_FALSE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    EXPECT_FALSE(driver_->ScoThreadRunning());
}

// Same driver and traffic, but the INI turns on the filter that keeps SCO out of the analyser log.
class CsrScoFiltered : public CsrScoTest {
protected:
    CsrScoFiltered() : CsrScoTest("[logging]\nLog_transport=255\nLog_filter_sco_from_sniffer=1\n") {}
};

TEST_F(CsrScoFiltered, FilteredTrafficIsNotLogged) {
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    Feed(2);
    EXPECT_TRUE(recorder_.Sco().empty());
}

class CsrScoEntropy : public CsrScoTest {
protected:
    CsrScoEntropy() : CsrScoTest("[logging]\nLog_transport=6\n") {}
};

// The hi and lo figures match the payload bytes at even and odd positions. Alternating 0x11 and
// 0x22 gives two constant halves, 0 bits each, but two equally frequent values overall, 1 bit.
// With j % 4 each half has two values, 1 bit, and the whole has four, 2 bits. The round results
// also show that the packet headers are left out.
TEST_F(CsrScoEntropy, EntropyOfEachBufferGoesToTheAnalyser) {
    struct Case {
        uint8_t (*byte)(size_t j);
        const char* line;
    };
    const Case cases[] = {
        {[](size_t j) { return static_cast<uint8_t>(j % 2 == 0 ? 0x11 : 0x22); },
         "Entropy for data block: hi:0.000000  lo:0.000000  combined:1.000000\n"},
        {[](size_t j) { return static_cast<uint8_t>(j % 4); },
         "Entropy for data block: hi:1.000000  lo:1.000000  combined:2.000000\n"},
        {[](size_t) { return static_cast<uint8_t>(9); },
         "Entropy for data block: hi:0.000000  lo:0.000000  combined:0.000000\n"},
    };
    ASSERT_TRUE(driver_->SetScoBandwidth(8000, kHandle, zt::kScoHandlingEcho, 0, 0));
    // The lambda is called on the spot to build a full buffer of 30 packets with one payload
    // pattern, so each case takes up exactly one read.
    for (const auto& c : cases) device_->InjectScoRead([&] {
        Bytes b;
        for (int p = 0; p < 30; ++p) {
            b.insert(b.end(), kHeader.begin(), kHeader.end());
            for (size_t j = 0; j < 48; ++j) b.push_back(c.byte(j));
        }
        return b;
    }());
    ASSERT_TRUE(device_->WaitScoWrites(3, kWaitMs));
    auto verdicts = recorder_.Verdicts();
    ASSERT_EQ(verdicts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The lines come in the order of the reads, with verdict -1.
        EXPECT_EQ(verdicts[i], (std::pair<std::string, int>{cases[i].line, -1}));
    }
    // The first buffer (counter 0) is also dumped in hex.
    bool dumped = false;
    for (const auto& line : install_.Lines()) dumped |= line.find("length:1530: 23 01 30 11 22 ") != std::string::npos;
    EXPECT_TRUE(dumped);
}

}  // namespace
