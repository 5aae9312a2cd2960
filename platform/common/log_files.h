// The log files of the host library: one append-only file per category,
// "category_<n>.log", and "output_window.log" for output-window lines and
// verdicts, all in one log folder.
//
// Folder: set by a test control, else the environment variable KV_LOG_DIR,
// else "logfiles/" in the current directory; looked up when a file is opened
// and created on demand. Files are opened with O_APPEND and never through a
// symbolic link; each line is one write() call, so lines of several threads
// or processes do not interleave. A file that cannot be opened or written is
// skipped; nothing here throws.
//
// THREAD-SAFETY: one process-wide object; every member may be called from
// any thread (one lock around the file table and every write).
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace common::detail {

inline constexpr const char* kLogDirEnv = "KV_LOG_DIR";
inline constexpr const char* kDefaultLogDir = "logfiles/";
inline constexpr const char* kOutputWindowLogName = "output_window.log";
// Longest text written to a file in one line; the rest is cut off.
inline constexpr std::size_t kMaxLogTextLength = 64 * 1024;

// "YYYY-MM-DD HH:MM:SS.mmm [<category>] [<level>] <text>\n" with trailing
// line ends of the text dropped, other control characters escaped ("\n",
// "\r", "\t", "\xNN") and the text cut at kMaxLogTextLength.
std::string FormatLogLine(int category, int level, const std::string& text,
                          std::chrono::system_clock::time_point when);
// The same prefix rules for an output-window line: "<time> <text>\n".
std::string FormatOutputLine(const std::string& text, std::chrono::system_clock::time_point when);
// The text made safe for one line (escaping and cut, as above).
std::string OneLine(const std::string& text);

class LogFiles {
public:
    static LogFiles& Instance();

    void WriteLog(int category, int level, const std::string& text);
    void WriteOutput(const std::string& text);
    void Close(int category);
    void CloseAll();
    // The folder in use now, with a trailing '/'; "" when files are off.
    std::string Folder() const;
    // Creates the folder; false when it does not exist afterwards.
    bool EnsureFolder() const;

private:
    LogFiles() = default;
    // Caller holds lock_. -1 when the file cannot be opened.
    int OpenLocked(const std::string& key, const std::string& fileName);
    void AppendLocked(const std::string& key, const std::string& fileName, const std::string& line);

    std::mutex lock_;
    std::map<std::string, int> files_;  // file name -> descriptor
};

}  // namespace common::detail
