// Fixtures for the SCO tests: numbered SCO packets, a receiver that records
// what the drivers log to the analyser, a message-box recorder and a private
// current folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/message_box.h"
#include "usbdriver/csr_sco_audio.h"
#include "usbdriver/tests/test_support.h"

namespace zt_test {

// Polls until the condition holds; false after ms of real time.
template <typename Condition>
bool WaitFor(Condition condition, int ms = 10000) {
    for (int i = 0; i < ms; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A CSR SCO packet: the header of the handle and 48 payload bytes numbered by seq.
inline Bytes CsrPacket(int handle, int seq) {
    Bytes p{static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>((handle >> 8) & 0x0F), zt::kScoPayloadLength};
    p.push_back(static_cast<uint8_t>(seq & 0xFF));
    p.push_back(static_cast<uint8_t>((seq >> 8) & 0xFF));
    for (size_t j = 2; j < zt::kScoPayloadSize; ++j) p.push_back(static_cast<uint8_t>(seq * 7 + j));
    return p;
}

// 30 packets numbered from first, back to back.
inline Bytes CsrBuffer(int handle, int first) {
    Bytes b;
    for (int i = 0; i < static_cast<int>(zt::kScoPacketsPerBuffer); ++i) {
        Bytes p = CsrPacket(handle, first + i);
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

// Splits bytes into 51-byte packets.
inline std::vector<Bytes> CsrPackets(const std::vector<Bytes>& writes) {
    std::vector<Bytes> packets;
    for (const auto& w : writes) {
        for (size_t p = 0; p + zt::kScoPacketSize <= w.size(); p += zt::kScoPacketSize) {
            packets.emplace_back(w.begin() + static_cast<long>(p), w.begin() + static_cast<long>(p + zt::kScoPacketSize));
        }
    }
    return packets;
}

struct LoggedSco {
    bool sent;
    Bytes bytes;
};

// Records the analyser traffic of the SCO paths besides what Recorder keeps.
class ScoRecorder : public Recorder {
public:
    bool LogSco(bool sent, const uint8_t* packet, int length) override {
        std::lock_guard lock(mutex_);
        sco_.push_back({sent, Bytes(packet, packet + length)});
        return true;
    }
    void LogVerdictDescription(const char* text, int verdict) override {
        std::lock_guard lock(mutex_);
        verdicts_.emplace_back(text, verdict);
    }
    std::vector<LoggedSco> Sco() {
        std::lock_guard lock(mutex_);
        return sco_;
    }
    std::vector<std::pair<std::string, int>> Verdicts() {
        std::lock_guard lock(mutex_);
        return verdicts_;
    }

private:
    std::mutex mutex_;
    std::vector<LoggedSco> sco_;
    std::vector<std::pair<std::string, int>> verdicts_;
};

// Records message boxes for the life of the object.
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ = os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(caption + "|" + text);
            return os::kIdOk;
        });
    }
    ~BoxRecorder() { os::SetMessageBoxSink(previous_); }
    std::vector<std::string> Boxes() {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> boxes_;
    os::MessageBoxSink previous_;
};

// Runs the test in a fresh empty current folder, restored afterwards.
class TempCwd {
public:
    TempCwd() {
        char pattern[] = "/tmp/zt_usb3_cwd_XXXXXX";
        dir_ = ::mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~TempCwd() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path previous_;
};

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zt_test
