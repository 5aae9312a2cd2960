// The LE security-manager handlers (SEC_LE events): keys from the stack's LE
// key list for encryption and signing, the pairing prompts, the keys the
// tester distributes, and the access confirmation of the tester's request.
// Negative answers name the requesting peer.
#include <cstring>

#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/key_random.h"
#include "events/sec_support.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"

namespace {

using namespace events::sec;
using ::stack::LeSecurityInfo;
using ::stack::LeSecurityList;

// A request for key type 4 also accepts a record stored as type 5.
constexpr uint8_t kKeyTypeAccepted4 = 4;
constexpr uint8_t kKeyTypeStored5 = 5;
constexpr uint8_t kCsrkRemoteKeyType = 4;
constexpr uint8_t kDefaultKeySize = 16;
constexpr uint32_t kRoleLocalCsrk = 0;
constexpr uint32_t kRoleRemoteCsrk = 1;

std::size_t ListSize(const LeSecurityList* list) { return list != nullptr ? list->size() : 0; }

// Compares the octets alone. Callers compare the address type as well, since equal octets with
// another type are another device.
bool SameAddress(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kAddressLength) == 0; }

// What every key request starts from: the stack, its LE key list (its size
// logged) and the requesting peer.
struct KeyRequest {
    CStackInterface* stack;
    // May be null. This is the stack's live list, not a copy, which is why
    // secLongTermKeyRequestIndHandler fetches it again after a resolution.
    const LeSecurityList* keys;
    Address address;
    uint8_t addressType;
};

// The callers unpack the result by position, so the order of the members of KeyRequest is part of
// the contract.
KeyRequest OpenKeyRequest(const std::string& key, LogHandlerInterface* log, const StackEvent& event) {
    CStackInterface* stack = CStackInterface::GetInstance(key);
    const LeSecurityList* keys = stack->SEC_LE_SecurityInformationList();
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "size = %d", static_cast<int>(ListSize(keys)));
    return KeyRequest{stack, keys, PeerAddressOf(event), event.U8(kAddressTypeOffset)};
}

}  // namespace

// Looks for an LTK by one of two routes and answers once at the end. A resolvable private address
// goes through ResolvePrivateAddress only; any other address is compared with the records of the
// list. Both routes demand the right role and a non-zero LTK.
void TestCaseHandler::secEncryptionKeyRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secEncryptionKeyRequestIndHandler()");
    if (event == nullptr) return;
    auto [stack, keys, address, addressType] = OpenKeyRequest(GetKey(), log, *event);
    const uint8_t keyType = event->U8(18);
    const int role = GetMyRole();

    LeSecurityInfo taken{};
    bool found = false;
    // Points at the received address unless a list record is taken. A resolved peer is therefore
    // answered under the private address it used.
    const uint8_t* answerAddress = address.octets;
    // Such an address changes over time, so comparing it with stored addresses may find nothing;
    // the peer is identified through its IRK instead.
    if (IsResolvablePrivate(address.octets, addressType)) {
        // The resolved record passes the same role and key checks as a
        // record found by its address.
        int index = 0;
        if (ResolvePrivateAddress(address.octets, &index, &taken)) {
            found = BelongsToRole(role, taken.RoleofKeys) && !IsZero(taken.ltk, kKeyLength);
            if (!found) {
                log->WriteLine(kvlog::kEngine, kvlog::kDetail,
                               "The resolved record does not belong to this role or holds no LTK.");
            }
        }
    } else if (keys != nullptr) {
        for (const LeSecurityInfo* record : *keys) {
            if (record == nullptr) continue;
            log->AppSetting_WriteVroLog(
                kvlog::kEngine, kvlog::kDetail,
                "sec_received_event->encryptionKeyRequestInd.keyType = 0x%.2X, security->keyType = 0x%.2X", keyType,
                record->KeyType);
            log->AppSetting_WriteVroLog(
                kvlog::kEngine, kvlog::kDetail,
                "sec_received_event->encryptionKeyRequestInd.peerAddrType = 0x%.2X, security->peerAddrType = 0x%.2X",
                addressType, record->PeerAddressType);
            // The widening works in one direction: a request of type 4 takes a stored 5, a request
            // of type 5 does not take a stored 4.
            const bool typeMatches =
                record->KeyType == keyType || (keyType == kKeyTypeAccepted4 && record->KeyType == kKeyTypeStored5);
            if (record->PeerAddressType == addressType && SameAddress(record->PeerAddress, address.octets) &&
                typeMatches && BelongsToRole(role, record->RoleofKeys) && !IsZero(record->ltk, kKeyLength)) {
                // The record is copied, and the answer address points into the copy, so the answer
                // below no longer depends on the list.
                taken = *record;
                answerAddress = taken.PeerAddress;
                found = true;
                break;
            }
        }
    }
    if (found) {
        // The answer carries the stored key type, which may be 5 for a request of 4; the status
        // for the LTK follows the answer.
        stack->SEC_encryptionKeyRequestRsp(answerAddress, 1, taken.KeyType, taken.ltk, taken.ediv, taken.RandValue);
        stack->SEC_SetSecurityStatusForLTK(1);
        return;
    }
    stack->SEC_SetSecurityStatusForLTK(0);
    log->WriteLine(kvlog::kEngine, kvlog::kError, "Error happened, Could not find Link Key.");
    stack->SEC_encryptionKeyRequestRsp(address.octets, 0, keyType, kZeroKey, 0, kZeroRand);
}

// Opens the prompt that the pairing mode asks for: 1 lets the operator type a number, 2 lets the
// operator compare one. Neither is answered here; SEC_pairRequestRsp is called when
// mmiEditBoxEventHandler receives the reply with the same tag.
void TestCaseHandler::secPairRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secPairRequestIndHandler()");
    if (event == nullptr) return;
    events::SecurityState& security = Events().security;
    const uint8_t mode = event->U8(22);
    const uint32_t secureId = event->U32(24);
    CmmiInterface* mmi = CmmiInterface::GetInstance(GetKey());
    if (mode == 1) {
        events::PendingPrompt& slot = security.prompts[events::kTagSecureIdEntered];
        slot = {};
        slot.active = true;
        slot.text = PromptText(2000, GetKey(), "Please enter the secure ID.");
        mmi->send_security_message_box_request(slot.text.c_str(), kMmiEditBox, events::kTagSecureIdEntered);
    } else if (mode == 2) {
        events::PendingPrompt& slot = security.prompts[events::kTagSecureIdShown];
        slot = {};
        slot.active = true;
        // The answer has to repeat the number that was shown, so it is kept in the slot; the
        // prompt for an entered number takes it from the operator's text.
        slot.secureId = secureId;
        slot.text = PromptText(2000, GetKey(),
                               formatStdString("Please verify the secureId is correct: %d", static_cast<int>(secureId)));
        mmi->send_security_message_box_request(slot.text.c_str(), kMmiYesNo, events::kTagSecureIdShown);
    } else {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Invalid pairingMode received.");
    }
}

// Draws a fresh set of keys for each request and sends it in one answer. The verdict goes back
// through KeyDistributionCell: INCONC when the draw fails, PASS otherwise, also for a null event.
int TestCaseHandler::secKeyDistributionIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secKeyDistributionIndHandler()");
    if (event == nullptr) return PASS;
    BasicPixitContext* context = TestContextOrDefault();
    uint8_t iut[kAddressLength];
    std::memcpy(iut, context->GetBdAddrIut(), kAddressLength);
    // Draw order: LTK, Rand, EDIV, IRK, CSRK.
    struct {
        uint8_t ltk[kKeyLength];
        uint8_t rand[kRandLength];
        uint8_t ediv[2];
        uint8_t irk[kKeyLength];
        uint8_t csrk[kKeyLength];
    } keys{};
    // The chain stops at the first failed draw, and one failure discards the whole set.
    const bool drawn = events::DrawKeyOctets(keys.ltk, sizeof keys.ltk) &&
                       events::DrawKeyOctets(keys.rand, sizeof keys.rand) &&
                       events::DrawKeyOctets(keys.ediv, sizeof keys.ediv) &&
                       events::DrawKeyOctets(keys.irk, sizeof keys.irk) &&
                       events::DrawKeyOctets(keys.csrk, sizeof keys.csrk);
    if (!drawn) {
        // Predictable keys are worse than none: nothing is distributed.
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "secKeyDistributionIndHandler() - no random octets for the keys; nothing distributed.");
        return INCONC;
    }
    // The first octet is the low one: 34 12 gives 0x1234.
    const uint16_t ediv = static_cast<uint16_t>(keys.ediv[0] | keys.ediv[1] << 8);
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    stack->SEC_keyDistributionRsp(iut, event->U8(12), keys.ltk, ediv, keys.rand, keys.irk,
                                  context->GetOwnIdentityAddress(), 0, keys.csrk, stack->SEC_GetSecSignCounter());
    std::memset(&keys, 0, sizeof keys);
    return PASS;
}

// Empties the whole list and not just the records of one peer, so the event is not read.
void TestCaseHandler::secLtkRemoveIndHandler(StackEvent*) {
    const events::HandlerLines lines(Events().log, "secLtkRemoveIndHandler()");
    LeSecurityList* keys = CStackInterface::GetInstance(GetKey())->SEC_LE_SecurityInformationList();
    if (keys == nullptr) return;
    while (!keys->empty()) {
        LeSecurityInfo* record = keys->front();
        // The list owns its records. The pointer leaves the list before the record is deleted, so
        // the list never holds a dangling one.
        keys->pop_front();
        delete record;
    }
}

// Unlike in the encryption key request, a failed resolution is not the end: the search goes on
// through the list. There the record is found by EDIV and Rand as well as by address.
void TestCaseHandler::secLongTermKeyRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secLongTermKeyRequestIndHandler()");
    if (event == nullptr) return;
    auto [stack, keys, address, addressType] = OpenKeyRequest(GetKey(), log, *event);
    const uint16_t ediv = event->U16(18);
    uint8_t rand[kRandLength] = {};
    event->Bytes(20, rand, kRandLength);

    if (IsResolvablePrivate(address.octets, addressType)) {
        LeSecurityInfo resolved{};
        int index = 0;
        if (ResolvePrivateAddress(address.octets, &index, &resolved) && !IsZero(resolved.ltk, kKeyLength)) {
            stack->SEC_longTermKeyRequestRsp(address.octets, 1, resolved.KeyType, resolved.ltk,
                                             resolved.EncryptionKeySize);
            return;
        }
        // The list may have changed during the resolution's waits.
        keys = stack->SEC_LE_SecurityInformationList();
    }
    if (keys != nullptr) {
        for (const LeSecurityInfo* record : *keys) {
            if (record == nullptr) continue;
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                        "stored eDiv = 0x%.4X, received eDiv = 0x%.4X, stored peerAddrType = 0x%.2X, "
                                        "received peerAddrType = 0x%.2X, KeyRole = 0x%.2X",
                                        record->ediv, ediv, record->PeerAddressType, addressType, record->RoleofKeys);
            // All four have to match, and the first such record is used. With EDIV 0x1234 stored
            // and 0x1235 received the record is passed over even if the address is the same.
            if (record->ediv == ediv && record->PeerAddressType == addressType &&
                std::memcmp(record->RandValue, rand, kRandLength) == 0 &&
                SameAddress(record->PeerAddress, address.octets)) {
                stack->SEC_longTermKeyRequestRsp(record->PeerAddress, 1, record->KeyType, record->ltk,
                                                 record->EncryptionKeySize);
                return;
            }
        }
    }
    log->WriteLine(kvlog::kEngine, kvlog::kError, "Error happened, Could not find LTK.");
    stack->SEC_longTermKeyRequestRsp(address.octets, 0, 0, kZeroKey, kDefaultKeySize);
}

namespace {

// The first record of the peer (address and type) holding the keys of that role.
const LeSecurityInfo* FindCsrk(const LeSecurityList* keys, const uint8_t* address, uint8_t addressType,
                               uint32_t roleOfKeys) {
    if (keys == nullptr) return nullptr;
    for (const LeSecurityInfo* record : *keys) {
        // The role is part of the match, because the local and the remote CSRK of one peer stand
        // in separate records.
        if (record != nullptr && SameAddress(record->PeerAddress, address) && record->RoleofKeys == roleOfKeys &&
            record->PeerAddressType == addressType)
            return record;
    }
    return nullptr;
}

}  // namespace

// Gives the stack the CSRK of the peer's record with role 0, together with the current sign
// counter; the negative answer carries the counter too.
void TestCaseHandler::secLocalCsrkRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secLocalCsrkRequestIndHandler()");
    if (event == nullptr) return;
    auto [stack, keys, address, addressType] = OpenKeyRequest(GetKey(), log, *event);
    if (const LeSecurityInfo* record = FindCsrk(keys, address.octets, addressType, kRoleLocalCsrk)) {
        stack->SEC_localCsrkRequestRsp(record->PeerAddress, record->PeerAddressType, 1, record->KeyType, record->csrk,
                                       stack->SEC_GetSecSignCounter());
        return;
    }
    log->WriteLine(kvlog::kEngine, kvlog::kError, "Error happened, Could not find local CSRK.");
    stack->SEC_localCsrkRequestRsp(address.octets, addressType, 0, event->U8(11), kZeroKey,
                                   stack->SEC_GetSecSignCounter());
}

// Works like the local CSRK request with role 1, but sends 0 in place of the sign counter, and the
// negative answer has a fixed key type instead of one read from the event.
void TestCaseHandler::secRemoteCsrkRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secRemoteCsrkRequestIndHandler()");
    if (event == nullptr) return;
    auto [stack, keys, address, addressType] = OpenKeyRequest(GetKey(), log, *event);
    if (const LeSecurityInfo* record = FindCsrk(keys, address.octets, addressType, kRoleRemoteCsrk)) {
        stack->SEC_remoteCsrkRequestRsp(record->PeerAddress, record->PeerAddressType, 1, record->KeyType, record->csrk,
                                        0);
        return;
    }
    log->WriteLine(kvlog::kEngine, kvlog::kError, "Error happened, Could not find remote CSRK.");
    stack->SEC_remoteCsrkRequestRsp(address.octets, addressType, 0, kCsrkRemoteKeyType, kZeroKey, 0);
}

// Handles a result in three steps: store it for the waiting entries, then on a refusal try a
// restart if automatic security is on, and at last post an error event. A granted access ends
// after the first step.
void TestCaseHandler::secLeAccessCfmHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secLeAccessCfmHandler()");
    if (event == nullptr) return;
    const uint8_t granted = event->U8(20);
    // Comes before the test of the result, so that a waiting entry learns of a refusal too. The
    // entries' buffers are taken to hold at least one octet.
    events::ForEachServed(list, kModuleSecLe, ::stack::sec_op::kLeAccessCfm, true, [&](ExpectedEvent& record) {
        *static_cast<uint8_t*>(record.resultBuffer) = granted;
    });
    if (granted != 0) return;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    if (stack->SEC_GetAutoStartSecurity() != 0) {
        // One automatic restart per outermost wait, shared with the
        // key-missing restart: a peer that keeps refusing would otherwise
        // keep the wait restarting security forever.
        if (TakeAutomaticSecurityRestart()) {
            // No error event is posted after a restart, so the current wait can go on.
            initiateLESecurityWithoutWaiting();
            return;
        }
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "secLeAccessCfmHandler() - LE security was restarted once in this wait already.");
    }
    // With error checking disabled a refusal is only stored in the list, and the wait is not ended
    // by an error event.
    if (stack->ATT_GetDisableErrorChecking() != 0) return;
    PostErrorEvent(log, "Encryption failed: no access granted.");
}
