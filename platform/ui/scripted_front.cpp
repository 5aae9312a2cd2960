/*
 * Answers dialogs from a script prepared in advance. The builder calls queue named steps and
 * canned answers; RunSheet then plays the steps against the live sheet, while the port and file
 * dialogs each take the next answer from their own queue. Refusals, message boxes, requests and a
 * final snapshot are recorded for later inspection. The message box answers, the boxes and the
 * refusals are guarded by mutex_; the other queues and records are not.
 */
#include "platform/ui/scripted_front.h"

#include <utility>

#include "platform/os/message_box.h"

namespace ui {

const Control* PageSnapshot::Find(int id) const {
    for (const Control& control : controls) {
        if (control.id == id && id != kIdStatic) return &control;
    }
    return nullptr;
}

const PageSnapshot* SheetSnapshot::FindPage(const std::string& pageCaption) const {
    for (const PageSnapshot& page : pages) {
        if (page.caption == pageCaption) return &page;
    }
    return nullptr;
}

// Copies the controls, because DoModal destroys the page windows as soon as the front returns. A
// page that was never activated appears as not created, with no controls.
SheetSnapshot Snapshot(const PropertySheet& sheet) {
    SheetSnapshot snapshot;
    snapshot.caption = sheet.caption();
    snapshot.hasApplyButton = sheet.HasApplyButton();
    snapshot.hasHelpButton = sheet.HasHelpButton();
    snapshot.activePage = sheet.ActivePage();
    for (std::size_t i = 0; i < sheet.PageCount(); ++i) {
        const PropertyPage& page = sheet.Page(i);
        snapshot.pages.push_back({page.caption(), page.templateId(), page.IsCreated(), page.controls()});
    }
    return snapshot;
}

ScriptedFront& ScriptedFront::Add(std::string name, Step step) {
    steps_.emplace_back(std::move(name), std::move(step));
    return *this;
}

ScriptedFront& ScriptedFront::ActivatePage(std::string caption) {
    // Steps run later, in RunSheet, so they capture their arguments by value. The boolean result
    // is dropped because a refusal shows itself by filling why.
    return Add("page \"" + caption + "\"", [caption](PropertySheet& sheet, std::string& why) {
        sheet.UserActivatePage(caption, &why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::ActivatePage(std::size_t index) {
    return Add("page " + std::to_string(index), [index](PropertySheet& sheet, std::string& why) {
        sheet.UserActivatePage(index, &why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::Select(int id, std::string text) {
    return Add("select " + std::to_string(id) + " \"" + text + "\"", [id, text](PropertySheet& sheet, std::string& why) {
        sheet.UserSelectText(id, text, &why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::SelectIndex(int id, int index) {
    return Add("select " + std::to_string(id) + " #" + std::to_string(index),
               [id, index](PropertySheet& sheet, std::string& why) {
                   sheet.UserSelect(id, index, &why);
                   return End::None;
               });
}

ScriptedFront& ScriptedFront::Click(int id) {
    return Add("click " + std::to_string(id), [id](PropertySheet& sheet, std::string& why) {
        sheet.UserClick(id, &why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::SetText(int id, std::string text) {
    return Add("text " + std::to_string(id) + " \"" + text + "\"", [id, text](PropertySheet& sheet, std::string& why) {
        sheet.UserSetText(id, text, &why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::RightClick() {
    return Add("right click", [](PropertySheet& sheet, std::string& why) {
        sheet.UserRightClick(&why);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::Inspect(Look look) {
    return Add("inspect", [look = std::move(look)](PropertySheet& sheet, std::string&) {
        look(sheet);
        return End::None;
    });
}

ScriptedFront& ScriptedFront::Ok() {
    return Add("ok", [](PropertySheet&, std::string&) { return End::Ok; });
}

ScriptedFront& ScriptedFront::Cancel() {
    return Add("cancel", [](PropertySheet&, std::string&) { return End::Cancel; });
}

ScriptedFront& ScriptedFront::AnswerCommConfig(CommConfigAnswer answer) {
    commConfigAnswers_.push_back(std::move(answer));
    return *this;
}

// An empty optional stands for a cancel; it still uses up one turn.
ScriptedFront& ScriptedFront::AnswerFileDialog(std::optional<std::string> path) {
    fileAnswers_.push_back(std::move(path));
    return *this;
}

ScriptedFront& ScriptedFront::AnswerMessageBox(int button) {
    std::lock_guard lock(mutex_);
    boxAnswers_.push_back(button);
    return *this;
}

int ScriptedFront::RunSheet(PropertySheet& sheet) {
    ++sheetsRun_;
    // Record the boxes the pages show while the sheet runs.
    os::MessageBoxSink previous =
        os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
            std::lock_guard lock(mutex_);
            // With no queued answer the box gets the default button of its style.
            int answer = os::DefaultButton(style);
            if (!boxAnswers_.empty()) {
                answer = boxAnswers_.front();
                boxAnswers_.pop_front();
            }
            boxes_.push_back({text, caption, style, answer});
            return answer;
        });
    // A script that runs out of steps without Ok or Cancel ends the sheet as a cancel.
    End end = End::Cancel;
    try {
        while (!steps_.empty()) {
            // The step leaves the queue before it runs, so a sheet opened from inside it goes on
            // with the following steps instead of repeating this one. Steps behind Ok or Cancel
            // stay for the next sheet: with Click, Ok, Cancel queued, the first sheet returns
            // kIdOk and the second kIdCancel.
            auto [name, step] = std::move(steps_.front());
            steps_.pop_front();
            std::string why;
            End result = step(sheet, why);
            // A refused step is noted, for example as "click 7: control 7 is disabled", and the
            // script goes on. The lock is taken after the step has returned, since a message box
            // shown during the step locks the same mutex.
            if (!why.empty()) {
                std::lock_guard lock(mutex_);
                refusals_.push_back(name + ": " + why);
            }
            if (result != End::None) {
                end = result;
                break;
            }
        }
    } catch (...) {
        // The sink captures this, so it must be put back even when a step throws; the snapshot has
        // to come before DoModal destroys the windows.
        lastSheet_ = Snapshot(sheet);
        os::SetMessageBoxSink(std::move(previous));
        throw;
    }
    lastSheet_ = Snapshot(sheet);
    os::SetMessageBoxSink(std::move(previous));
    return end == End::Ok ? os::kIdOk : os::kIdCancel;
}

bool ScriptedFront::RunCommConfig(const std::string& port, Dcb& dcb) {
    commConfigPorts_.push_back(port);
    if (commConfigAnswers_.empty()) return false;
    CommConfigAnswer answer = std::move(commConfigAnswers_.front());
    commConfigAnswers_.pop_front();
    // An answer that tests false is a cancel and is not called.
    return answer && answer(port, dcb);
}

bool ScriptedFront::RunFileDialog(const FileDialogRequest& request, std::string& path) {
    fileDialogs_.push_back(request);
    if (fileAnswers_.empty()) return false;
    std::optional<std::string> answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    if (!answer) return false;
    path = *answer;
    return true;
}

std::vector<std::string> ScriptedFront::refusals() const {
    // The caller gets a copy made under the lock, so it can read it while a running sheet adds
    // entries.
    std::lock_guard lock(mutex_);
    return refusals_;
}

std::vector<ShownBox> ScriptedFront::messageBoxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

}  // namespace ui
