#include "runtime/test_case_runner.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "runtime/test_case_handler.h"

namespace {

// One started test case; owned by its thread.
struct TestCaseRecord {
    std::string name;
    bool maximumLogging = false;
    std::string key;
};

struct RunnerState {
    std::mutex keyLock;
    std::string key;  // the runner key text
    std::mutex runLock;  // held by a test-case thread from its start to its end
    std::mutex countLock;
    std::condition_variable idle;
    int threads = 0;  // test-case threads started and not yet ended
};

RunnerState& State() {
    static auto* state = new RunnerState;  // kept for the life of the process
    return *state;
}

void ThreadEnded() {
    RunnerState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.countLock);
        --state.threads;
    }
    state.idle.notify_all();
}

void RunTestCase(TestCaseRecord* raw) {
    std::unique_ptr<TestCaseRecord> record(raw);
    RunnerState& state = State();
    {
        std::lock_guard<std::mutex> run(state.runLock);
        LogHandlerInterface* log = nullptr;
        try {
            if (record && !record->name.empty() && !record->key.empty()) {
                log = LogHandlerInterface::GetInstance(record->key);
                log->AppSetting_StartTestCaseLog(record->maximumLogging);
                const int verdict = TestCaseHandler::GetInstance(record->key)->StartTestCase(record->name.c_str());
                log->RTGI_SendFinalVerdictToGui(TestCaseRunner::VerdictText(verdict));
            }
        } catch (...) {
            // The host waits for a verdict: it gets NONE rather than nothing.
            if (log == nullptr) log = LogHandlerInterface::GetInstance(record ? record->key : std::string());
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "TestCaseRunner: Test Case: %s. Exception reached the test-case thread.",
                                        record ? record->name : std::string());
            log->RTGI_SendFinalVerdictToGui(TestCaseRunner::VerdictText(NONE));
        }
        record.reset();
    }
    ThreadEnded();
}

}  // namespace

TestCaseRunner* TestCaseRunner::GetInstance(const std::string& key) {
    static auto* runner = new TestCaseRunner;  // kept for the life of the process
    RunnerState& state = State();
    std::lock_guard<std::mutex> guard(state.keyLock);
    state.key = key;
    return runner;
}

std::string TestCaseRunner::VerdictText(int verdict) {
    switch (verdict) {
        case FAIL: return "FAIL";
        case INCONC: return "INCONC";
        case PASS: return "PASS";
        case NONE: return "NONE";
        default: return std::string();
    }
}

bool TestCaseRunner::StartTestCase(const std::string& testCaseName, bool enableMaximumLogging) {
    RunnerState& state = State();
    auto* record = new TestCaseRecord;
    record->name = testCaseName;
    record->maximumLogging = enableMaximumLogging;
    {
        std::lock_guard<std::mutex> guard(state.keyLock);
        record->key = state.key;
    }
    {
        std::lock_guard<std::mutex> guard(state.countLock);
        ++state.threads;
    }
    std::shared_ptr<os::Thread> thread = os::Thread::Create([record]() { RunTestCase(record); }, /*suspended=*/true);
    if (thread == nullptr) {
        delete record;
        ThreadEnded();
        return false;
    }
    // Dropping a thread that was never resumed lets it end without running
    // its body; the record and the count are then released here.
    if (!thread->SetPriority(os::kThreadPriorityNormal) || !thread->Resume()) {
        thread.reset();
        delete record;
        ThreadEnded();
        return false;
    }
    return true;
}

bool TestCaseRunner::WaitUntilIdle(uint32_t milliseconds) {
    RunnerState& state = State();
    std::unique_lock<std::mutex> lock(state.countLock);
    auto idle = [&] { return state.threads == 0; };
    const auto deadline = os::clock::Deadline(milliseconds);
    if (deadline == os::clock::SteadyPoint::max()) {
        state.idle.wait(lock, idle);
        return true;
    }
    return state.idle.wait_until(lock, deadline, idle);
}
