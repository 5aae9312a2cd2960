/*
 * Implements the checked record that carries one stack event between its owners. Each scalar
 * access passes CheckScalar and each block access passes CheckBlock, and both consult
 * IsStackPointerField, so one table decides which offsets may be used in which way. A refused
 * access changes no field, returns a neutral value and leaves its description in the record's
 * error string. Records come into being in AllocateStackEvent, which the clone and Make helpers
 * also use, and end in ReleaseStackEvent; the two keep one shared count of live records.
 */
#include "stack/stack_records.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Relaxed ordering is enough because the number is only a tally: no thread uses it to decide
// whether another thread's record data is visible.
std::atomic<long> g_liveEvents{0};

// Pointer fields per (module, op code); the error form's text is added for
// the module's error op code.
struct PointerFields {
    uint8_t module;
    uint8_t opCode;
    // The list does not own its elements; the arrays behind it live as long as the static table
    // because they are initialised in place there.
    std::initializer_list<std::size_t> offsets;
};

// Each number is the first octet of a pointer field. A (module, op code) pair must appear in one
// row only, since the lookup stops at the first match. A pair that is absent has scalar fields
// only, and a row for an error op code would never be consulted.
const PointerFields kPointerFields[] = {
    {kModuleHci, stack::hci_op::kRawEventInd, {4}},
    {kModuleAtt, stack::att_op::kCltFindByTypeValueInd, {8}},
    {kModuleAtt, stack::att_op::kSrvFindByTypeValueInd, {16}},
    {kModuleAtt, stack::att_op::kCltReadByTypeInd, {8, 16}},
    {kModuleAtt, stack::att_op::kSrvReadByTypeInd, {12}},
    {kModuleAtt, stack::att_op::kCltReadByTypeCfm, {8}},
    {kModuleAtt, stack::att_op::kCltFindInfoInd, {8}},
    {kModuleAtt, stack::att_op::kCltReadCfm, {8}},
    {kModuleAtt, stack::att_op::kSrvReadByGroupTypeInd, {12}},
    {kModuleAtt, stack::att_op::kCltReadByGroupTypeInd, {8, 16}},
    {kModuleAtt, stack::att_op::kCltReadByGroupTypeCfm, {8}},
    {kModuleAtt, stack::att_op::kSrvWriteInd, {12}},
    {kModuleAtt, stack::att_op::kCltReadBlobCfm, {8}},
    {kModuleAtt, stack::att_op::kSrvReadMultipleInd, {8}},
    {kModuleAtt, stack::att_op::kCltReadMultipleCfm, {8}},
    {kModuleAtt, stack::att_op::kSrvPrepareWriteInd, {12}},
    {kModuleAtt, stack::att_op::kCltPrepareWriteCfm, {12}},
    {kModuleAtt, stack::att_op::kCltHandleValueInd, {12}},
    {kModuleAtt, stack::att_op::kCltHandleValueNotification, {12}},
    {kModuleAtt, stack::att_op::kSrvWriteCommandInd, {12}},
    {kModuleAtt, stack::att_op::kSrvSignedWriteCommandInd, {12}},
    {kModuleSdap, stack::sdap_op::kServiceSearchRsp, {20}},
    {kModuleSdap, stack::sdap_op::kServiceAttributeRsp, {20}},
    {kModuleSdap, stack::sdap_op::kRemoteDeviceRsp, {16}},
    {kModuleL2cap, stack::l2cap_op::kLeConnectionUpdateInd, {12}},
    {kModuleL2cap, stack::l2cap_op::kCnlDataInd, {12}},
};

// The error op code depends on the module: for SEC_LE it is 0xFE, so an op code of 0xFF there is
// not the error form.
bool IsErrorForm(uint8_t module, uint8_t opCode) { return opCode == stack::ErrorOpCode(module); }

// Builds the prefix of the error messages, for example "ATT record 0x15". The name is an empty
// string for an unknown module id, which is why its first character is tested.
std::string Describe(uint8_t module, uint8_t opCode) {
    char text[48];
    const char* name = ModuleIdName(module);
    std::snprintf(text, sizeof text, "%s record 0x%02X", *name ? name : "unknown-module", opCode);
    return text;
}

}  // namespace

// Matches the start of a pointer field only: with a field at 12, offset 12 gives true and 13 gives
// false. Overlap with the later octets is worked out in CheckScalar.
bool IsStackPointerField(uint8_t module, uint8_t opCode, std::size_t offset) {
    if (IsErrorForm(module, opCode)) return offset == stack::kErrorTextOffset;
    for (const PointerFields& row : kPointerFields) {
        if (row.module == module && row.opCode == opCode)
            return std::find(row.offsets.begin(), row.offsets.end(), offset) != row.offsets.end();
    }
    return false;
}

// The size follows from the module alone, whatever the op code. Octets after the two header bytes
// stay zero from the member initialiser until they are set.
StackEvent::StackEvent(uint8_t module, uint8_t opCode) : size_(stack::RecordSize(module)) {
    image_[0] = module;
    image_[1] = opCode;
}

bool StackEvent::IsPointerField(std::size_t offset) const { return IsStackPointerField(module(), opCode(), offset); }

// Const because read accessors report refusals too. A new message replaces the previous one, and a
// successful access does not clear it, so callers use ClearError before testing a single step.
void StackEvent::Fail(std::string text) const { error_ = Describe(module(), opCode()) + ": " + text; }

bool StackEvent::CheckScalar(std::size_t offset, std::size_t count) const {
    // Comparing count with the remaining octets avoids an overflow in offset + count. In a
    // 20-octet record, offset 17 with count 4 is refused because only 3 octets remain.
    if (offset > size_ || count > size_ - offset) {
        Fail("offset " + std::to_string(offset) + " (+" + std::to_string(count) + ") lies beyond the " +
             std::to_string(size_) + "-octet record");
        return false;
    }
    // A pointer field starts at most kPointerFieldSize - 1 octets before offset.
    const std::size_t first = offset >= stack::kPointerFieldSize - 1 ? offset - (stack::kPointerFieldSize - 1) : 0;
    // Tries each position at which a pointer field could start and still overlap the range. With a
    // field at 12, a two-octet access at 11 tries 8 to 12 and is refused, while one at 16 tries 13
    // to 17 and passes.
    for (std::size_t field = first; field < offset + count; ++field) {
        if (IsPointerField(field)) {
            Fail("offset " + std::to_string(offset) + " touches the pointer field at " + std::to_string(field) +
                 "; use the block accessors");
            return false;
        }
    }
    return true;
}

bool StackEvent::CheckBlock(std::size_t offset) const {
    if (offset + stack::kPointerFieldSize > size_) {
        Fail("block offset " + std::to_string(offset) + " lies beyond the record");
        return false;
    }
    // Must come before the pointer-field test, which accepts this offset; otherwise a block could
    // be stored where the text belongs.
    if (IsErrorForm(module(), opCode()) && offset == stack::kErrorTextOffset) {
        Fail("offset 4 holds the error text; read it with Text()");
        return false;
    }
    if (!IsPointerField(offset)) {
        Fail("offset " + std::to_string(offset) + " is a scalar field, not a pointer field");
        return false;
    }
    return true;
}

// A refused read gives 0, which a stored zero gives as well; only lastError() tells them apart.
uint8_t StackEvent::U8(std::size_t offset) const { return CheckScalar(offset, 1) ? image_[offset] : 0; }

uint16_t StackEvent::U16(std::size_t offset) const {
    if (!CheckScalar(offset, 2)) return 0;
    // Joining the octets by shifts gives the same value on a host of either byte order and needs
    // no alignment.
    return static_cast<uint16_t>(image_[offset] | (image_[offset + 1] << 8));
}

uint32_t StackEvent::U32(std::size_t offset) const {
    if (!CheckScalar(offset, 4)) return 0;
    // Each octet is widened to unsigned before the shift; as a promoted int, a high octet of 0x80
    // or more would be shifted into the sign bit.
    return static_cast<uint32_t>(image_[offset]) | (static_cast<uint32_t>(image_[offset + 1]) << 8) |
           (static_cast<uint32_t>(image_[offset + 2]) << 16) | (static_cast<uint32_t>(image_[offset + 3]) << 24);
}

bool StackEvent::Bytes(std::size_t offset, void* out, std::size_t count) const {
    if (out == nullptr && count > 0) {
        Fail("null output");
        return false;
    }
    if (!CheckScalar(offset, count)) return false;
    if (count > 0) std::memcpy(out, image_ + offset, count);
    return true;
}

// The scalar setters all go through SetBytes, so range and pointer-field rules are applied in one
// place.
StackEvent& StackEvent::SetU8(std::size_t offset, uint8_t value) { return SetBytes(offset, &value, 1); }

StackEvent& StackEvent::SetU16(std::size_t offset, uint16_t value) {
    const uint8_t octets[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return SetBytes(offset, octets, 2);
}

StackEvent& StackEvent::SetU32(std::size_t offset, uint32_t value) {
    const uint8_t octets[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return SetBytes(offset, octets, 4);
}

// Returns the record even after a refusal, so a chain of setters carries on with its remaining
// writes; lastError() then holds the last refusal of the chain.
StackEvent& StackEvent::SetBytes(std::size_t offset, const void* data, std::size_t count) {
    if (data == nullptr && count > 0) {
        Fail("null input");
        return *this;
    }
    if (CheckScalar(offset, count) && count > 0) std::memcpy(image_ + offset, data, count);
    return *this;
}

StackEvent& StackEvent::SetBlock(std::size_t offset, const void* data, std::size_t count) {
    if (data == nullptr && count > 0) {
        Fail("null block input");
        return *this;
    }
    const auto* octets = static_cast<const uint8_t*>(data);
    // Count 0 stores an empty block, which is not the same as no block: Block() then returns a
    // non-null pointer to an empty vector.
    return SetBlock(offset, std::vector<uint8_t>(octets, octets + count));
}

StackEvent& StackEvent::SetBlock(std::size_t offset, std::vector<uint8_t> block) {
    if (CheckBlock(offset)) blocks_[offset] = std::move(block);
    return *this;
}

const std::vector<uint8_t>* StackEvent::Block(std::size_t offset) const {
    if (!CheckBlock(offset)) return nullptr;
    auto found = blocks_.find(offset);
    return found == blocks_.end() ? nullptr : &found->second;
}

// The data pointer of an empty vector may itself be null, so use Block() to tell an empty block
// from a null pointer field.
const uint8_t* StackEvent::BlockData(std::size_t offset) const {
    const std::vector<uint8_t>* block = Block(offset);
    return block ? block->data() : nullptr;
}

std::size_t StackEvent::BlockSize(std::size_t offset) const {
    const std::vector<uint8_t>* block = Block(offset);
    return block ? block->size() : 0;
}

std::vector<uint8_t> StackEvent::TakeBlock(std::size_t offset) {
    std::vector<uint8_t> block;
    if (!CheckBlock(offset)) return block;
    auto found = blocks_.find(offset);
    if (found != blocks_.end()) {
        // The entry is erased after the move, so the field reads as a null pointer again and not
        // as an empty block.
        block = std::move(found->second);
        blocks_.erase(found);
    }
    return block;
}

void StackEvent::ReleaseBlock(std::size_t offset) {
    if (CheckBlock(offset)) blocks_.erase(offset);
}

StackEvent& StackEvent::SetText(const char* text) {
    if (!IsErrorForm(module(), opCode())) {
        Fail("only the error form carries a text");
        return *this;
    }
    // Null removes an earlier text. Otherwise a temporary string is built before the old text is
    // replaced, so passing the record's own Text() works.
    if (text == nullptr)
        text_.reset();
    else
        text_ = std::string(text);
    return *this;
}

StackEvent* AllocateStackEvent(uint8_t module, uint8_t opCode) {
    // The nothrow form reports exhausted memory as null, and the count rises only for a record
    // that exists.
    auto* event = new (std::nothrow) StackEvent(module, opCode);
    if (event != nullptr) g_liveEvents.fetch_add(1, std::memory_order_relaxed);
    return event;
}

// The destructor is private, so owners cannot delete a record directly and bypass the count.
void ReleaseStackEvent(StackEvent* event) {
    if (event == nullptr) return;
    delete event;
    g_liveEvents.fetch_sub(1, std::memory_order_relaxed);
}

// The last error is not copied; the clone starts with none.
StackEvent* CloneStackEvent(const StackEvent& event) {
    StackEvent* copy = AllocateStackEvent(event.module(), event.opCode());
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->image_, event.image_, sizeof copy->image_);
    copy->size_ = event.size_;
    // Copying the blocks or the text can throw when memory runs out. The half-made clone is then
    // released, which also restores the live count, and the caller sees null as for a failed
    // allocation.
    try {
        copy->blocks_ = event.blocks_;
        copy->text_ = event.text_;
    } catch (...) {
        ReleaseStackEvent(copy);
        return nullptr;
    }
    return copy;
}

long LiveStackEvents() { return g_liveEvents.load(std::memory_order_relaxed); }

StackEvent* MakeStackErrorEvent(uint8_t module, const char* text) {
    // Taking the op code from ErrorOpCode makes the record pass the IsErrorForm test in SetText.
    StackEvent* event = AllocateStackEvent(module, stack::ErrorOpCode(module));
    if (event != nullptr) event->SetText(text);
    return event;
}

StackEvent* MakeHciStatusEvent(uint8_t opCode, uint8_t status) {
    StackEvent* event = AllocateStackEvent(kModuleHci, opCode);
    // The status write is checked like any other: for an op code whose byte 4 is a pointer field
    // it is refused, and the record is still returned with lastError() set.
    if (event != nullptr) event->SetU8(4, status);
    return event;
}
