// The simulated stack loaded and selected for one helper name: the set-up
// the procedure benchmarks share.
#pragma once

#include <memory>
#include <string>

#include "events/basic_pixit_context.h"
#include "gattproc/gatt_test_helper.h"
#include "platform/common/common_test.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace gattproc::bench {

struct SimStackBench {
    // sim_stack.so loaded and reset, mapped and selected for key, the
    // handle arrays of key bound and the helper of key taken with a time
    // guard of 1000 ms. A step that fails says why in failure, and the
    // later steps are not taken.
    void Open(const char* key) {
        module = os::LoadLibrary("sim_stack.so");
        if (module == nullptr) {
            failure = "sim_stack.so did not load: " + os::LastLoadError();
            return;
        }
        control = std::make_unique<sim::SimStackControl>(module);
        control->Reset();
        common::test::MapStack(0, "*", "sim_stack.so");
        if (!CStackInterface::GetInstance(key)->SelectStack(0, "")) {
            failure = "the simulated stack was not selected";
            return;
        }
        TestCaseHandler::GetInstance(key)->SetHandleArrays(key);
        helper = GattTestHelper::GetInstance(key);
        helper->GetContext()->SetTimeGuard(1000);
    }

    std::string failure;  // why the set-up failed; empty when it did not
    os::Module module = nullptr;
    std::unique_ptr<sim::SimStackControl> control;
    GattTestHelper* helper = nullptr;
};

}  // namespace gattproc::bench
