// What every trace method shares: record checks, decoding, and posting a
// failure into the stack's ATT queue.
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

using valuetext::TextLog;

// Holds the steps the trace methods share: check the record, decode its octets, turn the value
// into text. Decoding and posting go through the objects registered under this formatter's name.
// The steps report failure differently: IsRecord logs a line, DecodeInto just returns false and
// leaves reporting to its caller, and TextOrPost posts an error event through PostError.
void AttTraceFormatter::PostError(const char* text) {
    TextLog()->WriteLine(kvlog::kEngine, kvlog::kError, std::string("Error: ") + text);
    StackEvent* event = MakeStackErrorEvent(kModuleAtt, text);
    // A nonzero return means the queue took the record, so it must not be released here. A null
    // event skips the write and ends in the same failure line.
    if (event != nullptr && CStackInterface::GetInstance(name)->ATT_WriteBuffer(&event) != 0) return;
    TextLog()->WriteLine(kvlog::kAtt, kvlog::kError, "att_buffer.Write failed.");
    // Refused: the record is still ours.
    if (event != nullptr) ReleaseStackEvent(event);
}

bool AttTraceFormatter::DecodeInto(std::size_t uuidLength, const uint8_t* uuid, uint16_t length,
                                   const uint8_t* value, AttValueStruct* out) {
    static const uint8_t kNoOctets = 0;
    // An empty value may arrive without a pointer. The decoder then gets a valid address with
    // length 0; a null pointer with a nonzero length is passed on unchanged.
    if (value == nullptr && length == 0) value = &kNoOctets;
    if (uuidLength == 0) uuid = nullptr;  // no type: the octet form
    return CdbInterface::GetInstance(name)->OctetToAttValueStruct(static_cast<int32_t>(uuidLength), uuid, length,
                                                                  value, out) == 0;
}

bool AttTraceFormatter::IsRecord(const StackEvent& event, uint8_t op, const char* method) {
    if (event.module() == kModuleAtt && event.opCode() == op) return true;
    TextLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                       "%s: record of module %d, op code 0x%.2X, is not the ATT record 0x%.2X",
                                       method, event.module(), event.opCode(), op);
    return false;
}

std::string AttTraceFormatter::TextOrPost(const AttValueStruct& value) {
    std::string text;
    AttValueToText(&value, &text);
    // Empty text is the failure signal, which works because the string starts empty and a
    // formatter that leaves it untouched is caught too.
    if (text.empty()) PostError("AttValueToText failed.");
    return text;
}
