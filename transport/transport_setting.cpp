/*
 * Keeps one map of setting texts per instance name, reached through a process-wide registry. The
 * registry's mutex covers only finding or creating a store; each store then guards its map with a
 * mutex of its own, so reads and writes in one store do not block another.
 */
#include "transport/transport_setting.h"

#include "platform/common/common_exceptions.h"
#include "platform/common/log_handler.h"
#include "transport/setting_string.h"

namespace {

// The source name and line the store's exception carries.
constexpr const char* kThrowFile = "TransportSetting";
constexpr int kThrowLine = 71;

struct Registry {
    std::mutex mutex;
    std::map<std::string, TransportSetting*> stores;
};

Registry& Stores() {
    // Kept for the life of the process, with every store in it.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

TransportSetting* TransportSetting::GetInstance(std::string etsName) {
    Registry& registry = Stores();
    std::lock_guard lock(registry.mutex);
    // A reference to the map's own slot, null when just inserted, so the assignment below also
    // registers the new store.
    TransportSetting*& store = registry.stores[etsName];
    if (store == nullptr) store = new TransportSetting(etsName);
    return store;
}

TransportSetting::TransportSetting(const std::string& etsName)
    : defaults_(transport::MakeKindDefaults()), etsName_(etsName) {}

TransportSetting::~TransportSetting() = default;

bool TransportSetting::SetTransportSetting(const std::string& name, const std::string& setting) {
    if (std::optional<std::string> why = transport::CheckSetting(setting)) {
        LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
            kvlog::kTransport, kvlog::kError, "TransportSetting: setting \"%s\" for \"%s\" refused: %s",
            transport::LogExcerpt(setting), transport::LogExcerpt(name), *why);
        return false;
    }
    std::lock_guard lock(mutex_);
    settings_[name] = setting;
    return true;
}

std::string TransportSetting::GetTransportSetting(const std::string& name, const std::string& kind) {
    std::lock_guard lock(mutex_);
    // find does not insert, so an unknown name with an unknown kind reaches the throw with the map
    // unchanged.
    auto found = settings_.find(name);
    if (found != settings_.end()) return found->second;
    for (std::size_t i = 0; i < transport::kSettingKinds.size(); ++i) {
        if (kind == transport::kSettingKinds[i].name) {
            // The row's index picks the default, so defaults_ must keep the order of
            // kSettingKinds.
            return settings_[name] = defaults_[i];
        }
    }
    throw CBadArgumentException(kThrowFile, kThrowLine);
}
