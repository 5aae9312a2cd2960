// StackEvent: one event record of the protocol stack's queues, in its 64-bit
// form. The record is a scalar image of the module's record size (byte 0
// module id, byte 1 op code, every field at its byte offset, multi-byte
// fields little-endian) plus owned blocks for the pointer fields: the data a
// 32-bit record pointed to (a value, a type, a handle array, a raw event)
// lives in the record itself, and the error form's text is an owned copy.
// The four image octets of a pointer field stay zero.
//
// Which offsets are pointer fields is fixed per (module, op code) by one
// table (IsStackPointerField). Accessors check every read and write against
// the record size and that table: a scalar access that touches a pointer
// field, a block access at a scalar offset or an offset beyond the record is
// refused (0 / false / null, nothing written) and described by lastError().
//
// OWNERSHIP: records are made with AllocateStackEvent (or the Make* and Clone
// helpers) and released exactly once with ReleaseStackEvent, by whichever
// side owns them then: the queue while queued, the reader after a read. The
// blocks go with the record. LiveStackEvents() counts records not yet
// released, across the plug-in and the stack (one shared library holds this
// code, so both sides use one allocator pair and one count).
//
// THREAD-SAFETY: a record is used by one owner at a time; the allocate and
// release functions and the live count may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stack/stack_defs.h"

class StackEvent;

StackEvent* AllocateStackEvent(uint8_t module, uint8_t opCode);
void ReleaseStackEvent(StackEvent* event);

class StackEvent {
public:
    StackEvent(const StackEvent&) = delete;
    StackEvent& operator=(const StackEvent&) = delete;

    uint8_t module() const { return image_[0]; }
    uint8_t opCode() const { return image_[1]; }
    // Octets of the scalar image (the module's record size).
    std::size_t size() const { return size_; }
    bool IsPointerField(std::size_t offset) const;

    // ---- scalar fields ----
    uint8_t U8(std::size_t offset) const;
    uint16_t U16(std::size_t offset) const;
    uint32_t U32(std::size_t offset) const;
    int8_t S8(std::size_t offset) const { return static_cast<int8_t>(U8(offset)); }
    // Copies count octets from offset into out; false (out untouched) on misuse.
    bool Bytes(std::size_t offset, void* out, std::size_t count) const;
    StackEvent& SetU8(std::size_t offset, uint8_t value);
    StackEvent& SetU16(std::size_t offset, uint16_t value);
    StackEvent& SetU32(std::size_t offset, uint32_t value);
    StackEvent& SetBytes(std::size_t offset, const void* data, std::size_t count);

    // ---- blocks at pointer fields ----
    // Stores a copy of count octets (data may be null only for count 0).
    StackEvent& SetBlock(std::size_t offset, const void* data, std::size_t count);
    StackEvent& SetBlock(std::size_t offset, std::vector<uint8_t> block);
    // The block at a pointer field; null when the field is a null pointer,
    // and null with lastError() set on misuse. Valid until the block is
    // replaced, taken or released, or the record is released.
    const std::vector<uint8_t>* Block(std::size_t offset) const;
    const uint8_t* BlockData(std::size_t offset) const;
    std::size_t BlockSize(std::size_t offset) const;
    // Moves the block out (an empty vector when there is none).
    std::vector<uint8_t> TakeBlock(std::size_t offset);
    // Drops the block now; the field reads as a null pointer afterwards.
    void ReleaseBlock(std::size_t offset);
    std::size_t BlockCount() const { return blocks_.size(); }

    // ---- the error form's text (op 0xFF, 0xFE for SEC_LE; pointer at 4) ----
    // Null when the record carries no text.
    const char* Text() const { return text_ ? text_->c_str() : nullptr; }
    StackEvent& SetText(const char* text);

    // The description of the last refused access; "" when none.
    const std::string& lastError() const { return error_; }
    void ClearError() const { error_.clear(); }

private:
    StackEvent(uint8_t module, uint8_t opCode);
    ~StackEvent() = default;
    friend StackEvent* AllocateStackEvent(uint8_t module, uint8_t opCode);
    friend StackEvent* CloneStackEvent(const StackEvent& event);
    friend void ReleaseStackEvent(StackEvent* event);

    bool CheckScalar(std::size_t offset, std::size_t count) const;
    bool CheckBlock(std::size_t offset) const;
    void Fail(std::string text) const;

    uint8_t image_[stack::kMaxRecordSize] = {};
    std::size_t size_ = 0;
    std::map<std::size_t, std::vector<uint8_t>> blocks_;
    std::optional<std::string> text_;
    mutable std::string error_;
};

// True when offset is a pointer field of records (module, opCode): a block
// field, or the text of the error form.
bool IsStackPointerField(uint8_t module, uint8_t opCode, std::size_t offset);

// A deep copy (image, blocks, text); null when memory is exhausted.
StackEvent* CloneStackEvent(const StackEvent& event);
// Records made and not yet released.
long LiveStackEvents();

// The error form {module, 0xFF (0xFE for SEC_LE), text}: text copied (null: no text).
StackEvent* MakeStackErrorEvent(uint8_t module, const char* text);
// An HCI event with its status at byte 4.
StackEvent* MakeHciStatusEvent(uint8_t opCode, uint8_t status);

struct StackEventDeleter {
    void operator()(StackEvent* event) const { ReleaseStackEvent(event); }
};
using StackEventPtr = std::unique_ptr<StackEvent, StackEventDeleter>;
