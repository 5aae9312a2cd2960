// A small page for the dialog-model tests: one of each control, and a log
// of the notifications it received.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/property_page.h"

namespace ui::testing {

// The terminal tests type these ids as plain numbers, such as "click 101", so a changed value must
// be changed in their scripts and expected output too.
inline constexpr int kList = 100;
inline constexpr int kButton = 101;
inline constexpr int kCheck = 102;
inline constexpr int kRadioA = 103;
inline constexpr int kRadioB = 104;
inline constexpr int kEdit = 105;
inline constexpr int kView = 106;
inline constexpr int kIp = 107;

class TestPage : public PropertyPage {
public:
    explicit TestPage(std::string caption = "Test", int templateId = 1) : PropertyPage(templateId, std::move(caption)) {
        DeclareControl(kIdStatic, ControlKind::Label, "Label");
        DeclareControl(kList, ControlKind::ComboBox);
        DeclareControl(kButton, ControlKind::Button, "Press");
        DeclareControl(kCheck, ControlKind::CheckBox, "Check");
        DeclareControl(kRadioA, ControlKind::RadioButton, "A", 1);
        DeclareControl(kRadioB, ControlKind::RadioButton, "B", 1);
        DeclareControl(kEdit, ControlKind::Edit);
        DeclareControl(kView, ControlKind::ListView);
        DeclareControl(kIp, ControlKind::IpAddress, "0.0.0.0");
    }

    // Fills the lists when the dialog starts, not in the constructor. Tests count notes exactly,
    // so they rely on AddString adding none.
    bool OnInitDialog() override {
        ++inits;
        AddString(kList, "one");
        AddString(kList, "two");
        AddString(kView, "row");
        return true;
    }

    // A page that overrides this must call it first, or its notifications are missing from the
    // log.
    void OnNotify(int id, Notify code) override { notes.emplace_back(id, code); }

    // Counts the calls of OnInitDialog, so a repeated initialisation shows.
    int inits = 0;
    std::vector<std::pair<int, Notify>> notes;
};

}  // namespace ui::testing
