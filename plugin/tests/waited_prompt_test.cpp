// A test function of the test build that prompts and waits for the answer
// with the event wait (TC_WAIT), run through the exports as a host does: the
// operator's OK passes, a Cancel and a stop of the test case end the wait
// inconclusive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/common_test.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/plugin_exports.h"

namespace {

constexpr const char* kTestSuitePlugin = "kolvane_test_suite.ets";
constexpr const char* kKey = "Kolvane";
constexpr uint32_t kVerdictWaitMs = 20000;

class WaitedPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        common::test::SetOutputWindowResult(true);
        common::test::SetAutoImplicitSend(true);
        stack_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(stack_, nullptr) << os::LastLoadError();
        sim::SimStackControl(stack_).Reset();
        module_ = os::LoadLibrary(kTestSuitePlugin);
        ASSERT_NE(module_, nullptr) << os::LastLoadError();
        start_ = os::GetProc<plugin::ExportStartTestCaseFn>(module_, "ExportStartTestCase");
        stop_ = os::GetProc<plugin::ExportStopTestCaseFn>(module_, "ExportStopTestCase");
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(stop_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) os::FreeLibrary(module_);
        sim::SimStackControl(stack_).Reset();
        os::FreeLibrary(stack_);
        common::test::SetAutoImplicitSendAnswer(nullptr);
    }
    std::string RunWaitedPrompt() {
        common::test::ClearCaptured();
        EXPECT_TRUE(start_("TC_WAIT", kKey));
        std::string verdict;
        if (!common::test::WaitVerdict(kVerdictWaitMs, &verdict)) return "(no verdict)";
        return verdict;
    }
    // True once the prompt thread has posted its answer and ended (its last
    // line), within the time limit.
    bool WaitPromptThreadEnd(uint32_t milliseconds) {
        const uint32_t start = os::clock::TickCount();
        for (;;) {
            for (const common::test::LogLine& line : common::test::LogLines()) {
                if (line.category == 41 && line.level == 2 && line.text.find("msgbox_req_thread(") == 0 &&
                    line.text.find(") stopped.") != std::string::npos)
                    return true;
            }
            if (os::clock::TickCount() - start > milliseconds) return false;
            os::clock::Sleep(2);
        }
    }

    os::Module stack_ = nullptr;
    os::Module module_ = nullptr;
    plugin::ExportStartTestCaseFn start_ = nullptr;
    plugin::ExportStopTestCaseFn stop_ = nullptr;
};

TEST_F(WaitedPromptTest, TheAnswerDecidesTheVerdictAndAStopEndsTheWait) {
    // A stop while the prompt is still open: the host answers only after the
    // verdict, so the wait can end only through the stop.
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    common::test::SetAutoImplicitSendAnswer([&](const std::string&, uint32_t) -> std::optional<std::string> {
        std::unique_lock<std::mutex> guard(lock);
        asked = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
        return std::nullopt;
    });
    common::test::ClearCaptured();
    ASSERT_TRUE(start_("TC_WAIT", kKey));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return asked; }));
    }
    EXPECT_TRUE(stop_(kKey));
    std::string verdict;
    ASSERT_TRUE(common::test::WaitVerdict(kVerdictWaitMs, &verdict));
    EXPECT_EQ(verdict, "INCONC");
    const std::vector<std::string> stopped = common::test::OutputLines();
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), "User Stopped Test Case."), stopped.end());
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    // Its late answer waits in the queue; the next run's clean-up takes it.
    ASSERT_TRUE(WaitPromptThreadEnd(kVerdictWaitMs));

    common::test::SetAutoImplicitSendAnswer(
        [](const std::string&, uint32_t) -> std::optional<std::string> { return std::string("OK"); });
    EXPECT_EQ(RunWaitedPrompt(), "PASS");

    common::test::SetAutoImplicitSendAnswer(
        [](const std::string&, uint32_t) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(RunWaitedPrompt(), "INCONC");
    EXPECT_TRUE(common::test::HasLogLine(52, 4, "User cancelled the test case."));
    const std::vector<std::string> output = common::test::OutputLines();
    EXPECT_NE(std::find(output.begin(), output.end(), "User cancelled the test case."), output.end());
}

}  // namespace
