// The codec engine: a value format is a Program, a short list of FieldOps
// that one interpreter runs in either direction.
//
//  - Decoding reads the value through a bounded reader: it never reads past
//    the value's n octets. A fixed field that the value does not fully hold
//    gets its missing octets as zero, and the converter writes one level-4
//    line ("<name> short value, length = n"); the result is unchanged.
//  - Encoding writes through a bounded writer: never past kMaxValueOctets of
//    output. Texts stop at the bound; any other field that does not fit makes
//    the whole encoding fail (nothing is counted, one error event is posted).
//  - Member accesses stay inside the union; copies into arrays stop at the
//    array's capacity, and the count stored is the count of what was kept.
//
// A Converter wraps a Program with what the callers observe: the entry and
// exit log texts, whether the count is set or added to, the null-buffer
// rule and the fixed length the length-less calling forms read.
//
// Ops (offsets are member offsets from the start of the union):
//   Field(off, w)            w octets <-> the member field
//   FieldZx(off, w, mw)      w octets <-> a wider member field (zero-extended)
//   Bool(off)                one octet; decoding stores 1 for any non-zero
//   Flags(off, w)            a Field whose value also loads the flag register
//   IfSet(op, mask)          op runs only when flags & mask (IfClear: when 0)
//   Text(off, cap)           rest of the value as a zero-terminated text
//   Octets(off, cap, cOff, cW, elem)  rest of the value as elements of elem
//                            octets, their number stored in the cW-octet count
//   Uuid16/Uuid128(off)      an AttUuid at off: format 1 and 2 octets, or
//                            format 2 and up to 16 octets of the 128-bit view
//   UuidOut(off)             encoding: the AttUuid as UUIDToOctet writes it
//   Const(off, bytes, w)     decoding stores a constant
//   SwitchOn(&switch)        runs the case whose key range holds the value
//                            length or a member field (op code, condition)
//   Refuse(result, text)     decoding stops with result, nothing more stored
//   Note(cat, level, text)   decoding logs text with the value length
//   CheckConsumed(text)      decoding logs text (n, position) if position != n
//   Call(&hook)              a hand-written step
//
// THREAD-SAFETY: programs are constants; every run keeps its state on the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/att_value_struct.h"

namespace codec {

// Where converters post their database error events (module 5, op 0xFF).
struct ErrorSink {
    void (*post)(void* context, const char* text) = nullptr;
    void* context = nullptr;
    void Post(const char* text) const {
        if (post != nullptr) post(context, text);
    }
};

enum class OpKind : uint8_t {
    kField,
    kFieldZx,
    kBool,
    kFlags,
    kText,
    kOctets,
    kUuid16,
    kUuid128,
    kUuidOut,
    kConst,
    kSwitch,
    kRefuse,
    kNote,
    kCheckConsumed,
    kHook,
};

enum class When : uint8_t { kAlways, kFlagSet, kFlagClear };

inline constexpr uint8_t kOptKeepTail = 0x01;  // Octets: keep a partial last element

struct Switch;
struct Hook;

struct FieldOp {
    OpKind kind = OpKind::kField;
    When when = When::kAlways;
    uint8_t countWidth = 0;  // Octets: width of the count field (0: none)
    uint8_t opt = 0;
    uint16_t off = 0;        // member offset
    uint16_t width = 0;      // value octets of a field, or the capacity of an array
    uint16_t arg = 0;        // FieldZx: member width; Octets: element width; Refuse: result; Note: category
    uint16_t countOff = 0;   // Octets: count field offset
    uint8_t level = 0;       // Note: level
    uint32_t mask = 0;       // flag mask tested by `when`
    const void* ext = nullptr;  // Switch*, Hook*, constant octets or a log text
};

using Program = std::span<const FieldOp>;

struct Case {
    uint32_t lo;
    uint32_t hi;
    Program program;
};

enum class Selector : uint8_t { kLength, kMember };

struct Switch {
    Selector selector;
    uint16_t off;   // kMember: member field offset
    uint8_t width;  // kMember: member field width
    uint32_t mask;  // kMember: applied to the field (0: none)
    std::span<const Case> cases;
    Program otherwise;
};

// ----- state seen by hooks -----

struct DecodeState {
    const uint8_t* v;
    std::size_t n;
    std::size_t pos;
    uint8_t* member;   // the union's octets
    uint32_t flags;
    bool shortRead;
    const ErrorSink* sink;
    bool ownsText = false;  // a hook stored a heap text the structure now owns

    std::size_t Remaining() const { return pos < n ? n - pos : 0; }
    // Copies w octets at the position into dst; octets past the value are 0.
    void Read(uint8_t* dst, std::size_t w);
};

struct EncodeState {
    const uint8_t* member;
    uint8_t* out;
    std::size_t pos;
    uint32_t flags;
    bool overflow;
    const ErrorSink* sink;

    std::size_t Room() const { return pos < kMaxValueOctets ? kMaxValueOctets - pos : 0; }
    // Appends w octets; marks overflow (and writes nothing) when they do not fit.
    void Write(const uint8_t* src, std::size_t w);
};

struct Hook {
    int32_t (*decode)(DecodeState&);  // result 0 or a refusal; null: nothing
    void (*encode)(EncodeState&);     // null: nothing
};

// ----- op builders -----

constexpr FieldOp Field(std::size_t off, std::size_t w) {
    FieldOp op;
    op.kind = OpKind::kField;
    op.off = static_cast<uint16_t>(off);
    op.width = static_cast<uint16_t>(w);
    return op;
}
constexpr FieldOp FieldZx(std::size_t off, std::size_t w, std::size_t memberWidth) {
    FieldOp op = Field(off, w);
    op.kind = OpKind::kFieldZx;
    op.arg = static_cast<uint16_t>(memberWidth);
    return op;
}
constexpr FieldOp Bool(std::size_t off) {
    FieldOp op = Field(off, 1);
    op.kind = OpKind::kBool;
    return op;
}
constexpr FieldOp Flags(std::size_t off, std::size_t w) {
    FieldOp op = Field(off, w);
    op.kind = OpKind::kFlags;
    return op;
}
constexpr FieldOp IfSet(FieldOp op, uint32_t mask) {
    op.when = When::kFlagSet;
    op.mask = mask;
    return op;
}
constexpr FieldOp IfClear(FieldOp op, uint32_t mask) {
    op.when = When::kFlagClear;
    op.mask = mask;
    return op;
}
constexpr FieldOp Text(std::size_t off, std::size_t capacity) {
    FieldOp op = Field(off, capacity);
    op.kind = OpKind::kText;
    return op;
}
constexpr FieldOp Octets(std::size_t off, std::size_t capacity, std::size_t countOff, std::size_t countWidth,
                         std::size_t elementWidth = 1, uint8_t opt = 0) {
    FieldOp op = Field(off, capacity);
    op.kind = OpKind::kOctets;
    op.countOff = static_cast<uint16_t>(countOff);
    op.countWidth = static_cast<uint8_t>(countWidth);
    op.arg = static_cast<uint16_t>(elementWidth);
    op.opt = opt;
    return op;
}
constexpr FieldOp Uuid16(std::size_t off) {
    FieldOp op = Field(off, sizeof(AttUuid));
    op.kind = OpKind::kUuid16;
    return op;
}
constexpr FieldOp Uuid128(std::size_t off) {
    FieldOp op = Field(off, sizeof(AttUuid));
    op.kind = OpKind::kUuid128;
    return op;
}
constexpr FieldOp UuidOut(std::size_t off) {
    FieldOp op = Field(off, sizeof(AttUuid));
    op.kind = OpKind::kUuidOut;
    return op;
}
constexpr FieldOp Const(std::size_t off, const void* bytes, std::size_t w) {
    FieldOp op = Field(off, w);
    op.kind = OpKind::kConst;
    op.ext = bytes;
    return op;
}
constexpr FieldOp SwitchOn(const Switch* sw) {
    FieldOp op;
    op.kind = OpKind::kSwitch;
    op.ext = sw;
    return op;
}
constexpr FieldOp Refuse(int32_t result, const char* logText = nullptr) {
    FieldOp op;
    op.kind = OpKind::kRefuse;
    op.arg = static_cast<uint16_t>(result);
    op.ext = logText;
    return op;
}
constexpr FieldOp Note(int category, int level, const char* text) {
    FieldOp op;
    op.kind = OpKind::kNote;
    op.arg = static_cast<uint16_t>(category);
    op.level = static_cast<uint8_t>(level);
    op.ext = text;
    return op;
}
constexpr FieldOp CheckConsumed(const char* text) {
    FieldOp op;
    op.kind = OpKind::kCheckConsumed;
    op.ext = text;
    return op;
}
constexpr FieldOp Call(const Hook* hook) {
    FieldOp op;
    op.kind = OpKind::kHook;
    op.ext = hook;
    return op;
}

// A member field's offset and width, for Field(KV_MEMBER(AttPnpIdValue, vendorId)).
#define KV_MEMBER(Type, field) offsetof(Type, field), sizeof(Type::field)

// ----- converters -----

inline constexpr uint8_t kCountAdd = 0x01;        // encoder adds to the count (else sets it)
inline constexpr uint8_t kNoExitOnRefuse = 0x02;  // decoder writes no exit line after a refusal
inline constexpr uint8_t kCheckBuffer = 0x04;     // encoder logs and posts for a null buffer

struct Converter {
    const char* name;       // used in the engine's own log lines
    const char* entryText;  // level 1 (null: none)
    const char* exitText;   // level 2 (null: none)
    Program program;
    uint16_t fixedLength = 0;  // octets the length-less calling forms read
    uint8_t flags = 0;
    const char* nullBufferLog = nullptr;    // level-4 line for a null buffer
    const char* nullBufferEvent = nullptr;  // error event for a null buffer
};

inline constexpr int32_t kDecodeStored = 0;
inline constexpr int32_t kDecodeRefused = 3;

enum class EncodeResult { kWritten, kNullBuffer, kTooLong };

// Event posted when an encoding does not fit in kMaxValueOctets.
inline constexpr const char* kTooLongEvent = "AttValueStructToOctet. Encoded value is longer than 512 octets.";

// Decodes n octets at v into out's union; a null v counts as an empty value.
int32_t Decode(const Converter& converter, std::size_t n, const uint8_t* v, AttValueStruct* out,
               const ErrorSink& sink);

// Encodes in's union into out (room for kMaxValueOctets) and sets or adds to
// *count. The count is untouched unless the result is kWritten.
EncodeResult Encode(const Converter& converter, const AttValueStruct* in, uint8_t* out, uint32_t* count,
                    const ErrorSink& sink);

// Every op of a program and of its switches, depth first (for table tests).
void ForEachOp(Program program, void (*visit)(void* context, const FieldOp& op), void* context);

}  // namespace codec
