/*
 * Runs dialogs as a line-based conversation over two file descriptors. RunSheet prints the sheet,
 * then loops: ReadLine supplies a command, NextWord and Number take it apart, a User* operation of
 * the sheet carries it out, and ShowPage prints the result. The port and file dialogs use the same
 * ReadLine and Write. Input read past the current line stays in pending_ for the next call,
 * whichever dialog makes it, so a whole session can be piped in at once.
 */
#include "platform/ui/terminal_front.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "platform/os/message_box.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/shown_text.h"

namespace ui {
namespace {

// Splits off the first word; the rest keeps its inner spaces.
std::string NextWord(std::string& rest) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    std::size_t end = rest.find(' ', start);
    std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the one space that ends the word is removed. For "5  a b" the word is "5" and the rest
    // is " a b", which lets the text command keep spaces inside its argument.
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return word;
}

std::optional<long> Number(const std::string& text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12x" stops early and is refused, as are an empty text and
    // a value that overflows long. A minus sign is accepted, so callers check the range.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Printable form of outside text (page captions, items, texts of the
// transport libraries): escaped as the log files escape it.
std::string Shown(const std::string& text) { return ShownText(text); }

const char* kSheetHelp =
    "commands: list | page <n|caption> | select <id> <item> | click <id> | text <id> <text> | right | ok | cancel\n";

}  // namespace

TerminalFront::TerminalFront() : TerminalFront(STDIN_FILENO, STDOUT_FILENO) {}

TerminalFront::TerminalFront(int inputFd, int outputFd) : in_(inputFd), out_(outputFd) {}

// Continues after partial writes and interrupted calls. Any other failure abandons the rest of the
// text without a report, so a lost output does not end the dialog; a result of 0 also stops, which
// avoids an endless loop.
void TerminalFront::Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(out_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Serves lines from pending_ first and reads only when it holds no complete line. A read error
// counts as the end of the input.
std::optional<std::string> TerminalFront::ReadLine() {
    bool dropping = false;
    while (true) {
        std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            // Two kinds of long line end here: one that arrived complete with its newline, and the
            // tail of one whose start was already discarded below. Both are reported once and
            // reading goes on with the next line.
            if (dropping || line.size() > kMaxLine) {
                Write("line too long, ignored\n");
                dropping = false;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // No newline has been found at this point. As a read adds at most 256 bytes, pending_
        // never grows beyond 1024 + 256 = 1280 bytes, however long the line is.
        if (pending_.size() > kMaxLine) {
            // Keep no more than one line's worth; drop the rest of this line.
            pending_.clear();
            dropping = true;
        }
        // A last line without a newline is still returned. The tail of a line being dropped is
        // not, since it would otherwise pass for a command.
        if (eof_) {
            if (pending_.empty() || dropping) return std::nullopt;
            std::string line = std::move(pending_);
            pending_.clear();
            return line;
        }
        char buffer[256];
        ssize_t n = ::read(in_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void TerminalFront::ShowPage(const PropertySheet& sheet) {
    const PropertyPage* page = sheet.Active();
    if (page == nullptr) return;
    std::string text = "Page \"" + Shown(page->caption()) + "\":\n";
    for (const Control& c : page->controls()) {
        text += "  ";
        // Controls with kIdStatic get blanks in place of an id, which keeps the columns aligned.
        text += c.id == kIdStatic ? std::string("    ") : std::to_string(c.id);
        text += " ";
        text += KindName(c.kind);
        // Edit and address fields print their quotes even when empty, so the user can see that
        // there is a field to fill.
        if (!c.text.empty() || c.kind == ControlKind::Edit || c.kind == ControlKind::IpAddress) {
            text += " \"" + Shown(c.text) + "\"";
        }
        if (!c.enabled) text += " (disabled)";
        if ((c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton)) {
            text += c.checked ? " [x]" : " [ ]";
        }
        text += "\n";
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            text += "      ";
            text += static_cast<int>(i) == c.selection ? "*" : " ";
            // Numbers shown are one above the index, matching the subtraction in RunSheet; change
            // both together.
            text += std::to_string(i + 1) + ") " + Shown(c.items[i]) + "\n";
        }
    }
    Write(text);
}

void TerminalFront::ShowSheet(const PropertySheet& sheet) {
    std::string text = "== " + Shown(sheet.caption()) + " ==\nPages:";
    for (std::size_t i = 0; i < sheet.PageCount(); ++i) {
        text += " " + std::to_string(i + 1) + ") " + Shown(sheet.Page(i).caption());
        if (i == sheet.ActivePage()) text += "*";
    }
    text += "\n";
    Write(text);
    ShowPage(sheet);
}

int TerminalFront::RunSheet(PropertySheet& sheet) {
    // Message boxes raised while the sheet runs, for example by a page reacting to a click, are
    // printed here instead of waiting for an answer. The sink captures this, so it must not
    // outlive the call.
    os::MessageBoxSink previous =
        os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
            int answer = os::DefaultButton(style);
            Write("[" + Shown(caption) + "] " + Shown(text) + " -> " + std::to_string(answer) + "\n");
            return answer;
        });
    // Puts the earlier sink back on every way out of the loop, including an exception thrown by a
    // page.
    struct Restore {
        os::MessageBoxSink sink;
        ~Restore() { os::SetMessageBoxSink(std::move(sink)); }
    } restore{std::move(previous)};

    ShowSheet(sheet);
    Write(kSheetHelp);
    while (true) {
        Write("> ");
        std::optional<std::string> line = ReadLine();
        if (!line) {
            Write("\nend of input: cancel\n");
            return os::kIdCancel;
        }
        std::string rest = *line;
        std::string command = NextWord(rest);
        std::string why;
        bool done = true;
        if (command.empty()) {
            continue;
        } else if (command == "ok") {
            return os::kIdOk;
        } else if (command == "cancel") {
            return os::kIdCancel;
        } else if (command == "help") {
            Write(kSheetHelp);
            continue;
        } else if (command == "list") {
            ShowSheet(sheet);
            continue;
        } else if (command == "page") {
            std::size_t start = rest.find_first_not_of(' ');
            std::string which = start == std::string::npos ? std::string() : rest.substr(start);
            std::optional<long> n = Number(which);
            // Anything that parses as a number is taken as a position: "page 2" activates index 1.
            // A page whose caption is itself a number can therefore be reached only by its
            // position.
            done = n ? sheet.UserActivatePage(static_cast<std::size_t>(*n - 1), &why)
                     : sheet.UserActivatePage(which, &why);
        } else if (command == "right") {
            done = sheet.UserRightClick(&why);
        } else if (command == "select" || command == "click" || command == "text") {
            std::optional<long> id = Number(NextWord(rest));
            if (!id) {
                Write("which control? give its id\n");
                continue;
            }
            int control = static_cast<int>(*id);
            if (command == "click") {
                done = sheet.UserClick(control, &why);
            } else if (command == "text") {
                // NextWord already removed the space after the id, and one further leading space
                // is dropped here. With three spaces before it, "a" is set as " a"; with nothing
                // after the id the text is set to empty.
                if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
                done = sheet.UserSetText(control, rest, &why);
            } else {
                std::optional<long> item = Number(NextWord(rest));
                if (!item) {
                    Write("which item? give its number\n");
                    continue;
                }
                // Item 1 is index 0, and item 0 becomes -1, the value that clears a list view.
                done = sheet.UserSelect(control, static_cast<int>(*item - 1), &why);
            }
        } else {
            Write("unknown command \"" + Shown(command) + "\"\n" + kSheetHelp);
            continue;
        }
        if (!done) Write("refused: " + Shown(why) + "\n");
        // Shown after refused commands too, and after performed ones because the page's reaction
        // may have changed other controls.
        ShowPage(sheet);
    }
}

bool TerminalFront::RunCommConfig(const std::string& port, Dcb& dcb) {
    // The commands work on a copy that reaches the caller only with "ok", so cancelling or running
    // out of input leaves dcb as it was.
    Dcb edit = dcb;
    const char* help =
        "commands: baud <n> | data <5-8|16> | parity <0-4> | stop <0-2> | cts <0|1> | rts <0-3> | xonout <0|1> | "
        "xonin <0|1> | ok | cancel\n";
    Write(help);
    while (true) {
        Write("Port " + Shown(port) + ": baud " + std::to_string(edit.baudRate) + ", data " +
              std::to_string(edit.byteSize) + ", parity " + std::to_string(edit.parity) + ", stop " +
              std::to_string(edit.stopBits) + ", cts " + std::to_string(edit.outxCtsFlow) + ", rts " +
              std::to_string(edit.rtsControl) + ", xonout " + std::to_string(edit.outX) + ", xonin " +
              std::to_string(edit.inX) + "\n> ");
        std::optional<std::string> line = ReadLine();
        if (!line) return false;
        std::string rest = *line;
        std::string command = NextWord(rest);
        if (command == "ok") {
            dcb = edit;
            return true;
        }
        if (command == "cancel") return false;
        std::optional<long> value = Number(NextWord(rest));
        // Negative values are stopped here, which is why several branches below test only an upper
        // limit.
        if (!value || *value < 0) {
            Write(help);
            continue;
        }
        long v = *value;
        bool flag = v == 0 || v == 1;
        // The range tests come before the casts, so a value that would not fit the narrower field
        // never gets there. A known command with a value out of range falls through to the help
        // text: "data 9" changes nothing.
        if (command == "baud" && v > 0 && v <= 4000000) {
            edit.baudRate = static_cast<uint32_t>(v);
        } else if (command == "data" && ((v >= 5 && v <= 8) || v == 16)) {
            edit.byteSize = static_cast<uint8_t>(v);
        } else if (command == "parity" && v <= kParitySpace) {
            edit.parity = static_cast<uint8_t>(v);
        } else if (command == "stop" && v <= kTwoStopBits) {
            edit.stopBits = static_cast<uint8_t>(v);
        } else if (command == "cts" && flag) {
            edit.outxCtsFlow = v == 1;
        } else if (command == "rts" && v <= kRtsControlToggle) {
            edit.rtsControl = static_cast<uint8_t>(v);
        } else if (command == "xonout" && flag) {
            edit.outX = v == 1;
        } else if (command == "xonin" && flag) {
            edit.inX = v == 1;
        } else {
            Write(help);
        }
    }
}

bool TerminalFront::RunFileDialog(const FileDialogRequest& request, std::string& path) {
    Write(Shown(request.title) + " (" + Shown(request.filter) + ") in \"" + Shown(request.initialFolder) +
          "\"\npath (empty to cancel)> ");
    std::optional<std::string> line = ReadLine();
    // End of input and an empty line both cancel and leave path untouched. A typed path is passed
    // on as it is, without looking whether the file exists.
    if (!line || line->empty()) return false;
    path = *line;
    return true;
}

}  // namespace ui
