// Test-only controls of the host library. Production code never includes this.
//
// Capture: while on, every log line, output-window line, final verdict,
// found device, end of device search and automatic implicit-send prompt is
// recorded, whatever host is linked. Each record list keeps at most
// kMaxCaptured entries (the oldest go first).
// Scripts: results of InitializeLog, RTGI_StartGuiCom, RTI_ResetTickCount and
// RTI_SendLogToOutputWindow, the automatic implicit-send mode and its answers,
// and (index, version) -> module name mappings for CStackCollection; a
// script takes precedence over the host link, the environment and stacks.conf.
//
// Typical use, in a test's SetUp: common::test::Reset(); then scripts.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/host_callbacks.h"

namespace common::test {

inline constexpr std::size_t kMaxCaptured = 100000;

// Back to a clean state: capture on and emptied, every script removed, no
// level filter, no log files (log folder ""), log lines written out before
// their call returns (SetLogBuffered(false)), the usual flusher period, no
// host link, tick count restarted. Files that are open are closed. The
// error-event queue is not touched.
void Reset();

// ---- capture ----------------------------------------------------------------
void SetCapture(bool on);

struct LogLine {
    std::string name;  // the LogHandlerInterface it was written through
    int category = 0;
    int level = 0;
    std::string text;
};
std::vector<LogLine> LogLines();
// True when a captured line has exactly this category, level and text.
bool HasLogLine(int category, int level, const std::string& text);
// The texts of the captured lines of one category (all levels).
std::vector<std::string> LogTexts(int category);
std::vector<std::string> OutputLines();
std::vector<std::string> Verdicts();
// Waits (os::clock milliseconds) for the next verdict not yet taken by
// WaitVerdict, oldest first; true and *verdict set, or false on time-out.
bool WaitVerdict(uint32_t milliseconds, std::string* verdict);

struct FoundDevice {
    std::string address;
    std::string name;
    uint32_t deviceType = 0;
};
std::vector<FoundDevice> FoundDevices();
std::vector<bool> DeviceSearchDones();

struct Prompt {
    std::string text;
    uint32_t style = 0;
};
// Prompts given to RTGI_AutoImplicitSend.
std::vector<Prompt> Prompts();
// Empties every capture list (scripts stay).
void ClearCaptured();

// ---- scripted results (nullopt: as without a test) -------------------------
void SetOutputWindowResult(std::optional<bool> result);
void SetInitializeLogResult(std::optional<bool> result);
void SetStartGuiComResult(std::optional<bool> result);
void SetResetTickCountResult(std::optional<bool> result);

// Automatic implicit send: on makes RTGI_UseAutoImplicitSend true and sends
// every RTGI_AutoImplicitSend to the answer function (no function: no
// answer); off makes it false; nullopt leaves it to the host link.
void SetAutoImplicitSend(std::optional<bool> on);
using AnswerFn = std::function<std::optional<std::string>(const std::string& text, uint32_t style)>;
void SetAutoImplicitSendAnswer(AnswerFn answer);

// ---- stack selection ----------------------------------------------------------
// SelectStack(any family, index, version) chooses moduleName; version "*"
// matches every version. Exact (index, version) mappings win over "*".
void MapStack(int index, const std::string& version, const std::string& moduleName);
void ClearStackMappings();
// Reads the stack configuration from this file instead of the one beside
// the library (nullopt: back to that one).
void SetStackConfigFile(std::optional<std::string> path);

// Level filter: lines of the category reach no sink (and are not formatted)
// unless (level & levels) != 0; nullopt removes the category's filter. Reset
// removes every filter.
void SetLogLevels(int category, std::optional<uint32_t> levels);

// ---- log files ------------------------------------------------------------------
// The log folder ("" = no files; nullopt = KV_LOG_DIR / default). Open files
// are closed.
void SetLogFolder(std::optional<std::string> folder);
// True: log lines are buffered as without a test (written out by the
// flusher, on a full buffer and at the points log_handler.h lists); false:
// every line is in its file when its call returns.
void SetLogBuffered(bool buffered);
// The background flusher's period in os::clock milliseconds (nullopt: the
// usual 100; os::kInfinite: it never writes, only the other points do).
void SetLogFlushPeriod(std::optional<uint32_t> milliseconds);

// ---- captured host-link state -------------------------------------------------
// The 25 values and key of the last RTGI_SetCallBack (zeros and "" when none
// or after RTGI_CleanAtExit).
HostCallbackValues CallbackValues();
std::string CallbackKey();
bool HostLinked();
int SetCallBackCount();
int CleanAtExitCount();
bool GuiComStarted();
std::string GuiComKind();
bool PostLogging();
// The flag of the last AppSetting_StartTestCaseLog, nullopt before the first.
std::optional<bool> MaximumLogging();

}  // namespace common::test
