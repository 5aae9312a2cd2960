// The service-discovery (SDAP) and L2CAP dispatchers and their op-code tables.
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"

namespace {

// The log level that ordinary rows of both tables carry; the two error rows carry kError instead.
constexpr int kName = kvlog::kDetail;

using H = TestCaseHandler;
using events::ErrorCell;
using events::EventListCell;

// Each row ties an op code to its module, the name to log, the level of that line and a handler
// cell. The search-complete row has nullptr, so its event is named but has no handler here.
const EventOpRow kSdapRows[] = {
    {0x01, kModuleSdap, "SDAP_MODULE_SERVICE_SEARCH_RSP", kName, &EventListCell<&H::sdapServiceSearchRspHandler>},
    {0x02, kModuleSdap, "SDAP_MODULE_SEARCH_COMPLETE_RSP", kName, nullptr},
    {0x03, kModuleSdap, "SDAP_MODULE_SERVICE_ATTRIBUTE_RSP", kName, &EventListCell<&H::sdapServiceAttributeRspHandler>},
    {0x04, kModuleSdap, "SDAP_REMOTE_DEVICE_RSP", kName, &EventListCell<&H::sdapRemoteDeviceRspHandler>},
    {0x05, kModuleSdap, "SDAP_MODULE_ENUM_REMOTE_DEVICE_RSP", kName, &EventListCell<&H::sdapEnumRemoteDeviceRspHandler>},
    {0xFF, kModuleSdap, "SDAP_MODULE_ERROR", kvlog::kError, &ErrorCell<&H::sdapErrorHandler>},
};

// The op codes have gaps (0x18 is followed by 0x1C), so a row is identified by its first field and
// not by its index. The update confirmation has a name but no handler.
const EventOpRow kL2capRows[] = {
    {0x17, kModuleL2cap, "L2CAP_MODULE_LE_CONNECTION_UPDATE_IND", kName, &EventListCell<&H::l2capLeConnectionUpdateIndHandler>},
    {0x18, kModuleL2cap, "L2CAP_MODULE_LE_CONNECTION_UPDATE_CFM", kName, nullptr},
    {0x1C, kModuleL2cap, "L2CAP_MODULE_GROUP_CLOSE_CFM", kName, &EventListCell<&H::l2capGroupCloseCfmHandler>},
    {0x1D, kModuleL2cap, "L2CAP_MODULE_GROUP_ADD_MEMBER_CFM", kName, &EventListCell<&H::l2capGroupAddMemerCfmHandler>},
    {0x1E, kModuleL2cap, "L2CAP_MODULE_GROUP_REMOVE_MEMBER_CFM", kName, &EventListCell<&H::l2capGroupRemoveMemerCfmHandler>},
    {0x1F, kModuleL2cap, "L2CAP_MODULE_CNL_DATA_IND", kName, &EventListCell<&H::l2capClnDataHandler>},
    {0xFF, kModuleL2cap, "L2CAP_MODULE_ERROR", kvlog::kError, &ErrorCell<&H::l2capErrorHandler>},
};

// Both exit flags are off here, whereas the L2CAP frame turns both on; keep that difference when
// editing one frame after the other.
const TestCaseHandler::StackFrame kSdapFrame = {
    kSdapRows,
    "sdapReceivedFromQueue()",
    false,
    "sdapReceivedFromQueue()",
    /*exitOnPass=*/false,
    /*exitOnError=*/false,
    "Invalid message received in SDAP module.",
    /*fetchStatusTable=*/false,
};

const TestCaseHandler::StackFrame kL2capFrame = {
    kL2capRows,
    "l2capReceivedFromQueue()",
    false,
    "l2capReceivedFromQueue()",
    /*exitOnPass=*/true,
    /*exitOnError=*/true,
    "Invalid message received in L2CAP module.",
    /*fetchStatusTable=*/false,
};

}  // namespace

namespace events {
// The span refers to a namespace-scope array, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const EventOpRow> SdapOpRows() { return kSdapRows; }
std::span<const EventOpRow> L2capOpRows() { return kL2capRows; }
}  // namespace events

// The frame holds all that sets this dispatcher apart from the L2CAP one; both run through the
// same routine.
int TestCaseHandler::sdapReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kSdapFrame, event, list, nullptr);
}

int TestCaseHandler::l2capReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kL2capFrame, event, list, nullptr);
}
