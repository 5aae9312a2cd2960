// TestCaseRunner: runs one test case at a time, each on a thread of its own,
// so that the start exports return at once; the verdict text reaches the
// host from that thread (RTGI_SendFinalVerdictToGui).
//
// Every GetInstance sets the runner key text; StartTestCase copies it into
// the test case's record before the thread starts. Each test-case thread
// holds the runner lock from its start to its end, so a second start during
// a running test case makes a thread that waits for the lock; threads get
// the lock in the order their test cases were started.
//
// Verdict texts: 0 "FAIL", 1 "INCONC", 2 "PASS", 3 "NONE", anything else ""
// (a time-out too). An exception that reaches the thread writes an error
// line and sends "NONE" unless a verdict of the test case was already handed
// to Common (one verdict per test case). A record with an empty name or key
// ends without a verdict.
//
// OWNERSHIP: one runner for the process, made by the first GetInstance and
// never destroyed. The record belongs to its thread, which deletes it.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

class TestCaseRunner {
public:
    // The runner (created on first use); the key becomes the runner key text.
    static TestCaseRunner* GetInstance(const std::string& key);

    // Starts the test case's thread. False when the thread cannot be created,
    // prioritised or resumed; no verdict follows then.
    bool StartTestCase(const std::string& testCaseName, bool enableMaximumLogging);

    // Waits (os::clock milliseconds) until no test-case thread started by
    // this runner is running or waiting; false on time-out. For the plug-in's
    // unload, which must not take the code away under a running test case.
    bool WaitUntilIdle(uint32_t milliseconds);

    // The verdict text of a verdict value.
    static std::string VerdictText(int verdict);

    TestCaseRunner(const TestCaseRunner&) = delete;
    TestCaseRunner& operator=(const TestCaseRunner&) = delete;

private:
    TestCaseRunner() = default;
    ~TestCaseRunner() = default;
};
