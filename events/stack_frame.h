// The frame every stack-queue dispatcher shares: the null check, the entry
// line, the stamping, the name line, the action cell, the exit line and the
// error and invalid-op branches. What differs per module is data. Below it,
// the cells that only call one handler, in one form for every dispatcher.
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

namespace events {

// Cells that call one handler with what it takes and let the frame finish
// (the handler's own result, where it has one, is not looked at).
template <void (TestCaseHandler::*Handler)(StackEvent*)>
int EventCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (handler.*Handler)(&args.event);
    return TestCaseHandler::kCellGoOn;
}
template <void (TestCaseHandler::*Handler)(const StackEvent*)>
int ErrorCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (handler.*Handler)(&args.event);
    return TestCaseHandler::kCellGoOn;
}
template <void (TestCaseHandler::*Handler)(ExpectedEventList*)>
int ListCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (handler.*Handler)(args.list);
    return TestCaseHandler::kCellGoOn;
}
template <void (TestCaseHandler::*Handler)(StackEvent*, ExpectedEventList*)>
int EventListCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (handler.*Handler)(&args.event, args.list);
    return TestCaseHandler::kCellGoOn;
}
template <void (TestCaseHandler::*Handler)(StackEvent*, ExpectedEventList*, uint8_t*)>
int FilterCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (handler.*Handler)(&args.event, args.list, args.filterFlag);
    return TestCaseHandler::kCellGoOn;
}

}  // namespace events
