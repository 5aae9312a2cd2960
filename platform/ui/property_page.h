// PropertyPage: one page of a property sheet, as data.
//
// A page declares its controls once (its dialog template) in its
// constructor. Each time the page becomes active in a running sheet its
// window is created: the live controls are copied from the template and
// OnInitDialog runs. When the sheet ends the window is destroyed and the
// live controls are dropped, so a page shown again starts from its template,
// like a real dialog page. Pages read and change their live controls through
// the accessors below, and receive the user's changes as notifications
// (OnNotify) after the front has changed the control.
//
// Ownership: the page owns its controls; a sheet only points at its pages.
// THREAD-SAFETY: none; a page is used on the thread that shows the dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace ui {

class PropertyPage {
public:
    PropertyPage(int templateId, std::string caption);
    virtual ~PropertyPage();
    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;

    int templateId() const { return templateId_; }
    const std::string& caption() const { return caption_; }

    // The window: created on activation, destroyed when the sheet ends.
    bool IsCreated() const { return created_; }
    void CreateWindow();
    void DestroyWindow();

    // Live controls (empty while the window does not exist).
    const std::vector<Control>& controls() const { return controls_; }
    Control* Find(int id);
    const Control* Find(int id) const;

    // Called once per window creation; the result is the dialog's focus flag.
    virtual bool OnInitDialog() { return true; }
    // A user change of control id (already applied to the control).
    virtual void OnNotify(int id, Notify code);

    // Drop-down list and list view (CComboBox / CListCtrl subset). Each
    // returns -1 (or false, or "") for a missing control.
    int AddString(int id, const std::string& text);
    void ResetContent(int id);
    int GetCount(int id) const;
    int GetCurSel(int id) const;
    bool SetCurSel(int id, int index);  // -1 clears the selection
    int FindStringExact(int id, const std::string& text) const;
    std::string GetLBText(int id, int index) const;

    // Any control.
    std::string GetWindowText(int id) const;
    bool SetWindowText(int id, const std::string& text);
    bool EnableWindow(int id, bool enable);
    bool IsWindowEnabled(int id) const;
    bool GetCheck(int id) const;
    bool SetCheck(int id, bool checked);

protected:
    // Template declaration, for constructors.
    void DeclareControl(int id, ControlKind kind, std::string text = {}, int group = 0);

private:
    int templateId_;
    std::string caption_;
    std::vector<Control> template_;
    std::vector<Control> controls_;
    bool created_ = false;
};

}  // namespace ui
