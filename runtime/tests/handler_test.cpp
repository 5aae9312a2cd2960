// The test-case handler: registry and wait slots, the table hand-over, the
// test tree, starting a test case, stack selection and bring-up, and device
// search with its device-type rule, over the simulated stack.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

constexpr int kEngine = 52;

// Each stub returns a different verdict, so the value that StartTestCase gives back shows which
// row's function ran.
int ReturnsFail() { return FAIL; }
int ReturnsInconc() { return INCONC; }
int ReturnsPass() { return PASS; }
int Throws() { throw std::runtime_error("boom"); }
bool Inactive() { return false; }
bool Active() { return true; }

// A test-only table: the suite row, rows with each verdict, a throwing one,
// an inactive one.
TCData g_table[] = {
    {"Kolvane", nullptr, nullptr, "", 7, CStackVersion("stale")},
    {"TC_FAIL", ReturnsFail, nullptr, "", 7, CStackVersion("stale")},
    {"TC_INCONC", ReturnsInconc, nullptr, "", 0, CStackVersion()},
    {"TC_PASS", ReturnsPass, Active, "", 0, CStackVersion()},
    {"TC_THROW", Throws, nullptr, "", 0, CStackVersion()},
    {"TC_OFF", ReturnsPass, Inactive, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

// Handlers live as long as the process and keep their table and wait slots from one test to the
// next. Tests that depend on a fresh handler therefore use a key that no other test uses.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        // The simulated stack stays loaded for the whole test (our own reference).
        stackModule_ = os::LoadLibrary("sim_stack.so");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without the simulated stack.
        ASSERT_NE(stackModule_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stackModule_);
        control_->Reset();
    }
    void TearDown() override {
        // The control object was built on the loaded module, so it goes first, while the test's
        // reference still keeps that module in memory.
        control_.reset();
        os::FreeLibrary(stackModule_);
    }
    // A handler of a key of its own, holding the test table.
    TestCaseHandler* WithTable(const std::string& key) {
        TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
        // The handler keeps the pointer and not a copy, which is why the table has static storage.
        // Loading also rewrites the stack index and version in the rows, so the 7 and "stale"
        // values do not survive the first call.
        handler->LoadTestCaseInformation(g_table, nullptr);
        return handler;
    }
    std::vector<sim::SimCall> Calls(const char* name) { return control_->Calls(name); }

    os::Module stackModule_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
};

// ---- registry, slots, table ---------------------------------------------------

TEST_F(HandlerTest, GetInstanceGivesOneHandlerPerKey) {
    TestCaseHandler* a = TestCaseHandler::GetInstance("reg-a");
    EXPECT_EQ(a, TestCaseHandler::GetInstance("reg-a"));
    EXPECT_NE(a, TestCaseHandler::GetInstance("reg-b"));
    EXPECT_EQ(a->GetKey(), "reg-a");
}

TEST_F(HandlerTest, ConstructorFillsTheMmiDbAndEhSlots) {
    // This is a copy taken right after construction. The key must not be used for a stack
    // selection elsewhere, or the check for empty stack slots at the end would fail.
    TestCaseHandler::WaitHandleArray slots = TestCaseHandler::GetInstance("slots")->GetWaitHandles();
    CmmiInterface* mmi = CmmiInterface::GetInstance("slots");
    CdbInterface* db = CdbInterface::GetInstance("slots");
    EXPECT_EQ(slots[4], mmi->WaitHandle0());
    EXPECT_EQ(slots[5], mmi->WaitHandle1());
    EXPECT_EQ(slots[8], db->WaitHandle0());
    EXPECT_EQ(slots[9], db->WaitHandle1());
    EXPECT_EQ(slots[10], CErrorHandler::GetInstance()->WaitHandle0());
    EXPECT_EQ(slots[11], CErrorHandler::GetInstance()->WaitHandle1());
    for (int slot : {0, 1, 2, 3, 6, 7, 12, 13, 14, 15}) EXPECT_EQ(slots[slot], nullptr) << slot;
}

TEST_F(HandlerTest, SelectionCopiesTheStackPairsIntoTheirSlots) {
    TestCaseHandler* handler = WithTable("pairs");
    // The suite row has no test function, yet the selection succeeds: SelectStack needs the row
    // for its stack choice and not for its function.
    ASSERT_TRUE(handler->SelectStack("pairs", "Kolvane"));
    CStackInterface* stack = CStackInterface::GetInstance("pairs");
    const TestCaseHandler::WaitHandleArray slots = handler->GetWaitHandles();
    struct Pair {
        int slot;
        const os::Handle* handles;
    };
    // Each entry pairs the even slot of a module queue with the stack's two-handle array. For
    // example, SEC starts at 6, so its handles are expected in slots 6 and 7.
    for (const Pair& pair : {Pair{0, stack->HCI_HandleArray()}, Pair{2, stack->ATT_HandleArray()},
                             Pair{6, stack->SEC_HandleArray()}, Pair{12, stack->SDAP_HandleArray()},
                             Pair{14, stack->L2CAP_HandleArray()}}) {
        SCOPED_TRACE(pair.slot);
        ASSERT_NE(pair.handles, nullptr);
        EXPECT_EQ(slots[pair.slot], pair.handles[0]);
        EXPECT_EQ(slots[pair.slot + 1], pair.handles[1]);
        // The odd slot holds the data-ready event that the event wait depends on, so it must be a
        // usable handle and not merely equal to the stack's value.
        EXPECT_TRUE(os::IsValidHandle(slots[pair.slot + 1]));
    }
    // Slots 4 and 5 belong to the constructor, so a stack selection must not overwrite them.
    EXPECT_EQ(slots[4], CmmiInterface::GetInstance("pairs")->WaitHandle0());
}

TEST_F(HandlerTest, SetHandleArraysWithoutAStackLeavesTheSlots) {
    CStackInterface::Release();  // no stack held: every pair is missing
    TestCaseHandler* handler = TestCaseHandler::GetInstance("no-stack-slots");
    const TestCaseHandler::WaitHandleArray before = handler->GetWaitHandles();
    handler->SetHandleArrays("no-stack-slots");
    // The whole array is compared, so this also covers the MMI, DB and EH pairs that the
    // constructor filled.
    EXPECT_EQ(handler->GetWaitHandles(), before);
    for (int slot : {0, 1, 2, 3, 6, 7, 12, 13, 14, 15}) EXPECT_EQ(before[slot], nullptr) << slot;
}

TEST_F(HandlerTest, LoadTestCaseInformationHasCommonFillEveryRow) {
    TCData table[] = {
        {"A", nullptr, nullptr, "", 5, CStackVersion("old")},
        {"B", nullptr, nullptr, "", 9, CStackVersion("old")},
        {"", nullptr, nullptr, "", 4, CStackVersion("terminator")},
    };
    // The handler goes on holding this pointer after the local table is gone, so no other test may
    // use the key "fill" for a lookup.
    TestCaseHandler::GetInstance("fill")->LoadTestCaseInformation(table, nullptr);
    for (int row = 0; row < 2; ++row) {
        // The rows start with index 5 and 9 and version "old"; index 0 and an empty version
        // afterwards show that Common overwrote both rows instead of keeping preset values.
        EXPECT_EQ(table[row].stackIndex, 0) << row;
        EXPECT_EQ(table[row].stackVersion.GetStringVersion(), "") << row;
    }
    EXPECT_EQ(table[2].stackIndex, 4);  // the terminating row is not handed over
}

TEST_F(HandlerTest, LookupsCompareNamesIgnoringCase) {
    TestCaseHandler* handler = WithTable("lookups");
    EXPECT_EQ(handler->FindTestFunction("tc_pass"), &ReturnsPass);
    EXPECT_EQ(handler->FindIsActiveFunction("TC_OFF"), &Inactive);
    // Null has two meanings here: the row exists without an is-active function, as for TC_FAIL, or
    // there is no such row, as in the next check. The result alone does not tell them apart.
    EXPECT_EQ(handler->FindIsActiveFunction("TC_FAIL"), nullptr);
    EXPECT_EQ(handler->FindIsActiveFunction("NOT_THERE"), nullptr);
    EXPECT_EQ(handler->FindIsActiveFunction(nullptr), nullptr);

    struct ActiveCase {
        const char* name;
        bool active;
    };
    // A null is-active function counts as active. TC_FAIL has a row without one and NOT_THERE has
    // no row, so both come out active; of these four names, only tc_off has a function that says
    // no.
    for (const ActiveCase& c : {ActiveCase{"TC_PASS", true}, ActiveCase{"tc_off", false},
                                ActiveCase{"TC_FAIL", true}, ActiveCase{"NOT_THERE", true}}) {
        EXPECT_EQ(handler->IsTestCaseActive(c.name), c.active) << c.name;
    }
    // A null name is the exception to that default: it is inactive, although the lookup gives null
    // for it just as for an unknown name.
    EXPECT_FALSE(handler->IsTestCaseActive(nullptr));
}

TEST_F(HandlerTest, IsGroupPathLooksAtTheLastCharacter) {
    EXPECT_EQ(TestCaseHandler::IsGroupPath("S/G1/"), 1);
    EXPECT_EQ(TestCaseHandler::IsGroupPath("S/G1/TC_A"), 0);
    // An empty path has no last character to look at; it counts as a path that does not end in a
    // slash, and -1 stays reserved for null.
    EXPECT_EQ(TestCaseHandler::IsGroupPath(""), 0);
    EXPECT_EQ(TestCaseHandler::IsGroupPath(nullptr), -1);
}

TEST_F(HandlerTest, FindTestFunctionReportsAMissingName) {
    TestCaseHandler* handler = WithTable("missing");
    common::test::SetOutputWindowResult(true);  // the host took the line
    EXPECT_EQ(handler->FindTestFunction("TC_NOPE"), nullptr);
    const std::vector<std::string> output = common::test::OutputLines();
    ASSERT_EQ(output.size(), 1u);
    // The host's line is the log text with "ERROR: " put in front. The log text starts with a
    // space of its own, which explains the two spaces after the colon.
    EXPECT_EQ(output[0], "ERROR:  Test case name TC_NOPE is not found in the testcase p_ic_test_case_group_data[] table!");
    EXPECT_TRUE(common::test::HasLogLine(
        kEngine, 4, " Test case name TC_NOPE is not found in the testcase p_ic_test_case_group_data[] table!"));
    EXPECT_FALSE(common::test::HasLogLine(kEngine, 4, "SendLogToOutputWindow failed."));

    // From here the host refuses the line. The lookup still returns null as before, and the
    // refusal shows up as an additional log line.
    common::test::SetOutputWindowResult(false);
    EXPECT_EQ(handler->FindTestFunction("TC_NOPE"), nullptr);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "SendLogToOutputWindow failed."));

    EXPECT_EQ(handler->FindTestFunction(nullptr), nullptr);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, " Test case name is NULL."));
}

// ---- test tree ---------------------------------------------------------------------

struct TreeCase {
    const char* label;
    std::vector<std::string> paths;  // without the terminating empty entry
    std::string tree;
};

// TC_B is used in the tree cases but has no row here, so its expected ACTIVE comes from the rule
// for unknown names. TC_OFF is the one row that reports itself inactive.
TCData g_treeTable[] = {
    {"TC_A", ReturnsPass, nullptr, "", 0, CStackVersion()},
    {"TC_OFF", ReturnsPass, Inactive, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

// The test framework finds this function by its name and parameter types and prints the label with
// it, instead of the raw bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.label; }

class TreeTest : public HandlerTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeTest, GivesTheTreeText) {
    const TreeCase& c = GetParam();
    std::vector<std::string> list = c.paths;
    // The path list ends at its first empty text, so the terminator is appended here and the case
    // data can leave it out.
    list.emplace_back();
    // A key for each label gives each case its own handler, so no case sees a path list left
    // behind by another one.
    TestCaseHandler* handler = TestCaseHandler::GetInstance(std::string("tree-") + c.label);
    handler->LoadTestCaseInformation(g_treeTable, list.data());
    EXPECT_EQ(handler->GetTestTree(), c.tree);
}

// The suite name is the text before the first slash, and each path is compared with the groups
// still open. In "nested", S/G1/SUB/ opens SUB inside G1; S/G1/TC_B is no longer under SUB, so END
// TEST_GROUP SUB comes before TC_B while G1 stays open. An entry that closes the last open group,
// or a case that comes before any group, adds no line of its own.
const TreeCase kTreeCases[] = {
    {"flat",
     {"S/G1/", "S/G1/TC_A", "S/G2/", "S/G2/TC_B"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nTC_A, ACTIVE\nEND TEST_GROUP G1\n"
     "START TEST_GROUP G2, ACTIVE\nTC_B, ACTIVE\nEND TEST_GROUP G2\nEND TEST_SUITE S\n"},
    {"nested",
     {"S/G1/", "S/G1/SUB/", "S/G1/SUB/TC_A", "S/G1/TC_B"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nSTART TEST_GROUP SUB, ACTIVE\nTC_A, ACTIVE\n"
     "END TEST_GROUP SUB\nTC_B, ACTIVE\nEND TEST_GROUP G1\nEND TEST_SUITE S\n"},
    {"case before any group",
     {"S/TC_EARLY", "S/G1/", "S/G1/TC_A"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nTC_A, ACTIVE\nEND TEST_GROUP G1\nEND TEST_SUITE S\n"},
    {"inactive case",
     {"S/G1/", "S/G1/TC_OFF"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nTC_OFF, NOT_ACTIVE\nEND TEST_GROUP G1\nEND TEST_SUITE S\n"},
    {"closing the last group leaves the entry out",
     {"S/G1/", "S/G1/TC_A", "S/X"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nTC_A, ACTIVE\nEND TEST_GROUP G1\nEND TEST_SUITE S\n"},
    {"groups left open are closed innermost first",
     {"S/G1/", "S/G1/SUB/", "S/G1/SUB/TC_A"},
     "START TEST_SUITE S\nSTART TEST_GROUP G1, ACTIVE\nSTART TEST_GROUP SUB, ACTIVE\nTC_A, ACTIVE\n"
     "END TEST_GROUP SUB\nEND TEST_GROUP G1\nEND TEST_SUITE S\n"},
    // Its remainder is empty: it closes the group, and the case after it is
    // outside every group.
    {"an entry shorter than the suite part",
     {"Suite/G1/", "S", "Suite/G1/TC_A"},
     "START TEST_SUITE Suite\nSTART TEST_GROUP G1, ACTIVE\nEND TEST_GROUP G1\nEND TEST_SUITE Suite\n"},
    {"suite without groups", {"S"}, "START TEST_SUITE S\nEND TEST_SUITE S\n"},
};

// The labels contain spaces, which are not allowed in test names, so the name is built from the
// index: the first case becomes "case0".
INSTANTIATE_TEST_SUITE_P(Cases, TreeTest, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(HandlerTest, TreeWithoutAListIsAnEmptySuite) {
    TestCaseHandler* handler = TestCaseHandler::GetInstance("tree-none");
    // This handler was never given a table or a list. The suite name is then empty, which leaves
    // the space before each line feed.
    EXPECT_EQ(handler->GetTestTree(), "START TEST_SUITE \nEND TEST_SUITE \n");
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "  number of test cases = 0"));
}

TEST_F(HandlerTest, TreeLogsTheCountAndEachCase) {
    std::string list[] = {"S/G1/", "S/G1/TC_A", ""};
    TestCaseHandler* handler = TestCaseHandler::GetInstance("tree-log");
    handler->LoadTestCaseInformation(g_treeTable, list);
    handler->GetTestTree();
    // The count covers the list's entries up to the empty one, groups included: S/G1/ and
    // S/G1/TC_A make 2, although there is one test case.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, " S number of test cases = 2"));
    // The log receives the tree line as it stands, so its line feed is part of the text to match.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, " Test case - TC_A, ACTIVE\n"));
}

// ---- starting a test case ---------------------------------------------------------

TEST_F(HandlerTest, StartWithoutATestFunctionGivesNoneAndLeavesTheStack) {
    TestCaseHandler* handler = WithTable("own-row");
    for (const char* name : {"Kolvane", "kolvane"}) {
        SCOPED_TRACE(name);
        // Without clearing, the error line from the first spelling would satisfy the check for the
        // second one.
        common::test::ClearCaptured();
        EXPECT_EQ(handler->StartTestCase(name), NONE);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "Failed to find the test function."));
    }
    // The function lookup comes before the stack selection, so a row without a function must reach
    // neither the bring-up nor the stack's logging.
    EXPECT_TRUE(Calls("RVK_InitStack").empty());
    EXPECT_TRUE(Calls("RVK_StartLogging").empty());
}

TEST_F(HandlerTest, StartWithANullNameGivesNoneSilently) {
    TestCaseHandler* handler = WithTable("null-name");
    // Whatever was captured while the table was loaded is dropped, because the check below demands
    // that not a single engine line follows.
    common::test::ClearCaptured();
    EXPECT_EQ(handler->StartTestCase(nullptr), NONE);
    EXPECT_TRUE(common::test::LogTexts(kEngine).empty());
}

TEST_F(HandlerTest, StartOfAnUnknownNameGivesNone) {
    TestCaseHandler* handler = WithTable("unknown");
    EXPECT_EQ(handler->StartTestCase("TC_NOPE"), NONE);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "Failed to find the test function."));
    EXPECT_TRUE(Calls("RVK_InitStack").empty());
}

TEST_F(HandlerTest, StartRunsTheFunctionAfterBringingTheStackUp) {
    TestCaseHandler* handler = WithTable("run");
    struct RunCase {
        const char* name;
        int verdict;
    };
    for (const RunCase& c : {RunCase{"TC_FAIL", FAIL}, RunCase{"TC_INCONC", INCONC}, RunCase{"tc_pass", PASS}}) {
        SCOPED_TRACE(c.name);
        // Journal and captured lines are cleared on each round, so the order check sees exactly
        // the calls of one start.
        control_->ClearJournal();
        common::test::ClearCaptured();
        EXPECT_EQ(handler->StartTestCase(c.name), c.verdict);
        // The logged name is the caller's spelling and not the row's: the third round expects
        // "tc_pass" although the row is called TC_PASS.
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, std::string("Start Test Case: ") + c.name + "."));
        const std::vector<sim::SimCall> journal = control_->Journal();
        std::vector<std::string> order;
        for (const sim::SimCall& call : journal) {
            // Other stack calls are left out, so the comparison fixes two things: the stack is up
            // before its logging starts, and each of the two calls is made once.
            if (call.name == "RVK_InitStack" || call.name == "RVK_StartLogging") order.push_back(call.name);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"RVK_InitStack", "RVK_StartLogging"}));
        for (const sim::SimCall& call : journal) {
            if (call.name == "RVK_InitStack") {
                EXPECT_EQ(call.key, "run");
            }
        }
    }
}

TEST_F(HandlerTest, AThrowingTestFunctionGivesInconc) {
    TestCaseHandler* handler = WithTable("throws");
    // The exception must not leave StartTestCase. INCONC sets a test case that started and broke
    // off apart from one that could not start, which gives NONE.
    EXPECT_EQ(handler->StartTestCase("TC_THROW"), INCONC);
    EXPECT_TRUE(common::test::HasLogLine(
        kEngine, 4, "Test Case: TC_THROW. Exception was caught during test case execution. Exiting the test case."));
}

TEST_F(HandlerTest, AFailedStackSelectionGivesNone) {
    TestCaseHandler* handler = WithTable("no-module");
    // The rows carry stack index 0 after loading, so this points the row's stack at a library that
    // cannot be loaded. TC_PASS does have a test function, so NONE can only come from the failed
    // selection.
    common::test::MapStack(0, "*", "no_such_stack.so");
    EXPECT_EQ(handler->StartTestCase("TC_PASS"), NONE);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "StartTestCase(): Stack selection failed."));
}

TEST_F(HandlerTest, SelectStackWithoutATableOrARowFails) {
    // Three situations are told apart: a handler without a table, a table without the row, and a
    // row that matches in a different case. The last one proves that the failures are not caused
    // by the stack.
    EXPECT_FALSE(TestCaseHandler::GetInstance("no-table")->SelectStack("no-table", "Kolvane"));
    EXPECT_FALSE(WithTable("no-row")->SelectStack("no-row", "TC_NOPE"));
    EXPECT_TRUE(WithTable("row")->SelectStack("row", "KOLVANE"));
}

TEST_F(HandlerTest, ARefusedBringUpFailsTheSelection) {
    TestCaseHandler* handler = WithTable("refused");
    // A result of 0 from RVK_InitStack means that the stack refuses. The library itself loads, so
    // this reaches the step after a successful selection.
    ASSERT_TRUE(control_->SetResult("RVK_InitStack", 0));
    EXPECT_FALSE(handler->SelectStack("refused", "Kolvane"));
    EXPECT_EQ(handler->StartTestCase("TC_PASS"), NONE);
}

// ---- device search ----------------------------------------------------------------

TEST_F(HandlerTest, DeviceTypeRule) {
    struct TypeCase {
        const char* text;
        uint32_t type;
    };
    // "128" is 0x80 with bits 0 and 1 clear, so it becomes 0x80 OR 3 = 131, while "4" loses its
    // bit and becomes 3. "129" and "7x", which is read as 7, have bit 0 set and stay. A number too
    // large to read stops at 0x7FFFFFFF, whose low bits are set, so it stays too.
    const TypeCase cases[] = {
        {"", 3},   {"2", 2},   {"1", 1},   {"3", 3},   {"0", 3},   {"128", 131}, {"129", 129},
        {"4", 3},  {"abc", 3}, {"7x", 7},  {"99999999999999999999", 0x7FFFFFFF},
    };
    for (const TypeCase& c : cases) EXPECT_EQ(TestCaseHandler::DeviceTypeOf(c.text), c.type) << '"' << c.text << '"';
}

TEST_F(HandlerTest, EverySearchBringsTheStackUpAgain) {
    TestCaseHandler* handler = WithTable("Kolvane");
    ASSERT_TRUE(handler->StartDeviceSearch("f", "m"));
    ASSERT_TRUE(handler->GetDeviceSearchCache("f2", "m2"));
    ASSERT_TRUE(handler->StartDeviceSearchEx("f3", "m3", "128"));
    // Three searches give three bring-ups: the handler does not remember that the stack is already
    // up from the search before.
    EXPECT_EQ(Calls("RVK_InitStack").size(), 3u);

    const std::vector<sim::SimCall> start = Calls("DSR_StartDeviceSearch");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].key, "Kolvane");
    ASSERT_EQ(start[0].args.size(), 2u);
    EXPECT_EQ(start[0].args[0].text, "f");
    EXPECT_EQ(start[0].args[1].text, "m");
    const std::vector<sim::SimCall> cache = Calls("DSR_GetDeviceSearchCache");
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].args[0].text, "f2");
    const std::vector<sim::SimCall> ex = Calls("DSR_StartDeviceSearchEx");
    ASSERT_EQ(ex.size(), 1u);
    ASSERT_EQ(ex[0].args.size(), 3u);
    // The stack gets the converted number and not the filter text: "128" has neither low bit set,
    // so it arrives as 131.
    EXPECT_EQ(ex[0].args[2].value, 131u);

    EXPECT_TRUE(handler->StopDeviceSearch());
    EXPECT_EQ(Calls("DSR_StopDeviceSearch").size(), 1u);
    EXPECT_EQ(Calls("RVK_InitStack").size(), 3u);  // stopping sets nothing up
}

TEST_F(HandlerTest, SearchResultIsTheStacks) {
    TestCaseHandler* handler = WithTable("Kolvane");
    // The bring-up still succeeds here; the false result comes from the search call itself, whose
    // answer is passed through.
    ASSERT_TRUE(control_->SetResult("DSR_StartDeviceSearch", 0));
    EXPECT_FALSE(handler->StartDeviceSearch("", ""));
}

TEST_F(HandlerTest, SearchUnderTheEmptyKeyGoesToTheHeldStack) {
    ASSERT_TRUE(WithTable("Kolvane")->StartDeviceSearch("", ""));  // the binding now holds the stack
    // The first search did bring the stack up, so the journal is emptied to keep that call out of
    // the check below.
    control_->ClearJournal();
    EXPECT_TRUE(TestCaseHandler::GetInstance("")->StartDeviceSearch("f", "m"));
    EXPECT_TRUE(Calls("RVK_InitStack").empty());
    const std::vector<sim::SimCall> start = Calls("DSR_StartDeviceSearch");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].key, "");
}

// ---- small fields -------------------------------------------------------------------

TEST_F(HandlerTest, PeerAddressIsNullWhileAllZero) {
    TestCaseHandler* handler = TestCaseHandler::GetInstance("peer");
    EXPECT_EQ(handler->GetPeerAddress(), nullptr);
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    handler->SetPeerAddress(address);
    ASSERT_NE(handler->GetPeerAddress(), nullptr);
    // The two ends of the range come from separate calls. That works because both return a pointer
    // to the handler's own six bytes and the address is not changed in between.
    EXPECT_EQ(std::vector<uint8_t>(handler->GetPeerAddress(), handler->GetPeerAddress() + 6),
              std::vector<uint8_t>(address, address + 6));
    handler->SetPeerAddress(nullptr);
    EXPECT_EQ(handler->GetPeerAddress(), nullptr);
    // No database was loaded under this key, so there is no request side and the Service Changed
    // handle still has its initial value 0.
    EXPECT_EQ(handler->GetDatabaseHelper(), nullptr);
    EXPECT_EQ(handler->GetServiceChangedCccdHandle(), 0);
}

}  // namespace
