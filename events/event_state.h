// The event wait's state of one test-case handler, made by the events code on
// the handler's first use of it and kept for the handler's life (handlers are
// never destroyed).
//
// THREAD-SAFETY: the pointer to it is taken under the handler's lock; its
// fields are used on the test-case thread only.
#pragma once

#include <vector>

#include "events/basic_pixit_context.h"
#include "events/security_state.h"
#include "platform/common/log_handler.h"
#include "platform/os/handle.h"
#include "runtime/test_case_handler.h"

struct TestCaseHandler::EventState {
    explicit EventState(const std::string& key)
        : defaultContext(key), log(LogHandlerInterface::GetInstance(key)) {}

    // Used while no test context is set, so that no handler meets a null one.
    BasicPixitContext defaultContext;
    // The log object of the handler's key, taken once.
    LogHandlerInterface* log;
    // Nesting of the running waits (0: none), and whether the outermost one
    // has used its automatic LE security restart.
    int waitDepth = 0;
    bool automaticRestartUsed = false;

    // One running wait: its own list and an event that matched it while a
    // wait nested in its dispatch ran (that wait ends on its own records).
    struct WaitFrame {
        ExpectedEventList* list = nullptr;
        bool matched = false;
        uint8_t matchedOpCode = 0;
    };
    // The running waits, outermost first.
    std::vector<WaitFrame*> frames;
    // INCONC, FAIL or NONE with which a nested wait ended, for the enclosing
    // wait to return right after its dispatch; -1 when none.
    int pendingVerdict = -1;
    // Waits started so far: a wait sees whether others ran in its dispatch.
    unsigned long waitsStarted = 0;
    // Stands in a nested wait's handle array for the queues it leaves alone.
    os::Event neverSignalled{/*manualReset=*/true, /*initialState=*/false};
    // Pending security prompts and the BR/EDR restart guard.
    events::SecurityState security;
};
