/*
 * Runs a converter's list of field operations over an attribute value, either unpacking received
 * octets into the structure's union or packing the union back into octets. Decode and Encode each
 * build a state on the stack, hand it to RunDecode or RunEncode, and turn what the state ends up
 * holding into a result, log lines and a count. The operations share that state: a position in the
 * octets, the union and a flag register that an earlier operation loads and later ones test.
 * Program order therefore matters, since a flags or selector field must come before whatever
 * depends on it. Switches recurse into sub-programs with the same state, so position and flags
 * carry on through a branch and back out.
 */
#include "codecs/codec_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/codec_log.h"
#include "platform/common/log_handler.h"

// Plain fields and octet arrays are copied with memcpy in both directions, so the union holds
// integers in wire order and only a little-endian host can use them as numbers directly.
static_assert(std::endian::native == std::endian::little,
              "members hold raw little-endian copies; a big-endian host needs swapping field ops");

namespace codec {
namespace {

constexpr std::size_t kUnion = kValueUnionOctets;

// Testing off first keeps kUnion - off from wrapping, and subtracting avoids the sum off + w. A
// width of 0 passes for any offset up to the union's end, which lets an array without a count
// field through.
bool InUnion(std::size_t off, std::size_t w) { return off <= kUnion && w <= kUnion - off; }

// Builds the number octet by octet, so 34 12 with w = 2 gives 0x1234. Only the first four octets
// count; a wider field yields its low 32 bits, and width 0 yields 0.
uint32_t LoadLe(const uint8_t* p, std::size_t w) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < w && i < 4; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}
// Keeps the low w octets of value and drops the rest without notice. At most four octets are
// written, and width 0 writes none.
void StoreLe(uint8_t* p, std::size_t w, uint32_t value) {
    for (std::size_t i = 0; i < w && i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Width 4 and above is handled apart because shifting a 32-bit 1 by 32 is undefined. Width 1 gives
// 255 and width 2 gives 65535.
uint32_t MaxForWidth(std::size_t w) { return w >= 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1u; }

// With a mask of several bits, kFlagSet needs just one of them set, while kFlagClear needs all of
// them clear. The register starts at 0, so before any flags field has been loaded an IfSet
// operation is skipped and an IfClear one runs.
bool Selected(const FieldOp& op, uint32_t flags) {
    switch (op.when) {
        case When::kAlways: return true;
        case When::kFlagSet: return (flags & op.mask) != 0;
        case When::kFlagClear: return (flags & op.mask) == 0;
    }
    return true;
}

// Both ends of a range are included and the first match wins, so the order of the cases decides
// between overlapping ranges.
const Case* FindCase(const Switch& sw, uint32_t key) {
    for (const Case& c : sw.cases)
        if (key >= c.lo && key <= c.hi) return &c;
    return nullptr;
}

// ----- decoding -----

int32_t RunDecode(Program program, DecodeState& s);

// Runs one decoding step; any result other than kDecodeStored ends the whole program. An operation
// that is not selected, or whose member range fails the bounds check, also returns kDecodeStored
// but leaves the position alone, so the next operation starts at the same octet.
int32_t DecodeOp(const FieldOp& op, DecodeState& s) {
    if (!Selected(op, s.flags)) return kDecodeStored;
    switch (op.kind) {
        case OpKind::kField:
        case OpKind::kFlags: {
            if (!InUnion(op.off, op.width)) return kDecodeStored;
            s.Read(s.member + op.off, op.width);
            // The register is loaded from the member after Read has zero-filled it, so flag octets
            // the value lacks count as clear bits and their optional fields are skipped. A second
            // flags field replaces the register rather than adding to it.
            if (op.kind == OpKind::kFlags) s.flags = LoadLe(s.member + op.off, op.width);
            return kDecodeStored;
        }
        case OpKind::kFieldZx: {
            // The bounds check uses arg, the member's width, since that is what gets written; the
            // value's width is limited by the four-octet buffer below. For example, width 3 and
            // arg 4 turn 01 02 03 into the member octets 01 02 03 00.
            if (!InUnion(op.off, op.arg) || op.width > 4) return kDecodeStored;
            uint8_t raw[4] = {};
            s.Read(raw, op.width);
            StoreLe(s.member + op.off, op.arg, LoadLe(raw, op.width));
            return kDecodeStored;
        }
        case OpKind::kBool: {
            if (!InUnion(op.off, 1)) return kDecodeStored;
            uint8_t raw = 0;
            s.Read(&raw, 1);
            s.member[op.off] = raw != 0 ? 1 : 0;
            return kDecodeStored;
        }
        case OpKind::kText: {
            // A capacity of 0 must be turned away here, because width - 1u below would wrap to a
            // huge number and there would be no room for the terminator.
            if (op.width == 0 || !InUnion(op.off, op.width)) return kDecodeStored;
            // One octet is held back for the terminating zero: with capacity 10 and 12 octets
            // left, 9 are kept and the zero goes to index 9.
            const std::size_t keep = std::min<std::size_t>(s.Remaining(), op.width - 1u);
            if (keep > 0) std::memcpy(s.member + op.off, s.v + s.pos, keep);
            s.member[op.off + keep] = 0;
            // The rest of the value counts as consumed even when the text was cut, so a following
            // CheckConsumed stays quiet. The max keeps a position that an earlier short read has
            // already moved past n.
            s.pos = std::max(s.pos, s.n);
            return kDecodeStored;
        }
        case OpKind::kOctets: {
            if (!InUnion(op.off, op.width) || !InUnion(op.countOff, op.countWidth)) return kDecodeStored;
            // An element width of 0 is taken as 1, which keeps the division below defined.
            const std::size_t element = op.arg == 0 ? 1 : op.arg;
            std::size_t keep = std::min<std::size_t>(s.Remaining(), op.width);
            const std::size_t elements = keep / element;
            // Whole elements only, unless the tail is asked for. With 7 octets left, room for 20
            // and 2-octet elements, 6 octets are copied and the count is 3; with kOptKeepTail all
            // 7 are copied and the count is still 3.
            if ((op.opt & kOptKeepTail) == 0) keep = elements * element;
            if (keep > 0) std::memcpy(s.member + op.off, s.v + s.pos, keep);
            // The count saturates instead of wrapping: 300 elements in a one-octet count field
            // store 255, where plain truncation would store 44.
            if (op.countWidth != 0)
                StoreLe(s.member + op.countOff, op.countWidth,
                        static_cast<uint32_t>(std::min<std::size_t>(elements, MaxForWidth(op.countWidth))));
            s.pos = std::max(s.pos, s.n);
            return kDecodeStored;
        }
        case OpKind::kUuid16:
        case OpKind::kUuid128:
        case OpKind::kUuidOut: {
            if (!InUnion(op.off, sizeof(AttUuid))) return kDecodeStored;
            AttUuid uuid;
            // The structure is copied out, changed and copied back, so its address in the octet
            // array needs no alignment and the parts not set below keep their earlier contents.
            std::memcpy(&uuid, s.member + op.off, sizeof uuid);
            // For kUuidOut the octets left choose the form: exactly 16 make a 128-bit UUID, and
            // any other number, such as 4, reads just the 2-octet form.
            const bool wide = op.kind == OpKind::kUuid128 || (op.kind == OpKind::kUuidOut && s.Remaining() == 16);
            if (wide) {
                // Only the octets the value holds; the rest of the view stays.
                const std::size_t keep = std::min<std::size_t>(s.Remaining(), 16);
                uuid.format = kUuidFormat128;
                if (keep > 0) std::memcpy(uuid.gatt_uuid128.uuid128, s.v + s.pos, keep);
                // Advancing by keep rather than 16 means a short 128-bit UUID neither runs past n
                // nor sets shortRead, unlike the 16-bit form, which goes through Read.
                s.pos += keep;
            } else {
                uuid.format = kUuidFormat16;
                uint8_t raw[2];
                s.Read(raw, 2);
                uuid.gatt_uuid16.uuid16 = static_cast<uint16_t>(LoadLe(raw, 2));
            }
            std::memcpy(s.member + op.off, &uuid, sizeof uuid);
            return kDecodeStored;
        }
        case OpKind::kConst:
            // Takes nothing from the value: the position stays where it is, so a constant can
            // stand anywhere in a program.
            if (InUnion(op.off, op.width)) std::memcpy(s.member + op.off, op.ext, op.width);
            return kDecodeStored;
        case OpKind::kSwitch: {
            // The cast relies on the kind and ext having been set as a pair by the builder;
            // nothing checks it at run time.
            const Switch& sw = *static_cast<const Switch*>(op.ext);
            // The default key is the length of the whole value, not what is left of it, so a
            // length switch picks the same case wherever it stands in the program.
            uint32_t key = static_cast<uint32_t>(s.n);
            if (sw.selector == Selector::kMember) {
                // The selector is read from the union, not from the value, so the operation that
                // decodes that field has to come earlier. A selector outside the union gives key
                // 0, which may still match a case.
                key = InUnion(sw.off, sw.width) ? LoadLe(s.member + sw.off, sw.width) : 0;
                if (sw.mask != 0) key &= sw.mask;
            }
            const Case* c = FindCase(sw, key);
            // The branch's result is passed on, so a refusal inside a case also stops the program
            // around the switch. When the branch completes, the operations after the switch
            // continue from the position it left.
            return RunDecode(c != nullptr ? c->program : sw.otherwise, s);
        }
        case OpKind::kRefuse:
            // The text is itself the format string, with the value length as its one argument, so
            // any conversion in it must suit a single int.
            if (op.ext != nullptr)
                Log(kvlog::kDatabase, kvlog::kError, static_cast<const char*>(op.ext), static_cast<int>(s.n));
            // The result must not be 0, because RunDecode takes 0 as stored and would go on to the
            // next operation. Members stored before the refusal keep their new contents.
            return static_cast<int32_t>(op.arg);
        case OpKind::kNote:
            Log(op.arg, op.level, static_cast<const char*>(op.ext), static_cast<int>(s.n));
            return kDecodeStored;
        case OpKind::kCheckConsumed:
            // Tests for inequality because the position can be off either way: below n when octets
            // are left over, above n after a fixed field ran short. It only logs; the result does
            // not change.
            if (s.pos != s.n)
                Log(kvlog::kDatabase, kvlog::kError, static_cast<const char*>(op.ext), static_cast<int>(s.n),
                    static_cast<int>(s.pos));
            return kDecodeStored;
        case OpKind::kHook: {
            const Hook& hook = *static_cast<const Hook*>(op.ext);
            // A hook gets the whole state, so it has to move the position itself for later
            // operations to read the right octets. A non-zero return stops the program like a
            // refusal.
            return hook.decode != nullptr ? hook.decode(s) : kDecodeStored;
        }
    }
    return kDecodeStored;
}

// Stops at the first result that is not kDecodeStored and hands it up unchanged; an empty program
// counts as stored.
int32_t RunDecode(Program program, DecodeState& s) {
    for (const FieldOp& op : program) {
        const int32_t result = DecodeOp(op, s);
        if (result != kDecodeStored) return result;
    }
    return kDecodeStored;
}

// ----- encoding -----

void RunEncode(Program program, EncodeState& s);

// The packing counterpart of DecodeOp. It returns nothing: failure to fit shows only in
// s.overflow, which RunEncode checks between operations. An operation that fails its bounds check
// adds no octets.
void EncodeOp(const FieldOp& op, EncodeState& s) {
    if (!Selected(op, s.flags)) return;
    switch (op.kind) {
        case OpKind::kField:
        case OpKind::kFlags:
        case OpKind::kBool:
            if (!InUnion(op.off, op.width)) return;
            // A Bool goes out as the member holds it, without being reduced to 0 or 1 as it is in
            // decoding.
            s.Write(s.member + op.off, op.width);
            // The flags come from the member the caller filled in, so those bits decide which
            // optional fields are written after it.
            if (op.kind == OpKind::kFlags) s.flags = LoadLe(s.member + op.off, op.width);
            return;
        case OpKind::kFieldZx: {
            if (!InUnion(op.off, op.arg) || op.width > 4) return;
            uint8_t raw[4];
            // Only the low octets go out: a 4-octet member of 0x12345678 with width 3 is written
            // as 78 56 34, and the top octet is dropped without an error.
            StoreLe(raw, op.width, LoadLe(s.member + op.off, op.arg));
            s.Write(raw, op.width);
            return;
        }
        case OpKind::kText: {
            // The bound also protects strnlen below, which stops at width when the member holds no
            // terminating zero.
            if (!InUnion(op.off, op.width)) return;
            const auto* text = reinterpret_cast<const char*>(s.member + op.off);
            // A text is cut at the output bound rather than refused.
            const std::size_t length = std::min(strnlen(text, op.width), s.Room());
            // The terminator is not sent. As length is at most Room(), this write cannot set
            // overflow.
            s.Write(s.member + op.off, length);
            return;
        }
        case OpKind::kOctets: {
            if (!InUnion(op.off, op.width) || !InUnion(op.countOff, op.countWidth)) return;
            const std::size_t element = op.arg == 0 ? 1 : op.arg;
            // With no count field there is nothing to say how many elements the member holds, so
            // the count is 0 and nothing is written.
            const std::size_t count = op.countWidth != 0 ? LoadLe(s.member + op.countOff, op.countWidth) : 0;
            // The count is the caller's, so it is limited to the whole elements that fit the
            // array: with capacity 7 and 2-octet elements, a count of 200 still writes only 6
            // octets. A partial element kept by kOptKeepTail is not covered by the count and is
            // not written.
            const std::size_t octets = std::min<std::size_t>(count * element, op.width / element * element);
            s.Write(s.member + op.off, octets);
            return;
        }
        case OpKind::kUuid16:
        case OpKind::kUuid128:
        case OpKind::kUuidOut: {
            if (!InUnion(op.off, sizeof(AttUuid))) return;
            AttUuid uuid;
            std::memcpy(&uuid, s.member + op.off, sizeof uuid);
            if (op.kind == OpKind::kUuidOut) Log(kvlog::kDatabase, kvlog::kEntry, "UUIDToOctet()");
            // Here the stored format chooses the form for kUuidOut, as there is no incoming length
            // to go by. Uuid16 and Uuid128 ignore the format and always write their own size.
            const bool wide =
                op.kind == OpKind::kUuid128 || (op.kind == OpKind::kUuidOut && uuid.format == kUuidFormat128);
            if (wide) {
                s.Write(uuid.gatt_uuid128.uuid128, 16);
            } else {
                uint8_t raw[2];
                StoreLe(raw, 2, uuid.gatt_uuid16.uuid16);
                s.Write(raw, 2);
            }
            if (op.kind == OpKind::kUuidOut) Log(kvlog::kDatabase, kvlog::kExit, "UUIDToOctet()");
            return;
        }
        case OpKind::kSwitch: {
            const Switch& sw = *static_cast<const Switch*>(op.ext);
            const Case* c = nullptr;
            // Encoding has no value length to select on, so a length switch always takes its
            // otherwise program. So does a member selector outside the union, where decoding would
            // use key 0.
            if (sw.selector == Selector::kMember && InUnion(sw.off, sw.width)) {
                uint32_t key = LoadLe(s.member + sw.off, sw.width);
                if (sw.mask != 0) key &= sw.mask;
                c = FindCase(sw, key);
            }
            RunEncode(c != nullptr ? c->program : sw.otherwise, s);
            return;
        }
        case OpKind::kHook: {
            const Hook& hook = *static_cast<const Hook*>(op.ext);
            // The hook can report that its output does not fit only through s.overflow, which
            // Write sets for it.
            if (hook.encode != nullptr) hook.encode(s);
            return;
        }
        case OpKind::kConst:
        case OpKind::kRefuse:
        case OpKind::kNote:
        case OpKind::kCheckConsumed:
            return;  // decoding only
    }
}

void RunEncode(Program program, EncodeState& s) {
    for (const FieldOp& op : program) {
        // Needed because a failed Write leaves the position alone. At position 510 a 4-octet field
        // fails, but a 1-octet field after it would still fit and produce a value with a hole in
        // it. The check also stops the outer program after an overflow inside a switch.
        if (s.overflow) return;
        EncodeOp(op, s);
    }
}

// Shows the operation itself first, then its cases in order, then the otherwise program.
// Conditions are not evaluated, so operations that exclude each other at run time are all visited.
// A switch reached from two places is visited twice, and one that led back to itself would never
// end.
void Visit(Program program, void (*visit)(void*, const FieldOp&), void* context) {
    for (const FieldOp& op : program) {
        visit(context, op);
        if (op.kind == OpKind::kSwitch) {
            const Switch& sw = *static_cast<const Switch*>(op.ext);
            for (const Case& c : sw.cases) Visit(c.program, visit, context);
            Visit(sw.otherwise, visit, context);
        }
    }
}

}  // namespace

// With n = 3, the position at 2 and w = 4, one octet is copied, three are zeroed and the position
// becomes 6.
void DecodeState::Read(uint8_t* dst, std::size_t w) {
    const std::size_t have = std::min(w, Remaining());
    if (have > 0) std::memcpy(dst, v + pos, have);
    if (have < w) {
        std::memset(dst + have, 0, w - have);
        shortRead = true;
    }
    // Moves by the full width even when octets were missing. Remaining() then stays 0 for later
    // fields, and CheckConsumed can see the overrun.
    pos += w;
}

// Writes the whole field or none of it, so pos is always the number of octets actually in out.
void EncodeState::Write(const uint8_t* src, std::size_t w) {
    if (w > Room()) {
        overflow = true;
        return;
    }
    if (w > 0) std::memcpy(out + pos, src, w);
    pos += w;
}

// Returns kDecodeStored or the result of whatever refused. A value too short for its fixed fields
// is still a success; it only adds a log line.
int32_t Decode(const Converter& converter, std::size_t n, const uint8_t* v, AttValueStruct* out,
               const ErrorSink& sink) {
    if (converter.entryText != nullptr) Log(kvlog::kDatabase, kvlog::kEntry, "%s", converter.entryText);
    // Leaves after the entry line without an exit line, and reports kDecodeStored although nothing
    // was stored.
    if (out == nullptr) return kDecodeStored;
    // Gives the state a real address when v is null, so operations and hooks never do pointer
    // arithmetic on null; n is forced to 0 along with it.
    static const uint8_t kEmpty = 0;
    // The initialisers follow the member order of DecodeState, so a member added or moved there
    // has to be matched here. ownsText is left to its default of false.
    DecodeState s{v != nullptr ? v : &kEmpty, v != nullptr ? n : 0, 0, out->value.octets, 0, false, &sink};
    // Whatever the union held is overwritten or no longer the decoder's.
    SetAttValueOwnsText(out, false);
    const int32_t result = RunDecode(converter.program, s);
    // Done before the refusal check below, so a heap text stored by a hook is marked as owned even
    // when a later operation refuses the value.
    if (s.ownsText) SetAttValueOwnsText(out, true);
    if (result != kDecodeStored && (converter.flags & kNoExitOnRefuse) != 0) return result;
    // One line per value, however many fields were short, and none after a refusal.
    if (result == kDecodeStored && s.shortRead)
        Log(kvlog::kDatabase, kvlog::kError, "%s short value, length = %d", converter.name, static_cast<int>(n));
    if (converter.exitText != nullptr) Log(kvlog::kDatabase, kvlog::kExit, "%s", converter.exitText);
    return result;
}

// The three results tell a caller whether to use out: only kWritten means that the octets and
// *count belong together.
EncodeResult Encode(const Converter& converter, const AttValueStruct* in, uint8_t* out, uint32_t* count,
                    const ErrorSink& sink) {
    if (converter.entryText != nullptr) Log(kvlog::kDatabase, kvlog::kEntry, "%s", converter.entryText);
    // A null structure or count is treated just like a null buffer. The return comes after the
    // entry line but writes no exit line, and it is silent unless the converter asks for
    // kCheckBuffer.
    if (out == nullptr || in == nullptr || count == nullptr) {
        if ((converter.flags & kCheckBuffer) != 0) {
            if (converter.nullBufferLog != nullptr)
                Log(kvlog::kDatabase, kvlog::kError, "%s", converter.nullBufferLog);
            if (converter.nullBufferEvent != nullptr) sink.Post(converter.nullBufferEvent);
        }
        return EncodeResult::kNullBuffer;
    }
    // Initialised in the member order of EncodeState. The position starts at 0, so the encoding
    // always begins at the first octet of out.
    EncodeState s{in->value.octets, out, 0, 0, false, &sink};
    RunEncode(converter.program, s);
    // Fields that fitted before the overflow are already in out, but *count is untouched, so the
    // buffer must not be used after kTooLong.
    if (s.overflow) {
        Log(kvlog::kDatabase, kvlog::kError, "%s encoded value longer than %d octets", converter.name,
            static_cast<int>(kMaxValueOctets));
        sink.Post(kTooLongEvent);
        if (converter.exitText != nullptr) Log(kvlog::kDatabase, kvlog::kExit, "%s", converter.exitText);
        return EncodeResult::kTooLong;
    }
    // With *count at 10 and 4 octets encoded, adding gives 14 and setting gives 4. When adding,
    // *count must hold a meaningful number on entry.
    if ((converter.flags & kCountAdd) != 0)
        *count += static_cast<uint32_t>(s.pos);
    else
        *count = static_cast<uint32_t>(s.pos);
    if (converter.exitText != nullptr) Log(kvlog::kDatabase, kvlog::kExit, "%s", converter.exitText);
    return EncodeResult::kWritten;
}

// context is passed to every visit call as it is, so a caller can collect results without global
// state.
void ForEachOp(Program program, void (*visit)(void* context, const FieldOp& op), void* context) {
    Visit(program, visit, context);
}

}  // namespace codec
