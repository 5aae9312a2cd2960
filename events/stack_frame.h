// The frame every stack-queue dispatcher shares: the null check, the entry
// line, the stamping, the name line, the action cell, the exit line and the
// error and invalid-op branches. What differs per module is data.
#pragma once

#include <span>

#include "events/event_op_tables.h"

struct TestCaseHandler::StackFrame {
    std::span<const EventOpRow> rows;
    const char* entryLine;     // with one "0x%.2X" for the op code, or plain
    bool entryHasOpCode;
    const char* exitLine;      // "hciReceivedFromQueue()" and the like
    bool exitOnPass;           // the exit line after a known op code
    bool exitOnError;          // the exit line after the error handler
    const char* invalidLine;   // "Invalid message received in HCI module."
    bool fetchStatusTable;     // HCI: the stack's status texts for the cells
};
