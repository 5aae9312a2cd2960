/*
 * Checks property sheets and the small dialogs from the outside, with a ScriptedFront standing in
 * for the user. A test queues steps, adds pages to a sheet and calls DoModal, which plays the
 * steps before it returns. What happened is then read from the page's counters and notes and from
 * the front's records. The front is a process-wide setting, so tests install their own and take it
 * away afterwards. Steps must be queued before DoModal, because a sheet that finds none left is
 * cancelled.
 */
#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/message_box.h"
#include "platform/ui/dialog_front.h"
#include "platform/ui/scripted_front.h"
#include "platform/ui/tests/test_page.h"

namespace ui {
namespace {

using testing::TestPage;
using Note = std::pair<int, Notify>;

// Script installs a fresh front and also hands it to the test, which needs it after DoModal to
// read the results. TearDown removes it even when an assertion failed, so no script reaches the
// next test.
class SheetTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedFront> Script() {
        auto front = std::make_shared<ScriptedFront>();
        SetDialogFront(front);
        return front;
    }
    void TearDown() override { SetDialogFront(nullptr); }
};

// The first page is initialised before the missing front turns the run into a cancel, hence one
// init for it and none for the second page. The windows are gone again on return.
TEST_F(SheetTest, NoFrontCancelsAtOnceAfterInitialisingTheFirstPage) {
    SetDialogFront(nullptr);
    TestPage first("First"), second("Second");
    PropertySheet sheet("Settings", kPshNoApplyNow);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.inits, 0);
    EXPECT_FALSE(first.IsCreated());
}

// Adding a null page leaves the sheet empty. The scripted Ok would give kIdOk if the front were
// asked; the cancel and the zero count show that it was not.
TEST_F(SheetTest, SheetWithoutPagesIsCancelled) {
    auto front = Script();
    front->Ok();
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(nullptr);
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
    EXPECT_EQ(front->sheetsRun(), 0);
}

// The two flags work in opposite directions: Apply is there unless kPshNoApplyNow removes it, Help
// is absent unless kPshHasHelp asks for it.
TEST_F(SheetTest, FlagsGiveTheButtons) {
    EXPECT_FALSE(PropertySheet("S", kPshNoApplyNow).HasApplyButton());
    EXPECT_TRUE(PropertySheet("S", 0).HasApplyButton());
    EXPECT_FALSE(PropertySheet("S", kPshNoApplyNow).HasHelpButton());
    EXPECT_TRUE(PropertySheet("S", kPshHasHelp).HasHelpButton());
}

TEST_F(SheetTest, PagesInitialiseWhenFirstActivated) {
    auto front = Script();
    TestPage first("First"), second("Second");
    // Both pages are visited twice, counting the first page's showing at the start, yet each may
    // be initialised only once. The last visit leaves index 1 active.
    front->ActivatePage("Second").ActivatePage(std::size_t{0}).ActivatePage("Second").Ok();
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    EXPECT_EQ(sheet.DoModal(), os::kIdOk);
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.inits, 1);
    EXPECT_TRUE(front->refusals().empty());
    ASSERT_TRUE(front->lastSheet());
    EXPECT_EQ(front->lastSheet()->activePage, 1u);
}

TEST_F(SheetTest, UserActionsChangeControlsThenNotify) {
    auto front = Script();
    TestPage page;
    front->Select(testing::kList, "two")
        .Select(testing::kList, "two")
        .Click(testing::kButton)
        .Click(testing::kCheck)
        .SetText(testing::kEdit, "hello")
        .SetText(testing::kIp, "10.0.0.1")
        .SelectIndex(testing::kView, 0)
        .SelectIndex(testing::kView, 0)
        .RightClick()
        .Ok();
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), os::kIdOk);
    EXPECT_TRUE(front->refusals().empty());
    // A drop-down list reports every choice; a list view only a change.
    std::vector<Note> expected = {{testing::kList, Notify::SelChange},      {testing::kList, Notify::SelChange},
                                  {testing::kButton, Notify::Clicked},      {testing::kCheck, Notify::Clicked},
                                  {testing::kEdit, Notify::EditChange},     {testing::kIp, Notify::IpFieldChanged},
                                  {testing::kView, Notify::ItemChanged},    {kIdStatic, Notify::RightButtonDown}};
    // Comparing the whole vector checks order and count as well: nine actions give eight
    // notifications, because selecting the same list view row again is silent.
    EXPECT_EQ(page.notes, expected);
    // Read from the snapshot, since the page's own controls no longer exist once DoModal has
    // returned.
    const PageSnapshot& shot = front->lastSheet()->pages.at(0);
    EXPECT_EQ(shot.Find(testing::kList)->selection, 1);
    EXPECT_EQ(shot.Find(testing::kList)->text, "two");
    EXPECT_TRUE(shot.Find(testing::kCheck)->checked);
    EXPECT_EQ(shot.Find(testing::kEdit)->text, "hello");
    EXPECT_EQ(shot.Find(testing::kIp)->text, "10.0.0.1");
}

TEST_F(SheetTest, RefusedActionsChangeNothingAndAreRecorded) {
    struct Case {
        const char* name;
        std::function<void(ScriptedFront&)> step;
    };
    // Each step breaks one rule by the smallest margin where there is a limit: index 2 in a list
    // of two items, 256 in an address, one character over kMaxControlText.
    std::vector<Case> cases = {
        {"disabled button", [](ScriptedFront& f) { f.Click(testing::kButton); }},
        {"unknown control", [](ScriptedFront& f) { f.Click(999); }},
        {"missing item", [](ScriptedFront& f) { f.Select(testing::kList, "three"); }},
        {"index past the end", [](ScriptedFront& f) { f.SelectIndex(testing::kList, 2); }},
        {"bad address", [](ScriptedFront& f) { f.SetText(testing::kIp, "1.2.3.256"); }},
        {"text into a list", [](ScriptedFront& f) { f.SetText(testing::kList, "x"); }},
        {"click a list", [](ScriptedFront& f) { f.Click(testing::kList); }},
        {"too long", [](ScriptedFront& f) { f.SetText(testing::kEdit, std::string(kMaxControlText + 1, 'x')); }},
        {"unknown page", [](ScriptedFront& f) { f.ActivatePage("Nope"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto front = Script();
        TestPage page;
        // Disabling the button is itself a step, so it happens while the sheet runs and before the
        // step under test.
        front->Inspect([&](const PropertySheet&) { page.EnableWindow(testing::kButton, false); });
        c.step(*front);
        front->Ok();
        PropertySheet sheet("Settings", 0);
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), os::kIdOk);
        // Exactly one refusal, so the Inspect and Ok steps went through and a refused step does
        // not end the sheet. The empty notes show that the page never heard of the attempt.
        EXPECT_EQ(front->refusals().size(), 1u);
        EXPECT_TRUE(page.notes.empty());
    }
}

TEST_F(SheetTest, RadioButtonsOfAGroupExcludeEachOther) {
    auto front = Script();
    TestPage page;
    // The last click hits a button that is already checked, which must stay checked; a check box
    // would toggle instead.
    front->Click(testing::kRadioA)
        .Inspect([&](const PropertySheet&) {
            EXPECT_TRUE(page.GetCheck(testing::kRadioA));
            EXPECT_FALSE(page.GetCheck(testing::kRadioB));
        })
        .Click(testing::kRadioB)
        .Inspect([&](const PropertySheet&) {
            EXPECT_FALSE(page.GetCheck(testing::kRadioA));
            EXPECT_TRUE(page.GetCheck(testing::kRadioB));
        })
        .Click(testing::kRadioB)
        .Cancel();
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
    EXPECT_TRUE(page.GetCheck(testing::kRadioB) == false);  // the window is gone
    // A cancelled sheet leaves a snapshot too, taken while the controls still had their state.
    EXPECT_TRUE(front->lastSheet()->pages[0].Find(testing::kRadioB)->checked);
}

TEST_F(SheetTest, APageShownAgainStartsFromItsTemplate) {
    auto front = Script();
    TestPage page;
    // One script serves both runs: the first sheet takes the typing and the first Ok, the second
    // sheet only the remaining Ok. Text still present after the second run would have survived
    // from the first window.
    front->SetText(testing::kEdit, "typed").Ok().Ok();
    for (int run = 0; run < 2; ++run) {
        PropertySheet sheet("Settings", 0);
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), os::kIdOk);
    }
    EXPECT_EQ(page.inits, 2);
    const PageSnapshot& shot = front->lastSheet()->pages.at(0);
    EXPECT_EQ(shot.Find(testing::kEdit)->text, "");
    EXPECT_EQ(shot.Find(testing::kList)->items.size(), 2u);  // not four
}

TEST_F(SheetTest, ScriptThatRunsOutCancels) {
    auto front = Script();
    TestPage page;
    front->Select(testing::kList, "one");
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
    // The selection was taken from the script, so the cancel comes from the missing next step and
    // not from an unplayed one.
    EXPECT_EQ(front->stepsLeft(), 0u);
}

TEST_F(SheetTest, MessageBoxesWhileRunningAreRecordedAndAnswered) {
    auto front = Script();
    TestPage page;
    // A single answer for two boxes: the first box uses it up, and the second falls back to its
    // default button. With kMbDefButton2 on a Yes/No box that is No.
    front->AnswerMessageBox(os::kIdCancel);
    int first = 0, second = 0;
    // The boxes are raised inside a step because the front records them only while a sheet is
    // running.
    front->Inspect([&](const PropertySheet&) {
             first = os::MessageBox("text one", "caption", os::kMbOkCancel);
             second = os::MessageBox("text two", "caption", os::kMbYesNo | os::kMbDefButton2);
         })
        .Ok();
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    sheet.DoModal();
    EXPECT_EQ(first, os::kIdCancel);
    EXPECT_EQ(second, os::kIdNo);
    auto boxes = front->messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "text one");
    EXPECT_EQ(boxes[1].style, os::kMbYesNo | os::kMbDefButton2);
}

TEST_F(SheetTest, ExceptionFromAPageDestroysTheWindowsAndPassesOn) {
    auto front = Script();
    TestPage page;
    // The exception starts in a script step and travels through RunSheet and DoModal. The checks
    // below require that the windows are destroyed and the running state is cleared on the way.
    front->Inspect([](const PropertySheet&) { throw std::runtime_error("boom"); });
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_THROW(sheet.DoModal(), std::runtime_error);
    EXPECT_FALSE(page.IsCreated());
    EXPECT_FALSE(sheet.running());
}

TEST(DottedQuad, Forms) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The accepted cases cover both ends of the range, 0 and 255. "1.2.3.0004" is refused although
    // its last part has the value 4, so the number of digits matters as well as the value.
    for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                           {"255.255.255.255", true},
                                           {"0.0.0.0", true},
                                           {"256.0.0.1", false},
                                           {"1.2.3", false},
                                           {"1.2.3.4.5", false},
                                           {"1.2.3.", false},
                                           {".1.2.3", false},
                                           {"1..2.3", false},
                                           {"1.2.3.0004", false},
                                           {"a.b.c.d", false},
                                           {"", false},
                                           {" 1.2.3.4", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsDottedQuad(c.text), c.ok);
    }
}

TEST(SmallDialogs, CancelledDialogsLeaveTheirValues) {
    // With no front installed, both dialogs report a cancel and keep the caller's values.
    SetDialogFront(nullptr);
    Dcb dcb;
    dcb.baudRate = 9600;
    EXPECT_FALSE(CommConfigDialog("COM1", dcb));
    EXPECT_EQ(dcb.baudRate, 9600u);
    std::string path = "kept";
    EXPECT_FALSE(FileDialog({}, path));
    EXPECT_EQ(path, "kept");

    auto front = std::make_shared<ScriptedFront>();
    front->AnswerCommConfig([](const std::string&, Dcb& d) {
        d.baudRate = 1;
        return false;
    });
    // Answers are used in order: the first FileDialog call gets a path one character over the
    // limit and fails, the second gets the usable one.
    front->AnswerFileDialog(std::string(kMaxFilePath + 1, 'p'));
    front->AnswerFileDialog(std::string("/tmp/lib.dll"));
    SetDialogFront(front);
    EXPECT_FALSE(CommConfigDialog("COM1", dcb));
    EXPECT_EQ(dcb.baudRate, 9600u);  // a refused dialog changes nothing, even if the front wrote
    EXPECT_FALSE(FileDialog({}, path));  // an over-long path is refused
    EXPECT_TRUE(FileDialog({}, path));
    EXPECT_EQ(path, "/tmp/lib.dll");
    // These tests do not use the fixture, so the front has to be removed by hand.
    SetDialogFront(nullptr);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The page throws on its first initialisation only. The first DoModal must pass the exception on
// and clean up; the second must then work on the same sheet and page, and it ends in a cancel
// because no front is installed.
TEST(SheetInit, ExceptionFromOnInitDialogLeavesTheSheetReusable) {
    struct Throwing : testing::TestPage {
        bool OnInitDialog() override {
            if (throwNext) {
                // Cleared before the throw, as nothing after it runs; otherwise the second DoModal
                // would throw too.
                throwNext = false;
                throw std::runtime_error("init");
            }
            return TestPage::OnInitDialog();
        }
        bool throwNext = true;
    } page;
    SetDialogFront(nullptr);
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_THROW(sheet.DoModal(), std::runtime_error);
    EXPECT_FALSE(sheet.running());
    EXPECT_FALSE(page.IsCreated());
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
}

}  // namespace
}  // namespace ui
