// The ATT client handlers: confirmations of the tester's own requests
// (traced by the ATT trace, which fills the waiting records' buffers), the
// values the peer's server indicates or notifies, and the connection events.
#include <cstring>

#include "events/att_captures.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "platform/common/log_handler.h"
#include "stack/stack_records.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;
namespace field = ::stack::att_field;

// Offsets in the indication and notification events. The length field and the block are separate,
// so the announced length has to be checked against the block before any copy.
constexpr std::size_t kValueHandle = 6;
constexpr std::size_t kValueLength = 8;
constexpr std::size_t kValueBlock = 12;
// These two offsets belong to different events: the address is read from the BR/EDR connect
// indication, the channel from the connect confirmation.
constexpr std::size_t kBrEdrAddress = 4;
constexpr std::size_t kBrEdrLcid = 12;

// Calls trace(buffer) once per record of the op's tag with that record's
// buffer (null allowed), or once with null when no record carries the tag.
template <uint8_t Op, typename Trace>
void TracePerRecord(ExpectedEventList* list, Trace trace) {
    bool served = false;
    // The false goes with traces that accept a null buffer. Handlers that write through
    // resultBuffer themselves pass true instead.
    events::ForEachServed(list, kModuleAtt, Op, false, [&](ExpectedEvent& record) {
        served = true;
        trace(static_cast<AttCfmBuffer<Op>*>(record.resultBuffer));
    });
    // The null is cast to the buffer type because the callers' lambdas take auto*, which cannot be
    // deduced from a bare nullptr.
    if (!served) trace(static_cast<AttCfmBuffer<Op>*>(nullptr));
}

}  // namespace

void TestCaseHandler::attCltFindByTypeValueCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltFindByTypeValueCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    // With two waiting records the confirmation is traced twice, once into each buffer; with none
    // it is still traced once.
    TracePerRecord<op::kCltFindByTypeValueCfm>(list, [&](auto* buffer) { trace->cltFindByTypeValueCfm(*event, buffer); });
}

void TestCaseHandler::attCltReadByTypeCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltReadByTypeCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltReadByTypeCfm>(list, [&](auto* buffer) { trace->cltReadByTypeCfm(*event, buffer); });
}

// Takes no event, since the trace call needs just the record's buffer; hence there is no null
// check here.
void TestCaseHandler::attCltFindInfoCfmHandler(ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltFindInfoCfmHandler()");
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltFindInfoCfm>(list, [&](auto* buffer) { trace->cltFindInfoCfm(buffer); });
}

void TestCaseHandler::attCltReadCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltReadCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltReadCfm>(list, [&](auto* buffer) { trace->cltReadCfm(*event, buffer); });
}

void TestCaseHandler::attCltReadByGroupTypeCfmHandler(ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltReadByGroupTypeCfmHandler()");
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltReadByGroupTypeCfm>(list, [&](auto* buffer) { trace->cltReadByGroupTypeCfm(buffer); });
}

void TestCaseHandler::attCltWriteCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltWriteCfmHandler()");
    if (event == nullptr) return;
    // The result goes straight into the records and no trace is called, so without a waiting
    // record this confirmation leaves no value behind.
    const uint16_t result = event->U16(field::kWriteResult);
    events::ForEachServed(list, kModuleAtt, op::kCltWriteCfm, true, [&](ExpectedEvent& record) {
        *static_cast<AttCfmBuffer<op::kCltWriteCfm>*>(record.resultBuffer) = result;
    });
}

void TestCaseHandler::attCltReadBlobCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltReadBlobCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltReadBlobCfm>(list, [&](auto* buffer) { trace->cltReadBlobCfm(*event, buffer); });
}

void TestCaseHandler::attCltReadMultipleCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltReadMultipleCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltReadMultipleCfm>(list, [&](auto* buffer) { trace->cltReadMultipleCfm(*event, buffer); });
}

void TestCaseHandler::attCltPrepareWriteCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltPrepareWriteCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltPrepareWriteCfm>(list, [&](auto* buffer) { trace->cltPrepareWriteCfm(*event, buffer); });
    // Released after the last trace, because each trace call is handed the event and the block
    // must still be there for it.
    event->ReleaseBlock(field::kPartValue);
}

void TestCaseHandler::attCltExecuteWriteCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attCltExecuteWriteCfmHandler()");
    if (event == nullptr) return;
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(GetKey());
    TracePerRecord<op::kCltExecuteWriteCfm>(list, [&](auto* buffer) { trace->cltExecuteWriteCfm(*event, buffer); });
}

// Gives the value of an indication or notification to the first record that fits and reports
// through filterFlag whether a handle was refused. The flag ends as 0 on a match, as 1 when
// handles were refused and nothing matched, and is untouched otherwise. With records waiting for
// 0x0010 and 0x0012 and an event for 0x0012, the first record sets 1, then the second sets 0 and
// takes the value.
void TestCaseHandler::HandleValueWalk(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag,
                                      const char* name, bool logMismatch) {
    LogHandlerInterface* log = Events().log;
    const events::HandlerLines lines(log, name);
    if (event == nullptr) return;
    const uint8_t opCode = event->opCode();
    const uint16_t handle = event->U16(kValueHandle);
    const uint16_t lcid = event->U16(field::kLcid);
    const uint8_t* value = event->BlockData(kValueBlock);
    // An announced length of 20 with a block of 12 octets gives 12, so the copies below stay
    // inside the block.
    const uint16_t length = events::UsableLength(event->U16(kValueLength), event->BlockSize(kValueBlock));
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (record == nullptr) continue;
            // An expectedHandle of 0 accepts any handle. This test runs before the one on tag and
            // module, so a record waiting for another op can also raise the flag when its handle
            // differs.
            if (record->expectedHandle != 0 && record->expectedHandle != handle) {
                if (logMismatch) {
                    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                                "Received handle = 0x%.4X, Waiting for handle 0x%.4X.", handle,
                                                record->expectedHandle);
                }
                if (filterFlag != nullptr) *filterFlag = 1;
                continue;
            }
            // A record skipped here leaves the flag as it was, unlike one refused for its handle.
            if (record->dataTag != opCode || record->moduleId != kModuleAtt || record->resultBuffer == nullptr) {
                continue;
            }
            // Clears a 1 that an earlier record in the list may have set.
            if (filterFlag != nullptr) *filterFlag = 0;
            // A record that names a channel gets the one the event arrived on; a 0 stays 0.
            if (record->channelId != 0) record->channelId = lcid;
            // expectedHandle also decides the type of the buffer: 0 means AttValueCapture,
            // anything else the larger AttHandleValueCapture. The cast is unchecked, so a step
            // that sets a handle must supply the larger buffer.
            if (record->expectedHandle == 0) {
                events::StoreCapture(*static_cast<AttValueCapture*>(record->resultBuffer), value, length, log, name);
            } else {
                events::StoreCapture(*static_cast<AttHandleValueCapture*>(record->resultBuffer), handle, value,
                                     length, log, name);
            }
            // One event serves one record; later records with the same tag keep waiting for the
            // next.
            break;
        }
    }
    // Comes after the walk because value points into this block. It is reached with a null list
    // and without a match too, so the block is given up in those cases as well.
    event->ReleaseBlock(kValueBlock);
}

// Refused handles set the flag here without a log line; the notification handler below logs them.
void TestCaseHandler::attCltHandleValueIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    HandleValueWalk(event, list, filterFlag, "attCltHandleValueIndHandler()", false);
}

void TestCaseHandler::attCltHandleValueNotificationHandler(StackEvent* event, ExpectedEventList* list,
                                                           uint8_t* filterFlag) {
    HandleValueWalk(event, list, filterFlag, "attCltHandleValueNotificationHandler()", true);
}

void TestCaseHandler::attConnectBrEdrIndHandler(StackEvent* event) {
    const events::HandlerLines lines(Events().log, "attConnectBrEdrIndHandler()");
    if (event == nullptr) return;
    uint8_t address[kPeerAddressLength] = {};
    // If the address cannot be read from the event, the address stored earlier stays in place.
    if (event->Bytes(kBrEdrAddress, address, sizeof address)) SetPeerAddress(address);
}

void TestCaseHandler::attConnectBrEdrCfmHandler(StackEvent* event, ExpectedEventList* list) {
    const events::HandlerLines lines(Events().log, "attConnectBrEdrCfmHandler()");
    if (event == nullptr) return;
    const uint16_t lcid = event->U16(kBrEdrLcid);
    // The walk asks for records with a buffer, as the lambda writes a 16-bit channel through it
    // without a check.
    events::ForEachServed(list, kModuleAtt, op::kConnectBrEdrCfm, true, [&](ExpectedEvent& record) {
        *static_cast<uint16_t*>(record.resultBuffer) = lcid;
    });
}

void TestCaseHandler::attDisconnectIndHandler(StackEvent* event, ExpectedEventList* list) {
    if (event == nullptr) return;
    const uint8_t opCode = event->opCode();
    // The op code itself is stored as the sign that the disconnect came, so the waiting step's
    // buffer needs room for one octet.
    events::ForEachServed(list, kModuleAtt, op::kDisconnectInd, true, [&](ExpectedEvent& record) {
        *static_cast<uint8_t*>(record.resultBuffer) = opCode;
    });
}
