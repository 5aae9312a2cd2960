// The settings dialog answered on a terminal, end to end: the commands a
// user types reach the test-system page and OK stores the choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ui/dialog_front.h"
#include "platform/ui/terminal_front.h"
#include "platform/ui/tests/pty_terminal.h"
#include "transport/tests/settings_fixture.h"

namespace transport::testing {
namespace {

// Follows one choice through the whole chain: the stored VROUSB setting selects no entry, choosing
// USB takes the driver's default, the More button swaps in the driver's answer, and "ok" stores
// it.
TEST_F(SettingsPageTest, TerminalChoiceIsStoredOnOk) {
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_BTWUSB-7_");
    UseDriver("zt_serial.dll", "none");
    UseDriver("zt_usb3.dll", "more");
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));

    ui_test::PtyTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    ui::SetDialogFront(std::make_shared<ui::TerminalFront>(terminal.slave(), terminal.slave()));
    int result = 0;
    terminal.Run([&] { result = Facade()->OnSettings(nullptr, nullptr); });

    EXPECT_TRUE(terminal.ReadUntil("Page \"Test System\":"));
    EXPECT_TRUE(terminal.ReadUntil("> "));
    EXPECT_NE(terminal.screen().find("6003 button \"More...\" (disabled)"), std::string::npos);
    // Forgets the first screen, whose "(disabled)" would otherwise satisfy the search made after
    // the choice.
    terminal.screen().clear();
    // Entries are numbered from 1, and USB is second because the serial driver loads as well.
    ASSERT_TRUE(terminal.Type("select 6002 2\n"));
    EXPECT_TRUE(terminal.ReadUntil("*2) USB (H:2)"));
    EXPECT_TRUE(terminal.ReadUntil("> "));
    EXPECT_EQ(terminal.screen().find("(disabled)"), std::string::npos) << terminal.screen();
    ASSERT_TRUE(terminal.Type("click 6003\n"));
    ASSERT_TRUE(terminal.Type("ok\n"));
    // The result is set by the function given to Run, so it is read only after Finish.
    terminal.Finish();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_BTWUSB-7_");
}

// End of input counts as a cancel, so the choice made just before is dropped and the stored
// setting stays.
TEST_F(SettingsPageTest, TerminalEndOfInputCancelsTheDialog) {
    UseDriver("zt_usb3.dll", "more");
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const std::string typed = "select 6002 1\n";  // then the input ends without OK
    // The command is written before the dialog starts and the write end is then closed, so the
    // reader gets the line and then end of file, and does not wait for more.
    ASSERT_EQ(::write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(input[1]);
    std::FILE* out = std::tmpfile();
    ui::SetDialogFront(std::make_shared<ui::TerminalFront>(input[0], fileno(out)));
    EXPECT_EQ(Facade()->OnSettings(nullptr, nullptr), 2);
    ::close(input[0]);
    std::fclose(out);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_BTWUSB-2_");
}

}  // namespace
}  // namespace transport::testing
