// CErrorHandler: see error_handler.h.
#include "platform/common/error_handler.h"

// Queues error events for the running test case: WriteErrorEvent makes and queues a record, and
// CleanAtExit drains what no reader took.
CErrorHandler* CErrorHandler::GetInstance() {
    static CErrorHandler* instance = new CErrorHandler;  // kept for the life of the process
    return instance;
}

CErrorHandler::CErrorHandler()
    : extraEvent(/*manualReset=*/false, /*initialState=*/false),
      waitHandle0(extraEvent.handle()),
      waitHandle1(DataReadyHandle()) {}

bool CErrorHandler::WriteErrorEvent(const char* text) {
    eh_event* event = MakeEhErrorEvent(text);
    if (event == nullptr) return false;
    // The queue owns the record only once Write succeeds; until then it must be released here.
    if (!Write(&event)) {
        ReleaseEhEvent(event);
        return false;
    }
    return true;
}

void CErrorHandler::CleanAtExit() {
    eh_event* event = nullptr;
    while (Read(&event)) {
        ReleaseEhEvent(event);
        event = nullptr;
    }
    // The read that finds the queue empty has already cleared the data-ready event.
    extraEvent.Reset();
}
