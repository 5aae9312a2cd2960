// Starting LE security without a wait, and the budget of automatic restarts.
#include "events/basic_pixit_context.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/sec_support.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"

// Sends the same LE access request as the waiting procedures but adds no expected event, so PASS
// means only that the request was handed to the stack. Unlike them, it does not look at the
// security-enabled setting.
int TestCaseHandler::initiateLESecurityWithoutWaiting() {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "initiateLESecurityWithoutWaiting()");
    BasicPixitContext* context = TestContextOrDefault();
    events::sec::SendLeAccessRequest(CStackInterface::GetInstance(GetKey()), context);
    events::OutputLine(log, "LE Security procedures started successfully.");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "initiateLESecurityWithoutWaiting()");
    return PASS;
}

// Outside a wait each call is granted and uses nothing up. Inside one, the first call sets the
// flag and gets true; later calls get false while it stays set.
bool TestCaseHandler::TakeAutomaticSecurityRestart() {
    EventState& state = Events();
    if (state.waitDepth == 0) return true;
    if (state.automaticRestartUsed) return false;
    state.automaticRestartUsed = true;
    return true;
}
