// The test-case runner: verdict texts, one test case at a time on its own
// thread, the key copied at the start, and starts that cannot run.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/host_callbacks.h"
#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "platform/os/test_controls.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_runner.h"

namespace {

// An upper limit for waits that are expected to succeed, so a slow machine does not fail a test.
constexpr uint32_t kVerdictWaitMs = 20000;
// Short on purpose: this wait is expected to run out, so its whole length is added to the test
// time.
constexpr uint32_t kNoVerdictWaitMs = 300;

// Guards g_order, which test functions append to on the runner's threads while the tests clear and
// read it on theirs.
std::mutex g_orderLock;
std::vector<std::string> g_order;
void Note(const std::string& step) {
    std::lock_guard<std::mutex> guard(g_orderLock);
    g_order.push_back(step);
}

// The sleep between the two notes leaves a gap of 100 ms. A test case that ran at the same time
// would put its own note between them, which is how an overlap shows up in g_order.
int Slow() {
    Note("slow start");
    os::clock::Sleep(100);
    Note("slow end");
    return PASS;
}
int Quick() {
    Note("quick");
    return FAIL;
}
int Pass() { return PASS; }
// The letter is a template argument, so each instantiation is a plain function without parameters
// whose address fits the table, like the other test functions.
template <char Letter>
int Noted() {
    Note(std::string(1, Letter));
    return PASS;
}
int TimeOut() { return TIME_OUT; }
int Throws() { throw std::runtime_error("test function failed"); }
// Lies outside the 0 to 4 that VerdictTexts walks through. The run is expected to send an empty
// text.
int Unknown() { return 17; }

// The row with an empty name and no function closes the table, so new rows go above it. Kolvane
// has a name but no function, and running it is expected to give NONE, as for a name that is not
// in the table.
TCData g_table[] = {
    {"Kolvane", nullptr, nullptr, "", 0, CStackVersion()},
    {"TC_SLOW", Slow, nullptr, "", 0, CStackVersion()},
    {"TC_QUICK", Quick, nullptr, "", 0, CStackVersion()},
    {"TC_PASS", Pass, nullptr, "", 0, CStackVersion()},
    {"TC_TIMEOUT", TimeOut, nullptr, "", 0, CStackVersion()},
    {"TC_THROW", Throws, nullptr, "", 0, CStackVersion()},
    {"TC_UNKNOWN", Unknown, nullptr, "", 0, CStackVersion()},
    {"TC_A", Noted<'A'>, nullptr, "", 0, CStackVersion()},
    {"TC_B", Noted<'B'>, nullptr, "", 0, CStackVersion()},
    {"TC_C", Noted<'C'>, nullptr, "", 0, CStackVersion()},
    {"TC_D", Noted<'D'>, nullptr, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

class RunnerTest : public ::testing::Test {
protected:
    // The table is loaded under the key "runner", the same key that the tests pass to
    // TestCaseRunner::GetInstance. Loading it under another key would leave the runner without
    // these rows.
    void SetUp() override {
        common::test::Reset();
        {
            std::lock_guard<std::mutex> guard(g_orderLock);
            g_order.clear();
        }
        TestCaseHandler::GetInstance("runner")->LoadTestCaseInformation(g_table, nullptr);
    }
    // A verdict can arrive while the test-case thread is still finishing. Without this wait, that
    // thread could still be at work when the next SetUp resets the shared state.
    void TearDown() override { EXPECT_TRUE(TestCaseRunner::GetInstance("runner")->WaitUntilIdle(kVerdictWaitMs)); }

    // Returns once the verdict is there, which may be before the thread has ended; callers that
    // need it ended also call WaitUntilIdle. An empty string can be a real verdict, so a timeout
    // is told apart by the failed EXPECT_TRUE, not by the returned text.
    std::string Run(const std::string& name, bool maximumLogging = false) {
        EXPECT_TRUE(TestCaseRunner::GetInstance("runner")->StartTestCase(name, maximumLogging));
        std::string verdict;
        EXPECT_TRUE(common::test::WaitVerdict(kVerdictWaitMs, &verdict)) << name;
        return verdict;
    }
};

TEST_F(RunnerTest, VerdictTexts) {
    // The index is the numeric verdict, so 0 gives FAIL and 2 gives PASS. Index 4 has an empty
    // text, like the values outside the range checked below.
    const char* texts[] = {"FAIL", "INCONC", "PASS", "NONE", ""};
    for (int verdict = 0; verdict < 5; ++verdict) EXPECT_EQ(TestCaseRunner::VerdictText(verdict), texts[verdict]);
    EXPECT_EQ(TestCaseRunner::VerdictText(-1), "");
    EXPECT_EQ(TestCaseRunner::VerdictText(255), "");
}

TEST_F(RunnerTest, SendsTheVerdictOfTheTestCase) {
    struct RunCase {
        const char* name;
        const char* verdict;
    };
    // An empty text still counts as a verdict sent, because Run reports a failure when none
    // arrives. NONE is for test cases that had no function to run.
    for (const RunCase& c : {RunCase{"TC_PASS", "PASS"}, RunCase{"Kolvane", "NONE"}, RunCase{"TC_TIMEOUT", ""},
                             RunCase{"TC_UNKNOWN", ""}, RunCase{"TC_NOT_IN_TABLE", "NONE"}}) {
        EXPECT_EQ(Run(c.name), c.verdict) << c.name;
    }
}

TEST_F(RunnerTest, HandsTheMaximumLoggingFlagToTheTestCaseLog) {
    Run("TC_PASS", true);
    EXPECT_EQ(common::test::MaximumLogging(), std::optional<bool>(true));
    // The second run with false shows that the flag follows each start and does not stay set from
    // the run before.
    Run("TC_PASS", false);
    EXPECT_EQ(common::test::MaximumLogging(), std::optional<bool>(false));
}

TEST_F(RunnerTest, TwoQuickStartsRunOneAfterTheOther) {
    TestCaseRunner* runner = TestCaseRunner::GetInstance("runner");
    ASSERT_TRUE(runner->StartTestCase("TC_SLOW", false));
    // Started without waiting for the first verdict. The two functions return different verdicts,
    // so swapped verdicts would be noticed too.
    ASSERT_TRUE(runner->StartTestCase("TC_QUICK", false));
    std::string first, second;
    ASSERT_TRUE(common::test::WaitVerdict(kVerdictWaitMs, &first));
    ASSERT_TRUE(common::test::WaitVerdict(kVerdictWaitMs, &second));
    EXPECT_EQ(first, "PASS");
    EXPECT_EQ(second, "FAIL");
    std::lock_guard<std::mutex> guard(g_orderLock);
    // Both functions note their steps before they return, so the list is complete once both
    // verdicts are in. An overlap would give "slow start", "quick", "slow end".
    EXPECT_EQ(g_order, (std::vector<std::string>{"slow start", "slow end", "quick"}));
}

TEST_F(RunnerTest, TestCasesRunInTheOrderTheyWereStarted) {
    TestCaseRunner* runner = TestCaseRunner::GetInstance("runner");
    // The second half repeats the letters in another order, so running by name or by table
    // position would not give the expected list.
    const std::vector<std::string> names = {"TC_A", "TC_B", "TC_C", "TC_D", "TC_A", "TC_D", "TC_C", "TC_B"};
    for (const std::string& name : names) ASSERT_TRUE(runner->StartTestCase(name, false));
    ASSERT_TRUE(runner->WaitUntilIdle(kVerdictWaitMs));
    std::lock_guard<std::mutex> guard(g_orderLock);
    EXPECT_EQ(g_order, (std::vector<std::string>{"A", "B", "C", "D", "A", "D", "C", "B"}));
}

TEST_F(RunnerTest, TheKeyIsTakenAtTheStart) {
    TestCaseRunner* runner = TestCaseRunner::GetInstance("runner");
    ASSERT_TRUE(runner->StartTestCase("TC_PASS", false));
    // Asks for another key right after the start. If the thread took its key only when it ran, it
    // could look for TC_PASS under a key that has no table.
    TestCaseRunner::GetInstance("runner-other");  // no table under this key
    std::string verdict;
    ASSERT_TRUE(common::test::WaitVerdict(kVerdictWaitMs, &verdict));
    EXPECT_EQ(verdict, "PASS");
}

TEST_F(RunnerTest, ARecordWithoutAKeyOrNameEndsWithoutAVerdict) {
    EXPECT_TRUE(TestCaseRunner::GetInstance("")->StartTestCase("TC_PASS", false));
    EXPECT_TRUE(TestCaseRunner::GetInstance("runner")->StartTestCase("", false));
    // The starts return true although no verdict follows, so there is nothing to wait for but the
    // idle state. Checking the verdicts earlier could pass while a thread was still running.
    ASSERT_TRUE(TestCaseRunner::GetInstance("runner")->WaitUntilIdle(kVerdictWaitMs));
    EXPECT_TRUE(common::test::Verdicts().empty());
}

TEST_F(RunnerTest, AThreadThatCannotStartGivesFalseAndNoVerdict) {
    // One failure only, so that the last start of this test gets its thread.
    os::test::FailNextThreadCreates(1);
    EXPECT_FALSE(TestCaseRunner::GetInstance("runner")->StartTestCase("TC_PASS", false));
    // A wait of 0 allows no time to settle: a failed start must not leave the runner counted as
    // busy.
    EXPECT_TRUE(TestCaseRunner::GetInstance("runner")->WaitUntilIdle(0));
    std::string verdict;
    EXPECT_FALSE(common::test::WaitVerdict(kNoVerdictWaitMs, &verdict));
    // The next start runs normally.
    EXPECT_EQ(Run("TC_PASS"), "PASS");
}

// A host whose verdict callback throws its first `throws` times, and whose
// log callback throws on the handler's line about a caught exception.
struct ThrowingHost {
    std::atomic<int> throws{0};
    static void OnVerdict(void* context, const char* /*verdict*/) {
        auto* host = static_cast<ThrowingHost*>(context);
        // fetch_sub returns the value before the subtraction. With 1, the first call sees 1 and
        // throws and the second sees 0 and returns. The counter then goes below zero, so later
        // calls do not throw.
        if (host->throws.fetch_sub(1) > 0) throw std::runtime_error("host verdict callback failed");
    }
    static void OnLog(void* /*context*/, int /*category*/, int /*level*/, const char* text) {
        // rfind with position 0 matches only at the start of the text. The runner's own line has
        // "Test Case: " further in, after "TestCaseRunner: ", and so passes.
        if (std::string(text).rfind("Test Case: ", 0) == 0) throw std::runtime_error("host log callback failed");
    }
};

// An exception that reaches the test-case thread: an error line, one verdict
// (NONE only when none was handed to Common yet), and the runner lock given
// up for the next test case.
TEST_F(RunnerTest, AnExceptionThatReachesTheThreadGivesOneVerdictAndFreesTheRunner) {
    struct ThrowCase {
        const char* label;
        const char* testCase;
        int verdictThrows;
        const char* verdict;
    };
    // A count of 1000 stands for more callbacks than a run makes. PASS is still expected there,
    // because the verdict was recorded before the host's callback threw. In the last row the log
    // line throws first, so NONE takes the place of the missing verdict.
    const ThrowCase cases[] = {
        {"the verdict callback fails once", "TC_PASS", 1, "PASS"},
        {"every verdict callback fails", "TC_PASS", 1000, "PASS"},
        {"the handler's exception line fails before any verdict", "TC_THROW", 0, "NONE"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.label);
        common::test::Reset();
        ThrowingHost host;
        host.throws = c.verdictThrows;
        HostCallbacks callbacks;
        callbacks.context = &host;
        callbacks.sendFinalVerdict = &ThrowingHost::OnVerdict;
        callbacks.writeLog = &ThrowingHost::OnLog;
        const HostCallbackValues values = callbacks.ToValues();
        LogHandlerInterface::GetInstance("runner")->RTGI_SetCallBack(values.data(), "runner");

        EXPECT_EQ(Run(c.testCase), c.verdict);
        // A second verdict or the error line could come after the first verdict, so both are
        // checked only once the thread is done.
        ASSERT_TRUE(TestCaseRunner::GetInstance("runner")->WaitUntilIdle(kVerdictWaitMs));
        EXPECT_EQ(common::test::Verdicts(), std::vector<std::string>{c.verdict}) << "one verdict per test case";
        EXPECT_TRUE(common::test::HasLogLine(
            52, 4, std::string("TestCaseRunner: Test Case: ") + c.testCase + ". Exception reached the test-case thread."));
        // The runner lock was given up: the next test case runs.
        common::test::Reset();  // no host
        // FAIL differs from the verdicts of all three cases, so a leftover verdict could not pass
        // for this one.
        EXPECT_EQ(Run("TC_QUICK"), "FAIL");
        // The next case links a new host: this one must have finished with the last.
        ASSERT_TRUE(TestCaseRunner::GetInstance("runner")->WaitUntilIdle(kVerdictWaitMs));
    }
}

}  // namespace
