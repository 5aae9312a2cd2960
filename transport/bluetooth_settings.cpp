/*
 * Keeps setting texts by name in a map and runs the modal settings dialog. The constructor fills
 * defaults_; after that SetSetting checks a text before it stores it, and GetSetting answers from
 * the map or seeds it with the default of the requested kind. ShowSettings creates its own pages
 * for the length of one call and applies them only when the sheet closes with OK.
 */
#include "transport/bluetooth_settings.h"

#include "platform/common/common_exceptions.h"
#include "platform/common/log_handler.h"
#include "platform/os/message_box.h"
#include "platform/ui/property_sheet.h"
#include "transport/av_ui_settings_page.h"
#include "transport/dun_settings_page.h"
#include "transport/raw_socket_settings_page.h"
#include "transport/setting_string.h"
#include "transport/test_system_settings_page.h"

namespace ETSSettings {
namespace {

// Fixed values for the exception, so moving the throw within the source does not change what it
// reports.
constexpr const char* kThrowFile = "BluetoothSettings";
constexpr int kThrowLine = 141;

LogHandlerInterface* Log() { return LogHandlerInterface::GetInstance(""); }

}  // namespace

CBluetoothSettings::CBluetoothSettings() { setDefaultSettings(); }

CBluetoothSettings::~CBluetoothSettings() = default;

void CBluetoothSettings::setDefaultSettings() {
    Log()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail, "Running CBluetoothSettings::setDefaultSettings()");
    defaults_ = transport::MakeKindDefaults();
    Log()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail,
                                  "Completed CBluetoothSettings::setDefaultSettings()");
}

bool CBluetoothSettings::Initiate(const std::string&) { return true; }

bool CBluetoothSettings::SetSetting(const std::string& name, const std::string& setting) {
    // The check and the log line need only the arguments, so they run before the lock is taken.
    // LogExcerpt keeps long or unprintable text bounded in the log.
    if (std::optional<std::string> why = transport::CheckSetting(setting)) {
        Log()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kError,
                                      "CBluetoothSettings: setting \"%s\" for \"%s\" refused: %s",
                                      transport::LogExcerpt(setting), transport::LogExcerpt(name), *why);
        return false;
    }
    std::lock_guard lock(mutex_);
    settings_[name] = setting;
    return true;
}

std::string CBluetoothSettings::GetSetting(const std::string& name, const std::string& kind) {
    std::lock_guard lock(mutex_);
    auto found = settings_.find(name);
    if (found != settings_.end()) return found->second;
    // The index links the two arrays, so defaults_ must keep the order of kSettingKinds: a match
    // at index 2 stores and returns defaults_[2].
    for (std::size_t i = 0; i < transport::kSettingKinds.size(); ++i) {
        if (kind == transport::kSettingKinds[i].name) return settings_[name] = defaults_[i];
    }
    // The look-up used find, so an unknown kind leaves no empty entry behind for the name.
    throw CBadArgumentException(kThrowFile, kThrowLine);
}

int CBluetoothSettings::ShowSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2) {
    CTestSystemSettingsPage testSystem;
    // Constructed with the sheet but never added to it, so never shown.
    CDunSettingsPage dun;
    CAvUISettingsPage audioVideo;
    CRawSocketSettingsPage rawSocket;
    // Declared after its own pages and so destroyed before them.
    ui::PropertySheet sheet("Settings", ui::kPshNoApplyNow);
    sheet.AddPage(hostPage1);
    sheet.AddPage(hostPage2);
    sheet.AddPage(&testSystem);
    if (sheet.DoModal() != os::kIdOk) return kSettingsCancelled;
    testSystem.Apply();
    if (dun.changed()) dun.Apply();
    if (audioVideo.changed()) audioVideo.Apply();
    if (rawSocket.changed()) rawSocket.Apply();
    return kSettingsOk;
}

}  // namespace ETSSettings
