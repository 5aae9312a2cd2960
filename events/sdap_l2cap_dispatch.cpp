// The service-discovery (SDAP) and L2CAP dispatchers and their op-code tables.
#include "events/stack_frame.h"
#include "platform/common/log_handler.h"

namespace {

constexpr int kName = kvlog::kDetail;

using Args = TestCaseHandler::CellArgs;
constexpr int kGoOn = TestCaseHandler::kCellGoOn;

int ServiceSearchCell(TestCaseHandler& handler, Args& args) {
    handler.sdapServiceSearchRspHandler(&args.event, args.list);
    return kGoOn;
}
int ServiceAttributeCell(TestCaseHandler& handler, Args& args) {
    handler.sdapServiceAttributeRspHandler(&args.event, args.list);
    return kGoOn;
}
int RemoteDeviceCell(TestCaseHandler& handler, Args& args) {
    handler.sdapRemoteDeviceRspHandler(&args.event, args.list);
    return kGoOn;
}
int EnumRemoteDeviceCell(TestCaseHandler& handler, Args& args) {
    handler.sdapEnumRemoteDeviceRspHandler(&args.event, args.list);
    return kGoOn;
}
int ConnectionUpdateCell(TestCaseHandler& handler, Args& args) {
    handler.l2capLeConnectionUpdateIndHandler(&args.event, args.list);
    return kGoOn;
}
int GroupCloseCell(TestCaseHandler& handler, Args& args) {
    handler.l2capGroupCloseCfmHandler(&args.event, args.list);
    return kGoOn;
}
int GroupAddMemberCell(TestCaseHandler& handler, Args& args) {
    handler.l2capGroupAddMemerCfmHandler(&args.event, args.list);
    return kGoOn;
}
int GroupRemoveMemberCell(TestCaseHandler& handler, Args& args) {
    handler.l2capGroupRemoveMemerCfmHandler(&args.event, args.list);
    return kGoOn;
}
int ConnectionlessDataCell(TestCaseHandler& handler, Args& args) {
    handler.l2capClnDataHandler(&args.event, args.list);
    return kGoOn;
}

int SdapErrorCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    handler.sdapErrorHandler(&args.event);
    return TestCaseHandler::kCellGoOn;
}

int L2capErrorCell(TestCaseHandler& handler, TestCaseHandler::CellArgs& args) {
    handler.l2capErrorHandler(&args.event);
    return TestCaseHandler::kCellGoOn;
}

const EventOpRow kSdapRows[] = {
    {0x01, kModuleSdap, "SDAP_MODULE_SERVICE_SEARCH_RSP", kName, &ServiceSearchCell},
    {0x02, kModuleSdap, "SDAP_MODULE_SEARCH_COMPLETE_RSP", kName, nullptr},
    {0x03, kModuleSdap, "SDAP_MODULE_SERVICE_ATTRIBUTE_RSP", kName, &ServiceAttributeCell},
    {0x04, kModuleSdap, "SDAP_REMOTE_DEVICE_RSP", kName, &RemoteDeviceCell},
    {0x05, kModuleSdap, "SDAP_MODULE_ENUM_REMOTE_DEVICE_RSP", kName, &EnumRemoteDeviceCell},
    {0xFF, kModuleSdap, "SDAP_MODULE_ERROR", kvlog::kError, &SdapErrorCell},
};

const EventOpRow kL2capRows[] = {
    {0x17, kModuleL2cap, "L2CAP_MODULE_LE_CONNECTION_UPDATE_IND", kName, &ConnectionUpdateCell},
    {0x18, kModuleL2cap, "L2CAP_MODULE_LE_CONNECTION_UPDATE_CFM", kName, nullptr},
    {0x1C, kModuleL2cap, "L2CAP_MODULE_GROUP_CLOSE_CFM", kName, &GroupCloseCell},
    {0x1D, kModuleL2cap, "L2CAP_MODULE_GROUP_ADD_MEMBER_CFM", kName, &GroupAddMemberCell},
    {0x1E, kModuleL2cap, "L2CAP_MODULE_GROUP_REMOVE_MEMBER_CFM", kName, &GroupRemoveMemberCell},
    {0x1F, kModuleL2cap, "L2CAP_MODULE_CNL_DATA_IND", kName, &ConnectionlessDataCell},
    {0xFF, kModuleL2cap, "L2CAP_MODULE_ERROR", kvlog::kError, &L2capErrorCell},
};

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
std::span<const EventOpRow> SdapOpRows() { return kSdapRows; }
std::span<const EventOpRow> L2capOpRows() { return kL2capRows; }
}  // namespace events

int TestCaseHandler::sdapReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kSdapFrame, event, list, nullptr);
}

int TestCaseHandler::l2capReceivedFromQueue(StackEvent* event, ExpectedEventList* list) {
    return RunStackFrame(kL2capFrame, event, list, nullptr);
}
