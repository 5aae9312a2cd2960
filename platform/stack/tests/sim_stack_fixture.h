// The fixture of the simulated-stack tests: sim_stack.so loaded by name, its
// controls bound and reset before and after each test, every record released
// once (LiveStackEvents back where it was), exports called by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "stack/stack_exports.h"
#include "stack/stack_records.h"

namespace sim::test {

class SimStackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(module_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<SimStackControl>(module_);
        control_->Reset();
        live_ = LiveStackEvents();
    }
    void TearDown() override {
        os::clock::SetSpeed(1);
        control_->Reset();
        EXPECT_EQ(LiveStackEvents(), live_) << "every record released once";
        EXPECT_EQ(LiveStackEvents(), 0);
        os::FreeLibrary(module_);
    }

    template <typename Fn>
    Fn Export(const char* name) {
        Fn entry = os::GetProc<Fn>(module_, name);
        EXPECT_NE(entry, nullptr) << name;
        return entry;
    }
    // Calls an export of the list by its name: Call<stack::fn::X>("X", args...).
    template <typename Fn, typename... A>
    auto Call(const char* name, A... args) {
        return Export<Fn>(name)(&key_, args...);
    }

    // Takes the oldest record of a queue out (null when it is empty).
    StackEventPtr Take(stack::StackQueue queue) {
        static const char* const kRead[] = {"HCI_ReadBuffer", "ATT_ReadBuffer", "SEC_ReadBuffer", "SDAP_ReadBuffer",
                                            "L2CAP_ReadBuffer"};
        StackEvent* event = nullptr;
        Export<stack::fn::ATT_ReadBuffer>(kRead[static_cast<int>(queue)])(&key_, &event);
        return StackEventPtr(event);
    }
    // Every record of a queue, oldest first.
    std::vector<StackEventPtr> TakeAll(stack::StackQueue queue) {
        std::vector<StackEventPtr> all;
        while (StackEventPtr event = Take(queue)) all.push_back(std::move(event));
        return all;
    }
    SimStackControl& control() { return *control_; }

    os::Module module_ = nullptr;
    std::unique_ptr<SimStackControl> control_;
    const std::string key_ = "GATT";
    long live_ = 0;
};

// The block of a record as a vector (empty when there is none).
inline std::vector<uint8_t> BlockOf(const StackEvent& event, std::size_t offset) {
    const std::vector<uint8_t>* block = event.Block(offset);
    return block ? *block : std::vector<uint8_t>();
}

}  // namespace sim::test
