// implicit_send3: the default implicit-send library. It shows each operator
// prompt as a window of the prompt-window registry and returns the answer
// once a button is pressed:
//  - caption "User Action Required - <local address>" ("User Action
//    Required" when the address is not known), the prompt text in item 1001,
//    the buttons of the message-box style (OK, OK/Cancel, Yes/No, ...);
//  - styles with the task-modal flag are edit-box prompts: item 1002 holds
//    the text to type, and OK confirms it (the typed text is the answer);
//  - OK, Yes, Retry and Ignore answer (the button's name is the answer text
//    of an ordinary prompt); Cancel, No, Abort and a window closed without a
//    press give null.
// Whoever presses (the plug-in's own close steps, the host program, a test)
// works through the registry. The end of a test case closes the prompts this
// library still shows, so no prompt outlives its test case.
//
// The same source builds the small variants the binding tests need
// (compile definitions): KV_IS_NO_EX (required functions only),
// KV_IS_NO_STYLE and KV_IS_NO_START_HOOK (one required function missing),
// KV_IS_INIT_FAILS (InitImplicitSend returns false).
//
// The library keeps the latest calls (at most kRecordedCalls, each cut at
// kRecordedCallLength characters) for tests to read; older ones are dropped,
// so a long run keeps no growing record.
//
// THREAD-SAFETY: every function may be called from any thread; each call
// blocks only its own thread. The answer text is thread-local.
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/common/format_std_string.h"
#include "platform/os/handle.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "runtime/implicit_send_api.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kItemTextCapacity = 4096;
constexpr const char* kPinCodePrompt = "Please enter the pin code.";
constexpr std::size_t kRecordedCalls = 64;
constexpr std::size_t kRecordedCallLength = 1024;

struct LibraryState {
    std::mutex lock;
    std::set<os::Window> open;        // windows shown and not yet answered
    std::deque<std::string> calls;    // the latest calls, for tests
    std::string testCaseName;
};

// Destroyed when the module is unloaded (nothing runs in it by then).
LibraryState& State() {
    static LibraryState state;
    return state;
}

void Record(const std::string& call) {
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.calls.size() == kRecordedCalls) state.calls.pop_front();
    state.calls.push_back(call.substr(0, kRecordedCallLength));
}

std::vector<int> ButtonsOf(uint32_t style) {
    switch (style & os::kMbTypeMask) {
        case os::kMbOk: return {os::kIdOk};
        case os::kMbOkCancel: return {os::kIdOk, os::kIdCancel};
        case os::kMbAbortRetryIgnore: return {os::kIdAbort, os::kIdRetry, os::kIdIgnore};
        case os::kMbYesNoCancel: return {os::kIdYes, os::kIdNo, os::kIdCancel};
        case os::kMbYesNo: return {os::kIdYes, os::kIdNo};
        case os::kMbRetryCancel: return {os::kIdRetry, os::kIdCancel};
        default: return {os::kIdOk};
    }
}

const char* ButtonName(int button) {
    switch (button) {
        case os::kIdOk: return "OK";
        case os::kIdYes: return "Yes";
        case os::kIdRetry: return "Retry";
        case os::kIdIgnore: return "Ignore";
        default: return nullptr;  // Cancel, No, Abort, closed
    }
}

const char* ShowPrompt(const std::string& text, uint32_t style, const std::string& address) {
    const std::string caption = address.empty() ? std::string(implicit_send::kCaptionBare)
                                                : implicit_send::kCaptionPrefix + address;
    const bool editBox = (style & os::kMbTaskModal) != 0;
    std::map<int, std::string> items{{os::kPromptTextItem, text}};
    if (editBox) items[os::kPromptEditItem] = "";

    const os::Window window = os::OpenPromptWindow(caption, items, ButtonsOf(style));
    if (window == 0) return nullptr;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().open.insert(window);
    }
    const int pressed = os::WaitPromptPressed(window, os::kInfinite);

    thread_local std::string answer;
    const char* result = nullptr;
    if (const char* name = ButtonName(pressed); name != nullptr) {
        if (editBox) {
            std::vector<char> typed(kItemTextCapacity, '\0');
            os::GetDlgItemText(window, os::kPromptEditItem, typed.data(), kItemTextCapacity);
            answer = typed.data();
        } else {
            answer = name;
        }
        result = answer.c_str();
    }
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().open.erase(window);
    }
    os::ClosePromptWindow(window);
    return result;
}

}  // namespace

KV_EXPORT bool InitImplicitSend() {
    Record("InitImplicitSend");
#ifdef KV_IS_INIT_FAILS
    return false;
#else
    return true;
#endif
}

#ifndef KV_IS_NO_START_HOOK
KV_EXPORT bool ImplicitStartTestCase(const std::string& testCaseName) {
    Record("ImplicitStartTestCase " + testCaseName);
    std::lock_guard<std::mutex> guard(State().lock);
    State().testCaseName = testCaseName;
    return true;
}
#endif

KV_EXPORT bool ImplicitTestCaseFinished() {
    Record("ImplicitTestCaseFinished");
    std::set<os::Window> open;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        open = State().open;
    }
    for (os::Window window : open) os::ClosePromptWindow(window);
    return true;
}

#ifndef KV_IS_NO_STYLE
KV_EXPORT const char* ImplicitSendStyle(const std::string& text, uint32_t style) {
    Record(formatStdString("ImplicitSendStyle 0x%X %s", style, text));
    return ShowPrompt(text, style, "");
}
#endif

KV_EXPORT const char* ImplicitSendPinCode() {
    Record("ImplicitSendPinCode");
    return ShowPrompt(kPinCodePrompt, os::kMbOk | os::kMbTaskModal, "");
}

#ifndef KV_IS_NO_EX
KV_EXPORT const char* ImplicitSendStyleEx(const std::string& text, uint32_t style, const std::string& localAddress) {
    Record(formatStdString("ImplicitSendStyleEx 0x%X [%s] %s", style, localAddress, text));
    return ShowPrompt(text, style, localAddress);
}

KV_EXPORT const char* ImplicitSendPinCodeEx(const std::string& localAddress) {
    Record(formatStdString("ImplicitSendPinCodeEx [%s]", localAddress));
    return ShowPrompt(kPinCodePrompt, os::kMbOk | os::kMbTaskModal, localAddress);
}
#endif

// Test support: hands over (and clears) the record of the latest calls,
// oldest first.
KV_EXPORT void KvImplicitSend_TakeCalls(std::vector<std::string>* out) {
    std::lock_guard<std::mutex> guard(State().lock);
    if (out != nullptr) out->assign(State().calls.begin(), State().calls.end());
    State().calls.clear();
}
