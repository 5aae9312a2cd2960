// The write procedures against a peer declared with the builder: long
// writes in parts and their execute, the first refused part ending the
// write, the smallest MTU, the commands, and the result buffers.
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>

#include "gattproc/tests/support/call_trigger.h"
#include "gattproc/tests/support/client_procedures_fixture.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;

// Attribute handles follow the order of the builder calls in Peer(): the service declaration takes
// 0x0001, then each characteristic takes one handle for its declaration and the next for its
// value. Adding a declaration before either of these shifts both constants.
constexpr uint16_t kWritable = 0x0003;
constexpr uint16_t kReadOnly = 0x0005;

// Counts up from first, one step per octet, so Pattern(40) is 1 to 40 and a part written at the
// wrong offset shows up in the peer's value. The octet wraps after 255, so longer patterns repeat.
std::vector<uint8_t> Pattern(std::size_t count, uint8_t first = 1) {
    std::vector<uint8_t> value(count);
    std::iota(value.begin(), value.end(), first);
    return value;
}

// Both values are 40 octets long, so a committed long write replaces the whole old value. 0xEE
// (238) does not occur in 1 to 40, so an octet that was left alone cannot be taken for a written
// one.
const std::vector<uint8_t> kOld(40, 0xEE);
const std::vector<uint8_t> kNew = Pattern(40);

sim::PeerBuilder Peer() {
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800))                                                     // 0x0001
        .Characteristic(Uuid16(0x2A00), g::kRead | g::kWrite, kOld, sim::SimAccess::kOpen,
                        sim::SimAccess::kOpen)                                       // 0x0002, 0x0003
        .Characteristic(Uuid16(0x2A01), g::kRead, {0x00, 0x00});                     // 0x0004, 0x0005
    return peer;
}

class WritesTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the lines below would go on with a fixture that was not fully set up.
        if (HasFatalFailure()) return;
        SetPeer(Peer());
        // The trace describes values by the types their declarations gave.
        helper_->GetAttTrace()->AddToHandleUUID16List(kWritable, 0x2A00);
        helper_->GetAttTrace()->AddToHandleUUID16List(kReadOnly, 0x2A01);
    }
    // The peer confirms the part at offset with code (the other parts as usual).
    void ConfirmPartWith(uint16_t offset, uint16_t code) {
        // Only gives the confirm something to point at; it is passed with a length of 0.
        const uint8_t part[1] = {0};
        // The match is on argument 1 of the request, its offset, so with offset 18 only the second
        // part gets this confirm. A failed assertion here leaves this helper only, and the test
        // itself goes on.
        ASSERT_TRUE(control_->ReactWhen("ATT_cltPrepareWriteReq", 1, offset,
                                        {sim::records::AttCltPrepareWriteCfm(part, 0, code)}, 0, true));
    }
};

TEST_F(WritesTest, LongWriteSendsPartsAtTheirOffsetsThenExecutes) {
    uint16_t prepare = 0;
    uint16_t execute = 0;
    ASSERT_EQ(helper_->GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), &prepare, &execute), PASS);
    // A Prepare Write request spends 5 octets on opcode, handle and offset, so an MTU of 23 leaves
    // 18 for the value. The 40 octets go out as 18 + 18 + 4, at offsets 0, 18 and 36.
    EXPECT_EQ(ArgValues("ATT_cltPrepareWriteReq", 1), (std::vector<uint64_t>{0, 18, 36}));
    EXPECT_EQ(ArgValues("ATT_cltPrepareWriteReq", 2), (std::vector<uint64_t>{18, 18, 4}));
    // The last argument picks the call, counted from 0: the third part carries octets 36 to 39 of
    // the value, which are 37 to 40 in the pattern.
    EXPECT_EQ(ArgOctets("ATT_cltPrepareWriteReq", 3, 2), std::vector<uint8_t>(kNew.begin() + 36, kNew.end()));
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{1}));
    // An accepted request is reported as 0x0100. An ATT error code is a single octet, so this
    // result cannot be confused with one.
    EXPECT_EQ(prepare, 0x0100);
    EXPECT_EQ(execute, 0x0100);
    EXPECT_EQ(PeerValue(kWritable), kNew);
    EXPECT_TRUE(HasOutputLine("Write Long Characteristic Value completed successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattWriteLongCharacteristicValue(), handle = 0x0003, length = 40"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattWriteLongCharacteristicValue()"));
}

// Both result pointers are optional. This is the passing side; the RefusedPart row further down
// shows that a refusal with null pointers still gives FAIL.
TEST_F(WritesTest, LongWriteWithNullResultPointersStillJudgesEachPart) {
    ASSERT_EQ(helper_->GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), nullptr, nullptr), PASS);
    EXPECT_EQ(PeerValue(kWritable), kNew);
}

TEST_F(WritesTest, LongWriteErrorUsesTheCallersFlag) {
    uint16_t prepare = 0;
    uint16_t execute = 0;
    // The fourth argument is the flag for the final execute. PASS says that the exchange ran to
    // its end, not that the value was written: here the peer keeps the old one.
    ASSERT_EQ(helper_->GattWriteLongError(kWritable, 40, kNew.data(), 0, &prepare, &execute), PASS);
    EXPECT_EQ(ArgValues("ATT_cltPrepareWriteReq", 2), (std::vector<uint64_t>{18, 18, 4}));
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{0}));
    EXPECT_EQ(PeerValue(kWritable), kOld);  // flag 0 cancels the prepared parts
    // Error checking is switched off and on again around each request on its own: three parts and
    // one execute make four pairs of 1 and 0.
    EXPECT_EQ(FirstArgs("ATT_SetDisableErrorChecking"), (std::vector<uint64_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_TRUE(HasOutputLine("Write Long Characteristic Value completed successfully."));
}

TEST_F(WritesTest, EmptyLongWrites) {
    uint16_t prepare = 0;
    uint16_t execute = 0;
    // With no octets to send, the plain form returns NONE and puts nothing on the air, not even an
    // execute.
    EXPECT_EQ(helper_->GattWriteLongCharacteristicValue(kWritable, 0, kNew.data(), &prepare, &execute), NONE);
    EXPECT_TRUE(Calls("ATT_cltPrepareWriteReq").empty());
    EXPECT_TRUE(Calls("ATT_cltExecuteWriteReq").empty());

    // The error form still sends the execute for an empty value, so a caller can try an execute
    // with nothing prepared. The journal is not cleared in between, so the single execute found
    // below must come from this call.
    EXPECT_EQ(helper_->GattWriteLongError(kWritable, 0, kNew.data(), 1, &prepare, &execute), PASS);
    EXPECT_TRUE(Calls("ATT_cltPrepareWriteReq").empty());
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{1}));
}

TEST_F(WritesTest, LongWriteStopsAtTheFirstRefusedPart) {
    ConfirmPartWith(18, 0x0007);
    uint16_t prepare = 0;
    // 0x5555 is a marker that no confirm in this test yields, so finding it afterwards proves that
    // the execute result was not written.
    uint16_t execute = 0x5555;
    EXPECT_EQ(helper_->GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), &prepare, &execute), FAIL);
    // The refused part at 18 is the last one sent; the part at 36 does not follow.
    EXPECT_EQ(ArgValues("ATT_cltPrepareWriteReq", 1), (std::vector<uint64_t>{0, 18}));
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{0}));  // the accepted part cancelled
    EXPECT_EQ(prepare, 0x0007);
    // An execute did go out to cancel, but its outcome is not handed over as the caller's execute
    // result.
    EXPECT_EQ(execute, 0x5555);
    EXPECT_EQ(PeerValue(kWritable), kOld);
    EXPECT_TRUE(HasOutputLine("Fail: Write Long Characteristic Value receive error code 0x07 on prepare write"));
    EXPECT_FALSE(HasOutputLine("Write Long Characteristic Value completed successfully."));
}

// Same peer behaviour as in the test before, but here a refusal is a result and not a failure: the
// verdict is PASS, the text has no "Fail:" in front, and the caller has to look at prepare to
// learn of the code.
TEST_F(WritesTest, LongWriteErrorHandsTheCodeToTheCaller) {
    ConfirmPartWith(18, 0x0007);
    uint16_t prepare = 0;
    uint16_t execute = 0x5555;
    EXPECT_EQ(helper_->GattWriteLongError(kWritable, 40, kNew.data(), 1, &prepare, &execute), PASS);
    EXPECT_EQ(ArgValues("ATT_cltPrepareWriteReq", 1), (std::vector<uint64_t>{0, 18}));
    // The caller asked for flag 1. After a refused part the cancel goes out all the same, so half
    // a value is not committed.
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{0}));  // the accepted part cancelled
    EXPECT_EQ(prepare, 0x0007);
    EXPECT_EQ(execute, 0x5555);
    EXPECT_TRUE(HasOutputLine("Write Long Characteristic Value receive error code 0x07 on prepare write"));
    EXPECT_FALSE(HasOutputLine("Write Long Characteristic Value completed successfully."));
}

TEST_F(WritesTest, ExecuteErrorIsTheCallersToJudge) {
    // The three parts are confirmed as usual and only the execute is answered with an error, so
    // the code must arrive in execute and the text must name the execute write.
    ASSERT_TRUE(control_->React("ATT_cltExecuteWriteReq",
                                {sim::records::AttCltResultCfm(stack::att_op::kCltExecuteWriteCfm, 0x000D)}, 0, true));
    uint16_t prepare = 0;
    uint16_t execute = 0;
    EXPECT_EQ(helper_->GattWriteLongError(kWritable, 40, kNew.data(), 1, &prepare, &execute), PASS);
    EXPECT_EQ(execute, 0x000D);
    EXPECT_TRUE(HasOutputLine("Write Long Characteristic Value receive error code 0x0D on execute write"));
    EXPECT_FALSE(HasOutputLine("Write Long Characteristic Value completed successfully."));
}

TEST_F(WritesTest, PeerErrorOnAPartEndsTheLongWriteInconclusive) {
    // The part is answered by an error record of the ATT module in place of a confirm carrying a
    // code. That difference alone turns the FAIL of a refused part into INCONC. Request 0x16 in
    // the text is the Prepare Write opcode.
    ASSERT_TRUE(control_->ReactWhen("ATT_cltPrepareWriteReq", 1, 18,
                                    {sim::records::Error(kModuleAtt, "ATT Error Response: request 0x16, handle 0x0003, error 0x07")},
                                    0, true));
    uint16_t prepare = 0;
    uint16_t execute = 0;
    EXPECT_EQ(helper_->GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), &prepare, &execute), INCONC);
    EXPECT_EQ(Calls("ATT_cltPrepareWriteReq").size(), 2u);
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{0}));  // the accepted part cancelled
    EXPECT_EQ(PeerValue(kWritable), kOld);
}

// A long write that stops after the peer accepted a part, then a long write
// to another handle: the first handle keeps its value, as the stopped write
// cancelled what the peer held.
class StoppedLongWrite;
// One way for a long write to stop: arrange prepares the peer, write runs the procedure, verdict
// is what it must return. The class is declared ahead because arrange takes it by reference while
// the class itself needs this struct as its parameter type.
struct StoppedWriteCase {
    const char* name;
    std::function<void(StoppedLongWrite&)> arrange;
    std::function<int(GattTestHelper&)> write;
    int verdict;
};
// GoogleTest finds this by argument lookup when it prints a parameter; without it a failing row
// would be shown as raw bytes.
void PrintTo(const StoppedWriteCase& row, std::ostream* out) { *out << row.name; }

// The rows are lambdas outside the class and cannot reach protected members of the fixture, so the
// steps they need are offered here as public methods.
class StoppedLongWrite : public WritesTest, public ::testing::WithParamInterface<StoppedWriteCase> {
public:
    void ConfirmSecondPartWith(uint16_t code) { ConfirmPartWith(18, code); }
    void SecondPartGetsAnErrorResponse() {
        ASSERT_TRUE(control_->ReactWhen(
            "ATT_cltPrepareWriteReq", 1, 18,
            {sim::records::Error(kModuleAtt, "ATT Error Response: request 0x16, handle 0x0003, error 0x07")}, 0, true));
    }
    void MtuDropsAfterTheFirstPart() {
        // Once the first part is sent the MTU reads as 5, which is exactly the Prepare Write
        // header and leaves 0 octets for a second part.
        trigger_ = std::make_unique<CallTrigger>(*control_, "ATT_cltPrepareWriteReq", 1,
                                                 [this] { control_->SetState("ATT_GetMTU_SIZE", 5); });
    }
    // Kept in the fixture because the trigger must outlive the arrange call that creates it and
    // still be there while the write runs.
    std::unique_ptr<CallTrigger> trigger_;
};

TEST_P(StoppedLongWrite, LeavesNothingForTheNextExecute) {
    // Replaces the peer of SetUp, whose value at 0x0005 cannot be written. The second long write
    // needs another writable handle.
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800))                                                          // 0x0001
        .Characteristic(Uuid16(0x2A00), g::kRead | g::kWrite, kOld, sim::SimAccess::kOpen,
                        sim::SimAccess::kOpen)                                            // 0x0002, 0x0003
        .Characteristic(Uuid16(0x2A00), g::kRead | g::kWrite, {0, 0, 0, 0}, sim::SimAccess::kOpen,
                        sim::SimAccess::kOpen);                                           // 0x0004, 0x0005
    SetPeer(peer);
    helper_->GetAttTrace()->AddToHandleUUID16List(0x0005, 0x2A00);
    const StoppedWriteCase& c = GetParam();
    c.arrange(*this);
    EXPECT_EQ(c.write(*helper_), c.verdict);
    // The second write sends a Prepare Write of its own, so the trigger has to be gone before it.
    // Rows that set no trigger hold null here, and the reset does nothing.
    trigger_.reset();
    // Whatever the cause, exactly one execute goes out and it cancels.
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{0}));
    EXPECT_EQ(PeerValue(kWritable), kOld);

    // The execute check below must see the second write only, not the cancel just counted.
    control_->ClearJournal();
    // The MtuDrop row left the MTU at 5, where the next write could not send a part.
    SetMtu(23);
    const std::vector<uint8_t> small = {0x01, 0x02, 0x03, 0x04};
    // An execute with flag 1 commits all that the peer holds prepared for this client, whatever
    // the handle. Had the first 18 octets not been cancelled, this write would also put them into
    // 0x0003.
    ASSERT_EQ(helper_->GattWriteLongCharacteristicValue(0x0005, 4, small.data(), nullptr, nullptr), PASS);
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{1}));
    EXPECT_EQ(PeerValue(0x0005), small);
    EXPECT_EQ(PeerValue(kWritable), kOld);  // nothing of the stopped write committed
}

// Each row lets the part at offset 0 through and stops at the next one, so the peer holds 18
// octets when the write gives up. The rows differ in the cause and in the verdict.
INSTANTIATE_TEST_SUITE_P(
    Causes, StoppedLongWrite,
    ::testing::Values(
        StoppedWriteCase{"RefusedPart", [](StoppedLongWrite& t) { t.ConfirmSecondPartWith(7); },
                         [](GattTestHelper& h) {
                             return h.GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), nullptr, nullptr);
                         },
                         FAIL},
        StoppedWriteCase{"RefusedPartOfTheErrorForm",
                         [](StoppedLongWrite& t) { t.ConfirmSecondPartWith(7); },
                         [](GattTestHelper& h) {
                             // The error form gets flag 1 here, yet the test expects the single
                             // execute to carry 0.
                             uint16_t prepare = 0, execute = 0;
                             return h.GattWriteLongError(kWritable, 40, kNew.data(), 1, &prepare, &execute);
                         },
                         PASS},
        StoppedWriteCase{"ErrorResponse",
                         [](StoppedLongWrite& t) { t.SecondPartGetsAnErrorResponse(); },
                         [](GattTestHelper& h) {
                             return h.GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), nullptr, nullptr);
                         },
                         INCONC},
        StoppedWriteCase{"MtuDrop", [](StoppedLongWrite& t) { t.MtuDropsAfterTheFirstPart(); },
                         [](GattTestHelper& h) {
                             // The row holds only if the helper asks for the MTU again after the
                             // first part; a size worked out once at the start would let all three
                             // parts go out.
                             return h.GattWriteLongCharacteristicValue(kWritable, 40, kNew.data(), nullptr, nullptr);
                         },
                         INCONC}),
    [](const ::testing::TestParamInfo<StoppedWriteCase>& info) { return std::string(info.param.name); });

TEST_F(WritesTest, PrepareWriteSendsOnePartOfTheMtu) {
    uint16_t result = 0;
    // Asks for 30 octets at offset 4. Only the 18 that fit are sent and the other 12 are left to
    // the caller, yet the verdict is PASS.
    ASSERT_EQ(helper_->GattPrepareWrite(kWritable, 30, kNew.data(), &result, 4), PASS);
    EXPECT_EQ(ArgValue("ATT_cltPrepareWriteReq", 1), 4u);
    EXPECT_EQ(ArgValue("ATT_cltPrepareWriteReq", 2), 18u);
    EXPECT_EQ(ArgOctets("ATT_cltPrepareWriteReq", 3), std::vector<uint8_t>(kNew.begin(), kNew.begin() + 18));
    EXPECT_EQ(result, 0x0100);
    EXPECT_TRUE(Calls("ATT_cltExecuteWriteReq").empty());
    EXPECT_TRUE(HasOutputLine("Prepare Write Value completed successfully."));

    // Preparing does not execute by itself, so the part waits in the peer until this call commits
    // it.
    ASSERT_EQ(helper_->GattExecuteWrite(kWritable, 1, &result), PASS);
    EXPECT_EQ(FirstArgs("ATT_cltExecuteWriteReq"), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattExecuteWrite(), handle = 0x0003, flag = 1"));
    // The result is 4 old octets, 18 new ones and 18 old ones, 40 in all: a prepared part replaces
    // only the octets it covers.
    std::vector<uint8_t> expected = kOld;
    std::copy(kNew.begin(), kNew.begin() + 18, expected.begin() + 4);
    EXPECT_EQ(PeerValue(kWritable), expected);
}

using PrepareCall = std::function<int(GattTestHelper&, const uint8_t*)>;
// One procedure that sends Prepare Write requests, called with the value to write. The MTU is the
// other half of the test parameter.
struct SmallMtuRow {
    const char* name;
    PrepareCall invoke;
};
void PrintTo(const SmallMtuRow& row, std::ostream* out) { *out << row.name; }

class SmallMtu : public WritesTest, public ::testing::WithParamInterface<std::tuple<SmallMtuRow, int>> {};

TEST_P(SmallMtu, NoPartIsPrepared) {
    // An MTU of 5 leaves exactly 0 octets beside the header. With 0 the difference is below zero,
    // and would turn into a huge part size if it were kept unsigned.
    SetMtu(std::get<1>(GetParam()));
    EXPECT_EQ(std::get<0>(GetParam()).invoke(*helper_, kNew.data()), INCONC);
    EXPECT_TRUE(Calls("ATT_cltPrepareWriteReq").empty());
    // No part was accepted, so there is nothing to cancel and no execute either, unlike the
    // MtuDrop row, where the MTU falls after the first part.
    EXPECT_TRUE(Calls("ATT_cltExecuteWriteReq").empty());
    EXPECT_EQ(CountLinesContaining("leaves no room for a Prepare Write part"), 1);
}

// Three procedures with two MTUs give six tests.
INSTANTIATE_TEST_SUITE_P(
    Rows, SmallMtu,
    ::testing::Combine(
        ::testing::Values(
            SmallMtuRow{"Prepare",
                        [](GattTestHelper& h, const uint8_t* v) {
                            uint16_t result = 0;
                            return h.GattPrepareWrite(kWritable, 30, v, &result, 0);
                        }},
            SmallMtuRow{"Long",
                        [](GattTestHelper& h, const uint8_t* v) {
                            return h.GattWriteLongCharacteristicValue(kWritable, 40, v, nullptr, nullptr);
                        }},
            SmallMtuRow{"LongError",
                        [](GattTestHelper& h, const uint8_t* v) {
                            uint16_t prepare = 0, execute = 0;
                            return h.GattWriteLongError(kWritable, 40, v, 1, &prepare, &execute);
                        }}),
        ::testing::Values(5, 0)),
    [](const ::testing::TestParamInfo<SmallMtu::ParamType>& info) {
        // GoogleTest takes only letters, digits and underscores in these names and wants them
        // unique, so both halves go in, as in Long_Mtu5.
        return std::string(std::get<0>(info.param).name) + "_Mtu" + std::to_string(std::get<1>(info.param));
    });

TEST_F(WritesTest, WriteRequestFillsTheResultAndTheValue) {
    uint16_t result = 0;
    ASSERT_EQ(helper_->GattWriteRequest(kWritable, 3, kNew.data(), &result), PASS);
    EXPECT_EQ(result, 0x0100);
    // A Write Request replaces the whole value: the peer's 40 octets become 3. A prepared part
    // would have left the rest in place.
    EXPECT_EQ(PeerValue(kWritable), std::vector<uint8_t>(kNew.begin(), kNew.begin() + 3));
    EXPECT_EQ(ArgOctets("ATT_cltWriteReq", 2), std::vector<uint8_t>(kNew.begin(), kNew.begin() + 3));
    EXPECT_TRUE(HasOutputLine("Write Request completed successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattWriteRequest(), handle = 0x0003, length = 3"));
    // The plain form leaves error checking alone; only the error forms switch it.
    EXPECT_TRUE(Calls("ATT_SetDisableErrorChecking").empty());
}

TEST_F(WritesTest, WriteRequestWithoutAResultBufferStillWaits) {
    // With the peer silent, TIME_OUT proves that the helper waits for the confirm even when the
    // caller gave no place for the result.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltWriteReq", false));
    EXPECT_EQ(helper_->GattWriteRequest(kWritable, 2, kNew.data()), TIME_OUT);
    control_->SetDefaultAnswer("ATT_cltWriteReq", true);
    EXPECT_EQ(helper_->GattWriteRequest(kWritable, 2, kNew.data()), PASS);
    EXPECT_EQ(PeerValue(kWritable), std::vector<uint8_t>(kNew.begin(), kNew.begin() + 2));
    // The confirm must be taken off the queue although nobody asked for its code; left there, it
    // could be read as the answer to a later request.
    EXPECT_EQ(control_->QueueSize(stack::StackQueue::kAtt), 0u);
}

TEST_F(WritesTest, WriteErrorHandsTheCodeToTheCaller) {
    uint16_t result = 0;
    ASSERT_EQ(helper_->GattWriteError(kReadOnly, 2, kNew.data(), &result), PASS);
    // 0x0003 is the ATT error Write Not Permitted, as the value at 0x0005 is declared with read
    // only. The verdict stays PASS because the code is the caller's to judge.
    EXPECT_EQ(result, 0x0003);
    EXPECT_EQ(FirstArgs("ATT_SetDisableErrorChecking"), (std::vector<uint64_t>{1, 0}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattWriteError(), handle = 0x0005, length = 2"));
}

// One command procedure with the stack function it must call and the lines it must leave when the
// stack takes the request.
struct CommandRow {
    const char* name;
    const char* request;
    const char* successText;
    const char* exitText;
    std::function<int(GattTestHelper&, const uint8_t*)> invoke;
};
void PrintTo(const CommandRow& row, std::ostream* out) { *out << row.name; }

// An ATT signed write carries a signature of 12 octets.
const uint8_t kSignature[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

class Commands : public WritesTest, public ::testing::WithParamInterface<std::tuple<CommandRow, bool>> {};

TEST_P(Commands, WaitForNothing) {
    const CommandRow& row = std::get<0>(GetParam());
    const bool refused = std::get<1>(GetParam());
    if (refused) {
        // Makes the stack function itself return 255, which the helper has to treat as a refusal.
        // Nothing is sent to the peer's answer logic for this.
        ASSERT_TRUE(control_->SetResult(row.request, 255));
    }
    EXPECT_EQ(row.invoke(*helper_, kNew.data()), refused ? FAIL : PASS);
    ASSERT_EQ(Calls(row.request).size(), 1u);
    EXPECT_EQ(ArgOctets(row.request, 2), std::vector<uint8_t>(kNew.begin(), kNew.begin() + 4));
    // Comparing with refused checks both directions: the line must be there on a refusal and must
    // be absent otherwise.
    EXPECT_EQ(HasLine(kvlog::kDetail, std::string("Stack Failed ") + row.request), refused);
    EXPECT_EQ(HasOutputLine(row.successText), !refused);
    // On a refusal the procedure returns without its exit line.
    EXPECT_EQ(HasLine(kvlog::kExit, row.exitText), !refused);
    // A command has no response in ATT, so a wait here would only run into its timeout.
    EXPECT_EQ(CountLinesContaining("waitForMessage()"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Commands,
    ::testing::Combine(
        ::testing::Values(
            CommandRow{"Write", "ATT_cltWriteCommandReq", "Write Command completed successfully.", "GattWriteCommand()",
                       [](GattTestHelper& h, const uint8_t* v) { return h.GattWriteCommand(kWritable, 4, v); }},
            CommandRow{"SignedWrite", "ATT_cltSignedWriteCommandReq", "Signed Write Command completed successfully.",
                       "GattSignedWriteCommand()",
                       [](GattTestHelper& h, const uint8_t* v) {
                           return h.GattSignedWriteCommand(kWritable, 4, v, kSignature);
                       }}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<Commands::ParamType>& info) {
        // Two commands, each taken and refused, give names such as Write_Taken and
        // SignedWrite_Refused.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Refused" : "_Taken");
    });

TEST_F(WritesTest, SignedWriteHandsTheSignatureOn) {
    ASSERT_EQ(helper_->GattSignedWriteCommand(kWritable, 4, kNew.data(), kSignature), PASS);
    // Compares the address and not the octets: the helper must pass on the caller's own pointer,
    // and a copy with equal content would fail.
    EXPECT_EQ(ArgValue("ATT_cltSignedWriteCommandReq", 3), reinterpret_cast<uintptr_t>(kSignature));
}

TEST_F(WritesTest, WriteResponseAnswersTheIut) {
    // The roles are turned round here: the helper answers as the server, and the call gives no
    // verdict to check, only the stack call and the log lines.
    helper_->GattWriteResponse();
    EXPECT_EQ(Calls("ATT_srvWriteRsp").size(), 1u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattWriteResponse()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattWriteResponse()"));
}

}  // namespace
}  // namespace gptest
