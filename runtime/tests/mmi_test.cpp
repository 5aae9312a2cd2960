// Operator prompts: kinds and styles, immediate answers, prompt threads through
// the real implicit_send3 library and the host's automatic answers, and the
// window side (closing, finding) over the prompt-window registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/common/common_test.h"
#include "platform/os/clock.h"
#include "platform/os/prompt_window.h"
#include "platform/os/test_controls.h"
#include "runtime/mmi_interface.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/rte_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/tests/prompt_test_support.h"
#include "runtime/ts_parameter_handler.h"

namespace {

// Exercises operator prompts from the request to the queued event. A test sends a request through
// mmi_, finds the window by its caption, presses a button as the operator would, then reads the
// event with NextEvent and checks it with ExpectEvent. Answers given without a window are queued
// before the send call returns, so those tests read with a zero wait. Windows, captured log lines
// and clock speed are shared beyond one test, so the fixture resets them. Rows of one table reuse
// the same caption, so a row's window and thread must be gone before the next row starts.
constexpr int kPrompts = 41;
constexpr const char* kAddress = "A1B2C3D4E5F6";
// Contains kAddress spelled out, as do several expected log lines below, so a change to the
// address has to be made in all of them.
constexpr const char* kCaption = "User Action Required - A1B2C3D4E5F6";
constexpr const char* kBareCaption = "User Action Required";

// An expected queued event: op 1 with a status text, or op 2 with a text (or
// none), the answer flag and the tag.
struct Expected {
    uint8_t op;
    const char* text;  // nullptr: no text
    // Compared for op 2 events; ExpectEvent ignores it for op 1.
    uint8_t flag = 0;
    // Stays 0 for ordinary requests; security requests get back the tag they were sent with.
    uint32_t tag = 0;
};

// Gives a test its own prompt object, keyed by the test's name, and leaves no prompt window or
// prompt thread behind for the next one.
class MmiTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        // With the host's automatic answers on, implicit send counts as on whatever the parameter
        // says, so tests that need real windows or immediate answers depend on this being off.
        common::test::SetAutoImplicitSend(false);
        key_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mmi_ = CmmiInterface::GetInstance(key_);
        // GetInstance hands back the existing object for a known key, so a repeated run of the
        // same test could otherwise start with old events in the queue.
        Drain();
    }
    void TearDown() override {
        // Closing the windows comes first: a prompt thread waiting on an open window would
        // otherwise keep the wait below from finishing.
        for (const auto& window : os::ListPromptWindows()) os::ClosePromptWindow(window.id);
        // An EXPECT rather than an ASSERT, so a thread that hangs fails the test but the rest of
        // the clean-up still runs.
        EXPECT_TRUE(WaitForPromptThreads());
        os::clock::SetSpeed(1);
        Drain();
        // Runs after the wait because CleanAtExit keeps its object while prompts are open. The
        // empty key may yield no object, hence the null check.
        if (CRteInterface* rte = CRteInterface::GetInstance(""); rte != nullptr) rte->CleanAtExit();
    }

    void ImplicitSend(bool on) {
        // The parameter is stored under the test's own key, and its type must be BOOLEAN: a value
        // of another type is treated as invalid and implicit send falls back to on.
        CTSParameterHandler::StoreParameter(key_, "TSPX_use_implicit_send", "BOOLEAN", on ? "TRUE" : "FALSE");
    }
    // Implicit send on, prompts shown by implicit_send3 with the local address.
    void UseLibrary(const std::string& address = kAddress) {
        ImplicitSend(true);
        CRteInterface* rte = CRteInterface::GetInstance(key_);
        rte->initiateSettings("bluetooth");
        // A failed ASSERT here returns from this helper but not from the calling test, which
        // carries on and fails later, typically while waiting for a window.
        ASSERT_TRUE(rte->InitiateEts("/p", "none", address));
        // The test case name replaces %s in the leading code, so "{1001,%s,2}" is shown in the
        // window as "{1001,TC_MMI,2}".
        rte->StartTestCase("TC_MMI");
    }
    static bool WaitForPromptThreads() {
        // Uses the real steady clock, so the 20 second limit does not shrink when a test speeds up
        // os::clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CmmiInterface::LivePromptThreads() > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The next queued event of the object (bounded wait), or null.
    static MmiEventPtr NextEvent(CmmiInterface* mmi, uint32_t milliseconds = 20000) {
        // A wait of 0 turns this into a poll: it succeeds only if the event is already queued.
        // Null covers both a timeout and a failed Read, and the returned pointer owns the event.
        if (os::WaitForSingleObject(mmi->WaitHandle1(), milliseconds) != os::kWaitObject0) return nullptr;
        mmi_event* event = nullptr;
        if (!mmi->Read(&event)) return nullptr;
        return MmiEventPtr(event);
    }
    // Reads until the queue reports nothing more, releasing each event because Read hands it to
    // the caller.
    void Drain() {
        mmi_event* event = nullptr;
        while (mmi_->Read(&event)) ReleaseMmiEvent(event);
    }
    static void ExpectEvent(const MmiEventPtr& event, const Expected& expected) {
        // The ASSERTs end this helper early, so a missing event or a wrong op code is reported as
        // a failure before any member behind it is read.
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->header.module, kModuleMmi);
        ASSERT_EQ(event->header.opCode, expected.op);
        // The op code decides which member is valid to read: closed for op 1, answer for op 2.
        if (expected.op == kMmiOpPromptClosed) {
            EXPECT_STREQ(event->closed.text, expected.text);
            return;
        }
        // A null text and an empty text are different answers: null means nothing was supplied,
        // while "" means the operator confirmed an empty box.
        if (expected.text == nullptr) {
            EXPECT_EQ(event->answer.text, nullptr);
        } else {
            EXPECT_STREQ(event->answer.text, expected.text);
        }
        EXPECT_EQ(event->answer.answerFlag, expected.flag);
        EXPECT_EQ(event->answer.requestTag, expected.tag);
    }
    // Not a pure query: when an event is waiting it is taken out and released, so a false result
    // leaves the queue one event shorter.
    bool QueueEmpty() {
        mmi_event* event = nullptr;
        if (!mmi_->Read(&event)) return true;
        ReleaseMmiEvent(event);
        return false;
    }

    std::string key_;
    CmmiInterface* mmi_ = nullptr;
};

// ---- kinds and texts --------------------------------------------------------

TEST_F(MmiTest, KindToStyleTable) {
    const struct {
        uint32_t kind;
        uint32_t style;
        bool editBox;
    } rows[] = {
        {0, 0x11041, false}, {1, 0x11141, false}, {2, 0x11040, false}, {3, 0x11044, false},
        {4, 0x11043, false}, {5, 0x11042, false}, {6, 0x12040, true},  {7, 0x12140, true},
        {8, 0x11041, false}, {9, 0x11041, false}, {0xFFFFFFFF, 0x11041, false},
    };
    // Kinds from 8 upwards fall back to kind 0. Kind 9, for example, normalises to 0 and so gets
    // 0x11041, the same style as row 0, and is no edit box.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(MmiStyleOfKind(row.kind), row.style);
        EXPECT_EQ(MmiIsEditBoxKind(row.kind), row.editBox);
        EXPECT_EQ(MmiNormalisedKind(row.kind), row.kind < 8 ? row.kind : 0u);
    }
}

// A code runs from an opening brace to the next closing brace after it; a closing brace with no
// opener is ordinary text. The two functions differ on an unclosed brace: for "a}b{c" the
// first-code form changes nothing, while the all-codes form cuts from the brace to the end and
// gives "a}b".
TEST_F(MmiTest, CodeStripping) {
    const struct {
        const char* text;
        const char* firstRemoved;
        const char* allRemoved;
    } rows[] = {
        {"{1001,%s,2}Press the button", "Press the button", "Press the button"},
        {"A{x}B{y}C", "AB{y}C", "ABC"},
        {"Press}{1001,%s}", "Press}", "Press}"},
        {"a}b{c", "a}b{c", "a}b"},
        {"}{", "}{", "}"},
        {"x", "x", "x"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(MmiStripFirstCode(row.text), row.firstRemoved);
        EXPECT_EQ(MmiStripAllCodes(row.text), row.allRemoved);
        // The display text is the fixed prefix plus the text with all codes removed, so an empty
        // text still yields the bare prefix.
        EXPECT_EQ(MmiDisplayText(row.text), std::string("MMI:  ") + row.allRemoved);
    }
}

// ---- implicit send off ------------------------------------------------------

TEST_F(MmiTest, ImmediateAnswersWhenImplicitSendIsOff) {
    ImplicitSend(false);
    EXPECT_FALSE(mmi_->IsImplicitSendOn());
    for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u}) {
        SCOPED_TRACE(kind);
        // Cleared for each kind, so the log lines checked below must come from this request and
        // not from an earlier row.
        common::test::ClearCaptured();
        mmi_->send_message_box_request("{1001,%s,2}Press the button", kind);
        const bool editBox = kind == 6 || kind == 7;
        // Without a window, an edit box kind is answered with flag 1 and no text, and the other
        // kinds are closed with "OK". The zero wait proves that the event was queued inside the
        // send call.
        ExpectEvent(NextEvent(mmi_, 0), editBox ? Expected{kMmiOpAnswer, nullptr, 1, 0}
                                                : Expected{kMmiOpPromptClosed, "OK"});
        EXPECT_TRUE(QueueEmpty());
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 1, "send_message_box_request({1001,%s,2}Press the button)"));
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "send_message_box_request() - Press the button"));
    }
    // Tags 1 and 2 go out with kind 3 and tags 3 and 4 with kind 6. Security requests of both
    // kinds get a positive answer without text, carrying the tag they came with.
    for (uint32_t tag : {1u, 2u, 3u, 4u}) {
        mmi_->send_security_message_box_request("Please enter the secure ID.", tag < 3 ? 3 : 6, tag);
        ExpectEvent(NextEvent(mmi_, 0), Expected{kMmiOpAnswer, nullptr, 1, tag});
    }
    EXPECT_EQ(CmmiInterface::LivePromptThreads(), 0);
    EXPECT_TRUE(os::ListPromptWindows().empty());
    EXPECT_TRUE(common::test::Prompts().empty());
    // With no window open and implicit send off, the close call reports false.
    EXPECT_FALSE(mmi_->close_mmi_msg_box());
}

TEST_F(MmiTest, FormattedRequestFormatsThenAnswers) {
    ImplicitSend(false);
    // The kind comes first in this form, and a std::string is accepted for %s. The formatted text
    // then goes through the ordinary request path, which is why both log lines appear.
    mmi_->send_message_box_request(2, "Value %d of %s", 5, std::string("ten"));
    ExpectEvent(NextEvent(mmi_, 0), Expected{kMmiOpPromptClosed, "OK"});
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 8, "send_message_box_request() - str_text = Value 5 of ten"));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "send_message_box_request() - Value 5 of ten"));
    // A null format is dropped without queuing an event. The cast gives the argument the pointer
    // type that the call is meant to test.
    mmi_->send_message_box_request(2, static_cast<const char*>(nullptr));
    EXPECT_TRUE(QueueEmpty());
}

TEST_F(MmiTest, MissingOrInvalidPixitMeansImplicitSendOn) {
    const char* kLine =
        "MMI: TSPX_use_implicit_send value is invalid will use default of TRUE to using default implicit send DLL.";
    // Nothing has been stored under this key yet, so this is the missing-value case: the default
    // is on and one output line tells the operator so.
    EXPECT_TRUE(mmi_->IsImplicitSendOn());
    EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{kLine});
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "TSPX_use_implicit_send value is invalid."));

    common::test::ClearCaptured();
    // The stored value says FALSE, but its type is not BOOLEAN, so it counts as invalid and the
    // answer is still on.
    CTSParameterHandler::StoreParameter(key_, "TSPX_use_implicit_send", "IA5String", "FALSE");
    EXPECT_TRUE(mmi_->IsImplicitSendOn());
    EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{kLine});

    common::test::ClearCaptured();
    ImplicitSend(false);
    // Set after a valid FALSE to show the precedence. The empty output shows that no invalid-value
    // message is printed on this path.
    common::test::SetAutoImplicitSend(true);
    EXPECT_TRUE(mmi_->IsImplicitSendOn());  // the host's own answers win
    EXPECT_TRUE(common::test::OutputLines().empty());
}

// ---- prompts shown by the library -------------------------------------------

TEST_F(MmiTest, OrdinaryPromptAnswersThroughTheLibrary) {
    // OK, Yes and Retry are reported as "OK"; Cancel, No and Abort are reported as "Cancel". The
    // event carries this reduced status and not the button itself.
    UseLibrary();
    const struct {
        uint32_t kind;
        int button;
        const char* status;
    } rows[] = {
        {1, os::kIdOk, "OK"},       {1, os::kIdCancel, "Cancel"}, {3, os::kIdYes, "OK"},
        {3, os::kIdNo, "Cancel"},   {5, os::kIdRetry, "OK"},      {5, os::kIdAbort, "Cancel"},
        {2, os::kIdOk, "OK"},       {4, os::kIdCancel, "Cancel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " button " << row.button);
        common::test::ClearCaptured();
        mmi_->send_message_box_request("{1001,%s,2}Press the button", row.kind);
        const os::Window window = prompt_test::WaitForWindow(kCaption);
        ASSERT_NE(window, 0u);
        // The library fills in the test case name but keeps the code in the window, whereas the
        // thread's log lines below show the text with the code stripped.
        EXPECT_EQ(prompt_test::ItemText(window, os::kPromptTextItem), "{1001,TC_MMI,2}Press the button");
        EXPECT_TRUE(os::PressPromptButton(window, row.button));
        ExpectEvent(NextEvent(mmi_), Expected{kMmiOpPromptClosed, row.status});
        // The event can arrive before the thread has finished, so the "stopped." line is checked
        // only after this wait, which also keeps two rows from having a window with the same
        // caption.
        ASSERT_TRUE(WaitForPromptThreads());
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 1,
                                             "MMI_MSGBOX_REQ_send() caption - User Action Required - A1B2C3D4E5F6, "
                                             "text = {1001,%s,2}Press the button"));
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 1, "msgbox_req_thread(text=MMI:  Press the button) started"));
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "msgbox_req_thread(text=MMI:  Press the button) stopped."));
    }
}

// For an ordinary edit box request the answer flag tells a confirmed box from a closed one:
// pressing OK on an empty box gives "" with flag 1, while closing the window gives no text with
// flag 0.
TEST_F(MmiTest, EditBoxPromptCarriesTheTypedText) {
    UseLibrary();
    const struct {
        const char* label;
        const char* typed;  // nullptr: the window is closed without a press
        Expected expected;
    } rows[] = {
        {"typed", "1234", {kMmiOpAnswer, "1234", 1, 0}},
        {"empty answer", "", {kMmiOpAnswer, "", 1, 0}},
        {"no answer", nullptr, {kMmiOpAnswer, nullptr, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        mmi_->send_message_box_request("Enter the value", 6);
        const os::Window window = prompt_test::WaitForWindow(kCaption);
        ASSERT_NE(window, 0u);
        if (row.typed != nullptr) {
            os::SetDlgItemText(window, os::kPromptEditItem, row.typed);
            os::PressPromptButton(window, os::kIdOk);
        } else {
            os::ClosePromptWindow(window);
        }
        ExpectEvent(NextEvent(mmi_), row.expected);
        ASSERT_TRUE(WaitForPromptThreads());
    }
}

// Unlike an ordinary edit box, a security prompt treats an empty entry as no answer: null text
// with flag 0. Yes and No have no text either, so the flag alone carries the decision.
TEST_F(MmiTest, SecurityPromptAnswersCarryTheTag) {
    UseLibrary();
    const struct {
        const char* label;
        uint32_t kind;
        uint32_t tag;
        int button;
        const char* typed;
        // Holds no value where the request must leave the queue empty.
        std::optional<Expected> expected;
    } rows[] = {
        {"pin typed", 6, 3, os::kIdOk, "5678", Expected{kMmiOpAnswer, "5678", 1, 3}},
        {"pin empty", 6, 4, os::kIdOk, "", Expected{kMmiOpAnswer, nullptr, 0, 4}},
        {"yes", 3, 1, os::kIdYes, nullptr, Expected{kMmiOpAnswer, nullptr, 1, 1}},
        {"no", 3, 2, os::kIdNo, nullptr, Expected{kMmiOpAnswer, nullptr, 0, 2}},
        {"other kinds post nothing", 2, 9, os::kIdOk, nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        mmi_->send_security_message_box_request("{2000,%s}Please enter the secure ID.", row.kind, row.tag);
        const os::Window window = prompt_test::WaitForWindow(kCaption);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(prompt_test::ItemText(window, os::kPromptTextItem), "{2000,TC_MMI}Please enter the secure ID.");
        if (row.typed != nullptr) os::SetDlgItemText(window, os::kPromptEditItem, row.typed);
        os::PressPromptButton(window, row.button);
        // Waits for the thread before looking at the queue. For the row that expects nothing, an
        // empty queue would prove little while the thread could still post.
        ASSERT_TRUE(WaitForPromptThreads());
        if (row.expected) {
            ExpectEvent(NextEvent(mmi_), *row.expected);
        }
        EXPECT_TRUE(QueueEmpty());
    }
}

// Takes prompts through the host's callback instead of a window. A returned text means the prompt
// was confirmed, and no value means it was cancelled.
TEST_F(MmiTest, HostAutomaticAnswersGoToTheQueue) {
    common::test::SetAutoImplicitSend(true);
    // UseLibrary is not called here, so the test case name that replaces %s has to be set
    // directly.
    CRteInterface::GetInstance(key_)->StartTestCase("TC_HOST");
    common::test::SetAutoImplicitSendAnswer([](const std::string& text, uint32_t) -> std::optional<std::string> {
        if (text.find("cancel") != std::string::npos) return std::nullopt;
        return "42";
    });
    mmi_->send_message_box_request("{1001,%s,1}please answer", 0);
    // The callback returned "42", but a prompt without an edit box reports just the status; the
    // text shows up in the kind 7 request below.
    ExpectEvent(NextEvent(mmi_), Expected{kMmiOpPromptClosed, "OK"});
    mmi_->send_message_box_request("please cancel", 1);
    ExpectEvent(NextEvent(mmi_), Expected{kMmiOpPromptClosed, "Cancel"});
    mmi_->send_message_box_request("type", 7);
    ExpectEvent(NextEvent(mmi_), Expected{kMmiOpAnswer, "42", 1, 0});
    ASSERT_TRUE(WaitForPromptThreads());
    // Each event was awaited before the next request was sent, so the recorded prompts are in
    // sending order and can be checked by index.
    const auto prompts = common::test::Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0].text, "{1001,TC_HOST,1}please answer");
    EXPECT_EQ(prompts[0].style, 0x11041u);
    EXPECT_EQ(prompts[2].style, 0x12140u);
}

TEST_F(MmiTest, TwoInstancesDoNotCrossAnswers) {
    UseLibrary();
    CmmiInterface* other = CmmiInterface::GetInstance(key_ + "-other");
    // Creating the second object made it the current one. The test depends on this: an answer sent
    // to the current object instead of the requesting one would land in the wrong queue.
    ASSERT_EQ(CmmiInterface::Current(), other);  // the other object is current now
    mmi_->send_message_box_request("mine", 2);
    const os::Window window = prompt_test::WaitForWindow(kCaption);
    ASSERT_NE(window, 0u);
    os::PressPromptButton(window, os::kIdOk);
    ExpectEvent(NextEvent(mmi_), Expected{kMmiOpPromptClosed, "OK"});
    ASSERT_TRUE(WaitForPromptThreads());
    mmi_event* event = nullptr;
    EXPECT_FALSE(other->Read(&event));
}

// A request whose thread cannot be created must still be answered, or the requester would wait for
// an event that does not come. It gets the negative answer of its type: "Cancel", or flag 0 with
// the tag.
TEST_F(MmiTest, PromptThreadThatCannotStartAnswersCancel) {
    UseLibrary();
    // One failure for each of the two requests below.
    os::test::FailNextThreadCreates(2);
    mmi_->send_message_box_request("no thread", 1);
    ExpectEvent(NextEvent(mmi_, 0), Expected{kMmiOpPromptClosed, "Cancel"});
    mmi_->send_security_message_box_request("no thread", 3, 2);
    ExpectEvent(NextEvent(mmi_, 0), Expected{kMmiOpAnswer, nullptr, 0, 2});
    EXPECT_TRUE(os::ListPromptWindows().empty());
}

TEST_F(MmiTest, PromptTextWithoutCodesGoesToTheProtocolAnalyser) {
    // The mapping has to be in place before SelectStack, which loads the simulated stack whose
    // journal the test reads.
    common::test::MapStack(0, "*", "sim_stack.so");
    ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
    const sim::SimStackControl stack(CStackInterface::GetInstance(key_)->module());
    ASSERT_TRUE(stack.valid());
    stack.Reset();
    UseLibrary();
    const struct {
        const char* text;
        bool security;
        const char* analysed;
    } rows[] = {
        {"{1001,%s,2}Press the button", false, "MMI:  Press the button"},
        {"A", false, "MMI:  A"},  // shorter than the prefix
        {"{2000,%s}Enter {x}the key}", true, "MMI:  Enter the key}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Emptied for each row, so the count of exactly one call below belongs to this request.
        stack.ClearJournal();
        if (row.security) {
            mmi_->send_security_message_box_request(row.text, 3, 1);
        } else {
            mmi_->send_message_box_request(row.text, 1);
        }
        const os::Window window = prompt_test::WaitForWindow(kCaption);
        ASSERT_NE(window, 0u);
        os::PressPromptButton(window, row.security ? os::kIdYes : os::kIdOk);
        ASSERT_TRUE(WaitForPromptThreads());
        // The answer itself is of no interest here and is discarded so that it does not pile up in
        // the queue.
        Drain();
        const auto calls = stack.Calls("RVK_Sniff_LogVerdictDescription");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].key, key_);
        ASSERT_EQ(calls[0].args.size(), 2u);
        // All codes are removed, not just the leading one: "{2000,%s}Enter {x}the key}" becomes
        // "Enter the key}", where the last brace stays because nothing opens it.
        EXPECT_EQ(calls[0].args[0].text, std::optional<std::string>(row.analysed));
        EXPECT_EQ(calls[0].args[1].value, 4u);
    }
    stack.Reset();
    CStackInterface::Release();
}

// An unload that releases the binding while a prompt thread reports to the
// analyser keeps the stack: the report runs in the stack's code. The report
// is held inside the stack while the binding is released.
struct HeldReport {
    // Guards both flags; changed is notified after either of them is set.
    std::mutex lock;
    std::condition_variable changed;
    // Set by the reporting thread once it is running in the stack's code.
    bool inside = false;
    // Set by the test to let the report return.
    bool leave = false;
};

void HoldTheReport(void* context, const sim::SimCall* call) {
    // The observer is told about other stack calls too; those pass through without being held.
    if (call == nullptr || call->name != "RVK_Sniff_LogVerdictDescription") return;
    auto* held = static_cast<HeldReport*>(context);
    std::unique_lock<std::mutex> lock(held->lock);
    held->inside = true;
    held->changed.notify_all();
    // Blocks in the middle of the stack's call. The predicate covers a spurious wake-up and also
    // the case where leave was set before the wait began.
    held->changed.wait(lock, [&] { return held->leave; });
}

// Two threads meet through HeldReport: the prompt thread stops inside the report, the test tries
// to release the stack, and then lets the report finish.
TEST_F(MmiTest, ThePromptThreadsReportKeepsTheStackLoaded) {
    common::test::MapStack(0, "*", "sim_stack.so");
    ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
    const os::Module stackModule = CStackInterface::GetInstance(key_)->module();
    const sim::SimStackControl stack(stackModule);
    ASSERT_TRUE(stack.valid());
    stack.Reset();
    HeldReport held;
    stack.SetObserver(HoldTheReport, &held);
    UseLibrary();
    // The requester's wait for the held prompt thread runs out quickly.
    os::clock::SetSpeed(100);
    mmi_->send_message_box_request("{1001,%s,2}Report me", 1);
    {
        std::unique_lock<std::mutex> lock(held.lock);
        // The release is tried only once the report is known to be inside the stack; otherwise it
        // could come before the report and test nothing.
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(20), [&] { return held.inside; }));
    }
    // A refused release returns false and leaves the binding as it was, so the module handle is
    // still the same one.
    EXPECT_FALSE(CStackInterface::Release());
    EXPECT_EQ(CStackInterface::GetInstance(key_)->module(), stackModule);
    EXPECT_TRUE(common::test::HasLogLine(
        52, 4, "CStackInterface::Release - the stack is still in use; the stack stays loaded."));
    {
        std::lock_guard<std::mutex> guard(held.lock);
        // Changed under the lock so that the waiting thread cannot check the flag, miss the change
        // and then sleep through the notification.
        held.leave = true;
    }
    held.changed.notify_all();
    const os::Window window = prompt_test::WaitForWindow(kCaption);
    ASSERT_NE(window, 0u);
    os::PressPromptButton(window, os::kIdOk);
    ASSERT_TRUE(WaitForPromptThreads());
    Drain();
    // The observer holds a pointer to the local held, so it is removed before that object goes out
    // of scope.
    stack.SetObserver(nullptr, nullptr);
    stack.Reset();
    // With the prompt thread gone nothing runs in the stack any more, and the same call now
    // succeeds.
    EXPECT_TRUE(CStackInterface::Release());
}

// ---- closing and finding windows -------------------------------------------

TEST_F(MmiTest, CloseMsgBoxWithoutWindowReadsNothing) {
    // Both captions are tried, first the one with the local address and then the bare one. Having
    // nothing to close counts as success.
    UseLibrary();
    mmi_event* queued = MakeMmiClosedEvent(kMmiStatusOk);
    ASSERT_TRUE(mmi_->Write(&queued));
    EXPECT_TRUE(mmi_->CloseMsgBox());
    EXPECT_TRUE(common::test::HasLogLine(
        kPrompts, 8, "CloseMsgBox() - There is no active window on caption - User Action Required - A1B2C3D4E5F6."));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2,
                                         "CloseMsgBox() - There is no active window on caption - User Action Required."));
    // An event that was queued before the call must not be mistaken for the close event of a
    // window.
    EXPECT_FALSE(QueueEmpty());  // the earlier event is still there
}

// A shown prompt is closed by pressing its button, which makes its thread post a close event. The
// call waits for that event and consumes it.
TEST_F(MmiTest, CloseMsgBoxClosesAShownPromptAndTakesItsEvent) {
    UseLibrary();
    mmi_->send_message_box_request("{1001,%s,2}Close me", 1);
    ASSERT_NE(prompt_test::WaitForWindow(kCaption), 0u);
    EXPECT_TRUE(mmi_->close_mmi_msg_box());
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 8, "CloseMsgBox() - text={1001,TC_MMI,2}Close me."));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "CloseMsgBox() - receive close event."));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "close_mmi_msg_box() - success"));
    ASSERT_TRUE(WaitForPromptThreads());
    // Checked after the thread has ended, so an event posted late would also be noticed.
    EXPECT_TRUE(QueueEmpty());
}

// The buttons are tried in a fixed order, and the first one present is pressed. A window with just
// Retry and Cancel offers none of the three, so nothing is pressed.
TEST_F(MmiTest, CloseMsgBoxPrefersOkThenYesThenAbort) {
    UseLibrary();
    os::clock::SetSpeed(1000);  // the 2000 ms close-event waits pass quickly
    const struct {
        std::vector<int> buttons;
        int pressed;
        // Only the number of entries is used: 1 means OK was missing, 2 that Yes was missing as
        // well, 3 that Abort was too. The strings describe the row for the reader.
        std::vector<std::string> missing;
    } rows[] = {
        {{os::kIdOk, os::kIdCancel}, os::kIdOk, {}},
        {{os::kIdYes, os::kIdNo}, os::kIdYes, {"no OK"}},
        {{os::kIdAbort, os::kIdRetry, os::kIdIgnore}, os::kIdAbort, {"no OK", "no YES"}},
        {{os::kIdRetry, os::kIdCancel}, 0, {"no OK", "no YES", "no ABORT"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pressed);
        common::test::ClearCaptured();
        // A window nobody answers: no close event follows the press.
        const os::Window window = os::OpenPromptWindow(kCaption, {{os::kPromptTextItem, "Silent"}}, row.buttons);
        // Fails in each row, even where a button was pressed, because success depends on the close
        // event and not on the press.
        EXPECT_FALSE(mmi_->CloseMsgBox());
        // A zero wait returns the button pressed so far, or 0 if there was none, as in the last
        // row.
        EXPECT_EQ(os::WaitPromptPressed(window, 0), row.pressed);
        const std::string noOk = "CloseMsgBox() - There is no OK button on hWnd=" + std::to_string(window) +
                                 ", try YES button.";
        const bool missingOk = !row.missing.empty();
        EXPECT_EQ(common::test::HasLogLine(kPrompts, 8, noOk), missingOk);
        EXPECT_EQ(common::test::HasLogLine(kPrompts, 8, "CloseMsgBox() - There is no YES button, try Abort button."),
                  row.missing.size() >= 2);
        EXPECT_EQ(common::test::HasLogLine(kPrompts, 8, "CloseMsgBox() - There is no ABORT button."),
                  row.missing.size() >= 3);
        EXPECT_TRUE(common::test::HasLogLine(kPrompts, 8, "CloseMsgBox() - 2 seconds timeout waiting close event thread"));
        EXPECT_TRUE(common::test::HasLogLine(
            kPrompts, 2, "CloseMsgBox() - timeout caption=User Action Required - A1B2C3D4E5F6 text=Silent"));
        // The next row opens a window with the same caption, and a leftover one could be found in
        // its place.
        os::ClosePromptWindow(window);
    }
}

TEST_F(MmiTest, CloseMmiMsgBoxTriesTwiceThenFails) {
    UseLibrary();
    os::clock::SetSpeed(1000);
    const os::Window window = os::OpenPromptWindow(kBareCaption, {{os::kPromptTextItem, "Silent"}}, {os::kIdOk});
    EXPECT_FALSE(mmi_->close_mmi_msg_box());
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "close_mmi_msg_box() - failed on second try."));
    // Each try of close_mmi_msg_box logs one timeout, so counting these lines shows how many tries
    // were made.
    int timeouts = 0;
    for (const auto& text : common::test::LogTexts(kPrompts)) {
        timeouts += text == "CloseMsgBox() - 2 seconds timeout waiting close event thread";
    }
    EXPECT_EQ(timeouts, 2);
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);  // the bare caption is the fallback
}

// This form looks for the given text inside a window with the bare caption. It returns true when
// there was nothing to press.
TEST_F(MmiTest, CloseByTextPressesOnlyAMatchingBareCaptionWindow) {
    UseLibrary();
    EXPECT_TRUE(mmi_->close_mmi_msg_box("anything"));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 8, "IN: close_mmi_msg_box(text) - There is no active window."));

    // A window of the local address caption is not looked at.
    const os::Window addressed = os::OpenPromptWindow(kCaption, {{os::kPromptTextItem, "Connect now"}}, {os::kIdOk});
    EXPECT_TRUE(mmi_->close_mmi_msg_box("Connect"));
    EXPECT_EQ(os::WaitPromptPressed(addressed, 0), 0);

    const os::Window bare = os::OpenPromptWindow(kBareCaption, {{os::kPromptTextItem, "Connect now"}},
                                                 {os::kIdYes, os::kIdNo});
    // "Disconnect" does not occur in "Connect now", so the window is left alone and the result is
    // still true.
    EXPECT_TRUE(mmi_->close_mmi_msg_box("Disconnect"));
    EXPECT_EQ(os::WaitPromptPressed(bare, 0), 0);
    // The text matches and Yes is pressed as there is no OK button. No prompt thread stands behind
    // this window, and the call returns false.
    EXPECT_FALSE(mmi_->close_mmi_msg_box(std::string("Connect")));
    EXPECT_EQ(os::WaitPromptPressed(bare, 0), os::kIdYes);
    EXPECT_TRUE(
        common::test::HasLogLine(kPrompts, 8, "IN: close_mmi_msg_box(text) - There is no OK button, try YES button."));
}

// The caption is built from the peer's address with the bytes in reverse order: 01 02 03 04 05 06
// becomes 060504030201.
TEST_F(MmiTest, FindAndCloseByPeerAddress) {
    UseLibrary();
    const uint8_t peer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_FALSE(mmi_->find_iut_mmi("{1001,%s,1}Connect", peer));
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2,
                                         "find_iut_mmi() - User Action Required - 060504030201 caption is not found."));
    EXPECT_TRUE(mmi_->close_iut_mmi_msg_box("{1001,%s,1}Connect", peer));

    const os::Window window = os::OpenPromptWindow("User Action Required - 060504030201",
                                                   {{os::kPromptTextItem, "{1001,TC,1}Connect the IUT"}}, {os::kIdOk});
    // The code "{1001,%s,1}" is 11 characters long; skipping them leaves "Connect", which occurs
    // in the window text. The %s therefore need not match the name shown in the window.
    EXPECT_TRUE(mmi_->find_iut_mmi("{1001,%s,1}Connect", peer));
    EXPECT_FALSE(mmi_->find_iut_mmi("{1001,%s,1}Disconnect", peer));
    // The leading code is skipped by its length, wherever it stands.
    EXPECT_FALSE(mmi_->find_iut_mmi("Connect{x}", peer));  // looks for "nect{x}"
    EXPECT_FALSE(mmi_->find_iut_mmi("ab{}Connect", peer));  // looks for "{}Connect"
    EXPECT_TRUE(mmi_->find_iut_mmi("the IUT", peer));       // no code: the whole text
    // True does not mean that a window was closed: the text did not match, and the check below
    // shows that no button was pressed.
    EXPECT_TRUE(mmi_->close_iut_mmi_msg_box("{1001,%s,1}Disconnect", peer));
    EXPECT_EQ(os::WaitPromptPressed(window, 0), 0);
    EXPECT_TRUE(mmi_->close_iut_mmi_msg_box("{1001,%s,1}Connect", peer));
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);
    EXPECT_TRUE(common::test::HasLogLine(kPrompts, 2, "close_iut_mmi_msg_box(text) - receive close event"));
}

// A null text names no prompt: with a bare-caption window and the peer's
// window both open, nothing is pressed and nothing is found.
TEST_F(MmiTest, ANullTextMatchesNoPromptWindow) {
    // Both kinds of window are open so that a null text treated as an empty one, which occurs in
    // any text, would show up as a press or a find.
    UseLibrary();
    const uint8_t peer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const os::Window bare = os::OpenPromptWindow(kBareCaption, {{os::kPromptTextItem, "Connect now"}}, {os::kIdOk});
    const os::Window addressed = os::OpenPromptWindow("User Action Required - 060504030201",
                                                      {{os::kPromptTextItem, "Connect the IUT"}}, {os::kIdOk});
    EXPECT_TRUE(mmi_->close_mmi_msg_box(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(mmi_->find_iut_mmi(nullptr, peer));
    EXPECT_TRUE(mmi_->close_iut_mmi_msg_box(nullptr, peer));
    EXPECT_EQ(os::WaitPromptPressed(bare, 0), 0);
    EXPECT_EQ(os::WaitPromptPressed(addressed, 0), 0);
    // The same windows answer a text they show.
    EXPECT_FALSE(mmi_->close_mmi_msg_box("Connect"));
    EXPECT_EQ(os::WaitPromptPressed(bare, 0), os::kIdOk);
}

// Clean-up during an open prompt must not free what its thread still uses. The object is kept, and
// the answer given afterwards still reaches mmi_.
TEST_F(MmiTest, CleanUpWhilePromptIsOpenKeepsWhatThePromptUses) {
    UseLibrary();
    mmi_->send_message_box_request("Still open at clean-up", 2);
    const os::Window window = prompt_test::WaitForWindow(kCaption);
    ASSERT_NE(window, 0u);
    CRteInterface::GetInstance(key_)->CleanAtExit();
    EXPECT_TRUE(common::test::HasLogLine(35, 8, "CRteInterface::CleanAtExit - prompts are still open; the object is kept."));
    // The prompt thread is still inside the library; its answer still arrives.
    os::PressPromptButton(window, os::kIdOk);
    ExpectEvent(NextEvent(mmi_), Expected{kMmiOpPromptClosed, "OK"});
    ASSERT_TRUE(WaitForPromptThreads());
}

// ---- the object -------------------------------------------------------------

TEST_F(MmiTest, RegistryHandlesAndCancelFlag) {
    // Looking up a key again returns the same object and makes it current, so these checks come
    // before the lookup of another key at the end.
    EXPECT_EQ(CmmiInterface::GetInstance(key_), mmi_);
    EXPECT_EQ(CmmiInterface::Current(), mmi_);
    EXPECT_EQ(mmi_->GetKey(), key_);
    EXPECT_EQ(mmi_->captionPrefix(), "User Action Required - ");
    // The second handle is the one NextEvent waits on. The first is a separate, valid handle that
    // is not signalled on an idle object.
    EXPECT_EQ(mmi_->WaitHandle1(), mmi_->DataReadyHandle());
    EXPECT_TRUE(os::IsValidHandle(mmi_->WaitHandle0()));
    EXPECT_NE(mmi_->WaitHandle0(), mmi_->WaitHandle1());
    EXPECT_EQ(os::WaitForSingleObject(mmi_->WaitHandle0(), 0), os::kWaitTimeout);
    EXPECT_EQ(mmi_->get_cancel_is_answer(), 0);
    mmi_->set_cancel_is_answer(1);
    EXPECT_EQ(mmi_->get_cancel_is_answer(), 1);
    // The flag belongs to one object: setting it on mmi_ leaves an object with another key at 0.
    EXPECT_EQ(CmmiInterface::GetInstance(key_ + "-x")->get_cancel_is_answer(), 0);
}

}  // namespace
