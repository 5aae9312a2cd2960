/*
 * Passes each settings call on to the settings object that CSettingsCtrl currently holds.
 * InitiateSettingsCtrl has to succeed first; until then Initiate and SetSetting return false,
 * GetSetting throws and OnSettings reports a cancelled dialog. Each forwarding call takes its own
 * shared reference and holds no lock while the settings object works.
 */
#include "transport/settings_interface.h"

#include <memory>
#include <mutex>

#include "platform/common/common_exceptions.h"
#include "platform/common/log_handler.h"
#include "transport/settings.h"
#include "transport/settings_ctrl.h"

namespace {

constexpr const char* kThrowFile = "SettingsInterface";
constexpr int kThrowLine = 84;

std::mutex& InstanceMutex() {
    // Left allocated on purpose of lifetime: it can still be locked during static destruction.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

CSettingsInterface*& Instance() {
    static CSettingsInterface* instance = nullptr;
    return instance;
}

// The shared reference keeps the object alive for the whole call, even if InitSettingsCtrl
// replaces it meanwhile. Asking for the control creates it if needed, so only the settings object
// can be null.
std::shared_ptr<CSettings> CurrentSettings() {
    return ETSSettings::CSettingsCtrl::GetInstance()->Settings();
}

}  // namespace

CSettingsInterface* CSettingsInterface::GetInstance() {
    std::lock_guard lock(InstanceMutex());
    if (Instance() == nullptr) Instance() = new CSettingsInterface;
    return Instance();
}

void CSettingsInterface::Release() {
    // The settings object goes with the control, so after Release a new facade needs
    // InitiateSettingsCtrl again.
    ETSSettings::CSettingsCtrl::Release();
    CSettingsInterface* instance = nullptr;
    {
        std::lock_guard lock(InstanceMutex());
        std::swap(instance, Instance());
    }
    delete instance;
}

CSettingsInterface::~CSettingsInterface() = default;

bool CSettingsInterface::InitiateSettingsCtrl(const std::string& technology) {
    LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
        kvlog::kStartup, kvlog::kDetail, "running CSettingsInterface::InitiateSettingsCtrl(%s)", technology);
    return ETSSettings::CSettingsCtrl::GetInstance()->InitSettingsCtrl(technology);
}

bool CSettingsInterface::Initiate(const std::string& projectPath) {
    std::shared_ptr<CSettings> settings = CurrentSettings();
    return settings && settings->Initiate(projectPath);
}

bool CSettingsInterface::SetSetting(const std::string& name, const std::string& setting) {
    std::shared_ptr<CSettings> settings = CurrentSettings();
    return settings && settings->SetSetting(name, setting);
}

std::string CSettingsInterface::GetSetting(const std::string& name, const std::string& kind) {
    std::shared_ptr<CSettings> settings = CurrentSettings();
    // Any string could be a real answer, so a missing object is reported by an exception and not
    // by an empty text.
    if (!settings) throw CNullPointerException(kThrowFile, kThrowLine);
    return settings->GetSetting(name, kind);
}

int CSettingsInterface::OnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2) {
    std::shared_ptr<CSettings> settings = CurrentSettings();
    if (!settings) {
        LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
            kvlog::kStartup, kvlog::kError, "CSettingsInterface::OnSettings() called without a settings object");
        // The caller sees the same result as for a dialog closed without OK; only the log line
        // tells them apart.
        return kSettingsCancelled;
    }
    return settings->ShowSettings(hostPage1, hostPage2);
}
