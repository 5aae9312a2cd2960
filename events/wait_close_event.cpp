// wait_close_event: a prompt thread body that waits for the close event of
// the current prompt object's test-case handler.
#include "events/expected_event.h"
#include "platform/common/log_handler.h"
#include "runtime/mmi_interface.h"
#include "runtime/test_case_handler.h"
#include "stack/event_records.h"

uint32_t wait_close_event(uint32_t* timeoutMs) {
    CmmiInterface* mmi = CmmiInterface::Current();
    const std::string key = mmi != nullptr ? mmi->GetKey() : std::string();
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(key);
    if (mmi == nullptr || timeoutMs == nullptr) {
        // Nothing to wait on, or no time-out given: no wait.
        log->WriteLine(kvlog::kPrompts, kvlog::kExit, "wait_close_event() - timeout");
        if (mmi != nullptr) os::SetEvent(mmi->ThreadStartedEvent());
        return 1;
    }
    const uint32_t timeout = *timeoutMs;
    log->AppSetting_WriteVroLog(kvlog::kPrompts, kvlog::kEntry, "wait_close_event() - timeout = %ld",
                                static_cast<long>(timeout));
    OwnedExpectedEvents expected;
    expected.Add(kModuleMmi, kMmiOpPromptClosed, kMmiOpPromptClosed);
    const int verdict = TestCaseHandler::GetInstance(key)->waitForEvent(expected.list(), timeout);
    os::SetEvent(mmi->ThreadStartedEvent());
    log->WriteLine(kvlog::kPrompts, kvlog::kExit,
                   verdict == PASS ? "wait_close_event() - receive close event" : "wait_close_event() - timeout");
    return 1;
}
