/*
 * Runs pages modally and turns a front's simulated user input into control changes and
 * notifications. DoModal opens the first page, lets the current front drive the sheet through the
 * User* calls, then tears the page windows down whether the front returned or threw. Input for a
 * control passes through Target, which refuses a missing or disabled one; the control is changed
 * next and OnNotify called last, so a handler sees the new value.
 */
#include "platform/ui/property_sheet.h"

#include <utility>

#include "platform/os/message_box.h"
#include "platform/ui/dialog_front.h"

namespace ui {
namespace {

bool Refuse(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
}

}  // namespace

PropertySheet::PropertySheet(std::string caption, uint32_t flags) : caption_(std::move(caption)), flags_(flags) {}

// DoModal destroys the page windows before it returns, so the sheet never
// touches its pages after that (they may already be gone).
PropertySheet::~PropertySheet() = default;

void PropertySheet::AddPage(PropertyPage* page) {
    if (page != nullptr) pages_.push_back(page);
}

PropertyPage* PropertySheet::Active() const {
    return active_ < pages_.size() ? pages_[active_] : nullptr;
}

int PropertySheet::DoModal() {
    // A nested call on a running sheet returns here before it can reset active_ or destroy windows
    // the outer call still uses.
    if (pages_.empty() || running_) return os::kIdCancel;
    running_ = true;
    active_ = 0;
    int result = os::kIdCancel;
    try {
        UserActivatePage(std::size_t{0});
        result = CurrentDialogFront()->RunSheet(*this) == os::kIdOk ? os::kIdOk : os::kIdCancel;
    } catch (...) {
        // Without this clean-up an exception would leave running_ set, and each later DoModal
        // would return cancel at once.
        for (PropertyPage* page : pages_) page->DestroyWindow();
        running_ = false;
        throw;
    }
    for (PropertyPage* page : pages_) page->DestroyWindow();
    running_ = false;
    return result;
}

bool PropertySheet::UserActivatePage(std::size_t index, std::string* why) {
    if (index >= pages_.size()) return Refuse(why, "no page " + std::to_string(index + 1));
    active_ = index;
    PropertyPage* page = pages_[index];
    // A page is initialised on its first activation in a run; coming back to it keeps what the
    // user entered. active_ is already set, so OnInitDialog sees this page as the active one.
    if (!page->IsCreated()) {
        page->CreateWindow();
        page->OnInitDialog();
    }
    return true;
}

bool PropertySheet::UserActivatePage(const std::string& caption, std::string* why) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i]->caption() == caption) return UserActivatePage(i, why);
    }
    return Refuse(why, "no page \"" + caption + "\"");
}

// The pointer leads into the page's live controls, so it must not be used after a handler could
// have recreated or destroyed the window; the callers finish with it before they call OnNotify.
Control* PropertySheet::Target(int id, std::string* why) {
    PropertyPage* page = Active();
    if (page == nullptr || !page->IsCreated()) {
        Refuse(why, "no active page");
        return nullptr;
    }
    Control* control = page->Find(id);
    if (control == nullptr) {
        Refuse(why, "no control " + std::to_string(id) + " on page \"" + page->caption() + "\"");
        return nullptr;
    }
    if (!control->enabled) {
        Refuse(why, "control " + std::to_string(id) + " is disabled");
        return nullptr;
    }
    return control;
}

bool PropertySheet::UserSelect(int id, int index, std::string* why) {
    Control* control = Target(id, why);
    if (control == nullptr) return false;
    if (control->kind != ControlKind::ComboBox && control->kind != ControlKind::ListView) {
        return Refuse(why, "control " + std::to_string(id) + " has no items");
    }
    // A list view may be cleared (-1); a drop-down list only chooses an item.
    int lowest = control->kind == ControlKind::ListView ? -1 : 0;
    if (index < lowest || index >= static_cast<int>(control->items.size())) {
        // Items are counted from 1 for the user, as the fronts list them.
        return Refuse(why, "control " + std::to_string(id) + " has no item " + std::to_string(index + 1));
    }
    // Compared before SetCurSel, which overwrites the selection in this same control. Choosing the
    // same list view item twice in a row therefore notifies once.
    bool changed = control->selection != index;
    Active()->SetCurSel(id, index);
    if (control->kind == ControlKind::ComboBox) {
        // A drop-down list reports every choice, even of the same item.
        Active()->OnNotify(id, Notify::SelChange);
    } else if (changed) {
        Active()->OnNotify(id, Notify::ItemChanged);
    }
    return true;
}

bool PropertySheet::UserSelectText(int id, const std::string& text, std::string* why) {
    Control* control = Target(id, why);
    if (control == nullptr) return false;
    // A control without items also yields -1 and is refused here. Of equal texts the first is
    // chosen.
    int index = Active()->FindStringExact(id, text);
    if (index < 0) return Refuse(why, "control " + std::to_string(id) + " has no item \"" + text + "\"");
    return UserSelect(id, index, why);
}

bool PropertySheet::UserClick(int id, std::string* why) {
    Control* control = Target(id, why);
    if (control == nullptr) return false;
    switch (control->kind) {
        case ControlKind::Button: break;
        case ControlKind::CheckBox: control->checked = !control->checked; break;
        case ControlKind::RadioButton:
            // An automatic radio button: checks itself, clears its group.
            for (const Control& other : Active()->controls()) {
                // Siblings are cleared even when disabled, and clicking a checked button leaves it
                // checked. With buttons 1, 2 and 3 in group 5 and 2 checked, clicking 3 clears 1
                // and 2, then checks 3; other groups keep their state.
                if (other.kind == ControlKind::RadioButton && other.group == control->group && other.id != id) {
                    Active()->SetCheck(other.id, false);
                }
            }
            control->checked = true;
            break;
        default: return Refuse(why, "control " + std::to_string(id) + " cannot be clicked");
    }
    Active()->OnNotify(id, Notify::Clicked);
    return true;
}

bool PropertySheet::UserSetText(int id, const std::string& text, std::string* why) {
    Control* control = Target(id, why);
    if (control == nullptr) return false;
    // Refused rather than cut, unlike SetWindowText.
    if (text.size() > kMaxControlText) return Refuse(why, "text longer than " + std::to_string(kMaxControlText));
    if (control->kind == ControlKind::Edit) {
        control->text = text;
        Active()->OnNotify(id, Notify::EditChange);
        return true;
    }
    if (control->kind == ControlKind::IpAddress) {
        if (!IsDottedQuad(text)) return Refuse(why, "\"" + text + "\" is not an IPv4 address");
        control->text = text;
        Active()->OnNotify(id, Notify::IpFieldChanged);
        return true;
    }
    return Refuse(why, "control " + std::to_string(id) + " takes no text");
}

bool PropertySheet::UserRightClick(std::string* why) {
    PropertyPage* page = Active();
    if (page == nullptr || !page->IsCreated()) return Refuse(why, "no active page");
    // The click belongs to no control, so it is sent under the id that Find never resolves and
    // skips the Target checks.
    page->OnNotify(kIdStatic, Notify::RightButtonDown);
    return true;
}

}  // namespace ui
