/*
 * Keeps named type/value pairs in one store per key, all reached through a single process-wide
 * registry. The static store and read calls find or create the key's store under the registry
 * lock, then work on it under that store's own lock. Locks are taken in that order, registry
 * before store, and no store method here takes the registry lock, so the two cannot deadlock.
 */
#include "runtime/ts_parameter_handler.h"

struct CTSParameterHandler::Registry {
    std::mutex lock;
    std::map<std::string, CTSParameterHandler*> stores;
};

CTSParameterHandler::Registry& CTSParameterHandler::TheRegistry() {
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

CTSParameterHandler* CTSParameterHandler::GetOrCreateLocked(Registry& registry, const std::string& key) {
    // Indexing inserts a null entry for an unseen key, so a new key and one emptied by DeleteAll
    // take the same path; the reference puts the new store straight into the map.
    CTSParameterHandler*& entry = registry.stores[key];
    if (entry == nullptr) entry = new CTSParameterHandler(key);
    return entry;
}

CTSParameterHandler* CTSParameterHandler::GetInstance(const std::string& key) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return GetOrCreateLocked(registry, key);
}

bool CTSParameterHandler::StoreParameter(const std::string& key, const std::string& name, const std::string& type,
                                         const std::string& value) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return GetOrCreateLocked(registry, key)->SetParameter(name, type, value);
}

CTSParameterHandler::Parameter CTSParameterHandler::ReadParameter(const std::string& key, const std::string& name,
                                                                  const std::string& category) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return GetOrCreateLocked(registry, key)->GetParameter(name, category);
}

void CTSParameterHandler::DeleteAll() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto& [key, store] : registry.stores) {
        delete store;
        // Without the null, the next lookup of this key would return the deleted store instead of
        // creating one.
        store = nullptr;
    }
}

bool CTSParameterHandler::Initiate() { return true; }

bool CTSParameterHandler::SetParameter(const std::string& name, const std::string& type, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    parameters_[name] = Parameter(type, value);
    return true;
}

CTSParameterHandler::Parameter CTSParameterHandler::GetParameter(const std::string& name,
                                                                 const std::string& /*category*/) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = parameters_.find(name);
    // The returned pair is copied before the guard is released, so a concurrent SetParameter
    // cannot change it midway.
    return found == parameters_.end() ? Parameter() : found->second;
}
