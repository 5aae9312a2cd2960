// Helpers the ATT trace methods share: the log (text_log.h), a method's
// entry and exit lines, hex texts of handles and UUIDs, and bounded reads of
// record blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/common/log_handler.h"
#include "stack/stack_records.h"
#include "valuetext/text_log.h"

namespace valuetext {

// Logs the method's name at entry (52/1) and, unless replaced, at exit (52/2).
class MethodLines {
public:
    explicit MethodLines(const char* method);
    // An entry line of its own text.
    MethodLines(const char* method, const std::string& entry);
    ~MethodLines();
    MethodLines(const MethodLines&) = delete;
    MethodLines& operator=(const MethodLines&) = delete;
    // The exit line's text instead of the name.
    void ReplaceExit(std::string text) { exit_ = std::move(text); }
    // No exit line (the method wrote it on its own path).
    void Silence() { silent_ = true; }
    const char* method() const { return method_; }

private:
    const char* method_;
    std::string exit_;
    bool silent_ = false;
};

// A trace line: the line format with the text as its one "%s" (52/8, or the
// category given).
void TraceLine(const char* format, const std::string& text, int category = kvlog::kEngine);
// A detail line (52/8) and an error line (52/4), the text as given.
void Detail(const std::string& text);
void Warn(const std::string& text);

// The octets of a record's block at offset, and how many of them a length
// field may use: the field's value, or the block's size when the field
// claims more (then one level-4 line names the method).
struct BlockView {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
BlockView BlockAt(const StackEvent& event, std::size_t offset);
std::size_t UsableLength(const char* method, std::size_t claimed, const BlockView& block);

inline uint16_t LittleEndian16(const uint8_t* octets) {
    return static_cast<uint16_t>(octets[0] | (octets[1] << 8));
}

// The error posted for a handle whose attribute type the trace has not seen.
inline constexpr const char* kNoInformation = "There is no information on the requested handle.";

// "\t\t\t\t{handle = 0x%.4X\t\t\t\t\t}" per handle.
std::string HandleListText(const uint16_t* handles, std::size_t count);
// "\t\t\t\t{partAttributeValue = 0x" + the octets last first + "\t\t\t\t\t}".
std::string PartValueText(const uint8_t* part, std::size_t length);

}  // namespace valuetext
