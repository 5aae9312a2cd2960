// The HCI dispatcher and its op-code table.
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"

namespace {

constexpr int kName = kvlog::kDetail;

// Every known HCI op code; cells are filled where the op code has detail
// lines or a handler.
const EventOpRow kHciRows[] = {
    {0x03, kModuleHci, "HCI_MODULE_CONNECTION_COMPLETE_EVENT", kName, nullptr},
    {0x05, kModuleHci, "HCI_MODULE_DISCONNECTION_COMPLETE_EVENT", kName, nullptr},
    {0x06, kModuleHci, "HCI_MODULE_AUTHENTICATION_COMPLETE_EVENT", kName, nullptr},
    {0x08, kModuleHci, "HCI_MODULE_ENCRYPTION_CHANGE_EVENT", kName, nullptr},
    {0x13, kModuleHci, "HCI_MODULE_NUMBER_OF_COMPLETED_PACKETS_EVENT", kName, nullptr},
    {0x1B, kModuleHci, "HCI_MODULE_LE_LONG_TERM_KEY_REQUESTED_NEGATIVE_REPLY_COMPLETE_EVENT", kName, nullptr},
    {0x20, kModuleHci, "HCI_MODULE_PAGE_SCAN_REPETITION_MODE_CHANGE_EVENT", kName, nullptr},
    {0x2E, kModuleHci, "HCI_MODULE_ENCRYPTION_KEY_REFRESH_COMPLETE_EVENT", kName, nullptr},
    {0x31, kModuleHci, "HCI_MODULE_IO_CAPABILITY_REQUEST_EVENT", kName, nullptr},
    {0x32, kModuleHci, "HCI_MODULE_IO_CAPABILITY_RESPONSE_EVENT", kName, nullptr},
    {0x3B, kModuleHci, "HCI_MODULE_WRITE_INQUIRY_MODE_COMPLETE_EVENT", kName, nullptr},
    {0x4E, kModuleHci, "HCI_MODULE_WRITE_EXTENDED_INQUIRY_RESPONSE_COMPLETE_EVENT", kName, nullptr},
    {0x50, kModuleHci, "HCI_MODULE_LE_CONNECTION_COMPLETE_EVENT", kName, nullptr},
    {0x51, kModuleHci, "HCI_MODULE_LE_ADVERTISING_REPORT_EVENT", kName, nullptr},
    {0x52, kModuleHci, "HCI_MODULE_LE_CONNECTION_UPDATE_COMPLETE_EVENT", kName, nullptr},
    {0x54, kModuleHci, "HCI_MODULE_LE_LONG_TERM_KEY_REQUEST_EVENT", kName, nullptr},
    {0x56, kModuleHci, "HCI_MODULE_LE_ENCRYPT_COMPLETE_EVENT", kName, nullptr},
    {0x60, kModuleHci, "HCI_MODULE_RESET_COMPLETE_EVENT", kName, nullptr},
    {0x61, kModuleHci, "HCI_MODULE_READ_LOCAL_SUPPORTED_FEATURES_COMPLETE_EVENT", kName, nullptr},
    {0x62, kModuleHci, "HCI_MODULE_SET_EVENT_MASK_COMPLETE_EVENT", kName, nullptr},
    {0x63, kModuleHci, "HCI_MODULE_LE_SET_EVENT_MASK_COMPLETE_EVENT", kName, nullptr},
    {0x64, kModuleHci, "HCI_MODULE_LE_READ_BUFFER_SIZE_COMPLETE_EVENT", kName, nullptr},
    {0x65, kModuleHci, "HCI_MODULE_READ_BUFFER_SIZE_COMPLETE_EVENT", kName, nullptr},
    {0x66, kModuleHci, "HCI_MODULE_LE_READ_LOCAL_SUPPORTED_FEATURES_COMPLETE_EVENT", kName, nullptr},
    {0x67, kModuleHci, "HCI_MODULE_READ_BD_ADDR_COMPLETE_EVENT", kName, nullptr},
    {0x68, kModuleHci, "HCI_MODULE_WRITE_LE_HOST_SUPPORTED_COMPLETE_EVENT", kName, nullptr},
    {0x69, kModuleHci, "HCI_MODULE_WRITE_SIMPLE_PAIRING_MODE_COMPLETE_EVENT", kName, nullptr},
    {0x6A, kModuleHci, "HCI_MODULE_LE_CLEAR_WHITE_LIST_COMPLETE_EVENT", kName, nullptr},
    {0x6B, kModuleHci, "HCI_MODULE_LE_ADD_DEVICE_TO_WHITE_LIST_COMPLETE_EVENT", kName, nullptr},
    {0x6C, kModuleHci, "HCI_MODULE_LE_SET_SCAN_PARAMETERS_COMPLETE_EVENT", kName, nullptr},
    {0x6D, kModuleHci, "HCI_MODULE_LE_SET_SCAN_ENABLE_COMPLETE_EVENT", kName, nullptr},
    {0x6E, kModuleHci, "HCI_MODULE_LE_CREATE_CONNECTION_CANCEL_COMPLETE_EVENT", kName, nullptr},
    {0x6F, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISING_PARAMETERS_COMPLETE_EVENT", kName, nullptr},
    {0x70, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISING_DATA_COMPLETE_EVENT", kName, nullptr},
    {0x71, kModuleHci, "HCI_MODULE_LE_SET_SCAN_RESPONSE_DATA_COMPLETE_EVENT", kName, nullptr},
    {0x72, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISE_ENABLE_COMMAND_COMPLETE_EVENT", kName, nullptr},
    {0x73, kModuleHci, "HCI_MODULE_WRITE_SCAN_ENABLE_COMPLETE_EVENT", kName, nullptr},
    {0x74, kModuleHci, "HCI_MODULE_WRITE_LOCAL_NAME_COMPLETE_EVENT", kName, nullptr},
    {0x75, kModuleHci, "HCI_MODULE_WRITE_CLASS_OF_DEVICE_COMPLETE_EVENT", kName, nullptr},
    {0x76, kModuleHci, "HCI_MODULE_DELETE_STORED_LINK_KEY_COMPLETE_EVENT", kName, nullptr},
    {0x77, kModuleHci, "HCI_MODULE_READ_LOCAL_VERSION_INFORMATION_COMPLETE_EVENT", kName, nullptr},
    {0x78, kModuleHci, "HCI_MODULE_LE_RANDOM_COMPLETE_EVENT", kName, nullptr},
    {0x79, kModuleHci, "HCI_MODULE_LE_SET_RANDOM_ADDRESS_COMPLETE_EVENT", kName, nullptr},
    {0x80, kModuleHci, "HCI_MODULE_LE_CREATE_CONNECTION_STATUS_EVENT", kName, nullptr},
    {0x81, kModuleHci, "HCI_MODULE_DISCONNECT_STATUS_EVENT", kName, nullptr},
    {0x82, kModuleHci, "HCI_MODULE_CREATE_CONNECTION_STATUS_EVENT", kName, nullptr},
    {0x83, kModuleHci, "HCI_MODULE_SET_CONNECTION_ENCRYPTION_STATUS_EVENT", kName, nullptr},
    {0x84, kModuleHci, "HCI_MODULE_LE_CONNECTION_UPDATE_STATUS_EVENT", kName, nullptr},
    {0x90, kModuleHci, "HCI_MODULE_SET_RESERVED_LT_ADDR_COMPLETE_EVENT", kName, nullptr},
    {0x91, kModuleHci, "HCI_MODULE_DELETE_RESERVED_LT_ADDR_COMPLETE_EVENT", kName, nullptr},
    {0x92, kModuleHci, "HCI_MODULE_READ_LOCAL_SUPPORTED_COMMANDS_COMPLETE_EVENT", kName, nullptr},
    {0x93, kModuleHci, "HCI_MODULE_SET_CONNECTIONLESS_SLAVE_BROADCAST_DATA_COMPLETE_EVENT", kName, nullptr},
    {0x94, kModuleHci, "HCI_MODULE_SET_CONNECTIONLESS_SLAVE_BROADCAST_COMPLETE_EVENT", kName, nullptr},
    {0x95, kModuleHci, "HCI_MODULE_WRITE_SYNCHRONIZATION_TRAIN_PARAMETERS_COMPLETE_EVENT", kName, nullptr},
    {0x96, kModuleHci, "HCI_MODULE_TRUNCATED_PAGE_COMPLETE_EVENT", kName, nullptr},
    {0x97, kModuleHci, "HCI_MODULE_TRUNCATED_PAGE_CANCEL_COMPLETE_EVENT", kName, nullptr},
    {0xA1, kModuleHci, "HCI_MODULE_RAW_EVENT_IND", kName, nullptr},
    // The HCI error event has no handler: its text is not shown.
    {0xFF, kModuleHci, "HCI_MODULE_ERROR", kvlog::kError, nullptr},
};

const TestCaseHandler::StackFrame kHciFrame = {
    kHciRows,
    "hciReceivedFromQueue(), op_code = 0x%.2X",
    true,
    "hciReceivedFromQueue()",
    /*exitOnPass=*/true,
    /*exitOnError=*/false,
    "Invalid message received in HCI module.",
    /*fetchStatusTable=*/true,
};

}  // namespace

namespace events {
std::span<const EventOpRow> HciOpRows() { return kHciRows; }
}  // namespace events

int TestCaseHandler::hciReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kHciFrame, event, list, nullptr);
}
