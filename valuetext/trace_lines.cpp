/*
 * Writes the trace lines of the ATT trace methods and bounds their reads of record blocks. A
 * MethodLines object on the stack brackets a method: its constructor logs the entry and its
 * destructor the exit, whichever return is taken. BlockAt and UsableLength work as a pair: the
 * first gives the view of a block, the second cuts a claimed length to that view before octets are
 * read.
 */
#include "valuetext/trace_lines.h"

#include "platform/common/format_std_string.h"
#include "runtime/text_utils.h"

namespace valuetext {

MethodLines::MethodLines(const char* method) : method_(method) {
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kEntry, method);
}

MethodLines::MethodLines(const char* method, const std::string& entry) : method_(method) {
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kEntry, entry);
}

MethodLines::~MethodLines() {
    if (silent_) return;
    // An empty replacement counts as none, so the name is logged. method_ is a borrowed pointer
    // read again here, so the string must outlive the object.
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kExit, exit_.empty() ? std::string(method_) : exit_);
}

void TraceLine(const char* format, const std::string& text, int category) {
    TextLog()->WriteLine(category, kvlog::kDetail, formatStdString(format, text));
}

void Detail(const std::string& text) { TextLog()->WriteLine(kvlog::kEngine, kvlog::kDetail, text); }
void Warn(const std::string& text) { TextLog()->WriteLine(kvlog::kEngine, kvlog::kError, text); }

BlockView BlockAt(const StackEvent& event, std::size_t offset) {
    const std::vector<uint8_t>* block = event.Block(offset);
    // An absent block becomes a view of size 0, for which UsableLength cuts any claim to 0.
    if (block == nullptr) return {};
    return {block->data(), block->size()};
}

std::size_t UsableLength(const char* method, std::size_t claimed, const BlockView& block) {
    // A claim of 20 against a block of 16 fails this test, logs the error line and yields 16.
    if (claimed <= block.size) return claimed;
    TextLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                       "%s: length %d is beyond its block of %d octets; the block's octets are used",
                                       method, static_cast<int>(claimed), static_cast<int>(block.size));
    return block.size;
}

std::string HandleListText(const uint16_t* handles, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += formatStdString("\t\t\t\t{handle = 0x%.4X\t\t\t\t\t}", handles[i]);
    return text;
}

std::string PartValueText(const uint8_t* part, std::size_t length) {
    return "\t\t\t\t{partAttributeValue = 0x" + BytesToHexStringReversed(static_cast<int>(length), part, false) +
           "\t\t\t\t\t}";
}

}  // namespace valuetext
