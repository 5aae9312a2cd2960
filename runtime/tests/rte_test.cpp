// The run-time environment object: initiation, the implicit-send binding, the
// test-case hooks, the prompt path, parameter forwarding and clean-up.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "runtime/rte_interface.h"
#include "runtime/tests/prompt_test_support.h"
#include "runtime/ts_parameter_handler.h"
#include "transport/settings_interface.h"

namespace {

using prompt_test::Box;

// Drives the run-time environment object from initiation to clean-up and checks what reaches the
// operator, the implicit-send library and the host. Prompts block until answered, so they run on a
// second thread while the test thread finds the window, presses a button and collects the answer.
// Three records serve as evidence: the message boxes caught by the recorder, the calls noted by
// the loaded library, and the log lines and prompts captured by the host. Taking the library's
// calls empties its record, so tests drain it before the part they want to observe. CleanAtExit
// has to come before a new object can be obtained, since GetInstance otherwise hands back the
// existing one.
constexpr uint32_t kStopBox = os::kMbIconStop | os::kMbOk;
// Differs from kStopBox by the foreground flag. Box comparison includes the style, so the two are
// not interchangeable in the expected lists.
constexpr uint32_t kStopForeground = os::kMbIconStop | os::kMbOk | os::kMbSetForeground;
constexpr uint32_t kQuestion = os::kMbIconExclamation | os::kMbOkCancel | os::kMbSetForeground;
// Passed through the prompt path unchanged; the library's call record shows it again as 0x11041.
constexpr uint32_t kPromptStyle = 0x11041;

const Box kUserDllBox{"Failed to load the Implicit Send dll.\nUse the default dll?", "User dll", kQuestion};
const Box kMissingFunctionsBox{"Failed to find information about the ImplicitSend functions.", "", kStopForeground};

// Gives each test an object with settings in place, host answering switched off and an empty call
// record, so prompts go to whatever library the test binds.
class RteTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        common::test::SetAutoImplicitSend(false);
        rte_ = Fresh();
        // A library kept loaded by an earlier test of this process keeps its record.
        for (const char* module : {"implicit_send3.dll", "implicit_send_required_only.dll"}) {
            // The returned calls are dropped on purpose. Taking them is what clears the record.
            prompt_test::TakeLibraryCalls(module);
        }
    }
    void TearDown() override {
        // Windows left open by a failed test are closed before CleanAtExit gives up the library
        // binding. They would otherwise also be found by caption in a later test.
        for (const auto& window : os::ListPromptWindows()) os::ClosePromptWindow(window.id);
        // The pointer is null when a test has already cleaned up and did not get as far as
        // fetching a new object.
        if (rte_ != nullptr) rte_->CleanAtExit();
    }
    // A new object with a settings object in place, as after start-up.
    CRteInterface* Fresh(const std::string& name = "Kolvane") {
        CRteInterface* rte = CRteInterface::GetInstance(name);
        // A non-fatal check is needed here because the ASSERT macros return without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(rte->initiateSettings("bluetooth"));
        return rte;
    }
    // Runs RTI_ImplicitSend on a thread; the caller answers the window.
    std::future<std::optional<std::string>> Prompt(const std::string& text, uint32_t style = kPromptStyle) {
        // The async policy forces a real thread; a deferred call would not open its window until
        // get(), after the test had waited for it in vain. The text is captured by value because
        // callers pass literals, whose temporary string is gone once Prompt returns.
        return std::async(std::launch::async, [this, text, style]() -> std::optional<std::string> {
            const char* answer = rte_->RTI_ImplicitSend(text, style);
            if (answer == nullptr) return std::nullopt;
            // The answer is copied on the prompting thread, so the test does not depend on how
            // long the returned pointer stays valid. A null answer has become nullopt by then,
            // which keeps it distinct from a text.
            return std::string(answer);
        });
    }

    // Installs its sink when the fixture is constructed, ahead of SetUp, and restores the former
    // one after TearDown. Boxes raised during either are thus recorded and do not reach the former
    // sink.
    prompt_test::MessageBoxRecorder boxes_;
    CRteInterface* rte_ = nullptr;
};

// ---- the binding matrix -----------------------------------------------------

enum class Answerer { kHost, kStyleEx, kStyle, kNone };

struct BindCase {
    const char* label;
    bool autoImplicitSend;
    const char* userDll;
    std::optional<int> boxAnswer;  // the answer to the "User dll" question
    std::vector<Box> boxes;
    const char* loaded;  // the module bound afterwards, or nullptr
    bool result;
    // Tells the test how the prompt is to be answered: by the host callback, through the library
    // function that takes the address, through the one that does not, or not at all.
    Answerer answerer;
};

// The failures differ in what the operator sees. A library that cannot be loaded raises a
// question, whose OK falls back to the default; one lacking a required function raises a stop box;
// one whose InitImplicitSend fails raises none. With the host answering, the result is true
// although nothing gets loaded, and a wrong library name goes unnoticed.
const BindCase kBindCases[] = {
    {"none loads the default without a question", false, "none", std::nullopt, {}, "implicit_send3.dll", true,
     Answerer::kStyleEx},
    {"a user library that loads", false, "implicit_send_required_only.dll", std::nullopt, {},
     "implicit_send_required_only.dll", true, Answerer::kStyle},
    {"a missing user library, OK: the default", false, "no_such_library.dll", os::kIdOk, {kUserDllBox},
     "implicit_send3.dll", true, Answerer::kStyleEx},
    {"a missing user library, Cancel: nothing", false, "no_such_library.dll", os::kIdCancel, {kUserDllBox}, nullptr,
     false, Answerer::kNone},
    {"a library without ImplicitSendStyle", false, "implicit_send_no_style.dll", std::nullopt,
     {kMissingFunctionsBox}, nullptr, false, Answerer::kNone},
    {"a library without ImplicitStartTestCase", false, "implicit_send_no_start_hook.dll", std::nullopt,
     {kMissingFunctionsBox}, nullptr, false, Answerer::kNone},
    {"a library whose InitImplicitSend fails", false, "implicit_send_init_fails.dll", std::nullopt, {}, nullptr,
     false, Answerer::kNone},
    {"host answers: none loads nothing", true, "none", std::nullopt, {}, nullptr, true, Answerer::kHost},
    {"host answers: a missing library is not even tried", true, "no_such_library.dll", std::nullopt, {}, nullptr,
     true, Answerer::kHost},
};

TEST_F(RteTest, ImplicitSendBindingMatrix) {
    for (const BindCase& c : kBindCases) {
        SCOPED_TRACE(c.label);
        common::test::Reset();
        common::test::SetAutoImplicitSend(c.autoImplicitSend);
        // The callback is installed for the library rows as well. If such a prompt went to the
        // host by mistake, the answer would be "host answer" instead of "OK".
        common::test::SetAutoImplicitSendAnswer(
            [](const std::string&, uint32_t) -> std::optional<std::string> { return "host answer"; });
        boxes_.Clear();
        if (c.boxAnswer) boxes_.Answer(*c.boxAnswer);

        EXPECT_EQ(rte_->InitiateEts("/projects/p1", c.userDll, "001122334455"), c.result);
        EXPECT_EQ(boxes_.Boxes(), c.boxes);
        EXPECT_EQ(rte_->HasImplicitSendLibrary(), c.loaded != nullptr);
        // The address is kept even in rows where the binding fails.
        EXPECT_EQ(rte_->GetLocalAddress(), "001122334455");
        if (c.loaded != nullptr) {
            // Initialization must be the sole call so far. Reading it also empties the record, so
            // the later comparison sees just the prompt.
            EXPECT_EQ(prompt_test::TakeLibraryCalls(c.loaded), std::vector<std::string>{"InitImplicitSend"});
        }

        auto answer = Prompt("Press OK");
        switch (c.answerer) {
            case Answerer::kHost:
                EXPECT_EQ(answer.get(), std::optional<std::string>("host answer"));
                ASSERT_EQ(common::test::Prompts().size(), 1u);
                EXPECT_EQ(common::test::Prompts()[0].text, "Press OK");
                EXPECT_EQ(common::test::Prompts()[0].style, kPromptStyle);
                break;
            case Answerer::kStyleEx:
            case Answerer::kStyle: {
                const bool ex = c.answerer == Answerer::kStyleEx;
                // The caption reveals which function was used: the address appears in it when the
                // extended form received one, while the plain form has no address to show.
                const os::Window window =
                    prompt_test::WaitForWindow(ex ? "User Action Required - 001122334455" : "User Action Required");
                ASSERT_NE(window, 0u);
                EXPECT_EQ(prompt_test::ItemText(window, os::kPromptTextItem), "Press OK");
                EXPECT_TRUE(os::PressPromptButton(window, os::kIdOk));
                EXPECT_EQ(answer.get(), std::optional<std::string>("OK"));
                EXPECT_EQ(prompt_test::TakeLibraryCalls(c.loaded),
                          std::vector<std::string>{ex ? "ImplicitSendStyleEx 0x11041 [001122334455] Press OK"
                                                      : "ImplicitSendStyle 0x11041 Press OK"});
                break;
            }
            case Answerer::kNone:
                // No button is pressed here. With nothing bound the call returns null at once, so
                // get() does not wait.
                EXPECT_EQ(answer.get(), std::nullopt);
                EXPECT_TRUE(os::ListPromptWindows().empty());
                break;
        }
        // Each row starts from a new object, so a library bound in one row cannot answer the
        // prompt of the next.
        rte_->CleanAtExit();
        rte_ = Fresh();
    }
}

TEST_F(RteTest, InitiateEtsWithoutSettingsObjectFailsButStillBinds) {
    // Undoes what Fresh set up, leaving the run-time object without settings.
    CSettingsInterface::Release();
    // The false result reports the settings alone. The binding step still runs, so a caller cannot
    // conclude from a failure that no library is loaded.
    EXPECT_FALSE(rte_->InitiateEts("/projects/p1", "none", ""));
    EXPECT_TRUE(rte_->HasImplicitSendLibrary());
}

TEST_F(RteTest, FailedLoadLeavesTheEarlierBindingWhole) {
    // Binds a complete library first. The three loads that follow break at different points: a
    // missing prompt function, a missing start hook and a failing initialization.
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    for (const char* broken : {"implicit_send_no_style.dll", "implicit_send_no_start_hook.dll",
                               "implicit_send_init_fails.dll"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(rte_->LoadImplicitSendDll(broken));
    }
    // Everything still goes to the default library, start hook included.
    prompt_test::TakeLibraryCalls("implicit_send3.dll");
    rte_->StartTestCase("TC_A");
    auto answer = Prompt("Still there?");
    // The caption has no address because this test calls LoadImplicitSendDll directly and never
    // passes one through InitiateEts. The record below shows the same as empty brackets.
    const os::Window window = prompt_test::WaitForWindow("User Action Required");
    ASSERT_NE(window, 0u);
    os::PressPromptButton(window, os::kIdOk);
    EXPECT_EQ(answer.get(), std::optional<std::string>("OK"));
    EXPECT_EQ(prompt_test::TakeLibraryCalls("implicit_send3.dll"),
              (std::vector<std::string>{"ImplicitStartTestCase TC_A", "ImplicitSendStyleEx 0x11041 [] Still there?"}));
}

TEST_F(RteTest, LaterSuccessfulLoadReplacesAllEntryPoints) {
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    // The second library has no extended prompt function. Had the pointer from the first one
    // survived the change, the prompt would go to the default library and be missing from the
    // record checked at the end.
    ASSERT_TRUE(rte_->LoadImplicitSendDll("implicit_send_required_only.dll"));
    prompt_test::TakeLibraryCalls("implicit_send_required_only.dll");
    rte_->StartTestCase("TC_B");
    auto answer = Prompt("Which one?");
    const os::Window window = prompt_test::WaitForWindow("User Action Required");
    ASSERT_NE(window, 0u);
    os::PressPromptButton(window, os::kIdOk);
    answer.get();
    EXPECT_EQ(prompt_test::TakeLibraryCalls("implicit_send_required_only.dll"),
              (std::vector<std::string>{"ImplicitStartTestCase TC_B", "ImplicitSendStyle 0x11041 Which one?"}));
}

// ---- InitEts ----------------------------------------------------------------

TEST_F(RteTest, InitEtsRunsAllFiveStepsWithOneBoxPerFailure) {
    // An unset optional leaves the host's normal outcome in place, which the first row shows to be
    // success. The settings step is steered by the technology name instead: "bluetooth" succeeds
    // and "wlan" fails.
    struct Case {
        const char* label;
        std::optional<bool> initializeLog;
        std::optional<bool> startGui;
        const char* technology;
        bool result;
        std::vector<Box> boxes;
    } const cases[] = {
        {"all succeed", std::nullopt, std::nullopt, "bluetooth", true, {}},
        {"log fails", false, std::nullopt, "bluetooth", false,
         {{"initiateLog() failed", "", kStopBox}, {"CRteInterface::InitEts failed", "", kStopBox}}},
        {"log, gui and settings fail, in order", false, false, "wlan", false,
         {{"initiateLog() failed", "", kStopBox},
          {"initiateGui() failed", "", kStopBox},
          {"initiateSettings() failed", "", kStopBox},
          {"CRteInterface::InitEts failed", "", kStopBox}}},
        {"settings fail", std::nullopt, std::nullopt, "", false,
         {{"initiateSettings() failed", "", kStopBox}, {"CRteInterface::InitEts failed", "", kStopBox}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        common::test::Reset();
        common::test::SetInitializeLogResult(c.initializeLog);
        common::test::SetStartGuiComResult(c.startGui);
        boxes_.Clear();
        EXPECT_EQ(rte_->InitEts(c.technology, "dll", "Kolvane", "0200"), c.result);
        // Comparing whole lists checks order and number as well as text. Three failing steps give
        // four boxes, since the summary box for InitEts follows the individual ones.
        EXPECT_EQ(boxes_.Boxes(), c.boxes);
        // The version is set in the failing rows too, so a failed InitEts does not leave the
        // object without it.
        EXPECT_EQ(rte_->GetVersion(), "0200");
        // Later steps ran after a failing one: the GUI link was asked for, and the
        // settings control was initiated with the technology.
        EXPECT_TRUE(common::test::HasLogLine(
            35, 8, std::string("running CSettingsInterface::InitiateSettingsCtrl(") + c.technology + ")"));
    }
}

TEST_F(RteTest, InitEtsShowsEachFailureBoxBeforeTheNextStepRuns) {
    // What had run when each box came up: the GUI step (the host saw
    // RTGI_StartGuiCom) and the settings step (its entry line).
    struct Seen {
        std::string box;
        bool guiStarted;
        bool settingsStarted;
        bool operator==(const Seen&) const = default;
    };
    const std::string settingsLine = "running CSettingsInterface::InitiateSettingsCtrl(wlan)";
    std::vector<Seen> seen;
    // Takes the place of the fixture's recorder so that progress can be sampled at the moment a
    // box appears. The lambda refers to locals of this test, which is why the former sink is put
    // back as soon as InitEts returns.
    os::MessageBoxSink previous = os::SetMessageBoxSink([&](const std::string& text, const std::string&, uint32_t) {
        seen.push_back({text, common::test::GuiComStarted(), common::test::HasLogLine(35, 8, settingsLine)});
        return os::kIdOk;
    });
    common::test::Reset();
    common::test::SetInitializeLogResult(false);
    common::test::SetStartGuiComResult(false);
    // Makes sure the flag starts out false; otherwise the first expected entry could not show that
    // the GUI step had yet to run.
    ASSERT_FALSE(common::test::GuiComStarted());
    EXPECT_FALSE(rte_->InitEts("wlan", "dll", "Kolvane", "0200"));
    os::SetMessageBoxSink(previous);
    // Each entry is a snapshot taken inside a box. The log failure shows false and false, so its
    // box came before the GUI step; the GUI failure shows true and false, so its box came before
    // the settings step.
    EXPECT_EQ(seen, (std::vector<Seen>{{"initiateLog() failed", false, false},
                                       {"initiateGui() failed", true, false},
                                       {"initiateSettings() failed", true, true},
                                       {"CRteInterface::InitEts failed", true, true}}));
    // The parameter store of the suite was initiated first of all.
    EXPECT_EQ(CTSParameterHandler::GetInstance("Kolvane")->key(), "Kolvane");
}

// ---- test-case hooks --------------------------------------------------------

TEST_F(RteTest, StartTestCaseKeepsNameCallsHookAndReturnsTickReset) {
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    prompt_test::TakeLibraryCalls("implicit_send3.dll");
    EXPECT_TRUE(rte_->StartTestCase("TC_ONE"));
    EXPECT_EQ(rte_->GetTestCaseName(), "TC_ONE");
    // Makes the host refuse the tick reset. StartTestCase passes that result on, yet the name is
    // stored and the hook called all the same, as the checks below show.
    common::test::SetResetTickCountResult(false);
    EXPECT_FALSE(rte_->StartTestCase("TC_TWO"));
    EXPECT_EQ(rte_->GetTestCaseName(), "TC_TWO");
    // The argument does not reach the library, whose finish entry carries no test-case name.
    EXPECT_TRUE(rte_->TestCaseFinished("ignored"));
    EXPECT_EQ(prompt_test::TakeLibraryCalls("implicit_send3.dll"),
              (std::vector<std::string>{"ImplicitStartTestCase TC_ONE", "ImplicitStartTestCase TC_TWO",
                                        "ImplicitTestCaseFinished"}));
}

// The default library keeps only its latest calls, each cut to a bound, so
// a long run keeps no growing record.
TEST_F(RteTest, TheDefaultLibraryKeepsABoundedRecordOfItsCalls) {
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    prompt_test::TakeLibraryCalls("implicit_send3.dll");
    // Together with the long name below this makes 201 calls, of which the last 64 remain: TC_137
    // to TC_199 are 63 entries and the long one is the 64th.
    for (int i = 0; i < 200; ++i) rte_->StartTestCase("TC_" + std::to_string(i));
    rte_->StartTestCase(std::string(5000, 'x'));
    const std::vector<std::string> calls = prompt_test::TakeLibraryCalls("implicit_send3.dll");
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_EQ(calls.front(), "ImplicitStartTestCase TC_137");
    EXPECT_EQ(calls[62], "ImplicitStartTestCase TC_199");
    // The bound covers the whole entry, function name included. The 22 characters of
    // "ImplicitStartTestCase " and 5000 of x are cut to 1024.
    EXPECT_EQ(calls.back().size(), 1024u);
    EXPECT_TRUE(prompt_test::TakeLibraryCalls("implicit_send3.dll").empty());
}

TEST_F(RteTest, HostAnsweringPromptsNeverCallsTheHooks) {
    // A library is bound first on purpose. Without it, the empty record at the end would prove
    // nothing about host answering suppressing the hooks.
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    prompt_test::TakeLibraryCalls("implicit_send3.dll");
    common::test::SetAutoImplicitSend(true);
    EXPECT_TRUE(rte_->BindImplicitSend("none"));
    EXPECT_TRUE(rte_->StartTestCase("TC"));
    EXPECT_TRUE(rte_->TestCaseFinished("TC"));
    EXPECT_EQ(rte_->RTI_ImplicitSendPinCode(), nullptr);
    EXPECT_TRUE(prompt_test::TakeLibraryCalls("implicit_send3.dll").empty());
}

TEST_F(RteTest, HooksWithoutLibraryDoNothing) {
    // Nothing has been loaded in this test. The hooks and reload calls report success in that
    // state, while the prompts return null, so a caller must be ready for a missing answer.
    EXPECT_TRUE(rte_->StartTestCase("TC"));
    EXPECT_TRUE(rte_->TestCaseFinished("TC"));
    EXPECT_EQ(rte_->RTI_ImplicitSend("text", kPromptStyle), nullptr);
    EXPECT_EQ(rte_->RTI_ImplicitSendPinCode(), nullptr);
    EXPECT_TRUE(rte_->ReinitEts());
    EXPECT_TRUE(rte_->ReloadEts("whatever.dll"));
    EXPECT_FALSE(rte_->HasImplicitSendLibrary());
}

TEST_F(RteTest, StopTestCasePostsTheUserStopEvent) {
    CErrorHandler* errors = CErrorHandler::GetInstance();
    // Empties the queue, so the first event read below is the one StopTestCase posts.
    errors->CleanAtExit();
    EXPECT_TRUE(rte_->StopTestCase());
    eh_event* event = nullptr;
    ASSERT_TRUE(errors->Read(&event));
    // The event read from the queue belongs to the caller. Wrapping it at once frees it on all
    // paths out of the test.
    EhEventPtr owned(event);
    EXPECT_EQ(event->error.module, kModuleEh);
    EXPECT_EQ(event->error.opCode, 0xFF);
    EXPECT_STREQ(event->error.text, "User Stopped Test Case.");
    // A second read must find nothing: one stop posts exactly one event.
    EXPECT_FALSE(errors->Read(&event));
}

// ---- the prompt path --------------------------------------------------------

TEST_F(RteTest, PromptIsFormattedWithTheTestCaseName) {
    common::test::SetAutoImplicitSend(true);
    // The callback declines to answer, which RTI_ImplicitSend turns into a null result. The prompt
    // is captured nonetheless, so its text can be checked without opening a window.
    common::test::SetAutoImplicitSendAnswer([](const std::string&, uint32_t) { return std::optional<std::string>(); });
    rte_->StartTestCase("TC_GATT_01");
    // The test-case name is the one argument available to the format. A single %s takes it and %%
    // becomes a plain percent sign; a second %s, a %d or a lone % does not fit, and the original
    // text is then shown behind an error prefix instead of being dropped.
    struct Case {
        const char* prompt;
        const char* shown;
    } const cases[] = {
        {"{1001,%s,2}Press the button", "{1001,TC_GATT_01,2}Press the button"},
        {"No code at all", "No code at all"},
        {"%s and %s", "ERROR IN formatStdString: %s and %s"},
        {"Battery at 50%", "ERROR IN formatStdString: Battery at 50%"},
        {"Count %d", "ERROR IN formatStdString: Count %d"},
        {"100%% sure", "100% sure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        common::test::ClearCaptured();
        EXPECT_EQ(rte_->RTI_ImplicitSend(c.prompt, 0x12040), nullptr);
        ASSERT_EQ(common::test::Prompts().size(), 1u);
        EXPECT_EQ(common::test::Prompts()[0].text, c.shown);
        // A style other than kPromptStyle shows that the value is passed on and not replaced by a
        // constant.
        EXPECT_EQ(common::test::Prompts()[0].style, 0x12040u);
    }
}

TEST_F(RteTest, ExFormWithoutAddressLogsAndPassesEmptyAddress) {
    ASSERT_TRUE(rte_->InitiateEts("/p", "none", ""));
    prompt_test::TakeLibraryCalls("implicit_send3.dll");
    rte_->StartTestCase("TC");
    auto answer = Prompt("{1001,%s,}Go");
    const os::Window window = prompt_test::WaitForWindow("User Action Required");
    ASSERT_NE(window, 0u);
    // Cancel gives a null answer even though the library was called, so null does not by itself
    // mean that no prompt was shown.
    os::PressPromptButton(window, os::kIdCancel);
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_EQ(prompt_test::TakeLibraryCalls("implicit_send3.dll"),
              (std::vector<std::string>{"ImplicitStartTestCase TC", "ImplicitSendStyleEx 0x11041 [] {1001,TC,}Go"}));
    EXPECT_TRUE(common::test::HasLogLine(
        40, 8, "RTI_ImplicitSend - the local adapter's Bluetooth address is not available; the prompt goes without it."));
}

TEST_F(RteTest, PinCodePrefersTheExForm) {
    struct Case {
        const char* library;
        const char* address;
        const char* caption;
        const char* call;
    } const cases[] = {
        {"none", "AABBCCDDEEFF", "User Action Required - AABBCCDDEEFF", "ImplicitSendPinCodeEx [AABBCCDDEEFF]"},
        {"implicit_send_required_only.dll", "AABBCCDDEEFF", "User Action Required", "ImplicitSendPinCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        ASSERT_TRUE(rte_->InitiateEts("/p", c.library, c.address));
        // "none" is a request for the default library, not a module name, so the record has to be
        // looked up under the name of the library actually loaded.
        const std::string module = std::string(c.library) == "none" ? "implicit_send3.dll" : c.library;
        prompt_test::TakeLibraryCalls(module);
        auto answer = std::async(std::launch::async, [this]() -> std::optional<std::string> {
            const char* pin = rte_->RTI_ImplicitSendPinCode();
            return pin != nullptr ? std::optional<std::string>(pin) : std::nullopt;
        });
        const os::Window window = prompt_test::WaitForWindow(c.caption);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(prompt_test::ItemText(window, os::kPromptTextItem), "Please enter the pin code.");
        // The text must be in the edit field before OK is pressed, because the field's content is
        // what comes back as the pin.
        os::SetDlgItemText(window, os::kPromptEditItem, "0000");
        os::PressPromptButton(window, os::kIdOk);
        EXPECT_EQ(answer.get(), std::optional<std::string>("0000"));
        EXPECT_EQ(prompt_test::TakeLibraryCalls(module), std::vector<std::string>{c.call});
        rte_->CleanAtExit();
        rte_ = Fresh();
    }
}

// ---- parameters, settings, names -------------------------------------------

TEST_F(RteTest, ParametersGoToTheStoreOfTheKey) {
    EXPECT_TRUE(rte_->SetTSParameter("TSPX_x", "INTEGER", "5", "KeyA"));
    EXPECT_EQ(rte_->GetTSParameter("TSPX_x", "Pixit", "KeyA"), (std::pair<std::string, std::string>{"INTEGER", "5"}));
    // The kind makes no difference here either: both names lead to the one entry in the store of
    // KeyA.
    EXPECT_EQ(rte_->GetTSParameter("TSPX_x", "Pics", "KeyA"), rte_->GetTSParameter("TSPX_x", "Pixit", "KeyA"));
    EXPECT_EQ(CTSParameterHandler::GetInstance("KeyA")->GetParameter("TSPX_x", ""),
              (CTSParameterHandler::Parameter{"INTEGER", "5"}));
    EXPECT_EQ(rte_->GetTSParameter("TSPX_x", "Pixit", "KeyB"), (std::pair<std::string, std::string>{}));
}

TEST_F(RteTest, OnSettingsWithoutSettingsObjectShowsNoDialog) {
    CSettingsInterface::Release();
    EXPECT_EQ(rte_->OnSettings(nullptr, nullptr), 2);
}

TEST_F(RteTest, LastNonEmptyNameSteersTheLogObject) {
    EXPECT_EQ(CRteInterface::LastName(), "Kolvane");
    EXPECT_EQ(CRteInterface::GetInstance(""), rte_);
    EXPECT_EQ(CRteInterface::LastName(), "Kolvane");
    // There is one object whatever name is asked for. A new name changes LastName but does not
    // create a second instance.
    EXPECT_EQ(CRteInterface::GetInstance("Other"), rte_);
    EXPECT_EQ(CRteInterface::LastName(), "Other");
    ASSERT_TRUE(rte_->LoadImplicitSendDll("none"));
    common::test::ClearCaptured();
    // The result is discarded because the call is made for its log lines, which must carry the
    // name set last.
    auto pin = std::async(std::launch::async, [this] { rte_->RTI_ImplicitSendPinCode(); });
    const os::Window window = prompt_test::WaitForWindow("User Action Required");
    ASSERT_NE(window, 0u);
    os::PressPromptButton(window, os::kIdOk);
    pin.get();
    bool found = false;
    // Looks for at least one line of the run-time object's category under the new name; lines from
    // other categories are ignored.
    for (const auto& line : common::test::LogLines()) found |= line.category == 40 && line.name == "Other";
    EXPECT_TRUE(found);
}

// ---- clean-up ---------------------------------------------------------------

TEST_F(RteTest, CleanAtExitReleasesEverythingAndANewObjectFollows) {
    // Fills the state to be released before the clean-up: a bound library and address, then a
    // test-case name, a parameter and a queued stop event.
    ASSERT_TRUE(rte_->InitiateEts("/p", "none", "0A0B0C0D0E0F"));
    rte_->StartTestCase("TC");
    rte_->SetTSParameter("TSPX_a", "IA5String", "v", "Kolvane");
    rte_->StopTestCase();

    rte_->CleanAtExit();
    // Cleared so that TearDown does not call into the released object if the test ends early.
    rte_ = nullptr;

    eh_event* event = nullptr;
    EXPECT_FALSE(CErrorHandler::GetInstance()->Read(&event));  // the queue was emptied
    EXPECT_EQ(CTSParameterHandler::ReadParameter("Kolvane", "TSPX_a", "Pixit"), (CTSParameterHandler::Parameter{}));
    // GetInstance still returns something that can be called. The absence of settings shows in
    // Initiate failing, not in a null pointer.
    EXPECT_EQ(CSettingsInterface::GetInstance()->Initiate("/p"), false);  // no settings object any more

    // The same name is used again, yet test-case name, address and library are back to their
    // initial state, which shows that nothing was carried over.
    rte_ = CRteInterface::GetInstance("Kolvane");
    EXPECT_EQ(rte_->GetTestCaseName(), "");
    EXPECT_EQ(rte_->GetLocalAddress(), "");
    EXPECT_FALSE(rte_->HasImplicitSendLibrary());
    rte_->CleanAtExit();  // a second clean-up in a row is harmless
    rte_ = Fresh();
}

}  // namespace
