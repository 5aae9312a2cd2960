/*
 * Drives the dialogs through TerminalFront by text commands and checks both the results and what
 * was printed. Most cases put a whole script into a pipe, install the front with SetDialogFront,
 * run the dialog on the test's own thread and then read the output file. The last case uses a
 * pseudo-terminal, where the dialog waits on a second thread while the test types. The installed
 * front is shared by the process, so the fixture removes it after each test.
 */
#include "platform/ui/terminal_front.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/os/message_box.h"
#include "platform/ui/dialog_front.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/tests/pty_terminal.h"
#include "platform/ui/tests/test_page.h"

namespace ui {
namespace {

using testing::TestPage;

// Feeds the input through a pipe and collects the output in a temporary file.
class PipedTerminal {
public:
    // The whole script is written before anyone reads, so it must fit in the pipe's buffer or the
    // write would block. Closing the write end afterwards is what lets the front see the end of
    // input after the last byte.
    explicit PipedTerminal(const std::string& input) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        in_ = fds[0];
        file_ = std::tmpfile();
        // A borrowed descriptor: it belongs to file_, and fclose in the destructor closes it.
        out_ = fileno(file_);
    }
    ~PipedTerminal() {
        ::close(in_);
        std::fclose(file_);
    }
    // The front gets bare descriptors that this object closes, so dialogs must run while the
    // PipedTerminal is alive.
    std::shared_ptr<TerminalFront> Front() { return std::make_shared<TerminalFront>(in_, out_); }
    // The front writes through the same descriptor and so shares its file offset. Reading to the
    // end leaves the offset there, and later output is appended after what was read.
    std::string Output() {
        std::string text;
        ::lseek(out_, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int in_ = -1;
    int out_ = -1;
    std::FILE* file_ = nullptr;
};

class TerminalTest : public ::testing::Test {
protected:
    void TearDown() override { SetDialogFront(nullptr); }
};

TEST_F(TerminalTest, PipedChoicesDriveThePageAndOkEnds) {
    // Pages and items are counted from 1: "page 2" is the second page and "select 100 2" picks
    // "two".
    PipedTerminal terminal("list\npage 2\nselect 100 2\nclick 102\ntext 105 two words\nok\n");
    SetDialogFront(terminal.Front());
    TestPage first("First"), second("Second");
    PropertySheet sheet("Settings", kPshNoApplyNow);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    EXPECT_EQ(sheet.DoModal(), os::kIdOk);
    EXPECT_EQ(first.notes.size(), 0u);
    // One notification each from select, click and text; list, page and ok add none.
    ASSERT_EQ(second.notes.size(), 3u);
    EXPECT_EQ(second.notes[0], std::make_pair(testing::kList, Notify::SelChange));
    std::string out = terminal.Output();
    EXPECT_NE(out.find("== Settings =="), std::string::npos);
    EXPECT_NE(out.find("Pages: 1) First* 2) Second"), std::string::npos);
    EXPECT_NE(out.find("*2) two"), std::string::npos);
    EXPECT_NE(out.find("105 edit \"two words\""), std::string::npos);
    EXPECT_NE(out.find("102 check \"Check\" [x]"), std::string::npos);
}

TEST_F(TerminalTest, RefusalsAreShownAndTheEndOfInputCancels) {
    // The 3000 characters stand for an overlong line, which must be refused as a whole without
    // disturbing the command after it.
    PipedTerminal terminal("select 100 7\nclick 999\nfrobnicate\nselect\n" + std::string(3000, 'x') + "\nclick 101");
    SetDialogFront(terminal.Front());
    TestPage page;
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), os::kIdCancel);
    std::string out = terminal.Output();
    EXPECT_NE(out.find("refused: control 100 has no item 7"), std::string::npos);  // as typed
    EXPECT_NE(out.find("refused: no control 999"), std::string::npos);
    EXPECT_NE(out.find("unknown command \"frobnicate\""), std::string::npos);
    EXPECT_NE(out.find("which control?"), std::string::npos);
    EXPECT_NE(out.find("line too long, ignored"), std::string::npos);
    EXPECT_NE(out.find("end of input: cancel"), std::string::npos);
    // The last line has no line end but is still a command.
    ASSERT_EQ(page.notes.size(), 1u);
    EXPECT_EQ(page.notes[0].first, testing::kButton);
}

TEST_F(TerminalTest, MessageBoxesArePrintedAndAnsweredByDefault) {
    PipedTerminal terminal("click 101\nok\n");
    SetDialogFront(terminal.Front());
    struct BoxPage : TestPage {
        // Opens the box from inside a notification, while the sheet's own dialog is still running.
        void OnNotify(int id, Notify code) override {
            TestPage::OnNotify(id, code);
            answer = os::MessageBox("Really?", "Question", os::kMbYesNo | os::kMbDefButton2);
        }
        int answer = 0;
    } page;
    PropertySheet sheet("Settings", 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), os::kIdOk);
    // The box takes its default, the second button, without reading input. Had it read a line, it
    // would have used up the "ok" that the sheet needs to end with kIdOk.
    EXPECT_EQ(page.answer, os::kIdNo);
    EXPECT_NE(terminal.Output().find("[Question] Really? -> 7"), std::string::npos);
}

TEST_F(TerminalTest, PortDialogTakesValuesOrCancels) {
    {
        // "stop 9" is no valid choice and must not end the dialog; the "stop 2" after it sets the
        // value.
        PipedTerminal terminal("baud 9600\ndata 7\nparity 2\nstop 9\nstop 2\ncts 1\nrts 2\nxonout 1\nxonin 1\nok\n");
        SetDialogFront(terminal.Front());
        Dcb dcb;
        ASSERT_TRUE(CommConfigDialog("COM3", dcb));
        Dcb expected;
        expected.baudRate = 9600;
        expected.byteSize = 7;
        expected.parity = kParityEven;
        expected.stopBits = kTwoStopBits;
        expected.outxCtsFlow = true;
        expected.rtsControl = kRtsControlHandshake;
        expected.outX = true;
        expected.inX = true;
        EXPECT_EQ(dcb, expected);
        // The settings are printed before the first command, so the default rate appears here and
        // not 9600.
        EXPECT_NE(terminal.Output().find("Port COM3: baud 57600"), std::string::npos);
    }
    {
        PipedTerminal terminal("baud 9600\ncancel\n");
        SetDialogFront(terminal.Front());
        Dcb dcb;
        EXPECT_FALSE(CommConfigDialog("COM3", dcb));
        // The 9600 typed before the cancel must not reach the caller's record.
        EXPECT_EQ(dcb.baudRate, 57600u);
    }
}

TEST_F(TerminalTest, FileDialogReadsOnePath) {
    // Two lines for two dialogs: the path answers the first call, the empty line the second.
    PipedTerminal terminal("/opt/lib/user.dll\n\n");
    SetDialogFront(terminal.Front());
    FileDialogRequest request{true, "Choose", "All (*.*)|*.*|", "/tmp"};
    std::string path;
    EXPECT_TRUE(FileDialog(request, path));
    EXPECT_EQ(path, "/opt/lib/user.dll");
    EXPECT_FALSE(FileDialog(request, path));  // an empty line cancels
    EXPECT_NE(terminal.Output().find("Choose (All (*.*)|*.*|) in \"/tmp\""), std::string::npos);
}

// End to end over a pseudo-terminal: the dialog runs on its own thread
// with the slave side as its terminal, the test types on the master side
// and reads what the terminal shows.
TEST_F(TerminalTest, PseudoTerminalAnswersAScriptedChoice) {
    ui_test::PtyTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    SetDialogFront(std::make_shared<TerminalFront>(terminal.slave(), terminal.slave()));
    TestPage page;
    int result = 0;
    terminal.Run([&] {
        PropertySheet sheet("Settings", 0);
        sheet.AddPage(&page);
        result = sheet.DoModal();
    });
    // Waiting for the prompt makes sure the dialog is up before anything is typed.
    ASSERT_TRUE(terminal.ReadUntil("> "));
    ASSERT_TRUE(terminal.Type("select 100 1\nok\n"));
    // The dialog thread writes result and page.notes, so it must be joined before they are read.
    terminal.Finish();
    EXPECT_EQ(result, os::kIdOk);
    ASSERT_EQ(page.notes.size(), 1u);
    EXPECT_EQ(page.notes[0], std::make_pair(testing::kList, Notify::SelChange));
    // The terminal object still holds the slave side open, so output printed before the dialog
    // ended can still be read here.
    EXPECT_TRUE(terminal.ReadUntil("*1) one"));
}

}  // namespace
}  // namespace ui
