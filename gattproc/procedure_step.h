// ProcedureStep: the one shape of every test procedure that sends a stack
// request and waits for its outcome.
//
//   ProcedureStep step(*this, "GattExchangeMTU", formatStdString("GattExchangeMTU, mtu size = 0x%.4X", mtu));
//   if (!KV_STEP_REQUEST(step, ATT_cltExchangeMtuReq, mtu)) return step.verdict();
//   step.Expect(kModuleAtt, stack::att_op::kExchangeMtuCfm);
//   return step.Wait("Exchange MTU Request completed successfully.");
//
// A wait for the IUT behind a prompt has the same shape without a request:
//
//   ProcedureStep step(*this, "iutFindIncludedService", entryLine);
//   prompt.Show(text);
//   step.Expect(kModuleAtt, stack::att_op::kSrvReadByTypeInd, nullptr, 0, kTag);
//   step.Await();
//   prompt.Close();
//   return step.verdict();
//
// - Construction writes the entry line (level 1, in the options' category,
//   52 unless given; the text as given, never as a format); the verdict
//   starts as NONE.
// - Accepted(result, export): 0 is acceptance. Anything else (the binding's
//   255 for a missing stack or export included) logs "Stack Failed <export>"
//   (level 8) and ends the step with NONE, unless the step waits after a
//   refusal (the option), in which case it goes on.
// - Expect adds an awaited record (the first at the head, the others after
//   it), data tag = op code unless given; the step owns the records.
// - Wait: waitForEvent with the context's time guard. PASS: the records are
//   deleted and the success line goes to the output window (when given and
//   not switched off; "SendLogToOutputWindow failed." at level 4 when the
//   host does not take it). Any other verdict is returned unchanged.
// - Await(ms) is the bare wait: waitForEvent with the time given, the
//   records kept (for the procedures that read them, wait again, or close a
//   prompt before their success line); ExpectPromptClosed awaits the close
//   event of an operator prompt.
// - Destruction writes the exit line (the name, "<name> Verdict = %d" or
//   another text, level 2) and deletes every record still held, on every path.
//   A path that leaves without an exit line says so (EndWithoutExitLine);
//   the waits that log nothing of their own take Quiet() options.
//
// Caller or peer text never goes as a format: Line() and OutputLine() take
// a format of this system's own and the outside text as an argument.
//
// THREAD-SAFETY: a step belongs to the test-case thread that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "events/expected_event.h"
#include "gattproc/gattproc_log.h"
#include "runtime/test_case_table.h"
#include "stack/stack_exports.h"

class BasicPixitContext;
class CStackInterface;
class GattTestHelper;
class TestCaseHandler;

namespace gattproc {

struct StepOptions {
    enum class Exit { kName, kNameAndVerdict, kOwnText, kNone };
    bool waitAfterRefusal = false;  // a refused request still waits
    bool successLine = true;        // PASS writes the success line
    bool entryLine = true;          // construction writes the entry line
    Exit exit = Exit::kName;
    std::string exitText;           // for Exit::kOwnText
    int category = logcat::kProcedures;  // of the entry and exit lines
};

// A step that writes neither an entry nor an exit line.
inline StepOptions Quiet() {
    StepOptions options;
    options.entryLine = false;
    options.exit = StepOptions::Exit::kNone;
    return options;
}

// What a step runs against: the suite's name (the binding's key), its
// test-case handler and its test context.
struct StepTarget {
    std::string name;
    TestCaseHandler* handler = nullptr;
    BasicPixitContext* context = nullptr;
};

class ProcedureStep {
public:
    ProcedureStep(const GattTestHelper& helper, std::string name, std::string entryLine = std::string(),
                  StepOptions options = {});
    ProcedureStep(StepTarget target, std::string name, std::string entryLine = std::string(),
                  StepOptions options = {});
    ~ProcedureStep();
    ProcedureStep(const ProcedureStep&) = delete;
    ProcedureStep& operator=(const ProcedureStep&) = delete;

    // The suite's stack binding (its key made current).
    CStackInterface* Stack() const;
    // True when the step goes on after the request's result (above).
    bool Accepted(uint8_t result, ::stack::ExportId request);
    // A record awaited for (module, op code), served under dataTag (-1: the
    // op code), filling resultBuffer, for expectedHandle (0: any).
    ExpectedEvent* Expect(uint8_t moduleId, uint8_t opCode, void* resultBuffer = nullptr, uint16_t expectedHandle = 0,
                          int dataTag = -1);
    // A record awaited for the close event of an operator prompt.
    ExpectedEvent* ExpectPromptClosed();
    // The wait (above); the verdict.
    int Wait(const char* successText = nullptr);
    // The bare wait for the records held, for milliseconds (or the time
    // guard); the verdict.
    int Await(uint32_t milliseconds);
    int Await() { return Await(TimeGuard()); }
    // The context's time guard (the default one without a context).
    uint32_t TimeGuard() const;

    int verdict() const { return verdict_; }
    void set_verdict(int verdict) { verdict_ = verdict; }
    // The exit line becomes this text (for exit lines that carry a result
    // known only at the end).
    void SetExitText(std::string text) {
        options_.exit = StepOptions::Exit::kOwnText;
        options_.exitText = std::move(text);
    }
    // This path leaves without an exit line.
    void EndWithoutExitLine() { options_.exit = StepOptions::Exit::kNone; }
    bool refused() const { return refused_; }
    const StepTarget& target() const { return target_; }
    ExpectedEventList* list() { return &list_; }
    // Deletes the records now (also done at the end).
    void ReleaseRecords();

    // A line of the step in the procedures' category with outside text as an
    // argument: Line(level, "Fail: %s", text).
    template <typename... Args>
    void Line(int level, const char* format, const Args&... args) const;
    // An output-window line; "SendLogToOutputWindow failed." when the host does not take it.
    static bool OutputLine(const std::string& text);

    // Records made by steps and not yet deleted, in the process (tests).
    static long LiveRecords();

private:
    StepTarget target_;
    std::string name_;
    StepOptions options_;
    int verdict_ = NONE;
    bool refused_ = false;
    ExpectedEventList list_;
    std::vector<std::unique_ptr<ExpectedEvent>> records_;
};

}  // namespace gattproc

// The request through the step's binding, checked by the step:
// KV_STEP_REQUEST(step, ATT_ReadReq, handle) is
// step.Accepted(step.Stack()->ATT_ReadReq(handle), stack::ExportId::ATT_ReadReq).
#define KV_STEP_REQUEST(step, exportName, ...) \
    (step).Accepted((step).Stack()->exportName(__VA_ARGS__), ::stack::ExportId::exportName)

template <typename... Args>
void gattproc::ProcedureStep::Line(int level, const char* format, const Args&... args) const {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, level, format, args...);
}
