// The fuzz input of a stack record, shared by the targets that take records
// a peer's stack could deliver (events_stack_records, valuetext_trace).
//
// FuzzInput reads octets in order; past the end every octet reads as zero.
// ReadStackRecord makes a record of (module, opCode) from what follows:
//   the scalar image from offset 2 to the record's size (octets at pointer
//   fields are skipped), then per pointer field, lowest offset first, a
//   length octet L: 0 no block (a null pointer), 1..250 a block of L-1
//   octets, 251..255 a block whose length is the next two octets
//   (little-endian, at most kMostFuzzBlock); the octets follow. The error
//   form's text takes its block as text up to the first zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace fuzzinput {

inline constexpr std::size_t kMostFuzzBlock = 4096;

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    // count octets, zeros past the end.
    std::vector<uint8_t> Take(std::size_t count) {
        const std::size_t n = std::min(count, size_ - at_);
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        out.resize(count, 0);
        return out;
    }
    // Octets not read yet.
    std::size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The record; null only when memory is exhausted.
inline StackEvent* ReadStackRecord(FuzzInput& in, uint8_t module, uint8_t opCode) {
    StackEvent* event = AllocateStackEvent(module, opCode);
    if (event == nullptr) return nullptr;
    const std::size_t size = event->size();
    for (std::size_t offset = 2; offset < size; ++offset) {
        const uint8_t octet = in.U8();
        if (!event->IsPointerField(offset)) event->SetU8(offset, octet);
    }
    for (std::size_t offset = 2; offset < size; ++offset) {
        if (!event->IsPointerField(offset)) continue;
        const uint8_t mark = in.U8();
        if (mark == 0) continue;
        const std::size_t length = std::min<std::size_t>(mark <= 250 ? mark - 1u : in.U16(), kMostFuzzBlock);
        std::vector<uint8_t> block = in.Take(length);
        if (opCode == stack::ErrorOpCode(module) && offset == 4) {
            const std::string text(block.begin(), block.end());
            event->SetText(text.c_str());
        } else {
            event->SetBlock(offset, std::move(block));
        }
    }
    event->ClearError();
    return event;
}

}  // namespace fuzzinput
