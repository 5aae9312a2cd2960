// The HCI step of the controller configuration: a sequence of commands, each
// sent (its result not examined), awaited with one record (data tag = the
// completion's op code) and the context's time guard; a wait that does not
// end in PASS stops the sequence, and later steps send nothing.
#pragma once

#include <cstdint>

#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "gattproc/chci_handler.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_table.h"
#include "stack/event_records.h"

namespace gattproc {

class HciSequence {
public:
    explicit HciSequence(const ChciHandler& chci)
        : stack_(CStackInterface::GetInstance(chci.GetName())),
          handler_(TestCaseHandler::GetInstance(chci.GetName())),
          context_(chci.Context()) {}

    CStackInterface* stack() const { return stack_; }

    // Runs one command unless the sequence has stopped; true after PASS.
    template <typename Request>
    bool Step(Request request, uint8_t completionOpCode, void* resultBuffer = nullptr) {
        if (stopped_) return false;
        request(stack_);
        ExpectedEvent record;
        record.moduleId = kModuleHci;
        record.opCode = completionOpCode;
        record.dataTag = completionOpCode;
        record.resultBuffer = resultBuffer;
        ExpectedEventList list;
        list.AddTail(&record);
        verdict_ = handler_->waitForEvent(&list, context_->TimeGuardWaitMs());
        stopped_ = verdict_ != PASS;
        return !stopped_;
    }

    bool stopped() const { return stopped_; }
    int verdict() const { return verdict_; }

private:
    CStackInterface* stack_;
    TestCaseHandler* handler_;
    BasicPixitContext* context_;
    int verdict_ = NONE;
    bool stopped_ = false;
};

}  // namespace gattproc
