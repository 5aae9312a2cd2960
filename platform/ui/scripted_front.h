// ScriptedFront: the dialog front for tests.
//
// A test lists the user's steps in order (choose a page, select an item,
// click, type, look at the state, OK or Cancel); each running sheet takes
// steps until one ends it (a sheet whose steps run out is cancelled). Steps
// go through the sheet's User* operations, so the page sees exactly the
// notifications a real dialog sends, and a step the dialog refuses (a
// disabled button, an item that is not there) is recorded, not performed.
// While a sheet runs, message boxes are recorded and answered with the
// scripted answers in order, then with their default button. The state of
// every page when the sheet ended is kept for the test to read.
//
// THREAD-SAFETY: build the script before the dialog runs and read the
// results after it; message boxes may be recorded from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_front.h"
#include "platform/ui/property_sheet.h"

namespace ui {

struct PageSnapshot {
    std::string caption;
    int templateId = 0;
    bool created = false;
    std::vector<Control> controls;
    const Control* Find(int id) const;
};

struct SheetSnapshot {
    std::string caption;
    bool hasApplyButton = false;
    bool hasHelpButton = false;
    std::size_t activePage = 0;
    std::vector<PageSnapshot> pages;
    const PageSnapshot* FindPage(const std::string& caption) const;
};

SheetSnapshot Snapshot(const PropertySheet& sheet);

struct ShownBox {
    std::string text;
    std::string caption;
    uint32_t style = 0;
    int answer = 0;
};

class ScriptedFront : public DialogFront {
public:
    using Look = std::function<void(const PropertySheet& sheet)>;
    using CommConfigAnswer = std::function<bool(const std::string& port, Dcb& dcb)>;

    ScriptedFront& ActivatePage(std::string caption);
    ScriptedFront& ActivatePage(std::size_t index);
    ScriptedFront& Select(int id, std::string text);
    ScriptedFront& SelectIndex(int id, int index);
    ScriptedFront& Click(int id);
    ScriptedFront& SetText(int id, std::string text);
    ScriptedFront& RightClick();
    ScriptedFront& Inspect(Look look);
    ScriptedFront& Ok();
    ScriptedFront& Cancel();

    // Answers for the small dialogs and message boxes, used in order.
    ScriptedFront& AnswerCommConfig(CommConfigAnswer answer);
    ScriptedFront& AnswerFileDialog(std::optional<std::string> path);
    ScriptedFront& AnswerMessageBox(int button);

    int RunSheet(PropertySheet& sheet) override;
    bool RunCommConfig(const std::string& port, Dcb& dcb) override;
    bool RunFileDialog(const FileDialogRequest& request, std::string& path) override;

    // Results.
    std::vector<std::string> refusals() const;
    std::vector<ShownBox> messageBoxes() const;
    const std::optional<SheetSnapshot>& lastSheet() const { return lastSheet_; }
    int sheetsRun() const { return sheetsRun_; }
    const std::vector<std::string>& commConfigPorts() const { return commConfigPorts_; }
    const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
    std::size_t stepsLeft() const { return steps_.size(); }

private:
    enum class End { None, Ok, Cancel };
    using Step = std::function<End(PropertySheet& sheet, std::string& why)>;
    ScriptedFront& Add(std::string name, Step step);

    std::deque<std::pair<std::string, Step>> steps_;
    std::deque<CommConfigAnswer> commConfigAnswers_;
    std::deque<std::optional<std::string>> fileAnswers_;
    std::vector<std::string> commConfigPorts_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::optional<SheetSnapshot> lastSheet_;
    int sheetsRun_ = 0;

    mutable std::mutex mutex_;  // guards the message-box and refusal records
    std::deque<int> boxAnswers_;
    std::vector<ShownBox> boxes_;
    std::vector<std::string> refusals_;
};

}  // namespace ui
