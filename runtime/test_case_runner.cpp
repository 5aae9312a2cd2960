#include "runtime/test_case_runner.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

// One started test case; owned by its thread.
struct TestCaseRecord {
    std::string name;
    bool maximumLogging = false;
    std::string key;
    uint64_t turn = 0;  // its place in the order of starts
};

// The runner lock is a queue: test-case threads hold it one at a time, in
// the order their test cases were started (a plain mutex would let a later
// thread win the race for it).
struct RunnerState {
    std::mutex keyLock;
    std::string key;  // the runner key text
    std::mutex lock;
    std::condition_variable changed;
    uint64_t nextTurn = 0;      // given to the next start
    uint64_t servingTurn = 0;   // the turn that holds the runner lock now
    std::set<uint64_t> skipped;  // turns whose thread never ran
};

RunnerState& State() {
    static auto* state = new RunnerState;  // kept for the life of the process
    return *state;
}

uint64_t TakeTurn() {
    RunnerState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.nextTurn++;
}

void WaitForTurn(uint64_t turn) {
    RunnerState& state = State();
    std::unique_lock<std::mutex> lock(state.lock);
    state.changed.wait(lock, [&] { return state.servingTurn == turn; });
}

// Caller holds state.lock.
void AdvanceLocked(RunnerState& state) {
    ++state.servingTurn;
    while (state.skipped.erase(state.servingTurn) > 0) ++state.servingTurn;
}

void EndTurn(uint64_t turn) {
    RunnerState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.servingTurn == turn) {
            AdvanceLocked(state);
        } else {
            state.skipped.insert(turn);
        }
    }
    state.changed.notify_all();
}

void RunTestCase(TestCaseRecord* raw) {
    std::unique_ptr<TestCaseRecord> record(raw);
    const uint64_t turn = record->turn;
    WaitForTurn(turn);
    // The stack is not unloaded under a running test case.
    std::optional<CStackInterface::UseScope> stackUse(std::in_place);
    LogHandlerInterface* log = nullptr;
    // Set once a verdict of this test case is handed to Common: an exception
    // from there on (the host's verdict callback) sends no second one.
    bool verdictHanded = false;
    try {
        if (!record->name.empty() && !record->key.empty()) {
            log = LogHandlerInterface::GetInstance(record->key);
            log->AppSetting_StartTestCaseLog(record->maximumLogging);
            const int verdict = TestCaseHandler::GetInstance(record->key)->StartTestCase(record->name.c_str());
            verdictHanded = true;
            log->RTGI_SendFinalVerdictToGui(TestCaseRunner::VerdictText(verdict));
        }
    } catch (...) {
        try {
            if (log == nullptr) log = LogHandlerInterface::GetInstance(record->key);
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "TestCaseRunner: Test Case: %s. Exception reached the test-case thread.",
                                        record->name);
        } catch (...) {
            // The host's log callback failed as well; the verdict still follows.
        }
        // The host waits for a verdict: it gets NONE rather than nothing.
        try {
            if (!verdictHanded && log != nullptr) log->RTGI_SendFinalVerdictToGui(TestCaseRunner::VerdictText(NONE));
        } catch (...) {
            // Sending NONE failed too; the runner lock is still given up below.
        }
    }
    stackUse.reset();
    record.reset();
    EndTurn(turn);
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
    record->turn = TakeTurn();
    const uint64_t turn = record->turn;
    std::shared_ptr<os::Thread> thread = os::Thread::Create([record]() { RunTestCase(record); }, /*suspended=*/true);
    // A thread that was never resumed ends without running its body when it
    // is dropped; its record and its turn are given up here.
    if (thread == nullptr || !thread->SetPriority(os::kThreadPriorityNormal) || !thread->Resume()) {
        thread.reset();
        delete record;
        EndTurn(turn);
        return false;
    }
    return true;
}

bool TestCaseRunner::WaitUntilIdle(uint32_t milliseconds) {
    RunnerState& state = State();
    std::unique_lock<std::mutex> lock(state.lock);
    auto idle = [&] { return state.servingTurn == state.nextTurn; };
    const auto deadline = os::clock::Deadline(milliseconds);
    if (deadline == os::clock::SteadyPoint::max()) {
        state.changed.wait(lock, idle);
        return true;
    }
    return state.changed.wait_until(lock, deadline, idle);
}
