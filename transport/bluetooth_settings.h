// ETSSettings::CBluetoothSettings: the settings object of the technology
// "bluetooth". It keeps named transport settings (with the six kind
// defaults of setting_kinds.h for names asked for the first time) and shows
// the settings dialog: a sheet "Settings" with the host's two pages and the
// test-system page.
//
// This store is separate from the transport bridge's TransportSetting:
// nothing copies settings between the two.
//
// THREAD-SAFETY: SetSetting, GetSetting and Initiate may be called from any
// thread (the map is locked). ShowSettings runs the dialog on the calling
// thread; the pages reach this object through the facade, without a lock
// held across the dialog.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "transport/setting_kinds.h"
#include "transport/settings.h"

namespace ETSSettings {

class CBluetoothSettings : public CSettings {
public:
    CBluetoothSettings();
    ~CBluetoothSettings() override;

    int ShowSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2) override;
    // Stores or replaces; true. False, with a log line (35, 4) and nothing
    // stored, for a text that is not a well-formed setting.
    bool SetSetting(const std::string& name, const std::string& setting) override;
    // True; nothing else.
    bool Initiate(const std::string& projectPath) override;
    // The stored setting of the name (any kind); else the default of the
    // kind, stored under the name. Another kind for an unknown name throws
    // CBadArgumentException("BluetoothSettings", 141).
    std::string GetSetting(const std::string& name, const std::string& kind) override;

private:
    void setDefaultSettings();

    std::string unused1_;
    std::string unused2_;
    transport::KindDefaults defaults_;  // TCI, TS, MODEM, AV_TCI, PAN_RAWSOCKET, MHW
    std::map<std::string, std::string> settings_;
    std::mutex mutex_;
};

}  // namespace ETSSettings
