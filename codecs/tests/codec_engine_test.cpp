// The engine's ops on small programs shaped like the family formats:
// flag-selected fields, a flag-chosen width, counted copies, op-code and
// length switches, and the encoder's count and bound rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/codec_engine.h"
#include "codecs/tests/codec_test_support.h"
#include "platform/common/log_handler.h"

namespace {

using namespace codec;
using codec_test::EventRecorder;
using codec_test::Hex;

// A scratch member: flags, a 16-bit field, an 8-bit field, a 32-bit field,
// an operand of 18 octets with an 8-bit count.
struct Scratch {
    // The ops address these fields by offset and width, so the padding the compiler puts between
    // them never appears in a value: a two-octet field follows the flags octet directly on the air
    // although it is aligned in the structure.
    uint8_t flags;
    uint16_t a;
    uint8_t b;
    uint32_t c;
    uint8_t operand[18];
    uint8_t operandCount;
};

// The structure is not cleared here, so whatever the caller filled it with stays in fields the
// program does not store. Several tests depend on that to tell an untouched field from a zeroed
// one.
int32_t DecodeWith(const Converter& conv, const std::vector<uint8_t>& v, AttValueStruct& s) {
    EventRecorder events;
    return Decode(conv, v.size(), v.data(), &s, events.Sink());
}
// The text covers out from octet 0 up to the final count, so it equals the encoded value when
// start is 0. A result other than expect is recorded but does not stop the test.
std::string EncodeWith(const Converter& conv, const AttValueStruct& s, uint32_t start = 0,
                       EncodeResult expect = EncodeResult::kWritten) {
    uint8_t out[kMaxValueOctets];
    uint32_t count = start;
    EventRecorder events;
    EXPECT_EQ(Encode(conv, &s, out, &count, events.Sink()), expect);
    return Hex(out, count);
}
// Valid only for programs whose offsets are relative to the start of the union, as all those built
// on Scratch are.
const Scratch& View(const AttValueStruct& s) { return *reinterpret_cast<const Scratch*>(s.value.octets); }

// Flags, then a: bit 0x01, b: bit 0x02, c: bit 0x04, in that order.
constexpr FieldOp kFlagged[] = {
    Flags(KV_MEMBER(Scratch, flags)),
    IfSet(Field(KV_MEMBER(Scratch, a)), 0x01),
    IfSet(Field(KV_MEMBER(Scratch, b)), 0x02),
    IfSet(Field(KV_MEMBER(Scratch, c)), 0x04),
};
const Converter kFlaggedConv{"flagged", nullptr, nullptr, kFlagged, 0, kCountAdd};

TEST(CodecEngine, FlagSelectedFieldsInBitOrder) {
    struct Row {
        std::vector<uint8_t> value;
        uint16_t a;
        uint8_t b;
        uint32_t c;
    };
    // 0xEE marks a field that must keep its fill. In the third row flags 0x06 skip a, so 0x77 goes
    // to b and 01 02 03 04 become c = 0x04030201, low octet first.
    const Row rows[] = {
        {{0x00}, 0xEEEE, 0xEE, 0xEEEEEEEE},
        {{0x01, 0x34, 0x12}, 0x1234, 0xEE, 0xEEEEEEEE},
        {{0x06, 0x77, 0x01, 0x02, 0x03, 0x04}, 0xEEEE, 0x77, 0x04030201},
        {{0x07, 0x34, 0x12, 0x77, 0x01, 0x02, 0x03, 0x04}, 0x1234, 0x77, 0x04030201},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Hex(r.value));
        AttValueStruct s;
        std::memset(&s, 0xEE, sizeof s);
        EXPECT_EQ(DecodeWith(kFlaggedConv, r.value, s), 0);
        EXPECT_EQ(View(s).a, r.a);
        EXPECT_EQ(View(s).b, r.b);
        EXPECT_EQ(View(s).c, r.c);
        // Encoding reads the flags just decoded, so the fields still holding 0xEE are left out and
        // the original octets come back.
        EXPECT_EQ(EncodeWith(kFlaggedConv, s), Hex(r.value)) << "symmetric by construction";
    }
}

TEST(CodecEngine, CountAddModeAddsToTheCallersCount) {
    AttValueStruct s{};
    reinterpret_cast<Scratch*>(s.value.octets)->flags = 0x02;
    uint8_t out[kMaxValueOctets];
    uint32_t count = 10;
    EventRecorder events;
    ASSERT_EQ(Encode(kFlaggedConv, &s, out, &count, events.Sink()), EncodeResult::kWritten);
    // Flags 0x02 select b alone: one flags octet and one for b, added to the starting 10.
    EXPECT_EQ(count, 12u);
}

// The heart-rate shape: flag 0x01 picks a 16-bit or an 8-bit zero-extended field.
constexpr FieldOp kWidthByFlag[] = {
    Flags(KV_MEMBER(Scratch, flags)),
    IfSet(Field(KV_MEMBER(Scratch, a)), 0x01),
    IfClear(FieldZx(offsetof(Scratch, a), 1, sizeof(uint16_t)), 0x01),
    Field(KV_MEMBER(Scratch, b)),
};
const Converter kWidthConv{"width", nullptr, nullptr, kWidthByFlag};

TEST(CodecEngine, FlagChoosesTheFieldWidth) {
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    DecodeWith(kWidthConv, {0x01, 0x48, 0x01, 0x10}, s);
    EXPECT_EQ(View(s).a, 0x0148);
    EXPECT_EQ(View(s).b, 0x10);
    // The structure is reused on purpose: a still holds 0x0148, so reading 0x0048 proves that the
    // one-octet form clears the upper octet.
    DecodeWith(kWidthConv, {0x00, 0x48, 0x10}, s);
    EXPECT_EQ(View(s).a, 0x0048);
    EXPECT_EQ(View(s).b, 0x10);
    EXPECT_EQ(EncodeWith(kWidthConv, s), "00 48 10");
}

// An op code, then by op code: 1 copies the rest (counted); 3 one octet;
// anything else a line in category 52.
constexpr FieldOp kRestOperand[] = {
    Octets(offsetof(Scratch, operand), sizeof(Scratch::operand), KV_MEMBER(Scratch, operandCount)),
};
// No count is stored for this form; operandCount keeps its earlier content.
constexpr FieldOp kOneOperand[] = {Field(offsetof(Scratch, operand), 1)};
constexpr FieldOp kNothing[] = {Note(kvlog::kEngine, kvlog::kDetail, "Nothing to display, length = %d")};
// Each case is an inclusive range of selector values followed by the program to run.
constexpr Case kOpCases[] = {{1, 1, kRestOperand}, {3, 3, kOneOperand}};
constexpr Switch kByOpCode{Selector::kMember, offsetof(Scratch, flags), 1, 0, kOpCases, kNothing};
// The op code must be stored before the switch, because the switch selects on the member in the
// structure and not on the value's octets.
constexpr FieldOp kControlPoint[] = {Field(KV_MEMBER(Scratch, flags)), SwitchOn(&kByOpCode)};
const Converter kControlPointConv{"control point", nullptr, nullptr, kControlPoint};

TEST(CodecEngine, OpCodeSwitchAndCountedRest) {
    codec_test::LogRecorder log;
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    // Five octets less the op code leave four, which is the count the encoder later uses to write
    // the operand back.
    DecodeWith(kControlPointConv, {0x01, 0x10, 0x27, 0x00, 0x00}, s);
    EXPECT_EQ(View(s).operandCount, 4);
    EXPECT_EQ(Hex(View(s).operand, 4), "10 27 00 00");
    EXPECT_EQ(EncodeWith(kControlPointConv, s), "01 10 27 00 00");

    DecodeWith(kControlPointConv, {0x01}, s);
    EXPECT_EQ(View(s).operandCount, 0) << "an empty operand, never a wrapped length";

    // 39 octets follow the op code, more than the 18 the operand holds.
    std::vector<uint8_t> longValue(40, 0x55);
    longValue[0] = 0x01;
    DecodeWith(kControlPointConv, longValue, s);
    EXPECT_EQ(View(s).operandCount, 18) << "the copy stops at the member and counts what it kept";

    // Op code 2 matches neither case, so the default program runs and formats its line with the
    // whole value length, 1.
    DecodeWith(kControlPointConv, {0x02}, s);
    EXPECT_TRUE(log.Has(52, 8, "Nothing to display, length = 1"));
}

TEST(CodecEngine, EmptyValueReadsZerosWithOneErrorLine) {
    codec_test::LogRecorder log;
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    // The missing op code is read as 0 over the 0xEE fill, and the decode still returns 0; the
    // shortage shows only in the log line, which begins with the converter's name.
    EXPECT_EQ(DecodeWith(kControlPointConv, {}, s), 0);
    EXPECT_EQ(View(s).flags, 0);
    EXPECT_TRUE(log.Has(68, 4, "control point short value, length = 0"));
}

// A length switch with a silent default (the zone-limit and CGM-status shape).
constexpr FieldOp kFour[] = {Field(offsetof(Scratch, c), 4)};
constexpr Case kLengthCases[] = {{4, 4, kFour}, {6, 7, kFour}};
// Selects on the value's length; the empty default program means other lengths store nothing and
// need no line.
constexpr Switch kByLength{Selector::kLength, 0, 0, 0, kLengthCases, {}};
constexpr FieldOp kLengthSwitch[] = {SwitchOn(&kByLength)};
const Converter kLengthConv{"length", nullptr, nullptr, kLengthSwitch};

TEST(CodecEngine, LengthSwitchStoresOnlyAtItsLengths) {
    AttValueStruct s;
    std::memset(&s, 0xEE, sizeof s);
    DecodeWith(kLengthConv, {1, 2, 3}, s);
    EXPECT_EQ(View(s).c, 0xEEEEEEEE);
    // Length 7 falls in the 6 to 7 case, whose program reads only the first four octets and leaves
    // the other three unread.
    DecodeWith(kLengthConv, {1, 2, 3, 4, 5, 6, 7}, s);
    EXPECT_EQ(View(s).c, 0x04030201u);
}

// A position check after flagged fields (the pulse-oximetry shape).
constexpr FieldOp kChecked[] = {
    Flags(KV_MEMBER(Scratch, flags)),
    IfSet(Field(KV_MEMBER(Scratch, a)), 0x01),
    CheckConsumed("length %d, position %d"),
};
const Converter kCheckedConv{"checked", nullptr, nullptr, kChecked};

TEST(CodecEngine, ConsumedCheckReportsTheMismatch) {
    codec_test::LogRecorder log;
    AttValueStruct s{};
    // Flags and a take 1 + 2 = 3 octets of the 6, so the check reports both numbers. At exactly
    // three octets, below, it logs no error.
    DecodeWith(kCheckedConv, {0x01, 0x34, 0x12, 0x00, 0x00, 0x00}, s);
    EXPECT_EQ(View(s).a, 0x1234);
    EXPECT_TRUE(log.Has(68, 4, "length 6, position 3"));
    log.Clear();
    DecodeWith(kCheckedConv, {0x01, 0x34, 0x12}, s);
    EXPECT_EQ(log.CountLevel(4), 0);
}

// 16-bit elements with the odd octet kept but not counted (the boot-report shape).
struct Elements {
    // 600 octets, wider than the 512 an encoded value may have, so a decoded member can hold more
    // than the encoder accepts.
    uint16_t items[300];
    // Counts elements, not octets, and needs 16 bits to hold a count such as 280.
    uint16_t count;
};
constexpr FieldOp kElements[] = {
    Octets(offsetof(Elements, items), sizeof(Elements::items), KV_MEMBER(Elements, count), 2, kOptKeepTail),
};
const Converter kElementsConv{"elements", nullptr, nullptr, kElements, 0, kCountAdd};

TEST(CodecEngine, CountedElementsWiderThan255) {
    // 561 octets: 280 whole elements and one left over, which lands in the low octet of
    // items[280].
    std::vector<uint8_t> v(2 * 280 + 1);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
    AttValueStruct s{};
    DecodeWith(kElementsConv, v, s);
    const auto& e = *reinterpret_cast<const Elements*>(s.value.octets);
    EXPECT_EQ(e.count, 280);
    EXPECT_EQ(e.items[280] & 0xFF, v.back()) << "the odd octet is stored";
    uint8_t out[kMaxValueOctets];
    uint32_t count = 0;
    EventRecorder events;
    EXPECT_EQ(Encode(kElementsConv, &s, out, &count, events.Sink()), EncodeResult::kTooLong)
        << "560 octets cannot be cut to 512";
    // A refused value leaves the caller's count as it was and posts a single event.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(events.texts, std::vector<std::string>{kTooLongEvent});
}

// The function name is logged on entry, and the message is the one reported when the buffer check
// fails.
const Converter kChecking{"checking", "AttCheckingToOctet()", "AttCheckingToOctet()", kFlagged, 0, kCheckBuffer,
                          "Please pass in a valid octet pointer.", "Please pass in a valid octet pointer."};

TEST(CodecEngine, NullBufferIsRefusedWithoutAnExitLine) {
    codec_test::LogRecorder log;
    AttValueStruct s{};
    uint32_t count = 9;
    EventRecorder events;
    EXPECT_EQ(Encode(kChecking, &s, nullptr, &count, events.Sink()), EncodeResult::kNullBuffer);
    // The refusal comes before the count is touched, so the caller's 9 survives.
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(events.texts, std::vector<std::string>{"Please pass in a valid octet pointer."});
    EXPECT_TRUE(log.Has(68, 4, "Please pass in a valid octet pointer."));
    EXPECT_TRUE(log.Has(68, 1, "AttCheckingToOctet()"));
    // Level 1 marks entry and level 2 exit; the early return skips the second.
    EXPECT_FALSE(log.Has(68, 2, "AttCheckingToOctet()"));
}

}  // namespace
