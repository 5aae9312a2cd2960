// The ATT dispatcher and its op-code table.
#include "events/event_state.h"
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"
#include "stack/event_records.h"
#include "valuetext/att_trace_formatter.h"

namespace {

// The log level in each row of the table except 0x3D and 0xFF, which use the error level.
constexpr int kName = kvlog::kDetail;
constexpr std::size_t kConnectPeerAddressOffset = 4;
// The value block of the read-by-type and read-by-group-type confirmations.
constexpr std::size_t kCfmValueBlock = 8;

// Stores the peer's address directly on the handler. The list is not consulted, so this cell fills
// no waiting record.
int ConnectIndCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    uint8_t address[TestCaseHandler::kPeerAddressLength] = {};
    // The address is taken over only after a complete read; otherwise the zeroed local array would
    // replace a good one.
    if (args.event.Bytes(kConnectPeerAddressOffset, address, sizeof address)) handler.SetPeerAddress(address);
    return TestCaseHandler::kCellGoOn;
}

// Logged as an error; the wait then decides by its first record.
int TransactionTimeoutCell(TestCaseHandler& handler, TestCaseHandler::CellArgs&) {
    LogHandlerInterface* log = handler.Events().log;
    // The closing line of the dispatcher is written ahead of the INCONC line, so the two appear in
    // that order in the log. INCONC is log text here: the returned value is the same as that of
    // the ordinary cells.
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "attReceivedFromQueue()");
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    return TestCaseHandler::kCellGoOn;
}

// The trace object of the handler's key, fetched at every call.
AttTraceFormatter* Trace(TestCaseHandler& handler) { return AttTraceFormatter::GetInstance(handler.GetKey()); }

// A response trace alone.
template <void (AttTraceFormatter::*Method)(const StackEvent&)>
int TraceOnly(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    (Trace(handler)->*Method)(args.event);
    // Passing the trace method as a template argument gives each instantiation the plain cell
    // signature, so it fits the table without a wrapper per op. The list is not used, so no record
    // is filled here.
    return TestCaseHandler::kCellGoOn;
}

int CltFindByTypeValueIndCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    Trace(handler)->cltFindByTypeValueInd(args.event);
    // The trace gets the event while it still holds the block; releasing first would leave it
    // without the handle ranges.
    args.event.ReleaseBlock(::stack::att_field::kHandleRangeBlock);
    return TestCaseHandler::kCellGoOn;
}

int SrvFindByTypeValueIndCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    // Traced before the handler runs, because the handler releases the request's value block when
    // it returns. The order also puts the request's trace ahead of the response.
    Trace(handler)->srvFindByTypeValueInd(args.event);
    handler.attSrvFindByTypeValueIndHandler(&args.event, args.list);
    return TestCaseHandler::kCellGoOn;
}

// The value block goes first; the handler reads the record's own fields.
int CltReadByTypeCfmCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    // This order holds as long as cltReadByTypeCfm does not read the value block. A trace that
    // needs it would require the release to move below the handler call.
    args.event.ReleaseBlock(kCfmValueBlock);
    handler.attCltReadByTypeCfmHandler(&args.event, args.list);
    return TestCaseHandler::kCellGoOn;
}

int CltReadByGroupTypeCfmCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    // The handler receives the list alone and so cannot release anything; the cell does it
    // afterwards.
    handler.attCltReadByGroupTypeCfmHandler(args.list);
    args.event.ReleaseBlock(kCfmValueBlock);
    return TestCaseHandler::kCellGoOn;
}

int SrvReadMultipleIndCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    Trace(handler)->srvReadMultipleInd(args.event);
    // The handler is given no list, so waiting records are out of its reach.
    handler.attSrvReadMultipleIndHandler(&args.event);
    return TestCaseHandler::kCellGoOn;
}

using H = TestCaseHandler;
using F = AttTraceFormatter;
using events::ErrorCell;
using events::EventCell;
using events::EventListCell;
using events::FilterCell;
using events::ListCell;

// One row per op code: code, module, log name, log level and cell. A null cell, as for 0x02 or
// 0x20, means the op has no work of its own. The wrapper must suit the handler's parameters:
// EventCell passes the event, ListCell the list, EventListCell both, and FilterCell adds the
// filter flag. For example, 0x1F goes through FilterCell to attCltHandleValueIndHandler and on to
// HandleValueWalk. Codes 0x30 to 0x34 are absent here; the server's discovery handlers use tags
// from that range for their watch records.
const EventOpRow kAttRows[] = {
    {0x01, kModuleAtt, "ATT_MODULE_CONNECT_IND", kName, &ConnectIndCell},
    {0x02, kModuleAtt, "ATT_MODULE_CONNECT_CFM", kName, nullptr},
    {0x03, kModuleAtt, "ATT_MODULE_EXCHANGE_MTU_IND", kName, &EventCell<&H::attSrvExchangeMtuIndHandler>},
    {0x04, kModuleAtt, "ATT_MODULE_EXCHANGE_MTU_CFM", kName, nullptr},
    {0x05, kModuleAtt, "ATT_MODULE_DISCONNECT_IND", kName, &EventListCell<&H::attDisconnectIndHandler>},
    {0x06, kModuleAtt, "ATT_MODULE_DISCONNECT_CFM", kName, nullptr},
    {0x07, kModuleAtt, "ATT_MODULE_CLT_FIND_BY_TYPE_VALUE_IND", kName, &CltFindByTypeValueIndCell},
    {0x08, kModuleAtt, "ATT_MODULE_SRV_FIND_BY_TYPE_VALUE_IND", kName, &SrvFindByTypeValueIndCell},
    {0x09, kModuleAtt, "ATT_MODULE_CLT_FIND_BY_TYPE_VALUE_CFM", kName, &EventListCell<&H::attCltFindByTypeValueCfmHandler>},
    {0x0A, kModuleAtt, "ATT_MODULE_CLT_READ_BY_TYPE_IND", kName, &TraceOnly<&F::cltReadByTypeInd>},
    {0x0B, kModuleAtt, "ATT_MODULE_SRV_READ_BY_TYPE_IND", kName, &FilterCell<&H::attSrvReadByTypeIndHandler>},
    {0x0C, kModuleAtt, "ATT_MODULE_CLT_READ_BY_TYPE_CFM", kName, &CltReadByTypeCfmCell},
    {0x0D, kModuleAtt, "ATT_MODULE_SRV_FIND_INFO_IND", kName, &EventListCell<&H::attSrvFindInfoIndHandler>},
    {0x0E, kModuleAtt, "ATT_MODULE_CLT_FIND_INFO_IND", kName, &TraceOnly<&F::cltFindInfoInd>},
    {0x0F, kModuleAtt, "ATT_MODULE_CLT_FIND_INFO_CFM", kName, &ListCell<&H::attCltFindInfoCfmHandler>},
    {0x10, kModuleAtt, "ATT_MODULE_SRV_READ_IND", kName, &FilterCell<&H::attSrvReadIndHandler>},
    {0x11, kModuleAtt, "ATT_MODULE_CLT_READ_CFM", kName, &EventListCell<&H::attCltReadCfmHandler>},
    {0x12, kModuleAtt, "ATT_MODULE_SRV_READ_BY_GROUP_TYPE_IND", kName, &EventListCell<&H::attSrvReadByGroupTypeIndHandler>},
    {0x13, kModuleAtt, "ATT_MODULE_CLT_READ_BY_GROUP_TYPE_IND", kName, &TraceOnly<&F::cltReadByGroupTypeInd>},
    {0x14, kModuleAtt, "ATT_MODULE_CLT_READ_BY_GROUP_TYPE_CFM", kName, &CltReadByGroupTypeCfmCell},
    {0x15, kModuleAtt, "ATT_MODULE_SRV_WRITE_IND", kName, &FilterCell<&H::attSrvWriteIndHandler>},
    {0x16, kModuleAtt, "ATT_MODULE_CLT_WRITE_CFM", kName, &EventListCell<&H::attCltWriteCfmHandler>},
    {0x17, kModuleAtt, "ATT_MODULE_SRV_READ_BLOB_IND", kName, &FilterCell<&H::attSrvReadBlobIndHandler>},
    {0x18, kModuleAtt, "ATT_MODULE_CLT_READ_BLOB_CFM", kName, &EventListCell<&H::attCltReadBlobCfmHandler>},
    {0x19, kModuleAtt, "ATT_MODULE_SRV_READ_MULTIPLE_IND", kName, &SrvReadMultipleIndCell},
    {0x1A, kModuleAtt, "ATT_MODULE_CLT_READ_MULTIPLE_CFM", kName, &EventListCell<&H::attCltReadMultipleCfmHandler>},
    {0x1B, kModuleAtt, "ATT_MODULE_SRV_PREPARE_WRITE_IND", kName, &FilterCell<&H::attSrvPrepareWriteIndHandler>},
    {0x1C, kModuleAtt, "ATT_MODULE_CLT_PREPARE_WRITE_CFM", kName, &EventListCell<&H::attCltPrepareWriteCfmHandler>},
    {0x1D, kModuleAtt, "ATT_MODULE_SRV_EXECUTE_WRITE_IND", kName, &FilterCell<&H::attSrvExecuteWriteIndHandler>},
    {0x1E, kModuleAtt, "ATT_MODULE_CLT_EXECUTE_WRITE_CFM", kName, &EventListCell<&H::attCltExecuteWriteCfmHandler>},
    {0x1F, kModuleAtt, "ATT_MODULE_CLT_HANDLE_VALUE_IND", kName, &FilterCell<&H::attCltHandleValueIndHandler>},
    {0x20, kModuleAtt, "ATT_MODULE_SRV_HANDLE_VALUE_CFM", kName, nullptr},
    {0x21, kModuleAtt, "ATT_MODULE_CLT_HANDLE_VALUE_NOTIFICATION", kName, &FilterCell<&H::attCltHandleValueNotificationHandler>},
    {0x22, kModuleAtt, "ATT_MODULE_SRV_WRITE_COMMAND_IND", kName, &FilterCell<&H::attSrvWriteCommandIndHandler>},
    {0x3B, kModuleAtt, "ATT_MODULE_CONNECT_BR_EDR_IND", kName, &EventCell<&H::attConnectBrEdrIndHandler>},
    {0x3C, kModuleAtt, "ATT_MODULE_CONNECT_BR_EDR_CFM", kName, &EventListCell<&H::attConnectBrEdrCfmHandler>},
    {0x3D, kModuleAtt, "ATT_MODULE_TRANSACTION_TIMEOUT_IND", kvlog::kError, &TransactionTimeoutCell},
    {0x3E, kModuleAtt, "ATT_MODULE_SRV_SIGNED_WRITE_COMMAND_IND", kName, &FilterCell<&H::attSrvSignedWriteCommandIndHandler>},
    {0xFF, kModuleAtt, "ATT_MODULE_ERROR", kvlog::kError, &ErrorCell<&H::attErrorHandler>},
};

// What RunStackFrame needs to know about ATT. The values are matched to StackFrame by position,
// and the labels are mere comments, so a field added or moved there has to be followed here. The
// first text is a format with a single integer conversion: op code 0x1F appears as "op_code =
// 0x1F".
const TestCaseHandler::StackFrame kAttFrame = {
    kAttRows,
    "attReceivedFromQueue(), op_code = 0x%.2X",
    true,
    "attReceivedFromQueue()",
    /*exitOnPass=*/false,
    /*exitOnError=*/false,
    "Invalid message received in ATT module.",
    /*fetchStatusTable=*/false,
};

}  // namespace

namespace events {
// The span refers to the table itself, not to a copy; the table has static storage, so the view
// stays valid after the call.
std::span<const EventOpRow> AttOpRows() { return kAttRows; }
}  // namespace events

// The whole run lies in the shared frame. What is particular to ATT sits in the frame constant and
// the table, so a new op code needs a row and a cell rather than a change here.
int TestCaseHandler::attReceivedFromQueue(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    return RunStackFrame(kAttFrame, event, list, filterFlag);
}
