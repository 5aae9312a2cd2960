// The frame the stack-queue dispatchers share, and the error handlers.
#include <cstring>

#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"
#include "stack/event_records.h"

namespace events {

// Linear search in which the first row with the op code wins. The result points into the caller's
// table, so it is valid as long as that table is; null means an unknown op code.
const EventOpRow* FindOpRow(std::span<const EventOpRow> rows, uint8_t opCode) {
    for (const EventOpRow& row : rows) {
        if (row.opCode == opCode) return &row;
    }
    return nullptr;
}

}  // namespace events

int TestCaseHandler::RunStackFrame(const StackFrame& frame, StackEvent* event, ExpectedEventList* list,
                                   uint8_t* filterFlag) {
    // Nothing was received, so there is no log line and no stamp on the records.
    if (event == nullptr) return NONE;
    LogHandlerInterface* log = Events().log;
    const uint8_t opCode = event->opCode();
    if (frame.entryHasOpCode) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, frame.entryLine, opCode);
    } else {
        log->WriteLine(kvlog::kEngine, kvlog::kEntry, frame.entryLine);
    }
    // Fetched only for frames that ask for it; the cells of other modules get null.
    const ::stack::TextTable* statusTable =
        frame.fetchStatusTable ? CStackInterface::GetInstance(GetKey())->HCI_StrError() : nullptr;

    const EventOpRow* row = events::FindOpRow(frame.rows, opCode);
    if (row == nullptr) {
        // Stamping 0 keeps an earlier op code from standing in the records when this event is not
        // known to the module.
        setReturnType(list, 0);
        log->WriteLine(kvlog::kEngine, kvlog::kError, frame.invalidLine);
        log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
        log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
        return INCONC;
    }
    // Stamped before the cell runs, so its handler can already pick out the records meant for this
    // op code.
    setReturnType(list, opCode);
    log->WriteLine(kvlog::kEngine, row->nameLevel, row->name);
    CellArgs args{*event, list, filterFlag, statusTable};
    if (events::IsErrorOpCode(opCode)) {
        // The cell's result is dropped: an error event gives INCONC even if its handler returned
        // kCellGoOn.
        if (row->cell != nullptr) row->cell(*this, args);
        if (frame.exitOnError) log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
        return INCONC;
    }
    if (row->cell != nullptr) {
        const int verdict = row->cell(*this, args);
        // A cell that decides the verdict itself ends the frame here, and the frame then writes no
        // exit line. The usual cells return kCellGoOn, which leads on to PASS.
        if (verdict != kCellGoOn) return verdict;
    }
    if (frame.exitOnPass) log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
    return PASS;
}

// Common body of the error handlers: the text stands between an entry and an exit line that both
// carry the handler's name. It changes no record and returns no verdict.
void TestCaseHandler::ShowErrorText(const char* handlerName, const char* text) {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, handlerName);
    // An error record without a text shows an empty line.
    events::OutputLine(log, text != nullptr ? text : "");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, handlerName);
}

namespace {
// Turns a missing event into a missing text, which ShowErrorText prints as an empty line, so the
// stack error handlers accept null.
const char* TextOf(const StackEvent* event) { return event != nullptr ? event->Text() : nullptr; }
}  // namespace

void TestCaseHandler::attErrorHandler(const StackEvent* event) { ShowErrorText("attErrorHandler()", TextOf(event)); }
void TestCaseHandler::secErrorHandler(const StackEvent* event) { ShowErrorText("secErrorHandler()", TextOf(event)); }
void TestCaseHandler::secLeErrorHandler(const StackEvent* event) {
    ShowErrorText("secLeErrorHandler()", TextOf(event));
}
void TestCaseHandler::sdapErrorHandler(const StackEvent* event) {
    ShowErrorText("sdapErrorHandler()", TextOf(event));
}
void TestCaseHandler::l2capErrorHandler(const StackEvent* event) {
    ShowErrorText("l2capErrorHandler()", TextOf(event));
}
void TestCaseHandler::mmiErrorHandler(const mmi_event* event) {
    ShowErrorText("mmiErrorHandler()", event != nullptr ? event->error.text : nullptr);
}
void TestCaseHandler::dbErrorHandler(const db_event* event) {
    ShowErrorText("dbErrorHandler()", event != nullptr ? event->error.text : nullptr);
}
void TestCaseHandler::ehErrorHandler(const eh_event* event) {
    ShowErrorText("ehErrorHandler()", event != nullptr ? event->error.text : nullptr);
}
