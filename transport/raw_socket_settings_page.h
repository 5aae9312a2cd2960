// CRawSocketSettingsPage: the raw-socket page for PAN tests: the address
// (6061) and port (6062) of the setting "PAN_LAN" ("RAWSOCKET_<a>_<p>_").
// The settings dialog constructs this page but never shows it.
//
// THREAD-SAFETY: none; used on the thread that shows the dialog.
#pragma once

#include <string>

#include "platform/ui/property_page.h"

class CRawSocketSettingsPage : public ui::PropertyPage {
public:
    CRawSocketSettingsPage();

    bool OnInitDialog() override;
    void OnNotify(int id, ui::Notify code) override;
    // With the change flag set, stores the setting under "PAN_LAN" and clears
    // the flag; true unless the store refused the setting.
    bool Apply();

    bool changed() const { return changed_; }
    const std::string& setting() const { return setting_; }

private:
    std::string setting_;
    bool changed_ = false;
};
