// Test helpers for the codecs: a log recorder, an error-event recorder, and a
// buffer that ends at an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/codec_engine.h"
#include "codecs/codec_log.h"

namespace codec_test {

// The test processes' default: codec lines are dropped, so no test writes a
// shared log file (log_environment_test.cpp installs it).
inline void DropLine(void*, int, int, const std::string&) {}

struct LogLine {
    int category;
    int level;
    std::string text;
};

// Records every codec log line while it lives.
class LogRecorder {
public:
    LogRecorder() { codec::SetLogObserver(&LogRecorder::Record, this); }
    ~LogRecorder() { codec::SetLogObserver(&DropLine, nullptr); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<LogLine> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.clear();
    }
    bool Has(int category, int level, const std::string& text) {
        for (const LogLine& line : Lines())
            if (line.category == category && line.level == level && line.text == text) return true;
        return false;
    }
    int CountLevel(int level) {
        int n = 0;
        for (const LogLine& line : Lines()) n += line.level == level ? 1 : 0;
        return n;
    }

private:
    static void Record(void* self, int category, int level, const std::string& text) {
        auto* recorder = static_cast<LogRecorder*>(self);
        std::lock_guard<std::mutex> hold(recorder->lock_);
        recorder->lines_.push_back({category, level, text});
    }
    std::mutex lock_;
    std::vector<LogLine> lines_;
};

// Drops every codec log line while it lives.
class QuietLog {
public:
    QuietLog() { codec::SetLogObserver(&DropLine, nullptr); }
    ~QuietLog() { codec::SetLogObserver(&DropLine, nullptr); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
};

// Collects posted error events.
struct EventRecorder {
    std::vector<std::string> texts;
    codec::ErrorSink Sink() { return codec::ErrorSink{&EventRecorder::Post, this}; }
    static void Post(void* self, const char* text) { static_cast<EventRecorder*>(self)->texts.emplace_back(text); }
};

// n octets that end exactly at a PROT_NONE page, so a read past them faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t n) : n_(n) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (n + page - 1) / page + 1;
        total_ = pages_ * page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + total_ - page, page, PROT_NONE);
        data_ = base_ + total_ - page - n;
    }
    ~GuardedBuffer() { munmap(base_, total_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() { return data_; }
    std::size_t size() const { return n_; }

private:
    std::size_t n_;
    std::size_t pages_ = 0;
    std::size_t total_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

inline std::string Hex(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

inline std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace codec_test
