// The read procedures against a peer declared with the builder: long reads
// in parts at their offsets, the 512-octet bound, the blob read's two
// modes, Read Multiple, the repeated Read By Type and its passes.
#include <functional>
#include <numeric>
#include <ostream>

#include "gattproc/tests/support/client_procedures_fixture.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;

// Octets counting up from first, so a part stored at the wrong offset shows up as wrong values:
// Pattern(50) is 1 to 50, and Pattern(44, 0x40) starts at 0x40. The count wraps after 0xFF, as the
// elements are single octets.
std::vector<uint8_t> Pattern(std::size_t count, uint8_t first = 1) {
    std::vector<uint8_t> value(count);
    std::iota(value.begin(), value.end(), first);
    return value;
}

// Copies straight from the buffer without looking at out.length, so tests can also inspect octets
// that a procedure should have left alone. The caller keeps from + count within the 512 octets of
// the value area.
std::vector<uint8_t> Kept(const GATT_OctValue& out, std::size_t from, std::size_t count) {
    return std::vector<uint8_t>(out.value + from, out.value + from + count);
}

// Value handles of the peer below, one above each declaration. They must follow any change in the
// order of its characteristics.
constexpr uint16_t kValue50 = 0x0003;
constexpr uint16_t kValue44 = 0x0005;
constexpr uint16_t kBattery = 0x0007;
constexpr uint16_t kAppearance = 0x0009;
constexpr uint16_t kSecret = 0x000B;
constexpr uint16_t kLastValue = 0xFFFF;
// Not an attribute of Peer(). Tests that use it script the confirmations themselves.
constexpr uint16_t kEndless = 0x0010;

// The value lengths are chosen around the 22 octets one part carries at an MTU of 23: 50 ends in a
// short part, 44 is exactly two full parts, and 1 fits in a single part. Handle 0x000B refuses
// reads, and the second service ends on 0xFFFF so that searches can run into the top of the handle
// range.
sim::PeerBuilder Peer() {
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800))                                              // 0x0001
        .Characteristic(Uuid16(0x2A00), g::kRead, Pattern(50))                // 0x0002, 0x0003
        .Characteristic(Uuid16(0x2A24), g::kRead, Pattern(44, 0x40))          // 0x0004, 0x0005
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x64})                     // 0x0006, 0x0007
        .Characteristic(Uuid16(0x2A01), g::kRead, {0x40, 0x03})               // 0x0008, 0x0009
        .Characteristic(Uuid16(0x2A25), g::kRead, {0x01}, sim::SimAccess::kNotPermitted)  // 0x000A, 0x000B
        .At(0xFFFD)
        .Service(Uuid16(0x180A))                                              // 0xFFFD
        .Characteristic(Uuid16(0x2A29), g::kRead, Octets("Maker"));           // 0xFFFE, 0xFFFF
    return peer;
}

class ReadsTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the set-up would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        SetPeer(Peer());
        // The trace decodes values by the types their declarations gave.
        std::vector<GATT_HandleValue> declarations;
        // The discovery itself sends requests and writes log lines. Both records are cleared right
        // after it, so the tests below count just their own calls and lines.
        ASSERT_EQ(helper_->GattDiscoverAllCharacteristicsOfService(0x0001, 0xFFFF, &declarations), PASS);
        control_->ClearJournal();
        common::test::ClearCaptured();
    }
};

struct LongReadCase {
    const char* name;
    uint16_t handle;
    uint16_t offset;
    // Offsets the blob requests must carry, in sending order. Their number also fixes how many
    // requests are made.
    std::vector<uint64_t> requestOffsets;
    uint16_t length;  // the sum of the parts
    // The whole value from octet 0, even for a read that begins later; the test cuts it at the
    // offset.
    std::vector<uint8_t> value;
};

class LongRead : public ReadsTest, public ::testing::WithParamInterface<LongReadCase> {};

// The read repeats blob requests until a part comes back shorter than a full one. For "Fifty" the
// parts are 22, 22 and 6 octets at offsets 0, 22 and 44. The 44-octet value needs a third request
// too: its second part is still full, and just the empty part at offset 44 shows the end.
TEST_P(LongRead, PartsGoToTheirOffsets) {
    const LongReadCase& c = GetParam();
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadLongCharacteristicValue(c.handle, c.offset, &out), PASS);
    EXPECT_EQ(ArgValues("ATT_cltReadBlobReq", 1), c.requestOffsets);
    EXPECT_EQ(out.length, c.length);
    // The length counts the octets received, not the end position. From offset 10 the parts are 22
    // and 18, so the length is 40 although the last octet lies at index 49.
    EXPECT_EQ(Kept(out, c.offset, c.length), std::vector<uint8_t>(c.value.begin() + c.offset, c.value.end()));
    // Octets below the starting offset were never read and keep the zeros they were created with.
    EXPECT_EQ(Kept(out, 0, c.offset), std::vector<uint8_t>(c.offset, 0));
    EXPECT_TRUE(HasOutputLine(
        formatStdString("Read Long Characteristic Value Request completed successfully. length = %d", c.length)));
    EXPECT_TRUE(HasLine(kvlog::kExit, formatStdString("GattReadLongCharacteristicValue, length = %d", c.length)));
}

INSTANTIATE_TEST_SUITE_P(
    Values, LongRead,
    ::testing::Values(LongReadCase{"Fifty", kValue50, 0, {0, 22, 44}, 50, Pattern(50)},
                      LongReadCase{"FullPartsOnly", kValue44, 0, {0, 22, 44}, 44, Pattern(44, 0x40)},
                      LongReadCase{"FromOffsetTen", kValue50, 10, {10, 32}, 40, Pattern(50)},
                      LongReadCase{"Short", kBattery, 0, {0}, 1, {0x64}}),
    [](const ::testing::TestParamInfo<LongReadCase>& info) { return std::string(info.param.name); });

TEST_F(ReadsTest, LongReadAtALargerMtuTakesLargerParts) {
    // A blob response spends one octet on its opcode, so an MTU of 30 leaves 29 for the value. The
    // second part then holds 50 - 29 = 21 octets, is short, and ends the read after two requests.
    SetMtu(30);
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadLongCharacteristicValue(kValue50, 0, &out), PASS);
    EXPECT_EQ(ArgValues("ATT_cltReadBlobReq", 1), (std::vector<uint64_t>{0, 29}));
    EXPECT_EQ(out.length, 50);
}

// A peer that answers every Read Blob with a full part.
class EndlessPeer : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        if (HasFatalFailure()) return;
        // No discovery runs in this fixture, so the trace is told the type of the handle directly.
        helper_->GetAttTrace()->AddToHandleUUID16List(kEndless, 0x2A00);
        // 22 octets is a full part at an MTU of 23, so the usual end of a long read, a short part,
        // never arrives. The value area is the one thing left that can stop the loop.
        const std::vector<uint8_t> part = Pattern(22, 0xA0);
        ASSERT_TRUE(control_->React("ATT_cltReadBlobReq",
                                    {sim::records::AttCltReadCfm(stack::att_op::kCltReadBlobCfm, part.data(), part.size())},
                                    0, true));
    }
};

TEST_F(EndlessPeer, LongReadStopsAtTheValueArea) {
    GATT_OctValue out;
    // Filling the area ends the read as inconclusive, but what was received is kept: 23 * 22 = 506
    // octets, then the 6 that still fit, 512 in all.
    EXPECT_EQ(helper_->GattReadLongCharacteristicValue(kEndless, 0, &out), INCONC);
    EXPECT_EQ(Calls("ATT_cltReadBlobReq").size(), 24u);  // 23 whole parts of 22, then 6 of the 24th
    EXPECT_EQ(out.length, 512);
    // The 24th part begins at offset 506, so its first six octets, 0xA0 to 0xA5, fill the end of
    // the area.
    EXPECT_EQ(Kept(out, 506, 6), Pattern(6, 0xA0));
    EXPECT_TRUE(HasOutputLine("Error: value exceeds 512 octets."));
    EXPECT_FALSE(HasOutputLine("Read Long Characteristic Value Request completed successfully. length = 512"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattReadLongCharacteristicValue, length = 512"));
}

TEST_F(EndlessPeer, LongReadFromBeyondTheAreaKeepsNothing) {
    GATT_OctValue out;
    // The request for offset 600 still goes out once. Its answer has no room at all, so the length
    // stays 0 and no second request follows.
    EXPECT_EQ(helper_->GattReadLongCharacteristicValue(kEndless, 600, &out), INCONC);
    EXPECT_EQ(Calls("ATT_cltReadBlobReq").size(), 1u);
    EXPECT_EQ(out.length, 0);
}

TEST_F(EndlessPeer, BlobPartPastTheAreaIsCut) {
    GATT_OctValue out;
    // A part of 22 octets at offset 510 would end at 532. The two octets up to 512 are stored, and
    // the verdict tells the caller that the value is incomplete.
    EXPECT_EQ(helper_->GattReadBlob(kEndless, 510, &out), INCONC);
    EXPECT_EQ(out.length, 2);
    EXPECT_EQ(Kept(out, 510, 2), Pattern(2, 0xA0));
    EXPECT_TRUE(HasOutputLine("Error: value exceeds 512 octets."));
}

// A peer whose confirmation carries more than a value buffer holds.
struct OversizedCase {
    const char* name;
    const char* request;
    uint8_t confirmation;
    // Wraps the call, because the procedures differ in their parameters.
    std::function<int(GattTestHelper&, GATT_OctValue*)> read;
};

// GoogleTest finds this overload by argument lookup and prints the row's name on failure;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const OversizedCase& row, std::ostream* out) { *out << row.name; }

class OversizedPart : public ClientFixture, public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedPart, GivesInconclusiveWithTheLine) {
    const OversizedCase& c = GetParam();
    helper_->GetAttTrace()->AddToHandleUUID16List(kEndless, 0x2A00);
    // 600 octets exceed the 512 of the value area by 88, all in one confirmation, so the bound has
    // to hold inside a single copy and not just between parts.
    const std::vector<uint8_t> part(600, 0x5A);
    ASSERT_TRUE(control_->React(c.request, {sim::records::AttCltReadCfm(c.confirmation, part.data(), part.size())}, 0,
                                true));
    GATT_OctValue out;
    EXPECT_EQ(c.read(*helper_, &out), INCONC);
    // The first 512 octets are kept and the length is cut to match, while the verdict is still
    // inconclusive.
    EXPECT_EQ(out.length, 512);
    EXPECT_EQ(Kept(out, 0, 512), std::vector<uint8_t>(512, 0x5A));
    EXPECT_TRUE(HasOutputLine("Error: value exceeds 512 octets."));
    // The success texts differ between the procedures, so the check looks for their common word in
    // all output lines.
    for (const std::string& line : common::test::OutputLines())
        EXPECT_EQ(line.find("successfully"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, OversizedPart,
    ::testing::Values(
        OversizedCase{"Long", "ATT_cltReadBlobReq", stack::att_op::kCltReadBlobCfm,
                      [](GattTestHelper& h, GATT_OctValue* out) {
                          return h.GattReadLongCharacteristicValue(kEndless, 0, out);
                      }},
        OversizedCase{"Blob", "ATT_cltReadBlobReq", stack::att_op::kCltReadBlobCfm,
                      [](GattTestHelper& h, GATT_OctValue* out) { return h.GattReadBlob(kEndless, 0, out); }},
        OversizedCase{"Read", "ATT_ReadReq", stack::att_op::kCltReadCfm,
                      [](GattTestHelper& h, GATT_OctValue* out) { return h.GattRead(kEndless, out); }}),
    [](const ::testing::TestParamInfo<OversizedCase>& info) { return std::string(info.param.name); });

// A blob read makes one request and does not go on. From offset 30 the 50-octet value has 20
// octets left, fewer than a full part. They are stored at index 30, not at the front of the
// buffer, and the length is the size of the part.
TEST_F(ReadsTest, BlobPlacesOnePartAtItsOffset) {
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadBlob(kValue50, 30, &out), PASS);
    EXPECT_EQ(ArgValues("ATT_cltReadBlobReq", 1), (std::vector<uint64_t>{30}));
    EXPECT_EQ(out.length, 20);
    const std::vector<uint8_t> value = Pattern(50);
    EXPECT_EQ(Kept(out, 30, 20), std::vector<uint8_t>(value.begin() + 30, value.end()));
    EXPECT_TRUE(HasOutputLine("Read Blob Request respond successfully. size = 20"));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattReadBlob, handle = 0x0003, offset = 30"));
}

TEST_F(ReadsTest, BlobWithErrorCheckingOffFillsOnlyTheResult) {
    DisableErrorChecking();
    GATT_OctValue out;
    // A value the procedure would not produce here, so any write to the length shows up. With
    // error checking off, value and length stay untouched and just the result is filled.
    out.length = 7;
    ASSERT_EQ(helper_->GattReadBlob(kValue50, 0, &out), PASS);
    EXPECT_EQ(out.length, 7);
    EXPECT_EQ(Kept(out, 0, 22), std::vector<uint8_t>(22, 0));
    EXPECT_EQ(out.result, 0x0100);
    EXPECT_TRUE(HasOutputLine("Read Blob Request respond error code = 0x100"));
}

// A plain read brings one response, so 22 of the 50 octets arrive at an MTU of 23. The rest takes
// blob reads, as in the long read above.
TEST_F(ReadsTest, ReadFillsValueLengthAndResult) {
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattRead(kValue50, &out), PASS);
    EXPECT_EQ(out.length, 22);
    const std::vector<uint8_t> value = Pattern(50);
    EXPECT_EQ(Kept(out, 0, 22), std::vector<uint8_t>(value.begin(), value.begin() + 22));
    EXPECT_EQ(out.result, 0x0100);
    EXPECT_EQ(ArgValue("ATT_ReadReq", 0), kValue50);
    EXPECT_TRUE(HasOutputLine("Read Request completed successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattRead, handle = 0x0003"));
}

// Reading a handle that refuses reads passes here, since the error is what the caller wants to
// see: 0x0002 is the ATT code for read not permitted. The pair 1, 0 shows that error checking is
// switched off for the call and back on after it.
TEST_F(ReadsTest, ReadErrorHandsTheCodeToTheCaller) {
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadError(kSecret, &out), PASS);
    EXPECT_EQ(out.result, 0x0002);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(FirstArgs("ATT_SetDisableErrorChecking"), (std::vector<uint64_t>{1, 0}));
}

// A refused call into the stack is logged but does not end the procedure. It goes on to wait for a
// confirmation that cannot come, so the verdict is the time-out and not an immediate failure.
TEST_F(ReadsTest, RefusedReadStillWaits) {
    ASSERT_TRUE(control_->SetResult("ATT_ReadReq", 255));
    GATT_OctValue out;
    EXPECT_EQ(helper_->GattRead(kValue50, &out), TIME_OUT);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Stack Failed ATT_ReadReq"));
    EXPECT_EQ(out.length, 0);
}

TEST_F(ReadsTest, ReadMultipleJoinsTheValuesInOrder) {
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadMultiple({kBattery, kAppearance}, &out, false), PASS);
    EXPECT_EQ(out.length, 3);
    // The response has no separators between the values: 0x64 is the battery's single octet, and
    // 0x40 0x03 follow from the second handle. In the request the handles travel low octet first.
    EXPECT_EQ(Kept(out, 0, 3), (std::vector<uint8_t>{0x64, 0x40, 0x03}));
    EXPECT_EQ(ArgOctets("ATT_cltReadMultipleReq", 1), (std::vector<uint8_t>{0x07, 0x00, 0x09, 0x00}));
    EXPECT_EQ(ArgValue("ATT_cltReadMultipleReq", 0), 2u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattReadMultiple, no_handle = 2, errorOK = 0"));
    EXPECT_TRUE(Calls("ATT_SetDisableErrorChecking").empty());
    EXPECT_TRUE(HasOutputLine("Read Multiple Request completed successfully."));
}

TEST_F(ReadsTest, ReadMultipleWithoutHandlesSendsNothing) {
    GATT_OctValue out;
    // The empty list is turned down before anything is changed or sent, so error checking is not
    // touched even though errors are allowed here.
    EXPECT_EQ(helper_->GattReadMultiple({}, &out, true), INCONC);
    EXPECT_TRUE(Calls("ATT_cltReadMultipleReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kError, "ERROR! GattReadMultiple no handle."));
    EXPECT_TRUE(Calls("ATT_SetDisableErrorChecking").empty());
}

TEST_F(ReadsTest, ReadMultipleErrorOkForwardsReadByTypeErrorsForTheWait) {
    GATT_OctValue out;
    ASSERT_EQ(helper_->GattReadMultiple({kBattery}, &out, true), PASS);
    // An answered call clears the forwarding flag again. With the default answer taken away the
    // wait runs out, and the flag stays at 1.
    EXPECT_EQ(handler_->GetForwardReadByTypeError(), 0);
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltReadMultipleReq", false));
    EXPECT_EQ(helper_->GattReadMultiple({kBattery}, &out, true), TIME_OUT);
    EXPECT_EQ(handler_->GetForwardReadByTypeError(), 1);
    // Cleared by hand, because the timed-out call above left it set.
    handler_->SetForwardReadByTypeError(0);
}

TEST_F(ReadsTest, CharacteristicValueByUuidFillsTheFirstBuffer) {
    std::vector<GATT_HandleValue> records;
    // A marker value: if the procedure wrote to the code, 0x5555 would be gone.
    uint16_t code = 0x5555;
    const AttUuid wanted = Uuid16Of(0x2A19);
    ASSERT_EQ(helper_->GattReadCharacteristicValueByUUID(0x0001, 0xFFFF, &wanted, &records, &code), PASS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].attributeHandle, kBattery);
    EXPECT_EQ(code, 0x5555);  // the second buffer is not used while the first is given
    EXPECT_EQ(ArgOctets("ATT_cltReadByTypeReq", 2), Uuid16(0x2A19));
    EXPECT_TRUE(HasOutputLine("Read Characteristic Value by UUID Request completed successfully."));
}

TEST_F(ReadsTest, CharacteristicValueByUuidGivesTheResultToTheSecondBuffer) {
    DisableErrorChecking();
    uint16_t code = 0;
    // No characteristic of the peer has this type, so the search ends in an error response. With
    // error checking off and no record list given, its code 0x000A, attribute not found, goes to
    // the second buffer and the verdict is still a pass.
    const AttUuid wanted = Uuid128Of(CustomUuid128(0xB000));
    ASSERT_EQ(helper_->GattReadCharacteristicValueByUUID(0x0001, 0xFFFF, &wanted, nullptr, &code), PASS);
    EXPECT_EQ(code, 0x000A);
    EXPECT_EQ(ArgOctets("ATT_cltReadByTypeReq", 2), CustomUuid128(0xB000));
}

TEST_F(ReadsTest, ReadByTypeFirstPassReachingTheEndMakesOneRequest) {
    std::vector<GATT_HandleValue> out;
    // The range ends at the handle that is found, so no handles are left for a second pass.
    ASSERT_EQ(helper_->GattReadByType(0x0001, kValue50, 0x2A00, &out), PASS);
    EXPECT_EQ(Calls("ATT_cltReadByTypeReq").size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].attributeHandle, kValue50);
    // Attribute not found is the normal end of a repeated search, so its handling is disabled
    // during the passes and restored afterwards.
    EXPECT_EQ(FirstArgs("ATT_SetDisableAttributeNotFound"), (std::vector<uint64_t>{1, 0}));
    EXPECT_TRUE(HasOutputLine("Read By Type Request completed successfully."));
}

TEST_F(ReadsTest, ReadByTypeEndsWhenAPassAddsNothing) {
    std::vector<GATT_HandleValue> out;
    ASSERT_EQ(helper_->GattReadByType(0x0001, 0xFFFF, 0x2A00, &out), PASS);
    // The first pass finds handle 0x0003, so the next starts at 0x0004. That one finds nothing,
    // which ends the procedure as a pass.
    EXPECT_EQ(FirstArgs("ATT_cltReadByTypeReq"), (std::vector<uint64_t>{0x0001, 0x0004}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(HasOutputLine("Read By Type Request completed successfully."));
}

// The record found lies at 0xFFFF. One more pass would have to start at 0x10000, which wraps to 0
// in sixteen bits, so the procedure must stop after the first request.
TEST_F(ReadsTest, ReadByTypeReachesTheLastHandle) {
    std::vector<GATT_HandleValue> out;
    ASSERT_EQ(helper_->GattReadByType(0x0001, 0xFFFF, 0x2A29, &out), PASS);
    EXPECT_EQ(Calls("ATT_cltReadByTypeReq").size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].attributeHandle, kLastValue);
}

// The caller's list holds records from before the call; only those the call
// adds decide the next pass.
struct EarlierRecordsCase {
    const char* name;
    std::vector<uint16_t> before;  // handles already in the list
    uint16_t start;
    uint16_t end;
    uint16_t uuid;
    // The start handle of each expected request. The end handle is the same in all of them, and
    // the test checks that as well.
    std::vector<uint64_t> requestStarts;
    std::vector<uint16_t> after;  // handles in the list after the call
};

class ReadByTypeEarlierRecords : public ReadsTest, public ::testing::WithParamInterface<EarlierRecordsCase> {};

TEST_P(ReadByTypeEarlierRecords, AreKeptAndNotJudged) {
    const EarlierRecordsCase& c = GetParam();
    std::vector<GATT_HandleValue> out;
    // The earlier records carry nothing but a handle, which is the part that could be mistaken for
    // a result of this call.
    for (uint16_t handle : c.before) {
        GATT_HandleValue record;
        record.attributeHandle = handle;
        out.push_back(record);
    }
    EXPECT_EQ(helper_->GattReadByType(c.start, c.end, c.uuid, &out), PASS);
    EXPECT_EQ(FirstArgs("ATT_cltReadByTypeReq"), c.requestStarts);
    EXPECT_EQ(ArgValues("ATT_cltReadByTypeReq", 1), std::vector<uint64_t>(c.requestStarts.size(), c.end));
    std::vector<uint16_t> handles;
    for (const GATT_HandleValue& record : out) handles.push_back(record.attributeHandle);
    // Earlier records stay in front, and new ones are appended behind them.
    EXPECT_EQ(handles, c.after);
    EXPECT_TRUE(HasOutputLine("Read By Type Request completed successfully."));
}

// In the first three rows, judging the list by its last record would go wrong: after 0x0003, for
// instance, a second pass would start at 0x0004. In the last row the battery at 0x0007 gives
// 0x0008 as the next start, where the earlier 0x0050 would give 0x0051 and skip handles.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadByTypeEarlierRecords,
    ::testing::Values(
        // Nothing of the type in the range: one request, whatever the list held.
        EarlierRecordsCase{"PastTheEndNothingFound", {0x0050}, 0x0006, 0x0020, 0x2A00, {0x0006}, {0x0050}},
        EarlierRecordsCase{"AtTheEndNothingFound", {0x0020}, 0x0006, 0x0020, 0x2A00, {0x0006}, {0x0020}},
        EarlierRecordsCase{"BeforeTheStartNothingFound", {0x0003}, 0x0006, 0x0020, 0x2A00, {0x0006}, {0x0003}},
        // A record found: the next pass starts after it, not after the earlier one.
        EarlierRecordsCase{"PastTheEndOneFound", {0x0050}, 0x0001, 0xFFFF, 0x2A19, {0x0001, 0x0008},
                           {0x0050, kBattery}}),
    [](const ::testing::TestParamInfo<EarlierRecordsCase>& info) { return info.param.name; });

// Refuses every call of the export from the second on.
void RefuseFromSecondCall(void* context, const sim::SimCall* call) {
    // The context carries the control to act on and the number of matching calls so far.
    auto* state = static_cast<std::pair<sim::SimStackControl*, int>*>(context);
    // The count rises just for this export, since the conditions before it short-circuit. At the
    // second call the refusal is set once and then stays in force.
    if (call != nullptr && call->name == "ATT_cltReadByTypeReq" && ++state->second == 2)
        state->first->SetResult("ATT_cltReadByTypeReq", 255);
}

TEST_F(ReadsTest, ReadByTypeRefusedInALaterPassGivesNone) {
    std::pair<sim::SimStackControl*, int> state{control_.get(), 0};
    // The observer holds a pointer to the local state, so it is removed below before the state
    // goes out of scope.
    control_->SetObserver(&RefuseFromSecondCall, &state);
    std::vector<GATT_HandleValue> out;
    EXPECT_EQ(helper_->GattReadByType(0x0001, 0xFFFF, 0x2A00, &out), NONE);
    control_->SetObserver(nullptr, nullptr);
    EXPECT_EQ(Calls("ATT_cltReadByTypeReq").size(), 2u);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Stack Failed ATT_cltReadByTypeReq"));
    EXPECT_FALSE(HasOutputLine("Read By Type Request completed successfully."));
    // The record from the first pass stays in the list although the procedure as a whole gives no
    // verdict.
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(ReadsTest, ReadByTypeFromHandleZeroSendsNothing) {
    std::vector<GATT_HandleValue> out;
    // Handle 0 is reserved in ATT and names no attribute, so the range is turned down before any
    // request.
    EXPECT_EQ(helper_->GattReadByType(0x0000, 0xFFFF, 0x2A00, &out), NONE);
    EXPECT_TRUE(Calls("ATT_cltReadByTypeReq").empty());
    EXPECT_FALSE(HasOutputLine("Read By Type Request completed successfully."));
}

TEST_F(ReadsTest, ReadByTypeTimeOutLeavesAttributeNotFoundDisabled) {
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltReadByTypeReq", false));
    std::vector<GATT_HandleValue> out;
    EXPECT_EQ(helper_->GattReadByType(0x0001, 0xFFFF, 0x2A00, &out), TIME_OUT);
    // A lone 1 and no 0 after it: the time-out returns before the setting is restored, unlike the
    // completed search above, which gives 1, 0.
    EXPECT_EQ(FirstArgs("ATT_SetDisableAttributeNotFound"), (std::vector<uint64_t>{1}));
}

}  // namespace
}  // namespace gptest
