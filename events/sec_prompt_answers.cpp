// The operator's answers to the security prompts (MMI op-2 events), turned
// into the delayed answers to the stack from the pending prompt of the
// answer's request tag.
#include <cstring>

#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/sec_support.h"
#include "runtime/stack_interface.h"
#include "stack/event_records.h"

namespace {

using namespace events::sec;

constexpr uint32_t kMaxPasskey = 999999;

// The value of the text's leading decimal digits (0 when there are none);
// nullopt when it exceeds the largest pass key.
std::optional<uint32_t> LeadingPasskey(const char* text) {
    uint32_t value = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        // The limit is tested after each digit, so value is at most 999999 before the next step
        // and cannot overflow: the worst case is 9999999. "1000000" is given up at its seventh
        // digit, "12a" gives 12.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        if (value > kMaxPasskey) return std::nullopt;
    }
    return value;
}

}  // namespace

// Picks the kind of answer by the request tag and, where the answer needs a peer or a shown
// number, takes it from the slot that the request handler filled. Tags without a prompt are only
// logged.
void TestCaseHandler::mmiEditBoxEventHandler(mmi_event* event) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "mmiEditBoxEventHandler()");
    if (event == nullptr) return;
    const uint32_t tag = event->answer.requestTag;
    const bool answered = event->answer.answerFlag != 0;
    const char* text = event->answer.text;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    events::SecurityState& security = Events().security;

    if (tag == events::kTagSecureIdEntered) {
        security.prompts[tag] = {};
        const std::optional<uint32_t> passkey =
            answered && text != nullptr ? LeadingPasskey(text) : std::optional<uint32_t>();
        if (passkey) {
            stack->SEC_pairRequestRsp(1, *passkey);
            return;
        }
        // A missing answer or too large a number becomes an error event in the stack's queue
        // instead of a pair response.
        StackEvent* error = MakeStackErrorEvent(kModuleSecLe, "User did not enter passkey.");
        // A successful write hands the event to the queue; after a failed one it still belongs to
        // this handler, which releases it below.
        if (error != nullptr && stack->SEC_WriteBuffer(&error) != 0) return;
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "sec_buffer.Write failed.");
        if (error != nullptr) ReleaseStackEvent(error);
        return;
    }
    if (tag == events::kTagSecureIdShown || tag == events::kTagNumericCompare || tag == events::kTagPin) {
        // The slot is copied and cleared before anything is sent, so a second answer to the same
        // prompt finds it inactive and is dropped with an error line.
        events::PendingPrompt pending = security.prompts[tag];
        security.prompts[tag] = {};
        if (!pending.active) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "mmiEditBoxEventHandler() - no request waits for the answer of tag %d.",
                                        static_cast<int>(tag));
            return;
        }
        if (tag == events::kTagSecureIdShown) {
            // A "no" is passed on as well, with the number the operator was shown.
            stack->SEC_pairRequestRsp(answered ? 1 : 0, pending.secureId);
        } else if (tag == events::kTagNumericCompare) {
            stack->SEC_confirmationRequestRsp(pending.address, answered ? 1 : 0);
        } else {
            const std::size_t length = text != nullptr ? std::strlen(text) : 0;
            if (length == 0 || length > kMaxPinLength) {
                log->WriteLine(kvlog::kEngine, kvlog::kError,
                               "mmiEditBoxEventHandler() - no PIN of 1 to 16 characters entered; the PIN request is "
                               "refused.");
                stack->SEC_pinRequestRsp(pending.address, 0, 0, nullptr);
                return;
            }
            // The length check above keeps the cast to one octet exact.
            stack->SEC_pinRequestRsp(pending.address, 1, static_cast<uint8_t>(length),
                                     reinterpret_cast<const uint8_t*>(text));
        }
        return;
    }
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "mmiEditBoxEventHandler(), text = %s",
                                text != nullptr ? text : "");
}
