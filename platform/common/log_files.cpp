// Log files: see log_files.h.
#include "platform/common/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/common/common_state.h"
#include "platform/common/log_sinks.h"

namespace common::detail {

namespace {

std::string TimeText(std::chrono::system_clock::time_point when) {
    // A label for the reader only; no timing depends on it.
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return text;
}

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

}  // namespace

std::string OneLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const bool cut = end > kMaxLogTextLength;
    if (cut) end = kMaxLogTextLength;
    std::string out;
    out.reserve(end + 16);
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    if (cut) out += " ...";
    return out;
}

std::string FormatLogLine(int category, int level, const std::string& text,
                          std::chrono::system_clock::time_point when) {
    return TimeText(when) + " [" + std::to_string(category) + "] [" + std::to_string(level) + "] " + OneLine(text) +
           "\n";
}

std::string FormatOutputLine(const std::string& text, std::chrono::system_clock::time_point when) {
    return TimeText(when) + " " + OneLine(text) + "\n";
}

LogFiles& LogFiles::Instance() {
    static LogFiles* files = new LogFiles;
    return *files;
}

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

bool LogFiles::EnsureFolder() const {
    const std::string folder = Folder();
    if (folder.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

int LogFiles::OpenLocked(const std::string& key, const std::string& fileName) {
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    const std::string folder = Folder();
    if (folder.empty()) {
        // No files: lines are not even formatted for them until the files
        // are closed or the folder is set again.
        SetLogSink(kSinkFiles, false);
        return -1;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + fileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) files_[key] = fd;
    return fd;
}

void LogFiles::AppendLocked(const std::string& key, const std::string& fileName, const std::string& line) {
    const int fd = OpenLocked(key, fileName);
    if (fd < 0) return;
    if (!WriteAll(fd, line)) {
        // A broken file (disk full, removed folder): drop it; the next line
        // tries a fresh open.
        ::close(fd);
        files_.erase(key);
    }
}

void LogFiles::WriteLog(int category, int level, const std::string& text) {
    const std::string line = FormatLogLine(category, level, text, std::chrono::system_clock::now());
    const std::string key = "category_" + std::to_string(category) + ".log";
    std::lock_guard<std::mutex> guard(lock_);
    AppendLocked(key, key, line);
}

void LogFiles::WriteOutput(const std::string& text) {
    const std::string line = FormatOutputLine(text, std::chrono::system_clock::now());
    std::lock_guard<std::mutex> guard(lock_);
    AppendLocked(kOutputWindowLogName, kOutputWindowLogName, line);
}

void LogFiles::Close(int category) {
    const std::string key = "category_" + std::to_string(category) + ".log";
    std::lock_guard<std::mutex> guard(lock_);
    auto it = files_.find(key);
    if (it == files_.end()) return;
    ::close(it->second);
    files_.erase(it);
    SetLogSink(kSinkFiles, true);
}

void LogFiles::CloseAll() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [key, fd] : files_) ::close(fd);
    files_.clear();
    SetLogSink(kSinkFiles, true);
}

}  // namespace common::detail
