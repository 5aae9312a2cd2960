// LogHandlerInterface: the host library's logging, GUI link, host callbacks,
// verdict reporting and implicit-send mode. One object per name, created on
// first use and kept for the life of the process; never null.
//
// Log lines: one line per call, "<time> <category> <level> <text>", written to
// one file per category in the log folder (setting "KV_LOG_DIR", default
// "logfiles/" in the current directory). Formatting is type-safe
// (formatStdString); outside text must be passed as an argument, never as
// the format.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/format_std_string.h"

// Log categories and levels used across the system.
namespace kvlog {
inline constexpr int kTransport = 34;
inline constexpr int kStartup = 35;
inline constexpr int kExports = 40;
inline constexpr int kPrompts = 41;
inline constexpr int kEngine = 52;
inline constexpr int kDatabase = 68;
inline constexpr int kEntry = 1;
inline constexpr int kExit = 2;
inline constexpr int kError = 4;
inline constexpr int kDetail = 8;
}  // namespace kvlog

// The host's callbacks, handed over by ExportSetCallback in this order.
// Each is optional (null: the call is not made).
struct HostCallbacks {
    // Final verdict text ("PASS", "FAIL", "INCONC", "NONE" or "").
    void (*sendFinalVerdict)(void* context, const char* verdict) = nullptr;
    // An operator-visible output-window line; false reports a failure.
    bool (*sendOutputLine)(void* context, const char* line) = nullptr;
    // A log line (category, level, text) for a host that shows the log.
    void (*writeLog)(void* context, int category, int level, const char* text) = nullptr;
    // Automatic implicit send: the answer text, or null for Cancel / no answer.
    const char* (*autoImplicitSend)(void* context, const char* text, uint32_t style) = nullptr;
    // True when the host answers operator prompts itself.
    bool (*useAutoImplicitSend)(void* context) = nullptr;
    // A device found by a device search (address text, name).
    void (*deviceFound)(void* context, const char* address, const char* name) = nullptr;
    void* context = nullptr;
};
inline constexpr int kHostCallbackCount = 25;

class LogHandlerInterface {
public:
    static LogHandlerInterface* GetInstance(const std::string& name);

    template <typename... Args>
    void AppSetting_WriteVroLog(int category, int level, const char* format, const Args&... args) {
        WriteLine(category, level, formatStdString(format, args...));
    }
    // The line-level primitive under AppSetting_WriteVroLog.
    void WriteLine(int category, int level, const std::string& text);

    void AppSetting_CloseLog(int category);
    void AppSetting_StartTestCaseLog(bool maximumLogging);

    template <typename... Args>
    bool RTI_SendLogToOutputWindow(const char* format, const Args&... args) {
        return SendOutputLine(formatStdString(format, args...));
    }
    bool SendOutputLine(const std::string& line);

    bool InitializeLog();
    bool RTGI_StartGuiCom(const std::string& kind);
    // values: kHostCallbackCount pointer-width values; values[0] is a
    // const HostCallbacks* (or 0), the others are kept as given.
    void RTGI_SetCallBack(const uintptr_t* values, const std::string& key);
    void RTGI_SendFinalVerdictToGui(const std::string& verdict);
    bool RTGI_UseAutoImplicitSend();
    // The answer (valid until the next call on this thread), or null.
    const char* RTGI_AutoImplicitSend(const std::string& text, uint32_t style);
    uint32_t RTI_GetETSTickCount();
    bool RTI_ResetTickCount();
    void RTI_SetPostLogging(bool flag);
    void RTGI_CleanAtExit();

    const std::string& name() const { return name_; }

private:
    explicit LogHandlerInterface(std::string name) : name_(std::move(name)) {}
    std::string name_;
};
