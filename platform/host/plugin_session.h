// PluginSession: one loaded test-suite plug-in and the host side of its
// link. It loads the module through the os loader (so its DllMain runs),
// binds the 23 exports by name, hands the plug-in the host callbacks and
// receives through them what the plug-in reports: final verdicts,
// output-window lines, log lines, operator prompts, found devices and the
// end of a device search. Verdicts, results and what the plug-in reports go
// to standard output, the host's own warnings and errors ("vro-host: ...")
// to standard error; text that comes from outside (the plug-in, the stack, devices, the user's
// files) is printed with its control characters escaped, as the log files
// escape them, so it can never forge a line of the host's own.
//
// Operator prompts: the host answers them itself (the callbacks' prompt
// flag) unless a user implicit-send library was named, which then answers
// them. By the answer policy, every prompt is answered OK, Cancel or with a
// fixed text, or it is shown and the answer read from standard input; a
// prompt waiting on standard input is cancelled when a verdict does not come
// in time. Message boxes are printed; a question among them is answered by
// the same policy.
//
// OWNERSHIP: the session holds one loader reference of the module and
// frees it (the plug-in's detach) when destroyed.
// THREAD-SAFETY: the callbacks arrive on the plug-in's threads; the received
// state and the terminal are locked. Commands run on one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/line_reader.h"
#include "platform/host/parameter_line.h"
#include "platform/host/terminal_text.h"
#include "platform/os/library.h"
#include "runtime/plugin_exports.h"

namespace host {

// "the parameter NAME has the unknown type TYPE; the types are ..."
std::string UnknownTypeText(const std::string& name, const std::string& type);

// Where the transport of this process comes from.
struct TransportOrigin {
    std::string project;         // the project folder (its choice file)
    bool fromEnvironment = false;  // KV_TRANSPORT_SETTING was set by the user
};

class PluginSession {
public:
    explicit PluginSession(const Options& options);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Loads and binds the plug-in; false with *error set (why it failed).
    bool Load(const std::string& path, std::string* error);
    // Hands over the callbacks and initiates the project; false when the
    // plug-in reported the initiation as failed.
    bool Start(const std::string& key, const TransportOrigin& origin, const std::string& userDll);

    // The commands; each returns the process exit code it gives (0 = done).
    int Tree();
    int Set(const std::string& name, const std::string& type, const std::string& value);
    int SetFromFile(const std::string& path);
    int Run(const std::string& name);
    int Search(const std::string& filter, const std::string& mask);
    int Stop();
    int Settings();

    // A test case was stopped and gave no verdict within the stop's grace:
    // its thread may still run inside the plug-in, so the process must not
    // unload the plug-in or run its static destructors (see main).
    bool TestCaseStillRunning() const { return testCaseStillRunning_; }

    // Host callbacks (called by the plug-in through the 25 values).
    void OnVerdict(const char* verdict);
    bool OnOutputLine(const char* line);
    void OnLog(int category, int level, const char* text);
    const char* OnPrompt(const char* text, uint32_t style);
    void OnDeviceFound(const char* address, const char* name, uint32_t deviceType);
    void OnDeviceSearchDone(bool completed);
    int OnMessageBox(const std::string& text, const std::string& caption, uint32_t style);

private:
    struct Bound;
    // A line to standard output: verdicts, results, what the plug-in reports.
    void Print(const std::string& line);
    // "vro-host: <text>" to standard error: the host's own warnings and errors.
    void Warn(const std::string& text);
    // The answer by the policy or from the operator: a button's name or the
    // typed text; nullopt: cancelled.
    std::optional<std::string> Answer(const std::string& text, uint32_t style, bool editBox);
    std::optional<std::string> AskOperator(const std::string& text, uint32_t style, bool editBox);
    // Reads standard input for the operator; fails with ECANCELED once the
    // prompts are cancelled.
    ssize_t ReadOperator(char* buffer, std::size_t n);
    // Ends every prompt waiting on standard input (answered Cancel), now and
    // from now on.
    void CancelPrompts();
    // Clears the signs of failure the plug-in's lines give for a command.
    void BeginCommand(const std::string& testCase);

    const Options& options_;
    std::string key_;
    std::string project_;
    bool transportFromEnvironment_ = false;
    bool stackUsed_ = false;  // a run or search has brought the stack up
    bool testCaseStillRunning_ = false;
    os::Module module_ = nullptr;
    std::unique_ptr<Bound> exports_;

    std::mutex lock_;  // guards what the callbacks deliver, and the terminal
    std::condition_variable changed_;
    std::vector<std::string> verdicts_;
    std::vector<std::string> devices_;
    bool searchDone_ = false;
    std::string testCase_;        // the test case of the running command
    bool testCaseMissing_ = false;
    bool transportFailed_ = false;
    std::mutex promptLock_;  // one prompt on the terminal at a time
    int cancelPipe_[2] = {-1, -1};
    std::atomic<bool> promptsCancelled_{false};
    std::atomic<bool> promptWaiting_{false};
    LineReader input_;
};

}  // namespace host
