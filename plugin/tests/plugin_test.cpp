// The plug-in as a host loads it: Kolvane.ets and the test-suite build
// (kolvane_test_suite.ets) through the os loader, so DllMain runs; every
// export bound by name. Covers the attach and its failure, the exported
// names, the empty-key rule, entry and completion lines, test-case starts
// and verdicts, the test tree, device search over the simulated stack, and
// the detach order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "platform/os/library.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "platform/os/test_controls.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/plugin_exports.h"

namespace {

// Loads plug-in modules through the os loader, calls them through the bound function pointers in
// Exports, and checks the effects in Common's captured logs, verdicts and prompts, in recorded
// message boxes and in the simulated stack's journal. The PluginTest fixture takes its own
// reference to the stack before a plug-in is loaded and gives it up after the plug-in is unloaded,
// so calls made during detach can still be read. A start export only sets a test case going. The
// verdict comes later and is taken with Verdict, which a test does before it goes on to the next
// case. Common's captured state and the clock speed are shared by the whole process, so the
// fixture resets the former and the test that changes the latter puts it back.
constexpr const char* kPlugin = "Kolvane.ets";
constexpr const char* kTestSuitePlugin = "kolvane_test_suite.ets";
constexpr const char* kHoldSuitePlugin = "kolvane_hold_suite.ets";
// Log category that ExportLine filters on. The log test uses the same number, 40, as the export
// log that has to stay open.
constexpr int kExports = 40;
// An upper bound only: a verdict that arrives earlier ends the wait at once.
constexpr uint32_t kVerdictWaitMs = 20000;
// Spent in full each time, because the tests that use it expect nothing to arrive. It adds
// directly to the run time, so it is kept short.
constexpr uint32_t kNoVerdictWaitMs = 300;

// One message box as the sink saw it. The defaulted comparison covers all three fields, so
// comparing two vectors of boxes checks text, caption, style and the order in which they appeared.
struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
    bool operator==(const Box&) const = default;
};

// Waits (real time, bounded) for a prompt window of that caption.
os::Window WaitForWindow(const std::string& caption) {
    // Uses the standard steady clock, because the unload test speeds os::clock up a hundredfold
    // before it calls this function, and that must not shorten the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Zero means there is no such window yet. After the deadline the function returns zero
        // too, so callers assert on the result before pressing a button.
        if (os::Window window = os::FindWindow(caption); window != 0) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// The exports of one loaded module.
struct Exports {
    // Binds the exports by name. The pointers lead into the module's code, so they may be used
    // only while it is loaded; the fixture drops this object together with the module.
    explicit Exports(os::Module m) : module(m) {
        using namespace plugin;
        // These five are looked up through symbol constants because their bare names do not
        // resolve, as TheSixCppExportsHaveNoPlainName checks. The ones from setCallback on are
        // found by their plain names.
        initiate = os::GetProc<EtsInitiateEtsFn>(m, kEtsInitiateEtsSymbol);
        cleanAtExit = os::GetProc<CleanAtExitFn>(m, kCleanAtExitSymbol);
        initiateEtsEx = os::GetProc<ExportInitiateEtsExFn>(m, kExportInitiateEtsExSymbol);
        startTestCaseEx = os::GetProc<ExportStartTestCaseExFn>(m, kExportStartTestCaseExSymbol);
        testCaseFinished = os::GetProc<ExportTestCaseFinishedFn>(m, kExportTestCaseFinishedSymbol);
        setCallback = os::GetProc<ExportSetCallbackFn>(m, "ExportSetCallback");
        initiateEts = os::GetProc<ExportInitiateEtsFn>(m, "ExportInitiateEts");
        reloadEts = os::GetProc<ExportReloadEtsFn>(m, "ExportReloadEts");
        reinitEts = os::GetProc<ExportReinitEtsFn>(m, "ExportReinitEts");
        getTestTree = os::GetProc<ExportGetTestTreeFn>(m, "ExportGetTestTree");
        startTestCase = os::GetProc<ExportStartTestCaseFn>(m, "ExportStartTestCase");
        setTSParameter = os::GetProc<ExportSetTSParameterFn>(m, "ExportSetTSParameter");
        stopTestCase = os::GetProc<ExportStopTestCaseFn>(m, "ExportStopTestCase");
        onSettings = os::GetProc<ExportOnSettingsFn>(m, "ExportOnSettings");
        setPostLogging = os::GetProc<ExportSetPostLoggingFn>(m, "ExportSetPostLogging");
        setMscLogging = os::GetProc<ExportSetMscLoggingFn>(m, "ExportSetMscLogging");
        initStack = os::GetProc<ExportInitStackFn>(m, "ExportInitStack");
        exitStack = os::GetProc<ExportExitStackFn>(m, "ExportExitStack");
        startDeviceSearch = os::GetProc<ExportStartDeviceSearchFn>(m, "ExportStartDeviceSearch");
        startDeviceSearchEx = os::GetProc<ExportStartDeviceSearchExFn>(m, "ExportStartDeviceSearchEx");
        getDeviceSearchCache = os::GetProc<ExportGetDeviceSearchCacheFn>(m, "ExportGetDeviceSearchCache");
        stopDeviceSearch = os::GetProc<ExportStopDeviceSearchFn>(m, "ExportStopDeviceSearch");
    }
    void SetCallback(const HostCallbackValues& v, const std::string& key) const {
        // Spreads the array over the 25 separate parameters of the export, element i to parameter
        // i, with the key last. A change in the number or order of callbacks has to be made here
        // as well.
        setCallback(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                    v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], key);
    }
    std::string Tree(const std::string& key) const {
        // The characters come without a terminating null, which TestTreeOfTheTestSuite checks, so
        // the string is built from the range and not from a character pointer.
        const std::vector<char> characters = getTestTree(key);
        return std::string(characters.begin(), characters.end());
    }

    // Not owned here: there is no destructor that frees it. PluginTest::Unload releases the
    // module.
    os::Module module;
    plugin::EtsInitiateEtsFn initiate;
    plugin::CleanAtExitFn cleanAtExit;
    plugin::ExportInitiateEtsExFn initiateEtsEx;
    plugin::ExportStartTestCaseExFn startTestCaseEx;
    plugin::ExportTestCaseFinishedFn testCaseFinished;
    plugin::ExportSetCallbackFn setCallback;
    plugin::ExportInitiateEtsFn initiateEts;
    plugin::ExportReloadEtsFn reloadEts;
    plugin::ExportReinitEtsFn reinitEts;
    plugin::ExportGetTestTreeFn getTestTree;
    plugin::ExportStartTestCaseFn startTestCase;
    plugin::ExportSetTSParameterFn setTSParameter;
    plugin::ExportStopTestCaseFn stopTestCase;
    plugin::ExportOnSettingsFn onSettings;
    plugin::ExportSetPostLoggingFn setPostLogging;
    plugin::ExportSetMscLoggingFn setMscLogging;
    plugin::ExportInitStackFn initStack;
    plugin::ExportExitStackFn exitStack;
    plugin::ExportStartDeviceSearchFn startDeviceSearch;
    plugin::ExportStartDeviceSearchExFn startDeviceSearchEx;
    plugin::ExportGetDeviceSearchCacheFn getDeviceSearchCache;
    plugin::ExportStopDeviceSearchFn stopDeviceSearch;
};

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        // With automatic answers off, a prompt opens a window that a test can find by its caption
        // and press. HostAnswersPrompts turns them on and supplies the answers itself.
        common::test::SetAutoImplicitSend(false);
        // Records each box and answers with its default button, so no test stops to wait for a
        // person. The lock is there because a box need not come from the test's own thread. The
        // lambda holds this fixture's address, so TearDown has to put the previous sink back
        // before the fixture is gone.
        previousSink_ = os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
            std::lock_guard<std::mutex> guard(boxLock_);
            boxes_.push_back({text, caption, style});
            return os::DefaultButton(style);
        });
        stack_ = os::LoadLibrary("sim_stack.so");  // our own reference: the journal outlives the plug-in
        ASSERT_NE(stack_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stack_);
        control_->Reset();
    }
    void TearDown() override {
        // The order matters. The plug-in goes first, since its detach still calls the stack and
        // could raise a box for the sink. The control object goes before the library whose handle
        // it was built on, and the sink is replaced last.
        Unload();
        control_->Reset();
        control_.reset();
        os::FreeLibrary(stack_);
        os::SetMessageBoxSink(previousSink_);
    }

    const Exports& Load(const char* name = kPlugin) {
        os::Module module = os::LoadLibrary(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do
        // not fit a function that returns a reference.
        EXPECT_NE(module, nullptr) << os::LastLoadError();
        exports_ = std::make_unique<Exports>(module);
        return *exports_;
    }
    void Unload() {
        // Lets a test unload the plug-in itself and TearDown call this again without freeing the
        // module twice. After the call the reference that Load returned is dangling, so a test
        // must not use it any more.
        if (exports_ == nullptr) return;
        // Every started test case ends first (the verdicts are the tests' to take).
        os::FreeLibrary(exports_->module);
        exports_.reset();
    }
    std::vector<Box> Boxes() {
        // Hands out a copy made under the lock, so the caller can compare it while the sink may
        // still be adding boxes.
        std::lock_guard<std::mutex> guard(boxLock_);
        return boxes_;
    }
    // Takes the next verdict, one per call: after two starts, two calls give the two verdicts in
    // turn. The text for a timeout differs from the empty string because an empty verdict is a
    // real result, the one TC_TIMEOUT gives.
    std::string Verdict(uint32_t wait = kVerdictWaitMs) {
        std::string verdict;
        if (!common::test::WaitVerdict(wait, &verdict)) return "(no verdict)";
        return verdict;
    }
    // True when the first line in the export category with this level and exact text carries an
    // empty name. Where such a line exists but has a name, the answer is false, just as if there
    // were no line. The position in the log is not looked at, so the order of lines is not
    // checked.
    bool ExportLine(int level, const std::string& text) {
        for (const common::test::LogLine& line : common::test::LogLines()) {
            if (line.category == kExports && line.level == level && line.text == text) return line.name.empty();
        }
        return false;
    }
    // Counts the calls of that name in the stack's journal since it was last cleared; SetUp and
    // ClearJournal start it afresh.
    size_t CallCount(const char* exportName) { return control_->Calls(exportName).size(); }

    std::unique_ptr<Exports> exports_;
    std::unique_ptr<sim::SimStackControl> control_;
    os::Module stack_ = nullptr;
    std::mutex boxLock_;
    std::vector<Box> boxes_;
    os::MessageBoxSink previousSink_;
};

// ---- attach and names ---------------------------------------------------------------

TEST_F(PluginTest, AttachInitiatesTheSuite) {
    const Exports& e = Load();
    ASSERT_NE(e.module, nullptr);
    // No export has been called at this point, so the log line and the started GuiCom come from
    // the load alone.
    EXPECT_TRUE(common::test::HasLogLine(35, 8, "Attempting to initiate Kolvane extension DLL"));
    EXPECT_TRUE(common::test::GuiComStarted());
    EXPECT_EQ(common::test::GuiComKind(), "dll");
    EXPECT_TRUE(Boxes().empty());
    // The suite name is in place: the empty key reaches the suite's handler,
    // which has no test path list.
    EXPECT_EQ(e.Tree(""), "START TEST_SUITE \nEND TEST_SUITE \n");
}

TEST_F(PluginTest, ExportsOnlyTheInterface) {
    const Exports& e = Load();
    // Looks the names up directly instead of through Exports, so that a name that does not resolve
    // can be compared with null and reported by name.
    for (const char* name : plugin::kPlainExportNames) EXPECT_NE(os::GetProcAddress(e.module, name), nullptr) << name;
    for (const char* name : plugin::kDecoratedExportNames) EXPECT_NE(os::GetProcAddress(e.module, name), nullptr) << name;
    EXPECT_NE(os::GetProcAddress(e.module, "DllMain"), nullptr);
    // Nothing of the engine is visible.
    for (const char* name : {"EtsInitiateEts", "CleanAtExit", "_ZN15TestCaseHandler11GetInstanceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                             "p_ic_test_case_group_data", "g_etsInstanceKey"}) {
        EXPECT_EQ(os::GetProcAddress(e.module, name), nullptr) << name;
    }
}

TEST_F(PluginTest, TheSixCppExportsHaveNoPlainName) {
    const Exports& e = Load();
    for (const char* name : {"EtsInitiateEts", "LoadTestCaseInformation", "CleanAtExit", "ExportInitiateEtsEx",
                             "ExportStartTestCaseEx", "ExportTestCaseFinished"}) {
        EXPECT_EQ(os::GetProcAddress(e.module, name), nullptr) << name;
    }
}

// The mapping makes a leftover choice visible: had TC_PASS kept index 7 and "stale", its stack
// would resolve to no_such_stack.so, which cannot be loaded, and the run could not end in PASS.
TEST_F(PluginTest, AttachFillsTheTableStackChoice) {
    // TC_PASS starts out with stack index 7 and version "stale", which name
    // no loadable stack; Common's choice at load replaces them.
    common::test::MapStack(7, "stale", "no_such_stack.so");
    const Exports& e = Load(kTestSuitePlugin);
    ASSERT_TRUE(e.startTestCase("TC_PASS", "Kolvane"));
    EXPECT_EQ(Verdict(), "PASS");
}

TEST_F(PluginTest, AFailedInitiationFailsTheLoadAfterItsBoxes) {
    // Has to be set before the load, because the initiation runs inside it. The three boxes then
    // appear from the innermost step outwards: the log, the run-time interface, the plug-in
    // itself. The load returns null, so there is no module to free and Load is not used for this
    // attempt.
    common::test::SetInitializeLogResult(false);
    EXPECT_EQ(os::LoadLibrary(kPlugin), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorDllInitFailed);
    const uint32_t stop = os::kMbIconStop | os::kMbOk;
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"initiateLog() failed", "", stop},
                                         {"CRteInterface::InitEts failed", "", stop},
                                         {"Failed to initiate Kolvane", "Kolvane Error",
                                          os::kMbIconExclamation | os::kMbOk}}));
    // A later load with the step mended works.
    common::test::SetInitializeLogResult(std::nullopt);
    EXPECT_NE(Load().module, nullptr);
}

// ---- the empty key ---------------------------------------------------------------------

TEST_F(PluginTest, SixExportsUseTheSuiteNameForAnEmptyKey) {
    // Four of the six are exercised here: the tree, the parameter and both start exports. The two
    // initiation exports get their empty key in
    // InitiatingForAProjectBindsTheLibraryWithTheAddress.
    const Exports& e = Load(kTestSuitePlugin);
    EXPECT_NE(e.Tree("").find("START TEST_GROUP GROUP_A, ACTIVE"), std::string::npos);
    // The counter-check: an unknown key that is not empty gets an empty tree, so the full tree
    // above is owed to the empty-key rule and not to some general fallback.
    EXPECT_EQ(e.Tree("other"), "START TEST_SUITE \nEND TEST_SUITE \n");

    ASSERT_TRUE(e.setTSParameter("TSPX_probe", "IA5STRING", "probe value", ""));
    ASSERT_TRUE(e.startTestCase("TC_PARAM", ""));
    EXPECT_EQ(Verdict(), "PASS");
    ASSERT_TRUE(e.startTestCaseEx("TC_FAIL", true, ""));
    EXPECT_EQ(Verdict(), "FAIL");
    // The verdict alone would not show which value the test case saw. The output line proves that
    // the parameter set under the empty key reached the run started under the empty key.
    const std::vector<std::string> output = common::test::OutputLines();
    EXPECT_NE(std::find(output.begin(), output.end(), "TSPX_probe=probe value"), output.end());
}

TEST_F(PluginTest, OtherExportsPassAnEmptyKeyOn) {
    const Exports& e = Load();
    // Device search under the empty key: the handler of the empty name has
    // no table, so nothing brings a stack up; the request goes to whatever
    // the binding holds.
    EXPECT_FALSE(e.startDeviceSearch("", "", ""));
    EXPECT_EQ(CallCount("RVK_InitStack"), 0u);
    // The same request under the suite's key brings the stack up once, and from then on the
    // binding holds it. That is why the empty-key search below succeeds where the first one
    // failed.
    ASSERT_TRUE(e.startDeviceSearch("", "", "Kolvane"));
    ASSERT_EQ(CallCount("RVK_InitStack"), 1u);
    // Empties the journal, so the zero bring-ups and the single search counted below belong to the
    // empty-key call alone.
    control_->ClearJournal();
    EXPECT_TRUE(e.startDeviceSearch("f", "m", ""));
    EXPECT_EQ(CallCount("RVK_InitStack"), 0u);
    const std::vector<sim::SimCall> search = control_->Calls("DSR_StartDeviceSearch");
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].key, "");

    // All callback values are zero, since only the key that arrives at Common matters here.
    HostCallbackValues values{};
    e.SetCallback(values, "");
    EXPECT_EQ(common::test::CallbackKey(), "");
    e.SetCallback(values, "Kolvane");
    EXPECT_EQ(common::test::CallbackKey(), "Kolvane");
}

TEST_F(PluginTest, DeviceSearchExportsPassAnEmptyKeyOn) {
    const Exports& e = Load();
    ASSERT_TRUE(e.startDeviceSearch("", "", "Kolvane"));  // the binding now holds the stack
    struct SearchCase {
        const char* stackCall;
        std::function<void()> call;
    };
    const SearchCase cases[] = {
        {"DSR_StartDeviceSearch", [&] { e.startDeviceSearch("f", "m", ""); }},
        {"DSR_StartDeviceSearchEx", [&] { e.startDeviceSearchEx("f", "m", "1", ""); }},
        {"DSR_GetDeviceSearchCache", [&] { e.getDeviceSearchCache("f", "m", ""); }},
        {"DSR_StopDeviceSearch", [&] { e.stopDeviceSearch(""); }},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.stackCall);
        // Cleared for each case, so that exactly one call is expected each time and an earlier
        // case cannot make up for a missing one.
        control_->ClearJournal();
        c.call();
        // The handler of the empty name has no table: no bring-up; the
        // request carries the empty key to the held stack.
        EXPECT_EQ(CallCount("RVK_InitStack"), 0u);
        const std::vector<sim::SimCall> calls = control_->Calls(c.stackCall);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].key, "");
    }
}

// ---- lines -----------------------------------------------------------------------------

TEST_F(PluginTest, EntryAndCompletionLines) {
    const Exports& e = Load();
    // All calls are made first and the log is searched afterwards. The test never calls initStack
    // itself, so the ExportInitStack lines in the table come from within another export.
    e.startDeviceSearchEx("a", "b", "128", "Kolvane");
    e.getDeviceSearchCache("c", "d", "Kolvane");
    e.setPostLogging(true, "Kolvane");
    e.setMscLogging(false, "Kolvane");
    e.testCaseFinished("TC_X", "Kolvane");
    e.reloadEts("user.so", "Kolvane");
    e.stopDeviceSearch("Kolvane");
    e.setCallback(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Kolvane");
    e.startTestCaseEx("Kolvane", true, "");
    // Waits for the test case to end before the lines are read, and leaves no verdict behind.
    EXPECT_EQ(Verdict(), "NONE");

    struct LineCase {
        int level;
        const char* text;
    };
    const LineCase lines[] = {
        {1, "ExportStartDeviceSearchEx - filter=a, mask=b, deviceTypeFilter"},
        {2, "ExportStartDeviceSearchEx complete"},
        {1, "ExportGetDeviceSearchCache - filter=c, mask=d"},
        {2, "ExportGetDeviceSearchCache complete"},
        {1, "ExportSetPostLogging - bPostLogging=TRUE"},
        {2, "ExportSetPostLogging complete"},
        {1, "ExportSetMscLogging - bMscLogging=FALSE"},
        {2, "ExportSetMscLogging complete"},
        {1, "ExportTestCaseFinished - testCaseName=TC_X"},
        {2, "ExportTestCaseFinsihed complete"},
        {1, "ExportReloadEts - userDll=user.so"},
        {2, "ExportReloadEts complete"},
        {1, "ExportStopDeviceSearch"},
        {2, "ExportStopDeviceSearch complete"},
        {1, "ExportSetCallback"},
        {1, "ExportStartTestCaseEx - testCaseName=Kolvane, enableMaximumLogging=true"},
        {1, "ExportInitStack"},
        {2, "ExportInitStack complete"},
        {2, "ExportStartTestCaseEx complete"},
    };
    // The texts are compared whole, so each entry in the table has to match the logged line letter
    // for letter.
    for (const LineCase& line : lines) EXPECT_TRUE(ExportLine(line.level, line.text)) << line.text;
    // ExportSetCallback logs its entry but no completion, unlike the other exports in the table.
    EXPECT_FALSE(ExportLine(2, "ExportSetCallback complete"));
    EXPECT_TRUE(common::test::PostLogging());
}

TEST_F(PluginTest, ARefusedTickResetStartsNothing) {
    const Exports& e = Load();
    // The reset is asked for after the entry line and before the stack is brought up: the entry
    // line is there, but neither the ExportInitStack line nor the completion line follows.
    common::test::SetResetTickCountResult(false);
    EXPECT_FALSE(e.startTestCase("Kolvane", "Kolvane"));
    EXPECT_TRUE(ExportLine(1, "ExportStartTestCase - testCaseName=Kolvane"));
    EXPECT_FALSE(ExportLine(2, "ExportStartTestCase complete"));
    EXPECT_FALSE(ExportLine(1, "ExportInitStack"));
    EXPECT_EQ(Verdict(kNoVerdictWaitMs), "(no verdict)");
}

// ---- test cases ---------------------------------------------------------------------------

TEST_F(PluginTest, TheSuitesOwnTestCaseGivesNone) {
    // A start under the suite's own name is accepted, but no test function is found for it. The
    // run still ends with a verdict, NONE, and the stack is not brought up.
    const Exports& e = Load();
    ASSERT_TRUE(e.startTestCase("Kolvane", ""));
    EXPECT_EQ(Verdict(), "NONE");
    EXPECT_TRUE(common::test::HasLogLine(52, 4, "Failed to find the test function."));
    EXPECT_EQ(CallCount("RVK_InitStack"), 0u);
}

TEST_F(PluginTest, VerdictsOfTheTestSuite) {
    const Exports& e = Load(kTestSuitePlugin);
    struct RunCase {
        const char* name;
        const char* verdict;
    };
    // An exception in a test case gives INCONC, and TC_TIMEOUT gives an empty verdict, which is
    // not the same as none arriving. The last case shows that names are matched without regard to
    // case. Each verdict is taken before the next start, so it belongs to the name just started.
    for (const RunCase& c : {RunCase{"TC_PASS", "PASS"}, RunCase{"TC_FAIL", "FAIL"}, RunCase{"TC_THROW", "INCONC"},
                             RunCase{"TC_TIMEOUT", ""}, RunCase{"tc_pass", "PASS"}}) {
        ASSERT_TRUE(e.startTestCase(c.name, "Kolvane")) << c.name;
        EXPECT_EQ(Verdict(), c.verdict) << c.name;
    }
    EXPECT_EQ(CallCount("RVK_StartLogging"), 5u);  // the throwing one started too
}

TEST_F(PluginTest, TwoQuickStartsRunOneAfterTheOther) {
    const Exports& e = Load(kTestSuitePlugin);
    common::test::SetOutputWindowResult(true);
    // The second start is accepted without waiting for the first verdict. The verdicts still
    // arrive in the order of the starts, and TC_SLOW writes both its lines, so it was not cut
    // short.
    ASSERT_TRUE(e.startTestCase("TC_SLOW", "Kolvane"));
    ASSERT_TRUE(e.startTestCase("TC_FAIL", "Kolvane"));
    EXPECT_EQ(Verdict(), "PASS");
    EXPECT_EQ(Verdict(), "FAIL");
    EXPECT_EQ(common::test::OutputLines(), (std::vector<std::string>{"TC_SLOW start", "TC_SLOW end"}));
}

TEST_F(PluginTest, AThreadThatCannotStartMakesTheStartFail) {
    const Exports& e = Load(kTestSuitePlugin);
    // Only the next thread creation fails. The second start of the same test case then has to
    // pass, which shows that a failed start leaves nothing behind that blocks later ones.
    os::test::FailNextThreadCreates(1);
    EXPECT_FALSE(e.startTestCase("TC_PASS", "Kolvane"));
    EXPECT_EQ(Verdict(kNoVerdictWaitMs), "(no verdict)");
    ASSERT_TRUE(e.startTestCase("TC_PASS", "Kolvane"));
    EXPECT_EQ(Verdict(), "PASS");
}

TEST_F(PluginTest, HostAnswersPrompts) {
    const Exports& e = Load(kTestSuitePlugin);
    common::test::SetAutoImplicitSend(true);
    // The style is looked at first: a task-modal prompt is the one that wants text and gets
    // "1234". Any other prompt gets OK only if its text names TC_PROMPT, which works because the
    // name is part of the prefix checked below. Everything else is left without an answer.
    common::test::SetAutoImplicitSendAnswer([](const std::string& text, uint32_t style) -> std::optional<std::string> {
        if ((style & os::kMbTaskModal) != 0) return std::string("1234");
        return text.find("TC_PROMPT") != std::string::npos ? std::optional<std::string>("OK") : std::nullopt;
    });
    common::test::SetOutputWindowResult(true);
    ASSERT_TRUE(e.startTestCase("TC_PROMPT", "Kolvane"));
    EXPECT_EQ(Verdict(), "PASS");
    ASSERT_TRUE(e.startTestCase("TC_EDIT", "Kolvane"));
    EXPECT_EQ(Verdict(), "PASS");
    EXPECT_EQ(common::test::OutputLines(), (std::vector<std::string>{"Prompt answer: OK", "Prompt answer: 1234"}));
    const std::vector<common::test::Prompt> prompts = common::test::Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "{1001,TC_PROMPT,}Answer the prompt of this test case.");
}

// ---- initiation for a project ----------------------------------------------------------------

// A folder of its own under the temporary folder, removed at the end.
struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_plugin_XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the string's own
        // writable buffer. On failure path stays empty, which the tests assert on. The closing
        // slash is needed because file names are appended to path directly.
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern + "/";
    }
    ~TempFolder() {
        // The overload with an error code keeps the destructor from throwing, and the check for an
        // empty path skips the removal when no folder was made.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// ExportInitiateEts and ExportInitiateEtsEx: their lines, an empty key taken
// as the suite name, and the address (none for the plain form) reaching the
// caption of the prompts the implicit-send library then shows.
TEST_F(PluginTest, InitiatingForAProjectBindsTheLibraryWithTheAddress) {
    const Exports& e = Load(kTestSuitePlugin);
    TempFolder project;
    ASSERT_FALSE(project.path.empty());
    struct InitiateCase {
        const char* label;
        std::function<bool()> initiate;
        std::string entry;
        const char* completion;
        const char* caption;
    };
    const InitiateCase cases[] = {
        {"plain form, empty key", [&] { return e.initiateEts(project.path, "none", ""); },
         "ExportInitiateEts - projectPath=" + project.path + ", userDll=none", "ExportInitiateEts complete",
         "User Action Required"},
        {"address form, empty key", [&] { return e.initiateEtsEx(project.path, "none", "A1B2C3D4E5F6", ""); },
         "ExportInitiateEtsEx - projectPath=" + project.path + ", userDll=none", "ExportInitiateEtsEx complete",
         "User Action Required - A1B2C3D4E5F6"},
        {"address form, the suite's key", [&] { return e.initiateEtsEx(project.path, "none", "0A0B0C0D0E0F", "Kolvane"); },
         "ExportInitiateEtsEx - projectPath=" + project.path + ", userDll=none", "ExportInitiateEtsEx complete",
         "User Action Required - 0A0B0C0D0E0F"},
    };
    for (const InitiateCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Needed for each case because the second and third expect the same entry and completion
        // texts; without it, lines left by the second would satisfy the third.
        common::test::ClearCaptured();
        ASSERT_TRUE(c.initiate());
        EXPECT_TRUE(ExportLine(1, c.entry));
        EXPECT_TRUE(ExportLine(2, c.completion));
        // The test case waits at its prompt until the button is pressed. Finding the window by its
        // full caption is the real check of the address, and taking the verdict afterwards ends
        // the run before the next initiation.
        ASSERT_TRUE(e.startTestCase("TC_PROMPT", ""));
        const os::Window window = WaitForWindow(c.caption);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(os::PressPromptButton(window, os::kIdOk));
        EXPECT_EQ(Verdict(), "PASS");
    }
}

// ---- logs 35 and 36 ----------------------------------------------------------------------------

// Whether this process holds the log file of the category in the folder open.
bool LogFileOpen(const std::string& folder, int category) {
    // The folder must end in a slash and be free of symbolic links, because the kernel reports the
    // resolved path of an open file and the two are compared as plain strings.
    const std::string wanted = folder + "category_" + std::to_string(category) + ".log";
    std::error_code error;
    // Each entry here is a link from a descriptor number to its open file, so this works on Linux
    // only. A descriptor that cannot be read gives an empty path, which matches nothing, and the
    // search goes on.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == wanted) return true;
    }
    return false;
}

// The exports that close the start-up and settings logs (35 and 36) close
// those two and no other; the others leave them open.
TEST_F(PluginTest, LogsThirtyFiveAndThirtySixAreClosedByTheirExports) {
    const Exports& e = Load(kTestSuitePlugin);
    TempFolder logs;
    ASSERT_FALSE(logs.path.empty());
    common::test::SetLogFolder(logs.path);
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(std::string());
    struct CloseCase {
        const char* label;
        std::function<void()> call;
        bool closes;
    };
    const CloseCase cases[] = {
        {"ExportGetTestTree", [&] { e.getTestTree("Kolvane"); }, true},
        {"ExportTestCaseFinished", [&] { e.testCaseFinished("TC_PASS", "Kolvane"); }, true},
        {"ExportExitStack", [&] { e.exitStack("Kolvane"); }, true},
        {"CleanAtExit", [&] { e.cleanAtExit("Kolvane"); }, true},
        {"ExportReinitEts", [&] { e.reinitEts("Kolvane"); }, false},
        {"ExportInitStack", [&] { e.initStack("Kolvane"); }, false},
        {"ExportSetMscLogging", [&] { e.setMscLogging(true, "Kolvane"); }, false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Writing a line opens the file of its category, and this is done anew for each case
        // because the case before may have closed two of them. The asserts that follow make sure
        // that a file found closed later was closed by the call under test.
        for (int category : {35, 36, 40}) log->AppSetting_WriteVroLog(category, 1, "open the file");
        ASSERT_TRUE(LogFileOpen(logs.path, 35));
        ASSERT_TRUE(LogFileOpen(logs.path, 36));
        c.call();
        EXPECT_EQ(LogFileOpen(logs.path, 35), !c.closes);
        EXPECT_EQ(LogFileOpen(logs.path, 36), !c.closes);
        EXPECT_TRUE(LogFileOpen(logs.path, 40)) << "the export log stays open";
    }
    // Puts the folder setting back while the temporary folder still exists; it is deleted when the
    // test returns.
    common::test::SetLogFolder("");
}

// ---- test tree --------------------------------------------------------------------------------

TEST_F(PluginTest, TestTreeOfTheTestSuite) {
    const Exports& e = Load(kTestSuitePlugin);
    // The tree lists inactive entries too, marked NOT_ACTIVE, and closes each group by name. It
    // does not decide what can be run: TC_SLOW and TC_EDIT are missing from it, yet other tests
    // start them.
    const std::vector<char> characters = e.getTestTree("Kolvane");
    EXPECT_EQ(std::find(characters.begin(), characters.end(), '\0'), characters.end());
    EXPECT_EQ(std::string(characters.begin(), characters.end()),
              "START TEST_SUITE Kolvane\n"
              "START TEST_GROUP GROUP_A, ACTIVE\n"
              "TC_PASS, ACTIVE\n"
              "START TEST_GROUP SUB, ACTIVE\n"
              "TC_FAIL, ACTIVE\n"
              "END TEST_GROUP SUB\n"
              "TC_INACTIVE, NOT_ACTIVE\n"
              "END TEST_GROUP GROUP_A\n"
              "START TEST_GROUP GROUP_B, ACTIVE\n"
              "TC_PROMPT, ACTIVE\n"
              "END TEST_GROUP GROUP_B\n"
              "END TEST_SUITE Kolvane\n");
    EXPECT_TRUE(ExportLine(2, "ExportGetTestTree complete"));
}

// ---- stack ------------------------------------------------------------------------------------

TEST_F(PluginTest, EverySearchBringsTheStackUpAlsoAfterExitStack) {
    const Exports& e = Load();
    ASSERT_TRUE(e.startDeviceSearch("", "", "Kolvane"));
    EXPECT_EQ(CallCount("RVK_InitStack"), 1u);
    EXPECT_TRUE(e.exitStack("Kolvane"));
    EXPECT_EQ(CallCount("RVK_ExitStack"), 0u);  // the stack is not touched
    // Both calls bring the stack up again, taking the count from 1 to 3, although the exit export
    // before them did not end the stack. Stopping a search adds no further bring-up.
    ASSERT_TRUE(e.startDeviceSearchEx("", "", "", "Kolvane"));
    ASSERT_TRUE(e.getDeviceSearchCache("", "", "Kolvane"));
    EXPECT_EQ(CallCount("RVK_InitStack"), 3u);
    EXPECT_TRUE(e.stopDeviceSearch("Kolvane"));
    EXPECT_EQ(CallCount("DSR_StopDeviceSearch"), 1u);
    EXPECT_EQ(CallCount("RVK_InitStack"), 3u);
}

// Filled by the observer during the unload and read by the test afterwards, with the lock held on
// both sides.
struct DetachJournal {
    std::mutex lock;
    std::vector<std::string> lines;
};

void ObserveDetach(void* context, const sim::SimCall* call) {
    auto* journal = static_cast<DetachJournal*>(context);
    std::lock_guard<std::mutex> guard(journal->lock);
    // A null call reports that the stack library itself is being unloaded. The detach test expects
    // no such entry, since the fixture still holds its own reference.
    if (call == nullptr) {
        journal->lines.push_back("unload");
        return;
    }
    // Whether Common's host link was still up when the stack saw the call.
    journal->lines.push_back(call->name + " key=" + call->key + (common::test::HostLinked() ? " linked" : ""));
}

TEST_F(PluginTest, DetachEndsTheStackThenTheRunTimeThenTheHostLink) {
    const Exports& e = Load();
    HostCallbacks host;
    host.context = this;
    e.SetCallback(host.ToValues(), "Kolvane");
    ASSERT_TRUE(e.startDeviceSearch("", "", "Kolvane"));
    ASSERT_TRUE(common::test::HostLinked());
    // The counter is compared by difference and not with a fixed number, so clean-ups made before
    // this point do not matter.
    const int cleanCount = common::test::CleanAtExitCount();

    DetachJournal journal;
    // Set only now, so the bring-up and the search are not in the journal. It is taken off again
    // before the local journal goes out of scope, because the observer keeps a pointer to it.
    control_->SetObserver(ObserveDetach, &journal);
    Unload();
    control_->SetObserver(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(journal.lock);
        // The stack is ended exactly once, under the suite's key and with the host link still up.
        // The link is found down only after the unload, which gives the order of the detach.
        EXPECT_EQ(journal.lines, (std::vector<std::string>{"RVK_ExitStack key=Kolvane linked"}));
    }
    EXPECT_EQ(common::test::CleanAtExitCount(), cleanCount + 1);
    EXPECT_FALSE(common::test::HostLinked());
}

// A test case keeps the stack binding across a wait longer than the unload's
// bounded wait for it: the unload goes on without it, but neither frees the
// binding nor unloads the stack; the test case then calls the stack through
// the binding it kept and ends with its verdict.
TEST_F(PluginTest, UnloadDuringATestCaseKeepsTheStackBindingItHolds) {
    const Exports& e = Load(kHoldSuitePlugin);
    // At this speed ten seconds on that clock pass in a tenth of a second. The setting is
    // process-wide, so it goes back to 1 once the verdict is in.
    os::clock::SetSpeed(100);  // the unload's ten-second wait runs out quickly
    ASSERT_TRUE(e.startTestCase("TC_HOLD_STACK", "Kolvane"));
    const os::Window window = WaitForWindow("Hold the stack binding");
    ASSERT_NE(window, 0u);
    // The test case calls the stack before it opens its window, so once the window is found the
    // first call is certainly in the journal and the second cannot have been made yet.
    EXPECT_EQ(CallCount("ATT_GetMTU_SIZE"), 1u);

    Unload();
    EXPECT_TRUE(common::test::HasLogLine(35, 4, "DllMain - a test case is still running at unload."));
    EXPECT_EQ(CallCount("RVK_ExitStack"), 1u);  // the clean-up still ends the stack
    // Pressed only after the unload has returned, so the test case makes its second stack call
    // when the plug-in has already been released. The verdict is awaited before that call is
    // counted, since the test case makes it just before it ends.
    ASSERT_TRUE(os::PressPromptButton(window, os::kIdOk));
    EXPECT_EQ(Verdict(), "PASS");
    os::clock::SetSpeed(1);
    EXPECT_EQ(CallCount("ATT_GetMTU_SIZE"), 2u) << "the kept binding still holds the stack";
}

TEST_F(PluginTest, CleanAtExitMayBeCalledTwice) {
    const Exports& e = Load();
    ASSERT_TRUE(e.startDeviceSearch("", "", "Kolvane"));
    e.cleanAtExit("Kolvane");
    e.cleanAtExit("Kolvane");
    // Each clean-up passes the exit on to the stack, the second as well; none is skipped because
    // an earlier one was made. The unload adds the third.
    EXPECT_EQ(CallCount("RVK_ExitStack"), 2u);
    // The plug-in still works and unloads (a third clean-up) normally.
    ASSERT_TRUE(e.startTestCase("Kolvane", "Kolvane"));
    EXPECT_EQ(Verdict(), "NONE");
    Unload();
    EXPECT_EQ(CallCount("RVK_ExitStack"), 3u);
}

TEST_F(PluginTest, SettingsWithoutAFrontAreCancelled) {
    const Exports& e = Load();
    // The completion line is expected on this path too, so giving up on the settings does not cut
    // the export short. Of the three calls after it only the returned value is checked.
    EXPECT_EQ(e.onSettings(nullptr, nullptr, "Kolvane"), 2);
    EXPECT_TRUE(ExportLine(2, "ExportOnSettings complete"));
    EXPECT_TRUE(e.reinitEts("Kolvane"));
    EXPECT_TRUE(e.stopTestCase("Kolvane"));
    EXPECT_TRUE(e.initStack("Kolvane"));
}

}  // namespace
