// The link-security seam of the access checks: per suite name, the two
// queries the GATT test helper answers (whether the link to the peer is
// authenticated, and its LE security level). The helper registers them for
// its suite; while none is registered, the stack binding of the suite is
// asked for the peer address of the suite's test-case handler (six zero
// octets while none is known). A level of 0xFFFF (no stack, or the stack
// lacks the export) counts as not authenticated.
//
// THREAD-SAFETY: every function may be called from any thread; registered
// queries are called without the registry's lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gattdb {

struct LinkSecurityQueries {
    std::function<bool()> isAuthenticated;
    std::function<uint16_t()> currentSecurityInformation;
};

inline constexpr uint16_t kNoSecurityInformation = 0xFFFF;

// Replaces the suite's queries; an empty function falls back to the stack for that query.
void RegisterLinkSecurity(const std::string& suiteName, LinkSecurityQueries queries);
void UnregisterLinkSecurity(const std::string& suiteName);

// The registered answer, or the stack's: SEC_LE_IsAuthenticated of the
// current security level (false for level 0xFFFF).
bool IsLinkAuthenticated(const std::string& suiteName);
// The registered answer, or RVK_SEC_LE_Get_Current_Security_Information.
uint16_t CurrentLinkSecurityInformation(const std::string& suiteName);

}  // namespace gattdb
