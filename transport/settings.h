// CSettings: the settings object of one technology, behind the settings
// facade (CSettingsInterface) and owned by ETSSettings::CSettingsCtrl.
//
// THREAD-SAFETY: implementations say.
#pragma once

#include <string>

namespace ui {
class PropertyPage;
}

class CSettings {
public:
    virtual ~CSettings() = default;
    // Shows the settings dialog with the host's two pages (either may be
    // null); 1 after OK, 2 otherwise.
    virtual int ShowSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2) = 0;
    virtual bool SetSetting(const std::string& name, const std::string& setting) = 0;
    virtual bool Initiate(const std::string& projectPath) = 0;
    // The setting text of the name; throws for what the object refuses.
    virtual std::string GetSetting(const std::string& name, const std::string& kind) = 0;
};

// Results of ShowSettings.
inline constexpr int kSettingsOk = 1;
inline constexpr int kSettingsCancelled = 2;
