/*
 * Puts prompts to the operator and turns each reply into an event on a suite's queue, where the
 * waiting test step reads it. When implicit send is off, a ready-made positive answer is queued at
 * once on the caller's thread. When it is on, a heap record passes to a prompt thread, which
 * blocks in RTI_ImplicitSend and then posts the reply. The window functions find an open prompt by
 * its caption, and most of them press a button in it. Queue objects live in a process-wide
 * registry, and the one looked up last serves requests that name no owner.
 */
#include "runtime/mmi_interface.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/log_handler.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "platform/os/thread.h"
#include "runtime/implicit_send_api.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/prompt_threads.h"
#include "runtime/rte_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/text_utils.h"

namespace {

// Bounds the requester's wait for the thread-started signal, not the operator's time to answer;
// running out of it is only logged.
constexpr uint32_t kPromptStartWaitMs = 2000;
constexpr uint32_t kCloseEventWaitMs = 2000;
// Counts the terminating zero, so a window text is cut at 4095 characters and a match beyond that
// is not found.
constexpr uint32_t kWindowTextCapacity = 4096;
constexpr uint32_t kAnalyserVerdictValue = 4;
constexpr const char* kDisplayPrefix = "MMI:  ";
constexpr const char* kUseImplicitSendPixit = "TSPX_use_implicit_send";
constexpr const char* kWriteFailed = "mmi_buffer.Write failed.";

// The style of each prompt kind: the closed prompts system-modal, the edit
// boxes task-modal, all with the information icon and brought to the front.
constexpr uint32_t kClosedBase = os::kMbIconInformation | os::kMbSystemModal | os::kMbSetForeground;
constexpr uint32_t kEditBase = os::kMbIconInformation | os::kMbTaskModal | os::kMbSetForeground;
// Indexed by prompt kind, so the order of the rows must follow the kind values. Row 7, for
// example, is 0x40 (icon) + 0x2000 (task-modal) + 0x10000 (foreground) + 0x100 (second button is
// the default) = 0x12140.
constexpr uint32_t kKindStyles[kMmiPromptKindCount] = {
    kClosedBase | os::kMbOkCancel,                      // 0: 0x11041
    kClosedBase | os::kMbOkCancel | os::kMbDefButton2,  // 1: 0x11141
    kClosedBase | os::kMbOk,                            // 2: 0x11040
    kClosedBase | os::kMbYesNo,                         // 3: 0x11044
    kClosedBase | os::kMbYesNoCancel,                   // 4: 0x11043
    kClosedBase | os::kMbAbortRetryIgnore,              // 5: 0x11042
    kEditBase | os::kMbOk,                              // 6: 0x12040
    kEditBase | os::kMbOk | os::kMbDefButton2,          // 7: 0x12140
};

// Prompt and window texts may contain percent signs, so callers pass them as arguments to "%s" and
// never as the format.
template <typename... Args>
void Log(int level, const char* format, const Args&... args) {
    LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(kvlog::kPrompts, level, format, args...);
}

// The lock guards the map. The current pointer is atomic because Current() reads it without taking
// the lock.
struct Registry {
    std::mutex lock;
    std::map<std::string, CmmiInterface*> objects;
    std::atomic<CmmiInterface*> current{nullptr};
};

Registry& TheRegistry() {
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

std::string CaptionOf(const std::string& address) { return implicit_send::kCaptionPrefix + address; }

std::string LocalCaption() { return CaptionOf(CRteInterface::GetInstance("")->GetLocalAddress()); }

// The window text of item 1001 (bounded).
std::string WindowText(os::Window window) {
    // The buffer starts as zeros, so the result is an empty string if nothing is written into it.
    std::vector<char> buffer(kWindowTextCapacity, '\0');
    os::GetDlgItemText(window, os::kPromptTextItem, buffer.data(), kWindowTextCapacity);
    return std::string(buffer.data());
}

// Presses one button: a button-down, then a button-up whose result tells
// whether the window has it.
bool PressButton(os::Window window, int button) {
    os::SendDlgItemMessage(window, button, os::kWmLButtonDown);
    return os::SendDlgItemMessage(window, button, os::kWmLButtonUp) != 0;
}

// Presses OK, else Yes, else Abort, logging each button that is not there
// (a null line is not logged).
void PressOkYesAbort(os::Window window, const std::string& noOk, const char* noYes, const char* noAbort) {
    // Stops at the first button the window has. Prompts with an OK button, edit boxes included,
    // end here; Yes/No prompts end at the second try and Abort/Retry/Ignore at the third, so each
    // style in the table has a button to press.
    if (PressButton(window, os::kIdOk)) return;
    Log(kvlog::kDetail, "%s", noOk);
    if (PressButton(window, os::kIdYes)) return;
    if (noYes != nullptr) Log(kvlog::kDetail, "%s", noYes);
    if (PressButton(window, os::kIdAbort)) return;
    if (noAbort != nullptr) Log(kvlog::kDetail, "%s", noAbort);
}

// The text without as many leading characters as its first code is long.
std::string SkipLeadingCodeLength(const std::string& text) {
    // Gives the text behind the code when the code stands first: in "{12}Go" the code is 4
    // characters long, so "Go" is left. Text without a complete code comes back unchanged.
    const std::size_t open = text.find('{');
    if (open == std::string::npos) return text;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) return text;
    return text.substr(std::min(close - open + 1, text.size()));
}

// Counts a prompt thread from before it starts until its body has ended.
class PromptThreadScope {
public:
    PromptThreadScope() = default;
    ~PromptThreadScope() { prompt_threads::Ended(); }
    PromptThreadScope(const PromptThreadScope&) = delete;
    PromptThreadScope& operator=(const PromptThreadScope&) = delete;
};

// Starts body on a prompt thread; false when no thread could be made.
bool StartPromptThread(std::function<void()> body) {
    // Counted before creation, so that LivePromptThreads() never misses a thread that exists but
    // has not run yet. If creation fails no scope will run, and the count is taken back below.
    prompt_threads::Starting();
    auto thread = os::Thread::Create([body = std::move(body)] {
        PromptThreadScope scope;
        body();
    });
    if (thread == nullptr) {
        prompt_threads::Ended();
        return false;
    }
    return true;
}

// Both thread functions call this before they ask the operator, so the prompt's text is reported
// ahead of its answer.
void ReportToAnalyser(const std::string& key, const std::string& display) {
    // The binding stays (and the stack stays loaded) while the report runs.
    CStackInterface::UseScope use;
    CStackInterface::GetInstance(key)->RVK_Sniff_LogVerdictDescription(display.c_str(), kAnalyserVerdictValue);
}

}  // namespace

// ---- kinds and texts --------------------------------------------------------

uint32_t MmiNormalisedKind(uint32_t kind) { return kind < kMmiPromptKindCount ? kind : kMmiOkCancel; }

// Normalising first keeps the index inside the table: a kind at or above kMmiPromptKindCount gets
// the style of kMmiOkCancel.
uint32_t MmiStyleOfKind(uint32_t kind) { return kKindStyles[MmiNormalisedKind(kind)]; }

bool MmiIsEditBoxKind(uint32_t kind) {
    const uint32_t normalised = MmiNormalisedKind(kind);
    return normalised == kMmiEditBox || normalised == kMmiEditBoxDefault2;
}

// Removes one code wherever it stands: "A{1}B{2}" becomes "AB{2}". An opening brace that is never
// closed leaves the text as it is, unlike in MmiStripAllCodes.
std::string MmiStripFirstCode(const std::string& text) {
    const std::size_t open = text.find('{');
    if (open == std::string::npos) return text;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) return text;
    return text.substr(0, open) + text.substr(close + 1);
}

// "A{1}B{2}" becomes "AB". An unclosed brace drops the rest of the text, so "A{1" becomes "A",
// while a closing brace outside a code is kept. Codes do not nest: the first closing brace ends
// the skipping.
std::string MmiStripAllCodes(const std::string& text) {
    std::string out;
    bool skipping = false;
    for (char c : text) {
        if (skipping) {
            if (c == '}') skipping = false;
        } else if (c == '{') {
            skipping = true;
        } else {
            out += c;
        }
    }
    return out;
}

std::string MmiDisplayText(const std::string& text) { return kDisplayPrefix + MmiStripAllCodes(text); }

// ---- registry ---------------------------------------------------------------

CmmiInterface* CmmiInterface::GetInstance(const std::string& key) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The reference is to the map's own slot, so filling it registers the new object. Nothing here
    // deletes an object, which lets a prompt thread keep its owner pointer for as long as the
    // prompt stays open.
    CmmiInterface*& entry = registry.objects[key];
    if (entry == nullptr) entry = new CmmiInterface(key);
    // Done on every lookup, not just on creation: asking for suite A, then B, then A again leaves
    // A current.
    registry.current.store(entry);
    return entry;
}

// Null until the first GetInstance call; the two send functions then return without a prompt or an
// event.
CmmiInterface* CmmiInterface::Current() { return TheRegistry().current.load(); }

int CmmiInterface::LivePromptThreads() { return prompt_threads::Live(); }

CmmiInterface::CmmiInterface(std::string key)
    : key_(std::move(key)), captionPrefix_(implicit_send::kCaptionPrefix) {}

// Takes over the event: the queue has it after a successful write, otherwise it is released here.
// Callers must not touch it afterwards.
void CmmiInterface::PostEvent(mmi_event* event, const char* failureLine) {
    mmi_event* queued = event;
    if (!Write(&queued)) {
        Log(kvlog::kError, "%s", failureLine);
        ReleaseMmiEvent(event);
    }
}

// ---- requests ---------------------------------------------------------------

bool CmmiInterface::IsImplicitSendOn() {
    // The application's setting wins over the suite's parameter. A parameter that cannot be read
    // counts as TRUE, so the operator is asked rather than an answer made up.
    if (LogHandlerInterface::GetInstance("")->RTGI_UseAutoImplicitSend()) return true;
    bool value = false;
    if (PicsPixitProcessor::GetInstance(key_)->GetPixitBool(kUseImplicitSendPixit, &value)) return value;
    Log(kvlog::kExit, "TSPX_use_implicit_send value is invalid.");
    LogHandlerInterface::GetInstance("")->RTI_SendLogToOutputWindow(
        "%s", "MMI: TSPX_use_implicit_send value is invalid will use default of TRUE to using default implicit send DLL.");
    return true;
}

void CmmiInterface::send_message_box_request(const char* text, uint32_t kind) {
    const std::string prompt = text != nullptr ? text : "";
    Log(kvlog::kEntry, "send_message_box_request(%s)", prompt);
    SendFormatted(kind, prompt);
}

// The text is taken as final and is not formatted again. The stripped copy serves the closing log
// line; the request itself keeps its codes.
void CmmiInterface::SendFormatted(uint32_t kind, const std::string& text) {
    const bool implicitSend = IsImplicitSendOn();
    const std::string shown = MmiStripFirstCode(text);
    if (implicitSend) {
        MMI_MSGBOX_REQ_send(MsgBoxRequest{text, kind, this});
    } else if (MmiIsEditBoxKind(kind)) {
        // With implicit send off, an edit box is answered with result 1 but no text, so a reader
        // must be ready for a null text. The event is queued before this call returns.
        PostEvent(MakeMmiAnswerEvent(nullptr, 1, 0), kWriteFailed);
    } else {
        PostEvent(MakeMmiClosedEvent(kMmiStatusOk), kWriteFailed);
    }
    Log(kvlog::kExit, "send_message_box_request() - %s", shown);
}

void CmmiInterface::send_security_message_box_request(const char* text, uint32_t kind, uint32_t requestTag) {
    const std::string prompt = text != nullptr ? text : "";
    Log(kvlog::kEntry, "send_security_message_box_request()");
    const bool implicitSend = IsImplicitSendOn();
    const std::string shown = MmiStripFirstCode(prompt);
    if (implicitSend) {
        MMI_SECURITY_MSGBOX_REQ_send(MsgBoxRequest{prompt, kind, this}, requestTag);
    } else {
        // The caller's tag goes back in the answer, so that it can be matched to its request. In
        // this branch the event is posted whatever the kind, while a shown security prompt reports
        // just two kinds.
        PostEvent(MakeMmiAnswerEvent(nullptr, 1, requestTag), kWriteFailed);
    }
    Log(kvlog::kExit, "send_security_message_box_request()");
}

void MMI_MSGBOX_REQ_send(const MsgBoxRequest& request) {
    CmmiInterface* owner = request.owner != nullptr ? request.owner : CmmiInterface::Current();
    if (owner == nullptr) return;
    Log(kvlog::kEntry, "MMI_MSGBOX_REQ_send() caption - %s, text = %s", LocalCaption(), request.text);
    // A heap copy, since the prompt thread may outlive the caller's request. Once the thread has
    // started it owns the record and may already have deleted it, so only the failure branch below
    // may still use it; the wait goes through the separate owner pointer.
    auto* record = new MsgBoxRequest{request.text, MmiNormalisedKind(request.kind), owner};
    if (!StartPromptThread([record] { msgbox_req_thread(record); })) {
        // No thread, no prompt: answer it as cancelled so that a waiting step
        // is not left without an answer.
        Log(kvlog::kError, "MMI_MSGBOX_REQ_send() - cannot start the prompt thread");
        owner->PostEvent(MmiIsEditBoxKind(record->kind) ? MakeMmiAnswerEvent(nullptr, 0, 0)
                                                        : MakeMmiClosedEvent(kMmiStatusCancel),
                         kWriteFailed);
        delete record;
    } else if (os::WaitForSingleObject(owner->ThreadStartedEvent(), kPromptStartWaitMs) != os::kWaitObject0) {
        Log(kvlog::kDetail, "MMI_MSGBOX_REQ_send() - timeout waiting thread start");
    }
    Log(kvlog::kExit, "MMI_MSGBOX_REQ_send()");
}

// Unlike the ordinary send, this returns as soon as the thread is created, without waiting for its
// start signal.
void MMI_SECURITY_MSGBOX_REQ_send(const MsgBoxRequest& request, uint32_t requestTag) {
    CmmiInterface* owner = request.owner != nullptr ? request.owner : CmmiInterface::Current();
    if (owner == nullptr) return;
    Log(kvlog::kEntry, "MMI_SECURITY_MSGBOX_REQ_send()");
    auto* record = new SecurityMsgBoxRequest{request.text, requestTag, MmiNormalisedKind(request.kind), owner};
    if (!StartPromptThread([record] { security_msgbox_req_thread(record); })) {
        Log(kvlog::kError, "MMI_SECURITY_MSGBOX_REQ_send() - cannot start the prompt thread");
        // The same two kinds for which the thread would have posted an answer; for other kinds no
        // event is queued either way.
        if (record->kind == kMmiYesNo || record->kind == kMmiEditBox) {
            owner->PostEvent(MakeMmiAnswerEvent(nullptr, 0, requestTag), "mmi_buffer.Write");
        }
        delete record;
    }
    Log(kvlog::kExit, "MMI_SECURITY_MSGBOX_REQ_send()");
}

uint32_t msgbox_req_thread(MsgBoxRequest* request) {
    std::unique_ptr<MsgBoxRequest> owned(request);
    CmmiInterface* mmi = owned->owner;
    const std::string key = mmi->GetKey();
    const std::string display = MmiDisplayText(owned->text);
    Log(kvlog::kEntry, "msgbox_req_thread(text=%s) started", display);
    ReportToAnalyser(key, display);
    // Signalled before the blocking call below. If it came after, each request would hold its
    // caller until the operator answered or the 2000 ms ran out.
    if (!mmi->threadStarted_.Set()) Log(kvlog::kDetail, "msgbox_req_thread(text=%s) event is not triigered", display);

    // The library gets the text with its codes; the stripped form is for the log and the analyser.
    // Null means cancelled or not answerable. An empty string still counts as answered here,
    // giving an edit box result 1.
    const char* answer = CRteInterface::GetInstance(key)->RTI_ImplicitSend(owned->text, MmiStyleOfKind(owned->kind));
    mmi_event* event = nullptr;
    if (MmiIsEditBoxKind(owned->kind)) {
        event = MakeMmiAnswerEvent(answer, answer != nullptr ? 1 : 0, 0);
    } else {
        event = MakeMmiClosedEvent(answer != nullptr ? kMmiStatusOk : kMmiStatusCancel);
    }
    mmi->PostEvent(event, kWriteFailed);
    // Logged after the post, so whoever sees this line knows that the thread has finished posting
    // its answer.
    Log(kvlog::kExit, "msgbox_req_thread(text=%s) stopped.", display);
    return 1;
}

uint32_t security_msgbox_req_thread(SecurityMsgBoxRequest* request) {
    std::unique_ptr<SecurityMsgBoxRequest> owned(request);
    CmmiInterface* mmi = owned->owner;
    const std::string key = mmi->GetKey();
    ReportToAnalyser(key, MmiDisplayText(owned->text));

    const char* answer = CRteInterface::GetInstance(key)->RTI_ImplicitSend(owned->text, MmiStyleOfKind(owned->kind));
    if (owned->kind == kMmiYesNo) {
        mmi->PostEvent(MakeMmiAnswerEvent(nullptr, answer != nullptr ? 1 : 0, owned->requestTag), "mmi_buffer.Write");
    } else if (owned->kind == kMmiEditBox) {
        // Stricter than the ordinary edit box: an empty entry counts as no answer, so "" gives a
        // null text with result 0, and "1234" gives that text with result 1.
        const bool typed = answer != nullptr && answer[0] != '\0';
        mmi->PostEvent(MakeMmiAnswerEvent(typed ? answer : nullptr, typed ? 1 : 0, owned->requestTag),
                       "mmi_buffer.Write");
    }
    return 1;
}

// ---- windows ----------------------------------------------------------------

bool CmmiInterface::CloseMsgBox() {
    const std::string caption = LocalCaption();
    Log(kvlog::kEntry, "CloseMsgBox() - caption - %s", caption);
    os::Window window = os::FindWindow(caption);
    if (window == 0) {
        Log(kvlog::kDetail, "CloseMsgBox() - There is no active window on caption - %s.", caption);
        window = os::FindWindow(implicit_send::kCaptionBare);
        // No window under either caption means there is nothing to close, which counts as success.
        if (window == 0) {
            Log(kvlog::kExit, "CloseMsgBox() - There is no active window on caption - User Action Required.");
            return true;
        }
    }
    os::SetFocus(window);
    const std::string text = WindowText(window);
    Log(kvlog::kDetail, "CloseMsgBox() - text=%s.", text);
    PressOkYesAbort(window,
                    formatStdString("CloseMsgBox() - There is no OK button on hWnd=%ld, try YES button.",
                                    static_cast<long>(window)),
                    "CloseMsgBox() - There is no YES button, try Abort button.",
                    "CloseMsgBox() - There is no ABORT button.");

    // The button press makes the prompt's own thread post an event. One record is taken and
    // released here without a look at its content; if the queue was empty before, it is that
    // event, and no later wait will see it.
    if (os::WaitForSingleObject(DataReadyHandle(), kCloseEventWaitMs) == os::kWaitObject0) {
        mmi_event* event = nullptr;
        if (Read(&event)) ReleaseMmiEvent(event);
        Log(kvlog::kExit, "CloseMsgBox() - receive close event.");
        return true;
    }
    Log(kvlog::kDetail, "CloseMsgBox() - 2 seconds timeout waiting close event thread");
    Log(kvlog::kExit, "CloseMsgBox() - timeout caption=%s text=%s", caption, text);
    return false;
}

bool CmmiInterface::close_mmi_msg_box() {
    Log(kvlog::kEntry, "close_mmi_msg_box() - caption - %s", LocalCaption());
    if (!IsImplicitSendOn()) return false;
    if (CloseMsgBox()) {
        Log(kvlog::kExit, "close_mmi_msg_box() - success");
        return true;
    }
    // The second try searches for the window afresh, so a prompt that closed late is now reported
    // as success. With two waits of 2000 ms, a failure takes about 4 seconds.
    if (CloseMsgBox()) {
        Log(kvlog::kExit, "close_mmi_msg_box() - success on second try.");
        return true;
    }
    Log(kvlog::kExit, "close_mmi_msg_box() - failed on second try.");
    return false;
}

bool CmmiInterface::close_mmi_msg_box(const char* text) {
    const std::string wanted = text != nullptr ? text : "";
    Log(kvlog::kEntry, "close_mmi_msg_box(text = %s)", wanted);
    // A null text names no prompt: nothing is pressed.
    if (text == nullptr) return true;
    // Looks under the bare caption alone, so a prompt captioned with an adapter address is not
    // found here.
    const os::Window window = os::FindWindow(implicit_send::kCaptionBare);
    if (window == 0) {
        Log(kvlog::kDetail, "IN: close_mmi_msg_box(text) - There is no active window.");
        return true;
    }
    os::SetFocus(window);
    // The wanted text is compared as given, codes included, and may stand anywhere in the window's
    // text. An empty text matches any window.
    if (WindowText(window).find(wanted) == std::string::npos) return true;
    PressOkYesAbort(window, "IN: close_mmi_msg_box(text) - There is no OK button, try YES button.",
                    "IN: close_mmi_msg_box(text) - There is no YES button, try Abort button.", nullptr);
    return false;
}

bool CmmiInterface::find_iut_mmi(const char* text, const uint8_t* address) {
    const std::string wanted = text != nullptr ? text : "";
    Log(kvlog::kEntry, "find_iut_mmi(text = %s)", wanted);
    if (text == nullptr) return false;
    // The caption is built from the address passed in, not from the local adapter's as in
    // CloseMsgBox.
    const std::string caption = CaptionOf(BdAddrToText(address));
    os::Window window = os::FindWindow(caption);
    if (window == 0) {
        Log(kvlog::kExit, "find_iut_mmi() - %s caption is not found.", caption);
        window = os::FindWindow(implicit_send::kCaptionBare);
        if (window == 0) {
            Log(kvlog::kExit, "find_iut_mmi() - There is no active window on caption - User Action Required.");
            return false;
        }
    }
    // Even this query moves the focus to the window it finds, though it presses nothing.
    os::SetFocus(window);
    const std::string windowText = WindowText(window);
    // A wanted text that is nothing but a code shrinks to an empty string, which is found in any
    // window text.
    if (windowText.find(SkipLeadingCodeLength(wanted)) != std::string::npos) {
        Log(kvlog::kExit, "find_iut_mmi() - return true.");
        return true;
    }
    Log(kvlog::kExit, "find_iut_mmi() - text is not found.");
    return false;
}

// Searches and compares as find_iut_mmi does, then presses a button. It returns true on every
// path, so the result does not tell whether a window was found.
bool CmmiInterface::close_iut_mmi_msg_box(const char* text, const uint8_t* address) {
    const std::string wanted = text != nullptr ? text : "";
    Log(kvlog::kEntry, "close_iut_mmi_msg_box(text = %s)", wanted);
    if (text == nullptr) return true;
    const std::string caption = CaptionOf(BdAddrToText(address));
    os::Window window = os::FindWindow(caption);
    if (window == 0) {
        Log(kvlog::kDetail, "close_iut_mmi_msg_box(text) - There is no active window.");
        window = os::FindWindow(implicit_send::kCaptionBare);
        if (window == 0) {
            Log(kvlog::kExit, "close_iut_mmi_msg_box() - There is no active window on caption - User Action Required.");
            return true;
        }
    }
    os::SetFocus(window);
    const std::string windowText = WindowText(window);
    if (windowText.find(SkipLeadingCodeLength(wanted)) == std::string::npos) {
        Log(kvlog::kExit, "close_iut_mmi_msg_box() - Do not find text = %s\ncaption text = %s", wanted, windowText);
        return true;
    }
    // No wait follows the press and no event is taken from the queue, in contrast to CloseMsgBox.
    PressOkYesAbort(window, "close_iut_mmi_msg_box(text) - There is no OK button, try YES button.",
                    "close_iut_mmi_msg_box(text) - There is no YES button, try Abort button.", nullptr);
    Log(kvlog::kExit, "close_iut_mmi_msg_box(text) - receive close event");
    return true;
}
