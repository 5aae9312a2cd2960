// Read and write trace: decoding by the remembered handles, the result
// buffers, the Read Multiple split, the write and prepared-write texts.
#include "valuetext/tests/trace_support.h"

namespace {

using namespace valuetext_test;
using stack::att_op::kCltExecuteWriteCfm;
using stack::att_op::kCltPrepareWriteCfm;
using stack::att_op::kCltReadBlobCfm;
using stack::att_op::kCltReadCfm;
using stack::att_op::kCltReadMultipleCfm;
using stack::att_op::kSrvReadMultipleInd;

// Plays requests and confirmations through one trace formatter and compares what comes out in
// three places: the returned or logged text, the posted error texts, and the caller's result
// buffer. The read confirmations built here are given no attribute handle, so a request call has
// to come first and leave its handle in the formatter. The confirmation then looks that handle up
// among the types recorded by RecordTypes and decodes the octets by the type found. Server
// responses take the type from their arguments or from a lookup callback instead. The second
// fixture runs the same calls with stack modes switched on, where results and errors take other
// routes.
constexpr const char* kNoInformation = "There is no information on the requested handle.";
// Posted when a set of values has to be cut at an attribute whose length is not known and another
// handle still follows it.
constexpr const char* kVariableLength =
    "Variable length attribute requested. Only values that have a known fixed size can be read.";

// Handles of this file, recorded once: 0x0101 privacy flag (1 octet), 0x0102
// appearance (2), 0x0103 service changed (4), 0x0104 device name (no fixed
// length), 0x0105 a 128-bit type.
void RecordTypes(AttTraceFormatter* formatter) {
    formatter->AddToHandleUUID16List(0x0101, 0x2A02);
    formatter->AddToHandleUUID16List(0x0102, 0x2A01);
    formatter->AddToHandleUUID16List(0x0103, 0x2A05);
    formatter->AddToHandleUUID16List(0x0104, 0x2A00);
    const Octets uuid = Seq(0x60, 16);
    // Only a pointer is passed, without a length, so the array behind it must hold all 16 octets.
    formatter->AddToHandleUUID128List(0x0105, uuid.data());
}

// Builds the server-side request record. The count field is in handles while the block is in
// octets, two per handle with the low octet first: {7, 8} gives count 2 and the block 07 00 08 00.
StackEventPtr ReadMultipleRequest(const std::vector<uint16_t>& handles) {
    StackEventPtr event = Record(kSrvReadMultipleInd);
    Octets block;
    for (uint16_t h : handles) {
        block.push_back(static_cast<uint8_t>(h));
        block.push_back(static_cast<uint8_t>(h >> 8));
    }
    event->SetU16(field::kHandleCount, static_cast<uint16_t>(handles.size())).SetBlock(field::kHandles, block);
    return event;
}

// Starts every test with the five handle types known and nothing captured, so the exact lists a
// test expects hold only what its own calls produced.
class ReadWriteTraceTest : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        RecordTypes(formatter);
        // Must come after RecordTypes, so that anything captured during the set-up is dropped as
        // well.
        common::test::ClearCaptured();
    }
    // The confirmation's trace line, or "<none>".
    std::string MultipleCfm(const std::vector<uint16_t>& handles, const Octets& value) {
        // The loop below returns the first matching line, so without this a second call in the
        // same test would get the line of the first call.
        common::test::ClearCaptured();
        // The confirmation takes both the number of handles and their order from this request; the
        // record itself only brings the joined values.
        formatter->readMultipleReq(static_cast<uint16_t>(handles.size()), handles.data());
        formatter->cltReadMultipleCfm(*ReadConfirmation(kCltReadMultipleCfm, value), nullptr);
        for (const std::string& line : TraceLines())
            if (line.rfind("ATT ? ATT_READ_MULTIPLE_CFM", 0) == 0) return line;
        return "<none>";
    }
};

// The value is read low octet first, so C1 03 under the Appearance type becomes 0x03C1. The buffer
// gets the raw octets in their received order, independent of the decoded text.
TEST_F(ReadWriteTraceTest, ReadDecodesByTheRememberedHandleUnderTheAttCategory) {
    formatter->readReq(0x0102);
    GATT_OctValue buffer;
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, {0xC1, 0x03}, 0x0100, 0x0040, 0x0000), &buffer);
    EXPECT_EQ(TraceLines(kvlog::kAtt), (std::vector<std::string>{
                                           "ATT ? ATT_READ_CFM {lcid = 0x0040, length = 0x0002, result = 0x0100, "
                                           "errorHandle = 0x0000, value{Appearance = 0x03C1}\\n}"}));
    // TraceLines without an argument looks at the text category. Read confirmations go to the ATT
    // category, unlike the blob and multiple reads further down.
    EXPECT_TRUE(TraceLines().empty()) << "not in the text category";
    EXPECT_EQ(buffer.length, 2);
    EXPECT_EQ(buffer.result, 0x0100);
    EXPECT_EQ(buffer.value[0], 0xC1);
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail, "readAttributeHandle = 0x0102"));
    EXPECT_TRUE(PostedTexts().empty());
    // The remembered handle survives the confirmation: a second one decodes by it too.
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, {0x40, 0x00}), nullptr);
    // HasLine is given the raw line with a real newline, while the TraceLines lists show the same
    // character escaped as a backslash and an n.
    EXPECT_TRUE(HasLine(kvlog::kAtt, kvlog::kDetail,
                        "ATT ? ATT_READ_CFM {lcid = 0x0040, length = 0x0002, result = 0x0100, errorHandle = 0x0000, "
                        "value{Appearance = 0x0040}\n}"));
}

// A missing type costs only the value text. The line keeps its header fields and ends in an empty
// value part, and the three octets still reach the buffer.
TEST_F(ReadWriteTraceTest, ReadOfAnUnknownHandlePostsAndStillFillsTheBuffer) {
    formatter->readReq(0x0FFF);
    GATT_OctValue buffer;
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, {1, 2, 3}, 0x0100), &buffer);
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{kNoInformation}));
    EXPECT_EQ(TraceLines(kvlog::kAtt), (std::vector<std::string>{
                                           "ATT ? ATT_READ_CFM {lcid = 0x0040, length = 0x0003, result = 0x0100, "
                                           "errorHandle = 0x0000, }"}));
    EXPECT_EQ(buffer.length, 3);
    EXPECT_EQ(buffer.value[2], 3);
}

// The handlers call the confirmation once per matching record: every
// buffer is filled from the record, which the trace never releases.
TEST_F(ReadWriteTraceTest, OneConfirmationFillsEveryBufferItIsCalledWith) {
    formatter->readReq(0x0102);
    StackEventPtr confirmation = ReadConfirmation(kCltReadCfm, {0xC1, 0x03});
    GATT_OctValue first;
    GATT_OctValue second;
    formatter->cltReadCfm(*confirmation, &first);
    formatter->cltReadCfm(*confirmation, &second);
    // A null buffer is accepted: this call copies nothing but still writes its trace line, which
    // makes the third of the three counted below.
    formatter->cltReadCfm(*confirmation, nullptr);
    EXPECT_EQ(first.length, 2);
    EXPECT_EQ(second.length, 2);
    EXPECT_EQ(second.value[1], 0x03);
    EXPECT_EQ(TraceLines(kvlog::kAtt).size(), 3u);
    // The block is still whole after three calls, so no call has consumed or shortened it.
    EXPECT_EQ(confirmation->BlockSize(field::kReadValue), 2u);
}

// Two limits apply to the copy, and the smaller one wins: 600 octets are cut to the buffer's 512,
// and a claimed length of 40 falls back to the 2 octets that the block holds. Each cut leaves its
// own error line.
TEST_F(ReadWriteTraceTest, LongAndShortValuesAreBoundedByBufferAndBlock) {
    // An unrecorded handle keeps decoding out of the way, so only the copying is tested.
    formatter->readReq(0x0FFF);
    GATT_OctValue buffer;
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, Octets(600, 0x5A)), &buffer);
    EXPECT_EQ(buffer.length, 512);
    EXPECT_EQ(buffer.value[511], 0x5A);
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kError, "cltReadCfm: value of 600 octets cut to the buffer's 512"));

    // A length field that claims more than the block holds.
    StackEventPtr claimed = ReadConfirmation(kCltReadCfm, {1, 2});
    // Overwrites the length field that came with the record, leaving the block at two octets so
    // that the two disagree.
    claimed->SetU16(field::kReadValueLength, 40);
    formatter->cltReadCfm(*claimed, &buffer);
    // The same buffer held 512 octets a moment ago, so this also shows that the length is set anew
    // by each confirmation.
    EXPECT_EQ(buffer.length, 2);
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kError,
                        "cltReadCfm: length 40 is beyond its block of 2 octets; the block's octets are used"));
}

// The blob line has no lcid, length, result or error handle, only the decoded value, and it goes
// to the text category. The handle comes from readBlobReq, not from readReq.
TEST_F(ReadWriteTraceTest, BlobReadTracesTheTextOnly) {
    formatter->readBlobReq(0x0104);
    GATT_OctValue buffer;
    formatter->cltReadBlobCfm(*ReadConfirmation(kCltReadBlobCfm, TextOctets("Kolvane"), 0x0100), &buffer);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"ATT ? ATT_READ_BLOB_CFM {value{Device Name = Kolvane}\\n}"}));
    EXPECT_EQ(buffer.length, 7);
    // The record carries 0x0100, so a zero here means the result was left alone.
    // BlobResultWhileTheStackRetrievesDataAndResult covers the other case.
    EXPECT_EQ(buffer.result, 0) << "the result code only while the stack retrieves data and result";
}

// The types' lengths of 1, 2 and 4 octets add up to the 7 received, so the value is cut as 01,
// then C1 03, then 01 00 FF FF. The last piece holds two 16-bit handles, 0x0001 and 0xFFFF.
TEST_F(ReadWriteTraceTest, ReadMultipleSplitsByFixedLengths) {
    EXPECT_EQ(MultipleCfm({0x0101, 0x0102, 0x0103}, {0x01, 0xC1, 0x03, 0x01, 0x00, 0xFF, 0xFF}),
              "ATT ? ATT_READ_MULTIPLE_CFM {lcid = 0x0040, length = 0x0007, result = 0x0100, errorHandle = 0x0000, "
              "setOfValues{Privacy Flag = 0x01}\\nsetOfValues{Appearance = 0x03C1}\\nsetOfValues{Start Handle = "
              "0x0001,End Handle = 0xFFFF}\\n}");
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail, "readMultipleNumberOfHandles = 0x0003"));
    EXPECT_TRUE(PostedTexts().empty());
}

// The last handle needs no known length, because whatever remains belongs to it: after the 2
// octets of the Appearance, the other 3 become the name "abc".
TEST_F(ReadWriteTraceTest, ReadMultipleVariableValueLastTakesTheRest) {
    EXPECT_EQ(MultipleCfm({0x0102, 0x0104}, {0xC1, 0x03, 'a', 'b', 'c'}),
              "ATT ? ATT_READ_MULTIPLE_CFM {lcid = 0x0040, length = 0x0005, result = 0x0100, errorHandle = 0x0000, "
              "setOfValues{Appearance = 0x03C1}\\nsetOfValues{Device Name = abc}\\n}");
    // An unknown type last: the rest, typeless.
    EXPECT_EQ(MultipleCfm({0x0102, 0x0FFE}, {0xC1, 0x03, 1, 2}),
              "ATT ? ATT_READ_MULTIPLE_CFM {lcid = 0x0040, length = 0x0004, result = 0x0100, errorHandle = 0x0000, "
              "setOfValues{Appearance = 0x03C1}\\nsetOfValues{Field Name = Default Value,Field Type = OctetString}\\n}");
}

// A split fails in two ways. Either a handle before the last has no known length, so the start of
// the next value cannot be found, or the fixed lengths ask for more than was received. In both
// cases no confirmation line appears and exactly one error text is posted.
TEST_F(ReadWriteTraceTest, ReadMultipleThatCannotBeSplit) {
    struct Case {
        const char* name;
        std::vector<uint16_t> handles;
        Octets value;
        std::string posted;
        // True where the failure comes from an unknown length, which adds a detail line and an
        // error line to the posted text; running out of octets adds neither.
        bool variableLine;
    };
    // In the last case the two types need 2 + 4 = 6 octets and only 3 are given, so the Appearance
    // fits and the next value does not. The 128-bit type counts as variable although its handle is
    // recorded.
    const std::vector<Case> cases = {
        {"variable length first", {0x0104, 0x0102}, {'a', 0xC1, 0x03}, kVariableLength, true},
        {"128-bit type first", {0x0105, 0x0102}, {1, 2, 3}, kVariableLength, true},
        {"unknown type first", {0x0FFE, 0x0102}, {1, 2, 3}, kVariableLength, true},
        {"fixed lengths past the value", {0x0102, 0x0103}, {0xC1, 0x03, 0x01}, "cltReadMultipleCfm value convert to struct failed.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultipleCfm(c.handles, c.value), "<none>");
        EXPECT_EQ(PostedTexts(), (std::vector<std::string>{c.posted}));
        EXPECT_EQ(HasLine(kvlog::kEngine, kvlog::kDetail,
                          "ATT ! ATT_READ_MULTIPLE_CFM {Only values that have a known fixed size can be read.}"),
                  c.variableLine);
        EXPECT_EQ(HasLine(kvlog::kEngine, kvlog::kError, "Variable length attribute requested."), c.variableLine);
        // One exit line, however the method ends.
        const auto lines = TextLines();
        // Counted, not just looked for, because a second exit line on one of the failure paths
        // would otherwise go unnoticed.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "2 cltReadMultipleCfm"), 1);
    }
}

// The indication lists just the handles. Types are needed only for the response, which gets them
// through the callback and not from the recorded handles, since 7 and 8 were never recorded.
TEST_F(ReadWriteTraceTest, ServerReadMultipleAsksTheLookup) {
    // Contract of the lookup: for a known handle it writes the UUID low octet first, stores its
    // size in octets and returns true; for others it returns false and leaves both outputs
    // untouched.
    const AttTraceFormatter::UuidLookup lookup = [](uint16_t handle, int* size, uint8_t* uuid) {
        if (handle == 7) {
            uuid[0] = 0x01;
            uuid[1] = 0x2A;
            *size = 2;
            return true;
        }
        if (handle == 8) {
            uuid[0] = 0x00;
            uuid[1] = 0x2A;
            *size = 2;
            return true;
        }
        return false;
    };
    StackEventPtr request = ReadMultipleRequest({7, 8});
    formatter->srvReadMultipleInd(*request);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_READ_MULTIPLE_IND {\\t\\t\\t\\t{handle = 0x0007\\t\\t\\t\\t\\t}"
                                "\\t\\t\\t\\t{handle = 0x0008\\t\\t\\t\\t\\t}}"}));
    // Handle 7 is an Appearance and takes C1 03; handle 8 is last and takes the remaining "xy".
    const uint8_t values[] = {0xC1, 0x03, 'x', 'y'};
    EXPECT_EQ(Escaped(formatter->srvReadMultipleRsp(*request, 4, values, lookup)),
              "value{Appearance = 0x03C1}\\nvalue{Device Name = xy}\\n");
    // A handle the database does not know, before the last one.
    StackEventPtr unknown = ReadMultipleRequest({9, 7});
    // Order matters here: handle 9 is unknown and stands before handle 7, so its share of the four
    // octets cannot be worked out and the whole text is empty.
    EXPECT_EQ(formatter->srvReadMultipleRsp(*unknown, 4, values, lookup), "");
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{kVariableLength}));
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kDetail,
                        "ATT ! ATT_READ_MULTIPLE_RSP {Only values that have a known fixed size can be read.}"));
}

TEST_F(ReadWriteTraceTest, ServerReadCopiesTheValueWithItsOwnName) {
    // Zeroed first, so the structure holds no text pointer before the call that fills it.
    AttValueStruct copy{};
    const uint8_t name[] = {'n', 'a', 'm', 'e'};
    const uint8_t type[] = {0x00, 0x2A};
    EXPECT_EQ(formatter->srvReadRsp(4, name, 2, type, &copy), "value{Device Name = name}\n");
    // An assertion that stops the test, because the string comparison after it would read through
    // a null pointer.
    ASSERT_NE(copy.value.deviceName.name, nullptr);
    EXPECT_STREQ(copy.value.deviceName.name, "name");
    EXPECT_TRUE(AttValueOwnsText(&copy));
    // The copy owns its name, so the caller has to give it back.
    ReleaseAttValueStruct(&copy);
    // 0x2803, a characteristic declaration, needs more than the two octets passed with it:
    // properties, a handle and a UUID. The conversion fails, the text is empty, and a null copy is
    // accepted.
    const uint8_t declarationType[] = {0x03, 0x28};
    EXPECT_EQ(formatter->srvReadRsp(2, name, 2, declarationType, nullptr), "");
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{"srvReadRsp value convert to struct failed."}));
}

TEST_F(ReadWriteTraceTest, ServerReadsIntoOneBufferGiveBackTheEarlierName) {
    // The buffer's earlier Device Name copy is released before the next copy
    // (the sanitizer build's leak check sees one that is not).
    AttValueStruct copy{};
    const uint8_t nameType[] = {0x00, 0x2A};
    const uint8_t appearanceType[] = {0x01, 0x2A};
    // The type pointers refer to the two-octet arrays above, which is why the call in the loop can
    // pass a fixed UUID size of 2.
    struct Step {
        std::vector<uint8_t> value;
        const uint8_t* type;
        const char* name;  // the copy's text afterwards, or null
    };
    // The order covers each change of ownership: text replaced by text, text replaced by a value
    // without text, and text stored after such a value.
    const Step steps[] = {
        {{'f', 'i', 'r', 's', 't'}, nameType, "first"},
        {{'s', 'e', 'c'}, nameType, "sec"},
        {{0xC1, 0x03}, appearanceType, nullptr},
        {{'l', 'a', 's', 't'}, nameType, "last"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name != nullptr ? step.name : "appearance");
        formatter->srvReadRsp(static_cast<uint16_t>(step.value.size()), step.value.data(), 2, step.type, &copy);
        if (step.name != nullptr) {
            ASSERT_NE(copy.value.deviceName.name, nullptr);
            EXPECT_STREQ(copy.value.deviceName.name, step.name);
            EXPECT_TRUE(AttValueOwnsText(&copy));
        } else {
            // After the Appearance the structure must no longer claim a text, or a later release
            // would act on a pointer that is not one.
            EXPECT_FALSE(AttValueOwnsText(&copy));
        }
    }
    // The last step leaves "last" owned by the structure, and no further call follows to release
    // it.
    ReleaseAttValueStruct(&copy);
}

TEST_F(ReadWriteTraceTest, WriteTexts) {
    const uint8_t appearance[] = {0xC1, 0x03};
    EXPECT_EQ(formatter->writeReq(0x0102, 2, appearance), "value{Appearance = 0x03C1}\n");
    // The call was writeReq, but the entry line bears the name cltWriteReq, and so do its errors.
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kEntry, "cltWriteReq, length = 2"));
    // Unknown handles: a typeless write request, no error; the commands post one.
    EXPECT_EQ(formatter->writeReq(0x0FFF, 2, appearance),
              "value{Field Name = Default Value,Field Type = OctetString}\n");
    EXPECT_TRUE(PostedTexts().empty());
    EXPECT_EQ(formatter->writeCommand(0x0FFF, 2, appearance), "");
    EXPECT_EQ(formatter->signedWriteCommand(0x0FFF, 2, appearance), "");
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{kNoInformation, kNoInformation}));
    EXPECT_EQ(formatter->writeCommand(0x0102, 2, appearance), "value{Appearance = 0x03C1}\n");
    EXPECT_EQ(formatter->signedWriteCommand(0x0102, 2, appearance), "value{Appearance = 0x03C1}\n");
    const uint8_t cccd[] = {0x02, 0x29};
    // With a UUID passed in, no handle is involved: 0x2902 labels the same two octets Properties
    // instead of Appearance.
    EXPECT_EQ(formatter->srvWriteRsp(2, appearance, 2, cccd), "value{Properties = 0x03C1}\n");
    // One octet is too short for a characteristic declaration, so the text is empty and the
    // failure is posted under this method's name.
    EXPECT_EQ(formatter->cltWriteReq(1, appearance, {0x03, 0x28}), "");
    EXPECT_EQ(PostedTexts().back(), "cltWriteReq value convert to struct failed.");
}

// A part has no type to decode by, so it is shown as one hex number with its last octet leading:
// 01 02 03 becomes 0x030201. A length of zero keeps the frame and prints 0x without digits.
TEST_F(ReadWriteTraceTest, PreparedPartsLastOctetFirst) {
    const uint8_t part[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(Escaped(formatter->prepareWriteReq(3, part)), "\\t\\t\\t\\t{partAttributeValue = 0x030201\\t\\t\\t\\t\\t}");
    EXPECT_EQ(Escaped(formatter->srvPrepareWriteRsp(0, part)), "\\t\\t\\t\\t{partAttributeValue = 0x\\t\\t\\t\\t\\t}");

    StackEventPtr prepared = Record(kCltPrepareWriteCfm);
    prepared->SetU16(field::kPartLength, 3).SetBlock(field::kPartValue, part, 3).SetU16(field::kPrepareWriteResult, 0x0100);
    uint16_t result = 0;
    formatter->cltPrepareWriteCfm(*prepared, &result);
    EXPECT_EQ(result, 0x0100);
    StackEventPtr executed = Record(kCltExecuteWriteCfm);
    executed->SetU16(field::kWriteResult, 0x0100);
    // A null result pointer is accepted. The execute confirmation has no value to show, so its
    // line ends after the name and a space.
    formatter->cltExecuteWriteCfm(*executed, nullptr);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "ATT ? ATT_PREPARE_WRITE_CFM {\\t\\t\\t\\t{partAttributeValue = 0x030201\\t\\t\\t\\t\\t}}",
                                "ATT ? ATT_CLT_EXECUTE_WRITE_CFM "}));
}

// Gives the stack-backed fixture the same five types. Nothing is cleared here, so a test that
// checks for absent lines has to clear the capture itself.
class ReadWriteStackTest : public StackTraceTest {
protected:
    void SetUp() override {
        StackTraceTest::SetUp();
        RecordTypes(formatter);
    }
};

// With error checking disabled, each confirmation stores the result code, writes an exit line that
// includes it, and leaves before decoding, copying or tracing.
TEST_F(ReadWriteStackTest, ErrorCheckingOffStoresOnlyTheResult) {
    SetMode("ATT_GetDisableErrorChecking", true);
    formatter->readReq(0x0102);
    GATT_OctValue buffer;
    // Needed for the checks below that certain lines are absent; it drops what the request call
    // logged.
    common::test::ClearCaptured();
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, {0xC1, 0x03}, 0x0105), &buffer);
    EXPECT_EQ(buffer.result, 0x0105);
    EXPECT_EQ(buffer.length, 0) << "no value copied";
    EXPECT_TRUE(TraceLines(kvlog::kAtt).empty());
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kExit, "cltReadCfm result=0x0105"));
    // HasLine compares whole lines, so this shows that the plain exit line was not written in
    // addition to the one with the result.
    EXPECT_FALSE(HasLine(kvlog::kEngine, kvlog::kExit, "cltReadCfm"));

    StackEventPtr prepared = Record(kCltPrepareWriteCfm);
    // No part length or value is set, since on this path only the result is taken from the record.
    prepared->SetU16(field::kPrepareWriteResult, 0x0109);
    uint16_t result = 0;
    formatter->cltPrepareWriteCfm(*prepared, &result);
    EXPECT_EQ(result, 0x0109);
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kExit, "CltPrepareWriteCfm result=0x0109"));
    StackEventPtr executed = Record(kCltExecuteWriteCfm);
    executed->SetU16(field::kWriteResult, 0x010A);
    // The variable still holds 0x0109 from the prepared write, so 0x010A proves that this call
    // stored its own code.
    formatter->cltExecuteWriteCfm(*executed, &result);
    EXPECT_EQ(result, 0x010A);
    EXPECT_TRUE(HasLine(kvlog::kEngine, kvlog::kExit, "cltExecuteWriteCfm result=0x010A"));
    EXPECT_TRUE(TraceLines().empty());
}

// Same blob read as in the plain fixture, but this mode also delivers the result code, and the
// value is still copied.
TEST_F(ReadWriteStackTest, BlobResultWhileTheStackRetrievesDataAndResult) {
    SetMode("ATT_GetRetrieveDataAndResult", true);
    formatter->readBlobReq(0x0102);
    GATT_OctValue buffer;
    formatter->cltReadBlobCfm(*ReadConfirmation(kCltReadBlobCfm, {0xC1, 0x03}, 0x0100), &buffer);
    EXPECT_EQ(buffer.result, 0x0100);
    EXPECT_EQ(buffer.length, 2);
    EXPECT_TRUE(QueuedErrors().empty());
}

// The text that the plain fixture finds among the posted ones is looked for in the stack's error
// queue here.
TEST_F(ReadWriteStackTest, NoInformationArrivesAsAnAttError) {
    formatter->readReq(0x0FFF);
    formatter->cltReadCfm(*ReadConfirmation(kCltReadCfm, {1}), nullptr);
    EXPECT_EQ(QueuedErrors(), (std::vector<std::string>{kNoInformation}));
}

}  // namespace
