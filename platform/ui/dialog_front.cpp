/*
 * Holds the installed dialog front behind a mutex and sends the port and file dialogs to it. Each
 * wrapper gives the front a local value and copies it out only after a confirmed answer, so a
 * declined dialog cannot alter the caller's data. With nothing installed, the none front answers
 * and cancels.
 */
#include "platform/ui/dialog_front.h"

#include <mutex>
#include <utility>

#include "platform/os/message_box.h"

namespace ui {
namespace {

struct FrontState {
    std::mutex mutex;
    std::shared_ptr<DialogFront> front;  // null: the none front
};

FrontState& Fronts() {
    // Never deleted, so the front can still be looked up while other statics are destroyed at
    // exit.
    static FrontState* state = new FrontState;
    return *state;
}

}  // namespace

DialogFront::~DialogFront() = default;

int NoFront::RunSheet(PropertySheet&) { return os::kIdCancel; }
bool NoFront::RunCommConfig(const std::string&, Dcb&) { return false; }
bool NoFront::RunFileDialog(const FileDialogRequest&, std::string&) { return false; }

std::shared_ptr<DialogFront> SetDialogFront(std::shared_ptr<DialogFront> front) {
    std::lock_guard lock(Fronts().mutex);
    std::shared_ptr<DialogFront> previous = std::move(Fronts().front);
    Fronts().front = std::move(front);
    return previous;
}

std::shared_ptr<DialogFront> CurrentDialogFront() {
    std::lock_guard lock(Fronts().mutex);
    if (!Fronts().front) {
        static std::shared_ptr<DialogFront>* none = new std::shared_ptr<DialogFront>(std::make_shared<NoFront>());
        return *none;
    }
    return Fronts().front;
}

bool CommConfigDialog(const std::string& port, Dcb& dcb) {
    Dcb answer = dcb;
    if (!CurrentDialogFront()->RunCommConfig(port, answer)) return false;
    dcb = answer;
    return true;
}

bool FileDialog(const FileDialogRequest& request, std::string& path) {
    std::string answer;
    // A confirmed but empty or over-long path counts as a cancel.
    if (!CurrentDialogFront()->RunFileDialog(request, answer) || answer.empty() || answer.size() > kMaxFilePath) {
        return false;
    }
    path = std::move(answer);
    return true;
}

}  // namespace ui
