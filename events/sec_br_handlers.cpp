// The BR/EDR security-manager handlers (SEC events): link keys from and into
// link_key.txt, numeric comparison, authorization, the PIN, and the access
// confirmation of the tester's request. A request that cannot be answered
// from its PIXIT is refused at once and ends the wait with INCONC through an
// error event, instead of leaving the stack to run into its own time-out.
#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/link_key_file.h"
#include "events/sec_support.h"
#include "events/state_files.h"
#include "runtime/mmi_interface.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/stack_interface.h"

namespace {

using namespace events::sec;

// A PIXIT that makes the request unanswerable: its line and "INCONC" (level
// 8), then the error event with the line.
void PixitFailure(LogHandlerInterface* log, const char* line) {
    // The callers answer the stack with a refusal first and come here afterwards, so the request
    // is already closed when the error event goes out. The line serves twice, as log text and as
    // the text of the event.
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, line);
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "INCONC");
    PostErrorEvent(log, line);
}

}  // namespace

// Answers each non-null request exactly once: a found key is sent and the handler returns, while
// the other statuses log their reason and break to the shared negative answer at the end. A null
// event carries no address to answer to, so nothing is sent.
void TestCaseHandler::secLinkKeyRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secLinkKeyRequestIndHandler()");
    if (event == nullptr) return;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    const Address address = PeerAddressOf(*event);
    const std::string target = events::LinkKeyAddressText(address.octets);
    const events::LinkKeyResult found =
        events::FindLinkKey(events::StateFilePath(events::kLinkKeyFileName), target, log);
    switch (found.status) {
        case events::LinkKeyLookup::kFound:
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "link key found. BdAddr = %s", target);
            stack->SEC_linkKeyRequestRsp(address.octets, 1, found.key, 5, 3);
            return;
        case events::LinkKeyLookup::kNoFile:
            log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Could not open link_key.txt");
            break;
        case events::LinkKeyLookup::kRefused:
            log->WriteLine(kvlog::kEngine, kvlog::kError,
                           "link_key.txt is a symbolic link or not a regular file; it is not used.");
            break;
        case events::LinkKeyLookup::kNotFound:
            if (found.firstKeyUnusable) {
                log->WriteLine(kvlog::kEngine, kvlog::kDetail, "link key not found.");
            } else {
                log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                            "link key not found. s_bdAddr = %s, stored bd_addr = %s", target,
                                            found.lastAddressWord);
            }
            break;
    }
    stack->SEC_linkKeyRequestRsp(address.octets, 0, kZeroKey, 1, 0);
}

void TestCaseHandler::secLinkKeyNotificationHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secLinkKeyNotificationHandler()");
    if (event == nullptr) return;
    const Address address = PeerAddressOf(*event);
    uint8_t key[kKeyLength] = {};
    event->Bytes(10, key, kKeyLength);
    const bool stored = events::StoreLinkKey(events::StateFilePath(events::kLinkKeyFileName), address.octets, key, log);
    std::memset(key, 0, sizeof key);
    if (!stored) return;
    // The three octets are printed from the highest index down: octets[0..2] = 11 22 33 appear as
    // 0x332211. The other three are not printed.
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                "Successfully stored link key to link_key.txt bdAddr=0x%.2X%.2X%.2X", address.octets[2],
                                address.octets[1], address.octets[0]);
}

// Writes its entry and exit lines itself, without HandlerLines, so the cases form one if chain: an
// early return would skip the exit line.
void TestCaseHandler::secLinkKeyRemoveIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "secLinkKeyRemoveIndHandler()");
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    if (event == nullptr) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail,
                       "SEC event SEC_MODULE_LINK_KEY_REMOVE_IND received with no data.");
    } else if (stack->module() == nullptr) {
        // Without the module the entry in link_key.txt stays as well.
        log->WriteLine(kvlog::kEngine, kvlog::kError, "Could not access Stack module.");
    } else {
        const Address address = PeerAddressOf(*event);
        const uint8_t* a = address.octets;
        const std::string text = events::LinkKeyAddressText(a);
        // Both texts take the same six octets, so one call prints either result. They run from
        // index 5 down to 0: 01 02 03 04 05 06 in memory is printed as 0x060504030201. The result
        // only chooses the text; the file entry is removed in both cases.
        const char* line = stack->HCI_deleteHostLinkKey(text.c_str()) != 0
                               ? "Successfully removed link key for bdAddr=0x%.2X%.2X%.2X%.2X%.2X%.2X"
                               : "Could not remove link key for bdAddr=0x%.2X%.2X%.2X%.2X%.2X%.2X";
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, line, a[5], a[4], a[3], a[2], a[1], a[0]);
        // The stored key would answer the next request: it goes too.
        events::RemoveLinkKey(events::StateFilePath(events::kLinkKeyFileName), a, log);
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "secLinkKeyRemoveIndHandler().");
}

// Ends in one of three ways: accepted at once, refused at once because of the PIXIT, or left open
// with a pending prompt. In the last case the stack waits until mmiEditBoxEventHandler sends the
// answer from the slot filled here.
void TestCaseHandler::secConfirmationRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secConfirmationRequestIndHandler()");
    if (event == nullptr) return;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    const Address address = PeerAddressOf(*event);
    // A non-zero octet here accepts the request before the PIXIT is read, so an invalid PIXIT does
    // not matter for such requests.
    if (event->U8(32) != 0) {
        stack->SEC_confirmationRequestRsp(address.octets, 1);
        return;
    }
    bool confirm = false;
    // The return value and the output differ in meaning: a false return means the PIXIT could not
    // be read and refuses the request, while a value of false means that no operator is asked and
    // accepts it.
    if (!PicsPixitProcessor::GetInstance(GetKey())->GetPixitBool("TSPX_secure_simple_pairing_pass_key_confirmation",
                                                                 &confirm)) {
        stack->SEC_confirmationRequestRsp(address.octets, 0);
        PixitFailure(log, "TSPX_secure_simple_pairing_pass_key_confirmation value is invalid.");
        return;
    }
    if (!confirm) {
        stack->SEC_confirmationRequestRsp(address.octets, 1);
        return;
    }
    // There is one slot for each tag. The same tag goes out with the message box and comes back
    // with the answer, which is how the answer finds this slot.
    events::PendingPrompt& slot = Events().security.prompts[events::kTagNumericCompare];
    slot = {};
    slot.active = true;
    std::memcpy(slot.address, address.octets, kAddressLength);
    slot.text = PromptText(2001, GetKey(),
                           formatStdString("Please verify the passKey is correct: %d", static_cast<int>(event->U32(28))));
    // Sent last: the answer handler drops an answer whose slot is not active, so the slot has to
    // be complete before the operator can reply.
    CmmiInterface::GetInstance(GetKey())->send_security_message_box_request(slot.text.c_str(), kMmiYesNo,
                                                                            events::kTagNumericCompare);
}

void TestCaseHandler::secAuthorizationRequestIndHandler() {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secAuthorizationRequestIndHandler()");
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Authorization granted: every authorization request is granted.");
    CStackInterface::GetInstance(GetKey())->SEC_authorizationRequestRsp(1, 1);
}

// TSPX_use_dynamic_pin chooses the source: the operator, whose PIN is sent later by
// mmiEditBoxEventHandler, or TSPX_pin_code, which is sent from here. Each PIXIT failure on the way
// sends a refusal first.
void TestCaseHandler::secPinRequestIndHandler(StackEvent* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secPinRequestIndHandler()");
    if (event == nullptr) return;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    PicsPixitProcessor* pixit = PicsPixitProcessor::GetInstance(GetKey());
    const Address address = PeerAddressOf(*event);
    bool dynamicPin = false;
    if (!pixit->GetPixitBool("TSPX_use_dynamic_pin", &dynamicPin)) {
        stack->SEC_pinRequestRsp(address.octets, 0, 0, nullptr);
        PixitFailure(log, "TSPX_use_dynamic_pin value is invalid.");
        return;
    }
    if (dynamicPin) {
        events::PendingPrompt& slot = Events().security.prompts[events::kTagPin];
        slot = {};
        slot.active = true;
        std::memcpy(slot.address, address.octets, kAddressLength);
        slot.text = PromptText(2001, GetKey(), "Please enter the pin code.");
        CmmiInterface::GetInstance(GetKey())->send_security_message_box_request(slot.text.c_str(), kMmiEditBox,
                                                                                events::kTagPin);
        return;
    }
    std::string pin;
    if (!pixit->GetPixitIA5String("TSPX_pin_code", &pin)) {
        stack->SEC_pinRequestRsp(address.octets, 0, 0, nullptr);
        PixitFailure(log, "TSPX_pin_code value is invalid.");
        return;
    }
    // A PIN has 1 to 16 characters.
    if (pin.empty() || pin.size() > kMaxPinLength) {
        stack->SEC_pinRequestRsp(address.octets, 0, 0, nullptr);
        PixitFailure(log, "TSPX_pin_code has an invalid length.");
        return;
    }
    // The length check above makes the cast to one octet lossless. The PIN is described by its
    // length: "0000" goes out with length 4.
    stack->SEC_pinRequestRsp(address.octets, 1, static_cast<uint8_t>(pin.size()),
                             reinterpret_cast<const uint8_t*>(pin.data()));
}

// Serves a waiting test step or reacts to the refusal itself: with error checking disabled and a
// list to serve, the result goes to the head of the list; otherwise a result of 0 restarts BR/EDR
// security.
void TestCaseHandler::secAccessCfmHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "secAccessCfmHandler()");
    if (event == nullptr) return;
    const uint8_t result = event->U8(16);
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    if (stack->ATT_GetDisableErrorChecking() != 0 && list != nullptr && !list->IsEmpty()) {
        ExpectedEvent* head = list->GetHead();
        if (head != nullptr && head->dataTag == ::stack::sec_op::kAccessCfm && head->moduleId == kModuleSec &&
            head->resultBuffer != nullptr) {
            *static_cast<uint8_t*>(head->resultBuffer) = result;
        }
        // Reached also when the head waits for another event: a refusal starts no restart in this
        // mode.
        return;
    }
    if (result != 0) return;
    events::SecurityState& security = Events().security;
    // initiateBrSecurity can bring a further access confirmation into this handler before it
    // returns. The flag lives in the shared state so that the inner call sees it.
    if (security.brRestartRunning) {
        // Refused again inside the restart: no restart from inside a restart.
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "secAccessCfmHandler() - access refused during the BR/EDR security restart; not restarted.");
        return;
    }
    security.brRestartRunning = true;
    initiateBrSecurity(nullptr);
    // Cleared again so that a later refusal, outside this restart, can start a new one.
    security.brRestartRunning = false;
}
