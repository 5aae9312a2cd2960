// CTSParameterHandler: the store of test-suite parameters (PICS and PIXIT
// entries) of one ETS instance key, as the host hands them over: a map from
// parameter name to {type, value}. PICS and PIXIT share one name space per
// key (the category is not stored); a later store for a name replaces it.
//
// Registry: one store per key, created on first use (also again after
// DeleteAll, which deletes every store at clean-up and keeps the keys).
// Stores are owned by the registry; a pointer from GetInstance stays valid
// until DeleteAll.
//
// THREAD-SAFETY: the registry and each store are locked; GetParameter returns
// a copy. Parameters are meant to be stored while no test case runs.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

class CTSParameterHandler {
public:
    // {type, value}
    using Parameter = std::pair<std::string, std::string>;

    static CTSParameterHandler* GetInstance(const std::string& key);
    // Deletes every store; each registry entry becomes null, the keys stay.
    static void DeleteAll();
    // SetParameter / GetParameter on the store of the key, under the
    // registry's lock, so that a concurrent DeleteAll cannot pull the store
    // away during the call.
    static bool StoreParameter(const std::string& key, const std::string& name, const std::string& type,
                               const std::string& value);
    static Parameter ReadParameter(const std::string& key, const std::string& name, const std::string& category);

    virtual ~CTSParameterHandler() = default;
    CTSParameterHandler(const CTSParameterHandler&) = delete;
    CTSParameterHandler& operator=(const CTSParameterHandler&) = delete;

    // The start-up step; always true.
    bool Initiate();
    // Stores {type, value} under the name; always true.
    bool SetParameter(const std::string& name, const std::string& type, const std::string& value);
    // A copy of the stored pair; two empty texts for a name never stored.
    // The category ("Pics", "Pixit") is not used.
    Parameter GetParameter(const std::string& name, const std::string& category) const;

    const std::string& key() const { return key_; }

private:
    struct Registry;
    static Registry& TheRegistry();
    static CTSParameterHandler* GetOrCreateLocked(Registry& registry, const std::string& key);
    explicit CTSParameterHandler(std::string key) : key_(std::move(key)) {}

    mutable std::mutex lock_;
    std::map<std::string, Parameter> parameters_;
    std::string key_;
};
