// Fuzz entry for the records a peer's stack delivers: one record of a stack
// module (HCI, ATT, SEC, SEC_LE, SDAP, L2CAP) put into its queue of the
// simulated stack and read by waitForEvent with a list of expected events,
// so the record passes through the module's dispatcher and the handlers of
// the tags the list names. Built with libFuzzer under clang (FUZZ=ON); other
// builds replay the seed corpus in events_stack_records_fuzz_replay.
//
// Input (missing octets read as zero):
//   octet 0   the module (its value modulo 6, in the order above)
//   octet 1   the op code
//   octet 2   the number of expected events (modulo 8), then per event five
//             octets: module id (any value, modulo 10: one past the last
//             id is an unknown module), op code, data tag, hold flag, the
//             handle filter's low octet
//   then      the record's image and blocks (events/fuzz/stack_record_input.h)
//
// Expected events carry no result buffer: the handlers of every tag must
// take a record without one (steps give the buffer their tag fills).
//
// Checked: no sanitizer report; the wait ends (the clock runs sped up, so a
// time-out comes at once); every record is released once: after the wait
// and a reset of the stack (pending reactions dropped) and a drain of the
// queues the count of live stack records is what it was before the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "events/expected_event.h"
#include "events/fuzz/stack_record_input.h"
#include "events/wait_primitive.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace {

constexpr uint8_t kStackModules[] = {kModuleHci, kModuleAtt, kModuleSec, kModuleSecLe, kModuleSdap, kModuleL2cap};
constexpr uint32_t kWaitMs = 200;

struct Setup {
    os::Module stack = nullptr;
    std::unique_ptr<sim::SimStackControl> control;
    TestCaseHandler* handler = nullptr;
};

Setup* TheSetup() {
    static Setup* setup = [] {
        auto* made = new Setup;
        common::test::Reset();
        common::test::SetCapture(false);
        // Prompts of the security handlers are answered at once.
        common::test::SetAutoImplicitSend(true);
        os::clock::SetSpeed(1000);
        events::test::SetWaitPrimitive(nullptr);
        made->stack = os::LoadLibrary("sim_stack.so");
        if (made->stack == nullptr) std::abort();
        made->control = std::make_unique<sim::SimStackControl>(made->stack);
        if (!made->control->valid()) std::abort();
        made->control->Reset();
        const std::string key = "fuzz-stack-records";
        if (!CStackInterface::GetInstance(key)->SelectStack(0, "")) std::abort();
        made->handler = TestCaseHandler::GetInstance(key);
        made->handler->SetHandleArrays(key);
        return made;
    }();
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup* setup = TheSetup();
    fuzzinput::FuzzInput in(data, size);
    const uint8_t module = kStackModules[in.U8() % (sizeof kStackModules)];
    const uint8_t opCode = in.U8();
    const int expectedCount = in.U8() % 8;
    OwnedExpectedEvents expected;
    for (int i = 0; i < expectedCount; ++i) {
        const uint8_t expectedModule = static_cast<uint8_t>(in.U8() % (kModuleIdCount + 1));
        const uint8_t expectedOp = in.U8();
        const uint8_t tag = in.U8();
        ExpectedEvent* record = expected.Add(expectedModule, expectedOp, tag);
        record->holdResponse = in.U8() & 1;
        record->expectedHandle = in.U8();
    }

    const long liveBefore = LiveStackEvents();
    StackEvent* event = fuzzinput::ReadStackRecord(in, module, opCode);
    if (event == nullptr) return 0;
    if (!setup->control->PushEvent(event)) std::abort();  // the queue takes every record of its module
    setup->handler->waitForEvent(expected.list(), kWaitMs);

    // What the handlers asked of the stack may have queued answers: drop
    // the pending ones, then drain the queues.
    setup->control->Reset();
    setup->handler->cleanUpQueue(0);
    CErrorHandler::GetInstance()->CleanAtExit();
    if (LiveStackEvents() != liveBefore) std::abort();
    return 0;
}
