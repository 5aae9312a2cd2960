// Starting LE security without a wait, and the budget of automatic restarts.
#include "events/basic_pixit_context.h"
#include "events/event_state.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"

namespace {
constexpr uint8_t kSecurityLevel = 2;
constexpr uint16_t kAccessFlags = 1;
constexpr const char* kAccessText = "Test";
}  // namespace

int TestCaseHandler::initiateLESecurityWithoutWaiting() {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "initiateLESecurityWithoutWaiting()");
    BasicPixitContext* context = TestContextOrDefault();
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    const uint8_t peerType = static_cast<uint8_t>(context->GetPeerAddrType());
    const uint8_t ownType = static_cast<uint8_t>(context->GetOwnAddrType());
    stack->SEC_leAccessReq(context->GetBdAddrIut(), peerType, ownType, kSecurityLevel, kAccessFlags, kAccessText);
    if (!log->SendOutputLine("LE Security procedures started successfully.")) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "SendLogToOutputWindow failed.");
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "initiateLESecurityWithoutWaiting()");
    return PASS;
}

bool TestCaseHandler::TakeAutomaticSecurityRestart() {
    EventState& state = Events();
    if (state.waitDepth == 0) return true;
    if (state.automaticRestartUsed) return false;
    state.automaticRestartUsed = true;
    return true;
}
