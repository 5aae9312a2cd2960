// The ATT client handlers through the ATT dispatcher: confirmations traced
// once per record (or once without one), the write result, the indication
// and notification walk with its bounded copies, the connection events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/att_captures.h"
#include "events/tests/att_test_support.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

using namespace events_test;
namespace op = ::stack::att_op;
namespace rec = sim::records;

// Sends hand-built ATT records through the real dispatcher, so each test covers the table lookup,
// the stamping and the handler together.
class AttClientHandlers : public EventsFixture {
protected:
    int Dispatch(StackEvent* event, ExpectedEventList* list, uint8_t* filter = nullptr) {
        uint8_t unused = 0;
        return handler_->attReceivedFromQueue(event, list, filter != nullptr ? filter : &unused);
    }
    // Uses the op code for both event arguments. The module can be changed to build a record that
    // shares the op code but belongs elsewhere.
    ExpectedEvent* Add(OwnedExpectedEvents& records, uint8_t opCode, void* buffer, uint8_t module = kModuleAtt) {
        return records.Add(module, opCode, opCode, buffer);
    }
};

TEST_F(AttClientHandlers, ReadConfirmationIsTracedOnceWithoutARecordAndOncePerRecord) {
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(key_);
    // A read confirmation carries no handle. The formatter is told the type of handle 0x0003 and
    // then sees the request, so it can relate the value to them.
    trace->AddToHandleUUID16List(0x0003, 0x2A19);
    trace->readReq(0x0003);
    const uint8_t level[] = {0x55};

    OwnedExpectedEvents none;
    StackEventPtr first(rec::AttCltReadCfm(op::kCltReadCfm, level, 1));
    EXPECT_EQ(Dispatch(first.get(), none.list()), PASS);
    EXPECT_EQ(CountLines(kEngine, 8, "ATT_CLT_READ_CFM"), 1);

    // The count of 2 below is meant for the second dispatch alone, so the line of the first one
    // has to be gone.
    common::test::Reset();
    GATT_OctValue a, b;
    OwnedExpectedEvents two;
    Add(two, op::kCltReadCfm, &a);
    Add(two, op::kCltReadCfm, &b);
    // A record of another module that shares the tag expects another layout.
    uint8_t other[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    Add(two, op::kCltReadCfm, other, kModuleHci);
    StackEventPtr second(rec::AttCltReadCfm(op::kCltReadCfm, level, 1));
    EXPECT_EQ(Dispatch(second.get(), two.list()), PASS);
    // Three records carry the op code, but only the two ATT ones are traced.
    EXPECT_EQ(CountLines(kEngine, 8, "ATT_CLT_READ_CFM"), 2);
    for (const GATT_OctValue* buffer : {&a, &b}) {
        EXPECT_EQ(buffer->length, 1);
        EXPECT_EQ(buffer->value[0], 0x55);
        EXPECT_EQ(buffer->result, ::stack::kAttResultOk);
    }
    // Had the handler matched on the op code alone, it would have written a GATT_OctValue over
    // these four octets.
    EXPECT_EQ(other[0], 0xEE);
    EXPECT_EQ(control_->QueueSize(::stack::StackQueue::kAtt), 0u);
}

TEST_F(AttClientHandlers, WriteConfirmationGivesItsResultToTaggedBuffers) {
    uint16_t result = 0;
    uint8_t secLeBuffer = 0x77;
    OwnedExpectedEvents records;
    Add(records, op::kCltWriteCfm, &result);
    // A record may wait for the event without wanting its result, so the handler has to step over
    // a null buffer.
    Add(records, op::kCltWriteCfm, nullptr);
    Add(records, op::kCltWriteCfm, &secLeBuffer, kModuleSecLe);
    StackEventPtr event(rec::AttCltResultCfm(op::kCltWriteCfm, 0x0003));
    EXPECT_EQ(Dispatch(event.get(), records.list()), PASS);
    EXPECT_EQ(result, 0x0003);
    // The SEC LE record offers a single octet, too small for the 16-bit result, and must stay
    // untouched.
    EXPECT_EQ(secLeBuffer, 0x77);
    EXPECT_EQ(CountLines(kEngine, 1, "attCltWriteCfmHandler()"), 1);
}

TEST_F(AttClientHandlers, ExecuteAndPrepareWriteResultsAndThePartBlockIsDropped) {
    // Both records stay in the list for both dispatches, so the op code has to choose the buffer.
    // The result 0x0100 has a low octet of 0: copying just that octet would leave 0 and fail the
    // test.
    uint16_t execute = 0, prepare = 0;
    OwnedExpectedEvents records;
    Add(records, op::kCltExecuteWriteCfm, &execute);
    Add(records, op::kCltPrepareWriteCfm, &prepare);
    StackEventPtr executed(rec::AttCltResultCfm(op::kCltExecuteWriteCfm, 0x0100));
    Dispatch(executed.get(), records.list());
    EXPECT_EQ(execute, 0x0100);
    const uint8_t part[] = {1, 2, 3};
    StackEventPtr prepared(rec::AttCltPrepareWriteCfm(part, sizeof part, 0x0100));
    Dispatch(prepared.get(), records.list());
    EXPECT_EQ(prepare, 0x0100);
    // The test still owns the event after the dispatch, which is why it can ask whether the block
    // is gone.
    EXPECT_EQ(prepared->BlockData(::stack::att_field::kPartValue), nullptr);
}

// Which blocks the dispatcher drops, and that the handlers around them still ran.
struct BlockCase {
    const char* name;
    uint8_t opCode;
    std::size_t blockOffset;
    // Log line that proves the handler ran, or null where there is none to look for.
    const char* handlerLine;  // null: a trace alone
};

class AttBlockRelease : public AttClientHandlers, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(AttBlockRelease, TheBlockIsGoneAfterTheDispatch) {
    const BlockCase& c = GetParam();
    StackEventPtr event(rec::Record(kModuleAtt, c.opCode));
    const uint8_t block[] = {0, 4};
    event->SetBlock(c.blockOffset, block, sizeof block);
    // No record waits, which shows that the block is dropped whether or not someone takes its
    // content.
    OwnedExpectedEvents records;
    EXPECT_EQ(Dispatch(event.get(), records.list()), PASS);
    EXPECT_EQ(event->BlockData(c.blockOffset), nullptr);
    if (c.handlerLine != nullptr) {
        EXPECT_EQ(CountLines(kEngine, 1, c.handlerLine), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttBlockRelease,
    ::testing::Values(BlockCase{"FindByTypeValueInd", op::kCltFindByTypeValueInd, 8, nullptr},
                      BlockCase{"ReadByTypeCfm", op::kCltReadByTypeCfm, 8, "attCltReadByTypeCfmHandler()"},
                      BlockCase{"ReadByGroupTypeCfm", op::kCltReadByGroupTypeCfm, 8,
                                "attCltReadByGroupTypeCfmHandler()"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(AttClientHandlers, ReadByTypeConfirmationStillSeesItsOwnResult) {
    // Error checking off: the trace hands back only the confirmation's result.
    ASSERT_TRUE(control_->SetState("ATT_GetDisableErrorChecking", 1));
    std::vector<GATT_HandleValue> values;
    // The buffer only points to the vector, so the vector is declared first and outlives it. The
    // result starts at 0, so 0x000A can only come from the confirmation.
    ReadByTypeCfmBuffer buffer{&values, 0};
    OwnedExpectedEvents records;
    Add(records, op::kCltReadByTypeCfm, &buffer);
    const uint8_t block[] = {0, 4};
    StackEventPtr event(rec::AttCltReadByTypeCfm(0x000A, 0x0005, block, sizeof block));
    Dispatch(event.get(), records.list());
    EXPECT_EQ(event->BlockData(8), nullptr);
    EXPECT_EQ(buffer.result, 0x000A);
}

// ---- indications and notifications -------------------------------------------

struct WalkRecord {
    // 0 accepts any handle and takes an AttValueCapture. Another value has to equal the received
    // handle and takes an AttHandleValueCapture.
    uint16_t expectedHandle;
    // False gives the record a null buffer.
    bool buffer;
    // Non-zero asks for the channel of the event, which then replaces this number; 0 stays 0.
    uint16_t channelId;
};

struct WalkCase {
    const char* name;
    uint8_t opCode;
    std::vector<WalkRecord> records;
    // Value of the filter flag before the dispatch. The cases expect 1 afterwards when no record
    // accepts the handle, and 0 when one does.
    uint8_t filterBefore;
    uint8_t filterAfter;
    int storedIn;  // the record that took the value, -1 for none
};

class AttValueWalk : public AttClientHandlers, public ::testing::WithParamInterface<WalkCase> {};

constexpr uint16_t kHandle = 0x0010;
constexpr uint16_t kLcid = 0x0040;

// Builds one record per entry, dispatches a single three-octet value and then checks every buffer,
// so a value stored in a second place fails as well as one not stored at all.
TEST_P(AttValueWalk, TheFirstAcceptingRecordTakesTheValue) {
    const WalkCase& c = GetParam();
    std::vector<AttHandleValueCapture> handleBuffers(c.records.size());
    std::vector<AttValueCapture> valueBuffers(c.records.size());
    OwnedExpectedEvents records;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        std::memset(&handleBuffers[i], 0, sizeof handleBuffers[i]);
        std::memset(&valueBuffers[i], 0, sizeof valueBuffers[i]);
        // A marker that has to survive in every case, since the walk fills in handle, length and
        // value but not this field.
        handleBuffers[i].status = 0xBEEF;
        void* buffer = nullptr;
        if (c.records[i].buffer) {
            // The buffer travels as void*, so its type has to follow the rule by which the handler
            // chooses the layout: without an expected handle there is no handle field to fill.
            buffer = c.records[i].expectedHandle == 0 ? static_cast<void*>(&valueBuffers[i])
                                                      : static_cast<void*>(&handleBuffers[i]);
        }
        ExpectedEvent* record = records.Add(kModuleAtt, c.opCode, c.opCode, buffer);
        record->expectedHandle = c.records[i].expectedHandle;
        record->channelId = c.records[i].channelId;
    }
    const uint8_t value[] = {0xA1, 0xA2, 0xA3};
    StackEventPtr event(rec::AttHandleValue(c.opCode, kHandle, value, sizeof value, kLcid));
    uint8_t filter = c.filterBefore;
    EXPECT_EQ(Dispatch(event.get(), records.list(), &filter), PASS);
    EXPECT_EQ(filter, c.filterAfter);
    // The block is dropped in every case, also when no record took the value.
    EXPECT_EQ(event->BlockData(12), nullptr);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        // The list keeps the order of adding, so index i is the record built from entry i.
        const ExpectedEvent* record = *(records.list()->begin() + static_cast<long>(i));
        const bool stored = static_cast<int>(i) == c.storedIn;
        if (c.records[i].expectedHandle == 0) {
            EXPECT_EQ(valueBuffers[i].length, stored ? 3 : 0) << i;
            if (stored) {
                EXPECT_EQ(0, std::memcmp(valueBuffers[i].value, value, 3));
            }
        } else {
            EXPECT_EQ(handleBuffers[i].length, stored ? 3 : 0) << i;
            EXPECT_EQ(handleBuffers[i].handle, stored ? kHandle : 0) << i;
            EXPECT_EQ(handleBuffers[i].status, 0xBEEF);
        }
        const uint16_t channel = c.records[i].channelId;
        // In the first case the channel goes from 1 to 0x0040, because the record stored the value
        // and had asked for a channel. A record with 0 keeps 0 even when it stores the value.
        EXPECT_EQ(record->channelId, stored && channel != 0 ? kLcid : channel) << i;
    }
}

// The two-record cases fix the order of the walk. A different handle first does not end it: record
// 1 takes the value and the flag ends at 0. An accepting record first does end it, as the
// different handle behind it would otherwise raise the flag to 1. With a null buffer the handle
// matches, so the flag stays 0 although nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttValueWalk,
    ::testing::Values(
        WalkCase{"AnyHandleTakesValueAndChannel", op::kCltHandleValueInd, {{0, true, 1}}, 1, 0, 0},
        WalkCase{"EqualHandle", op::kCltHandleValueNotification, {{kHandle, true, 0}}, 0, 0, 0},
        WalkCase{"DifferentThenAccepting", op::kCltHandleValueInd, {{0x0012, true, 0}, {0, true, 0}}, 0, 0, 1},
        WalkCase{"AcceptingThenDifferent", op::kCltHandleValueNotification, {{kHandle, true, 0}, {0x0012, true, 0}},
                 0, 0, 0},
        WalkCase{"DifferentOnly", op::kCltHandleValueNotification, {{0x0012, true, 0}}, 0, 1, -1},
        WalkCase{"NullBufferLeavesTheFlag", op::kCltHandleValueInd, {{kHandle, false, 0}}, 0, 0, -1}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(AttClientHandlers, NotificationForAnotherHandleIsLogged) {
    AttHandleValueCapture capture{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kCltHandleValueNotification, op::kCltHandleValueNotification, &capture)
        ->expectedHandle = 0x0012;
    const uint8_t value[] = {1};
    StackEventPtr event(rec::AttHandleValue(op::kCltHandleValueNotification, 0x0010, value, 1));
    uint8_t filter = 0;
    Dispatch(event.get(), records.list(), &filter);
    // Both handles appear in the line, the received one first, so a log reader can see why the
    // wait goes on.
    EXPECT_EQ(CountLines(kEngine, 8, "Received handle = 0x0010, Waiting for handle 0x0012."), 1);
    EXPECT_EQ(filter, 1);
}

TEST_F(AttClientHandlers, LongValuesAreCutAndLengthFieldsStayInTheirBlock) {
    AttValueCapture capture{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kCltHandleValueInd, op::kCltHandleValueInd, &capture);
    std::vector<uint8_t> longValue(600, 0x5A);
    StackEventPtr event(rec::AttHandleValue(op::kCltHandleValueInd, 1, longValue.data(), longValue.size()));
    Dispatch(event.get(), records.list());
    // 600 octets arrive and 512 fit. Index 511 is the last one copied, so checking it shows that
    // the cut does not come too early.
    EXPECT_EQ(capture.length, 512);
    EXPECT_EQ(capture.value[511], 0x5A);
    EXPECT_EQ(CountLines(kEngine, 4, "attCltHandleValueIndHandler() - value of 600 octets cut to 512."), 1);

    // Clears the 512 left by the first half, so the length checked below comes from the second
    // event.
    std::memset(&capture, 0, sizeof capture);
    const uint8_t shortValue[] = {1, 2, 3, 4};
    // The length field says 300 while the block holds 4 octets. Since 300 is below the limit of
    // 512, that limit alone would let it through; the length has to be bounded by the block as
    // well.
    StackEventPtr lying(rec::AttHandleValue(op::kCltHandleValueInd, 1, shortValue, sizeof shortValue, 4, 300));
    Dispatch(lying.get(), records.list());
    EXPECT_EQ(capture.length, 4);
}

TEST_F(AttClientHandlers, ConnectionEvents) {
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    OwnedExpectedEvents records;
    StackEventPtr indication(rec::AttConnectBrEdrInd(address));
    EXPECT_EQ(Dispatch(indication.get(), records.list()), PASS);
    // An assertion that stops the test, because the comparison after it reads through the pointer.
    ASSERT_NE(handler_->GetPeerAddress(), nullptr);
    EXPECT_EQ(0, std::memcmp(handler_->GetPeerAddress(), address, 6));

    uint16_t channel = 0;
    // The list is reused from here on. This record is still in it at the disconnection, but its op
    // code differs.
    Add(records, op::kConnectBrEdrCfm, &channel);
    StackEventPtr confirmation(rec::AttConnectBrEdrCfm(0x0041));
    Dispatch(confirmation.get(), records.list());
    EXPECT_EQ(channel, 0x0041);

    uint8_t down = 0, hciDown = 0x33;
    Add(records, op::kDisconnectInd, &down);
    Add(records, op::kDisconnectInd, &hciDown, kModuleHci);
    StackEventPtr disconnection(rec::AttDisconnectInd());
    Dispatch(disconnection.get(), records.list());
    // The ATT buffer goes from 0 to 5, while the HCI record with the same op code keeps its 0x33.
    EXPECT_EQ(down, 5);
    EXPECT_EQ(hciDown, 0x33);
}

}  // namespace
