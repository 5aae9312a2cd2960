// Small helpers the event handlers share: the records a handler serves, the
// text of a raw value through one of the stack's text tables, address texts,
// little-endian fields, output-window lines.
#pragma once

#include <cstdint>
#include <string>

#include "events/expected_event.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "stack/stack_defs.h"

namespace events {

// Calls fn(record) for every record of the list that serves an event of the
// module under dataTag: its dataTag is the tag and its moduleId the event's
// module (records of other modules that share a tag expect other layouts),
// and, where needsBuffer, it has a result buffer.
template <typename Fn>
void ForEachServed(ExpectedEventList* list, uint8_t module, uint8_t dataTag, bool needsBuffer, Fn fn) {
    if (list == nullptr) return;
    for (ExpectedEvent* record : *list) {
        if (record == nullptr || record->dataTag != dataTag || record->moduleId != module) continue;
        if (needsBuffer && record->resultBuffer == nullptr) continue;
        fn(*record);
    }
}

// The table's text of the value; without a table, or beyond its end, the
// raw value as "0x%.2X".
inline std::string TableText(const ::stack::TextTable* table, unsigned value) {
    const std::string* text = table != nullptr ? table->At(value) : nullptr;
    return text != nullptr ? *text : formatStdString("0x%.2X", value);
}

// "0x" and the six octets from the last to the first.
inline std::string AddressText(const uint8_t* address) {
    return formatStdString("0x%.2X%.2X%.2X%.2X%.2X%.2X", address[5], address[4], address[3], address[2], address[1],
                           address[0]);
}

// The 16-bit little-endian value at octets (two octets that are there).
inline uint16_t Le16(const uint8_t* octets) { return static_cast<uint16_t>(octets[0] | (octets[1] << 8)); }

// A line in the output window; a line that cannot be shown is logged as an
// error.
inline void OutputLine(LogHandlerInterface* log, const char* line) {
    if (!log->SendOutputLine(line)) log->WriteLine(kvlog::kEngine, kvlog::kError, "SendLogToOutputWindow failed.");
}

// A handler's entry (level 1) and exit (level 2) lines around its body.
class HandlerLines {
public:
    HandlerLines(LogHandlerInterface* log, const char* name) : log_(log), name_(name) {
        log_->WriteLine(kvlog::kEngine, kvlog::kEntry, name_);
    }
    ~HandlerLines() { log_->WriteLine(kvlog::kEngine, kvlog::kExit, name_); }
    HandlerLines(const HandlerLines&) = delete;
    HandlerLines& operator=(const HandlerLines&) = delete;

private:
    LogHandlerInterface* log_;
    const char* name_;
};

}  // namespace events
