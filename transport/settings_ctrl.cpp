/*
 * Creates, hands out and deletes the one control object, which in turn holds the current settings
 * object. InstanceMutex guards the instance pointer, and mutex_ guards the settings pointer inside
 * the instance. Until InitSettingsCtrl has accepted a technology, both getters return null.
 */
#include "transport/settings_ctrl.h"

#include "platform/common/log_handler.h"
#include "transport/bluetooth_settings.h"

namespace ETSSettings {
namespace {

std::mutex& InstanceMutex() {
    // Allocated and not deleted, so the mutex still works for calls made while static objects are
    // being destroyed.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Returns a reference so that callers can replace the pointer; hold InstanceMutex while using it.
CSettingsCtrl*& Instance() {
    static CSettingsCtrl* instance = nullptr;
    return instance;
}

}  // namespace

CSettingsCtrl* CSettingsCtrl::GetInstance() {
    std::lock_guard lock(InstanceMutex());
    if (Instance() == nullptr) Instance() = new CSettingsCtrl;
    return Instance();
}

void CSettingsCtrl::Release() {
    CSettingsCtrl* instance = nullptr;
    {
        std::lock_guard lock(InstanceMutex());
        std::swap(instance, Instance());
    }
    // Deleting after the lock is gone keeps the destructors from running under InstanceMutex.
    // Without an instance this deletes null, which does nothing.
    delete instance;
}

CSettingsCtrl::~CSettingsCtrl() = default;

bool CSettingsCtrl::InitSettingsCtrl(const std::string& technology) {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance("");
    log->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail, "running CSettingsCtrl::InitSettingsCtrl(%s)",
                                technology);
    if (technology != "bluetooth") {
        log->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail, "techname != bluetooth");
        // An earlier settings object stays in place when the technology is refused.
        return false;
    }
    log->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail, "techname == bluetooth");
    // Built before the lock is taken, so other threads do not wait on the constructor.
    auto settings = std::make_shared<CBluetoothSettings>();
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
    return true;
}

CSettings* CSettingsCtrl::GetSettings() {
    std::lock_guard lock(mutex_);
    return settings_.get();
}

std::shared_ptr<CSettings> CSettingsCtrl::Settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

}  // namespace ETSSettings
