/*
 * Runs one step of a test procedure from its entry log line to its exit line, which the destructor
 * writes. Expect() queues the events to wait for, and Wait() hands that queue to the test case
 * handler and keeps the answer as the step's verdict. The step owns the event records, while the
 * queue holds plain pointers to them, so both are emptied together. A PASS empties them at once,
 * which lets one step go through several rounds of request, Expect() and Wait().
 */
#include "gattproc/procedure_step.h"

#include <atomic>

#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "stack/event_records.h"

namespace gattproc {
namespace {

// Shared by all steps, hence atomic: Expect() adds one and ReleaseRecords() takes off as many as
// the step held.
std::atomic<long> g_liveRecords{0};

const char* ExportName(::stack::ExportId id) {
    const int index = static_cast<int>(id);
    return index >= 0 && index < ::stack::kExportCount ? ::stack::kExportNames[index] : "?";
}

}  // namespace

ProcedureStep::ProcedureStep(const GattTestHelper& helper, std::string name, std::string entryLine,
                             StepOptions options)
    : ProcedureStep(StepTarget{helper.GetName(), helper.GetTestCaseHandler(), helper.GetContext()},
                    std::move(name), std::move(entryLine), std::move(options)) {}

ProcedureStep::ProcedureStep(StepTarget target, std::string name, std::string entryLine, StepOptions options)
    : target_(std::move(target)), name_(std::move(name)), options_(std::move(options)) {
    // Reads name_, not the parameter, which has been moved from by now.
    if (options_.entryLine)
        Log()->AppSetting_WriteVroLog(options_.category, kvlog::kEntry, "%s", entryLine.empty() ? name_ : entryLine);
}

// Logs the verdict as it stands at destruction, so it must be set before the method returns.
ProcedureStep::~ProcedureStep() {
    const int category = options_.category;
    switch (options_.exit) {
        case StepOptions::Exit::kName: Log()->AppSetting_WriteVroLog(category, kvlog::kExit, "%s", name_); break;
        case StepOptions::Exit::kNameAndVerdict:
            Log()->AppSetting_WriteVroLog(category, kvlog::kExit, "%s Verdict = %d", name_, verdict_);
            break;
        case StepOptions::Exit::kOwnText:
            Log()->AppSetting_WriteVroLog(category, kvlog::kExit, "%s", options_.exitText);
            break;
        case StepOptions::Exit::kNone: break;
    }
    ReleaseRecords();
}

CStackInterface* ProcedureStep::Stack() const { return CStackInterface::GetInstance(target_.name); }

// The return value tells whether to go on to the wait, not whether the request was taken: after a
// refusal it is true if waitAfterRefusal is set. A later Await() then overwrites the NONE stored
// here.
bool ProcedureStep::Accepted(uint8_t result, ::stack::ExportId request) {
    if (result == 0) return true;
    refused_ = true;
    Line(kvlog::kDetail, "Stack Failed %s", ExportName(request));
    verdict_ = NONE;
    return options_.waitAfterRefusal;
}

ExpectedEvent* ProcedureStep::Expect(uint8_t moduleId, uint8_t opCode, void* resultBuffer, uint16_t expectedHandle,
                                     int dataTag) {
    auto record = std::make_unique<ExpectedEvent>();
    record->moduleId = moduleId;
    record->opCode = opCode;
    // A negative tag means "same as the opcode"; others are cut to one octet.
    record->dataTag = dataTag < 0 ? opCode : static_cast<uint8_t>(dataTag);
    record->resultBuffer = resultBuffer;
    record->expectedHandle = expectedHandle;
    ExpectedEvent* pointer = record.get();
    records_.push_back(std::move(record));
    g_liveRecords.fetch_add(1);
    list_.AddTail(pointer);
    // The step keeps ownership; the pointer is dead once the records are released, which a passing
    // Wait() does.
    return pointer;
}

ExpectedEvent* ProcedureStep::ExpectPromptClosed() { return Expect(kModuleMmi, kMmiOpPromptClosed); }

uint32_t ProcedureStep::TimeGuard() const {
    return target_.context != nullptr ? target_.context->TimeGuardWaitMs() : BasicPixitContext::kDefaultTimeGuardMs;
}

int ProcedureStep::Await(uint32_t milliseconds) {
    verdict_ = target_.handler->waitForEvent(&list_, milliseconds);
    return verdict_;
}

int ProcedureStep::Wait(const char* successText) {
    Await(TimeGuard());
    if (verdict_ == PASS) {
        ReleaseRecords();
        if (options_.successLine && successText != nullptr) OutputLine(successText);
    }
    // After any verdict but PASS the records stay queued, and another Expect() would add to them.
    return verdict_;
}

void ProcedureStep::ReleaseRecords() {
    // The list goes first, as it points into the records. Calling this again is harmless: it then
    // subtracts 0.
    list_.RemoveAll();
    g_liveRecords.fetch_sub(static_cast<long>(records_.size()));
    records_.clear();
}

bool ProcedureStep::OutputLine(const std::string& text) { return gattproc::OutputLine(text); }

long ProcedureStep::LiveRecords() { return g_liveRecords.load(); }

}  // namespace gattproc
