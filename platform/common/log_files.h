// The log files of the host library: one append-only file per category,
// "category_<n>.log", and "output_window.log" for output-window lines and
// verdicts, all in one log folder. Lines are assembled as log_line.h says.
//
// Folder: set by a test control, else the environment variable KV_LOG_DIR,
// else "logfiles/" in the current directory; looked up when a file is opened
// and created on demand (folders this library makes are 0700, files 0600:
// the lines carry parameter values, PINs and keys). Files are opened with
// O_APPEND and never through a symbolic link.
//
// Buffering: each file has a buffer that its lines are assembled into; the
// buffers are written out (one write() per file)
//  - within 100 ms (os::clock) by a background flusher,
//  - when a file's buffer reaches kFlushSize,
//  - at once after an error-level (4) line, an output-window line or a
//    verdict, and when files are closed or flushed (Flush),
//  - when the library is unloaded or the process exits; lines written after
//    that go out at once.
// Lines of several threads never mix inside a line, and each file gets its
// lines in the order of the calls. A buffer never grows past kMaxPending: a
// writer that finds it full writes it out first.
//
// Failures: no folder ("") or a folder that cannot be made turns the files
// off (lines are then not even formatted for them) until the files are
// closed, the folder is set again or InitializeLog makes it; a file that
// cannot be opened is skipped until it is closed; a failed write drops that
// buffer and the file is opened again for the next line. Each folder's first
// failure is reported once on stderr. Nothing here throws.
//
// A child made by fork() that leaves through exit() writes out what its
// parent had buffered at the fork as well; children exec or _exit.
//
// THREAD-SAFETY: one process-wide object; every member may be called from
// any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/log_flusher.h"
#include "platform/common/log_line.h"

namespace common::detail {

inline constexpr const char* kLogDirEnv = "KV_LOG_DIR";
inline constexpr const char* kDefaultLogDir = "logfiles/";
inline constexpr const char* kOutputWindowLogName = "output_window.log";
inline constexpr uint32_t kLogFlushPeriodMs = 100;
inline constexpr std::size_t kFlushSize = 64 * 1024;
inline constexpr std::size_t kMaxPending = 1024 * 1024;

class LogFiles {
public:
    static LogFiles& Instance();

    void WriteLog(int category, int level, const std::string& text);
    void WriteOutput(const std::string& text);
    // Writes out every buffered line now.
    void Flush();
    void Close(int category);
    void CloseAll();
    // The folder in use now, with a trailing '/'; "" when files are off.
    std::string Folder() const;
    // Creates the folder (0700 for each part it makes); false when it does
    // not exist afterwards. Success turns the files on again.
    bool EnsureFolder();
    // Tests: false writes every line out before its call returns.
    void SetBuffered(bool buffered);
    // Tests: the flusher's period (os::kInfinite: the flusher never writes).
    void SetFlushPeriod(uint32_t periodMs) { flusher_.SetPeriod(periodMs); }
    // Library unload / process exit: writes everything out, ends the flusher;
    // from here on every line is written at once.
    void Shutdown();

    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;

private:
    struct File {
        std::string name;
        int fd = -1;
        bool failed = false;  // the open failed; not tried again until closed
        bool dirty = false;   // listed in dirty_
        std::string pending;  // lines not written yet
        std::string spare;    // an emptied buffer kept for reuse
    };
    // What one flush writes of one file.
    struct Chunk {
        File* file = nullptr;
        int fd = -1;
        std::string data;
        bool written = false;
    };

    LogFiles();
    // Caller holds lock_.
    File& CategoryFileLocked(int category);
    bool ReadyLocked(File& file);  // open (on demand) and the files on
    void TurnFilesOffLocked(const std::string& folder, const char* why, int error);
    void ReportLocked(const std::string& folder, const std::string& what, int error);
    void ArmLocked();
    // Appends one line to the file pick() gives (build(buffer, time)
    // assembles it) and writes out when asked to or needed.
    template <typename Pick, typename Build>
    void Append(Pick&& pick, bool writeNow, Build&& build);
    // Caller holds writeLock_.
    void FlushHeld();

    std::mutex writeLock_;  // held while buffers go to their files; taken before lock_
    std::vector<Chunk> chunks_;  // guarded by writeLock_

    mutable std::mutex lock_;  // everything below
    std::map<int, File> categories_;
    std::array<File*, 128> byCategory_{};  // categories 0..127 without a map lookup
    File output_;
    std::vector<File*> dirty_;
    TimeLabel label_;
    bool filesOff_ = false;
    bool buffered_ = true;
    bool shutDown_ = false;
    std::string reportedFolder_;  // the last folder whose failure was reported
    bool reported_ = false;

    LogFlusher flusher_;
};

}  // namespace common::detail
