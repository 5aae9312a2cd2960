// The ATT dispatcher and its op-code table.
#include "events/event_state.h"
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"
#include "runtime/event_records.h"

namespace {

constexpr int kName = kvlog::kDetail;
constexpr std::size_t kConnectPeerAddressOffset = 4;

int ConnectIndCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    uint8_t address[TestCaseHandler::kPeerAddressLength] = {};
    if (args.event.Bytes(kConnectPeerAddressOffset, address, sizeof address)) handler.SetPeerAddress(address);
    return TestCaseHandler::kCellGoOn;
}

// Logged as an error; the wait then decides by its first record.
int TransactionTimeoutCell(TestCaseHandler& handler, TestCaseHandler::CellArgs&) {
    LogHandlerInterface* log = handler.Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "attReceivedFromQueue()");
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    return TestCaseHandler::kCellGoOn;
}

int ErrorCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    handler.attErrorHandler(&args.event);
    return TestCaseHandler::kCellGoOn;
}

const EventOpRow kAttRows[] = {
    {0x01, kModuleAtt, "ATT_MODULE_CONNECT_IND", kName, &ConnectIndCell},
    {0x02, kModuleAtt, "ATT_MODULE_CONNECT_CFM", kName, nullptr},
    {0x03, kModuleAtt, "ATT_MODULE_EXCHANGE_MTU_IND", kName, nullptr},
    {0x04, kModuleAtt, "ATT_MODULE_EXCHANGE_MTU_CFM", kName, nullptr},
    {0x05, kModuleAtt, "ATT_MODULE_DISCONNECT_IND", kName, nullptr},
    {0x06, kModuleAtt, "ATT_MODULE_DISCONNECT_CFM", kName, nullptr},
    {0x07, kModuleAtt, "ATT_MODULE_CLT_FIND_BY_TYPE_VALUE_IND", kName, nullptr},
    {0x08, kModuleAtt, "ATT_MODULE_SRV_FIND_BY_TYPE_VALUE_IND", kName, nullptr},
    {0x09, kModuleAtt, "ATT_MODULE_CLT_FIND_BY_TYPE_VALUE_CFM", kName, nullptr},
    {0x0A, kModuleAtt, "ATT_MODULE_CLT_READ_BY_TYPE_IND", kName, nullptr},
    {0x0B, kModuleAtt, "ATT_MODULE_SRV_READ_BY_TYPE_IND", kName, nullptr},
    {0x0C, kModuleAtt, "ATT_MODULE_CLT_READ_BY_TYPE_CFM", kName, nullptr},
    {0x0D, kModuleAtt, "ATT_MODULE_SRV_FIND_INFO_IND", kName, nullptr},
    {0x0E, kModuleAtt, "ATT_MODULE_CLT_FIND_INFO_IND", kName, nullptr},
    {0x0F, kModuleAtt, "ATT_MODULE_CLT_FIND_INFO_CFM", kName, nullptr},
    {0x10, kModuleAtt, "ATT_MODULE_SRV_READ_IND", kName, nullptr},
    {0x11, kModuleAtt, "ATT_MODULE_CLT_READ_CFM", kName, nullptr},
    {0x12, kModuleAtt, "ATT_MODULE_SRV_READ_BY_GROUP_TYPE_IND", kName, nullptr},
    {0x13, kModuleAtt, "ATT_MODULE_CLT_READ_BY_GROUP_TYPE_IND", kName, nullptr},
    {0x14, kModuleAtt, "ATT_MODULE_CLT_READ_BY_GROUP_TYPE_CFM", kName, nullptr},
    {0x15, kModuleAtt, "ATT_MODULE_SRV_WRITE_IND", kName, nullptr},
    {0x16, kModuleAtt, "ATT_MODULE_CLT_WRITE_CFM", kName, nullptr},
    {0x17, kModuleAtt, "ATT_MODULE_SRV_READ_BLOB_IND", kName, nullptr},
    {0x18, kModuleAtt, "ATT_MODULE_CLT_READ_BLOB_CFM", kName, nullptr},
    {0x19, kModuleAtt, "ATT_MODULE_SRV_READ_MULTIPLE_IND", kName, nullptr},
    {0x1A, kModuleAtt, "ATT_MODULE_CLT_READ_MULTIPLE_CFM", kName, nullptr},
    {0x1B, kModuleAtt, "ATT_MODULE_SRV_PREPARE_WRITE_IND", kName, nullptr},
    {0x1C, kModuleAtt, "ATT_MODULE_CLT_PREPARE_WRITE_CFM", kName, nullptr},
    {0x1D, kModuleAtt, "ATT_MODULE_SRV_EXECUTE_WRITE_IND", kName, nullptr},
    {0x1E, kModuleAtt, "ATT_MODULE_CLT_EXECUTE_WRITE_CFM", kName, nullptr},
    {0x1F, kModuleAtt, "ATT_MODULE_CLT_HANDLE_VALUE_IND", kName, nullptr},
    {0x20, kModuleAtt, "ATT_MODULE_SRV_HANDLE_VALUE_CFM", kName, nullptr},
    {0x21, kModuleAtt, "ATT_MODULE_CLT_HANDLE_VALUE_NOTIFICATION", kName, nullptr},
    {0x22, kModuleAtt, "ATT_MODULE_SRV_WRITE_COMMAND_IND", kName, nullptr},
    {0x3B, kModuleAtt, "ATT_MODULE_CONNECT_BR_EDR_IND", kName, nullptr},
    {0x3C, kModuleAtt, "ATT_MODULE_CONNECT_BR_EDR_CFM", kName, nullptr},
    {0x3D, kModuleAtt, "ATT_MODULE_TRANSACTION_TIMEOUT_IND", kvlog::kError, &TransactionTimeoutCell},
    {0x3E, kModuleAtt, "ATT_MODULE_SRV_SIGNED_WRITE_COMMAND_IND", kName, nullptr},
    {0xFF, kModuleAtt, "ATT_MODULE_ERROR", kvlog::kError, &ErrorCell},
};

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
std::span<const EventOpRow> AttOpRows() { return kAttRows; }
}  // namespace events

int TestCaseHandler::attReceivedFromQueue(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    return RunStackFrame(kAttFrame, event, list, filterFlag);
}
