// A pseudo-terminal for end-to-end tests of the terminal front. The dialog
// runs on its own thread with the slave side as its terminal (echo off); the
// test reads what the terminal shows and types on the master side. Hanging
// up the master ends a dialog still waiting for input; the destructor does
// that and joins the dialog thread, whatever the test did before.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace ui_test {

class PtyTerminal {
public:
    PtyTerminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios mode{};
        if (::tcgetattr(slave_, &mode) != 0) return;
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ok_ = ::tcsetattr(slave_, TCSANOW, &mode) == 0;
    }
    ~PtyTerminal() {
        if (master_ >= 0) ::close(master_);
        Finish();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    bool ok() const { return ok_; }
    int slave() const { return slave_; }
    // What the terminal has shown since the last clear.
    std::string& screen() { return screen_; }

    void Run(std::function<void()> dialog) { dialog_ = std::thread(std::move(dialog)); }
    // Waits for the dialog to end.
    void Finish() {
        if (dialog_.joinable()) dialog_.join();
    }

    // Reads until the screen holds the marker; false when the terminal ends
    // or shows nothing for a long while (a broken front fails, not hangs).
    bool ReadUntil(const std::string& marker) {
        char buffer[512];
        while (screen_.find(marker) == std::string::npos) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) return false;
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;
            screen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Type(const std::string& text) {
        return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
    std::thread dialog_;
    std::string screen_;
};

}  // namespace ui_test
