// CmmiInterface: the operator-prompt object of one ETS instance key.
//
// Test steps and the security handlers ask the operator (or an automatic
// answerer) through it. It never draws a window: each prompt runs on a
// thread of its own that hands the text and a message-box style to the
// implicit-send path of CRteInterface (the host's automatic answer or the
// implicit-send library); the answer comes back as an mmi_event in this
// object's own queue (the base class), where the running event wait picks it
// up as a module-MMI event. When implicit send is off, every prompt is
// answered at once without a thread.
//
// It also closes a prompt window that is still open (found by its caption in
// the prompt-window registry, pressing OK, else Yes, else Abort), finds a
// prompt window by its text, and carries the cancel-is-answer switch that the
// MMI dispatcher reads.
//
// Registry: one object per key, created on first use and never destroyed;
// every GetInstance makes its object the current prompt object. A prompt
// thread answers into the queue of the object that started it.
//
// OWNERSHIP: the queue owns the answer events until read; the reader releases
// them with ReleaseMmiEvent. Request records belong to their prompt thread.
//
// THREAD-SAFETY: all members may be called from any thread. Prompt threads
// share the object only through its (locked) queue and the thread-started
// event. CloseMsgBox reads the queue; call it while the event wait is not
// reading it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/handle.h"
#include "stack/buffer_template.h"
#include "stack/event_records.h"

class CmmiInterface;

// Prompt kinds 0-7 (a kind outside that range is taken as 0).
enum MmiPromptKind : uint32_t {
    kMmiOkCancel = 0,
    kMmiOkCancelDefault2 = 1,
    kMmiOk = 2,
    kMmiYesNo = 3,
    kMmiYesNoCancel = 4,
    kMmiAbortRetryIgnore = 5,
    kMmiEditBox = 6,
    kMmiEditBoxDefault2 = 7,
};
inline constexpr uint32_t kMmiPromptKindCount = 8;

// The message-box style handed to the implicit-send path for a kind.
uint32_t MmiStyleOfKind(uint32_t kind);
// Kinds 0-7 unchanged, any other as 0.
uint32_t MmiNormalisedKind(uint32_t kind);
// True for the edit-box kinds (6, 7), whose answer is the typed text.
bool MmiIsEditBoxKind(uint32_t kind);

// The text without its first implicit-send code: when it holds a "{" and a
// "}" after it, the characters from that "{" to that "}" inclusive go.
std::string MmiStripFirstCode(const std::string& text);
// The text without any code: a "{" starts skipping and the next "}" ends it
// (both dropped); a "}" outside a code stays.
std::string MmiStripAllCodes(const std::string& text);
// "MMI:  " followed by the text without its codes: what the protocol
// analyser receives and the prompt threads log.
std::string MmiDisplayText(const std::string& text);

// The record handed to an ordinary prompt thread; owned by that thread.
struct MsgBoxRequest {
    std::string text;  // with its implicit-send codes
    uint32_t kind = 0;
    CmmiInterface* owner = nullptr;  // the object whose queue gets the answer
};

// The record handed to a security prompt thread; owned by that thread.
struct SecurityMsgBoxRequest {
    std::string text;
    uint32_t requestTag = 0;
    uint32_t kind = 0;
    CmmiInterface* owner = nullptr;
};

// Start an ordinary prompt thread (the requester waits up to 2000 ms for it to
// report its text) / a security prompt thread (nobody waits).
void MMI_MSGBOX_REQ_send(const MsgBoxRequest& request);
void MMI_SECURITY_MSGBOX_REQ_send(const MsgBoxRequest& request, uint32_t requestTag);
// The prompt threads' bodies; each takes ownership of its request. Return 1.
uint32_t msgbox_req_thread(MsgBoxRequest* request);
uint32_t security_msgbox_req_thread(SecurityMsgBoxRequest* request);
// Waits up to *timeoutMs for a prompt's close event through the event wait of
// the current prompt object's test-case handler, then sets that object's
// thread-started event; no current object or a null pointer: no wait. Returns
// 1. Defined with the event wait (events/); not for a handler whose test case
// is waiting itself (both would read the same prompt queue).
uint32_t wait_close_event(uint32_t* timeoutMs);

class CmmiInterface : public CBufferTemplate<mmi_event*> {
public:
    // The object of the key (never null); it becomes the current prompt object.
    static CmmiInterface* GetInstance(const std::string& key);
    // The object the last GetInstance returned, or null before the first.
    static CmmiInterface* Current();
    // Prompt threads that have started and not yet ended, in the process.
    static int LivePromptThreads();

    std::string GetKey() const { return key_; }
    // Prompts go to the implicit-send path: the host's automatic implicit
    // send, or the PIXIT TSPX_use_implicit_send (missing or invalid: true).
    bool IsImplicitSendOn();

    // An ordinary prompt of the given kind; the answer arrives in the queue.
    void send_message_box_request(const char* text, uint32_t kind);
    void send_message_box_request(const std::string& text, uint32_t kind) {
        send_message_box_request(text.c_str(), kind);
    }
    // The printf-style form: the prompt text is format formatted with args
    // (type-safe; a bad format gives the formatter's error text).
    template <typename... Args>
    void send_message_box_request(uint32_t kind, const char* format, const Args&... args);
    // A security prompt; the tag comes back unchanged in the op-2 answer.
    void send_security_message_box_request(const char* text, uint32_t kind, uint32_t requestTag);

    // Closes this instance's prompt window (caption prefix + local address),
    // with one retry; false when implicit send is off or no close event came.
    bool close_mmi_msg_box();
    // One close attempt: true when there is no window or its close event came
    // within 2000 ms (that event is taken out of the queue and released).
    bool CloseMsgBox();
    // Presses the "User Action Required" window showing the text: false after
    // pressing, true when there is no such window or it shows another text.
    // A null text matches no window: nothing is pressed, true.
    bool close_mmi_msg_box(const char* text);
    bool close_mmi_msg_box(const std::string& text) { return close_mmi_msg_box(text.c_str()); }
    // True when the window of the peer's address shows the text (its leading
    // code skipped); false for a null text.
    bool find_iut_mmi(const char* text, const uint8_t* address);
    // Presses that window (nothing for a null text); true.
    bool close_iut_mmi_msg_box(const char* text, const uint8_t* address);

    void set_cancel_is_answer(uint8_t flag) { cancelIsAnswer_.store(flag); }
    uint8_t get_cancel_is_answer() const { return cancelIsAnswer_.load(); }

    // The pair for the test-case handler's wait slots 4 and 5: an event
    // nothing signals, and the queue's data-ready event.
    os::Handle WaitHandle0() const { return extra_.handle(); }
    os::Handle WaitHandle1() const { return DataReadyHandle(); }
    os::Handle ThreadStartedEvent() const { return threadStarted_.handle(); }

    const std::string& captionPrefix() const { return captionPrefix_; }

    // Writes the event into the queue; on failure logs the line and releases
    // the event. A null event (no memory) only logs.
    void PostEvent(mmi_event* event, const char* failureLine);

private:
    explicit CmmiInterface(std::string key);
    void SendFormatted(uint32_t kind, const std::string& text);

    os::Event extra_{/*manualReset=*/false};
    os::Event threadStarted_{/*manualReset=*/false};
    std::atomic<uint8_t> cancelIsAnswer_{0};
    std::string key_;
    std::string captionPrefix_;

    friend uint32_t msgbox_req_thread(MsgBoxRequest* request);
    friend uint32_t security_msgbox_req_thread(SecurityMsgBoxRequest* request);
};

// ---- template ---------------------------------------------------------------

#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"

template <typename... Args>
void CmmiInterface::send_message_box_request(uint32_t kind, const char* format, const Args&... args) {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance("");
    log->AppSetting_WriteVroLog(kvlog::kPrompts, kvlog::kEntry, "send_message_box_request(style=%d, p_text=%lx)",
                                static_cast<int>(kind), reinterpret_cast<unsigned long>(format));
    if (format == nullptr) return;
    const std::string text = formatStdString(format, args...);
    log->AppSetting_WriteVroLog(kvlog::kPrompts, kvlog::kDetail, "send_message_box_request() - str_text = %s", text);
    log->AppSetting_WriteVroLog(kvlog::kPrompts, kvlog::kDetail, "send_message_box_request() - text = %s", text);
    SendFormatted(kind, text);
}
