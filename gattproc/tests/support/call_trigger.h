// Runs an action of the test when the simulated stack sees the n-th call of
// an export (counted from the trigger's start), on the calling thread and
// before the stack answers the call: a peer that changes between scan
// passes, an operator who stops the test case inside a given wait.
// Installed as the stack's observer for the trigger's life.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/stack/sim_stack_control.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace gptest {

class CallTrigger {
public:
    // argIndex/argValue (optional): only calls whose argument has the value count.
    CallTrigger(const sim::SimStackControl& control, std::string exportName, int nth, std::function<void()> action,
                int argIndex = -1, uint64_t argValue = 0)
        : control_(control), name_(std::move(exportName)), nth_(nth), action_(std::move(action)),
          argIndex_(argIndex), argValue_(argValue) {
        control_.SetObserver(&CallTrigger::Observe, this);
    }
    ~CallTrigger() { control_.SetObserver(nullptr, nullptr); }
    CallTrigger(const CallTrigger&) = delete;
    CallTrigger& operator=(const CallTrigger&) = delete;

    int seen() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    static void Observe(void* context, const sim::SimCall* call) {
        if (call == nullptr) return;
        auto* self = static_cast<CallTrigger*>(context);
        if (call->name != self->name_) return;
        if (self->argIndex_ >= 0) {
            const auto index = static_cast<std::size_t>(self->argIndex_);
            if (index >= call->args.size() || call->args[index].value != self->argValue_) return;
        }
        bool fire = false;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            fire = ++self->seen_ == self->nth_;
        }
        if (fire) self->action_();
    }

    const sim::SimStackControl& control_;
    std::string name_;
    int nth_;
    std::function<void()> action_;
    int argIndex_;
    uint64_t argValue_;
    mutable std::mutex lock_;
    int seen_ = 0;
};

// The operator stops the test case: the prompt object's close event with
// the Stopped status, as the implicit send posts it.
inline void OperatorStops(const std::string& key) {
    CmmiInterface::GetInstance(key)->PostEvent(MakeMmiClosedEvent(kMmiStatusStopped), "test");
}

}  // namespace gptest
