// Discovery trace: responses kept and handed to the confirmation, handle
// bookkeeping, peer lengths, the server response texts.
#include "valuetext/tests/trace_support.h"

namespace {

using namespace valuetext_test;
using stack::att_op::kCltFindByTypeValueCfm;
using stack::att_op::kCltFindByTypeValueInd;
using stack::att_op::kCltFindInfoInd;
using stack::att_op::kCltReadByGroupTypeInd;
using stack::att_op::kCltReadByTypeCfm;
using stack::att_op::kCltReadByTypeInd;

// UUID octets stand low octet first, as in the protocol, so these two are 0x2803 and 0x2800.
const Octets kDeclarationType = {0x03, 0x28};
const Octets kPrimaryServiceType = {0x00, 0x28};

// With the default result 0x0100 the pending records are handed over. Tests of the result-only
// modes pass their own result and handle.
StackEventPtr ReadByTypeCfm(uint16_t result = 0x0100, uint16_t handle = 0) {
    StackEventPtr event = Record(kCltReadByTypeCfm);
    event->SetU16(field::kReadByTypeResult, result).SetU16(field::kReadByTypeHandle, handle);
    return event;
}

// The arguments come as format, then count, but the block starts with count, then format.
// FindInfo(1, 3, ...) therefore begins with the octets 3, 1.
StackEventPtr FindInfo(uint8_t format, uint8_t count, const Octets& entries) {
    StackEventPtr event = Record(kCltFindInfoInd);
    event->SetBlock(field::kInformationBlock, Join({count, format}, entries));
    return event;
}

// Builds a UUID on the Bluetooth base, low octet first, so the short UUID lies near the end:
// 0x2A19 puts 0x19 in octet 12 and 0x2A in octet 13. Octets 14 and 15 are the upper half of a
// 32-bit UUID; while both are zero the value can be reduced to 16 bits.
Octets Base128(uint16_t uuid, uint8_t octet14 = 0, uint8_t octet15 = 0) {
    return {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00,
            static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8), octet14, octet15};
}

class DiscoveryTraceTest : public TraceTest {};

TEST_F(DiscoveryTraceTest, DeclarationsReadByTypeRecordTheirValueHandles) {
    // One entry of length 7: handle 0x0011, properties 0x02, value handle 0x0012, UUID 0x2A19.
    StackEventPtr response =
        EntriesResponse(kCltReadByTypeInd, kDeclarationType, 1, 7, {0x11, 0x00, 0x02, 0x12, 0x00, 0x19, 0x2A});
    formatter->cltReadByTypeInd(*response);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_BY_TYPE_IND {\\t\\t\\t\\t{handle = 0x0011\\n\\t\\t\\t\\t\\tvalue{"
                                "Properties = 0x02,Handle = 0x0012,UUID = 0x2A19 }\\n}\\n}"}));
    // The UUID is filed under the value handle 0x0012, not under the declaration's own handle
    // 0x0011, because later reads and writes name the value handle. It comes back in the octet
    // order of the response.
    EXPECT_EQ(formatter->GetUUIDFromHandle(0x0012), (Octets{0x19, 0x2A}));
    EXPECT_TRUE(PostedTexts().empty());
    // The decoded entry waits in resultRecords until a confirmation collects it, so the indication
    // has to come first.
    ASSERT_EQ(formatter->resultRecords.size(), 1u);

    std::vector<GATT_HandleValue> records;
    // The buffer only points to the vector, which must outlive it. The second member takes a
    // result code and starts at 0.
    ReadByTypeCfmBuffer buffer{&records, 0};
    // Drops the indication's output, so the line compared below can only come from the
    // confirmation.
    common::test::ClearCaptured();
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), &buffer);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].attributeHandle, 0x0011);
    EXPECT_EQ(records[0].value.value.characteristic.valueHandle, 0x0012);
    // The confirmation empties the pending list. A record left there would turn up in the next
    // exchange.
    EXPECT_TRUE(formatter->resultRecords.empty());
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_BY_TYPE_CFM {\\t\\t\\t\\t{handle = 0x0011\\n\\t\\t\\t\\t\\tvalue{"
                                "Properties = 0x02,Handle = 0x0012,UUID = 0x2A19 }\\n}\\n}"}));
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail, "handle = 0x0011"));
}

TEST_F(DiscoveryTraceTest, SixteenBitMapWinsOverTheLaterRecorded128BitOne) {
    const Octets uuid = Seq(0x40, 16);
    // The entry length 21 is 2 octets of handle, 1 of properties, 2 of value handle and 16 of
    // UUID. The long UUID goes to the 128-bit map under 0x0022.
    StackEventPtr response = EntriesResponse(kCltReadByTypeInd, kDeclarationType, 1, 21,
                                             Join({0x21, 0x00, 0x0A, 0x22, 0x00}, uuid));
    formatter->cltReadByTypeInd(*response);
    EXPECT_EQ(formatter->GetUUIDFromHandle(0x0022), uuid);
    // Format 1 files 0x2A37 for the same handle in the 16-bit map. The lookup asks that map first,
    // so the answer shrinks from 16 octets to 2 although the long entry was there before.
    formatter->cltFindInfoInd(*FindInfo(1, 1, {0x22, 0x00, 0x37, 0x2A}));
    EXPECT_EQ(formatter->GetUUIDFromHandle(0x0022), (Octets{0x37, 0x2A}));
    // A later 128-bit entry for the handle does not displace the 16-bit one.
    formatter->cltFindInfoInd(*FindInfo(2, 1, Join({0x22, 0x00}, uuid)));
    EXPECT_EQ(formatter->GetUUIDFromHandle(0x0022), (Octets{0x37, 0x2A}));
    // A handle found in neither map gives an empty result, which callers have to tell apart from a
    // UUID.
    EXPECT_TRUE(formatter->GetUUIDFromHandle(0xFFF0).empty());
    // The maps are shared by every formatter.
    EXPECT_EQ(AttTraceFormatter::GetInstance("trace-other")->GetUUIDFromHandle(0x0022), (Octets{0x37, 0x2A}));
}

TEST_F(DiscoveryTraceTest, TwoEntriesReachTheArrayInOrderAndTheLineWithoutOne) {
    const Octets entries = {0x01, 0x00, 0xC1, 0x03, 0x02, 0x00, 0x40, 0x00};  // appearances 0x03C1, 0x0040
    // An entry length of 4 is a 2-octet handle and a 2-octet value, so the 8 octets split into
    // exactly two entries. The type 0x2A01 makes each value an appearance.
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 2, 4, entries));
    std::vector<GATT_HandleValue> records;
    ReadByTypeCfmBuffer buffer{&records, 0};
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), &buffer);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].attributeHandle, 1);
    EXPECT_EQ(records[0].value.value.appearance.category, 0x03C1);
    EXPECT_EQ(records[1].attributeHandle, 2);
    EXPECT_EQ(records[1].value.value.appearance.category, 0x0040);

    // The first confirmation used up the records, so the response is fed again before the call
    // without a buffer.
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 2, 4, entries));
    common::test::ClearCaptured();
    // A null buffer is allowed: both records go into the trace line in their order, and the list
    // is emptied just the same.
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), nullptr);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_BY_TYPE_CFM {"
                                "\\t\\t\\t\\t{handle = 0x0001\\n\\t\\t\\t\\t\\tvalue{Appearance = 0x03C1}\\n}\\n"
                                "\\t\\t\\t\\t{handle = 0x0002\\n\\t\\t\\t\\t\\tvalue{Appearance = 0x0040}\\n}\\n}"}));
    EXPECT_TRUE(formatter->resultRecords.empty());
}

TEST_F(DiscoveryTraceTest, EmptyTextsAreLeftOutAndPosted) {
    // Aggregate formats without handles have an empty text.
    formatter->cltReadByTypeInd(
        *EntriesResponse(kCltReadByTypeInd, {0x05, 0x29}, 2, 2, {0x01, 0x00, 0x02, 0x00}));
    // Entries of length 2 hold a handle and no value. Each of the two posts its own error, neither
    // is kept, and the line is still written with empty braces. This differs from a failed decode,
    // which writes no line at all.
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{"AttValueToText failed.", "AttValueToText failed."}));
    EXPECT_TRUE(formatter->resultRecords.empty());
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"ATT ? ATT_READ_BY_TYPE_IND {}"}));
    EXPECT_TRUE(HasLine(kvlog::kAtt, kvlog::kError, "att_buffer.Write failed.")) << "no stack takes the posts";
}

TEST_F(DiscoveryTraceTest, FailedDecodeStopsWithoutALineAndKeepsEarlierRecords) {
    // Leaves one good record pending, so the failure below can be seen not to disturb it.
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 4, {0x01, 0x00, 0xC1, 0x03}));
    common::test::ClearCaptured();
    // A declaration of 3 octets does not decode.
    formatter->cltReadByTypeInd(
        *EntriesResponse(kCltReadByTypeInd, kDeclarationType, 1, 5, {0x05, 0x00, 0x02, 0x06, 0x00}));
    // The entry length 5 leaves 3 octets after the handle, while a declaration with a 16-bit UUID
    // needs 5: properties, value handle and UUID.
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{"cltReadByTypeInd value convert to struct failed."}));
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(formatter->resultRecords.size(), 1u);
    // Uses up the record that was kept, so the formatter does not hold it after the test.
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), nullptr);
}

// Lengths the peer gives that the block cannot hold.
TEST_F(DiscoveryTraceTest, ResponseBlocksThatCannotHoldTheirEntriesPostTheConversionError) {
    // Each case carries a function instead of a finished event, so its event is built inside the
    // loop, and op selects the method that receives it.
    struct Case {
        const char* name;
        uint8_t op;
        std::function<StackEventPtr()> make;
        const char* error;
        std::size_t kept = 0;  // entries before the one that fails stay pending
    };
    const char* kTypeError = "cltReadByTypeInd value convert to struct failed.";
    const char* kGroupError = "cltReadByGroupTypeInd value convert to struct failed.";
    // Most cases fail on their first entry and keep nothing. In "entry past the block" two entries
    // of 4 octets need 8 but 5 are given: the first decodes and stays pending, the second has a
    // single octet left, hence the kept count of 1.
    const std::vector<Case> cases = {
        {"no block", kCltReadByTypeInd, [] {
             StackEventPtr e = Record(kCltReadByTypeInd);
             // The type is complete here, so the absent entry block is the one thing that can
             // fail.
             e->SetBlock(field::kTypeUuid, Octets{0x01, 0x2A}).SetU8(field::kTypeUuidLength, 2);
             return e;
         }, kTypeError},
        {"block without header", kCltReadByTypeInd, [] {
             StackEventPtr e = EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 0, 0, {});
             // Sets the entry block again with a single octet, too short to give both a count and
             // an entry length.
             e->SetBlock(field::kEntryBlock, Octets{0x01});
             return e;
         }, kTypeError},
        {"entry length 0", kCltReadByTypeInd, [] { return EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 0, {1, 2}); }, kTypeError},
        {"entry length 1", kCltReadByTypeInd, [] { return EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 1, {1, 2}); }, kTypeError},
        {"entry past the block", kCltReadByTypeInd,
         [] { return EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 2, 4, {1, 0, 2, 0, 3}); }, kTypeError, 1},
        {"type length 3", kCltReadByTypeInd, [] {
             // A UUID type has 2 or 16 octets here, so 3 must be refused even though the block
             // really holds them.
             StackEventPtr e = EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A, 0x00}, 1, 4, {1, 0, 2, 0});
             return e;
         }, kTypeError},
        {"type length beyond its block", kCltReadByTypeInd, [] {
             StackEventPtr e = EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 4, {1, 0, 2, 0});
             // The length field claims 16 octets while the block holds 2. Trusting the field would
             // read past the block.
             e->SetU8(field::kTypeUuidLength, 16);
             return e;
         }, kTypeError},
        {"group entry length 3", kCltReadByGroupTypeInd,
         [] { return EntriesResponse(kCltReadByGroupTypeInd, kPrimaryServiceType, 1, 3, {1, 0, 2}); }, kGroupError},
        {"group entry past the block", kCltReadByGroupTypeInd,
         [] { return EntriesResponse(kCltReadByGroupTypeInd, kPrimaryServiceType, 1, 6, {1, 0, 5, 0, 0x0F}); },
         kGroupError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case expects exactly one post, so the output of the case before must be gone.
        common::test::ClearCaptured();
        StackEventPtr event = c.make();
        if (c.op == kCltReadByTypeInd)
            formatter->cltReadByTypeInd(*event);
        else
            formatter->cltReadByGroupTypeInd(*event);
        EXPECT_EQ(PostedTexts(), (std::vector<std::string>{c.error}));
        EXPECT_TRUE(TraceLines().empty());
        EXPECT_EQ(formatter->resultRecords.size(), c.kept);
        // A kept record would otherwise be counted in the next case, which expects none.
        formatter->resultRecords.clear();
    }
}

TEST_F(DiscoveryTraceTest, InformationAndRangeBlocksTraceTheirWholeEntries) {
    // Three entries announced, one and a half given.
    formatter->cltFindInfoInd(*FindInfo(1, 3, {0x05, 0x00, 0x02, 0x29, 0x06, 0x00}));
    // A 16-bit entry takes 4 octets. The 6 given hold one whole entry, and the remaining 2 are
    // left out of the line instead of being read as a handle without a UUID.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_INFO_IND {\\t\\t\\t\\t{handle = 0x0005,uuid = 0x2902\\n\\t\\t\\t\\t\\t}}"}));
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kError, "cltFindInfoInd: 3 entries announced, the block holds 1"));
    formatter->cltFindInfoCfm(nullptr);

    common::test::ClearCaptured();
    StackEventPtr ranges = Record(kCltFindByTypeValueInd);
    // A range block has a count but no format octet. Two ranges are announced, and the 5 octets
    // after the count hold one range of 4 plus a stray 0x08.
    ranges->SetU16(field::kLcid, 0x0040).SetBlock(field::kHandleRangeBlock, Octets{2, 0x01, 0x00, 0x07, 0x00, 0x08});
    formatter->cltFindByTypeValueInd(*ranges);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_BY_TYPE_VALUE_IND {{lcid = 0x0040, HandleRange = {"
                                "\\t\\t\\t\\t{foundAttributeHandle = 0x0001,endFoundHandle = 0x0007\\n\\t\\t\\t\\t\\t}}}"}));
    std::vector<GATT_HandleRange> found;
    StackEventPtr confirmation = Record(kCltFindByTypeValueCfm);
    confirmation->SetU16(field::kLcid, 0x0040).SetU16(field::kFindByTypeValueResult, 0x0100);
    common::test::ClearCaptured();
    formatter->cltFindByTypeValueCfm(*confirmation, &found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].endFoundHandle, 7);
    // Texts are compared exactly, and the confirmation's differs from the indication's: lcid has
    // no 0x prefix, and a comma follows the end handle. errorHandle was not set in the event and
    // prints as 0x0000.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_BY_TYPE_VALUE_CFM {lcid = 0040, result = 0x0100, errorHandle = 0x0000, "
                                "HandleRanges = {\\t\\t\\t\\t{foundAttributeHandle = 0x0001,endFoundHandle = "
                                "0x0007,\\n\\t\\t\\t\\t\\t}}}"}));
}

TEST_F(DiscoveryTraceTest, FindInformation128BitEntriesAndTheirReduction) {
    const Octets base = Base128(0x2A19);
    const Octets base32 = Base128(0x2A19, 0x01, 0x00);  // a 32-bit UUID on the base UUID
    // Format 2 entries take 18 octets, a handle and a 16-octet UUID. The indication prints both
    // UUIDs in full, high octet first, without reducing either.
    formatter->cltFindInfoInd(*FindInfo(2, 2, Join(Join({0x30, 0x00}, base), Join({0x31, 0x00}, base32))));
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_INFO_IND {"
                                "\\t\\t\\t\\t{handle = 0x0030,uuid = 0x00002A1900001000800000805F9B34FB\\n"
                                "\\t\\t\\t\\t\\t}"
                                "\\t\\t\\t\\t{handle = 0x0031,uuid = 0x00012A1900001000800000805F9B34FB\\n"
                                "\\t\\t\\t\\t\\t}}"}));
    // (the 16-bit map is consulted first; these handles are only in the 128-bit one)
    EXPECT_EQ(formatter->GetUUIDFromHandle(0x0031), base32);

    std::vector<GATT_HandleUuid> found;
    common::test::ClearCaptured();
    formatter->cltFindInfoCfm(&found);
    ASSERT_EQ(found.size(), 2u);
    // The first UUID is the base with 0x2A19 in it and zeros above, so the array gets the short
    // form. The second has 0x01 in octet 14, making it 0x00012A19, which does not fit in 16 bits
    // and stays long.
    EXPECT_EQ(found[0].uuid.format, kUuidFormat16);
    EXPECT_EQ(found[0].uuid.gatt_uuid16.uuid16, 0x2A19);
    EXPECT_EQ(found[1].uuid.format, kUuidFormat128) << "a 32-bit UUID is not reduced to 16 bits";
    // The line follows what went into the array: handle 0x0030 now prints as 0x2A19, while 0x0031
    // keeps its 32 digits.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_INFO_CFM {"
                                "\\t\\t\\t\\t{handle = 0x0030,uuid = 0x2A19,\\n\\t\\t\\t\\t\\t}"
                                "\\t\\t\\t\\t{handle = 0x0031,uuid = 0x00012A1900001000800000805F9B34FB,\\n"
                                "\\t\\t\\t\\t\\t}}"}));

    // Without an array the text keeps the 128-bit form.
    formatter->cltFindInfoInd(*FindInfo(2, 1, Join({0x32, 0x00}, base)));
    common::test::ClearCaptured();
    // This UUID could be reduced, yet it prints in full, so the reduction belongs to filling the
    // array and not to making the text.
    formatter->cltFindInfoCfm(nullptr);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_FIND_INFO_CFM {"
                                "\\t\\t\\t\\t{handle = 0x0032,uuid = 0x00002A1900001000800000805F9B34FB,\\n"
                                "\\t\\t\\t\\t\\t}}"}));
}

TEST_F(DiscoveryTraceTest, GroupResponsesAndConfirmation) {
    // A group entry of length 6 is a start handle, an end handle and a 2-octet service UUID, here
    // 1, 7 and 0x1800.
    formatter->cltReadByGroupTypeInd(*EntriesResponse(kCltReadByGroupTypeInd, kPrimaryServiceType, 1, 6,
                                                      {0x01, 0x00, 0x07, 0x00, 0x00, 0x18}));
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_BY_GROUP_TYPE_IND {\\t\\t\\t\\t{startingHandle = 0x0001,endingHandle = "
                                "0x0007,\\n\\t\\t\\t\\t\\tvalue{Primary Service = 0x1800 }\\n}\\n}"}));
    std::vector<GATT_GroupHandleValue> groups;
    common::test::ClearCaptured();
    // Unlike the read by type confirmation this one takes no event, so its records come solely
    // from the preceding indication.
    formatter->cltReadByGroupTypeCfm(&groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].endingGroupHandle, 7);
    EXPECT_EQ(groups[0].value.value.service.uuid.gatt_uuid16.uuid16, 0x1800);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_BY_GROUP_TYPE_CFM {\\t\\t\\t\\t{startingHandle = 0x0001,endingHandle = "
                                "0x0007,\\n\\t\\t\\t\\t\\tvalue{Primary Service = 0x1800 }\\n}\\n}"}));
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail, "startingHandle = 0x0001,endingHandle = 0x0007,"));
}

// Records left by another procedure are not handed out as this one's.
TEST_F(DiscoveryTraceTest, ConfirmationDropsRecordsOfAnotherKind) {
    StackEventPtr ranges = Record(kCltFindByTypeValueInd);
    ranges->SetBlock(field::kHandleRangeBlock, Octets{1, 0x01, 0x00, 0x07, 0x00});
    formatter->cltFindByTypeValueInd(*ranges);
    // Two records are now pending, a range and then an attribute value. The confirmation must pick
    // by kind: handle 9 reaches the array, and the range is dropped with an error line instead of
    // waiting for a later call.
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 4, {0x09, 0x00, 0x01, 0x00}));
    std::vector<GATT_HandleValue> records;
    ReadByTypeCfmBuffer buffer{&records, 0};
    common::test::ClearCaptured();
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), &buffer);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].attributeHandle, 9);
    EXPECT_TRUE(formatter->resultRecords.empty());
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kError, "cltReadByTypeCfm: 1 pending records of another procedure dropped"));
}

TEST_F(DiscoveryTraceTest, WrongRecordWritesOneLineAndNothingElse) {
    // The module fits here but the operation code does not. The second record has the right code
    // and the wrong module, so both checks are needed.
    StackEventPtr wrong = Record(kCltReadByTypeCfm);
    formatter->cltReadByTypeInd(*wrong);
    StackEventPtr other = StackEventPtr(AllocateStackEvent(kModuleHci, kCltReadByTypeInd));
    formatter->cltReadByTypeInd(*other);
    // The complete output is compared: entry, error and exit for each record. A trace line or any
    // other text from a refused record would fail the test.
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 cltReadByTypeInd",
                               "4 cltReadByTypeInd: record of module 1, op code 0x0C, is not the ATT record 0x0A",
                               "2 cltReadByTypeInd",
                               "1 cltReadByTypeInd",
                               "4 cltReadByTypeInd: record of module 0, op code 0x0A, is not the ATT record 0x0A",
                               "2 cltReadByTypeInd",
                           }));
}

TEST_F(DiscoveryTraceTest, ServerResponseTexts) {
    const uint8_t appearance[] = {0xC1, 0x03};
    // Two octets cannot form a characteristic declaration, so this value is used for the failing
    // call.
    const uint8_t badDeclaration[] = {0x02, 0x03};
    const stack::AttHandleValueEntry values[] = {{0x0003, appearance}};
    std::vector<HandleValueRecord> list;
    // The type octets are 0x2A01 with the low octet first. The length 2 leaves out the literal's
    // terminator, and 4 is the entry length, handle included.
    EXPECT_EQ(Escaped(formatter->srvReadByTypeRsp(reinterpret_cast<const uint8_t*>("\x01\x2A"), 2, 4, values, &list)),
              "\\t\\t\\t\\t{handle = 0x0003\\n\\t\\t\\t\\t\\tvalue{Appearance = 0x03C1}\\n}\\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value.value.appearance.category, 0x03C1);

    const stack::AttHandleValueEntry declarations[] = {{0x0004, badDeclaration}};
    // The list may be null. A value that does not decode gives an empty text and one posted error,
    // so a caller sees the failure in both places.
    EXPECT_EQ(formatter->srvReadByTypeRsp(kDeclarationType.data(), 2, 4, declarations, nullptr), "");
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{"srvReadByTypeRsp value convert to struct failed."}));

    const uint8_t service[] = {0x0F, 0x18};
    const stack::AttGroupValueEntry groups[] = {{0x0010, 0x0017, service}};
    std::vector<GATT_GroupHandleValue> groupList;
    // The server's text has no comma after the end handle, whereas the client's group lines do.
    EXPECT_EQ(Escaped(formatter->srvReadByGroupTypeRsp(kPrimaryServiceType.data(), 2, 6, groups, &groupList)),
              "\\t\\t\\t\\t{startingHandle = 0x0010,endingHandle = 0x0017\\n\\t\\t\\t\\t\\tvalue{Primary Service = "
              "0x180F }\\n}\\n");
    EXPECT_EQ(groupList.size(), 1u);

    const uint8_t cccd[] = {0x02, 0x29};
    const stack::AttFindInfoEntry infos[] = {{0x0005, cccd}};
    std::vector<GATT_HandleUuid> infoList;
    EXPECT_EQ(Escaped(formatter->srvFindInfoRsp(1, infos, &infoList)),
              "\\t\\t\\t\\t{handle = 0x0005,uuid = 0x2902\\n\\t\\t\\t\\t\\t}");
    ASSERT_EQ(infoList.size(), 1u);
    EXPECT_EQ(infoList[0].uuid.gatt_uuid16.uuid16, 0x2902);
    // Format 2 yields an empty text and a detail line, with nothing written for the entries, so
    // callers must cope with an empty string here.
    EXPECT_EQ(formatter->srvFindInfoRsp(2, infos, nullptr), "");
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail, "128 bits UUID is not implemented yet!"));

    const stack::AttHandleRangeEntry ranges[] = {{0x0001, 0x0007}};
    std::vector<GATT_HandleRange> rangeList;
    EXPECT_EQ(Escaped(formatter->srvFindByTypeValueRsp(ranges, &rangeList)),
              "\\t\\t\\t\\t{foundAttributeHandle = 0x0001,endFoundHandle = 0x0007\\n\\t\\t\\t\\t\\t}");
    EXPECT_EQ(rangeList.size(), 1u);
}

TEST_F(DiscoveryTraceTest, FindByTypeValueRequestTexts) {
    const uint8_t service[] = {0x0F, 0x18};
    // The returned text covers only the value. The handle range, type and length appear in the
    // entry log line, as four hex digits without a prefix.
    EXPECT_EQ(formatter->findByTypeValueReq(0x0001, 0xFFFF, 0x2800, 2, service), "Primary Service = 0x180F ");
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kEntry,
                        "findByTypeValueReq(startingHandle = 0001, endingHandle = FFFF, attributeType = 2800, length = 2)"));
    // A value that does not decode: the text of the value-initialised structure.
    EXPECT_EQ(formatter->findByTypeValueReq(0x0001, 0xFFFF, 0x2800, 1, service), "Primary Service = 0x0000 ");

    StackEventPtr request = Record(stack::att_op::kSrvFindByTypeValueInd);
    // The value octets 0x0A, 0x18 are read low octet first and give 0x180A. The length travels in
    // its own field beside the block.
    request->SetU16(field::kRequestType, 0x2800).SetU16(field::kRequestValueLength, 2).SetBlock(field::kRequestValue,
                                                                                                  Octets{0x0A, 0x18});
    common::test::ClearCaptured();
    formatter->srvFindByTypeValueInd(*request);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"ATT ? ATT_FIND_BY_TYPE_VALUE_IND {Primary Service = 0x180A }"}));
}

// Runs with a stack present, so posted errors have a queue to arrive in and the stack's modes can
// be switched.
class DiscoveryStackTest : public StackTraceTest {};

TEST_F(DiscoveryStackTest, PostedFailuresArriveInTheStacksAttQueue) {
    // An entry length of 1 cannot even hold the 2-octet handle, which makes this a short way to
    // cause one post.
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 1, {1}));
    EXPECT_EQ(QueuedErrors(), (std::vector<std::string>{"cltReadByTypeInd value convert to struct failed."}));
    // Without a stack the same kind of post logs this error, so its absence shows that the queue
    // accepted the text.
    EXPECT_FALSE(HasLine(kvlog::kAtt, kvlog::kError, "att_buffer.Write failed."));
}

TEST_F(DiscoveryStackTest, ResultOnlyModesKeepThePendingRecords) {
    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 4, {0x09, 0x00, 0x01, 0x00}));
    std::vector<GATT_HandleValue> records;
    ReadByTypeCfmBuffer buffer{&records, 0};

    SetMode("ATT_GetDisableAttributeNotFound", true);
    common::test::ClearCaptured();
    // In this mode the result 0x000A, attribute not found in the ATT protocol, ends the call
    // early: result and handle are traced, and neither the array nor the pending list is touched.
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(0x000A, 0x0005), &buffer);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"ATT ? ATT_READ_BY_TYPE_RSP {Result=0x000A, Handle=0x0005}"}));
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kExit, "cltReadByTypeCfm result=0x000A"));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(formatter->resultRecords.size(), 1u);
    // Switched off again so that the next part sees the effect of the other mode alone.
    SetMode("ATT_GetDisableAttributeNotFound", false);

    SetMode("ATT_GetDisableErrorChecking", true);
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(0x0102, 0x0006), &buffer);
    // Here the result is delivered through the buffer, and the caller has to look at it, since the
    // array stays empty and the record for handle 9 remains pending.
    EXPECT_EQ(buffer.result, 0x0102);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(formatter->resultRecords.size(), 1u);
    // Without a buffer the records are drained as usual.
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(0x0102, 0x0006), nullptr);
    EXPECT_TRUE(formatter->resultRecords.empty());
    // Modes outlive a single call, so this one is reset before the ordinary exchange below.
    SetMode("ATT_GetDisableErrorChecking", false);

    formatter->cltReadByTypeInd(*EntriesResponse(kCltReadByTypeInd, {0x01, 0x2A}, 1, 4, {0x0A, 0x00, 0x01, 0x00}));
    formatter->cltReadByTypeCfm(*ReadByTypeCfm(), &buffer);
    // One record and not two: the one for handle 9 was drained by the call without a buffer, so
    // only the new entry with handle 0x000A is handed over.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].attributeHandle, 0x000A);
}

}  // namespace
