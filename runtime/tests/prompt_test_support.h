// Test support for the run-time object and the operator prompts: a message-box
// recorder, waiting for prompt windows, and the call record of a loaded
// implicit-send library.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"

namespace prompt_test {

struct Box {
    std::string text;
    std::string caption;
    uint32_t style = 0;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "{\"" << box.text << "\", \"" << box.caption << "\", 0x" << std::hex << box.style << std::dec
               << "}";
}

// Records every message box and answers from a script (then the default button).
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        previous_ = os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
            std::lock_guard<std::mutex> guard(lock_);
            boxes_.push_back(Box{text, caption, style});
            if (answers_.empty()) return os::DefaultButton(style);
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~MessageBoxRecorder() { os::SetMessageBoxSink(previous_); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void Answer(int button) {
        std::lock_guard<std::mutex> guard(lock_);
        answers_.push_back(button);
    }
    std::vector<Box> Boxes() {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.clear();
        answers_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Box> boxes_;
    std::deque<int> answers_;
    os::MessageBoxSink previous_;
};

// Waits (real time, bounded) until a window with exactly this caption is open.
inline os::Window WaitForWindow(const std::string& caption, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (os::Window window = os::FindWindow(caption); window != 0) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Waits (real time, bounded) until no prompt window is open.
inline bool WaitForNoWindows(int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (os::ListPromptWindows().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline std::string ItemText(os::Window window, int item) {
    std::vector<char> buffer(4096, '\0');
    os::GetDlgItemText(window, item, buffer.data(), static_cast<uint32_t>(buffer.size()));
    return buffer.data();
}

// The calls an implicit-send library (loaded under that name) recorded since
// the last look; empty when it is not loaded.
inline std::vector<std::string> TakeLibraryCalls(const std::string& module) {
    std::vector<std::string> calls;
    os::Module handle = os::LoadLibrary(module);
    if (handle == nullptr) return calls;
    using TakeFn = void (*)(std::vector<std::string>*);
    if (auto take = os::GetProc<TakeFn>(handle, "KvImplicitSend_TakeCalls"); take != nullptr) take(&calls);
    os::FreeLibrary(handle);
    return calls;
}

}  // namespace prompt_test
