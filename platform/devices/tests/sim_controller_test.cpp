// The simulated controller where it behaves as a real one: event masks, an
// inquiry that runs for its length and ends on Inquiry Cancel, the commands
// of a side it does not support, the inquiry modes and remote names.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/hci_defs.h"
#include "platform/devices/sim_controller.h"
#include "platform/os/clock.h"

namespace {

using sim::Packet;

// Plays the host for a SimController and compares the events it sends back. Send frames a command
// and returns the events that arrived during the call, while WaitCode waits for those the
// controller's timer thread delivers later. Both paths end in the sink, which appends to one event
// list guarded by lock_. The fixture runs the clock at 100 times speed, so an inquiry of several
// seconds is over quickly.
class Controller {
public:
    explicit Controller(sim::ControllerConfig config = {}) : controller_(std::move(config)) {
        controller_.SetSink([this](sim::SimController::Direction d, const uint8_t* p, size_t n) {
            if (d != sim::SimController::Direction::kEvent) return;
            std::lock_guard guard(lock_);
            events_.emplace_back(p, p + n);
            changed_.notify_all();
        });
    }
    // Members are destroyed in reverse order, so events_, changed_ and lock_ go before
    // controller_. Without this, the timer thread could call the sink after they are gone.
    ~Controller() { controller_.SetSink(nullptr); }

    // Sends a command; the events it caused at once.
    std::vector<Packet> Send(uint16_t opcode, const Packet& parameters = {}) {
        // The op code goes low octet first, so 0x0401 is sent as 01 04. The length is a single
        // octet, which limits parameters to 255.
        Packet command{static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8),
                       static_cast<uint8_t>(parameters.size())};
        command.insert(command.end(), parameters.begin(), parameters.end());
        // Everything appended after this count is returned. That relies on answers being delivered
        // before HostCommand returns; a timer event landing in between is included as well.
        size_t before = Events().size();
        controller_.HostCommand(command.data(), command.size());
        std::vector<Packet> all = Events();
        return std::vector<Packet>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    std::vector<Packet> Events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The first event of the code, waited for (system time).
    bool WaitCode(uint8_t code, uint32_t milliseconds) {
        std::unique_lock guard(lock_);
        // The search covers the whole list, so an event that came before the call satisfies the
        // wait at once. Use it for the first event of a code, not for a repeated one.
        return changed_.wait_until(guard, os::clock::Deadline(milliseconds), [&] {
            for (const Packet& e : events_) {
                if (e[0] == code) return true;
            }
            return false;
        });
    }
    size_t Count(uint8_t code) {
        size_t n = 0;
        for (const Packet& e : Events()) n += e[0] == code ? 1 : 0;
        return n;
    }
    sim::SimController& sim() { return controller_; }

private:
    sim::SimController controller_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Packet> events_;
};

Packet Mask(uint64_t mask) {
    Packet p;
    // Lowest octet first: 0x0102 becomes 02 01 followed by six zeros.
    for (int i = 0; i < 8; ++i) p.push_back(static_cast<uint8_t>(mask >> (8 * i)));
    return p;
}

// The inquiry access code 0x9E8B33 low octet first, a length of 4 units (4 x 1.28 s = 5.12 s) and
// 0 for no limit on responses.
const Packet kInquiry4{0x33, 0x8B, 0x9E, 0x04, 0x00};
const Packet kScanOn{0x01, 0x00};

sim::NearbyDevice Classic(uint8_t last, const std::string& name, bool inEir = true) {
    sim::NearbyDevice d;
    d.address = {last, 0x22, 0x33, 0x44, 0x55, 0x66};
    d.name = name;
    d.nameInEir = inEir;
    return d;
}

sim::NearbyDevice Advertiser(uint8_t last) {
    sim::NearbyDevice d;
    d.address = {last, 0x22, 0x33, 0x44, 0x55, 0x66};
    d.le = true;
    // The length octet 3 covers the type 0x09 and the two letters of the name.
    d.advertisingData = {0x03, 0x09, 'L', 'E'};
    return d;
}

class SimControllerFaithful : public ::testing::Test {
protected:
    void SetUp() override { os::clock::SetSpeed(100); }
    // The speed outlives the test, so it is put back for whatever runs next in the process.
    void TearDown() override { os::clock::SetSpeed(1); }
};

// After power-on and after Reset the LE Meta event is masked: a scan reports
// nothing until the host unmasks it.
TEST_F(SimControllerFaithful, LeMetaEventsComeOnlyOnceUnmasked) {
    struct Row {
        const char* name;
        uint64_t mask;
        uint64_t leMask;
        size_t reports;
    };
    // A mask of 0 means the command is not sent, which leaves the value from Reset in place. In
    // the last row 0x01 sets bit 0 only; advertising reports are bit 1 (0x02), so they stay masked
    // although LE Meta is open.
    const Row rows[] = {
        {"defaults", 0, 0, 0},
        {"LE Meta unmasked", hci::kDefaultEventMask | hci::kMaskLeMeta, 0, 1},
        {"advertising report masked", hci::kDefaultEventMask | hci::kMaskLeMeta, 0x01, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ControllerConfig config;
        config.nearby = {Advertiser(0x77)};
        Controller c(config);
        c.Send(hci::kReset);
        if (row.mask != 0) {
            EXPECT_EQ(c.Send(hci::kSetEventMask, Mask(row.mask)).size(), 1u);
        }
        if (row.leMask != 0) c.Send(hci::kLeSetEventMask, Mask(row.leMask));
        c.Send(hci::kLeSetScanEnable, kScanOn);
        EXPECT_EQ(c.Count(hci::kEvLeMeta), row.reports);
    }
    Controller c;
    // Every bit is set first, so the default read afterwards can only come from Reset.
    c.Send(hci::kSetEventMask, Mask(~0ull));
    c.Send(hci::kReset);
    EXPECT_EQ(c.sim().EventMask(), hci::kDefaultEventMask);
}

TEST_F(SimControllerFaithful, AnInquiryRunsForItsLengthAndRefusesASecondOne) {
    Controller c;
    // Read before the command is sent, so the measured time cannot come out shorter than the
    // inquiry. The unsigned subtraction below also holds if the counter wraps.
    const uint32_t started = os::clock::TickCount();
    EXPECT_EQ(c.Send(hci::kInquiry, kInquiry4), std::vector<Packet>{sim::SimController::CommandStatus(hci::kInquiry, 0)});
    EXPECT_TRUE(c.sim().InquiryRunning());
    EXPECT_EQ(c.Send(hci::kInquiry, kInquiry4),
              std::vector<Packet>{sim::SimController::CommandStatus(hci::kInquiry, hci::kCommandDisallowed)});
    ASSERT_TRUE(c.WaitCode(hci::kEvInquiryComplete, 60000));
    EXPECT_GE(os::clock::TickCount() - started, 4 * hci::kInquiryUnitMs);
    // Read straight after the event arrives, so the controller must have cleared its state before
    // delivering Inquiry Complete.
    EXPECT_FALSE(c.sim().InquiryRunning());
    EXPECT_EQ(c.Send(hci::kInquiry, kInquiry4)[0], sim::SimController::CommandStatus(hci::kInquiry, 0));
}

TEST_F(SimControllerFaithful, InquiryCancelEndsTheInquiryWithoutInquiryComplete) {
    Controller c;
    c.Send(hci::kInquiry, kInquiry4);
    EXPECT_EQ(c.Send(hci::kInquiryCancel),
              std::vector<Packet>{sim::SimController::CommandComplete(hci::kInquiryCancel, {hci::kSuccess})});
    EXPECT_FALSE(c.sim().InquiryRunning());
    // The wait of 6000 ms is longer than the 4 x 1280 = 5120 ms the inquiry would have run, so an
    // end event left in the timer would show up.
    EXPECT_FALSE(c.WaitCode(hci::kEvInquiryComplete, 6000));
    // Nothing runs now: a cancel is refused, a new inquiry starts.
    EXPECT_EQ(c.Send(hci::kInquiryCancel)[0],
              sim::SimController::CommandComplete(hci::kInquiryCancel, {hci::kCommandDisallowed}));
    EXPECT_EQ(c.Send(hci::kInquiry, kInquiry4)[0], sim::SimController::CommandStatus(hci::kInquiry, 0));
}

// A controller without one side answers its commands with Unknown HCI
// Command and says so in its features.
TEST_F(SimControllerFaithful, TheSideAControllerLacksIsRefusedAndShownInItsFeatures) {
    struct Row {
        const char* name;
        bool brEdr;
        bool le;
        uint16_t opcode;
        Packet parameters;
        Packet answer;
    };
    // A refusal keeps the form of the command's normal answer: Command Status for the BR/EDR rows,
    // Command Complete for the LE rows. The zero parameters have full length, so the answer cannot
    // be the one for short parameters.
    const Row rows[] = {
        {"LE-only Inquiry", false, true, hci::kInquiry, kInquiry4,
         sim::SimController::CommandStatus(hci::kInquiry, hci::kUnknownCommand)},
        {"LE-only Remote Name Request", false, true, hci::kRemoteNameRequest, Packet(10, 0),
         sim::SimController::CommandStatus(hci::kRemoteNameRequest, hci::kUnknownCommand)},
        {"BR/EDR-only LE Set Scan Parameters", true, false, hci::kLeSetScanParameters, Packet(7, 0),
         sim::SimController::CommandComplete(hci::kLeSetScanParameters, {hci::kUnknownCommand})},
        {"BR/EDR-only LE Set Scan Enable", true, false, hci::kLeSetScanEnable, kScanOn,
         sim::SimController::CommandComplete(hci::kLeSetScanEnable, {hci::kUnknownCommand})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ControllerConfig config;
        config.brEdr = row.brEdr;
        config.le = row.le;
        Controller c(config);
        EXPECT_EQ(c.Send(row.opcode, row.parameters), std::vector<Packet>{row.answer});
        const Packet features = c.Send(hci::kReadLocalFeatures)[0];
        // Two header octets, the packet count, two op code octets and the status make 6, followed
        // by 8 feature octets. Feature octet n is therefore at 6 + n.
        ASSERT_EQ(features.size(), 14u);
        EXPECT_EQ((features[6 + hci::kFeatureOctetLe] & hci::kFeatureLeSupported) != 0, row.le);
        // This bit says BR/EDR is missing, hence the negated comparison.
        EXPECT_EQ((features[6 + hci::kFeatureOctetLe] & hci::kFeatureBrEdrNotSupported) != 0, !row.brEdr);
    }
}

// The inquiry mode chooses the result event; the extended one carries the name.
TEST_F(SimControllerFaithful, InquiryModeChoosesTheResultEvent) {
    struct Row {
        uint8_t mode;
        uint8_t code;
        size_t length;
    };
    // One response takes 2 header octets, a count and 14 octets of data, 17 in all. The extended
    // event has a fixed size: the same 17 and 240 octets of inquiry response data, 257.
    for (Row row : {Row{0, hci::kEvInquiryResult, 17}, Row{1, hci::kEvInquiryResultWithRssi, 17},
                    Row{2, hci::kEvExtendedInquiryResult, 257}}) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        sim::ControllerConfig config;
        config.nearby = {Classic(0x11, "Held Back Peer")};
        Controller c(config);
        c.Send(hci::kSetEventMask, Mask(hci::kDefaultEventMask | hci::kMaskExtendedInquiryResult));
        // Octet 5 of a Command Complete is the status.
        EXPECT_EQ(c.Send(hci::kWriteInquiryMode, {row.mode})[0][5], hci::kSuccess);
        const std::vector<Packet> events = c.Send(hci::kInquiry, kInquiry4);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1][0], row.code);
        EXPECT_EQ(events[1].size(), row.length);
        if (row.mode == 2) {
            // The response data starts at octet 17. Its first octet 0x0F is 15, the type 0x09 plus
            // the 14 letters of the name, so 16 octets are compared.
            EXPECT_EQ(std::string(events[1].begin() + 17, events[1].begin() + 17 + 16), "\x0F\x09Held Back Peer");
        }
    }
    // Without Extended Inquiry Result support mode 2 is refused.
    sim::ControllerConfig config;
    config.extendedInquiry = false;
    Controller c(config);
    EXPECT_EQ(c.Send(hci::kWriteInquiryMode, {0x02})[0][5], hci::kInvalidParameters);
}

TEST_F(SimControllerFaithful, RemoteNameRequestAnswersTheNameOrAPageTimeOut) {
    sim::ControllerConfig config;
    // The name is kept out of the inquiry result, so the name request is its only source.
    config.nearby = {Classic(0x11, "Held Back Peer", false)};
    Controller c(config);
    const Packet known{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(c.Send(hci::kRemoteNameRequest, known)[0], sim::SimController::CommandStatus(hci::kRemoteNameRequest, 0));
    ASSERT_TRUE(c.WaitCode(hci::kEvRemoteNameRequestComplete, 60000));
    Packet answer = c.Events().back();
    // 2 header octets, the status, 6 address octets and a name field of 248 make 257. The name
    // starts at octet 9, and zeros after it end the string read below.
    ASSERT_EQ(answer.size(), 257u);
    EXPECT_EQ(answer[2], hci::kSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 9)), "Held Back Peer");

    // An address not in range pages until the page time-out; a cancel ends it at once.
    Controller far;
    const Packet unknown{0x99, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x00, 0x00, 0x00};
    far.Send(hci::kRemoteNameRequest, unknown);
    // The cancel takes the 6 address octets only.
    const std::vector<Packet> cancelled =
        far.Send(hci::kRemoteNameRequestCancel, Packet(unknown.begin(), unknown.begin() + 6));
    // The Command Complete comes first, then the event that ends the request, with a status other
    // than success.
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0][5], hci::kSuccess);
    EXPECT_EQ(cancelled[1][0], hci::kEvRemoteNameRequestComplete);
    EXPECT_NE(cancelled[1][2], hci::kSuccess);
    EXPECT_EQ(far.Count(hci::kEvRemoteNameRequestComplete), 1u);
}

}  // namespace
