// The SEC dispatcher (SEC_LE and SEC events share one queue; their op codes
// do not overlap, so the op code alone decides) and its op-code table.
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"

namespace {

constexpr int kName = kvlog::kDetail;

// The handlers' results are not looked at, except the key distribution's
// verdict, returned at once.
int KeyDistributionCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    // Passes on PASS, or INCONC when no random octets could be drawn for the keys. The address of
    // args.event is never null, so the handler's null check does not apply on this path.
    return handler.secKeyDistributionIndHandler(&args.event);
}

// This handler takes no event, so it has its own cell. The grant has no influence on the verdict:
// the cell tells the frame to go on.
int AuthorizationCell(TestCaseHandler& handler, TestCaseHandler::CellArgs&) {
    handler.secAuthorizationRequestIndHandler();
    return TestCaseHandler::kCellGoOn;
}

using H = TestCaseHandler;
using events::ErrorCell;
using events::EventCell;
using events::EventListCell;

// Each row holds an op code, its module, the name, a log level and the cell to run; nullptr marks
// an event that is known by name but has no handler. An op code may stand here only once. The
// module cannot be told from the range: 0x16 is an LE event among the BR/EDR ones.
const EventOpRow kSecRows[] = {
    {0x01, kModuleSecLe, "SEC_LE_MODULE_ENCRYPTION_KEY_REQUEST_IND", kName, &EventCell<&H::secEncryptionKeyRequestIndHandler>},
    {0x02, kModuleSecLe, "SEC_LE_MODULE_PAIR_REQUEST_IND", kName, &EventCell<&H::secPairRequestIndHandler>},
    {0x03, kModuleSecLe, "SEC_LE_MODULE_KEY_DISTRIBUTION_IND", kName, &KeyDistributionCell},
    {0x04, kModuleSecLe, "SEC_LE_MODULE_KEY_NOTIFICATION", kName, nullptr},
    {0x05, kModuleSecLe, "SEC_LE_MODULE_PAIRING_COMPLETE_IND", kName, nullptr},
    {0x06, kModuleSecLe, "SEC_LE_MODULE_LTK_REMOVE_IND", kName, &EventCell<&H::secLtkRemoveIndHandler>},
    {0x07, kModuleSecLe, "SEC_LE_MODULE_LOCAL_CSRK_NOTIFICATION", kName, nullptr},
    {0x08, kModuleSecLe, "SEC_LE_MODULE_LONG_TERM_KEY_REQUEST_IND", kName, &EventCell<&H::secLongTermKeyRequestIndHandler>},
    {0x09, kModuleSecLe, "SEC_LE_MODULE_LOCAL_CSRK_REQUEST_IND", kName, &EventCell<&H::secLocalCsrkRequestIndHandler>},
    {0x0A, kModuleSecLe, "SEC_LE_MODULE_REMOTE_CSRK_REQUEST_IND", kName, &EventCell<&H::secRemoteCsrkRequestIndHandler>},
    {0x0B, kModuleSecLe, "SEC_LE_MODULE_REMOTE_CSRK_NOTIFICATION", kName, nullptr},
    {0x10, kModuleSec, "SEC_MODULE_LINK_KEY_REQUEST_IND", kName, &EventCell<&H::secLinkKeyRequestIndHandler>},
    {0x11, kModuleSec, "SEC_MODULE_PAIRING_COMPLETE_IND", kName, nullptr},
    {0x12, kModuleSec, "SEC_MODULE_LINK_KEY_NOTIFICATION", kName, &EventCell<&H::secLinkKeyNotificationHandler>},
    {0x13, kModuleSec, "SEC_MODULE_CONFIRMATION_REQUEST_IND", kName, &EventCell<&H::secConfirmationRequestIndHandler>},
    {0x14, kModuleSec, "SEC_MODULE_AUTHORIZATION_REQUEST_IND", kName, &AuthorizationCell},
    {0x15, kModuleSec, "SEC_MODULE_PIN_REQUEST_IND", kName, &EventCell<&H::secPinRequestIndHandler>},
    {0x16, kModuleSecLe, "SEC_LE_MODULE_ACCESS_CFM", kName, &EventListCell<&H::secLeAccessCfmHandler>},
    {0x17, kModuleSec, "SEC_MODULE_ACCESS_CFM", kName, &EventListCell<&H::secAccessCfmHandler>},
    {0x18, kModuleSec, "SEC_MODULE_LINK_KEY_REMOVE_IND", kName, &EventCell<&H::secLinkKeyRemoveIndHandler>},
    {0xFE, kModuleSecLe, "SEC_LE_MODULE_ERROR", kvlog::kError, &ErrorCell<&H::secLeErrorHandler>},
    {0xFF, kModuleSec, "SEC_MODULE_ERROR", kvlog::kError, &ErrorCell<&H::secErrorHandler>},
};

// The members are set by position and must keep the order of StackFrame; a swap of two booleans
// would still compile.
const TestCaseHandler::StackFrame kSecFrame = {
    kSecRows,
    "secReceivedFromQueue(), op_code = 0x%.2X",
    true,
    "secReceivedFromQueue()",
    /*exitOnPass=*/true,
    /*exitOnError=*/true,
    "Invalid message received in SEC module.",
    /*fetchStatusTable=*/false,
};

}  // namespace

namespace events {
// The span only points at the table, which lives as long as the program, so callers may keep it.
std::span<const EventOpRow> SecOpRows() { return kSecRows; }
}  // namespace events

// The list is meant for the rows built with EventListCell, the two access confirmations, which
// store their result in the waiting entries.
int TestCaseHandler::secReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kSecFrame, event, list, nullptr);
}
