// The table of the test build of the plug-in (kolvane_test_suite.ets): the
// suite's own row, test functions with each verdict, one that throws, two
// that ask the operator, a slow one, an inactive one, one that shows a
// parameter, one that waits for its prompt's answer with the event wait,
// and a test path list
// with nested groups and a test case that the tree leaves out.
#include <stdexcept>
#include <string>

#include "events/expected_event.h"
#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "runtime/mmi_interface.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_table.h"
#include "stack/event_records.h"

namespace {

constexpr const char* kKey = "Kolvane";
constexpr uint32_t kAnswerWaitMs = 60000;
constexpr uint32_t kSlowRunMs = 200;

void Output(const std::string& line) { LogHandlerInterface::GetInstance(kKey)->SendOutputLine(line); }

// Asks the operator and waits for the answer event; the answer goes to the
// output window ("Prompt answer: <status or text>").
int AskOperator(uint32_t kind) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(kKey);
    mmi->send_message_box_request("{1001,%s,}Answer the prompt of this test case.", kind);
    if (os::WaitForSingleObject(mmi->DataReadyHandle(), kAnswerWaitMs) != os::kWaitObject0) {
        Output("Prompt answer: none");
        return TIME_OUT;
    }
    mmi_event* event = nullptr;
    if (!mmi->Read(&event) || event == nullptr) return NONE;
    MmiEventPtr owned(event);
    if (event->header.opCode == 1) {
        const std::string status = event->closed.text == nullptr ? "" : event->closed.text;
        Output("Prompt answer: " + status);
        return status == kMmiStatusOk ? PASS : FAIL;
    }
    if (event->header.opCode == 2) {
        const std::string text = event->answer.text == nullptr ? "(none)" : event->answer.text;
        Output("Prompt answer: " + text);
        return event->answer.text != nullptr ? PASS : FAIL;
    }
    return INCONC;
}

int PassTest() { return PASS; }
int FailTest() { return FAIL; }
int TimeOutTest() { return TIME_OUT; }
int ThrowingTest() { throw std::runtime_error("test function failed"); }
int PromptTest() { return AskOperator(kMmiOkCancel); }
int EditBoxTest() { return AskOperator(kMmiEditBox); }
int SlowTest() {
    Output("TC_SLOW start");
    os::clock::Sleep(kSlowRunMs);
    Output("TC_SLOW end");
    return PASS;
}
// Shows the PIXIT TSPX_probe of the suite's key in the output window.
int ParameterTest() {
    std::string value;
    if (!PicsPixitProcessor::GetInstance(kKey)->GetPixitIA5String("TSPX_probe", &value)) {
        Output("TSPX_probe missing");
        return FAIL;
    }
    Output("TSPX_probe=" + value);
    return PASS;
}
// Asks the operator and waits for the prompt's close event with the event
// wait: its verdict (OK: PASS; Cancel or a stop of the test case: INCONC).
// Events left from before go first.
int WaitedPromptTest() {
    TestCaseHandler* handler = TestCaseHandler::GetInstance(kKey);
    handler->cleanUpQueue(0);
    CmmiInterface::GetInstance(kKey)->send_message_box_request("{1001,%s,}Answer the waited prompt.", kMmiOkCancel);
    OwnedExpectedEvents expected;
    expected.Add(kModuleMmi, kMmiOpPromptClosed, kMmiOpPromptClosed);
    return handler->waitForEvent(expected.list(), kAnswerWaitMs);
}
bool NeverActive() { return false; }

}  // namespace

TCData p_ic_test_case_group_data[] = {
    {"Kolvane", nullptr, nullptr, "", 0, CStackVersion()},
    // Starts with a stack choice that Common's UpdateStackInfo replaces at load.
    {"TC_PASS", PassTest, nullptr, "", 7, CStackVersion("stale")},
    {"TC_FAIL", FailTest, nullptr, "", 0, CStackVersion()},
    {"TC_TIMEOUT", TimeOutTest, nullptr, "", 0, CStackVersion()},
    {"TC_THROW", ThrowingTest, nullptr, "", 0, CStackVersion()},
    {"TC_PROMPT", PromptTest, nullptr, "", 0, CStackVersion()},
    {"TC_EDIT", EditBoxTest, nullptr, "", 0, CStackVersion()},
    {"TC_SLOW", SlowTest, nullptr, "", 0, CStackVersion()},
    {"TC_INACTIVE", PassTest, NeverActive, "", 0, CStackVersion()},
    {"TC_PARAM", ParameterTest, nullptr, "", 0, CStackVersion()},
    {"TC_WAIT", WaitedPromptTest, nullptr, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

namespace {
std::string g_testPaths[] = {
    "Kolvane/GROUP_A/",
    "Kolvane/GROUP_A/TC_PASS",
    "Kolvane/GROUP_A/SUB/",
    "Kolvane/GROUP_A/SUB/TC_FAIL",
    "Kolvane/GROUP_A/TC_INACTIVE",
    "Kolvane/GROUP_B/",
    "Kolvane/GROUP_B/TC_PROMPT",
    "Kolvane/OUTSIDE",  // closing GROUP_B leaves no group open: left out
    "",
};
}  // namespace

std::string* const g_suiteTestPathList = g_testPaths;
const IcxData* const g_suiteIcxTable = nullptr;
