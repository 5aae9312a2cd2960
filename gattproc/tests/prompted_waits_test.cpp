// The waits for what the IUT does on its own, with the prompt script acting
// for the IUT and a local database made from builder rows: notifications with
// their channel, writes and reads of the tester's database, long writes and
// the copy of the local value, the ATT transaction time-out judged on the
// sped-up monotonic clock, the small dispatch waits and the LE central
// bring-up.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codecs/att_value_struct.h"
#include "gattdb/db_records.h"
#include "gattproc/tests/support/iut_actions.h"
#include "gattproc/tests/support/peer_database_file.h"
#include "platform/os/clock.h"
#include "platform/stack/sim_stack_records.h"
#include "valuetext/att_results.h"

namespace gptest {
namespace {

// The value handles follow from the order of the rows in SetUp: the service declaration takes
// 0x0001, then each characteristic takes one handle for its declaration and the next for its
// value, giving 0x0003, 0x0005 and 0x0007. A row put in front of these moves them.
constexpr uint16_t kNameHandle = 0x0003;   // Device Name, "Tester"
constexpr uint16_t kLongHandle = 0x0005;   // a 128-bit type, writable
constexpr uint16_t kOtherHandle = 0x0007;  // a 16-bit type, writable
// The long write and long read tests use the same number as an attribute handle the database
// lacks; the two uses have nothing to do with each other.
constexpr uint16_t kChannel = 0x0040;      // the ATT channel the peer's notifications come on

// An execute concerns the whole queue of prepared parts and names no attribute, so the handle is
// 0. Flags of 1 commit the parts, flags of 0 cancel them.
SimPeerAction Execute(uint8_t flags) {
    SimPeerAction action = Request(stack::att_op::kSrvExecuteWriteInd, 0);
    action.flags = flags;
    return action;
}

// The pattern gives neighbouring octets different values, so a shifted or badly joined copy shows
// in a comparison. The cast keeps the low eight bits: Counting(600, 1) runs 1 to 255, then 0, then
// 1 again.
std::vector<uint8_t> Counting(std::size_t count, uint8_t first = 0) {
    std::vector<uint8_t> octets(count);
    for (std::size_t i = 0; i < count; ++i) octets[i] = static_cast<uint8_t>(first + i);
    return octets;
}

// A test first gives Script() a rule with a prompt prefix, an answer and the peer actions, then
// calls the helper. The helper shows its prompt, the script matches it and queues the actions, and
// the helper's wait consumes the resulting events until one fits or time runs out. The rule has to
// exist before the helper is called, or the prompt goes up with nothing to act on it.
class PromptedWaitsTest : public LocalDatabaseFixture {
protected:
    void SetUp() override {
        LocalDatabaseFixture::SetUp();
        // A fatal failure in the base set-up returns from that function only, so it has to be
        // asked for here before the members it prepares are used.
        if (HasFatalFailure()) return;
        sim::PeerBuilder local;
        local.Service(sim::Uuid16(0x1800))
            .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, sim::Octets("Tester"))
            .Characteristic(CustomUuid128(0x5A5A), sim::gatt::kRead | sim::gatt::kWrite, Counting(20),
                            sim::SimAccess::kOpen, sim::SimAccess::kOpen)
            .Characteristic(sim::Uuid16(0xFFF1), sim::gatt::kRead | sim::gatt::kWrite, Counting(4, 0x40),
                            sim::SimAccess::kOpen, sim::SimAccess::kOpen);
        SetLocalDatabase(local);
        // Installing the database may leave calls and log lines behind. Both records are emptied
        // so that the counts in a test start from zero.
        control_->ClearJournal();
        common::test::ClearCaptured();
    }
    void TearDown() override {
        // The script is built on *control_, so it is released while the base fixture is still
        // whole, and before the live prompts are counted.
        script_.reset();
        EXPECT_EQ(CmmiInterface::LivePromptThreads(), 0) << "a prompt left open";
        // The clock speed is set by a free function and belongs to no fixture, so a derived
        // fixture's faster clock has to be put back here.
        os::clock::SetSpeed(kClockSpeed);
        LocalDatabaseFixture::TearDown();
    }
    // The script is made on first use and then shared by the whole test. Tests that loop over rows
    // reset script_ first, so that each row begins with a script holding just its own rule.
    PromptScript& Script() {
        if (!script_) script_ = std::make_unique<PromptScript>(*control_, key_);
        return *script_;
    }
    // The prompt operations of the suite's prompt object, in order: "show"
    // for a prompt sent, "close" for a close of the current prompt.
    static std::vector<std::string> PromptOps() {
        std::vector<std::string> ops;
        for (const common::test::LogLine& line : common::test::LogLines()) {
            // The operations are recovered from the entry lines of the prompt log, matched by
            // their beginning. Rewording those lines empties the result, and ClearCaptured()
            // starts the list afresh.
            if (line.category != kvlog::kPrompts || line.level != kvlog::kEntry) continue;
            if (line.text.rfind("send_message_box_request(", 0) == 0) ops.push_back("show");
            if (line.text.rfind("close_mmi_msg_box() - caption", 0) == 0) ops.push_back("close");
        }
        return ops;
    }
    using Ops = std::vector<std::string>;
    std::unique_ptr<PromptScript> script_;
};

// ---- notifications ------------------------------------------------------------

TEST_F(PromptedWaitsTest, NotificationOfTheHandleFillsHandleValueAndChannel) {
    // Notify() carries just a handle and a value, so the channel the helper reports has to come
    // from this simulator state.
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", kChannel));
    // A notification of another handle does not end the first form's wait.
    Script().On("{1001,", Answer::kNone, {Notify(0x0021, {0xEE}), Notify(0x0015, {0x01, 0x02, 0x03})});
    GATT_HandleOctValue value;
    uint16_t channel = 0;
    EXPECT_EQ(helper_->WaitForNotification(0x0015, &value, kPrompt, &channel), PASS);
    EXPECT_EQ(value.attributeHandle, 0x0015);
    ASSERT_EQ(value.length, 3);
    EXPECT_EQ(std::vector<uint8_t>(value.value, value.value + 3), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    EXPECT_EQ(channel, kChannel);
    EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "WaitForNotification()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "WaitForNotification()"));
}

TEST_F(PromptedWaitsTest, NotificationOfAnyHandleAndTheChannelOnlyWhenAsked) {
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", kChannel));
    struct Row {
        const char* name;
        bool askChannel;
    };
    for (const Row row : {Row{"WithChannel", true}, Row{"WithoutChannel", false}}) {
        SCOPED_TRACE(row.name);
        common::test::ClearCaptured();
        // With no prompt to trigger the script, the notification is handed to the peer before the
        // wait starts.
        control_->PeerAction(Notify(0x0031, {0x07, 0x08}));
        GATT_OctValue value;
        // The start value differs from kChannel, so the first row passes only if the helper really
        // wrote the channel.
        uint16_t channel = 0xBEEF;
        EXPECT_EQ(helper_->WaitForNotification(&value, nullptr, row.askChannel ? &channel : nullptr), PASS);
        ASSERT_EQ(value.length, 2);
        EXPECT_EQ(value.value[0], 0x07);
        EXPECT_EQ(value.value[1], 0x08);
        EXPECT_EQ(channel, row.askChannel ? kChannel : 0xBEEF);
        // No prompt shown; the current one is closed all the same.
        EXPECT_EQ(PromptOps(), (Ops{"close"}));
    }
}

// A valid channel is on offer in the simulator throughout, so a variable still at 0xBEEF shows
// that the helper stores the channel only after a notification came. The rows cover both ways to
// miss one: time running out, and a cancel that ends the wait early as INCONC.
TEST_F(PromptedWaitsTest, ANotificationThatDoesNotComeLeavesTheChannelAlone) {
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", kChannel));
    struct Row {
        const char* name;
        bool anyHandle;
        bool cancel;  // the operator cancels the prompt instead of the IUT notifying
        int verdict;
    };
    for (const Row row : {Row{"AnyHandleTimeOut", true, false, TIME_OUT}, Row{"OfTheHandleTimeOut", false, false, TIME_OUT},
                          Row{"OfTheHandleCancelled", false, true, INCONC}}) {
        SCOPED_TRACE(row.name);
        script_.reset();
        Script().On("{1001,", row.cancel ? Answer::kCancel : Answer::kNone);
        uint16_t channel = 0xBEEF;
        if (row.anyHandle) {
            GATT_OctValue value;
            EXPECT_EQ(helper_->WaitForNotification(&value, kPrompt, &channel), row.verdict);
        } else {
            GATT_HandleOctValue value;
            EXPECT_EQ(helper_->WaitForNotification(0x0015, &value, kPrompt, &channel), row.verdict);
        }
        EXPECT_EQ(channel, 0xBEEF);
    }
}

TEST_F(PromptedWaitsTest, AFailedCloseIsLoggedOnlyByTheAnyHandleForm) {
    Pixit("TSPX_use_implicit_send", "BOOLEAN", "FALSE");  // the close of a prompt fails
    GATT_OctValue any;
    // The failed close does not replace the verdict of the wait, which stays TIME_OUT.
    EXPECT_EQ(helper_->WaitForNotification(&any, nullptr, nullptr), TIME_OUT);
    EXPECT_TRUE(common::test::HasLogLine(gattproc::logcat::kFramePromptClose, kvlog::kError,
                                         "close_mmi_msg_box failed."));
    // Without this the error line of the first form would still be in the capture and spoil the
    // check that the second form logs none.
    common::test::ClearCaptured();
    GATT_HandleOctValue one;
    EXPECT_EQ(helper_->WaitForNotification(0x0015, &one, nullptr, nullptr), TIME_OUT);
    EXPECT_EQ(CountLinesContaining("close_mmi_msg_box failed."), 0);
    EXPECT_FALSE(common::test::HasLogLine(gattproc::logcat::kFramePromptClose, kvlog::kError,
                                          "close_mmi_msg_box failed."));
}

// ---- writes and reads of the tester's database --------------------------------------

TEST_F(PromptedWaitsTest, WriteRequestOrCommandToTheHandleIsCaptured) {
    struct Row {
        const char* name;
        bool command;
        uint8_t sent;     // what the IUT sends
        uint8_t answer;   // the answer flag
        bool responded;   // the server handler answered by itself
    };
    const Row rows[] = {
        {"Request", false, stack::att_op::kSrvWriteInd, 0, true},
        {"RequestAnsweredByTheTest", false, stack::att_op::kSrvWriteInd, 1, false},
        {"Command", true, stack::att_op::kSrvWriteCommandInd, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_.reset();
        control_->ClearJournal();
        common::test::ClearCaptured();
        // A write to another handle first: the wait goes on.
        Script().On("{1001,", Answer::kNone,
                    {Request(row.sent, kLongHandle, {0x09}), Request(row.sent, kOtherHandle, {0x11, 0x22})});
        GATT_HandleOctValue value;
        EXPECT_EQ(helper_->iutWriteCharacteristicValue(kPrompt, kOtherHandle, &value, row.answer, 0, row.command),
                  PASS);
        EXPECT_EQ(value.attributeHandle, kOtherHandle);
        ASSERT_EQ(value.length, 2);
        EXPECT_EQ(value.value[0], 0x11);
        EXPECT_EQ(value.value[1], 0x22);
        // Two writes arrive in each row. With answer flag 0 the server handler responds to both,
        // giving 2. With flag 1 the matching write is left to the test and only the one to the
        // other handle is answered, giving 1. A write command has no response in ATT, giving 0.
        EXPECT_EQ(control_->Calls("ATT_srvWriteRsp").size(), row.responded ? 2u : (row.command ? 0u : 1u));
        EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));
    }
}

TEST_F(PromptedWaitsTest, WriteWaitTimeOutZeroIsTheTimeGuardAndAnEmptyPromptIsNeitherShownNorClosed) {
    // A write 600 ms after the start: past the 300 ms time guard, within 2000 ms.
    struct Row {
        uint16_t timeoutMs;
        int verdict;
    };
    for (const Row row : {Row{0, TIME_OUT}, Row{2000, PASS}}) {
        SCOPED_TRACE(row.timeoutMs);
        common::test::ClearCaptured();
        // In the first row the wait ends at about 300 ms and the dispatch below runs on to about
        // 1100 ms, so the write due at 600 ms falls inside it and cannot satisfy the second row's
        // wait.
        control_->PeerAction(Request(stack::att_op::kSrvWriteInd, kOtherHandle, {0x01}), 600);
        GATT_HandleOctValue value;
        EXPECT_EQ(helper_->iutWriteCharacteristicValue("", kOtherHandle, &value, 0, row.timeoutMs, false),
                  row.verdict);
        EXPECT_TRUE(PromptOps().empty());
        // The late write of the first row is taken before the next row.
        helper_->DispatchEventsFor(800);
    }
}

TEST_F(PromptedWaitsTest, AnIutWaitThatDoesNotPassLeavesItsPromptUp) {
    Script().On("{1001,", Answer::kNone);
    GATT_HandleOctValue written;
    EXPECT_EQ(helper_->iutWriteCharacteristicValue(kPrompt, kOtherHandle, &written, 0, 0, false), TIME_OUT);
    EXPECT_EQ(PromptOps(), (Ops{"show"}));
    // The prompt of the write wait is still up at this point. The read wait shows its own without
    // closing that one first, so its list again holds a single "show".
    common::test::ClearCaptured();
    AttValueStruct read{};
    EXPECT_EQ(helper_->iutReadCharacteristicValue(kPrompt, kNameHandle, &read, 0), TIME_OUT);
    EXPECT_EQ(PromptOps(), (Ops{"show"}));
}

// The read of the other handle comes first and must not end the wait, or the value would be that
// of type 0xFFF1.
TEST_F(PromptedWaitsTest, ReadOfTheHandleGivesTheValueTheServerAnswers) {
    Script().On("{1001,", Answer::kNone,
                {Request(stack::att_op::kSrvReadInd, kOtherHandle), Request(stack::att_op::kSrvReadInd, kNameHandle)});
    AttValueStruct value{};
    EXPECT_EQ(helper_->iutReadCharacteristicValue(kPrompt, kNameHandle, &value, 0), PASS);
    // The format says which UUID member is filled: here the 16-bit one, and the 128-bit one for
    // kLongHandle in the long read test.
    EXPECT_EQ(value.format, kUuidFormat16);
    EXPECT_EQ(value.gatt_uuid16.uuid16, 0x2A00);
    ASSERT_NE(value.value.deviceName.name, nullptr);
    EXPECT_STREQ(value.value.deviceName.name, "Tester");
    // The decoded name is reached through a pointer in the struct, so the release has to come
    // after the last look at it.
    ReleaseAttValueStruct(&value);
    EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));
}

// ---- long writes and long reads --------------------------------------------------------

TEST_F(PromptedWaitsTest, LongWriteNeedsTwoPreparesAndACommittingExecute) {
    // The offset is where a part starts in the whole value. With the default ATT_MTU of 23 a
    // prepare has 5 octets of header and room for 18 of value, so the first row sends 18 octets at
    // 0 and 4 at 18, making 22.
    const auto prepare = [](uint16_t offset, std::vector<uint8_t> part) {
        return Request(stack::att_op::kSrvPrepareWriteInd, kLongHandle, std::move(part), offset);
    };
    struct Row {
        const char* name;
        std::vector<SimPeerAction> actions;
        int verdict;
    };
    const std::vector<Row> rows = {
        {"TwoPreparesThenExecute", {prepare(0, Counting(18, 0x80)), prepare(18, Counting(4, 0xA0)), Execute(1)}, PASS},
        {"ACancelDoesNotMatch", {prepare(0, {0x01}), prepare(1, {0x02}), Execute(0)}, TIME_OUT},
        {"OnePrepareIsNotEnough", {prepare(0, {0x01}), Execute(1)}, TIME_OUT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_.reset();
        common::test::ClearCaptured();
        Script().On("{1001,", Answer::kNone, row.actions);
        GATT_OctValue value;
        // This length is larger than any the helper can copy, so finding it again after a time-out
        // shows that the struct was left untouched.
        value.length = 0xFFFF;
        EXPECT_EQ(helper_->iutWriteLongCharacteristicValue(kPrompt, kLongHandle, &value, 0), row.verdict);
        if (row.verdict == PASS) {
            // The local value after the execute: the two parts joined.
            std::vector<uint8_t> joined = Counting(18, 0x80);
            const std::vector<uint8_t> tail = Counting(4, 0xA0);
            joined.insert(joined.end(), tail.begin(), tail.end());
            ASSERT_EQ(value.length, joined.size());
            EXPECT_EQ(std::vector<uint8_t>(value.value, value.value + value.length), joined);
            // The long procedures close the current prompt before they show their own, hence the
            // leading "close" that the short write and read do not have. The last one follows only
            // a wait that passed.
            EXPECT_EQ(PromptOps(), (Ops{"close", "show", "close"}));
        } else {
            EXPECT_EQ(value.length, 0xFFFF) << "nothing copied";
            EXPECT_EQ(PromptOps(), (Ops{"close", "show"}));
        }
        // Events a row left unconsumed are served here, so that they do not count towards the next
        // row's prepares or execute.
        helper_->DispatchEventsFor(100);
    }
}

TEST_F(PromptedWaitsTest, LongWriteCopiesAtMost512OctetsOfTheLocalValue) {
    // A 600-octet local value; the IUT's parts are refused at the execute
    // (they do not follow each other), so the value stays as it is.
    DbLine* line = helper_->GetAttributeByHandle(kLongHandle);
    ASSERT_NE(line, nullptr);
    const std::vector<uint8_t> large = Counting(600, 1);
    // The value is set directly on the database line because ATT limits an attribute value to 512
    // octets, and a longer one is needed to reach the cut.
    line->SetValue(large.data(), large.size());
    Script().On("{1001,", Answer::kNone,
                {Request(stack::att_op::kSrvPrepareWriteInd, kLongHandle, {0x01}, 0),
                 Request(stack::att_op::kSrvPrepareWriteInd, kLongHandle, {0x02}, 100), Execute(1)});
    auto value = std::make_unique<GATT_OctValue>();
    // The wait judges that the requests arrived, not what the server made of them, so it passes
    // although the execute is refused.
    EXPECT_EQ(helper_->iutWriteLongCharacteristicValue(kPrompt, kLongHandle, value.get(), 0), PASS);
    ASSERT_EQ(value->length, 512);
    // The last octet copied is index 511, which holds (511 + 1) mod 256 = 0; the 88 octets from
    // index 512 on are dropped.
    EXPECT_EQ(std::vector<uint8_t>(value->value, value->value + 512),
              std::vector<uint8_t>(large.begin(), large.begin() + 512));
    EXPECT_TRUE(HasLine(kvlog::kError, "iutWriteLongCharacteristicValue - value of 600 octets cut to 512."));
}

TEST_F(PromptedWaitsTest, LongWriteOfAHandleTheLocalDatabaseLacksCopiesNothing) {
    constexpr uint16_t kMissing = 0x0040;
    // The database refuses the parts, but the IUT's requests arrive.
    Script().On("{1001,", Answer::kNone,
                {Request(stack::att_op::kSrvPrepareWriteInd, kMissing, {0x01}),
                 Request(stack::att_op::kSrvPrepareWriteInd, kMissing, {0x02}, 1), Execute(1)});
    GATT_OctValue value;
    // Starting from 7 shows that the helper sets the length to 0 itself when the attribute is
    // missing. After a time-out, by contrast, it leaves the length as it was.
    value.length = 7;
    EXPECT_EQ(helper_->iutWriteLongCharacteristicValue(kPrompt, kMissing, &value, 0), PASS);
    EXPECT_EQ(value.length, 0);
    EXPECT_TRUE(HasLine(kvlog::kError, "iutWriteLongCharacteristicValue - no local attribute with handle 0x0040."));
}

TEST_F(PromptedWaitsTest, LongReadDecodesTheLocalValueByTheAttributesOwnType) {
    struct Row {
        const char* name;
        uint16_t handle;
        uint32_t format;
    };
    for (const Row row : {Row{"Type128KeepsItsOctets", kLongHandle, kUuidFormat128},
                          Row{"Type16", kOtherHandle, kUuidFormat16}}) {
        SCOPED_TRACE(row.name);
        script_.reset();
        common::test::ClearCaptured();
        // One read blob request is enough to end this wait, even at offset 0; the long write needs
        // three requests.
        Script().On("{1001,", Answer::kNone, {Request(stack::att_op::kSrvReadBlobInd, row.handle, {}, 0)});
        AttValueStruct out{};
        EXPECT_EQ(helper_->iutReadLongCharacteristicValue(kPrompt, row.handle, &out, 0), PASS);
        EXPECT_EQ(out.format, row.format);
        // The expected octets are taken from the database line itself, so the test checks the
        // decoding and does not depend on the values given in SetUp.
        const DbLine* line = helper_->GetAttributeByHandle(row.handle);
        ASSERT_NE(line, nullptr);
        if (row.format == kUuidFormat128) {
            const std::vector<uint8_t> type = CustomUuid128(0x5A5A);
            EXPECT_EQ(std::memcmp(out.gatt_uuid128.uuid128, type.data(), 16), 0);
        } else {
            EXPECT_EQ(out.gatt_uuid16.uuid16, 0xFFF1);
        }
        // Neither type has a codec of its own: the octet form of the value.
        ASSERT_EQ(out.value.octetString.count, line->i_size);
        EXPECT_EQ(std::memcmp(out.value.octetString.octets, line->p_value, line->i_size), 0);
        EXPECT_EQ(PromptOps(), (Ops{"close", "show", "close"}));
    }
}

TEST_F(PromptedWaitsTest, LongReadOfAHandleTheLocalDatabaseLacksDecodesNothing) {
    Script().On("{1001,", Answer::kNone, {Request(stack::att_op::kSrvReadBlobInd, 0x0040, {}, 0)});
    AttValueStruct out{};
    // A marker that is neither UUID format, so its survival shows that nothing was decoded even
    // though the wait passed.
    out.format = 0x77;
    EXPECT_EQ(helper_->iutReadLongCharacteristicValue(kPrompt, 0x0040, &out, 0), PASS);
    EXPECT_EQ(out.format, 0x77u);
    EXPECT_TRUE(HasLine(kvlog::kError, "iutReadLongCharacteristicValue - no local attribute with handle 0x0040."));
}

// ---- the transaction time-out -------------------------------------------------------------

class TransactionTimeoutTest : public PromptedWaitsTest {
protected:
    static constexpr uint32_t kSpeed = 20;  // 30 s of system time in 1.5 s
    // The clock is sped up only after the database is in place; TearDown of the base class brings
    // the usual speed back.
    void SetUp() override {
        PromptedWaitsTest::SetUp();
        os::clock::SetSpeed(kSpeed);
        Script().On("{1002,", Answer::kNone);
    }
    // The number of "TIMEOUT happen in <n> second", or -1 without the line.
    static int TimeoutSeconds() {
        for (const std::string& line : common::test::OutputLines()) {
            int seconds = 0;
            char tail[16] = {};
            // The width 15 leaves room for the terminating null in the 16-octet buffer. Both
            // fields have to be read, and the word has to be exactly "second". The first matching
            // line wins, so the capture must be cleared between rows.
            if (std::sscanf(line.c_str(), "TIMEOUT happen in %d %15s", &seconds, tail) == 2 &&
                std::string(tail) == "second")
                return seconds;
        }
        return -1;
    }
    // The %s stays in the text on purpose: the prompt is passed on as it is, and the host's
    // implicit send fills it in.
    const std::string prompt_ = "{1002,%s,GATT}Please wait for the ATT transaction time-out.";
};

// The 40000 ms wait outlasts every event, so the event ends it and its arrival time decides: 30 s
// passes, 10 s fails and prints the elapsed seconds. An expected disconnection is held to the same
// time as the time-out event.
TEST_F(TransactionTimeoutTest, TheIutsTimeOutIsJudgedOnItsTime) {
    struct Row {
        const char* name;
        SimPeerActionKind event;
        uint32_t afterMs;
        bool expectDisconnection;
        int verdict;
    };
    const Row rows[] = {
        {"AfterThirtySeconds", SimPeerActionKind::kTransactionTimeout, 30000, false, PASS},
        {"AfterTenSeconds", SimPeerActionKind::kTransactionTimeout, 10000, false, FAIL},
        {"ADisconnectionAfterTenSeconds", SimPeerActionKind::kDisconnect, 10000, true, FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        control_->ClearJournal();
        common::test::ClearCaptured();
        control_->PeerAction(Action(row.event), row.afterMs);
        EXPECT_EQ(helper_->iutTransactionTimeout(prompt_, 40000, row.expectDisconnection), row.verdict);
        if (row.verdict == FAIL) {
            const int seconds = TimeoutSeconds();
            // At speed 20 a second of system time is 50 ms of real time, so a small scheduling
            // delay can turn 10 into 11.
            EXPECT_GE(seconds, 10);
            EXPECT_LE(seconds, 11);
        } else {
            EXPECT_EQ(TimeoutSeconds(), -1);
        }
        // When a disconnection is expected, both the ATT and the HCI layer are told so, once each;
        // otherwise neither is.
        EXPECT_EQ(control_->Calls("ATT_SetDisconnectExpected").size(), row.expectDisconnection ? 1u : 0u);
        EXPECT_EQ(control_->Calls("HCI_SetDisconnectExpected").size(), row.expectDisconnection ? 1u : 0u);
        if (row.expectDisconnection) {
            EXPECT_EQ(ArgValue("ATT_SetDisconnectExpected", 0), 1u);
            EXPECT_EQ(ArgValue("HCI_SetDisconnectExpected", 0), 1u);
        }
        EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));
        // The second record of a disconnection is taken before the next row.
        helper_->DispatchEventsFor(500);
    }
}

TEST_F(TransactionTimeoutTest, AStopOrAWaitThatRanOutKeepsItsVerdict) {
    // The operator stops the test case 10 s into the wait.
    std::thread stop([this] {
        os::clock::Sleep(10000);
        CmmiInterface::GetInstance(key_)->PostEvent(MakeMmiClosedEvent(kMmiStatusStopped), "test");
    });
    // The stop comes well before 30 s, yet the result is INCONC and not FAIL: elapsed time is
    // judged only when the awaited event ended the wait.
    EXPECT_EQ(helper_->iutTransactionTimeout(prompt_, 40000, false), INCONC);
    stop.join();
    EXPECT_EQ(TimeoutSeconds(), -1);
    EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));

    // Nothing within the wait's own time.
    common::test::ClearCaptured();
    EXPECT_EQ(helper_->iutTransactionTimeout(prompt_, 5000, false), TIME_OUT);
    EXPECT_EQ(TimeoutSeconds(), -1);
    EXPECT_EQ(PromptOps(), (Ops{"show", "close"}));
}

// ---- small waits --------------------------------------------------------------------------

TEST_F(PromptedWaitsTest, DispatchEventsForServesRequestsAndEndsAfterItsTime) {
    control_->PeerAction(Request(stack::att_op::kSrvReadInd, kNameHandle));
    const uint32_t start = os::clock::TickCount();
    helper_->DispatchEventsFor(400);
    // The unsigned difference stays right if the tick counter wraps. Only a lower bound is
    // checked, since a busy machine may overshoot.
    EXPECT_GE(os::clock::TickCount() - start, 400u);
    // The read was answered by the server handler during the time.
    EXPECT_EQ(control_->Calls("ATT_srvReadRsp").size(), 1u);
}

TEST_F(PromptedWaitsTest, HandleValueConfirmationIsAwaited) {
    // The confirmation is queued before the wait begins, so the first wait finds it at once and
    // the second starts with none left.
    ASSERT_TRUE(control_->PushEvent(sim::records::Record(kModuleAtt, stack::att_op::kSrvHandleValueCfm)));
    EXPECT_EQ(helper_->WaitForHandleValueConfirmation(), PASS);
    // Another event does not end the wait.
    control_->PeerAction(Notify(0x0015, {0x01}));
    EXPECT_EQ(helper_->WaitForHandleValueConfirmation(), TIME_OUT);
}


// ---- bring-up -------------------------------------------------------------------------------

void NotificationCallback() {}
// The callbacks do nothing because the tests only compare their addresses; three separate
// functions let a mix-up between the registrations show.
void IndicationCallback() {}
void DisconnectionCallback() {}

class BringUpTest : public GattProcFixture {
protected:
    // The journal is filtered in call order and repeats are kept, so a landmark called twice or
    // out of turn fails the comparison, while other calls may come and go. A new landmark has to
    // be added both here and to the expected list of the test.
    std::vector<std::string> Landmarks() const {
        static const char* const kLandmarks[] = {
            "RVK_InitStack", "ATT_RegisterIndicationCallback", "ATT_RegisterNotificationCallback",
            "HCI_RegisterDisconnectionCompleteCallback", "RVK_Sniff_StartTestCase", "ATT_SetMTU_SIZE",
            "RVK_SEC_LE_Unregister_All_LE_Security", "HCI_Reset", "HCI_leSetScanParameters"};
        std::vector<std::string> names;
        for (const sim::SimCall& call : control_->Journal())
            for (const char* landmark : kLandmarks)
                if (call.name == landmark) names.push_back(call.name);
        return names;
    }
};

TEST_F(BringUpTest, OnlyTheStacksBringUpDecidesTheResult) {
    struct Row {
        const char* name;
        bool refuseInit;
        bool resolvable;
        bool result;
        uint64_t scanFilter;
    };
    const Row rows[] = {
        {"WhiteList", false, false, true, 1},
        {"ResolvableIutScansUnfiltered", false, true, true, 0},
        {"RefusedStackStillConfigures", true, false, false, 1},
    };
    // The address is held with its lowest octet first, so the PIXIT text 010203040506 becomes 06
    // 05 04 03 02 01.
    const uint8_t iut[6] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pixit("TSPX_bd_addr_iut", "OCTETSTRING", "010203040506");
        Pixit("TSPX_delete_link_key", "BOOLEAN", "FALSE");
        Pixit("TSPX_delete_ltk", "BOOLEAN", "FALSE");
        Pixit("TSPX_security_enabled", "BOOLEAN", "FALSE");
        Pixit("TSPX_mtu_size", "INTEGER", "23");
        Pixit("TSPX_iut_use_resolvable_random_address", "BOOLEAN", row.resolvable ? "TRUE" : "FALSE");
        // The PIXIT values set above take effect in the context through this load, so it has to
        // follow them and precede the bring-up.
        ASSERT_EQ(context_->LoadBasicPixitValues(nullptr), PASS);
        // The result is set in every row, also to 1, so that no row depends on what an earlier one
        // left.
        ASSERT_TRUE(control_->SetResult("RVK_InitStack", row.refuseInit ? 0 : 1));
        control_->ClearJournal();
        common::test::ClearCaptured();

        EXPECT_EQ(helper_->BringUpCentral(key_, NotificationCallback, IndicationCallback, DisconnectionCallback),
                  row.result);
        const std::vector<std::string> expected = {
            "RVK_InitStack", "ATT_RegisterIndicationCallback", "ATT_RegisterNotificationCallback",
            "HCI_RegisterDisconnectionCompleteCallback", "RVK_Sniff_StartTestCase", "ATT_SetMTU_SIZE",
            "RVK_SEC_LE_Unregister_All_LE_Security", "HCI_Reset", "HCI_leSetScanParameters"};
        EXPECT_EQ(Landmarks(), expected);
        EXPECT_EQ(ArgValue("ATT_RegisterIndicationCallback", 0), reinterpret_cast<uintptr_t>(&IndicationCallback));
        EXPECT_EQ(ArgValue("ATT_RegisterNotificationCallback", 0), reinterpret_cast<uintptr_t>(&NotificationCallback));
        EXPECT_EQ(ArgValue("HCI_RegisterDisconnectionCompleteCallback", 0),
                  reinterpret_cast<uintptr_t>(&DisconnectionCallback));
        EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 0), "test");
        EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 1), key_);
        // The size handed to the stack is 255 although TSPX_mtu_size is 23 in this test.
        EXPECT_EQ(ArgValue("ATT_SetMTU_SIZE", 0), 255u);
        // Arguments count from 0, so this is the fifth, the scanning filter policy: 1 accepts only
        // devices on the white list, 0 accepts all. An address that keeps changing would not match
        // a listed one.
        EXPECT_EQ(ArgValue("HCI_leSetScanParameters", 4), row.scanFilter);
        EXPECT_EQ(handler_->GetMyRole(), 1);
        EXPECT_EQ(std::memcmp(context_->GetBdAddrIut(), iut, 6), 0);
        // No database file is named: the load fails and is only logged.
        EXPECT_TRUE(HasLine(kvlog::kDetail, "LoadDatabase failed."));
        EXPECT_TRUE(HasLine(kvlog::kDetail, row.resolvable ? "resolvableAddr = 1." : "resolvableAddr = 0."));
    }
}

TEST_F(BringUpTest, AFailedSecurityRegistrationIsLoggedAndTheBringUpGoesOn) {
    ASSERT_TRUE(control_->SetResult("RVK_SEC_LE_Register_Outgoing_LE_Security", 0));
    EXPECT_TRUE(helper_->BringUpCentral(key_, NotificationCallback, IndicationCallback, DisconnectionCallback));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "RegisterSecurity failed."));
    EXPECT_FALSE(HasLine(kvlog::kDetail, "UpdateSecurity failed."));
    // Setting the scan parameters is the last of the landmarks, so one such call shows that the
    // bring-up ran on past the failed registration.
    EXPECT_EQ(control_->Calls("HCI_leSetScanParameters").size(), 1u);
}

}  // namespace
}  // namespace gptest
