// CDunSettingsPage: the settings page "Dial-up Network": a list of modem
// setting names (6007), the serial ports of the machine (6008) and the
// port's "Properties" dialog (6009). The page edits the chosen name's
// "MODEM_..." setting and stores its edits on Apply.
//
// The settings dialog constructs this page but never shows it. The names it
// lists are given at construction (the system gives none). A name that is
// not stored reads the "MODEM" default. Edits set the change flag, so Apply
// stores them. The port dialog works in numbers of data bits, the setting in
// data-bits flags; the page converts at that boundary. Port values without a
// setting text (a baud rate of 14400, say) are not taken over (logged).
//
// THREAD-SAFETY: none; used on the thread that shows the dialog.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/property_page.h"
#include "transport/setting_string.h"

class CDunSettingsPage : public ui::PropertyPage {
public:
    explicit CDunSettingsPage(std::vector<std::string> settingNames = {});

    bool OnInitDialog() override;
    void OnNotify(int id, ui::Notify code) override;

    // With the change flag set, stores every edited setting (through the
    // settings facade); true when all were stored.
    bool Apply();

    bool changed() const { return changed_; }
    const transport::SerialParameters& parameters() const { return parameters_; }
    const std::map<std::string, std::string>& settingsByName() const { return settingsByName_; }

private:
    void OnItemChangedSettings();
    void OnSelChangePort();
    void OnProperties();
    void ShowSetting(const std::string& setting);
    void StoreEdit();

    std::vector<std::string> settingNames_;
    std::string portText_;
    transport::SerialParameters parameters_;
    std::map<std::string, std::string> settingsByName_;
    bool changed_ = false;
};
