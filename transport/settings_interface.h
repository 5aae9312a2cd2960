// CSettingsInterface: the settings facade that the run-time environment
// object and the settings pages call. It forwards to the settings object of
// ETSSettings::CSettingsCtrl. One instance per process, created on first
// use; Release deletes it (and the settings control with its object).
//
// THREAD-SAFETY: every member may be called from any thread; Release is for
// clean-up, when no other call runs. GetSetting returns its answer by value
// (each caller has its own copy).
#pragma once

#include <string>

namespace ui {
class PropertyPage;
}

class CSettingsInterface {
public:
    static CSettingsInterface* GetInstance();
    // Releases the settings control (and its settings object), deletes the
    // facade and forgets it.
    static void Release();

    virtual ~CSettingsInterface();

    // Logs "running CSettingsInterface::InitiateSettingsCtrl(%s)" (35, 8) and
    // returns ETSSettings::CSettingsCtrl::InitSettingsCtrl of the technology.
    bool InitiateSettingsCtrl(const std::string& technology);
    // The settings object's answer; false when there is none.
    bool Initiate(const std::string& projectPath);
    bool SetSetting(const std::string& name, const std::string& setting);
    // The settings object's answer. Without a settings object it throws
    // CNullPointerException("SettingsInterface", 84); the settings object's
    // CBadArgumentException passes through unchanged.
    std::string GetSetting(const std::string& name, const std::string& kind);
    // The settings dialog: 1 after OK, 2 otherwise. Without a settings object
    // no dialog is shown: 2, with a log line (35, 4).
    int OnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2);

private:
    CSettingsInterface() = default;
};
