// CTestSystemSettingsPage: the settings page "Test System", on which the
// user chooses the transport of the test system, the setting "LM_A".
//
// Construction loads the transport-driver libraries of the fixed table
// (zt_serial, zt_usb3) and lists each that loads; the destructor unloads
// them. The page shows the stored "LM_A", lets the user pick a transport
// (its known setting, else its library's default setting) and refine it in
// the library's own "More..." dialog. Nothing reaches the stored settings
// before Apply, which the dialog calls after OK.
//
// Settings a library hands back (its default, its More answer) are outside
// text: an empty answer, or one that is not a well-formed setting, changes
// nothing (logged in category 35 at level 4).
//
// THREAD-SAFETY: none; used on the thread that shows the dialog.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/library.h"
#include "platform/ui/property_page.h"
#include "transport/transport_libraries.h"

class CTestSystemSettingsPage : public ui::PropertyPage {
public:
    CTestSystemSettingsPage();
    ~CTestSystemSettingsPage() override;

    bool OnInitDialog() override;
    void OnNotify(int id, ui::Notify code) override;

    // Stores the chosen setting under "LM_A" (through the settings facade);
    // true and nothing stored when nothing was chosen.
    bool Apply();

    const std::string& chosenSetting() const { return chosen_; }
    // The display texts of the transports found at construction, in order.
    std::vector<std::string> TransportNames() const;

private:
    struct Transport {
        std::string displayText;
        std::string prefix;
        os::Module module = nullptr;
        transport::PageEntryPoints entry;
    };

    void OnSelChangeTransport();
    void OnMore();
    void UpdateMoreState(const Transport& transport);
    const Transport* FindTransport(const std::string& displayText) const;
    // The setting known for the transport's prefix, else its library's default.
    std::optional<std::string> CurrentSetting(const Transport& transport);
    std::optional<std::string> Accepted(const std::string& setting, const char* source) const;

    std::string listText_;
    std::string chosen_;
    std::vector<Transport> transports_;
    std::map<std::string, std::string> settingsByPrefix_;
};
