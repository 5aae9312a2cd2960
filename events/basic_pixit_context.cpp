/*
 * Loads a suite's basic PIXIT values into one object and keeps the address flags that test steps
 * change later. LoadBasicPixitValues takes the values from the suite's PicsPixitProcessor in a
 * fixed order and stops at the first mandatory one that fails, going through Invalid for the log
 * lines and the verdict. The setters and the loader write the same members, so a successful load
 * replaces an address given earlier to SetBdAddrIut.
 */
#include "events/basic_pixit_context.h"

#include <cstring>

#include "platform/common/log_handler.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/test_case_table.h"

namespace {

constexpr const char* kLoadLine = "LoadBasicPixitValues";

void Log(const std::string& suite, int level, const char* text) {
    LogHandlerInterface::GetInstance(suite)->WriteLine(kvlog::kEngine, level, text);
}

}  // namespace

BasicPixitContext::BasicPixitContext(std::string suiteName) : m_SuiteName(std::move(suiteName)) {}

void BasicPixitContext::SetBdAddrIut(const uint8_t* address) {
    if (address != nullptr) std::memcpy(m_BdAddrIut, address, kAddressLength);
}

void BasicPixitContext::SetOwnRandomAddress(const uint8_t* address) {
    // Set ahead of the null check: a null pointer still makes GetOwnAddrType return 1, with the
    // octets already stored left as they are.
    m_OwnAddrRandom = true;
    if (address != nullptr) std::memcpy(m_OwnAddress, address, kAddressLength);
}

int BasicPixitContext::GetPeerAddrType() const {
    Log(m_SuiteName, kvlog::kEntry, "GetPeerAddrType()");
    const int type = m_PeerAddrRandom ? 1 : 0;
    Log(m_SuiteName, kvlog::kExit, "GetPeerAddrType()");
    return type;
}

int BasicPixitContext::GetOwnAddrType() const {
    Log(m_SuiteName, kvlog::kEntry, "GetOwnAddrType()");
    const int type = m_OwnAddrRandom ? 1 : 0;
    Log(m_SuiteName, kvlog::kExit, "GetOwnAddrType()");
    return type;
}

// Writes the caller's exit line itself, so a failed load still closes its entry line in the log;
// callers return the result at once.
int BasicPixitContext::Invalid(const char* parameter, const char* exitLine) const {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(m_SuiteName);
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "%s value is invalid.", parameter);
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "INCONC");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, exitLine);
    return INCONC;
}

int BasicPixitContext::LoadBasicPixitValues(int* mtuSize) {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(m_SuiteName);
    PicsPixitProcessor* pixit = PicsPixitProcessor::GetInstance(m_SuiteName);
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, kLoadLine);

    if (!pixit->GetPixitOctetString("TSPX_bd_addr_iut", m_BdAddrIut, kAddressLength))
        return Invalid("TSPX_bd_addr_iut", kLoadLine);
    // Read into a local first: a negative guard would become an endless wait
    // once it is taken as an unsigned time-out, so it is refused and the
    // stored guard stays.
    int timeGuard = 0;
    if (!pixit->GetPixitInt("TSPX_time_guard", &timeGuard) || timeGuard < 0)
        return Invalid("TSPX_time_guard", kLoadLine);
    m_TimeGuard = timeGuard;
    if (!pixit->GetPixitBool("TSPX_delete_link_key", &m_DeleteLinkKey)) return Invalid("TSPX_delete_link_key", kLoadLine);
    if (!pixit->GetPixitBool("TSPX_delete_ltk", &m_DeleteLtk)) return Invalid("TSPX_delete_ltk", kLoadLine);
    if (!pixit->GetPixitBool("TSPX_security_enabled", &m_SecurityEnabled))
        return Invalid("TSPX_security_enabled", "LoadBasicPixitValues - TSPX_security_enabled");
    // Not mandatory: a failed read is logged and the load goes on, so it can still end with PASS.
    if (!pixit->GetPixitBool("TSPX_iut_setup_att_over_br_edr", &m_IutSetupAttOverBrEdr))
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "TSPX_iut_setup_att_over_br_edr value is invalid.");
    // Only a successful read reaches the caller; on INCONC from here or earlier, *mtuSize keeps
    // its old value.
    int mtu = 0;
    if (!pixit->GetPixitInt("TSPX_mtu_size", &mtu)) return Invalid("TSPX_mtu_size", "LoadBasicPixitValues - TSPX_mtu_size");
    if (mtuSize != nullptr) *mtuSize = mtu;
    // The outcome of this read is not looked at (a missing value reads as false).
    pixit->GetPixitBool("TSPX_iut_use_resolvable_random_address", &m_IutUseResolvableRandomAddress);
    // Works one way: true forces GetPeerAddrType to 1, while false leaves a flag set earlier
    // through SetPeerAddrRandom alone.
    if (m_IutUseResolvableRandomAddress) m_PeerAddrRandom = true;

    log->WriteLine(kvlog::kEngine, kvlog::kExit, kLoadLine);
    return PASS;
}
