// The HCI dispatcher and its op-code table.
#include <algorithm>
#include <cstring>
#include <string>

#include "events/basic_pixit_context.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/stack_frame.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"

namespace {

// Level of the plain name lines in the table below. The HCI error row is the one that uses kError
// instead, so it stands out in the log.
constexpr int kName = kvlog::kDetail;

// ---- cells: the detail lines and actions of the HCI op codes ------------------

using Args = TestCaseHandler::CellArgs;
// What a cell returns when it has no verdict of its own. EncryptionChangeCell is the one cell here
// that returns something else.
constexpr int kGoOn = TestCaseHandler::kCellGoOn;

// Looked up from the handler on each use, so a cell keeps no log pointer beyond its own call.
LogHandlerInterface* Log(TestCaseHandler& handler) { return handler.Events().log; }

// The status at octet 4 through the stack's status texts.
std::string Status(const Args& args) { return events::TableText(args.statusTable, args.event.U8(4)); }

// Eight octets from first to first + 7 as one hexadecimal number, in that order.
std::string EightOctets(const StackEvent& event, std::size_t first) {
    std::string text = "0x";
    // "%.2X" pads each octet to two digits, so the text is "0x" plus 16 digits whatever the
    // values. Octets 01 02 00 00 00 00 00 0A give 0x010200000000000A; without the padding, zeros
    // would vanish and digits would shift.
    for (std::size_t i = 0; i < 8; ++i) text += formatStdString("%.2X", event.U8(first + i));
    return text;
}

// Serves the rows whose one interesting field is the status at octet 4, and is called by two
// larger cells for their first line. It only logs: a failing status does not change the result, so
// judging it is left to whoever waits for the event.
int StatusCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s", Status(args));
    return kGoOn;
}

// The status is logged first and the handler runs for every status, so the stack's link flags are
// cleared even when the event reports an error.
int DisconnectionCompleteCell(TestCaseHandler& handler, Args& args) {
    StatusCell(handler, args);
    handler.hciDisconnectionCompleteEventHandler(&args.event, args.list);
    return kGoOn;
}

// The peer of a new LE link becomes the handler's peer and the test
// context's IUT, whatever the status.
int LeConnectionCompleteCell(TestCaseHandler& handler, Args& args) {
    LogHandlerInterface* log = Log(handler);
    StatusCell(handler, args);
    // Zeroed first, then filled from octets 10 to 15. Octet 9 just before them is the address
    // type, read further down.
    uint8_t peer[TestCaseHandler::kPeerAddressLength] = {};
    args.event.Bytes(10, peer, sizeof peer);
    BasicPixitContext* context = handler.TestContextOrDefault();
    const uint8_t* iut = context->GetBdAddrIut();
    // An all-zero IUT address counts as not set yet. The first link then fills it in without an
    // error line.
    const bool iutKnown = std::any_of(iut, iut + 6, [](uint8_t octet) { return octet != 0; });
    // The mismatch is reported only for a known address, and not when the IUT uses resolvable
    // random addresses, since those change and a different peer address is then expected. The line
    // is a report and nothing more: the peer is taken over in either case.
    if (iutKnown && std::memcmp(iut, peer, sizeof peer) != 0 && !context->GetIutUseResolvableRandomAddress()) {
        // Both addresses are formatted before SetBdAddrIut below, because iut points at what the
        // context holds and the line has to show the old value.
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    "hciReceivedFromQueue() - the LE peer %s is not the IUT address %s; it becomes "
                                    "the IUT address.",
                                    events::AddressText(peer), events::AddressText(iut));
    }
    // Handler and context are set together so that later steps see one peer.
    // hciEncryptionChangeEventHandler, for example, takes the address whose key it deletes from
    // the context.
    handler.SetPeerAddress(peer);
    context->SetBdAddrIut(peer);
    // Type 1 marks the peer address as random and any other value as not random. The flag is
    // written on every connection, so a setting from an earlier peer does not linger.
    context->SetPeerAddrRandom(args.event.U8(9) == 1);
    return kGoOn;
}

// The eight feature octets are 5 to 12, directly after the status, and are printed in event order,
// so the leftmost two digits are octet 5. No handler is called: the features reach the log only.
int LmpFeaturesCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s, lmpFeatures = %s", Status(args),
                                         EightOctets(args.event, 5));
    return kGoOn;
}

// Same layout as LmpFeaturesCell, with the status at 4 and the features at 5 to 12; only the label
// in the log differs.
int LeFeaturesCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s, leFeatures = %s", Status(args),
                                         EightOctets(args.event, 5));
    return kGoOn;
}

// The packet length is a 16-bit value at octet 6, so octet 5 after the status is not read; the
// packet count is the single octet 8. The format widths match these sizes: 27 octets and 4 packets
// print as 0x001B and 0x04.
int LeBufferSizeCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(
        kvlog::kEngine, kvlog::kDetail,
        "HCI ? HCI_LE_READ_BUFFER_SIZE_COMPLETE_EVENT {status = %s, HC_LE_Data_Packet_Length = 0x%.4X, "
        "HC_Total_Num_LE_Data_Packets = 0x%.2X}",
        Status(args), args.event.U16(6), args.event.U8(8));
    return kGoOn;
}

// The 16-bit fields lie at even offsets 6, 10 and 12, and octets 5 and 9 are passed over. The
// synchronous length at 8 is one octet wide and is therefore printed with two digits, unlike its
// neighbours.
int BufferSizeCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(
        kvlog::kEngine, kvlog::kDetail,
        "HCI ? HCI_MODULE_READ_BUFFER_SIZE_COMPLETE_EVENT {status = %s, HC_ACL_Data_Packet_Length = 0x%.4X, "
        "HC_Synchronous_Data_Packet_Length = 0x%.2X, HC_Total_Num_ACL_Data_Packets = 0x%.4X, "
        "HC_Total_Num_Synchronous_Data_Packets = 0x%.4X}",
        Status(args), args.event.U16(6), args.event.U8(8), args.event.U16(10), args.event.U16(12));
    return kGoOn;
}

// The address at octets 5 to 10 is always logged, but the handler stores it in the test context
// only if the list holds a record waiting for this op code.
int ReadBdAddrCell(TestCaseHandler& handler, Args& args) {
    uint8_t address[6] = {};
    args.event.Bytes(5, address, sizeof address);
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s, bdAddress = %s", Status(args),
                                         events::AddressText(address));
    handler.hciReadBdAddrCompleteEventHandler(&args.event, args.list);
    return kGoOn;
}

// The count is 16 bits wide at octet 6; octet 5 is not read.
int KeysDeletedCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s, numKeysDeleted = 0x%.4X",
                                         Status(args), args.event.U16(6));
    return kGoOn;
}

// The HCI version at octet 5 is turned into text through the stack's table, while the LMP version
// at octet 8 stays a number. The handler then hands the same octet 5 to the waiting records, so
// log and record agree.
int LocalVersionCell(TestCaseHandler& handler, Args& args) {
    const ::stack::TextTable* versions = CStackInterface::GetInstance(handler.GetKey())->HCI_StrVersion();
    const StackEvent& e = args.event;
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                         "status = %s, hciVersion = %s, hciRevision = 0x%.4X, lmpVersion = 0x%.2X, "
                                         "manufacturerName = 0x%.4X, lmpSubversion = 0x%.4X",
                                         Status(args), events::TableText(versions, e.U8(5)), e.U16(6), e.U8(8),
                                         e.U16(10), e.U16(12));
    handler.hciReadLocalVersionInformationCompleteEventHandler(&args.event, args.list);
    return kGoOn;
}

// The handle sits at octet 6, not directly behind the status at 4. Nothing but logging happens
// here.
int AuthenticationCompleteCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "status = %s, connectionHandle = 0x%.4X",
                                         Status(args), args.event.U16(6));
    return kGoOn;
}

// This event's line has no status: the single value shown is the mode at octet 10, as text from
// the stack's table for this handler's key.
int PageScanModeCell(TestCaseHandler& handler, Args& args) {
    const ::stack::TextTable* modes =
        CStackInterface::GetInstance(handler.GetKey())->HCI_StrPage_scan_repetition_mode();
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "pageScanRepetitionMode = %s",
                                         events::TableText(modes, args.event.U8(10)));
    return kGoOn;
}

int LongTermKeyRequestCell(TestCaseHandler& handler, Args& args) {
    const StackEvent& e = args.event;
    std::string random = "0x";
    // Octets 13 down to 6, so the last octet is printed first: octets 6 to 13 holding 01 to 08
    // give 0x0807060504030201. EightOctets would print them the other way round. The counter is
    // signed because it runs downwards, hence the cast.
    for (int i = 13; i >= 6; --i) random += formatStdString("%.2X", e.U8(static_cast<std::size_t>(i)));
    Log(handler)->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                         "connectionHandle = 0x%.4X,randomNumber = %s,encryptedDiversifier = 0x%.4X",
                                         e.U16(4), random, e.U16(14));
    // The request is logged before the handler answers it. The handler gets no list, because it
    // declines on the connection handle and copies nothing into waiting records.
    handler.hciLeLongTermKeyRequestEventHandler(&args.event);
    return kGoOn;
}

// Logs the first report only: event type at 5, address type at 6, address at 7 to 12, data length
// at 13, data at 14 to 44, RSSI at 45. These are the 41 octets that hciLeAdReportEventHandler
// reads as report 0; further reports are left to that handler.
int AdvertisingReportCell(TestCaseHandler& handler, Args& args) {
    CStackInterface* stack = CStackInterface::GetInstance(handler.GetKey());
    const StackEvent& e = args.event;
    uint8_t address[6] = {};
    e.Bytes(7, address, sizeof address);
    std::string data = "0x";
    // All 31 data octets are printed whatever the length at octet 13 says. With a length of 3, the
    // digits after the first three octets are not part of the advertising data.
    for (std::size_t i = 14; i <= 44; ++i) data += formatStdString("%.2X", e.U8(i));
    Log(handler)->AppSetting_WriteVroLog(
        kvlog::kEngine, kvlog::kDetail,
        "HCI ? HCI_LE_ADVERTISING_REPORT_EVENT {numReports = 0x%.2X, eventType = %s, addressType = %s, "
        "address = %s, lengthData = 0x%.2X, data = %s, rssi = %d}",
        e.U8(4), events::TableText(stack->HCI_StrLeEventType(), e.U8(5)),
        events::TableText(stack->HCI_StrLeAddressType(), e.U8(6)), events::AddressText(address), e.U8(13), data,
        static_cast<int>(e.S8(45)));
    // Taken from the first report alone and written for each advertising event, before the handler
    // and independent of whether a step is waiting.
    handler.TestContextOrDefault()->SetPeerAddrRandom(e.U8(6) == 1);
    handler.hciLeAdReportEventHandler(&args.event, args.list);
    return kGoOn;
}

// The exit line comes before the handler, whose verdict ends the dispatch.
int EncryptionChangeCell(TestCaseHandler& handler, Args& args) {
    Log(handler)->WriteLine(kvlog::kEngine, kvlog::kExit, "hciReceivedFromQueue()");
    // The handler's result goes straight back instead of kGoOn: PASS, INCONC, or whatever a
    // restart of LE security returned.
    return handler.hciEncryptionChangeEventHandler(&args.event, args.list);
}

using H = TestCaseHandler;
using events::EventListCell;

// Every known HCI op code with its cell (none: the name line only).
const EventOpRow kHciRows[] = {
    {0x03, kModuleHci, "HCI_MODULE_CONNECTION_COMPLETE_EVENT", kName, &StatusCell},
    {0x05, kModuleHci, "HCI_MODULE_DISCONNECTION_COMPLETE_EVENT", kName, &DisconnectionCompleteCell},
    {0x06, kModuleHci, "HCI_MODULE_AUTHENTICATION_COMPLETE_EVENT", kName, &AuthenticationCompleteCell},
    {0x08, kModuleHci, "HCI_MODULE_ENCRYPTION_CHANGE_EVENT", kName, &EncryptionChangeCell},
    {0x13, kModuleHci, "HCI_MODULE_NUMBER_OF_COMPLETED_PACKETS_EVENT", kName, nullptr},
    {0x1B, kModuleHci, "HCI_MODULE_LE_LONG_TERM_KEY_REQUESTED_NEGATIVE_REPLY_COMPLETE_EVENT", kName, nullptr},
    {0x20, kModuleHci, "HCI_MODULE_PAGE_SCAN_REPETITION_MODE_CHANGE_EVENT", kName, &PageScanModeCell},
    {0x2E, kModuleHci, "HCI_MODULE_ENCRYPTION_KEY_REFRESH_COMPLETE_EVENT", kName, &EventListCell<&H::hciEncryptionKeyRefreshCompleteEventHandler>},
    {0x31, kModuleHci, "HCI_MODULE_IO_CAPABILITY_REQUEST_EVENT", kName, nullptr},
    {0x32, kModuleHci, "HCI_MODULE_IO_CAPABILITY_RESPONSE_EVENT", kName, nullptr},
    {0x3B, kModuleHci, "HCI_MODULE_WRITE_INQUIRY_MODE_COMPLETE_EVENT", kName, &StatusCell},
    {0x4E, kModuleHci, "HCI_MODULE_WRITE_EXTENDED_INQUIRY_RESPONSE_COMPLETE_EVENT", kName, &StatusCell},
    {0x50, kModuleHci, "HCI_MODULE_LE_CONNECTION_COMPLETE_EVENT", kName, &LeConnectionCompleteCell},
    {0x51, kModuleHci, "HCI_MODULE_LE_ADVERTISING_REPORT_EVENT", kName, &AdvertisingReportCell},
    {0x52, kModuleHci, "HCI_MODULE_LE_CONNECTION_UPDATE_COMPLETE_EVENT", kName, &StatusCell},
    {0x54, kModuleHci, "HCI_MODULE_LE_LONG_TERM_KEY_REQUEST_EVENT", kName, &LongTermKeyRequestCell},
    {0x56, kModuleHci, "HCI_MODULE_LE_ENCRYPT_COMPLETE_EVENT", kName, &EventListCell<&H::hciLeEncryptCompleteEventHandler>},
    {0x60, kModuleHci, "HCI_MODULE_RESET_COMPLETE_EVENT", kName, &StatusCell},
    {0x61, kModuleHci, "HCI_MODULE_READ_LOCAL_SUPPORTED_FEATURES_COMPLETE_EVENT", kName, &LmpFeaturesCell},
    {0x62, kModuleHci, "HCI_MODULE_SET_EVENT_MASK_COMPLETE_EVENT", kName, &StatusCell},
    {0x63, kModuleHci, "HCI_MODULE_LE_SET_EVENT_MASK_COMPLETE_EVENT", kName, &StatusCell},
    {0x64, kModuleHci, "HCI_MODULE_LE_READ_BUFFER_SIZE_COMPLETE_EVENT", kName, &LeBufferSizeCell},
    {0x65, kModuleHci, "HCI_MODULE_READ_BUFFER_SIZE_COMPLETE_EVENT", kName, &BufferSizeCell},
    {0x66, kModuleHci, "HCI_MODULE_LE_READ_LOCAL_SUPPORTED_FEATURES_COMPLETE_EVENT", kName, &LeFeaturesCell},
    {0x67, kModuleHci, "HCI_MODULE_READ_BD_ADDR_COMPLETE_EVENT", kName, &ReadBdAddrCell},
    {0x68, kModuleHci, "HCI_MODULE_WRITE_LE_HOST_SUPPORTED_COMPLETE_EVENT", kName, &StatusCell},
    {0x69, kModuleHci, "HCI_MODULE_WRITE_SIMPLE_PAIRING_MODE_COMPLETE_EVENT", kName, &StatusCell},
    {0x6A, kModuleHci, "HCI_MODULE_LE_CLEAR_WHITE_LIST_COMPLETE_EVENT", kName, &StatusCell},
    {0x6B, kModuleHci, "HCI_MODULE_LE_ADD_DEVICE_TO_WHITE_LIST_COMPLETE_EVENT", kName, &StatusCell},
    {0x6C, kModuleHci, "HCI_MODULE_LE_SET_SCAN_PARAMETERS_COMPLETE_EVENT", kName, &StatusCell},
    {0x6D, kModuleHci, "HCI_MODULE_LE_SET_SCAN_ENABLE_COMPLETE_EVENT", kName, &StatusCell},
    {0x6E, kModuleHci, "HCI_MODULE_LE_CREATE_CONNECTION_CANCEL_COMPLETE_EVENT", kName, &StatusCell},
    {0x6F, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISING_PARAMETERS_COMPLETE_EVENT", kName, &StatusCell},
    {0x70, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISING_DATA_COMPLETE_EVENT", kName, &StatusCell},
    {0x71, kModuleHci, "HCI_MODULE_LE_SET_SCAN_RESPONSE_DATA_COMPLETE_EVENT", kName, &StatusCell},
    {0x72, kModuleHci, "HCI_MODULE_LE_SET_ADVERTISE_ENABLE_COMMAND_COMPLETE_EVENT", kName, &StatusCell},
    {0x73, kModuleHci, "HCI_MODULE_WRITE_SCAN_ENABLE_COMPLETE_EVENT", kName, &StatusCell},
    {0x74, kModuleHci, "HCI_MODULE_WRITE_LOCAL_NAME_COMPLETE_EVENT", kName, &StatusCell},
    {0x75, kModuleHci, "HCI_MODULE_WRITE_CLASS_OF_DEVICE_COMPLETE_EVENT", kName, &StatusCell},
    {0x76, kModuleHci, "HCI_MODULE_DELETE_STORED_LINK_KEY_COMPLETE_EVENT", kName, &KeysDeletedCell},
    {0x77, kModuleHci, "HCI_MODULE_READ_LOCAL_VERSION_INFORMATION_COMPLETE_EVENT", kName, &LocalVersionCell},
    {0x78, kModuleHci, "HCI_MODULE_LE_RANDOM_COMPLETE_EVENT", kName, &EventListCell<&H::hciLeRandomCompleteEventHandler>},
    {0x79, kModuleHci, "HCI_MODULE_LE_SET_RANDOM_ADDRESS_COMPLETE_EVENT", kName, nullptr},
    {0x80, kModuleHci, "HCI_MODULE_LE_CREATE_CONNECTION_STATUS_EVENT", kName, &StatusCell},
    {0x81, kModuleHci, "HCI_MODULE_DISCONNECT_STATUS_EVENT", kName, &StatusCell},
    {0x82, kModuleHci, "HCI_MODULE_CREATE_CONNECTION_STATUS_EVENT", kName, &StatusCell},
    {0x83, kModuleHci, "HCI_MODULE_SET_CONNECTION_ENCRYPTION_STATUS_EVENT", kName, nullptr},
    {0x84, kModuleHci, "HCI_MODULE_LE_CONNECTION_UPDATE_STATUS_EVENT", kName, &StatusCell},
    {0x90, kModuleHci, "HCI_MODULE_SET_RESERVED_LT_ADDR_COMPLETE_EVENT", kName, nullptr},
    {0x91, kModuleHci, "HCI_MODULE_DELETE_RESERVED_LT_ADDR_COMPLETE_EVENT", kName, nullptr},
    {0x92, kModuleHci, "HCI_MODULE_READ_LOCAL_SUPPORTED_COMMANDS_COMPLETE_EVENT", kName, &EventListCell<&H::hciReadLocalSupportedCmdsCompleteEventHandler>},
    {0x93, kModuleHci, "HCI_MODULE_SET_CONNECTIONLESS_SLAVE_BROADCAST_DATA_COMPLETE_EVENT", kName, nullptr},
    {0x94, kModuleHci, "HCI_MODULE_SET_CONNECTIONLESS_SLAVE_BROADCAST_COMPLETE_EVENT", kName, nullptr},
    {0x95, kModuleHci, "HCI_MODULE_WRITE_SYNCHRONIZATION_TRAIN_PARAMETERS_COMPLETE_EVENT", kName, nullptr},
    {0x96, kModuleHci, "HCI_MODULE_TRUNCATED_PAGE_COMPLETE_EVENT", kName, nullptr},
    {0x97, kModuleHci, "HCI_MODULE_TRUNCATED_PAGE_CANCEL_COMPLETE_EVENT", kName, nullptr},
    {0xA1, kModuleHci, "HCI_MODULE_RAW_EVENT_IND", kName, &EventListCell<&H::hciRawEventIndHandler>},
    // The HCI error event has no handler: its text is not shown.
    {0xFF, kModuleHci, "HCI_MODULE_ERROR", kvlog::kError, nullptr},
};

// Binds the rows above to the log texts and switches that RunStackFrame works with.
// fetchStatusTable has to stay true, since Status() reads args.statusTable and nearly every cell
// logs a status through it.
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
// The span refers to the static table and owns nothing, so it stays valid for the whole run. Rows
// stand in ascending op-code order with no code listed twice; a new row should keep to that.
std::span<const EventOpRow> HciOpRows() { return kHciRows; }
}  // namespace events

// The whole dispatch runs in RunStackFrame; what is special to HCI is the frame alone. A new event
// therefore needs a row and perhaps a cell, but no change here.
int TestCaseHandler::hciReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kHciFrame, event, list, nullptr);
}
