// The HCI event handlers: they copy what a waiting step asked for into the
// records it serves (data tag = op code, module HCI), keep the tester's own
// address in the test context, keep the stack's link flags in step, decline
// LE long-term-key requests, and restart LE security after a key-missing
// encryption change.
#include <algorithm>
#include <cstring>
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/event_results.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "platform/common/error_handler.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"

namespace {

namespace op = ::stack::hci_op;

// The one encryption status that leads to deleting the key and restarting security; other failures
// are merely passed on to the waiting record.
constexpr uint8_t kStatusKeyMissing = 0x06;
// Event type of a scan response inside a report. It decides which kind of record a report may go
// to.
constexpr uint8_t kScanResponse = 4;
// Tag of records that wait for scan responses. No table row has this op code: such reports arrive
// in the ordinary advertising event and are told apart by their type.
constexpr uint8_t kScanResponseTag = 0x55;
// Report 0 starts right after the report count at octet 4.
constexpr std::size_t kReportsOffset = 5;
// 1 event type + 1 address type + 6 address + 1 data length + 31 data + 1 RSSI = 41. Reports have
// this fixed stride even when their data is shorter.
constexpr std::size_t kReportSize = 41;
constexpr std::size_t kReportDataSize = 31;
constexpr std::size_t kRandomCopied = 6;
constexpr std::size_t kEncryptedSize = 16;
constexpr std::size_t kRawCopied = 6;
constexpr std::size_t kSupportedCommandsOffset = 5;
constexpr std::size_t kSupportedCommandsSize = 64;
constexpr const char* kKeyMissingText = "Encryption failed: HCI_KEY_MISSING.";

// Copies count octets of the event from offset into every served record's buffer.
void CopyToServed(const StackEvent& event, ExpectedEventList* list, uint8_t tag, std::size_t offset,
                  std::size_t count) {
    // True is passed wherever the callback writes to resultBuffer;
    // hciReadBdAddrCompleteEventHandler passes false because it writes to the test context
    // instead. The buffer's size is not checked here, so whoever adds a record must provide at
    // least count octets for its tag.
    events::ForEachServed(list, kModuleHci, tag, true, [&](ExpectedEvent& record) {
        event.Bytes(offset, record.resultBuffer, count);
    });
}

}  // namespace

void TestCaseHandler::hciDisconnectionCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "hciDisconnectionCompleteEventHandler()");
    if (event == nullptr) return;
    // Hands the single octet 8 to the waiting records. The stack flags below are reset even if
    // nobody waits.
    CopyToServed(*event, list, op::kDisconnectionComplete, 8, 1);
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    stack->SEC_SetIsAuthorized(0);
    stack->HCI_SetIsEncrypted(0);
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "isAuthorized = false. isEncrypted is false.");
}

// The returned value ends the dispatch, so each path has to choose it with care. A missing key
// leads to a restart or to INCONC, unless error checking is off; every other status gives PASS,
// and the waiting step judges it from the octet copied below.
int TestCaseHandler::hciEncryptionChangeEventHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "hciEncryptionChangeEventHandler()");
    if (event == nullptr) return PASS;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    BasicPixitContext* context = TestContextOrDefault();
    const uint8_t status = event->U8(4);
    // Security counts as finished when encryption succeeded with an LTK security status set, or
    // when the context has security disabled. With security enabled, status 0x06 leaves the
    // ongoing mark in place; with it disabled, the mark is cleared for any status.
    if ((stack->SEC_GetSecurityStatusForLTK() != 0 && status == 0) || !context->GetSecurityEnabled()) {
        stack->SEC_SetSecurityOngoingSecurity(0);
    }
    // Copied before any of the returns below, so a waiting record holds the status even when the
    // verdict is INCONC.
    CopyToServed(*event, list, op::kEncryptionChange, 4, 1);
    if (status != kStatusKeyMissing) return PASS;

    // The key stored for the IUT address goes before a restart is attempted, and also when none
    // follows.
    stack->SEC_deleteHostLtk(context->GetBdAddrIut());
    if (stack->SEC_GetAutoStartSecurity() != 0) {
        // One automatic restart per outermost wait: a peer that keeps losing
        // its key would otherwise keep the wait restarting security forever.
        if (TakeAutomaticSecurityRestart()) return initiateLESecurityWithoutWaiting();
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "hciEncryptionChangeEventHandler() - LE security was restarted once in this wait already.");
    }
    if (stack->ATT_GetDisableErrorChecking() != 0) return PASS;
    // A failed write is logged but does not soften the verdict, which stays INCONC.
    if (!CErrorHandler::GetInstance()->WriteErrorEvent(kKeyMissingText)) {
        log->WriteLine(kvlog::kEngine, kvlog::kError, "eh_buffer.Write failed.");
    }
    return INCONC;
}

void TestCaseHandler::hciLeAdReportEventHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "hciLeAdReportEventHandler()");
    if (event == nullptr) return;
    // Only the reports that lie inside the record are read, and a report
    // whose data length exceeds its 31 data octets is left out.
    const std::size_t announced = event->U8(4);
    // Whole reports only: 46 octets give 41 / 41 = 1, 87 give 2, and 86 still give 1 because the
    // second would lack its last octet.
    const std::size_t fitting = (event->size() - kReportsOffset) / kReportSize;
    if (announced > fitting) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "hciLeAdReportEventHandler() - %d reports announced, %d fit the event.",
                                    static_cast<int>(announced), static_cast<int>(fitting));
    }
    struct Report {
        AdvertisingReportItem item;
        bool skipped;
    };
    // Parsed once and then offered to each record in turn, so records waiting at the same time see
    // the same reports.
    std::vector<Report> reports;
    for (std::size_t i = 0; i < std::min(announced, fitting); ++i) {
        const std::size_t at = kReportsOffset + i * kReportSize;
        AdvertisingReportItem item{};
        item.eventType = event->U8(at);
        item.addressType = event->U8(at + 1);
        event->Bytes(at + 2, item.address, sizeof item.address);
        item.dataLength = event->U8(at + 8);
        // Checked before the copy below, which takes its count from the event and could otherwise
        // run past the report's data field.
        if (item.dataLength > kReportDataSize) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "hciLeAdReportEventHandler() - report %d skipped: data length %d.",
                                        static_cast<int>(i), static_cast<int>(item.dataLength));
            // Kept as a marker so that the loop over the records can step over it without ending
            // the run of suitable reports.
            reports.push_back({item, true});
            continue;
        }
        event->Bytes(at + 9, item.data, item.dataLength);
        reports.push_back({item, false});
    }
    // Returns only here, so that badly formed reports are logged even when there is no list.
    if (list == nullptr) return;
    for (ExpectedEvent* record : *list) {
        if (record == nullptr || record->resultBuffer == nullptr || record->moduleId != kModuleHci) continue;
        if (record->dataTag != op::kLeAdvertisingReport && record->dataTag != kScanResponseTag) continue;
        // For these two tags the buffer is an AdvertisingReportList, not raw octets. A record with
        // either tag must point at one, or the cast is wrong.
        auto* collected = static_cast<AdvertisingReportList*>(record->resultBuffer);
        // From the first report, as long as each suits the record.
        for (const Report& report : reports) {
            if (report.skipped) continue;
            const bool scanResponse = report.item.eventType == kScanResponse;
            // The first unsuitable report ends the run, it is not skipped. Types 0, 4, 0 give an
            // advertising record one report and a scan-response record none; types 4, 4, 0 give
            // the scan-response record two.
            if (scanResponse != (record->dataTag == kScanResponseTag)) break;
            // Appended without clearing, so reports from several events add up in one list.
            collected->push_back(report.item);
        }
    }
}

void TestCaseHandler::hciLeLongTermKeyRequestEventHandler(StackEvent* event) {
    const events::HandlerLines lines(Events().log, "hciLeLongTermKeyRequestEventHandler()");
    if (event == nullptr) return;
    CStackInterface::GetInstance(GetKey())->HCI_leLongTermKeyRequestedNegativeReply(event->U16(4));
}

void TestCaseHandler::hciReadBdAddrCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "hciReadBdAddrCompleteEventHandler()");
    if (event == nullptr) return;
    // Without a waiting record the callback does not run and the context keeps its own address.
    // Several records repeat the same write with the same result.
    events::ForEachServed(list, kModuleHci, op::kReadBdAddrComplete, false, [&](ExpectedEvent&) {
        BasicPixitContext* context = TestContextOrDefault();
        event->Bytes(5, context->GetOwnAddress(), BasicPixitContext::kAddressLength);
        // Has to follow the line above, since it copies the address just stored. Own and identity
        // address are equal afterwards.
        std::memcpy(context->GetOwnIdentityAddress(), context->GetOwnAddress(), BasicPixitContext::kAddressLength);
    });
}

void TestCaseHandler::hciReadLocalVersionInformationCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "hciReadLocalVersionInformationCompleteEventHandler()");
    if (event != nullptr) CopyToServed(*event, list, op::kReadLocalVersionInformationComplete, 5, 1);
}

void TestCaseHandler::hciLeRandomCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "hciLeRandomCompleteEventHandler()");
    if (event == nullptr) return;
    // The record gets octets 5 to 10 in event order, while the log shows them last first: 01 to 06
    // in the buffer read as 0x060504030201. The buffer needs room for six octets.
    events::ForEachServed(list, kModuleHci, op::kLeRandomComplete, true, [&](ExpectedEvent& record) {
        auto* random = static_cast<uint8_t*>(record.resultBuffer);
        event->Bytes(5, random, kRandomCopied);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "randomNumber = 0x%.2X%.2X%.2X%.2X%.2X%.2X",
                                    random[5], random[4], random[3], random[2], random[1], random[0]);
    });
}

void TestCaseHandler::hciEncryptionKeyRefreshCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "hciEncryptionKeyRefreshCompleteEventHandler()");
    if (event == nullptr) return;
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    const uint8_t status = event->U8(4);
    // Same rule for the ongoing mark as in hciEncryptionChangeEventHandler. A failed refresh is
    // only passed on: there is no verdict and no restart here.
    if ((stack->SEC_GetSecurityStatusForLTK() != 0 && status == 0) || !TestContextOrDefault()->GetSecurityEnabled()) {
        stack->SEC_SetSecurityOngoingSecurity(0);
    }
    CopyToServed(*event, list, 0x2E, 4, 1);
}

void TestCaseHandler::hciLeEncryptCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "hciLeEncryptCompleteEventHandler()");
    // Delivers the 16 encrypted octets that ResolvePrivateAddress waits for; its buffer has
    // exactly this size.
    if (event != nullptr) CopyToServed(*event, list, op::kLeEncryptComplete, 5, kEncryptedSize);
}

void TestCaseHandler::hciRawEventIndHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "hciRawEventIndHandler()");
    if (event == nullptr) return;
    // Null when the event carries no block at that position, which the callback checks before use.
    const std::vector<uint8_t>* raw = event->Block(4);
    events::ForEachServed(list, kModuleHci, op::kRawEventInd, true, [&](ExpectedEvent& record) {
        // Octets 1-6 of the raw event: a shorter event gives nothing.
        if (raw == nullptr || raw->size() < 1 + kRawCopied) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "hciRawEventIndHandler() - the raw event has %d octets; nothing copied.",
                                        raw != nullptr ? static_cast<int>(raw->size()) : 0);
            return;
        }
        std::memcpy(record.resultBuffer, raw->data() + 1, kRawCopied);
    });
}

void TestCaseHandler::hciReadLocalSupportedCmdsCompleteEventHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "hciReadLocalSupportedCmdsCompleteEventHandler()");
    if (event == nullptr) return;
    events::ForEachServed(list, kModuleHci, op::kReadLocalSupportedCommandsComplete, true, [&](ExpectedEvent& record) {
        auto* buffer = static_cast<uint8_t*>(record.resultBuffer);
        // The buffer mirrors the event's offsets: status at 4, commands at 5 to 68, with 0 to 3
        // left untouched. It must hold at least 69 octets.
        buffer[4] = event->U8(4);
        event->Bytes(kSupportedCommandsOffset, buffer + kSupportedCommandsOffset, kSupportedCommandsSize);
    });
}

void TestCaseHandler::hciSetReservedLtAddrCompleteEventHandler(StackEvent*) {
    const events::HandlerLines lines(Events().log, "hciSetReservedLtAddrCompleteEventHandler()");
}
