/*
 * Turns the choices and typing on the audio/video page into one text kept in setting_. OnNotify
 * routes a radio click to ChooseSocket or ChooseLibrary, which sets both checks, enables only the
 * fields of that choice and rebuilds the text. Edits to a field and a file picked in Browse
 * rebuild it too, so BuildSetting is the one place that writes setting_. Before the first such
 * event setting_ is empty.
 */
#include "transport/av_ui_settings_page.h"

#include <unistd.h>

#include <climits>

#include "platform/ui/dialog_front.h"
#include "transport/setting_string.h"
#include "transport/settings_ids.h"

using namespace settings_ids;

CAvUISettingsPage::CAvUISettingsPage() : PropertyPage(kAvTemplate, "Audio/Video") {
    DeclareControl(kAvSocketRadio, ui::ControlKind::RadioButton, "Socket", 1);
    DeclareControl(kAvLibraryRadio, ui::ControlKind::RadioButton, "User Defined", 1);
    DeclareControl(kAvAddress, ui::ControlKind::IpAddress, "0.0.0.0");
    DeclareControl(kAvPort, ui::ControlKind::Edit);
    DeclareControl(kAvLibraryName, ui::ControlKind::Edit);
    DeclareControl(kAvLibraryPath, ui::ControlKind::Edit);
    DeclareControl(kAvBrowse, ui::ControlKind::Button, "Browse...");
}

void CAvUISettingsPage::OnNotify(int id, ui::Notify code) {
    switch (id) {
        case kAvSocketRadio:
            if (code == ui::Notify::Clicked) ChooseSocket();
            break;
        case kAvLibraryRadio:
            if (code == ui::Notify::Clicked) ChooseLibrary();
            break;
        case kAvBrowse:
            if (code == ui::Notify::Clicked) Browse();
            break;
        case kAvAddress:
        case kAvPort:
        case kAvLibraryName:
        case kAvLibraryPath:
            if (code == ui::Notify::EditChange || code == ui::Notify::IpFieldChanged) BuildSetting();
            break;
        default: PropertyPage::OnNotify(id, code);
    }
}

void CAvUISettingsPage::ChooseSocket() {
    // Clicking the checked button keeps it checked.
    SetCheck(kAvSocketRadio, true);
    SetCheck(kAvLibraryRadio, false);
    EnableWindow(kAvPort, true);
    EnableWindow(kAvAddress, true);
    EnableWindow(kAvLibraryName, false);
    EnableWindow(kAvLibraryPath, false);
    EnableWindow(kAvBrowse, false);
    // Comes after the checks are set, because BuildSetting reads them to pick the form.
    BuildSetting();
}

void CAvUISettingsPage::ChooseLibrary() {
    SetCheck(kAvSocketRadio, false);
    SetCheck(kAvLibraryRadio, true);
    EnableWindow(kAvPort, false);
    EnableWindow(kAvAddress, false);
    EnableWindow(kAvLibraryName, true);
    EnableWindow(kAvLibraryPath, true);
    EnableWindow(kAvBrowse, true);
    BuildSetting();
}

void CAvUISettingsPage::Browse() {
    ui::FileDialogRequest request;
    request.open = true;
    request.title = "Choose User Defined Dll";
    request.filter = "Dynamic Linked Library (*.dll)|*.dll|";
    char folder[PATH_MAX];
    // When the working folder cannot be read, the request keeps its default initial folder and the
    // dialog still opens.
    if (::getcwd(folder, sizeof folder) != nullptr) request.initialFolder = folder;
    std::string path;
    // Without a chosen file the path field and setting_ stay as they were.
    if (!ui::FileDialog(request, path)) return;
    SetWindowText(kAvLibraryPath, path);
    BuildSetting();
}

void CAvUISettingsPage::BuildSetting() {
    if (GetCheck(kAvSocketRadio)) {
        setting_ = transport::BuildSocketSetting(transport::kPrefixSocket, GetWindowText(kAvAddress),
                                                 GetWindowText(kAvPort));
    } else if (GetCheck(kAvLibraryRadio)) {
        setting_ = transport::BuildUserDefinedSetting(GetWindowText(kAvLibraryName), GetWindowText(kAvLibraryPath));
    }
}

bool CAvUISettingsPage::Apply() { return true; }
