// Definitions of the protocol-stack contract that both sides share: record
// sizes and pointer fields, the op codes the simulated controller and peer
// answer with, the stack-owned LE key list, the text tables and the entry
// layouts handed to the ATT server responses. No behaviour: the simulated
// stack includes this without linking the plug-in's code.
//
// Module ids are those of stack/event_records.h (ModuleId).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "stack/event_records.h"

namespace stack {

// ---- record sizes -------------------------------------------------------------
// Size of the scalar image of a stack event record per module. Offsets of
// every field are the byte offsets the records were laid out with; a pointer
// field takes kPointerFieldSize octets of the image, which stay zero: the
// pointed-to data is a block owned by the record (stack/stack_records.h).
inline constexpr std::size_t kPointerFieldSize = 4;
inline constexpr std::size_t kHciRecordSize = 256;   // room for 6 advertising reports and the 64 command octets
inline constexpr std::size_t kAttRecordSize = 20;
inline constexpr std::size_t kSecRecordSize = 80;    // SEC_LE and SEC
inline constexpr std::size_t kSdapRecordSize = 24;
inline constexpr std::size_t kL2capRecordSize = 16;
inline constexpr std::size_t kOtherRecordSize = 8;   // header and one pointer field (MMI, DB, EH)
inline constexpr std::size_t kMaxRecordSize = kHciRecordSize;
// Offset of the text pointer of the error form of every module.
inline constexpr std::size_t kErrorTextOffset = 4;

inline constexpr std::size_t RecordSize(uint8_t module) {
    switch (module) {
        case kModuleHci: return kHciRecordSize;
        case kModuleAtt: return kAttRecordSize;
        case kModuleSecLe:
        case kModuleSec: return kSecRecordSize;
        case kModuleSdap: return kSdapRecordSize;
        case kModuleL2cap: return kL2capRecordSize;
        default: return kOtherRecordSize;
    }
}

// The error op code of a module: 0xFE for SEC_LE, 0xFF for every other.
inline constexpr uint8_t ErrorOpCode(uint8_t module) { return module == kModuleSecLe ? kOpErrorSecLe : kOpError; }

inline constexpr bool IsValidModuleId(int module) { return module >= 0 && module < kModuleIdCount; }

// ---- the five stack queues ------------------------------------------------------
enum class StackQueue : int { kHci = 0, kAtt = 1, kSec = 2, kSdap = 3, kL2cap = 4 };
inline constexpr int kStackQueueCount = 5;

// The stack queue that carries events of a module; -1 for the modules whose
// events come from the plug-in's own queues (MMI, DB, EH) and for unknown ids.
inline constexpr int QueueOfModule(int module) {
    switch (module) {
        case kModuleHci: return static_cast<int>(StackQueue::kHci);
        case kModuleAtt: return static_cast<int>(StackQueue::kAtt);
        case kModuleSecLe:
        case kModuleSec: return static_cast<int>(StackQueue::kSec);
        case kModuleSdap: return static_cast<int>(StackQueue::kSdap);
        case kModuleL2cap: return static_cast<int>(StackQueue::kL2cap);
        default: return -1;
    }
}

// Slots of a module's handle pair (the address a *_HandleArray export returns).
inline constexpr int kHandleSecondEvent = 0;  // even wait slot: never signalled unless a test asks
inline constexpr int kHandleDataReady = 1;    // odd wait slot: manual reset, set while the queue holds events

// ---- op codes the simulated controller and peer answer with ----------------------
namespace hci_op {
inline constexpr uint8_t kConnectionComplete = 0x03;
inline constexpr uint8_t kDisconnectionComplete = 0x05;
inline constexpr uint8_t kEncryptionChange = 0x08;
inline constexpr uint8_t kLeLongTermKeyNegativeReplyComplete = 0x1B;
inline constexpr uint8_t kWriteInquiryModeComplete = 0x3B;
inline constexpr uint8_t kWriteExtendedInquiryResponseComplete = 0x4E;
inline constexpr uint8_t kLeConnectionComplete = 0x50;
inline constexpr uint8_t kLeAdvertisingReport = 0x51;
inline constexpr uint8_t kLeConnectionUpdateComplete = 0x52;
inline constexpr uint8_t kLeLongTermKeyRequest = 0x54;
inline constexpr uint8_t kLeEncryptComplete = 0x56;
inline constexpr uint8_t kResetComplete = 0x60;
inline constexpr uint8_t kSetEventMaskComplete = 0x62;
inline constexpr uint8_t kLeSetEventMaskComplete = 0x63;
inline constexpr uint8_t kReadBdAddrComplete = 0x67;
inline constexpr uint8_t kWriteLeHostSupportedComplete = 0x68;
inline constexpr uint8_t kWriteSimplePairingModeComplete = 0x69;
inline constexpr uint8_t kLeClearWhiteListComplete = 0x6A;
inline constexpr uint8_t kLeAddDeviceToWhiteListComplete = 0x6B;
inline constexpr uint8_t kLeSetScanParametersComplete = 0x6C;
inline constexpr uint8_t kLeSetScanEnableComplete = 0x6D;
inline constexpr uint8_t kLeSetAdvertisingParametersComplete = 0x6F;
inline constexpr uint8_t kLeSetAdvertisingDataComplete = 0x70;
inline constexpr uint8_t kLeSetScanResponseDataComplete = 0x71;
inline constexpr uint8_t kLeSetAdvertiseEnableComplete = 0x72;
inline constexpr uint8_t kWriteScanEnableComplete = 0x73;
inline constexpr uint8_t kWriteLocalNameComplete = 0x74;
inline constexpr uint8_t kWriteClassOfDeviceComplete = 0x75;
inline constexpr uint8_t kDeleteStoredLinkKeyComplete = 0x76;
inline constexpr uint8_t kReadLocalVersionInformationComplete = 0x77;
inline constexpr uint8_t kLeRandomComplete = 0x78;
inline constexpr uint8_t kLeSetRandomAddressComplete = 0x79;
inline constexpr uint8_t kSetReservedLtAddrComplete = 0x90;
inline constexpr uint8_t kDeleteReservedLtAddrComplete = 0x91;
inline constexpr uint8_t kReadLocalSupportedCommandsComplete = 0x92;
inline constexpr uint8_t kSetConnectionlessSlaveBroadcastDataComplete = 0x93;
inline constexpr uint8_t kSetConnectionlessSlaveBroadcastComplete = 0x94;
inline constexpr uint8_t kRawEventInd = 0xA1;
}  // namespace hci_op

namespace att_op {
inline constexpr uint8_t kConnectInd = 0x01;
inline constexpr uint8_t kConnectCfm = 0x02;
inline constexpr uint8_t kExchangeMtuInd = 0x03;
inline constexpr uint8_t kExchangeMtuCfm = 0x04;
inline constexpr uint8_t kDisconnectInd = 0x05;
inline constexpr uint8_t kDisconnectCfm = 0x06;
inline constexpr uint8_t kCltFindByTypeValueInd = 0x07;
inline constexpr uint8_t kSrvFindByTypeValueInd = 0x08;
inline constexpr uint8_t kCltFindByTypeValueCfm = 0x09;
inline constexpr uint8_t kCltReadByTypeInd = 0x0A;
inline constexpr uint8_t kSrvReadByTypeInd = 0x0B;
inline constexpr uint8_t kCltReadByTypeCfm = 0x0C;
inline constexpr uint8_t kSrvFindInfoInd = 0x0D;
inline constexpr uint8_t kCltFindInfoInd = 0x0E;
inline constexpr uint8_t kCltFindInfoCfm = 0x0F;
inline constexpr uint8_t kSrvReadInd = 0x10;
inline constexpr uint8_t kCltReadCfm = 0x11;
inline constexpr uint8_t kSrvReadByGroupTypeInd = 0x12;
inline constexpr uint8_t kCltReadByGroupTypeInd = 0x13;
inline constexpr uint8_t kCltReadByGroupTypeCfm = 0x14;
inline constexpr uint8_t kSrvWriteInd = 0x15;
inline constexpr uint8_t kCltWriteCfm = 0x16;
inline constexpr uint8_t kSrvReadBlobInd = 0x17;
inline constexpr uint8_t kCltReadBlobCfm = 0x18;
inline constexpr uint8_t kSrvReadMultipleInd = 0x19;
inline constexpr uint8_t kCltReadMultipleCfm = 0x1A;
inline constexpr uint8_t kSrvPrepareWriteInd = 0x1B;
inline constexpr uint8_t kCltPrepareWriteCfm = 0x1C;
inline constexpr uint8_t kSrvExecuteWriteInd = 0x1D;
inline constexpr uint8_t kCltExecuteWriteCfm = 0x1E;
inline constexpr uint8_t kCltHandleValueInd = 0x1F;
inline constexpr uint8_t kSrvHandleValueCfm = 0x20;
inline constexpr uint8_t kCltHandleValueNotification = 0x21;
inline constexpr uint8_t kSrvWriteCommandInd = 0x22;
inline constexpr uint8_t kConnectBrEdrInd = 0x3B;
inline constexpr uint8_t kConnectBrEdrCfm = 0x3C;
inline constexpr uint8_t kTransactionTimeoutInd = 0x3D;
inline constexpr uint8_t kSrvSignedWriteCommandInd = 0x3E;
}  // namespace att_op

// Byte offsets of the ATT record fields the trace, the ATT handlers and the
// simulated stack read and write ("block": a pointer field, its data a block
// of the record).
namespace att_field {
inline constexpr std::size_t kLcid = 4;                      // u16: 0x07, 0x09, 0x11, 0x18, 0x1A
inline constexpr std::size_t kHandleRangeBlock = 8;          // block: 0x07
inline constexpr std::size_t kFindByTypeValueResult = 6;     // u16: 0x09
inline constexpr std::size_t kFindByTypeValueErrorHandle = 8;  // u16: 0x09
inline constexpr std::size_t kRequestType = 10;              // u16: 0x08, the 16-bit attribute type
inline constexpr std::size_t kRequestValueLength = 12;       // u16: 0x08
inline constexpr std::size_t kRequestValue = 16;             // block: 0x08
inline constexpr std::size_t kTypeUuid = 8;                  // block: 0x0A, 0x13, the type UUID octets
inline constexpr std::size_t kTypeUuidLength = 12;           // u8: 0x0A, 0x13 (2 or 16)
inline constexpr std::size_t kEntryBlock = 16;               // block: 0x0A handle-value, 0x13 group entries
inline constexpr std::size_t kReadByTypeResult = 14;         // u16: 0x0C
inline constexpr std::size_t kReadByTypeHandle = 16;         // u16: 0x0C, the handle in error
inline constexpr std::size_t kInformationBlock = 8;          // block: 0x0E
inline constexpr std::size_t kReadValueLength = 6;           // u16: 0x11, 0x18, 0x1A
inline constexpr std::size_t kReadValue = 8;                 // block: 0x11, 0x18, 0x1A
inline constexpr std::size_t kReadResult = 12;               // u16: 0x11, 0x18, 0x1A
inline constexpr std::size_t kReadErrorHandle = 14;          // u16: 0x11, 0x18, 0x1A
inline constexpr std::size_t kHandleCount = 6;               // u16: 0x19
inline constexpr std::size_t kHandles = 8;                   // block: 0x19, u16 handles, low octet first
inline constexpr std::size_t kPartLength = 10;               // u16: 0x1C
inline constexpr std::size_t kPartValue = 12;                // block: 0x1C
inline constexpr std::size_t kPrepareWriteResult = 16;       // u16: 0x1C
inline constexpr std::size_t kWriteResult = 6;               // u16: 0x16, 0x1E
}  // namespace att_field

namespace sec_op {
// SEC_LE (module 3)
inline constexpr uint8_t kLeEncryptionKeyRequestInd = 0x01;
inline constexpr uint8_t kLePairRequestInd = 0x02;
inline constexpr uint8_t kLeKeyDistributionInd = 0x03;
inline constexpr uint8_t kLeKeyNotification = 0x04;
inline constexpr uint8_t kLePairingCompleteInd = 0x05;
inline constexpr uint8_t kLeLtkRemoveInd = 0x06;
inline constexpr uint8_t kLeLocalCsrkNotification = 0x07;
inline constexpr uint8_t kLeLongTermKeyRequestInd = 0x08;
inline constexpr uint8_t kLeLocalCsrkRequestInd = 0x09;
inline constexpr uint8_t kLeRemoteCsrkRequestInd = 0x0A;
inline constexpr uint8_t kLeRemoteCsrkNotification = 0x0B;
inline constexpr uint8_t kLeAccessCfm = 0x16;
// SEC (module 4)
inline constexpr uint8_t kLinkKeyRequestInd = 0x10;
inline constexpr uint8_t kPairingCompleteInd = 0x11;
inline constexpr uint8_t kLinkKeyNotification = 0x12;
inline constexpr uint8_t kConfirmationRequestInd = 0x13;
inline constexpr uint8_t kAuthorizationRequestInd = 0x14;
inline constexpr uint8_t kPinRequestInd = 0x15;
inline constexpr uint8_t kAccessCfm = 0x17;
inline constexpr uint8_t kLinkKeyRemoveInd = 0x18;
}  // namespace sec_op

namespace sdap_op {
inline constexpr uint8_t kServiceSearchRsp = 0x01;
inline constexpr uint8_t kSearchCompleteRsp = 0x02;
inline constexpr uint8_t kServiceAttributeRsp = 0x03;
inline constexpr uint8_t kRemoteDeviceRsp = 0x04;
inline constexpr uint8_t kEnumRemoteDeviceRsp = 0x05;
}  // namespace sdap_op

namespace l2cap_op {
inline constexpr uint8_t kLeConnectionUpdateInd = 0x17;
inline constexpr uint8_t kLeConnectionUpdateCfm = 0x18;
inline constexpr uint8_t kGroupCloseCfm = 0x1C;
inline constexpr uint8_t kGroupAddMemberCfm = 0x1D;
inline constexpr uint8_t kGroupRemoveMemberCfm = 0x1E;
inline constexpr uint8_t kCnlDataInd = 0x1F;
}  // namespace l2cap_op

// ATT result code of a successful procedure.
inline constexpr uint16_t kAttResultOk = 0x0100;

// ---- stack-owned data handed across ------------------------------------------------

// One bonded LE device's keys, 80 octets, the layout shared with the stack.
struct LeSecurityInfo {
    uint8_t PeerAddress[6];
    uint8_t PeerAddressType;
    uint8_t KeyType;
    uint8_t KeyDist;
    uint8_t EncryptionKeySize;
    uint8_t ltk[16];
    uint16_t ediv;
    uint8_t RandValue[8];
    uint8_t irk[16];
    uint8_t IdAddress[6];
    uint8_t IdAddressType;
    uint8_t csrk[16];
    uint8_t padding;
    uint32_t RoleofKeys;
};
static_assert(sizeof(LeSecurityInfo) == 80);
static_assert(offsetof(LeSecurityInfo, ediv) == 26);
static_assert(offsetof(LeSecurityInfo, RandValue) == 28);
static_assert(offsetof(LeSecurityInfo, irk) == 36);
static_assert(offsetof(LeSecurityInfo, IdAddress) == 52);
static_assert(offsetof(LeSecurityInfo, csrk) == 59);
static_assert(offsetof(LeSecurityInfo, RoleofKeys) == 76);

// The stack's LE key list (SEC_LE_SecurityInformationList): the stack owns
// the list; entries are made with new and released with delete by whichever
// side removes them (one heap). The list is used from the test-case thread.
using LeSecurityList = std::list<LeSecurityInfo*>;

// A text table of the stack (HCI_StrError and the like) with its length, so
// that a raw value beyond the table's end is recognised. Owned by the stack;
// valid while the stack is loaded.
struct TextTable {
    const std::string* texts;
    std::size_t count;
    // The text at index, or null when the index lies beyond the table.
    const std::string* At(std::size_t index) const { return index < count ? &texts[index] : nullptr; }
};

// Entries handed to the ATT server responses (caller-owned for the call).
struct AttFindInfoEntry {          // ATT_srvFindInfoRsp
    uint16_t handle;
    const uint8_t* uuid;           // 2 or 16 octets by the format
};
struct AttHandleRangeEntry {       // ATT_srvFindByTypeValueRsp
    uint16_t foundHandle;
    uint16_t groupEndHandle;
};
struct AttHandleValueEntry {       // ATT_srvReadByTypeRsp
    uint16_t handle;
    const uint8_t* value;          // entry length less 2 octets
};
struct AttGroupValueEntry {        // ATT_srvReadByGroupTypeRsp
    uint16_t startHandle;
    uint16_t endHandle;
    const uint8_t* value;          // entry length less 4 octets
};

// A callback registered with the stack (indication, notification,
// disconnection complete); the stack calls it with the signature the
// registrant and the stack agree on.
using StackCallbackFn = void (*)();

}  // namespace stack
