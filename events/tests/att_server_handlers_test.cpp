// The ATT server request handlers through the ATT dispatcher, over a scripted
// database: the response or error response each request gets, the records'
// holds and filters, the flags and the channel id, the bounded copies, the
// write commands' error events, and DeviceInfo.txt.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "events/att_captures.h"
#include "events/device_info_file.h"
#include "events/state_files.h"
#include "events/tests/att_test_support.h"
#include "runtime/ts_parameter_handler.h"
#include "valuetext/att_results.h"

namespace {

using namespace events_test;
namespace op = ::stack::att_op;
namespace rec = sim::records;

// Base of the fixtures here. SetUp puts the scripted db_ behind handler_, a test sets db_ fields
// and calls Dispatch, and the answer is read back from the call journal in control_. The journal
// grows over a test, so a test that checks two answers with ExpectError or Only has to clear it in
// between.
class AttServerHandlers : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        // The handler is given the address of a fixture member, so TearDown has to take it off
        // again before db_ is destroyed.
        handler_->SetAttServerDatabaseForTest(&db_);
        // Both flags change what the handlers answer or capture. They are cleared here and again
        // in TearDown, so a test that sets one cannot influence another test.
        handler_->SetFindByTypeValueNotFound(0);
        handler_->SetForwardReadByTypeError(0);
    }
    void TearDown() override {
        // Trace errors a test did not look at are dropped with the queue.
        handler_->cleanUpQueue(0);
        handler_->SetAttServerDatabaseForTest(nullptr);
        handler_->SetFindByTypeValueNotFound(0);
        handler_->SetForwardReadByTypeError(0);
        EventsFixture::TearDown();
    }
    // Dispatches the request (owned here) and returns the filter flag.
    uint8_t Dispatch(StackEvent* event, ExpectedEventList* list = nullptr) {
        // The event is released when this function returns, so each call needs a newly built one.
        // A caller may keep only what the records captured.
        StackEventPtr owned(event);
        OwnedExpectedEvents none;
        // Starts at 0, so a handler that leaves the flag alone counts as not filtering.
        uint8_t filter = 0;
        EXPECT_EQ(handler_->attReceivedFromQueue(owned.get(), list != nullptr ? list : none.list(), &filter), PASS);
        return filter;
    }
    // Returns the single journalled call of that name. A second call counts as a failure even if
    // both are right. With no call it fails the expectation and returns an empty SimCall, because
    // a function with a return value cannot use ASSERT.
    sim::SimCall Only(const std::string& name) {
        const std::vector<sim::SimCall> calls = control_->Calls(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        return calls.empty() ? sim::SimCall{} : calls.front();
    }
    // Compares the whole list of responses, so a normal response sent beside the error fails too.
    void ExpectError(uint16_t handle, uint16_t code) {
        EXPECT_EQ(Responses(*control_), std::vector<std::string>{"ATT_srvErrorRsp"});
        const sim::SimCall call = Only("ATT_srvErrorRsp");
        // Stops here on a wrong argument count, before the two arguments are indexed.
        ASSERT_EQ(call.args.size(), 2u);
        EXPECT_EQ(call.args[0].value, handle);
        EXPECT_EQ(call.args[1].value, code);
    }
    // Drains posted error events (they would end the next wait).
    std::size_t TakePosted() {
        // The size is read first because cleanUpQueue empties the queue. A second call without new
        // errors therefore gives 0.
        const std::size_t count = control_->QueueSize(::stack::StackQueue::kAtt);
        handler_->cleanUpQueue(0);
        return count;
    }

    ScriptedDatabase db_;
};

// Attribute type 0x2803 in the order of the air interface, low octet first.
const uint8_t kType2803[] = {0x03, 0x28};
const uint8_t kValue[] = {0x11, 0x22, 0x33};

// ---- without a database: the defaults --------------------------------------------------

struct DefaultCase {
    const char* name;
    // A plain function and not a ready event: Dispatch consumes the event, so each run builds its
    // own. The lambdas in the tables must stay without captures to convert to this pointer.
    StackEvent* (*request)();
    // Handle the error response must name: the start handle for range requests, the attribute's
    // own handle for single ones, and 0 for Read Multiple and Execute Write.
    uint16_t handle;
    uint16_t code;
};

class AttServerDefaults : public AttServerHandlers, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(AttServerDefaults, EveryRequestGetsTheDefaultError) {
    handler_->SetAttServerDatabaseForTest(nullptr);
    // Without the test database the handler falls back to a loaded one, which AttServerEndToEnd
    // relies on. No database is loaded here, and the defaults apply only then.
    ASSERT_EQ(handler_->GetAttServerDatabase(), nullptr);
    Dispatch(GetParam().request());
    ExpectError(GetParam().handle, GetParam().code);
}

// Find Information alone defaults to 0x0A (Attribute Not Found); the other requests default to
// 0x0E (Unlikely Error). For example, a Find Information over 5 to 9 is answered with handle 5 and
// code 0x0A, and a Read of 3 with handle 3 and code 0x0E.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttServerDefaults,
    ::testing::Values(
        DefaultCase{"FindInfo", [] { return rec::AttSrvRange(op::kSrvFindInfoInd, 5, 9); }, 5, 0x0A},
        DefaultCase{"FindByTypeValue",
                    [] { return rec::AttSrvFindByTypeValue(6, 9, 0x2800, kValue, 2); }, 6, 0x0E},
        DefaultCase{"ReadByType", [] { return rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 7, 9, kType2803, 2); },
                    7, 0x0E},
        DefaultCase{"Read", [] { return rec::AttSrvRead(3); }, 3, 0x0E},
        DefaultCase{"ReadByGroupType",
                    [] { return rec::AttSrvTypeRequest(op::kSrvReadByGroupTypeInd, 8, 9, kType2803, 2); }, 8, 0x0E},
        DefaultCase{"Write", [] { return rec::AttSrvWrite(op::kSrvWriteInd, 4, kValue, 3); }, 4, 0x0E},
        DefaultCase{"ReadBlob", [] { return rec::AttSrvReadBlob(2, 1); }, 2, 0x0E},
        DefaultCase{"ReadMultiple",
                    [] {
                        // The array is gone once the lambda returns, so the event has to carry its
                        // own copy of the handles.
                        const uint16_t handles[] = {3, 5};
                        return rec::AttSrvReadMultiple(handles, 2);
                    },
                    0, 0x0E},
        DefaultCase{"PrepareWrite", [] { return rec::AttSrvPrepareWrite(9, 0, kValue, 3); }, 9, 0x0E},
        DefaultCase{"ExecuteWrite", [] { return rec::AttSrvExecuteWrite(1); }, 0, 0x0E}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

// ATT write commands have no response, so a refusal cannot be sent to the peer. It shows only as a
// log line and one posted error event, while the watch record still gets the written value.
TEST_F(AttServerHandlers, WriteCommandsWithoutADatabasePostTheErrorEvent) {
    handler_->SetAttServerDatabaseForTest(nullptr);
    AttHandleValueCapture capture{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvSignedWriteCommandInd, op::kSrvSignedWriteCommandInd, &capture);
    // The last argument is the status carried by the event; it has to come back unchanged in
    // capture.status.
    Dispatch(rec::AttSrvWrite(op::kSrvSignedWriteCommandInd, 4, kValue, 3, -1, 0x0005), records.list());
    EXPECT_TRUE(Responses(*control_).empty());
    EXPECT_EQ(capture.handle, 4);
    EXPECT_EQ(capture.length, 3);
    EXPECT_EQ(capture.status, 0x0005);
    EXPECT_EQ(CountLines(kEngine, 4, "Error: Could not write to the databse."), 1);
    // Also empties the queue, so the count after the second command starts from zero.
    EXPECT_EQ(TakePosted(), 1u);

    // The unsigned command reports the default code 0x0E in two forms: four hex digits with zeros
    // in the engine log, and padded with blanks to four places in the output line.
    Dispatch(rec::AttSrvWrite(op::kSrvWriteCommandInd, 4, kValue, 3));
    EXPECT_EQ(CountLines(kEngine, 4, "Error: Could not write to the database error code=000e."), 1);
    EXPECT_TRUE(HasOutputLine("Error: Database error code=   e."));
    EXPECT_EQ(TakePosted(), 1u);
}

// ---- errors from the database: the handle each response names ---------------------

TEST_F(AttServerHandlers, ErrorResponsesNameTheHandleTheCallLeft) {
    db_.result = 0x0A;
    // The scripted call moves the start handle from 0x0010 to 0x0021, and the error must name the
    // moved handle, not the one in the request.
    db_.leftStart = 0x0021;
    Dispatch(rec::AttSrvRange(op::kSrvFindInfoInd, 0x0010, 0x0030));
    ExpectError(0x0021, 0x0A);

    control_->ClearJournal();
    db_.result = 0x02;
    // Read Multiple has no start handle; the database reports the failing one separately. Here
    // that is the second handle of the request.
    db_.handleInError = 0x0033;
    const uint16_t handles[] = {0x0031, 0x0033};
    Dispatch(rec::AttSrvReadMultiple(handles, 2));
    ExpectError(0x0033, 0x02);

    control_->ClearJournal();
    db_.result = 0x05;
    // handleInError still holds 0x0033 from the step before. A single read must ignore it and name
    // the handle it was asked for.
    Dispatch(rec::AttSrvRead(0x0044));
    ExpectError(0x0044, 0x05);
}

// A list request the database answers OK with no entry: nothing to send, and
// the success code is no error code, so the answer is Attribute Not Found.
struct EmptyListCase {
    const char* name;
    StackEvent* (*request)();
    // Start handle of the request. The scripted call does not move it here, so the error names it
    // unchanged.
    uint16_t handle;
};

class AttServerEmptyLists : public AttServerHandlers, public ::testing::WithParamInterface<EmptyListCase> {};

TEST_P(AttServerEmptyLists, AreAnsweredAttributeNotFound) {
    db_.result = QEL_ATT_RESULT_CODE_OK;
    Dispatch(GetParam().request());
    // Shows that the database was asked, and asked once, so the error stems from its empty answer
    // and not from the default used when there is no database.
    EXPECT_EQ(db_.calls, 1);
    ExpectError(GetParam().handle, QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND);
    // A database error still goes out as it is.
    control_->ClearJournal();
    db_.result = QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION;
    Dispatch(GetParam().request());
    ExpectError(GetParam().handle, QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION);
}

// The four start handles differ, so a wrong handle in an error response cannot match by chance
// with that of another request.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttServerEmptyLists,
    ::testing::Values(
        EmptyListCase{"FindInfo", [] { return rec::AttSrvRange(op::kSrvFindInfoInd, 0x0010, 0x0030); }, 0x0010},
        EmptyListCase{"FindByTypeValue",
                      [] { return rec::AttSrvFindByTypeValue(0x0011, 0x0030, 0x2800, kValue, 2); }, 0x0011},
        EmptyListCase{"ReadByType",
                      [] { return rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 0x0012, 0x0030, kType2803, 2); },
                      0x0012},
        EmptyListCase{"ReadByGroupType",
                      [] { return rec::AttSrvTypeRequest(op::kSrvReadByGroupTypeInd, 0x0013, 0x0030, kType2803, 2); },
                      0x0013}),
    [](const ::testing::TestParamInfo<EmptyListCase>& info) { return std::string(info.param.name); });

// ---- successful responses with their journal octets ----------------------------------

TEST_F(AttServerHandlers, FindInformationSendsTheEntries) {
    const uint8_t u1[] = {0x00, 0x28}, u2[] = {0x03, 0x28};
    db_.infos = {{0x0001, u1}, {0x0002, u2}};
    Dispatch(rec::AttSrvRange(op::kSrvFindInfoInd, 1, 0xFFFF));
    const sim::SimCall call = Only("ATT_srvFindInfoRsp");
    // Format 1 stands for 16 bit types and the second argument is the number of entries. Each
    // entry is then 4 octets, handle and type with the low octet first: handle 0x0001 with type
    // 0x2800 gives 01 00 00 28.
    EXPECT_EQ(call.args[0].value, 1u);
    EXPECT_EQ(call.args[1].value, 2u);
    EXPECT_EQ(ArgOctets(call, 2), Bytes({0x01, 0x00, 0x00, 0x28, 0x02, 0x00, 0x03, 0x28}));
    ASSERT_TRUE(call.args[3].text.has_value());
    EXPECT_FALSE(call.args[3].text->empty());
}

// Both records match the same request and both must be filled, so the first match may not end the
// scan here. Read By Type with a 0x31 record behaves differently. However many watches there are,
// the peer gets one response.
TEST_F(AttServerHandlers, FindInformationWatchesGetTheEntriesAndTheTraceRunsPerWatch) {
    const uint8_t u1[] = {0x00, 0x28};
    db_.infos = {{0x0001, u1}};
    std::vector<GATT_HandleUuid> a, b;
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvFindInfoInd, 0x32, &a);
    records.Add(kModuleAtt, op::kSrvFindInfoInd, 0x32, &b);
    Dispatch(rec::AttSrvRange(op::kSrvFindInfoInd, 1, 0xFFFF), records.list());
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].attributeHandle, 1);
    EXPECT_EQ(control_->Calls("ATT_srvFindInfoRsp").size(), 1u);
}

// 255 is the largest count that fits in one octet; 300 taken modulo 256 would give 44. The entries
// beyond the limit are dropped and the request is still answered normally.
TEST_F(AttServerHandlers, AtMost255EntriesGoToAResponse) {
    const uint8_t u1[] = {0x00, 0x28};
    for (uint16_t h = 1; h <= 300; ++h) db_.infos.push_back({h, u1});
    Dispatch(rec::AttSrvRange(op::kSrvFindInfoInd, 1, 0xFFFF));
    EXPECT_EQ(Only("ATT_srvFindInfoRsp").args[1].value, 255u);
}

TEST_F(AttServerHandlers, FindByTypeValueLogsAndSendsTheRanges) {
    db_.ranges = {{0x0001, 0x000B}, {0x000C, 0x000F}};
    OwnedExpectedEvents records;
    std::vector<GATT_HandleRange> ranges;
    records.Add(kModuleAtt, op::kSrvFindByTypeValueInd, 0x30, &ranges);
    const uint8_t service[] = {0x00, 0x18};
    Dispatch(rec::AttSrvFindByTypeValue(1, 0xFFFF, 0x2800, service, 2), records.list());
    // The value from the request has to reach the database octet for octet, without its order
    // being changed.
    EXPECT_EQ(db_.askedValue, Bytes({0x00, 0x18}));
    const sim::SimCall call = Only("ATT_srvFindByTypeValueRsp");
    EXPECT_EQ(call.args[0].value, 2u);
    // Each range takes 4 octets, start then end, low octet first: 0x000C to 0x000F becomes 0C 00
    // 0F 00.
    EXPECT_EQ(ArgOctets(call, 1), Bytes({0x01, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0F, 0x00}));
    EXPECT_EQ(CountLines(kEngine, 8, "attributehandle = 0x000C, endHandle = 0x000F"), 1);
    EXPECT_EQ(ranges.size(), 2u);
}

// The flag wins over the database: although a range is there, the answer is Attribute Not Found
// for the start handle 1, and the range is not logged either.
TEST_F(AttServerHandlers, FindByTypeValueNotFoundFlagRefusesEvenWithEntries) {
    handler_->SetFindByTypeValueNotFound(1);
    db_.ranges = {{0x0001, 0x000B}};
    const uint8_t service[] = {0x00, 0x18};
    Dispatch(rec::AttSrvFindByTypeValue(1, 0xFFFF, 0x2800, service, 2));
    ExpectError(1, 0x0A);
    EXPECT_EQ(CountLines(kEngine, 8, "attributehandle = 0x0001, endHandle = 0x000B"), 0);
}

// The first request brings channel id 0x0040, which is stored. The later requests bring 0x0004 and
// 0x0005 and must not replace it, so there is one ATT_SetAtt_lcid call and the MTU response goes
// out with 0x0040.
TEST_F(AttServerHandlers, TheChannelIdIsTakenOnceAndAnswersTheMtuExchange) {
    db_.ranges = {{0x0001, 0x000B}};
    const uint8_t service[] = {0x00, 0x18};
    Dispatch(rec::AttSrvFindByTypeValue(1, 0xFFFF, 0x2800, service, 2, 0x0040));
    EXPECT_EQ(control_->GetState("ATT_GetAtt_lcid"), 0x0040);
    Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByGroupTypeInd, 1, 0xFFFF, kType2803, 2, 0x0004));
    Dispatch(rec::AttSrvExchangeMtu(0x0005));
    EXPECT_EQ(control_->Calls("ATT_SetAtt_lcid").size(), 1u);
    EXPECT_EQ(Only("ATT_srvExchangeMtuRsp").args[0].value, 0x0040u);
}

TEST_F(AttServerHandlers, ReadByGroupTypeSendsStartEndAndValue) {
    const uint8_t service[] = {0x00, 0x18};
    db_.groups = {{0x0001, 0x000B, service}};
    // Length of one entry: 2 octets of start handle, 2 of end handle and 2 of service value. The
    // response carries it as its first argument, so it must agree with the value in groups.
    db_.entryLength = 6;
    const uint8_t primary[] = {0x00, 0x28};
    Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByGroupTypeInd, 1, 0xFFFF, primary, 2));
    const sim::SimCall call = Only("ATT_srvReadByGroupTypeRsp");
    EXPECT_EQ(call.args[0].value, 6u);
    EXPECT_EQ(call.args[1].value, 1u);
    EXPECT_EQ(ArgOctets(call, 2), Bytes({0x01, 0x00, 0x0B, 0x00, 0x00, 0x18}));
}

// ---- read by type: the type filter and the type capture ----------------------------

struct TypeCase {
    const char* name;
    std::vector<uint8_t> type;
    // 0 accepts any requested type. Otherwise a 16 bit type, or a 128 bit one built on the same
    // base, must be equal to it.
    uint16_t expectedType;
    uint8_t filter;
    // Entries the 0x31 record receives. It also decides whether the scan gets as far as the
    // capture record behind it.
    std::size_t served;
};

class AttReadByTypeFilter : public AttServerHandlers, public ::testing::WithParamInterface<TypeCase> {};

// Builds a 16 octet type, low octet first: 12 fixed octets, the 16 bit value and two zeros.
// Base128(0x2803) therefore ends in 03 28 00 00.
std::vector<uint8_t> Base128(uint16_t uuid) {
    std::vector<uint8_t> octets = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00};
    octets.push_back(static_cast<uint8_t>(uuid));
    octets.push_back(static_cast<uint8_t>(uuid >> 8));
    octets.push_back(0);
    octets.push_back(0);
    return octets;
}

TEST_P(AttReadByTypeFilter, TheRequestedTypeMeetsTheRecord) {
    const TypeCase& c = GetParam();
    const uint8_t declaration[] = {0x02, 0x03, 0x00, 0x00, 0x2A};
    db_.pairs = {{0x0002, declaration}};
    // 2 octets of handle plus the 5 octets of the declaration value.
    db_.entryLength = 7;
    std::vector<HandleValueRecord> served;
    AttValueCapture type{};
    OwnedExpectedEvents records;
    // The order of these two records matters: the filtering 0x31 record comes first, so the length
    // of the capture tells whether the scan went past it.
    records.Add(kModuleAtt, op::kSrvReadByTypeInd, 0x31, &served)->expectedType = c.expectedType;
    records.Add(kModuleAtt, op::kSrvReadByTypeInd, op::kSrvReadByTypeInd, &type);
    EXPECT_EQ(Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 1, 0xFFFF, c.type.data(), c.type.size()),
                       records.list()),
              c.filter);
    EXPECT_EQ(served.size(), c.served);
    // The response is expected in every case, filtered or not. The filter decides only what the
    // records see, not what the peer gets.
    const sim::SimCall call = Only("ATT_srvReadByTypeRsp");
    EXPECT_EQ(call.args[0].value, 7u);
    EXPECT_EQ(ArgOctets(call, 2), Bytes({0x02, 0x00, 0x02, 0x03, 0x00, 0x00, 0x2A}));
    // A matched 0x31 record ends the scan before the capture record.
    EXPECT_EQ(type.length, c.served != 0 ? 0 : c.type.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttReadByTypeFilter,
    ::testing::Values(TypeCase{"Any16", {0x03, 0x28}, 0, 0, 1}, TypeCase{"Equal16", {0x03, 0x28}, 0x2803, 0, 1},
                      TypeCase{"Other16", {0x03, 0x28}, 0x2800, 1, 0},
                      TypeCase{"Base128", Base128(0x2803), 0x2803, 0, 1},
                      TypeCase{"NonBase128", [] {
                                   // Flipping one fixed octet leaves 0x2803 in its place but
                                   // breaks the base. The type must not be shortened to 16 bits
                                   // then, so it does not match the record.
                                   std::vector<uint8_t> t = Base128(0x2803);
                                   t[0] ^= 0xFF;
                                   return t;
                               }(),
                               0x2803, 1, 0}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(AttServerHandlers, ReadByTypeCapturesTheTypeAndForwardsItOnErrors) {
    AttValueCapture type{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvReadByTypeInd, op::kSrvReadByTypeInd, &type);
    db_.result = 0x0A;
    Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 1, 0xFFFF, kType2803, 2), records.list());
    // With the flag off, a request the database refuses leaves the capture untouched.
    EXPECT_EQ(type.length, 0);

    // With the flag on, the same refused request hands its type to the capture record and logs it.
    handler_->SetForwardReadByTypeError(1);
    Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 1, 0xFFFF, kType2803, 2), records.list());
    EXPECT_EQ(type.length, 2);
    EXPECT_EQ(type.value[0], 0x03);
    EXPECT_EQ(CountLines(kEngine, 8, "DEBUG: attSrvReadByTypeIndHandler(error) 16 bits UUID = 0x2803 received."), 1);
    // A size field beyond the type block is held to the block.
    Dispatch(rec::AttSrvTypeRequest(op::kSrvReadByTypeInd, 1, 0xFFFF, kType2803, 2, 4, 16), records.list());
    // The size field claims 16 octets while the block holds 2, so the database may be told only 2.
    EXPECT_EQ(db_.askedTypeSize, 2);
}

// ---- reads -------------------------------------------------------------------------

TEST_F(AttServerHandlers, ReadSendsTheValueWhateverTheStackMtu) {
    // A buffer sized by the reported MTU would be empty here. The handler must offer the database
    // at least 65536 octets whatever the stack reports.
    ASSERT_TRUE(control_->SetState("ATT_GetMTU_SIZE", 0));
    db_.value = {0x64};
    db_.uuids[0x0010] = {0x19, 0x2A};
    AttValueStruct decoded{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvReadInd, 0x33, &decoded)->expectedHandle = 0x0010;
    Dispatch(rec::AttSrvRead(0x0010), records.list());
    EXPECT_GE(db_.askedCapacity, 65536u);
    const sim::SimCall call = Only("ATT_srvReadRsp");
    EXPECT_EQ(ArgOctets(call, 1), Bytes({0x64}));
    ASSERT_TRUE(call.args[2].text.has_value());
    EXPECT_NE(call.args[2].text->find("value{"), std::string::npos);
    // The record filled this structure for the test, so the test gives its contents back through
    // the matching release function.
    ReleaseAttValueStruct(&decoded);
}

struct HoldCase {
    const char* name;
    uint16_t expectedHandle;
    // Counts only when the record matches the handle of the read.
    uint8_t hold;
    bool answered;
    uint8_t filter;
    // What the record's receivedHandle holds afterwards. It is written only by a record that
    // accepts any handle; one that already names the handle leaves it at 0.
    uint16_t received;
};

class AttReadHold : public AttServerHandlers, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(AttReadHold, WatchRecordsHoldOrFilter) {
    const HoldCase& c = GetParam();
    db_.value = {0x01};
    OwnedExpectedEvents records;
    ExpectedEvent* watch = records.Add(kModuleAtt, op::kSrvReadInd, 0x33);
    watch->expectedHandle = c.expectedHandle;
    watch->holdResponse = c.hold;
    EXPECT_EQ(Dispatch(rec::AttSrvRead(0x0010), records.list()), c.filter);
    EXPECT_EQ(!control_->Calls("ATT_srvReadRsp").empty(), c.answered);
    EXPECT_EQ(watch->receivedHandle, c.received);
}

// The read is for 0x0010 throughout. EqualHeld matches, so no response goes out and nothing is
// filtered. Other waits for 0x0011, so its hold does not apply: the read is answered and the
// filter flag becomes 1.
INSTANTIATE_TEST_SUITE_P(Cases, AttReadHold,
                         ::testing::Values(HoldCase{"AnyHandleHeld", 0, 1, false, 0, 0x0010},
                                           HoldCase{"AnyHandleNotHeld", 0, 0, true, 0, 0x0010},
                                           HoldCase{"EqualHeld", 0x0010, 1, false, 0, 0},
                                           HoldCase{"Other", 0x0011, 1, true, 1, 0}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST_F(AttServerHandlers, ReadBlobIsHeldByAnyRecordOfItsOpCode) {
    db_.value = {1, 2};
    OwnedExpectedEvents records;
    // The record belongs to another module and shares only the op code. For Read Blob that is
    // enough to hold the response, unlike a read, where the handle is compared as well.
    ExpectedEvent* held = records.Add(kModuleHci, op::kSrvReadBlobInd, 0);
    held->holdResponse = 1;
    Dispatch(rec::AttSrvReadBlob(0x0010, 0), records.list());
    EXPECT_TRUE(Responses(*control_).empty());

    held->holdResponse = 0;
    AttValueStruct decoded{};
    // With the hold off, the 0x36 record waits for 0x0011 while 0x0010 is read: the response goes
    // out and the event is filtered.
    records.Add(kModuleAtt, op::kSrvReadBlobInd, 0x36, &decoded)->expectedHandle = 0x0011;
    EXPECT_EQ(Dispatch(rec::AttSrvReadBlob(0x0010, 0), records.list()), 1);
    EXPECT_EQ(ArgOctets(Only("ATT_srvReadBlobRsp"), 1), Bytes({1, 2}));
    ReleaseAttValueStruct(&decoded);
}

TEST_F(AttServerHandlers, ReadMultipleCountStaysInItsBlock) {
    db_.value = {1, 2, 3};
    const uint16_t handles[] = {0x0003, 0x0005};
    // The count field says 40 but the block holds two handles. Trusting the field would read past
    // the block, so the database may see only the two.
    Dispatch(rec::AttSrvReadMultiple(handles, 2, 40));
    EXPECT_EQ(db_.askedCount, 2);
    EXPECT_EQ(db_.askedHandles, (std::vector<uint16_t>{3, 5}));
    EXPECT_GE(db_.askedCapacity, 131072u);
    EXPECT_EQ(ArgOctets(Only("ATT_srvReadMultipleRsp"), 1), Bytes({1, 2, 3}));
}

// ---- writes -------------------------------------------------------------------------

TEST_F(AttServerHandlers, WriteCapturesHoldsAndFilters) {
    db_.uuids[0x0010] = {0x19, 0x2A};
    AttHandleValueCapture capture{};
    OwnedExpectedEvents records;
    ExpectedEvent* watch = records.Add(kModuleAtt, op::kSrvWriteInd, op::kSrvWriteInd, &capture);
    watch->expectedHandle = 0x0010;
    watch->holdResponse = 1;
    const uint8_t level[] = {0x40};
    // A held write is still captured with its handle, length and status, and it is not filtered;
    // holding suppresses only the response.
    EXPECT_EQ(Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x0010, level, 1), records.list()), 0);
    EXPECT_EQ(CountLines(kEngine, 2, "attSrvWriteIndHandler() - hold response"), 1);
    EXPECT_TRUE(Responses(*control_).empty());
    EXPECT_EQ(capture.handle, 0x0010);
    EXPECT_EQ(capture.length, 1);
    EXPECT_EQ(capture.status, 0x0100);

    watch->holdResponse = 0;
    watch->expectedHandle = 0x0011;
    EXPECT_EQ(Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x0010, level, 1), records.list()), 1);
    // The journal was not cleared, so a count of one also confirms that the held write sent
    // nothing.
    EXPECT_EQ(control_->Calls("ATT_srvWriteRsp").size(), 1u);
}

TEST_F(AttServerHandlers, LongWritesAreCutAndLengthFieldsStayInTheirBlock) {
    AttHandleValueCapture capture{};
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvWriteInd, op::kSrvWriteInd, &capture);
    std::vector<uint8_t> value(600, 0x42);
    Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x0010, value.data(), value.size()), records.list());
    // The capture takes 512 of the 600 octets, while the database is still given the full length.
    // Index 511 is the last octet that was copied.
    EXPECT_EQ(capture.length, 512);
    EXPECT_EQ(capture.value[511], 0x42);
    EXPECT_EQ(db_.askedLength, 600);

    // The length field says 900 for a value of 3 octets. Both the database and the capture must go
    // by the 3 that are there.
    Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x0010, kValue, 3, 900), records.list());
    EXPECT_EQ(db_.askedLength, 3);
    EXPECT_EQ(capture.length, 3);
}

TEST_F(AttServerHandlers, PrepareWriteRecordsTakeThePartAndMayHold) {
    AttValueCapture part{};
    AttHandleValueCapture queued{};
    // A marker value: the 0x38 record fills in handle and length but must leave the status alone,
    // so the marker has to survive.
    queued.status = 0xBEEF;
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvPrepareWriteInd, 0x38, &queued);
    // The second record is reached although the 0x38 record before it matched too, and its hold
    // applies to the request as a whole.
    ExpectedEvent* watch = records.Add(kModuleAtt, op::kSrvPrepareWriteInd, op::kSrvPrepareWriteInd, &part);
    watch->expectedHandle = 0x0020;
    watch->holdResponse = 1;
    Dispatch(rec::AttSrvPrepareWrite(0x0020, 2, kValue, 3), records.list());
    EXPECT_TRUE(Responses(*control_).empty());
    EXPECT_EQ(part.length, 3);
    EXPECT_EQ(queued.handle, 0x0020);
    EXPECT_EQ(queued.length, 3);
    EXPECT_EQ(queued.status, 0xBEEF);

    watch->holdResponse = 0;
    Dispatch(rec::AttSrvPrepareWrite(0x0020, 2, kValue, 3), records.list());
    const sim::SimCall call = Only("ATT_srvPrepareWriteRsp");
    EXPECT_EQ(call.args[0].value, 0x0020u);
    // The offset of the part is returned unchanged, as are the handle and the octets.
    EXPECT_EQ(call.args[1].value, 2u);
    EXPECT_EQ(ArgOctets(call, 3), Bytes({0x11, 0x22, 0x33}));
}

TEST_F(AttServerHandlers, ExecuteWriteIsAnsweredThenFilteredOnOtherFlags) {
    OwnedExpectedEvents records;
    // Waits for flags 0, so an execute with flags 1 is a mismatch. The response goes out
    // regardless and only then is the event filtered; flags 0 pass.
    records.Add(kModuleAtt, op::kSrvExecuteWriteInd, op::kSrvExecuteWriteInd)->executeWriteFlags = 0;
    EXPECT_EQ(Dispatch(rec::AttSrvExecuteWrite(1), records.list()), 1);
    EXPECT_EQ(Responses(*control_), std::vector<std::string>{"ATT_srvExecuteWriteRsp"});
    EXPECT_EQ(Dispatch(rec::AttSrvExecuteWrite(0), records.list()), 0);
}

TEST_F(AttServerHandlers, RefusedWriteCommandEndsTheWaitInconc) {
    db_.result = 0x03;
    OwnedExpectedEvents records;
    // Waits for an event that is not sent. What ends the wait is the error event posted for the
    // refused write command, which gives INCONC.
    records.Add(kModuleAtt, op::kCltReadCfm, op::kCltReadCfm);
    ASSERT_TRUE(Push(rec::AttSrvWrite(op::kSrvWriteCommandInd, 0x0010, kValue, 3)));
    EXPECT_EQ(handler_->waitForEvent(records.list(), 2000), INCONC);
    EXPECT_TRUE(HasOutputLine("Error: Database error code=   3."));
    EXPECT_TRUE(HasOutputLine("Could not write to the database."));
}

TEST_F(AttServerHandlers, RefusedSignedWritePostsOnlyWhileErrorCheckingIsOn) {
    db_.result = 0x03;
    Dispatch(rec::AttSrvWrite(op::kSrvSignedWriteCommandInd, 0x0010, kValue, 3));
    EXPECT_EQ(TakePosted(), 1u);
    // The refusal stays the same; with checking disabled it is just no longer posted, so it would
    // not end a running wait.
    ASSERT_TRUE(control_->SetState("ATT_GetDisableErrorChecking", 1));
    Dispatch(rec::AttSrvWrite(op::kSrvSignedWriteCommandInd, 0x0010, kValue, 3));
    EXPECT_EQ(TakePosted(), 0u);
}

// The HOGP handler differs from the one in AttReadHold: it answers although the matching record
// asks to hold, and it writes receivedHandle although the record already names the handle.
TEST_F(AttServerHandlers, HogpAnswersAWatchedReadAndRecordsTheHandle) {
    TestCaseHandler* hogp = TestCaseHandler::GetInstance("HOGP");
    ASSERT_TRUE(CStackInterface::GetInstance("HOGP")->SelectStack(0, ""));
    hogp->SetHandleArrays("HOGP");
    hogp->SetAttServerDatabaseForTest(&db_);
    db_.value = {0x01};
    OwnedExpectedEvents records;
    ExpectedEvent* watch = records.Add(kModuleAtt, op::kSrvReadInd, 0x33);
    watch->expectedHandle = 0x0010;
    watch->holdResponse = 1;
    StackEventPtr event(rec::AttSrvRead(0x0010));
    // Starts at 1, so the 0 expected below shows that the handler cleared the flag itself.
    uint8_t filter = 1;
    EXPECT_EQ(hogp->attReceivedFromQueue(event.get(), records.list(), &filter), PASS);
    // This handler is not the fixture's handler_, so TearDown does not detach db_ from it. That
    // has to happen here, before db_ is destroyed.
    hogp->SetAttServerDatabaseForTest(nullptr);
    EXPECT_EQ(filter, 0);
    EXPECT_EQ(watch->receivedHandle, 0x0010);
    EXPECT_EQ(control_->Calls("ATT_srvReadRsp").size(), 1u);
    // Selects the fixture's own stack again, so that TearDown runs against the one SetUp left.
    ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
}

// ---- DeviceInfo.txt ---------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Loads the real GAP database, which supplies the handle of the Service Changed descriptor, while
// requests are still answered by the scripted db_. Tests can thus let any write succeed and look
// only at what happens to the file.
class AttDeviceInfo : public AttServerHandlers {
protected:
    void SetUp() override {
        AttServerHandlers::SetUp();
        // A fresh folder of its own per test (the key may hold '/').
        std::string folder = (std::filesystem::temp_directory_path() / "kv-att-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the folder name is valid
        // only after this call.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        // Has to come before StateFilePath, which otherwise would not point into the new folder.
        events::test::SetStateFolder(folder_.string());
        path_ = events::StateFilePath(events::kDeviceInfoFileName);
        const std::string database = (folder_ / "gap.qel").string();
        std::filesystem::copy_file(std::string(KV_EVENTS_DATA_DIR) + "/LE-Database-GAP.qel", database);
        CTSParameterHandler::StoreParameter(key_, "TSPX_tester_database_file", "IA5String", database);
        ASSERT_TRUE(handler_->LoadDatabase(0));
        // The write cases use 0x000F as a fixed number, so setup stops if the database places the
        // descriptor elsewhere.
        ASSERT_EQ(handler_->GetServiceChangedCccdHandle(), 0x000F);
    }
    void TearDown() override {
        handler_->FreeDatabase();
        events::test::SetStateFolder(std::nullopt);
        std::filesystem::remove_all(folder_);
        AttServerHandlers::TearDown();
    }
    std::filesystem::path folder_;
    std::string path_;
};

struct DeviceInfoCase {
    const char* name;
    uint16_t handle;
    std::vector<uint8_t> value;
    const char* line;  // null: the file is left alone
};

class AttDeviceInfoWrites : public AttDeviceInfo, public ::testing::WithParamInterface<DeviceInfoCase> {};

// Compares the whole file, so additional lines would fail as well. The peer gets a normal write
// response in every case, whether the file changes or not.
TEST_P(AttDeviceInfoWrites, TheServiceChangedDescriptorSetsTheLine) {
    const DeviceInfoCase& c = GetParam();
    Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, c.handle, c.value.data(), c.value.size()));
    if (c.line == nullptr) {
        EXPECT_FALSE(std::filesystem::exists(path_));
    } else {
        EXPECT_EQ(ReadText(path_), c.line);
    }
    EXPECT_EQ(Responses(*control_), std::vector<std::string>{"ATT_srvWriteRsp"});
}

// Only the two octet value 0x0002, indications alone, gives 1. Setting the notification bit as
// well (0x0003) gives 0, and so does a single octet 02. A write to the neighbouring handle 0x0010
// creates no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttDeviceInfoWrites,
    ::testing::Values(DeviceInfoCase{"On", 0x000F, {0x02, 0x00}, "ServiceChangedIndication 1\n"},
                      DeviceInfoCase{"Notify", 0x000F, {0x01, 0x00}, "ServiceChangedIndication 0\n"},
                      DeviceInfoCase{"Both", 0x000F, {0x03, 0x00}, "ServiceChangedIndication 0\n"},
                      DeviceInfoCase{"Off", 0x000F, {0x00, 0x00}, "ServiceChangedIndication 0\n"},
                      DeviceInfoCase{"OneOctet", 0x000F, {0x02}, "ServiceChangedIndication 0\n"},
                      DeviceInfoCase{"OtherHandle", 0x0010, {0x02, 0x00}, nullptr}),
    [](const ::testing::TestParamInfo<DeviceInfoCase>& info) { return std::string(info.param.name); });

TEST_F(AttDeviceInfo, AnUnwritableFolderGivesOnlyTheErrorResponse) {
    // A "folder" that is a plain file refuses every new file, also to root.
    const std::filesystem::path notAFolder = folder_ / "plain";
    { std::ofstream(notAFolder) << "x"; }
    events::test::SetStateFolder(notAFolder.string());
    const uint8_t on[] = {0x02, 0x00};
    Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x000F, on, 2));
    // A failure to store the setting must reach the peer as 0x11 (Insufficient Resources).
    // ExpectError also rules out a write response next to it.
    ExpectError(0x000F, 0x11);
    EXPECT_EQ(CountLines(kEngine, 4, "attSrvWriteIndHandler() - DeviceInfo.txt could not be written."), 1);
    // Only the database and the plain file: no temporary is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2);
}

TEST_F(AttDeviceInfo, ALinkAtTheNameIsReplacedNotFollowed) {
    const std::filesystem::path target = folder_ / "elsewhere.txt";
    { std::ofstream(target) << "keep\n"; }
    // Opening the name for writing would go through the link and overwrite elsewhere.txt. The
    // checks below want a regular file at the name and the old text in the target.
    std::filesystem::create_symlink(target, path_);
    const uint8_t on[] = {0x02, 0x00};
    Dispatch(rec::AttSrvWrite(op::kSrvWriteInd, 0x000F, on, 2));
    EXPECT_FALSE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ReadText(path_), "ServiceChangedIndication 1\n");
    EXPECT_EQ(ReadText(target.string()), "keep\n");
}

}  // namespace

// ---- end to end: the loaded GAP database and the real trace, during a wait -----------------

class AttServerEndToEnd : public AttDeviceInfo {
protected:
    void SetUp() override {
        AttDeviceInfo::SetUp();
        // Takes the scripted database away again, so that the handler falls back to the one
        // AttDeviceInfo loaded.
        handler_->SetAttServerDatabaseForTest(nullptr);
        ASSERT_NE(handler_->GetAttServerDatabase(), nullptr);
    }
    // Waits for the request (matched after its handler answered it).
    void Serve(StackEvent* request) {
        // Read before Push, since the request belongs to the queue afterwards.
        const uint8_t opCode = request->opCode();
        OwnedExpectedEvents records;
        records.Add(kModuleAtt, opCode, opCode);
        // On failure this leaves only Serve; the calling test goes on and then misses the
        // response.
        ASSERT_TRUE(Push(request));
        EXPECT_EQ(handler_->waitForEvent(records.list(), 2000), PASS);
    }
};

TEST_F(AttServerEndToEnd, RequestsAreAnsweredFromTheDatabase) {
    Serve(rec::AttSrvRead(0x0003));
    const sim::SimCall read = Only("ATT_srvReadRsp");
    EXPECT_EQ(ArgOctets(read, 1), Bytes({0x4B, 0x6F, 0x6C, 0x76, 0x61, 0x6E, 0x65}));  // "Kolvane"
    ASSERT_TRUE(read.args[2].text.has_value());
    EXPECT_NE(read.args[2].text->find("Kolvane"), std::string::npos);

    Serve(rec::AttSrvRange(op::kSrvFindInfoInd, 0x0001, 0x0002));
    const sim::SimCall info = Only("ATT_srvFindInfoRsp");
    EXPECT_EQ(info.args[0].value, 1u);
    // The same octets as in the scripted Find Information test, this time taken from the loaded
    // database: handles 1 and 2 with types 0x2800 and 0x2803.
    EXPECT_EQ(ArgOctets(info, 2), Bytes({0x01, 0x00, 0x00, 0x28, 0x02, 0x00, 0x03, 0x28}));

    const uint8_t on[] = {0x02, 0x00};
    // Runs the whole path for the descriptor write: queue, handler, loaded database, response and
    // file.
    Serve(rec::AttSrvWrite(op::kSrvWriteInd, 0x000F, on, 2));
    EXPECT_EQ(control_->Calls("ATT_srvWriteRsp").size(), 1u);
    EXPECT_EQ(ReadText(path_), "ServiceChangedIndication 1\n");
}
