// PluginSession: one loaded test-suite plug-in and the host side of its
// link. It loads the module through the os loader (so its DllMain runs),
// binds the 23 exports by name, hands the plug-in the host callbacks and
// receives through them what the plug-in reports: final verdicts,
// output-window lines, log lines, operator prompts, found devices and the
// end of a device search. Everything it prints goes to standard output.
//
// Operator prompts: the host answers them itself (the callbacks' prompt
// flag). By the answer policy, every prompt is answered OK, Cancel or with a
// fixed text, or it is shown and the answer read from standard input.
//
// OWNERSHIP: the session holds one loader reference of the module and
// frees it (the plug-in's detach) when destroyed.
// THREAD-SAFETY: the callbacks arrive on the plug-in's threads; the received
// state and the terminal are locked. Commands run on one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/line_reader.h"
#include "platform/os/library.h"
#include "runtime/plugin_exports.h"

namespace host {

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
    bool Start(const std::string& key, const std::string& projectPath, const std::string& userDll);

    // The commands; each returns the process exit code it gives (0 = done).
    int Tree();
    int Set(const std::string& name, const std::string& type, const std::string& value);
    int SetFromFile(const std::string& path);
    int Run(const std::string& name);
    int Search(const std::string& filter, const std::string& mask);
    int Stop();
    int Settings();

    // Host callbacks (called by the plug-in through the 25 values).
    void OnVerdict(const char* verdict);
    bool OnOutputLine(const char* line);
    void OnLog(int category, int level, const char* text);
    const char* OnPrompt(const char* text, uint32_t style);
    void OnDeviceFound(const char* address, const char* name, uint32_t deviceType);
    void OnDeviceSearchDone(bool completed);

private:
    struct Bound;
    void Print(const std::string& line);
    std::optional<std::string> AskOperator(const std::string& text, uint32_t style);

    const Options& options_;
    std::string key_;
    os::Module module_ = nullptr;
    std::unique_ptr<Bound> exports_;

    std::mutex lock_;  // guards what the callbacks deliver, and the terminal
    std::condition_variable changed_;
    std::vector<std::string> verdicts_;
    std::vector<std::string> devices_;
    bool searchDone_ = false;
    std::mutex promptLock_;  // one prompt on the terminal at a time
    LineReader input_{0, 1024};
};

}  // namespace host
