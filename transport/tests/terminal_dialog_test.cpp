// The settings dialog answered on a terminal, end to end: the commands a
// user types reach the test-system page and OK stores the choice.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/ui/dialog_front.h"
#include "platform/ui/terminal_front.h"
#include "transport/tests/settings_fixture.h"

namespace transport::testing {
namespace {

TEST_F(SettingsPageTest, TerminalChoiceIsStoredOnOk) {
    Configure("more", true, "VROUSB_CSR0_", "CSRUSB_BTWUSB-7_");
    UseDriver("zt_serial.dll", "none");
    UseDriver("zt_usb3.dll", "more");
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
    ui::SetDialogFront(std::make_shared<ui::TerminalFront>(slave, slave));

    int result = 0;
    std::thread dialog([&] { result = Facade()->OnSettings(nullptr, nullptr); });
    // Whatever happens below, hanging up the terminal ends the dialog.
    struct HangUp {
        int& master;
        std::thread& dialog;
        ~HangUp() {
            if (master >= 0) ::close(master);
            if (dialog.joinable()) dialog.join();
        }
    } hangUp{master, dialog};

    std::string screen;
    auto readUntil = [&](const std::string& marker) {
        char buffer[512];
        while (screen.find(marker) == std::string::npos) {
            // A generous limit, only so that a broken front fails instead of hanging.
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) return false;
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    auto type = [&](const std::string& line) {
        std::string text = line + "\n";
        return ::write(master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };

    EXPECT_TRUE(readUntil("Page \"Test System\":"));
    EXPECT_TRUE(readUntil("> "));
    EXPECT_NE(screen.find("6003 button \"More...\" (disabled)"), std::string::npos);
    screen.clear();
    ASSERT_TRUE(type("select 6002 2"));
    EXPECT_TRUE(readUntil("*2) USB (H:2)"));
    EXPECT_TRUE(readUntil("> "));
    EXPECT_EQ(screen.find("(disabled)"), std::string::npos) << screen;
    ASSERT_TRUE(type("click 6003"));
    ASSERT_TRUE(type("ok"));
    dialog.join();
    ::close(master);
    master = -1;
    ::close(slave);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_BTWUSB-7_");
}

TEST_F(SettingsPageTest, TerminalEndOfInputCancelsTheDialog) {
    UseDriver("zt_usb3.dll", "more");
    ASSERT_TRUE(Facade()->SetSetting("LM_A", "VROUSB_BTWUSB-2_"));
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const std::string typed = "select 6002 1\n";  // then the input ends without OK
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
