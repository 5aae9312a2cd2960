// Log files: see log_files.h.
#include "platform/common/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/common_state.h"
#include "platform/common/log_sinks.h"

namespace common::detail {

namespace {

// Lines of this level are written out before the call returns.
constexpr int kErrorLevel = 4;
// A buffer larger than this is not kept for reuse after its flush.
constexpr std::size_t kMaxSpare = 2 * kFlushSize;

// One write() may take only part of the data, so the loop moves p on and repeats until nothing is
// left. A call interrupted by a signal is tried again; another error returns false, when part of
// the data may already be in the file.
bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool IsFolder(const std::string& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

// Makes the folder and the parts of its path that are missing, owner-only.
// 0, or the error that stopped it.
int MakeFolder(const std::string& folder) {
    int error = 0;
    if (IsFolder(folder, &error)) return 0;
    std::string part;
    // For "a/b/" this makes "a", then "a/b", then finds "a/b/" in place. Starting at 1 keeps the
    // leading '/' of an absolute path from giving an empty part.
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        part.assign(folder, 0, i);
        // EEXIST is passed over because the part may be there already or be made by another
        // process meanwhile. The IsFolder check after the loop catches a plain file of that name.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return IsFolder(folder, &error) ? 0 : error;
}

// Writes everything out when the library is unloaded or the process ends.
struct ShutdownAtExit {
    // The LogFiles object is never destroyed, so its own destructor cannot do this; the destructor
    // of this static does.
    ~ShutdownAtExit() { LogFiles::Instance().Shutdown(); }
} g_shutdownAtExit;

}  // namespace

// The flusher starts its thread at the first Poke, so Flush does not run on an object still being
// built.
LogFiles::LogFiles() : flusher_([this] { Flush(); }, kLogFlushPeriodMs) { output_.name = kOutputWindowLogName; }

LogFiles& LogFiles::Instance() {
    // Never destroyed: lines may still be logged while the process ends.
    static LogFiles* files = new LogFiles;
    return *files;
}

// Takes no lock, so ReadyLocked can call it while holding lock_. An override of "" stays "" and
// means no files, while an empty environment variable counts as not set.
std::string LogFiles::Folder() const {
    std::string folder;
    if (auto scripted = LogFolderOverride()) {
        folder = *scripted;
    } else if (const char* env = std::getenv(kLogDirEnv); env != nullptr && env[0] != '\0') {
        folder = env;
    } else {
        folder = kDefaultLogDir;
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool LogFiles::EnsureFolder() {
    const std::string folder = Folder();
    if (folder.empty()) return false;
    if (MakeFolder(folder) != 0) return false;
    std::lock_guard<std::mutex> guard(lock_);
    ArmLocked();
    return true;
}

// Entries are not erased and std::map does not move its elements, so the pointers in byCategory_
// and dirty_ stay valid. Category 34 gets "category_34.log" and is found through the array from
// then on; 200 or a negative number goes through the map each time.
LogFiles::File& LogFiles::CategoryFileLocked(int category) {
    const bool small = category >= 0 && category < static_cast<int>(byCategory_.size());
    if (small && byCategory_[category] != nullptr) return *byCategory_[category];
    File& file = categories_[category];
    if (file.name.empty()) file.name = "category_" + std::to_string(category) + ".log";
    if (small) byCategory_[category] = &file;
    return file;
}

void LogFiles::ReportLocked(const std::string& folder, const std::string& what, int error) {
    if (reported_ && reportedFolder_ == folder) return;
    reported_ = true;
    reportedFolder_ = folder;
    std::fprintf(stderr, "Common: log files cannot be written in %s: %s: %s\n", folder.c_str(), what.c_str(),
                 std::strerror(error));
}

void LogFiles::TurnFilesOffLocked(const std::string& folder, const char* why, int error) {
    filesOff_ = true;
    // WriteOutput does not look at the sinks, so ReadyLocked tests filesOff_ as well.
    SetLogSink(kSinkFiles, false);
    if (!folder.empty()) ReportLocked(folder, why, error);
}

void LogFiles::ArmLocked() {
    filesOff_ = false;
    SetLogSink(kSinkFiles, true);
}

bool LogFiles::ReadyLocked(File& file) {
    if (filesOff_) return false;
    if (file.fd >= 0) return true;
    if (file.failed) return false;
    const std::string folder = Folder();
    if (folder.empty()) {
        // No files: lines are not even formatted for them until the files
        // are closed or the folder is set again.
        TurnFilesOffLocked(folder, "", 0);
        return false;
    }
    if (const int error = MakeFolder(folder); error != 0) {
        TurnFilesOffLocked(folder, "cannot make the folder", error);
        return false;
    }
    const std::string path = folder + file.name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Saved first, since access() can overwrite errno. A folder without write or search
        // permission would fail every new file, so all files go off. Otherwise only this file is
        // marked failed, for example when its name is a symbolic link, which O_NOFOLLOW refuses.
        const int error = errno;
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            TurnFilesOffLocked(folder, "the folder is not writable", error);
        } else {
            file.failed = true;
            ReportLocked(folder, "cannot open " + file.name, error);
        }
        return false;
    }
    file.fd = fd;
    return true;
}

template <typename Pick, typename Build>
void LogFiles::Append(Pick&& pick, bool writeNow, Build&& build) {
    bool flush = false;
    bool poke = false;
    {
        std::unique_lock<std::mutex> guard(lock_);
        File* file = &pick();
        if (!ReadyLocked(*file)) return;
        // Flush takes writeLock_ and then lock_, so lock_ must be let go around it or this thread
        // would deadlock. Meanwhile another thread may close the file or turn the files off, hence
        // the second ReadyLocked.
        while (file->pending.size() >= kMaxPending) {
            guard.unlock();
            Flush();
            guard.lock();
            if (!ReadyLocked(*file)) return;
        }
        // The time is taken under the lock, so a file's labels never go back.
        build(file->pending, std::chrono::system_clock::now());
        if (!file->dirty) {
            file->dirty = true;
            // Only the line that makes dirty_ non-empty needs to wake the flusher; files listed
            // after it go out with the same flush.
            poke = dirty_.empty();
            dirty_.push_back(file);
        }
        flush = writeNow || !buffered_ || shutDown_ || file->pending.size() >= kFlushSize;
    }
    // Poke returns false once the flusher is stopped or its thread could not start; the line is
    // then written out here instead of waiting in the buffer.
    if (!flush && poke && !flusher_.Poke()) flush = true;
    if (flush) Flush();
}

void LogFiles::WriteLog(int category, int level, const std::string& text) {
    Append([&]() -> File& { return CategoryFileLocked(category); }, level == kErrorLevel,
           [&](std::string& out, std::chrono::system_clock::time_point when) {
               AppendLogLine(out, label_, when, category, level, text);
           });
}

void LogFiles::WriteOutput(const std::string& text) {
    Append([&]() -> File& { return output_; }, true,
           [&](std::string& out, std::chrono::system_clock::time_point when) {
               AppendOutputLine(out, label_, when, text);
           });
}

void LogFiles::Flush() {
    std::lock_guard<std::mutex> write(writeLock_);
    FlushHeld();
}

// Takes the filled buffers under lock_, writes them without it so that logging threads do not wait
// for the disk, then takes it again to note failures and hand buffers back. The copied descriptors
// stay open throughout, since files are closed only with writeLock_ held.
void LogFiles::FlushHeld() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (File* file : dirty_) {
            file->dirty = false;
            if (file->fd < 0) {
                file->pending.clear();  // its file broke: those lines are lost
                continue;
            }
            Chunk chunk;
            chunk.file = file;
            chunk.fd = file->fd;
            chunk.data = std::move(file->pending);
            file->pending = std::move(file->spare);
            file->pending.clear();
            chunks_.push_back(std::move(chunk));
        }
        dirty_.clear();
    }
    // Only this thread writes to the files now (writeLock_); writers keep
    // filling the buffers meanwhile.
    for (Chunk& chunk : chunks_) chunk.written = WriteAll(chunk.fd, chunk.data);
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (Chunk& chunk : chunks_) {
            File& file = *chunk.file;
            if (!chunk.written && file.fd == chunk.fd) {
                // A broken file (disk full, removed folder): the next line
                // opens it again.
                ::close(file.fd);
                file.fd = -1;
            }
            // A buffer of up to 128 KiB is kept if it is larger than the present spare; one that
            // grew towards 1 MiB in a burst is freed.
            if (chunk.data.capacity() <= kMaxSpare && file.spare.capacity() < chunk.data.capacity()) {
                chunk.data.clear();
                file.spare = std::move(chunk.data);
            }
        }
    }
    chunks_.clear();
}

void LogFiles::Close(int category) {
    // Held to the end, so no flush is using the descriptor when it is closed. FlushHeld takes
    // lock_ itself and std::mutex is not recursive, so it has to run before the guard below.
    std::lock_guard<std::mutex> write(writeLock_);
    FlushHeld();
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = categories_.find(category); it != categories_.end()) {
        File& file = it->second;
        if (file.fd >= 0) ::close(file.fd);
        file.fd = -1;
        file.failed = false;
    }
    ArmLocked();
}

// With the descriptors back at -1, the next line of a file asks Folder() again, so a changed
// folder takes effect for files that were open.
void LogFiles::CloseAll() {
    std::lock_guard<std::mutex> write(writeLock_);
    FlushHeld();
    std::lock_guard<std::mutex> guard(lock_);
    auto closeFile = [](File& file) {
        if (file.fd >= 0) ::close(file.fd);
        file.fd = -1;
        file.failed = false;
    };
    for (auto& [category, file] : categories_) closeFile(file);
    closeFile(output_);
    ArmLocked();
}

void LogFiles::SetBuffered(bool buffered) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        buffered_ = buffered;
    }
    if (!buffered) Flush();
}

// The order matters: once shutDown_ is set, new lines write themselves out; Stop then runs without
// lock_, which a Flush on the flusher's thread may need; the last Flush takes what was buffered
// before.
void LogFiles::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        shutDown_ = true;
    }
    flusher_.Stop();
    Flush();
}

}  // namespace common::detail
