/*
 * Drives the test-system page with scripted user actions and fake driver libraries, first alone in
 * a sheet and then through the facade's full dialog. Constructing the page loads the drivers and
 * lists those that loaded. Showing it reads the stored "LM_A" setting to pick the initial entry,
 * and choosing an entry or pressing More changes only the page's chosen setting. Apply, or OK in
 * the full dialog, writes that choice to the store. A script must be queued on the front before
 * the dialog runs, and the snapshots are read afterwards.
 */
#include "transport/test_system_settings_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "platform/os/message_box.h"
#include "platform/ui/property_sheet.h"
#include "transport/settings.h"
#include "transport/settings_ids.h"
#include "transport/tests/settings_fixture.h"

namespace transport::testing {
namespace {

using namespace settings_ids;

// A host page for the dialog.
class HostPage : public ui::PropertyPage {
public:
    explicit HostPage(std::string caption) : PropertyPage(1, std::move(caption)) {}
};

// Runs the test-system page alone in a sheet with the script of the front;
// returns the sheet's result. The page outlives the sheet.
int RunPage(CTestSystemSettingsPage& page) {
    ui::PropertySheet sheet("Settings", ui::kPshNoApplyNow);
    sheet.AddPage(&page);
    return sheet.DoModal();
}

// Looks the control up in the snapshot of the last sheet, so a dialog must have run before this is
// called. The reference points into that snapshot.
const ui::Control& Shown(const ui::ScriptedFront& front, int id) {
    const ui::PageSnapshot* page = front.lastSheet()->FindPage("Test System");
    EXPECT_NE(page, nullptr);
    return *page->Find(id);
}

// The list holds only libraries that loaded, with UART before USB. A library that fails to load
// leaves no gap, so USB is entry 1 with both present and entry 0 alone.
TEST_F(SettingsPageTest, OnlyTheLibrariesThatLoadAreListedInOrder) {
    struct Case {
        const char* name;
        const char* serial;  // fake variant for zt_serial, or null
        const char* usb;
        std::vector<std::string> listed;
    };
    for (const Case& c : std::vector<Case>{{"both", "none", "more", {"UART (H:4)", "USB (H:2)"}},
                                           {"usb only", nullptr, "more", {"USB (H:2)"}},
                                           {"serial only", "none", nullptr, {"UART (H:4)"}},
                                           {"neither", nullptr, nullptr, {}}}) {
        SCOPED_TRACE(c.name);
        // The maps belong to the fixture and outlive a row, so both are emptied to keep one row's
        // drivers and requests out of the next.
        drivers_.clear();
        requested_.clear();
        if (c.serial) UseDriver("zt_serial.dll", c.serial);
        if (c.usb) UseDriver("zt_usb3.dll", c.usb);
        CTestSystemSettingsPage page;
        // The names are known once the page is constructed, before any sheet shows it; the
        // snapshot below then confirms that the list control holds the same.
        EXPECT_EQ(page.TransportNames(), c.listed);
        // Only the two fixed names are ever asked for.
        EXPECT_EQ(requested_, (std::vector<std::string>{"zt_serial.dll", "zt_usb3.dll"}));
        Front().Cancel();
        RunPage(page);
        EXPECT_EQ(Shown(Front(), kTransportList).items, c.listed);
    }
}

TEST_F(SettingsPageTest, PageHasItsTemplateCaptionAndControls) {
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    EXPECT_EQ(page.templateId(), 108);
    EXPECT_EQ(page.caption(), "Test System");
    Front().Cancel();
    RunPage(page);
    const ui::PageSnapshot& shot = *Front().lastSheet()->FindPage("Test System");
    ASSERT_EQ(shot.controls.size(), 3u);
    EXPECT_EQ(shot.controls[0].text, "Transport Layer");
    EXPECT_EQ(shot.controls[1].id, 6002);
    EXPECT_EQ(shot.controls[1].kind, ui::ControlKind::ComboBox);
    EXPECT_EQ(shot.controls[2].id, 6003);
    EXPECT_EQ(shot.controls[2].text, "More...");
}

// Only two prefixes select an entry: CSRUSB picks USB and ETPL picks UART. A VROUSB setting
// selects nothing, although the USB driver's own default may carry that prefix, and so a fresh
// store, which reads as the TS default VROUSB_CSR0_, also starts without a selection.
TEST_F(SettingsPageTest, InitialSelectionFollowsTheStoredSettingsPrefix) {
    struct Case {
        const char* stored;  // null: nothing stored (the TS default is read)
        int selection;       // -1 none, 0 UART, 1 USB
    };
    for (const Case& c : std::vector<Case>{{nullptr, -1},
                                           {"VROUSB_CSR0_", -1},
                                           {"VROUSB_BTWUSB-3_", -1},
                                           {"CSRUSB_CSR0_", 1},
                                           {"CSRUSB_BTWUSB-1_", 1},
                                           {"ETPL_COM1_115200_", 0},
                                           {"UART_COM1_57600_8_1_NONE_HARDWARE_", -1},
                                           {"SOCKET_127.0.0.1_5000_", -1}}) {
        SCOPED_TRACE(c.stored ? c.stored : "(default)");
        // A new store for each row; without it the row with nothing stored could not be told from
        // one that inherits a value.
        CSettingsInterface::Release();
        ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
        if (c.stored) {
            ASSERT_TRUE(Facade()->SetSetting("LM_A", c.stored));
        }
        UseDriver("zt_serial.dll", "none");
        UseDriver("zt_usb3.dll", "more");
        CTestSystemSettingsPage page;
        Front().Cancel();
        RunPage(page);
        EXPECT_EQ(Shown(Front(), kTransportList).selection, c.selection);
        EXPECT_EQ(page.chosenSetting(), "");  // nothing chosen by showing the page
        EXPECT_TRUE(Front().refusals().empty());
    }
}

// The button needs both a selected library with the entry points and a yes from that library. The
// "none" variant is configured to have more, yet stays disabled because the page finds no entry
// point to ask.
TEST_F(SettingsPageTest, MoreButtonFollowsTheSelectedLibrary) {
    struct Case {
        const char* variant;
        bool hasMore;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{"more", true, true},
                                           {"more", false, false},
                                           {"plain_names", true, true},
                                           {"none", true, false}}) {
        SCOPED_TRACE(std::string(c.variant) + (c.hasMore ? " has more" : " no more"));
        Configure(c.variant, c.hasMore, "VROUSB_CSR0_", "CSRUSB_CSR9_");
        // The CSRUSB prefix makes the page open with USB selected, so the button state is settled
        // without a scripted choice. USB is entry 0 here, since no serial driver is set up.
        ASSERT_TRUE(Facade()->SetSetting("LM_A", "CSRUSB_CSR1_"));
        UseDriver("zt_usb3.dll", c.variant);
        CTestSystemSettingsPage page;
        Front().Cancel();
        RunPage(page);
        EXPECT_EQ(Shown(Front(), kTransportList).selection, 0);
        EXPECT_EQ(Shown(Front(), kMoreButton).enabled, c.enabled);
    }
}

// With no stored setting the TS default selects nothing, so there is no library to ask. The front
// records the click on the disabled button as a refusal and the script goes on to Cancel.
TEST_F(SettingsPageTest, MoreButtonStartsDisabledWhenNothingIsSelected) {
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    Front().Click(kMoreButton).Cancel();
    RunPage(page);
    EXPECT_FALSE(Shown(Front(), kMoreButton).enabled);
    EXPECT_EQ(Front().refusals(), (std::vector<std::string>{"click 6003: control 6003 is disabled"}));
}

// The entry points may be exported in two forms, and both must give the same result. The stored
// VROUSB setting is not taken as the known one for USB, so the library's default replaces
// BTWUSB-2.
TEST_F(SettingsPageTest, ChoosingUsbTakesTheLibraryDefaultUnderEitherName) {
    for (const char* variant : {"more", "plain_names"}) {
        SCOPED_TRACE(variant);
        Configure(variant, false, "VROUSB_CSR0_", "");
        ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
        UseDriver("zt_usb3.dll", variant);
        CTestSystemSettingsPage page;
        Front().Select(kTransportList, "USB (H:2)").Ok();
        EXPECT_EQ(RunPage(page), os::kIdOk);
        EXPECT_EQ(page.chosenSetting(), "VROUSB_CSR0_");
        // The page runs outside the full dialog here, so the test calls Apply itself to move the
        // choice into the store.
        EXPECT_TRUE(page.Apply());
        EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
    }
}

// The page remembers a setting for each transport during one dialog. UART takes its driver
// default, USB takes VROUSB_CSR0_ and More turns it into CSRUSB_CSR3_. Going to UART and back must
// bring up the remembered values, and not ask for the default again.
TEST_F(SettingsPageTest, ChoosingUartThenUsbKeepsEachPrefixsSetting) {
    // Two different variants, because all loads of one fake file share their configured answers
    // and the two drivers need different defaults.
    Configure("plain_names", false, "ETPL_COM2_115200_8_1_NONE_NONE_", "");
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_CSR3_");
    UseDriver("zt_serial.dll", "plain_names");
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    // These calls only queue steps; they run inside RunPage. The lambdas hold the page by
    // reference, so it must still exist then.
    Front()
        .Select(kTransportList, "UART (H:4)")
        .Inspect([&](const ui::PropertySheet&) {
            EXPECT_EQ(page.chosenSetting(), "ETPL_COM2_115200_8_1_NONE_NONE_");
            EXPECT_FALSE(page.IsWindowEnabled(kMoreButton));
        })
        .Select(kTransportList, "USB (H:2)")
        .Click(kMoreButton)
        .Select(kTransportList, "UART (H:4)")
        .Inspect([&](const ui::PropertySheet&) { EXPECT_EQ(page.chosenSetting(), "ETPL_COM2_115200_8_1_NONE_NONE_"); })
        .Select(kTransportList, "USB (H:2)")
        .Ok();
    EXPECT_EQ(RunPage(page), os::kIdOk);
    EXPECT_TRUE(Front().refusals().empty());
    // Back on USB, the More answer is what the page knows for its prefix.
    EXPECT_EQ(page.chosenSetting(), "CSRUSB_CSR3_");
    EXPECT_TRUE(page.Apply());
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_CSR3_");
}

// A library without entry points is still listed and can be selected, but it supplies no setting.
// Apply with an empty choice succeeds and leaves the stored value alone.
TEST_F(SettingsPageTest, ChoosingALibraryWithoutEntryPointsChangesNothing) {
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
    UseDriver("zt_usb3.dll", "none");
    CTestSystemSettingsPage page;
    Front().Select(kTransportList, "USB (H:2)").Ok();
    EXPECT_EQ(RunPage(page), os::kIdOk);
    EXPECT_EQ(page.chosenSetting(), "");
    EXPECT_TRUE(page.Apply());
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_BTWUSB-2_");
}

// The driver default differs from the stored setting on purpose, so the result shows which one was
// used.
TEST_F(SettingsPageTest, ChoosingTheStoredTransportAgainStoresItsSetting) {
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "CSRUSB_CSR1_"));
    Configure("more", false, "VROUSB_CSR0_", "");
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    Front().Select(kTransportList, "USB (H:2)").Ok();
    RunPage(page);
    // The known setting of the prefix wins over the library default.
    EXPECT_EQ(page.chosenSetting(), "CSRUSB_CSR1_");
}

// The library's dialog receives the setting chosen so far, here the default VROUSB_CSR0_, and its
// answer replaces that choice. The argument and call count come from the fake itself.
TEST_F(SettingsPageTest, MoreDialogRefinesTheChosenSetting) {
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_BTWUSB-1_");
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    Front().Select(kTransportList, "USB (H:2)").Click(kMoreButton).Ok();
    RunPage(page);
    EXPECT_TRUE(Front().refusals().empty());
    EXPECT_EQ(MoreCalls("more"), 1);
    EXPECT_EQ(LastMoreArgument("more"), "VROUSB_CSR0_");
    EXPECT_EQ(page.chosenSetting(), "CSRUSB_BTWUSB-1_");
    EXPECT_TRUE(page.Apply());
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_BTWUSB-1_");
}

// Library answers pass the same check as settings from elsewhere. An empty or malformed More
// answer keeps the current choice, and a malformed one is also logged with the reason. In the last
// two rows no default was accepted, so there is no choice to refine and even the valid answer
// CSRUSB_CSR5_ is not taken.
TEST_F(SettingsPageTest, EmptyOrMalformedLibraryAnswersChangeNothing) {
    struct Case {
        const char* defaultSetting;
        const char* moreAnswer;
        const char* chosen;
        const char* logged;  // null: no line
    };
    for (const Case& c : std::vector<Case>{
             {"VROUSB_CSR0_", "", "VROUSB_CSR0_", nullptr},
             {"VROUSB_CSR0_", "VROUSB_../../x_", "VROUSB_CSR0_",
              "CTestSystemSettingsPage: More answer \"VROUSB_../../x_\" ignored: \"../../x\" is not a USB device name"},
             {"", "CSRUSB_CSR5_", "", nullptr},
             {"NOT A SETTING", "CSRUSB_CSR5_", "",
              "CTestSystemSettingsPage: default setting \"NOT A SETTING\" ignored: the setting has no \"_\" after its "
              "prefix"}}) {
        SCOPED_TRACE(std::string(c.defaultSetting) + " / " + c.moreAnswer);
        // Keeps a line logged by one row from satisfying the check of the next.
        common::test::ClearCaptured();
        Configure("more", true, c.defaultSetting, c.moreAnswer);
        UseDriver("zt_usb3.dll", "more");
        CTestSystemSettingsPage page;
        Front().Select(kTransportList, "USB (H:2)").Click(kMoreButton).Ok();
        RunPage(page);
        EXPECT_EQ(page.chosenSetting(), c.chosen);
        if (c.logged) {
            EXPECT_TRUE(common::test::HasLogLine(kvlog::kStartup, kvlog::kError, c.logged));
        }
    }
}

// A right click must neither end the dialog nor choose anything: the script continues to OK
// without a refusal and the choice stays empty.
TEST_F(SettingsPageTest, RightButtonGetsDefaultHandling) {
    UseDriver("zt_usb3.dll", "more");
    CTestSystemSettingsPage page;
    Front().RightClick().Ok();
    EXPECT_EQ(RunPage(page), os::kIdOk);
    EXPECT_TRUE(Front().refusals().empty());
    EXPECT_EQ(page.chosenSetting(), "");
}

// The full dialog puts the host pages first and the test-system page last, so the script has to
// activate that page before it can use its controls. OK then stores the More answer without a
// separate Apply call from the test.
TEST_F(SettingsPageTest, DialogOkStoresTheChoiceAndReturnsOne) {
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_BTWUSB-4_");
    UseDriver("zt_serial.dll", "none");
    UseDriver("zt_usb3.dll", "more");
    HostPage host1("Host One"), host2("Host Two");
    Front()
        .ActivatePage("Test System")
        .Select(kTransportList, "USB (H:2)")
        .Click(kMoreButton)
        .Inspect([&](const ui::PropertySheet& sheet) {
            // Nothing reaches the store before OK.
            EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
            EXPECT_EQ(sheet.PageCount(), 3u);
        })
        .Ok();
    EXPECT_EQ(Facade()->OnSettings(&host1, &host2), 1);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_BTWUSB-4_");
    const ui::SheetSnapshot& sheet = *Front().lastSheet();
    EXPECT_EQ(sheet.caption, "Settings");
    EXPECT_FALSE(sheet.hasApplyButton);
    EXPECT_FALSE(sheet.hasHelpButton);
    std::vector<std::string> captions;
    for (const ui::PageSnapshot& page : sheet.pages) captions.push_back(page.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Host One", "Host Two", "Test System"}));
    EXPECT_TRUE(Front().messageBoxes().empty());
}

// Both a choice and a More answer exist when Cancel comes, so an early write would show up as a
// changed "LM_A". The null host pages are left out, and the test-system page opens first without
// being activated.
TEST_F(SettingsPageTest, DialogCancelStoresNothingAndReturnsTwo) {
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_BTWUSB-4_");
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
    UseDriver("zt_usb3.dll", "more");
    Front().Select(kTransportList, "USB (H:2)").Click(kMoreButton).Cancel();
    EXPECT_EQ(Facade()->OnSettings(nullptr, nullptr), 2);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_BTWUSB-2_");
}

TEST_F(SettingsPageTest, DialogOkWithoutAChangeStoresNothing) {
    UseDriver("zt_usb3.dll", "more");
    Front().Ok();
    EXPECT_EQ(Facade()->OnSettings(nullptr, nullptr), 1);
    // The page read "LM_A" (which stored the TS default) and nothing else.
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
    // Guards the loop below, which would pass without checking anything if no lines had been
    // captured.
    EXPECT_TRUE(common::test::LogTexts(kvlog::kStartup).size() >= 2u);
    for (const std::string& line : common::test::LogTexts(kvlog::kStartup)) {
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    }
}

TEST_F(SettingsPageTest, HostPagesAloneNeverReachTheTestSystemPage) {
    // OK on the first host page: the test-system page was never shown, so its
    // choice stays empty and nothing is stored.
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
    UseDriver("zt_usb3.dll", "more");
    HostPage host1("Host One"), host2("Host Two");
    Front().Ok();
    EXPECT_EQ(Facade()->OnSettings(&host1, &host2), 1);
    // Index 2 is the test-system page, after the two host pages. It is added to the sheet but not
    // created until it is shown, so OK on the first page finds no choice to store.
    EXPECT_FALSE(Front().lastSheet()->pages[2].created);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_BTWUSB-2_");
}

}  // namespace
}  // namespace transport::testing
