// LogHandlerInterface: the host library's logging, link to the host program
// (callbacks, verdicts, output-window lines, found devices), implicit-send
// mode and tick count. One object per name, created on first use and kept
// for the life of the process; GetInstance never returns null.
//
// The objects share one process-wide state: one set of log files, one host
// link and one tick base, so a line logged through the object of any name
// reaches the same files and the same host.
//
// Log lines: one line per call,
//   "YYYY-MM-DD HH:MM:SS.mmm [<category>] [<level>] <text>"
// appended to "category_<category>.log" in the log folder: the environment
// variable KV_LOG_DIR, default "logfiles/" in the current directory. The folder
// is created on demand; a file that cannot be opened or written is skipped
// (logging never throws and never fails the caller). Control characters of
// the text are escaped in the files so that one call stays one line; the
// host's writeLog callback gets the text unchanged. Output-window lines and
// final verdicts are also appended to "output_window.log". Lines are
// buffered (log_files.h) and written out within 100 ms, at once after an
// error-level line, an output-window line or a verdict, when a log is closed
// or a test case's log started, when the host link ends, and at exit.
//
// Formatting is type-safe (formatStdString): std::string, C strings and
// numbers of any width are accepted; a formatting error logs the formatter's
// error text. Outside text must be passed as an argument ("%s"), never as the
// format. A line that no sink takes (no log files, no capture, no host log
// callback, or a level the filter drops; see log_sinks.h) is not formatted.
//
// THREAD-SAFETY: every member may be called from any thread. Host callbacks
// are called without a lock of this library held.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/format_std_string.h"
#include "platform/common/host_callbacks.h"
#include "platform/common/log_sinks.h"

// Log categories and levels used across the system.
namespace kvlog {
inline constexpr int kTransport = 34;
inline constexpr int kStartup = 35;
inline constexpr int kSettingsLog = 36;
inline constexpr int kExports = 40;
inline constexpr int kPrompts = 41;
inline constexpr int kEngine = 52;
inline constexpr int kDatabase = 68;
inline constexpr int kAtt = 82;  // ATT trace and value texts
inline constexpr int kEntry = 1;
inline constexpr int kExit = 2;
inline constexpr int kError = 4;
inline constexpr int kDetail = 8;
}  // namespace kvlog

class LogHandlerInterface {
public:
    // The object of that name, created on first use; never null.
    static LogHandlerInterface* GetInstance(const std::string& name);

    // ---- logging ------------------------------------------------------------

    // One log line: formatStdString(format, args...), formatted only when a
    // sink takes it.
    template <typename... Args>
    void AppSetting_WriteVroLog(int category, int level, const char* format, const Args&... args) {
        if (!common::detail::LineWanted(category, level)) return;
        WriteLine(category, level, formatStdString(format, args...));
    }
    // The line-level primitive under AppSetting_WriteVroLog: the text as given.
    void WriteLine(int category, int level, const std::string& text);
    // A literal line: no string is built unless a sink takes it.
    void WriteLine(int category, int level, const char* text) {
        if (!common::detail::LineWanted(category, level)) return;
        WriteLine(category, level, std::string(text != nullptr ? text : ""));
    }

    // Closes the file of that category (35, 36, ...); the next line of the
    // category opens it again and appends.
    void AppSetting_CloseLog(int category);
    // Writes out every buffered line of every log file now: for a process
    // that leaves without running its exit handlers.
    static void FlushLogFiles();
    // Starts the log of a test case: closes every open log file (the test
    // case's lines go to freshly opened files) and writes a start marker with
    // the flag into the category 52 file (not a captured or host line). The
    // flag is kept; every level is logged either way.
    void AppSetting_StartTestCaseLog(bool maximumLogging);
    // Kept for the host; lines are written the same way either way.
    void RTI_SetPostLogging(bool flag);
    // Prepares logging (creates the log folder when it can); true. A folder
    // that cannot be made does not fail it: logging then skips the files.
    bool InitializeLog();

    // ---- output window ------------------------------------------------------

    // An operator-visible line: formatStdString(format, args...), sent to the
    // host's output-line callback. True when the host took it; false when no
    // host is linked, the host gave no output-line callback, or it returned
    // false. The line is written to "output_window.log" in every case.
    template <typename... Args>
    bool RTI_SendLogToOutputWindow(const char* format, const Args&... args) {
        return SendOutputLine(formatStdString(format, args...));
    }
    // The primitive under RTI_SendLogToOutputWindow: the line as given.
    bool SendOutputLine(const std::string& line);

    // ---- host link ----------------------------------------------------------

    // Opens the link to the host program; kind is the suite kind text ("dll").
    // True.
    bool RTGI_StartGuiCom(const std::string& kind);
    // Keeps the host's 25 values (layout in host_callbacks.h) and its key.
    // Replaces the previous set, whichever object it was given to. Null
    // values clear the set.
    void RTGI_SetCallBack(const uintptr_t* values, const std::string& key);
    // Hands the final verdict text to the host's verdict callback (when given).
    void RTGI_SendFinalVerdictToGui(const std::string& verdict);
    // True when the host answers operator prompts itself: it set the
    // kHostAnswersPrompts flag and gave the automatic implicit-send callback.
    bool RTGI_UseAutoImplicitSend();
    // The host's answer to a prompt, or null (Cancel, no answer, no host). The
    // text is this library's copy, valid on the calling thread until its next
    // call of this function.
    const char* RTGI_AutoImplicitSend(const std::string& text, uint32_t style);
    // For the protocol stack's device search: a found device and the end of a
    // search, to the host's callbacks. True when a callback took it.
    bool RTGI_SendFoundDeviceToGui(const std::string& address, const std::string& name, uint32_t deviceType);
    bool RTGI_SendDeviceSearchDoneToGui(bool completed);
    // Ends the host link: buffered log lines are written out, the callbacks
    // and key are dropped (later calls make no host call) until the next
    // RTGI_SetCallBack.
    void RTGI_CleanAtExit();

    // ---- tick count ---------------------------------------------------------

    // Milliseconds (os::clock) since the last RTI_ResetTickCount, or since the
    // platform layer was loaded; wraps at 2^32.
    uint32_t RTI_GetETSTickCount();
    // Restarts the tick count at 0; true.
    bool RTI_ResetTickCount();

    const std::string& name() const { return name_; }

    LogHandlerInterface(const LogHandlerInterface&) = delete;
    LogHandlerInterface& operator=(const LogHandlerInterface&) = delete;

private:
    explicit LogHandlerInterface(std::string name) : name_(std::move(name)) {}
    std::string name_;
};
