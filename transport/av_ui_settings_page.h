// CAvUISettingsPage: the audio/video transport page: either a socket
// (address 6052, port 6051) or a user-defined library (name 6053, path 6050,
// browse 6054), chosen by the radio buttons 6048 and 6049. Every change
// builds the setting text ("SOCKET_<address>_<port>_" or
// "USERDEFINED_<name>_anu_<path>"); Apply stores nothing.
//
// The library path is only text here: nothing loads it.
// The settings dialog constructs this page but never shows it.
//
// THREAD-SAFETY: none; used on the thread that shows the dialog.
#pragma once

#include <string>

#include "platform/ui/property_page.h"

class CAvUISettingsPage : public ui::PropertyPage {
public:
    CAvUISettingsPage();

    void OnNotify(int id, ui::Notify code) override;
    // True; stores nothing.
    bool Apply();

    // The page has no change flag of its own: never set.
    bool changed() const { return false; }
    const std::string& setting() const { return setting_; }

private:
    void ChooseSocket();
    void ChooseLibrary();
    void Browse();
    void BuildSetting();

    std::string setting_;
};
