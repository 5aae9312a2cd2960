// The fixture of the event tests: the simulated stack selected for a key of
// the test's own (its wait pairs copied into the handler's slots), Common's
// capture reset, the error-event queue emptied and the platform wait in
// place; after the test no stack record may be left alive. ContextFixture
// adds a test context of the test's key, and drains the queues at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "events/wait_primitive.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/sim_stack_records.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/ts_parameter_handler.h"
#include "stack/stack_records.h"

namespace events_test {

inline constexpr int kEngine = 52;

// A test-unique key: the suite and test names.
inline std::string UniqueKey(const std::string& suffix = std::string()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("ev-") + info->test_suite_name() + "-" + info->name() + suffix;
}

// How many captured lines have exactly this category, level and text.
inline int CountLines(int category, int level, const std::string& text) {
    int count = 0;
    for (const common::test::LogLine& line : common::test::LogLines()) {
        if (line.category == category && line.level == level && line.text == text) ++count;
    }
    return count;
}

// The index of the first captured line with this text, or -1.
inline int IndexOfLine(const std::string& text) {
    const std::vector<common::test::LogLine> lines = common::test::LogLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

inline bool HasOutputLine(const std::string& text) {
    const std::vector<std::string> lines = common::test::OutputLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class EventsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        CErrorHandler::GetInstance()->CleanAtExit();
        // No parameter of an earlier test (or of an earlier round of this
        // one, which has the same key) reaches this one.
        CTSParameterHandler::DeleteAll();
        events::test::SetWaitPrimitive(nullptr);
        stackModule_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(stackModule_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stackModule_);
        ASSERT_TRUE(control_->valid());
        control_->Reset();
        key_ = UniqueKey();
        ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
        handler_ = TestCaseHandler::GetInstance(key_);
        handler_->SetHandleArrays(key_);
        liveBefore_ = LiveStackEvents();
    }
    void TearDown() override {
        events::test::SetWaitPrimitive(nullptr);
        EXPECT_EQ(LiveStackEvents(), liveBefore_) << "stack records left alive";
        control_->Reset();
        CErrorHandler::GetInstance()->CleanAtExit();
        control_.reset();
        if (stackModule_ != nullptr) os::FreeLibrary(stackModule_);
    }

    bool Push(StackEvent* event, uint32_t delayMs = 0) { return control_->PushEvent(event, delayMs); }

    os::Module stackModule_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
    std::string key_;
    TestCaseHandler* handler_ = nullptr;
    long liveBefore_ = 0;
};

// EventsFixture with a test context of the key set as the handler's; the
// queues are drained before the stack records are counted.
class ContextFixture : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        context_ = std::make_unique<BasicPixitContext>(key_);
        handler_->SetTestContext(context_.get());
    }
    void TearDown() override {
        handler_->SetTestContext(nullptr);
        handler_->cleanUpQueue(0);
        EventsFixture::TearDown();
    }
    // Pushes the event and runs one wait for the list with no time guard.
    int WaitOne(StackEvent* event, ExpectedEventList* list) {
        EXPECT_TRUE(Push(event));
        return handler_->waitForEvent(list, 0);
    }

    std::unique_ptr<BasicPixitContext> context_;
};

}  // namespace events_test
