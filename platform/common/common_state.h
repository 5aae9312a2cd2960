// Internal to the host library: the seams between its production code and
// its test controls (common_test.h), and the host-link state that both read.
// Not installed for other modules.
//
// Until a test control is used, every hook here is a cheap no-op (one atomic
// load) and every Scripted* query answers "not scripted".
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/host_callbacks.h"

namespace common::detail {

// True once any test control has been used in this process.
bool TestControlsActive();

// ---- capture (recorded only while capture is on) ----------------------------
void CaptureLogLine(const std::string& name, int category, int level, const std::string& text);
void CaptureOutputLine(const std::string& line);
void CaptureVerdict(const std::string& verdict);
void CaptureFoundDevice(const std::string& address, const std::string& name, uint32_t deviceType);
void CaptureDeviceSearchDone(bool completed);
void CapturePrompt(const std::string& text, uint32_t style);

// ---- scripted results -------------------------------------------------------
enum class Scripted { kOutputWindow, kInitializeLog, kStartGuiCom, kResetTickCount, kUseAutoImplicitSend };
std::optional<bool> ScriptedResult(Scripted which);
// True when a test script answers prompts; *answer is then its answer
// (nullopt: no answer).
bool ScriptedAutoImplicitSend(const std::string& text, uint32_t style, std::optional<std::string>* answer);
// The module name a test mapped to (index, version), if any.
std::optional<std::string> ScriptedStackModule(int index, const std::string& version);
// A log folder set by a test ("" = no log files); nullopt = not set.
std::optional<std::string> LogFolderOverride();
// A stack configuration file set by a test; nullopt = not set.
std::optional<std::string> StackConfigFileOverride();

// ---- host-link state (kept by log_handler.cpp) -----------------------------
struct HostState {
    bool linked = false;
    HostCallbackValues values{};
    std::string key;
    int setCallBackCount = 0;
    bool guiStarted = false;
    std::string guiKind;
    bool postLogging = false;
    std::optional<bool> maximumLogging;
    int cleanAtExitCount = 0;
};
HostState GetHostState();
// Back to the state at load: no link, no GUI, tick base now, flags cleared.
void ResetHostState();

}  // namespace common::detail
