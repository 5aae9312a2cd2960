// TerminalFront: answers dialogs on a text terminal (or any pair of file
// descriptors: a pseudo-terminal, a pipe).
//
// A running sheet is listed (its pages, and the active page's controls with
// their ids, items, selection and enabled state) and the user types one
// command per line:
//   list | page <n or caption> | select <id> <item number> | click <id>
//   text <id> <text> | right | ok | cancel | help
// Item numbers count from 1 (0 clears a list view). Texts of the pages and
// of message boxes are shown escaped (ui::ShownText). The end of the input
// cancels. Lines are read up to kMaxLine characters; a longer line is
// dropped whole. The port dialog and the file dialog are answered the same
// way; message boxes shown while a sheet runs are printed and answered with
// their default button.
//
// Ownership: the descriptors are not owned or closed.
// THREAD-SAFETY: one dialog at a time, on the thread that shows it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/ui/dialog_front.h"

namespace ui {

class TerminalFront : public DialogFront {
public:
    static constexpr std::size_t kMaxLine = 1024;

    // Standard input and output.
    TerminalFront();
    TerminalFront(int inputFd, int outputFd);

    int RunSheet(PropertySheet& sheet) override;
    bool RunCommConfig(const std::string& port, Dcb& dcb) override;
    bool RunFileDialog(const FileDialogRequest& request, std::string& path) override;

private:
    // The next line without its end, or nullopt at the end of the input.
    std::optional<std::string> ReadLine();
    void Write(const std::string& text);
    void ShowSheet(const PropertySheet& sheet);
    void ShowPage(const PropertySheet& sheet);

    int in_;
    int out_;
    std::string pending_;  // read but not yet consumed
    bool eof_ = false;
};

}  // namespace ui
