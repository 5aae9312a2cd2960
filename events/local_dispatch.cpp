// The dispatchers of the plug-in's own queues: operator prompts (MMI), the
// database's errors (DB) and Common's error events (EH).
#include <cstring>

#include "events/event_state.h"
#include "events/handler_support.h"
#include "platform/common/log_handler.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace {

bool TextIs(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// The lines and output of an operator's cancel or stop; INCONC.
int EndedByOperator(LogHandlerInterface* log, const char* line) {
    log->WriteLine(kvlog::kEngine, kvlog::kError, line);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "mmiReceivedFromQueue()");
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    events::OutputLine(log, line);
    return INCONC;
}

}  // namespace

int TestCaseHandler::mmiReceivedFromQueue(mmi_event* event, ExpectedEventList* list) {
    if (event == nullptr) return NONE;
    LogHandlerInterface* log = Events().log;
    const uint8_t opCode = event->header.opCode;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "mmiReceivedFromQueue(), op_code = 0x%.2X", opCode);
    CmmiInterface* mmi = CmmiInterface::GetInstance(GetKey());

    if (opCode == kMmiOpPromptClosed) {
        setReturnType(list, kMmiOpPromptClosed);
        const char* status = event->closed.text;
        if (TextIs(status, kMmiStatusCancel)) {
            // A cancel always ends the wait; the flag only decides whether it
            // counts as the operator's cancellation of the test case.
            if (mmi->get_cancel_is_answer() != 0) {
                log->WriteLine(kvlog::kEngine, kvlog::kDetail, "MMI Close Event status - User click No or Cancel button.");
                return INCONC;
            }
            return EndedByOperator(log, "User cancelled the test case.");
        }
        if (TextIs(status, kMmiStatusStopped)) return EndedByOperator(log, "User stopped the test case.");
        if (TextIs(status, kMmiStatusOk)) log->WriteLine(kvlog::kEngine, kvlog::kDetail, "MMI Close Event status OK.");
        return PASS;
    }
    if (opCode == kMmiOpAnswer) {
        // A security prompt's answer goes to the stack; the text is copied
        // into the matching record by the wait.
        mmiEditBoxEventHandler(event);
        return PASS;
    }
    if (opCode == kMmiOpError) {
        setReturnType(list, kOpError);
        log->WriteLine(kvlog::kEngine, kvlog::kError, "MMI_MODULE_ERROR");
        mmiErrorHandler(event);
        return INCONC;
    }
    setReturnType(list, 0);
    log->WriteLine(kvlog::kEngine, kvlog::kError, "Invalid message received in MMI module.");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "mmiReceivedFromQueue()");
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    return INCONC;
}

namespace {

// The DB and EH dispatchers differ only in their texts and error handler.
struct LocalErrorFrame {
    const char* errorName;
    const char* invalidLine;
    const char* exitLine;
};

const LocalErrorFrame kDbFrame = {"DB_MODULE_ERROR", "Invalid message received in DB module.", "dbReceivedFromQueue()"};
const LocalErrorFrame kEhFrame = {"EH_MODULE_ERROR", "Invalid message received in EH module.", "ehReceivedFromQueue()"};

// Every DB and EH event ends the wait: an error event after its handler
// showed the text, any other after the invalid-op lines (with the exit line
// twice, as the invalid path of these two always wrote it).
template <typename ShowText>
int DispatchLocalError(TestCaseHandler* handler, LogHandlerInterface* log, const LocalErrorFrame& frame,
                       uint8_t opCode, ExpectedEventList* list, ShowText showText) {
    if (opCode == kOpError) {
        handler->setReturnType(list, kOpError);
        log->WriteLine(kvlog::kEngine, kvlog::kError, frame.errorName);
        showText();
        log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
        return INCONC;
    }
    handler->setReturnType(list, 0);
    log->WriteLine(kvlog::kEngine, kvlog::kError, frame.invalidLine);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, frame.exitLine);
    return INCONC;
}

}  // namespace

int TestCaseHandler::dbReceivedFromQueue(db_event* event, ExpectedEventList* list) {
    if (event == nullptr) return NONE;
    LogHandlerInterface* log = Events().log;
    const uint8_t opCode = event->header.opCode;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "dbReceivedFromQueue(), op_code = 0x%.2X", opCode);
    return DispatchLocalError(this, log, kDbFrame, opCode, list, [&] { dbErrorHandler(event); });
}

int TestCaseHandler::ehReceivedFromQueue(eh_event* event, ExpectedEventList* list) {
    if (event == nullptr) return NONE;
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "ehReceivedFromQueue()");
    return DispatchLocalError(this, log, kEhFrame, event->header.opCode, list, [&] { ehErrorHandler(event); });
}
