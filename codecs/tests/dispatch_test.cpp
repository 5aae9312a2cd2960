// The dispatch contract: results, logs and events of the two dispatchers,
// the fixed lengths, the service names, and the dispatch table itself.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "codecs/codec_dispatch.h"
#include "codecs/dispatch_table.h"
#include "codecs/formats.h"
#include "codecs/tests/codec_test_support.h"
#include "platform/common/common_test.h"
#include "runtime/db_interface.h"

namespace {

using codec_test::Hex;

// Runs the decoding and encoding dispatchers, the fixed-length lookup and the table behind them,
// and checks what a caller can observe: the return code, the structure, the log lines and the
// queued events. The fixture opens a queue named after the running test and records log lines,
// which tests query by category, level and text. Because the recorder keeps its lines until
// cleared, tests that loop over cases clear it before each one. Tests that only need the table or
// the service names use no fixture and walk the rows directly.
class Dispatch : public ::testing::Test {
protected:
    // Each test has its own queue.
    CdbInterface* db = CdbInterface::GetInstance(::testing::UnitTest::GetInstance()->current_test_info()->name());
    codec_test::LogRecorder log;

    // Empties the queue and returns the event texts in the order read. A second call therefore
    // reports only what was posted since the first, which lets a test compare against a
    // one-element vector to prove that exactly one event came. Events that are not errors of the
    // database module fail the test here.
    std::vector<std::string> DrainEvents() {
        std::vector<std::string> texts;
        db_event* event = nullptr;
        while (db->Read(&event)) {
            EXPECT_EQ(event->error.module, kModuleDb);
            EXPECT_EQ(event->error.opCode, kOpError);
            texts.emplace_back(event->error.text);
            // The text is copied into a string before the event is given back, so the returned
            // vector does not depend on released events.
            ReleaseDbEvent(event);
        }
        return texts;
    }
};

const uint8_t kValue[4] = {1, 2, 3, 4};

// Each pointer is nulled in turn while the other stays valid, so the two log texts show which
// check fired. Unlike a null pointer given to the encoder, this refusal posts no event.
TEST_F(Dispatch, NullValueOrStructureGives4) {
    AttValueStruct s{};
    const uint8_t uuid[2] = {0x00, 0x2A};
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 4, nullptr, &s), codec::kDecodeNullPointer);
    EXPECT_TRUE(log.Has(68, 4, "p_u8value = NULL"));
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 4, kValue, nullptr), codec::kDecodeNullPointer);
    EXPECT_TRUE(log.Has(68, 4, "p_value = NULL"));
    // The closing line at level 2 is expected although both calls were refused early.
    EXPECT_TRUE(log.Has(68, 2, "OctetToAttValueStruct()"));
    EXPECT_TRUE(DrainEvents().empty());
}

TEST_F(Dispatch, NullUuidStoresTheOctetFormAndLeavesTheHeader) {
    AttValueStruct s;
    // A fill of 0xEE makes an unwritten header visible: the four octets of the format then still
    // read 0xEEEEEEEE after the decode.
    std::memset(&s, 0xEE, sizeof s);
    EXPECT_EQ(db->OctetToAttValueStruct(2, nullptr, 4, kValue, &s), codec::kDecodeDone);
    EXPECT_EQ(s.format, 0xEEEEEEEEu);
    EXPECT_STREQ(s.value.octetString.valueName, "Default Value");
    EXPECT_EQ(s.value.octetString.count, 4);
    EXPECT_TRUE(log.Has(68, 8, "p_type = NULL"));
}

// A UUID length of 4 is refused, yet the header is filled in first: octets 00 2A, low octet first,
// become 0x2A00. Callers thus see a header that names Device Name over a union that was not
// decoded, which the reuse test below depends on.
TEST_F(Dispatch, UuidLengthOtherThan2Or16Gives1WithTheFirstTwoOctets) {
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    const uint8_t uuid[4] = {0x00, 0x2A, 0x33, 0x44};
    EXPECT_EQ(db->OctetToAttValueStruct(4, uuid, 4, kValue, &s), codec::kDecodeBadUuidLength);
    EXPECT_EQ(s.format, kUuidFormat16);
    EXPECT_EQ(s.gatt_uuid16.uuid16, 0x2A00);
    EXPECT_TRUE(log.Has(68, 1, "OctetToAttValueStruct Error! it is not 16 nor 128 bits UUID."));
    EXPECT_TRUE(DrainEvents().empty()) << "no event for a bad UUID length";
}

// With a single octet there is no complete 16-bit UUID to load, so the format is set but the UUID
// field keeps its 0xEEEE fill. The guarded buffer ends right after that octet, so loading two
// octets regardless would cross its end.
TEST_F(Dispatch, UuidOfOneOctetIsNotReadPastItsEnd) {
    codec_test::GuardedBuffer uuid(1);
    uuid.data()[0] = 0x00;
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    EXPECT_EQ(db->OctetToAttValueStruct(1, uuid.data(), 4, kValue, &s), codec::kDecodeBadUuidLength);
    EXPECT_EQ(s.format, kUuidFormat16);
    EXPECT_EQ(s.gatt_uuid16.uuid16, 0xEEEE);
}

TEST_F(Dispatch, Uuid128StoresTheOctetFormEvenOnTheBaseUuid) {
    // 0x2A00 on the base UUID.
    const uint8_t uuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                              0x00, 0x10, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00};
    AttValueStruct s{};
    // 0x2A00 has a text decoder in its 16-bit form. Getting the octet form here shows that the
    // 128-bit form is not shortened before the lookup.
    EXPECT_EQ(db->OctetToAttValueStruct(16, uuid, 4, kValue, &s), codec::kDecodeDone);
    EXPECT_EQ(s.format, kUuidFormat128);
    EXPECT_EQ(Hex(s.gatt_uuid128.uuid128, 16), Hex(uuid, 16));
    EXPECT_STREQ(s.value.octetString.valueType, "OctetString");
    EXPECT_EQ(Hex(s.value.octetString.octets, s.value.octetString.count), "01 02 03 04");
    EXPECT_TRUE(log.Has(68, 1, "OctetToAttValueStruct 128 bits UUID only return as octet value string! size=4"));
}

// A UUID without a row still counts as decoded: the result is kDecodeDone, and the fallback is
// visible only in the level-8 lines. The UUID is logged as four upper-case hex digits, and the
// level-1 line carries the value length.
TEST_F(Dispatch, UnknownUuidWritesDefaultAndTheUuid) {
    AttValueStruct s{};
    const uint8_t uuid[2] = {0xFF, 0xFF};
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 4, kValue, &s), codec::kDecodeDone);
    EXPECT_TRUE(log.Has(68, 8, "default"));
    EXPECT_TRUE(log.Has(68, 8, "*((ATT_Uuid16BitPtr)p_type) = FFFF"));
    EXPECT_TRUE(log.Has(68, 1, "OctetToAttValueStruct(v_length = 4)"));
}

// Decoder labels are level-8 lines, and their category, 40 or 68, depends on the row. The texts
// are compared as they stand, so a changed spelling in the table fails here.
TEST_F(Dispatch, LabelsGoToTheirCategories) {
    struct LabelCase {
        uint16_t uuid;
        int category;
        const char* label;
    };
    const LabelCase cases[] = {
        {0x2907, 40, "ATT_EXTERNAL_REPORT_REFERENCE"}, {0x2A06, 40, "ATT_ALERT_LEVEL"},
        {0x2A07, 40, "ATT_TX_POWER_LEVEL"},            {0x2A49, 40, "ATT_BLOOD_PRESSURE_FEATURE"},
        {0x2A51, 40, "ATT_GLUCOSE_FEATURE"},           {0x2A52, 40, "ATT_RECORD_ACCESS_CONTROL_POINT"},
        {0x2A00, 68, "ATT_DEVICE_NAME"},               {0x2AA8, 68, "ATT_CGM_FEATURESS"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a label left by an earlier case could satisfy the check for a later one.
        log.Clear();
        AttValueStruct s{};
        // The UUID travels low octet first: 0x2A07 is sent as 07 2A.
        const uint8_t uuid[2] = {static_cast<uint8_t>(c.uuid), static_cast<uint8_t>(c.uuid >> 8)};
        db->OctetToAttValueStruct(2, uuid, 4, kValue, &s);
        EXPECT_TRUE(log.Has(c.category, 8, c.label));
        // The Device Name case leaves a text owned by the structure, so the loop gives back each
        // structure; for the other rows there is nothing to free.
        ReleaseAttValueStruct(&s);
    }
    log.Clear();
    AttValueStruct s{};
    // The literal holds the octets 22 34, which read low octet first as 0x3422.
    db->OctetToAttValueStruct(2, reinterpret_cast<const uint8_t*>("\x22\x34"), 4, kValue, &s);
    EXPECT_EQ(log.CountLevel(8), 0) << "the placeholder writes no label";
}

// One structure decoded into again and again, given back after each decode
// but never cleared: only the Device Name decode leaves a text to give back,
// so no later decode (whatever its header or union then hold) has a stale,
// constant or made-up pointer freed.
TEST_F(Dispatch, ReusedStructureGivesBackOnlyTheDecodersText) {
    // One decode of a sequence together with the result and text ownership expected straight after
    // it.
    struct Step {
        const char* what;
        int32_t uuidLength;
        std::vector<uint8_t> uuid;  // empty: a null UUID pointer
        std::vector<uint8_t> value;
        int32_t result;
        bool ownsText;
    };
    // The one step that leaves an owned text; the sequences put it before others so that a pointer
    // to already released text could linger in the union.
    const Step name{"Device Name", 2, {0x00, 0x2A}, {'a', 'b', 'c'}, codec::kDecodeDone, true};
    const Step nullUuid{"null UUID", 2, {}, {1, 2}, codec::kDecodeDone, false};
    // The refusal still writes 0x2A00 into the header. Were ownership judged by the header alone,
    // the release after this step would treat whatever the union holds as a Device Name pointer.
    const Step badLength{"4-octet UUID naming 0x2A00", 4, {0x00, 0x2A, 0, 0}, {5}, codec::kDecodeBadUuidLength, false};
    // Placed before the bad-length step in one sequence, so that the header then names Device Name
    // over whatever this decode left in the union instead of a text pointer.
    const Step battery{"Battery Level", 2, {0x19, 0x2A}, {0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B},
                       codec::kDecodeDone, false};
    const Step uuid128{"128-bit UUID", 16, std::vector<uint8_t>(16, 0x2A), {7}, codec::kDecodeDone, false};
    const Step unknown{"unknown UUID", 2, {0xFF, 0xFF}, {9}, codec::kDecodeDone, false};
    const std::vector<std::vector<Step>> sequences = {
        {name, nullUuid},
        {name, badLength},
        {battery, badLength},
        {name, uuid128, name, unknown},
        {name, name, battery, nullUuid, badLength},
    };
    for (const auto& sequence : sequences) {
        // Zeroed once per sequence and not per step, so that each later decode meets what the
        // previous one left behind.
        AttValueStruct s{};
        for (const Step& step : sequence) {
            SCOPED_TRACE(step.what);
            const int32_t result = db->OctetToAttValueStruct(step.uuidLength, step.uuid.empty() ? nullptr : step.uuid.data(),
                                                             static_cast<uint16_t>(step.value.size()), step.value.data(), &s);
            EXPECT_EQ(result, step.result);
            // Ownership is checked on both sides of the release: it must match the step after the
            // decode and be gone afterwards, so a second release would find nothing to free.
            EXPECT_EQ(AttValueOwnsText(&s), step.ownsText);
            ReleaseAttValueStruct(&s);
            EXPECT_FALSE(AttValueOwnsText(&s));
        }
    }
}

// Ownership is a mark on the structure and is not deduced from the UUID or from a non-null
// pointer. Here the header says Device Name and the pointer is set, but it points at a local
// array, so freeing it would corrupt the heap.
TEST_F(Dispatch, OnlyAMarkedTextIsGivenBack) {
    char literal[] = "not from the heap";
    AttValueStruct s{};
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = 0x2A00;
    s.value.deviceName.name = literal;
    ReleaseAttValueStruct(&s);
    EXPECT_EQ(s.value.deviceName.name, literal) << "an unmarked text is the caller's";

    // A copy that takes a text of its own marks itself.
    s.value.deviceName.name = new char[2]{'x', '\0'};
    // Setting the mark hands the array to ReleaseAttValueStruct, which from then on is responsible
    // for freeing it. It also nulls the pointer and drops the mark.
    SetAttValueOwnsText(&s, true);
    ReleaseAttValueStruct(&s);
    EXPECT_EQ(s.value.deviceName.name, nullptr);
    EXPECT_FALSE(AttValueOwnsText(&s));
    // A null structure may be queried and counts as owning nothing.
    EXPECT_FALSE(AttValueOwnsText(nullptr));
}

// The three pointers are nulled one at a time and all share one message. Draining between calls
// ties one event to each call; a single drain at the end could not tell three single events from
// an uneven spread.
TEST_F(Dispatch, EncoderNullPointersPostOneEvent) {
    AttValueStruct s{};
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = 0x2A06;
    uint8_t out[512];
    uint32_t count = 0;
    const std::string text = "AttValueStructToOctet. Struct value pointer or octet pointer is NULL.";
    EXPECT_EQ(db->AttValueStructToOctet(nullptr, out, &count), codec::kEncodeNothing);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{text});
    EXPECT_EQ(db->AttValueStructToOctet(&s, nullptr, &count), codec::kEncodeNothing);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{text});
    EXPECT_EQ(db->AttValueStructToOctet(&s, out, nullptr), codec::kEncodeNothing);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{text});
    // The log line carries a prefix that the event text does not have.
    EXPECT_TRUE(log.Has(68, 4, "DatabaseHelper: " + text));
}

// When nothing is stored the caller gets kEncodeNothing and its count is left as it was, so the
// return code is the thing to test, not the count. The cases reach this result by different
// routes: a 128-bit header, a UUID with no encoder case, and a case that writes a label but has no
// encoder.
TEST_F(Dispatch, NothingEncodedIsReportedDistinctly) {
    struct NothingCase {
        const char* name;
        uint32_t format;
        uint16_t uuid;
        const char* label;  // level-8 line expected, or null
    };
    const NothingCase cases[] = {
        {"128-bit header", kUuidFormat128, 0x2A06, nullptr},
        {"appearance has no encoder", kUuidFormat16, 0x2A01, "default"},
        {"unknown UUID", kUuidFormat16, 0x1234, "default"},
        {"label only", kUuidFormat16, 0x2A53, "ATT_RSC_MEASUREMENT"},
    };
    for (const NothingCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        AttValueStruct s{};
        s.format = c.format;
        s.gatt_uuid16.uuid16 = c.uuid;
        uint8_t out[512];
        // A non-zero start value exposes an encoder path that resets the count to 0 before giving
        // up.
        uint32_t count = 33;
        EXPECT_EQ(db->AttValueStructToOctet(&s, out, &count), codec::kEncodeNothing);
        EXPECT_EQ(count, 33u);
        if (c.label) {
            EXPECT_TRUE(log.Has(68, 8, c.label));
        }
        EXPECT_TRUE(log.Has(68, 2, "AttValueStructToOctet()"));
    }
}

// A row keeps separate labels for the two directions. For 0x2AA8 the decoder logs
// ATT_CGM_FEATURESS, as checked above, while the encoder label is ATT_CGM_FEATURE, so the two must
// not be merged into one field.
TEST_F(Dispatch, EncoderLabelsDifferForFourUuids) {
    const std::pair<uint16_t, const char*> expected[] = {
        {0x2A7F, "ATT_AEROBIC_THRESHOLD"},
        {0x2A83, "ATT_ANAEROBIC_THRESHOLD"},
        {0x2A9A, "ATT_MULTIUSER_INDEX"},
        {0x2AA8, "ATT_CGM_FEATURE"},
    };
    for (const auto& [uuid, label] : expected) {
        const codec::DispatchRow* row = codec::FindDispatchRow(uuid);
        // Stops the test on a missing row, since the next line dereferences it.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->encodeLabel, label);
    }
    // Table 1 encoder cases write no label, but for a few.
    EXPECT_EQ(codec::FindDispatchRow(0x2803)->encodeLabel, nullptr);
    EXPECT_STREQ(codec::FindDispatchRow(0x2A38)->encodeLabel, "ATT_BODY_SENSOR_LOCATION");
}

// A result of -1 means that no fixed length is known, which is a normal answer for texts, unknown
// UUIDs and 128-bit UUIDs. UUIDs are given low octet first, so 2B 2A is 0x2A2B with length 10. The
// characteristic declaration counts 1 octet of properties, 2 of handle and 2 of a 16-bit type,
// giving 5.
TEST_F(Dispatch, FixedValueLengths) {
    struct LengthCase {
        const char* name;
        std::vector<uint8_t> uuid;
        int32_t uuidLength;
        int32_t length;
    };
    const LengthCase cases[] = {
        {"current time", {0x2B, 0x2A}, 2, 10},
        {"primary service", {0x00, 0x28}, 2, 2},
        {"device name has none", {0x00, 0x2A}, 2, -1},
        {"unknown", {0x34, 0x12}, 2, -1},
        {"any 128-bit UUID", std::vector<uint8_t>(16, 0), 16, -1},
        {"cycling power feature", {0x65, 0x2A}, 2, 4},
        {"ln feature", {0x6A, 0x2A}, 2, 4},
        {"body composition feature", {0x9B, 0x2A}, 2, 4},
        {"weight scale feature", {0x9E, 0x2A}, 2, 4},
        {"date time", {0x08, 0x2A}, 2, 7},
        {"date of birth", {0x85, 0x2A}, 2, 4},
        {"characteristic (16-bit form)", {0x03, 0x28}, 2, 5},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db->GetValueLengthByUUID(c.uuid.data(), c.uuidLength), c.length);
    }
    // Having no fixed length is not an error and must stay silent; the next test covers the -1
    // results that do post.
    EXPECT_TRUE(DrainEvents().empty());
}

// Misuse also returns -1, so the event is what separates it from an unknown length. The four-octet
// UUID begins with 00 28, which has length 2 in its proper form, yet the wrong size alone refuses
// it.
TEST_F(Dispatch, ValueLengthErrorsPostEvents) {
    EXPECT_EQ(db->GetValueLengthByUUID(nullptr, 2), -1);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"GetValueLengthByUUID(), pUUID is NULL."});
    EXPECT_TRUE(log.Has(68, 4, "CdbInterface::GetValueLengthByUUID(), pUUID is NULL."));
    const uint8_t uuid[4] = {0x00, 0x28, 0, 0};
    EXPECT_EQ(db->GetValueLengthByUUID(uuid, 4), -1);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"GetValueLengthByUUID(), UUID size passed in is not correct."});
}

// Counts the rows whose length is zero or more, negative meaning none. Adding or removing a fixed
// length in the table requires changing this number too.
TEST_F(Dispatch, TableHasOneHundredAndOneFixedLengths) {
    int lengths = 0;
    for (const codec::DispatchRow& row : codec::DispatchRows()) lengths += row.fixedLength >= 0 ? 1 : 0;
    EXPECT_EQ(lengths, 101);
}

// Pins the table's totals and the rules its rows keep. A row without the decode or encode flag has
// no converter for that direction, and without the encode flag no encoder label either. The totals
// catch a row lost or added by accident, so a deliberate change to the table has to update them.
TEST(DispatchTable, CaseCountsAndInvariants) {
    int decodeCases = 0, encodeCases = 0, labelOnly = 0;
    std::set<uint16_t> seen;
    for (const codec::DispatchRow& row : codec::DispatchRows()) {
        SCOPED_TRACE(row.uuid);
        // The insert reports false for a UUID already seen, so a duplicate row is named by the
        // trace.
        EXPECT_TRUE(seen.insert(row.uuid).second) << "UUIDs are unique";
        // The flags are bits and are tallied independently, since one row may carry more than one
        // of them.
        decodeCases += (row.cases & codec::kDecodeCase) ? 1 : 0;
        encodeCases += (row.cases & codec::kEncodeCase) ? 1 : 0;
        labelOnly += (row.cases & codec::kLabelOnly) ? 1 : 0;
        if (!(row.cases & codec::kDecodeCase)) {
            EXPECT_EQ(row.decoder, nullptr);
        }
        if (!(row.cases & codec::kEncodeCase)) {
            EXPECT_EQ(row.encoder, nullptr);
            EXPECT_EQ(row.encodeLabel, nullptr);
        }
        // Such rows only write a line: they hold no converter in either direction and use the same
        // text for both.
        if (row.cases & codec::kLabelOnly) {
            EXPECT_EQ(row.decoder, nullptr);
            EXPECT_EQ(row.encoder, nullptr);
            EXPECT_STREQ(row.decodeLabel, row.encodeLabel);
        }
        // The category means something only where there is a label to write, so rows without one
        // are not held to the two values.
        if (row.decodeLabel != nullptr) {
            EXPECT_TRUE(row.decodeCategory == 68 || row.decodeCategory == 40);
        }
    }
    // 176 decoder cases plus Date of Birth; 149 encoder cases, 4 of them label only.
    EXPECT_EQ(decodeCases, 177);
    EXPECT_EQ(encodeCases, 149);
    EXPECT_EQ(labelOnly, 4);
}

// Every op of every converter stays inside the union, and array copies inside
// their member.
TEST(DispatchTable, EveryOpStaysInsideTheUnion) {
    // A set, because several rows may share a converter and one check of each program is enough.
    std::set<const codec::Converter*> converters;
    for (const codec::DispatchRow& row : codec::DispatchRows()) {
        if (row.decoder) converters.insert(row.decoder);
        if (row.encoder) converters.insert(row.encoder);
    }
    // Added by hand so that the fallback octet form is checked whether or not a row refers to it.
    converters.insert(&codec::formats::kConvertValueOctetString);
    for (const codec::Converter* converter : converters) {
        SCOPED_TRACE(converter->name);
        // The callback captures nothing and ignores its context pointer, which is why null is
        // passed as the last argument.
        codec::ForEachOp(
            converter->program,
            [](void*, const codec::FieldOp& op) {
                EXPECT_LE(op.off + op.width, codec::kValueUnionOctets);
                // For this kind the argument is a second extent measured from the same offset, so
                // it needs its own bound besides the width.
                if (op.kind == codec::OpKind::kFieldZx) {
                    EXPECT_LE(op.off + op.arg, codec::kValueUnionOctets);
                }
                if (op.kind == codec::OpKind::kOctets) {
                    EXPECT_LE(op.countOff + op.countWidth, codec::kValueUnionOctets);
                    // A one-octet count can express at most 255 elements. A width of 510 with
                    // elements of 2 octets gives 255 and passes; 512 would give 256 and fail. An
                    // argument of 0 is taken as 1, which avoids dividing by zero.
                    if (op.countWidth == 1) {
                        EXPECT_LE(op.width / (op.arg ? op.arg : 1), 255);
                    }
                }
            },
            nullptr);
    }
}

TEST(CodecLog, LinesReachTheHostLogWithoutAnObserver) {
    common::test::Reset();  // capture on, no log files
    // With no observer installed, lines go to the host log, whose capture the reset above has
    // switched on.
    codec::SetLogObserver(nullptr, nullptr);
    CdbInterface* db = CdbInterface::GetInstance("codecs-host-log");
    AttValueStruct s{};
    const uint8_t uuid[2] = {0x07, 0x29};
    const uint8_t value[2] = {0x19, 0x2A};
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 2, value, &s), codec::kDecodeDone);
    EXPECT_TRUE(common::test::HasLogLine(68, 1, "OctetToAttValueStruct(v_length = 2)"));
    EXPECT_TRUE(common::test::HasLogLine(40, 8, "ATT_EXTERNAL_REPORT_REFERENCE"));
    EXPECT_TRUE(common::test::HasLogLine(68, 2, "OctetToAttValueStruct()"));
    // Installs an observer again, so the null setting does not carry over into tests that run
    // later in this process.
    codec::SetLogObserver(&codec_test::DropLine, nullptr);
}

TEST(ServiceNames, KnownAndUnknown) {
    EXPECT_EQ(GetServiceNameByUuid(0x1800), "GAP");
    EXPECT_EQ(GetServiceNameByUuid(0x18FF), "Indoor Positioning");
    EXPECT_EQ(GetServiceNameByUuid(0x7F10), "HTTP Proxy");
    EXPECT_EQ(GetServiceNameByUuid(0x181E), "Bond Management");
    EXPECT_EQ(GetServiceNameByUuid(0x1810), "Unknown");
    // Created after the lookups above, so that the lines checked below come from the one call that
    // follows.
    codec_test::LogRecorder log;
    GetServiceNameByUuid(0x180F);
    EXPECT_TRUE(log.Has(68, 1, "GetServiceNameByUuid(ServiceUuid=180F)"));
    EXPECT_TRUE(log.Has(68, 2, "GetServiceNameByUuid()"));
}

}  // namespace
