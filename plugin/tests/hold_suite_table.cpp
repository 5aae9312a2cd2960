// The table of kolvane_hold_suite.ets: the suite's own row and one test case
// that keeps the stack binding across a wait that outlasts the plug-in's
// unload (it waits until its window "Hold the stack binding" is pressed),
// then calls the stack through the binding it kept.
#include <string>

#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_table.h"

namespace {

constexpr const char* kKey = "Kolvane";
constexpr const char* kHoldCaption = "Hold the stack binding";
// Far longer than the unload's wait for a running test case.
constexpr uint32_t kHoldWaitMs = 600000;

int HoldTheStackTest() {
    CStackInterface* stack = CStackInterface::GetInstance(kKey);
    stack->ATT_GetMTU_SIZE();
    const os::Window window =
        os::OpenPromptWindow(kHoldCaption, {{os::kPromptTextItem, "The stack binding is held."}}, {os::kIdOk});
    const int pressed = os::WaitPromptPressed(window, kHoldWaitMs);
    os::ClosePromptWindow(window);
    stack->ATT_GetMTU_SIZE();
    return pressed == os::kIdOk ? PASS : FAIL;
}

}  // namespace

TCData p_ic_test_case_group_data[] = {
    {"Kolvane", nullptr, nullptr, "", 0, CStackVersion()},
    {"TC_HOLD_STACK", HoldTheStackTest, nullptr, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

std::string* const g_suiteTestPathList = nullptr;
const IcxData* const g_suiteIcxTable = nullptr;
