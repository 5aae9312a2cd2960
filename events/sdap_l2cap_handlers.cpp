// The service-discovery and L2CAP event handlers: each copies its event's
// data into the records it serves (data tag = op code, module of the event);
// every length and count is checked against the block it describes. The
// L2CAP connection update indication is answered here when no step waits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/event_results.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"

namespace {

namespace sdap = ::stack::sdap_op;
namespace l2cap = ::stack::l2cap_op;

// Only the first record handle of a search response is handed on, so this is both the least block
// size accepted and the number of octets copied.
constexpr std::size_t kRecordHandleSize = 4;
// Three 16-bit values: minimum interval, maximum interval and latency, 3 * 2 = 6 octets.
constexpr std::size_t kUpdateParametersSize = 6;
// Connection intervals count in units of 1.25 ms, so 6 to 3200 means 7.5 ms to 4 s. Both ends are
// allowed.
constexpr uint16_t kIntervalMin = 6;
constexpr uint16_t kIntervalMax = 3200;
constexpr uint16_t kLatencyMax = 1000;

using events::Le16;

}  // namespace

// ---- SDAP -------------------------------------------------------------------------

void TestCaseHandler::sdapServiceSearchRspHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "sdapServiceSearchRspHandler");
    if (event == nullptr) return;
    const std::vector<uint8_t>* handles = event->Block(20);
    // The handlers that pass true here write through resultBuffer without a null check; the update
    // indication passes false and checks the pointer itself.
    events::ForEachServed(list, kModuleSdap, sdap::kServiceSearchRsp, true, [&](ExpectedEvent& record) {
        // With a missing or short block the record's buffer is left untouched, and the error line
        // is written once for each record served.
        if (handles == nullptr || handles->size() < kRecordHandleSize) {
            log->WriteLine(kvlog::kEngine, kvlog::kError,
                           "sdapServiceSearchRspHandler - the response holds no whole record handle.");
            return;
        }
        std::memcpy(record.resultBuffer, handles->data(), kRecordHandleSize);
    });
}

void TestCaseHandler::sdapServiceAttributeRspHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "sdapServiceAttributeRspHandler");
    if (event == nullptr) return;
    const std::size_t announced = event->U16(16);
    const std::vector<uint8_t>* data = event->Block(20);
    const std::size_t available = data != nullptr ? data->size() : 0;
    // The smallest of three limits: what the event claims, what the block really holds and what
    // the result buffer can take. With 100 announced and 80 present, at most 80 octets are copied.
    const std::size_t copied = std::min({announced, available, kSdpAttributeDataSize});
    events::ForEachServed(list, kModuleSdap, sdap::kServiceAttributeRsp, true, [&](ExpectedEvent& record) {
        auto* buffer = static_cast<SdpAttributeResponseBuffer*>(record.resultBuffer);
        // The length tells the waiting step how many octets of the buffer are valid, so it is the
        // copied count and not the announced one.
        buffer->length = static_cast<uint16_t>(copied);
        // When no block came, copied is 0 and data is null, so this test also keeps the null
        // pointer from being used.
        if (copied > 0) std::memcpy(buffer->data, data->data(), copied);
        if (copied < announced) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "sdapServiceAttributeRspHandler - %d of %d attribute octets copied.",
                                        static_cast<int>(copied), static_cast<int>(announced));
        }
    });
}

void TestCaseHandler::sdapRemoteDeviceRspHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    // The entry and exit lines are written by hand in this handler, so a new early return must
    // write its own exit line as the null-event path does.
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "sdapRemoteDeviceRspHandler");
    if (event == nullptr) {
        log->WriteLine(kvlog::kEngine, kvlog::kExit, "sdapRemoteDeviceRspHandler");
        return;
    }
    const std::vector<uint8_t>* eir = event->Block(16);
    events::ForEachServed(list, kModuleSdap, sdap::kRemoteDeviceRsp, true, [&](ExpectedEvent& record) {
        auto* result = static_cast<SdpRemoteDeviceResult*>(record.resultBuffer);
        event->Bytes(4, result->address, sizeof result->address);
        event->Bytes(10, result->octets10to12, sizeof result->octets10to12);
        result->octet13 = event->U8(13);
        // The pointer in the result works both ways: the caller sets it to offer an area, and it
        // comes back null when the response had no block. A caller that reuses the result must set
        // it again.
        if (eir == nullptr) {
            result->extendedInquiryResponse = nullptr;
            return;
        }
        // Only into an area the caller gave; a shorter block is zero-filled.
        if (result->extendedInquiryResponse == nullptr) return;
        // A longer block is cut to the size of the area. A block of 10 octets fills indexes 0 to
        // 9, and the rest is zeroed so nothing from an earlier response remains.
        const std::size_t copied = std::min(eir->size(), kExtendedInquiryResponseSize);
        std::memcpy(result->extendedInquiryResponse, eir->data(), copied);
        std::memset(result->extendedInquiryResponse + copied, 0, kExtendedInquiryResponseSize - copied);
    });
    // The address is read again because the loop above may serve no record, while the line below
    // is logged either way.
    uint8_t address[6] = {};
    event->Bytes(4, address, sizeof address);
    const int length = eir != nullptr ? static_cast<int>(eir->size()) : 0;
    // Only the block's address is logged, not its content. It has to be taken before the block is
    // released.
    const unsigned long block = eir != nullptr ? reinterpret_cast<unsigned long>(eir->data()) : 0;
    // The address is printed from its highest octet down: octets 01 02 03 04 05 06 appear as
    // 0x060504030201.
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit,
                                "sdapRemoteDeviceRspHandler() length = %d, bd_addr=0x%.2X%.2X%.2X%.2X%.2X%.2X, "
                                "pointer to EIR=%lX",
                                length, address[5], address[4], address[3], address[2], address[1], address[0], block);
    // The block is released last, after the records have their copies and the log line has its
    // length and pointer.
    event->ReleaseBlock(16);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "sdapRemoteDeviceRspHandler");
}

void TestCaseHandler::sdapEnumRemoteDeviceRspHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "sdapEnumRemoteDeviceRspHandler");
    if (event == nullptr) return;
    events::ForEachServed(list, kModuleSdap, sdap::kEnumRemoteDeviceRsp, true, [&](ExpectedEvent& record) {
        auto* result = static_cast<SdpEnumRemoteDeviceResult*>(record.resultBuffer);
        result->octet4 = event->U8(4);
        result->value6 = event->U16(6);
        event->Bytes(8, result->octets8to11, sizeof result->octets8to11);
    });
}

// ---- L2CAP ------------------------------------------------------------------------

void TestCaseHandler::l2capLeConnectionUpdateIndHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "l2capLeConnectionUpdateIndHandler()");
    if (event == nullptr) return;
    const std::vector<uint8_t>* block = event->Block(12);
    // A longer block is accepted too; octets after the sixth are ignored.
    const bool complete = block != nullptr && block->size() >= kUpdateParametersSize;
    L2capConnectionUpdateParameters parameters{};
    if (complete) {
        // The values are read low octet first: 06 00 80 0C 00 00 gives a minimum of 6, a maximum
        // of 3200 and a latency of 0.
        parameters.minInterval = Le16(block->data());
        parameters.maxInterval = Le16(block->data() + 2);
        parameters.slaveLatency = Le16(block->data() + 4);
    } else {
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "l2capLeConnectionUpdateIndHandler() - the request carries no whole parameter set.");
    }
    bool stepWaits = false;
    events::ForEachServed(list, kModuleL2cap, l2cap::kLeConnectionUpdateInd, false, [&](ExpectedEvent& record) {
        // Any record served counts as a waiting step, even one without a buffer or when the
        // parameter set is incomplete. That step then owns the answer, and a second one from here
        // would answer the same request twice.
        stepWaits = true;
        if (record.resultBuffer != nullptr && complete) {
            *static_cast<L2capConnectionUpdateParameters*>(record.resultBuffer) = parameters;
        }
    });
    if (stepWaits) return;  // the step answers the request itself
    // An incomplete set is refused, not ignored, so the peer still gets an answer. A request of 24
    // to 40 with latency 0 is accepted; 40 to 24 fails the order check although both values are in
    // range.
    const bool accept = complete && parameters.minInterval >= kIntervalMin && parameters.minInterval <= kIntervalMax &&
                        parameters.maxInterval >= kIntervalMin && parameters.maxInterval <= kIntervalMax &&
                        parameters.minInterval <= parameters.maxInterval && parameters.slaveLatency <= kLatencyMax;
    BasicPixitContext* context = TestContextOrDefault();
    // The address and its type come from the test context, not from the event; the last argument
    // is 1 to accept and 0 to refuse.
    CStackInterface::GetInstance(GetKey())->L2CA_l2capLeConnectionUpdateRsp(
        context->GetBdAddrIut(), static_cast<uint8_t>(context->GetPeerAddrType()), accept ? 1 : 0);
}

namespace {

// Shared by the three group confirmations: the tag selects the records and the offset says where
// the 16-bit value lies in the event. The buffer of each record must have room for a uint16_t.
void CopyGroupValue(const StackEvent& event, ExpectedEventList* list, uint8_t tag, std::size_t offset) {
    events::ForEachServed(list, kModuleL2cap, tag, true, [&](ExpectedEvent& record) {
        *static_cast<uint16_t*>(record.resultBuffer) = event.U16(offset);
    });
}

}  // namespace

void TestCaseHandler::l2capGroupCloseCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "l2capGroupCloseCfmHandler()");
    // The close confirmation has its value at offset 4; the add and remove confirmations have
    // theirs at offset 6.
    if (event != nullptr) CopyGroupValue(*event, list, l2cap::kGroupCloseCfm, 4);
}

void TestCaseHandler::l2capGroupAddMemerCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "l2capGroupAddMemerCfmHandler()");
    if (event != nullptr) CopyGroupValue(*event, list, l2cap::kGroupAddMemberCfm, 6);
}

void TestCaseHandler::l2capGroupRemoveMemerCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "l2capGroupRemoveMemerCfmHandler()");
    if (event != nullptr) CopyGroupValue(*event, list, l2cap::kGroupRemoveMemberCfm, 6);
}

void TestCaseHandler::l2capClnDataHandler(StackEvent* event, ExpectedEventList* list) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, "l2capClnDataHandler()");
    if (event == nullptr) return;
    const std::size_t announced = event->U16(10);
    const std::vector<uint8_t>* data = event->Block(12);
    // Only the announced length and the block's size limit the copy, as the result's container
    // grows to fit. With 50 announced and 30 present, 30 octets are passed on.
    const std::size_t copied = std::min(announced, data != nullptr ? data->size() : 0);
    // This check stands outside the loop, so a short block is logged once per event, even when no
    // record is served.
    if (copied < announced) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "l2capClnDataHandler() - %d of %d data octets present.", static_cast<int>(copied),
                                    static_cast<int>(announced));
    }
    events::ForEachServed(list, kModuleL2cap, l2cap::kCnlDataInd, true, [&](ExpectedEvent& record) {
        // The buffer must hold a constructed L2capConnectionlessData, not raw memory, because its
        // data member is a container that is cleared and assigned below.
        auto* result = static_cast<L2capConnectionlessData*>(record.resultBuffer);
        event->Bytes(4, result->address, sizeof result->address);
        result->length = static_cast<uint16_t>(copied);
        // Clearing first means an event without data leaves an empty result, not the octets of an
        // earlier one.
        result->data.clear();
        if (copied > 0) result->data.assign(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(copied));
    });
    // Every record served has its own copy by now, so the event's block is no longer needed.
    event->ReleaseBlock(12);
}
