/*
 * Implements the page as two lists of controls: a template filled through DeclareControl and a
 * live copy that exists between CreateWindow and DestroyWindow. The accessors go through Find on
 * the live copy, so outside that span they report failure or an empty value. They change state
 * silently; notifications come from the sheet's user actions. A combo box's text is brought in
 * line with the selected item when its selection is set or its items are reset.
 */
#include "platform/ui/property_page.h"

#include <utility>

namespace ui {

const char* KindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label: return "label";
        case ControlKind::ComboBox: return "list";
        case ControlKind::Button: return "button";
        case ControlKind::CheckBox: return "check";
        case ControlKind::RadioButton: return "radio";
        case ControlKind::Edit: return "edit";
        case ControlKind::ListView: return "listview";
        case ControlKind::IpAddress: return "ip";
    }
    return "?";
}

bool IsDottedQuad(const std::string& text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        // Stopping after a fourth digit keeps value at 9999 or below, so a long run of digits
        // cannot overflow; the digit count then rejects it.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

PropertyPage::PropertyPage(int templateId, std::string caption)
    : templateId_(templateId), caption_(std::move(caption)) {}

PropertyPage::~PropertyPage() = default;

void PropertyPage::DeclareControl(int id, ControlKind kind, std::string text, int group) {
    Control control;
    control.id = id;
    control.kind = kind;
    control.text = std::move(text);
    control.group = group;
    template_.push_back(std::move(control));
}

void PropertyPage::CreateWindow() {
    controls_ = template_;
    created_ = true;
}

void PropertyPage::DestroyWindow() {
    controls_.clear();
    created_ = false;
}

Control* PropertyPage::Find(int id) {
    // This id never resolves, so controls declared with it cannot be reached by id. For other ids
    // the first match wins, and the pointer goes stale once the window is created again or
    // destroyed.
    if (id == kIdStatic) return nullptr;
    for (Control& control : controls_) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

const Control* PropertyPage::Find(int id) const {
    return const_cast<PropertyPage*>(this)->Find(id);
}

void PropertyPage::OnNotify(int, Notify) {}

namespace {
bool HasItems(const Control* c) {
    return c != nullptr && (c->kind == ControlKind::ComboBox || c->kind == ControlKind::ListView);
}
}  // namespace

int PropertyPage::AddString(int id, const std::string& text) {
    Control* c = Find(id);
    if (!HasItems(c) || c->items.size() >= kMaxItems) return -1;
    c->items.push_back(text);
    return static_cast<int>(c->items.size()) - 1;
}

void PropertyPage::ResetContent(int id) {
    Control* c = Find(id);
    if (!HasItems(c)) return;
    c->items.clear();
    c->selection = -1;
    if (c->kind == ControlKind::ComboBox) c->text.clear();
}

int PropertyPage::GetCount(int id) const {
    const Control* c = Find(id);
    return HasItems(c) ? static_cast<int>(c->items.size()) : -1;
}

int PropertyPage::GetCurSel(int id) const {
    const Control* c = Find(id);
    return HasItems(c) ? c->selection : -1;
}

bool PropertyPage::SetCurSel(int id, int index) {
    Control* c = Find(id);
    if (!HasItems(c)) return false;
    // An index out of range still clears the selection before failing: with three items, 3 leaves
    // -1 and returns false, while -1 itself clears and returns true.
    if (index < -1 || index >= static_cast<int>(c->items.size())) {
        c->selection = -1;
        if (c->kind == ControlKind::ComboBox) c->text.clear();
        return false;
    }
    c->selection = index;
    if (c->kind == ControlKind::ComboBox) c->text = index < 0 ? std::string() : c->items[index];
    return true;
}

int PropertyPage::FindStringExact(int id, const std::string& text) const {
    const Control* c = Find(id);
    if (!HasItems(c)) return -1;
    for (std::size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i] == text) return static_cast<int>(i);
    }
    return -1;
}

std::string PropertyPage::GetLBText(int id, int index) const {
    const Control* c = Find(id);
    if (!HasItems(c) || index < 0 || index >= static_cast<int>(c->items.size())) return {};
    return c->items[index];
}

std::string PropertyPage::GetWindowText(int id) const {
    const Control* c = Find(id);
    return c != nullptr ? c->text : std::string();
}

bool PropertyPage::SetWindowText(int id, const std::string& text) {
    Control* c = Find(id);
    if (c == nullptr) return false;
    // Over-long text is cut, not refused, and a combo box's selection is left as it was.
    c->text = text.substr(0, kMaxControlText);
    return true;
}

bool PropertyPage::EnableWindow(int id, bool enable) {
    Control* c = Find(id);
    if (c == nullptr) return false;
    c->enabled = enable;
    return true;
}

bool PropertyPage::IsWindowEnabled(int id) const {
    const Control* c = Find(id);
    return c != nullptr && c->enabled;
}

bool PropertyPage::GetCheck(int id) const {
    const Control* c = Find(id);
    return c != nullptr && c->checked;
}

bool PropertyPage::SetCheck(int id, bool checked) {
    Control* c = Find(id);
    // Checking a radio button here does not clear the others in its group; UserClick does that.
    if (c == nullptr || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)) return false;
    c->checked = checked;
    return true;
}

}  // namespace ui
