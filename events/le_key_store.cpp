// The LE key store over the stack's list of bonded LE devices, and the
// resolution of resolvable private addresses with the controller's LE
// Encrypt (ah: hash = e(IRK, prand padded with zeros) mod 2^24).
//
// The key-store file stays closed: it would hold every LTK, IRK and CSRK in
// the clear, so Save only reports and Retrieve only logs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "events/event_state.h"
#include "events/expected_event.h"
#include "events/sec_support.h"
#include "runtime/stack_interface.h"

namespace {

using namespace events::sec;
using ::stack::LeSecurityInfo;

std::string OctetsLastFirst(const uint8_t* octets, std::size_t count) {
    std::string text;
    // The test compares before it decrements, so the unsigned index visits count - 1 down to 0 and
    // stops; a count of 0 gives an empty text.
    for (std::size_t i = count; i-- > 0;) text += formatStdString("%.2X", octets[i]);
    return text;
}

}  // namespace

void TestCaseHandler::SaveSecurityInformation() {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "SaveSecurityInformation()");
    if (CStackInterface::GetInstance(GetKey())->SEC_LE_SecurityInformationList() == nullptr) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "No security information is available for save.");
    } else {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not open file to save LE security information.");
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "SaveSecurityInformation()");
}

void TestCaseHandler::RetrieveSecurityInformation() {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "RetrieveSecurityInformation()");
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "RetrieveSecurityInformation()");
}

// A record matches when peer address and key role both agree, so one peer may be stored once per
// role. The keys themselves are not compared. A null record or a missing list gives false.
bool TestCaseHandler::FindInExistedList(const LeSecurityInfo* record) {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "FindInExistedList()");
    bool found = false;
    const ::stack::LeSecurityList* keys = CStackInterface::GetInstance(GetKey())->SEC_LE_SecurityInformationList();
    if (keys != nullptr && record != nullptr) {
        found = std::any_of(keys->begin(), keys->end(), [&](const LeSecurityInfo* stored) {
            return stored != nullptr && std::memcmp(stored->PeerAddress, record->PeerAddress, kAddressLength) == 0 &&
                   stored->RoleofKeys == record->RoleofKeys;
        });
    }
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "FindInExistedList() found = %d", found ? 1 : 0);
    return found;
}

// For callers that need only the position; the matching record itself is not handed out.
bool TestCaseHandler::resolvePrivateRandomAddressProcedure(const uint8_t* address, int* index) {
    return ResolvePrivateAddress(address, index, nullptr);
}

// Tries each stored IRK until one reproduces the address. It sends controller commands and waits
// inside, so other events may be dispatched meanwhile. index and resolved are optional and stay
// untouched when the result is false.
bool TestCaseHandler::ResolvePrivateAddress(const uint8_t* address, int* index, LeSecurityInfo* resolved) {
    LogHandlerInterface* log = Events().log;
    if (address == nullptr) return false;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry,
                                "resolvePrivateRandomAddressProcedure, randomAddress = 0x%.2X%.2X%.2X%.2X%.2X%.2X",
                                address[5], address[4], address[3], address[2], address[1], address[0]);
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    // The records as they are now: a nested wait may dispatch an LTK remove
    // that frees every record of the stack's list.
    std::vector<LeSecurityInfo> records;
    if (const ::stack::LeSecurityList* keys = stack->SEC_LE_SecurityInformationList()) {
        for (const LeSecurityInfo* record : *keys)
            if (record != nullptr) records.push_back(*record);
    }
    uint8_t plaintext[kKeyLength] = {};
    // Address octets 3 to 5 are the random part. They become the first three plaintext octets, and
    // the other 13 stay zero as padding.
    std::memcpy(plaintext, address + 3, 3);
    uint8_t candidate[kAddressLength] = {};
    // The candidate starts with the same random part, so the later comparison is in effect decided
    // by octets 0 to 2, the hash.
    std::memcpy(candidate + 3, address + 3, 3);
    // A negative guard becomes 0. Cast directly, -1 would turn into 4294967295 and the wait would
    // be practically endless.
    const uint32_t timeGuard = static_cast<uint32_t>(std::max(0, TestContextOrDefault()->GetTimeGuard()));

    bool result = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const LeSecurityInfo& record = records[i];
        // An all-zero IRK means that none was stored. Only this record is passed over, without a
        // command to the controller, and the search goes on.
        if (IsZero(record.irk, kKeyLength)) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                        "Record %d holds no IRK; it is not tried.", static_cast<int>(i));
            continue;
        }
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                    "Trying the IRK of record %d, peer address 0x%s.", static_cast<int>(i),
                                    OctetsLastFirst(record.PeerAddress, kAddressLength));
        // 0 is the stack's "accepted"; without an accepted command there is
        // nothing to wait for.
        if (stack->HCI_leEncrypt(record.irk, plaintext) != 0) {
            log->WriteLine(kvlog::kEngine, kvlog::kError, "Stack failed HCI_leEncrypt.");
            break;
        }
        // Fresh and zeroed for each record, so the outcome of an earlier round cannot be mistaken
        // for this one. hciLeEncryptCompleteEventHandler writes into it during the wait below.
        uint8_t encrypted[kKeyLength] = {};
        OwnedExpectedEvents awaited;
        awaited.Add(kModuleHci, ::stack::hci_op::kLeEncryptComplete, ::stack::hci_op::kLeEncryptComplete, encrypted,
                    sizeof encrypted);
        // A timeout or any other verdict stops the search too; the remaining records are not
        // tried.
        if (waitForEvent(awaited.list(), timeGuard) != PASS) break;
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "encryptedData = 0x%s",
                                    OctetsLastFirst(encrypted, kKeyLength));
        // The first three octets are the lowest 24 bits of the result. For an address stored as 11
        // 22 33 44 55 66, the plaintext starts with 44 55 66, and the IRK fits if the result
        // starts with 11 22 33.
        std::memcpy(candidate, encrypted, 3);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "resolvableAddress = 0x%s",
                                    OctetsLastFirst(candidate, kAddressLength));
        if (std::memcmp(candidate, address, kAddressLength) == 0) {
            result = true;
            // The position counts the copied records, in list order. The first match wins.
            if (index != nullptr) *index = static_cast<int>(i);
            // Copied out before the wipe below clears the local records. The caller then holds key
            // material of its own.
            if (resolved != nullptr) *resolved = record;
            break;
        }
    }
    // The copies hold keys: they do not outlive the call.
    for (LeSecurityInfo& record : records) std::memset(&record, 0, sizeof record);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "resolvePrivateRandomAddressProcedure");
    return result;
}
