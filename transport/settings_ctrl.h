// ETSSettings::CSettingsCtrl: owns the settings object of the technology
// the plug-in was started for. One instance per process, created on first
// use, deleted by Release.
//
// THREAD-SAFETY: every member may be called from any thread. The current
// object is shared: callers that use it across a call (the facade) take a
// reference with Settings(), so a concurrent InitSettingsCtrl or Release
// never deletes an object in use.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "transport/settings.h"

namespace ETSSettings {

class CSettingsCtrl {
public:
    static CSettingsCtrl* GetInstance();
    // Deletes the instance (and with it the settings object) and forgets it.
    static void Release();

    virtual ~CSettingsCtrl();

    // Only "bluetooth" (exactly) makes a settings object: a new
    // CBluetoothSettings that replaces (and releases) an earlier one. Logs
    // in category 35 at level 8.
    bool InitSettingsCtrl(const std::string& technology);
    // The current settings object, or null.
    CSettings* GetSettings();
    std::shared_ptr<CSettings> Settings();

private:
    CSettingsCtrl() = default;

    std::shared_ptr<CSettings> settings_;
    std::string name_;
    std::mutex mutex_;
};

}  // namespace ETSSettings
