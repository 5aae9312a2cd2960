// Controls of the headless dialog model: plain data a page reads and writes
// and a front shows and changes. A control is one of the kinds a settings
// page uses (label, drop-down list, push button, check box, radio button,
// edit, list view, IPv4 address field).
//
// THREAD-SAFETY: none; controls belong to the page that holds them, which
// lives on the thread that shows the dialog.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ui {

// The id of controls that have none (labels).
inline constexpr int kIdStatic = -1;
// Bounds of what a user action may put into a control.
inline constexpr std::size_t kMaxControlText = 1024;
inline constexpr std::size_t kMaxItems = 4096;

enum class ControlKind { Label, ComboBox, Button, CheckBox, RadioButton, Edit, ListView, IpAddress };

// The notifications a page receives after the user changed a control.
enum class Notify {
    SelChange,        // drop-down list: another item was chosen
    Clicked,          // button, check box or radio button
    ItemChanged,      // list view: the selected item changed
    EditChange,       // edit: the text changed
    IpFieldChanged,   // IP address field: the address changed
    RightButtonDown,  // the right mouse button went down over the page
};

struct Control {
    int id = kIdStatic;
    ControlKind kind = ControlKind::Label;
    // Caption (label, buttons), text (edit), dotted address (IP field) or
    // the text of the selected item (drop-down list).
    std::string text;
    std::vector<std::string> items;  // drop-down list and list view
    int selection = -1;              // -1: nothing selected
    bool enabled = true;
    bool checked = false;  // check box and radio button
    int group = 0;         // radio buttons of one group exclude each other
};

const char* KindName(ControlKind kind);

// True for "a.b.c.d" with four decimal numbers 0..255 (no leading '+', at
// most three digits each).
bool IsDottedQuad(const std::string& text);

}  // namespace ui
