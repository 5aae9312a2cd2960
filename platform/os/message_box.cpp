// Message boxes through a replaceable sink; the default one is headless.
#include "platform/os/message_box.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace os {
namespace {

int HeadlessSink(const std::string& text, const std::string& caption, uint32_t style) {
    int answer = DefaultButton(style);
    // The texts are data, never a format; one write keeps concurrent boxes apart.
    std::string line = "[message box] " + caption + ": " + text + " -> " + std::to_string(answer) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return answer;
}

struct SinkState {
    std::mutex mutex;
    MessageBoxSink sink;  // null = headless
};

SinkState& Sinks() {
    static SinkState* state = new SinkState;
    return *state;
}

}  // namespace

std::vector<int> StyleButtons(uint32_t style) {
    switch (style & kMbTypeMask) {
        case kMbOkCancel: return {kIdOk, kIdCancel};
        case kMbAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
        case kMbYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
        case kMbYesNo: return {kIdYes, kIdNo};
        case kMbRetryCancel: return {kIdRetry, kIdCancel};
        default: return {kIdOk};
    }
}

int DefaultButton(uint32_t style) {
    std::vector<int> buttons = StyleButtons(style);
    // Bits 8-9 number the default button from 0 (0x300 would be a fourth).
    size_t index = (style & (kMbDefButton2 | kMbDefButton3)) >> 8;
    // A default beyond the buttons of the type falls back to the first.
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
    MessageBoxSink sink;
    {
        std::lock_guard lock(Sinks().mutex);
        sink = Sinks().sink;
    }
    return sink ? sink(text, caption, style) : HeadlessSink(text, caption, style);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard lock(Sinks().mutex);
    MessageBoxSink previous = std::move(Sinks().sink);
    Sinks().sink = std::move(sink);
    return previous;
}

}  // namespace os
