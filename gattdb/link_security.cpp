/*
 * Answers two security questions about a suite's link, from callbacks registered under the suite
 * name or, where a callback is empty, from the suite's stack binding. Both queries first take a
 * copy of the registered pair through Registered, which holds the map's lock for the lookup alone,
 * and then call that copy unlocked. A callback may therefore register or unregister queries
 * without deadlock. A copy taken earlier can still run after UnregisterLinkSecurity has returned,
 * so whatever a callback refers to must outlive such calls.
 */
#include "gattdb/link_security.h"

#include <cstring>
#include <map>
#include <mutex>

#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace gattdb {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, LinkSecurityQueries> queries;
};

Registry& TheRegistry() {
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

LinkSecurityQueries Registered(const std::string& suiteName) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.queries.find(suiteName);
    // An unknown suite gives two empty functions, which the callers take as the sign to ask the
    // stack.
    return found == registry.queries.end() ? LinkSecurityQueries{} : found->second;
}

uint16_t StackSecurityInformation(const std::string& suiteName) {
    uint8_t peer[TestCaseHandler::kPeerAddressLength] = {};  // zeros while no peer is known
    const uint8_t* address = TestCaseHandler::GetInstance(suiteName)->GetPeerAddress();
    if (address != nullptr) std::memcpy(peer, address, sizeof peer);
    return CStackInterface::GetInstance(suiteName)->RVK_SEC_LE_Get_Current_Security_Information(peer);
}

}  // namespace

void RegisterLinkSecurity(const std::string& suiteName, LinkSecurityQueries queries) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.queries[suiteName] = std::move(queries);
}

void UnregisterLinkSecurity(const std::string& suiteName) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.queries.erase(suiteName);
}

bool IsLinkAuthenticated(const std::string& suiteName) {
    const LinkSecurityQueries queries = Registered(suiteName);
    // Each query falls back alone: with just the other one registered, this one still asks the
    // stack.
    if (queries.isAuthenticated) return queries.isAuthenticated();
    const uint16_t level = StackSecurityInformation(suiteName);
    if (level == kNoSecurityInformation) return false;
    return CStackInterface::GetInstance(suiteName)->SEC_LE_IsAuthenticated(level) != 0;
}

uint16_t CurrentLinkSecurityInformation(const std::string& suiteName) {
    const LinkSecurityQueries queries = Registered(suiteName);
    if (queries.currentSecurityInformation) return queries.currentSecurityInformation();
    return StackSecurityInformation(suiteName);
}

}  // namespace gattdb
