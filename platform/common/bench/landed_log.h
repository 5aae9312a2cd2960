// The logging path as it was before lines were checked and buffered: every
// call formats the text, builds the whole file line (localtime_r and string
// concatenations per line) and writes it with one write() under one lock;
// the capture and host checks each take a lock. Kept only as the benchmark's
// baseline, built in the same run as the library it is compared with.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/format_std_string.h"
#include "platform/common/host_callbacks.h"

namespace landed {

inline std::string TimeText(std::chrono::system_clock::time_point when) {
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

inline std::string OneLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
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
    return out;
}

class Logger {
public:
    // folder "" = no files.
    Logger(std::string folder, bool capture) : folder_(std::move(folder)), capture_(capture) {}
    ~Logger() {
        for (auto& [key, fd] : files_) ::close(fd);
    }

    template <typename... Args>
    void AppSetting_WriteVroLog(int category, int level, const char* format, const Args&... args) {
        WriteLine(category, level, formatStdString(format, args...));
    }

    void WriteLine(int category, int level, const std::string& text) {
        // Files.
        const std::string line = TimeText(std::chrono::system_clock::now()) + " [" + std::to_string(category) +
                                 "] [" + std::to_string(level) + "] " + OneLine(text) + "\n";
        const std::string key = "category_" + std::to_string(category) + ".log";
        {
            std::lock_guard<std::mutex> guard(filesLock_);
            const int fd = Open(key);
            if (fd >= 0 && ::write(fd, line.data(), line.size()) < 0) {
                ::close(fd);
                files_.erase(key);
            }
        }
        // Capture.
        {
            std::lock_guard<std::mutex> guard(testLock_);
            if (capture_) {
                if (captured_.size() >= 100000) captured_.pop_front();
                captured_.push_back(text);
            }
        }
        // Host.
        HostCallbacks host;
        {
            std::lock_guard<std::mutex> guard(hostLock_);
            host = callbacks_;
        }
        if (host.writeLog != nullptr) host.writeLog(host.context, category, level, text.c_str());
    }

private:
    int Open(const std::string& key) {
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
        std::string folder;
        {
            // The folder was looked up through the test controls' lock.
            std::lock_guard<std::mutex> guard(testLock_);
            folder = folder_;
        }
        if (folder.empty()) return -1;
        const int fd = ::open((folder + key).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) files_[key] = fd;
        return fd;
    }

    std::string folder_;
    bool capture_;
    std::mutex filesLock_;
    std::map<std::string, int> files_;
    std::mutex testLock_;
    std::deque<std::string> captured_;
    std::mutex hostLock_;
    HostCallbacks callbacks_;
};

}  // namespace landed
