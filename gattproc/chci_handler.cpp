// ChciHandler: the registry, reset and BR/EDR set-up.
#include "gattproc/chci_handler.h"

#include <cstring>
#include <map>
#include <mutex>

#include "gattproc/advertising_defaults.h"
#include "gattproc/chci_hci_sequence.h"
#include "gattproc/chci_support.h"
#include "gattproc/gattproc_log.h"
#include "platform/common/format_std_string.h"
#include "runtime/pics_pixit_processor.h"

namespace {

using gattproc::HciSequence;
using gattproc::Log;
namespace logcat = gattproc::logcat;
namespace op = ::stack::hci_op;

// One handler per name. The lock covers both the lookup and the insertion, so two threads asking
// for the same new name get the same handler.
struct Registry {
    std::mutex lock;
    std::map<std::string, ChciHandler*> handlers;
};

Registry& TheRegistry() {
    // Allocated and not destroyed at exit, so handlers stay reachable even from destructors of
    // static objects. The language makes this first initialisation thread-safe.
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

constexpr uint8_t kEventMask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
constexpr uint8_t kLeEventMask[8] = {0x1F, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDefaultClassOfDevice[3] = {0x10, 0x01, 0x04};
constexpr uint8_t kScanEnableInquiryAndPage = 3;
// Modes 0, 1 and 2 are accepted by WriteInquiryMode.
constexpr uint8_t kMaxInquiryMode = 2;
// The Flags structure of BR/EDR advertising: LE General Discoverable,
// simultaneous LE and BR/EDR.
constexpr uint8_t kBrEdrFlags[3] = {0x02, 0x01, 0x0A};
// The copy in ReadLocalSupportedCommands starts at the offset below, so that offset plus the
// number of octets copied must not exceed this size: from octet 5 at most 65 can be taken.
constexpr std::size_t kSupportedCommandsBuffer = 70;
constexpr std::size_t kSupportedCommandsOffset = 5;

}  // namespace

ChciHandler* ChciHandler::GetInstance(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // A reference to the map's own slot. A name not seen before gets a null entry, and the
    // assignment below stores the new handler straight into the map.
    ChciHandler*& handler = registry.handlers[name];
    // The constructor runs with the registry locked, and the mutex is not recursive: nothing it
    // calls may come back to this GetInstance, or the thread would block itself.
    if (handler == nullptr) handler = new ChciHandler(name);
    return handler;
}

// The test case handler is looked up once, under the same name, and kept; that name also selects
// the stack and the PIXIT values later on.
ChciHandler::ChciHandler(const std::string& name) : m_TestCaseHandler(TestCaseHandler::GetInstance(name)), m_Name(name) {}

// A context set on this handler takes precedence. Otherwise the test case handler is asked on each
// call and the answer is not stored, so callers that need one consistent context keep the pointer
// locally.
BasicPixitContext* ChciHandler::Context() const {
    return m_Context != nullptr ? m_Context : m_TestCaseHandler->TestContextOrDefault();
}

// Brings the controller to a known state: reset, event mask, version check, address, LE set-up
// where wanted, simple pairing. The sequence object carries the verdict from step to step, so most
// results are not tested here.
int ChciHandler::Init(int transport) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "ChciHandler::Init");
    HciSequence hci(*this);
    uint8_t version = 0;
    // Has to be first: a reset returns the controller to its defaults and would undo the masks and
    // modes written below.
    hci.Step([](CStackInterface* s) { return s->HCI_Reset(); }, op::kResetComplete);
    hci.Step([](CStackInterface* s) { return s->HCI_setEventMask(kEventMask); }, op::kSetEventMaskComplete);
    // The version is compared only if the read succeeded. Without that condition a failed read
    // would leave the starting 0, which would look like a version that is too old.
    if (hci.Step([](CStackInterface* s) { return s->HCI_readLocalVersionInformation(); },
                 op::kReadLocalVersionInformationComplete, &version) &&
        version < kAcceptedHciVersion) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "HCI Version Error.");
        gattproc::OutputLine("void: HCI Version Error.");
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "ChciHandler::Init");
        // Returns NONE and not the sequence's verdict, which so far reflects only commands that
        // worked. Neither the address read nor the LE set-up takes place.
        return NONE;
    }
    hci.Step([](CStackInterface* s) { return s->HCI_readBdAddr(); }, op::kReadBdAddrComplete);
    // Everything but the BR/EDR value gets the LE steps, so an unknown transport value is treated
    // as one that includes LE.
    if (transport != gattproc::kTransportBrEdr) {
        hci.Step([](CStackInterface* s) { return s->HCI_leSetEventMask(kLeEventMask); }, op::kLeSetEventMaskComplete);
        hci.Step([](CStackInterface* s) { return s->HCI_writeLeHostSupported(1, 1); },
                 op::kWriteLeHostSupportedComplete);
        hci.Step([](CStackInterface* s) { return s->HCI_leClearWhiteList(); }, op::kLeClearWhiteListComplete);
    }
    // The stack's record of a random address is cleared only once this last command has succeeded;
    // after a failure it stays.
    if (hci.Step([](CStackInterface* s) { return s->HCI_writeSimplePairingMode(1); },
                 op::kWriteSimplePairingModeComplete)) {
        hci.stack()->RVK_SEC_LE_ClearCurrentRandomAddress();
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "ChciHandler::Init");
    return hci.verdict();
}

// For callers that do not need the verdict; a failure then shows only in the log.
void ChciHandler::brConfig(const char* profile, const uint8_t* iutAddress, const uint8_t* classOfDevice) {
    brConfigVerdict(profile, iutAddress, classOfDevice);
}

// Makes the tester discoverable and connectable over BR/EDR under a name built from the profile
// and its own address, and removes the IUT's stored link key so that pairing starts afresh.
int ChciHandler::brConfigVerdict(const char* profile, const uint8_t* iutAddress, const uint8_t* classOfDevice) {
    const char* profileText = profile != nullptr ? profile : "";
    // Checked before the full entry line, which reads all six octets. The short entry line is
    // written here so that the log still shows the call.
    if (iutAddress == nullptr) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "brConfig(profile = %s)", profileText);
        return gattproc::MissingPointer("brConfig", "the IUT address");
    }
    const uint8_t* a = iutAddress;
    if (classOfDevice != nullptr) {
        // Address and class of device are printed from their highest octet down, the reverse of
        // the order in memory.
        Log()->AppSetting_WriteVroLog(
            logcat::kProcedures, kvlog::kEntry,
            "brConfig(profile = %s, bd_addr = 0x%.2X%.2X%.2X%.2X%.2X%.2X, CoD = 0x%.2X%.2X%.2X)", profileText, a[5],
            a[4], a[3], a[2], a[1], a[0], classOfDevice[2], classOfDevice[1], classOfDevice[0]);
    } else {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry,
                                      "brConfig(profile = %s, bd_addr = 0x%.2X%.2X%.2X%.2X%.2X%.2X)", profileText,
                                      a[5], a[4], a[3], a[2], a[1], a[0]);
    }
    BasicPixitContext* context = Context();
    // Set before any command is sent, so the context stays marked as BR/EDR even if a later step
    // fails.
    context->SetBrEdr(true);
    const uint8_t* own = context->GetOwnAddress();
    // Example: profile "HID" with own-address octets 0x12 and 0x34 gives "VRO-HID-1234". A null
    // profile gives "VRO--1234".
    std::string name = formatStdString("VRO-%s-%.2X%.2X", profileText, own[0], own[1]);
    // One octet is kept for the terminating zero. The fixed parts take 9 characters, so a profile
    // of 240 characters gives 249, cut to 247: the last two address digits are lost, and names of
    // testers with the same first octet can no longer be told apart.
    if (name.size() > kLocalNameOctets - 1) {
        // The controller's local name holds 248 octets: the rest is cut.
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "sprintf_s returned an error.");
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kDetail,
                                      "brConfig - the local name has %d characters; the first %d are written.",
                                      static_cast<int>(name.size()), kLocalNameOctets - 1);
        name.resize(kLocalNameOctets - 1);
    }
    const uint8_t* cod = classOfDevice != nullptr ? classOfDevice : kDefaultClassOfDevice;

    // The steps below use name and cod, which are declared before the sequence and so outlive it.
    HciSequence hci(*this);
    hci.Step([](CStackInterface* s) { return s->HCI_writeScanEnable(kScanEnableInquiryAndPage); },
             op::kWriteScanEnableComplete);
    hci.Step([&](CStackInterface* s) { return s->HCI_writeLocalName(name.c_str()); }, op::kWriteLocalNameComplete);
    hci.Step([&](CStackInterface* s) { return s->HCI_writeClassOfDevice(cod); }, op::kWriteClassOfDeviceComplete);
    // Role switching and the host's own keys are dealt with only after the controller has
    // confirmed the deletion for this IUT.
    if (hci.Step([&](CStackInterface* s) { return s->HCI_deleteStoredLinkKey(iutAddress, 1); },
                 op::kDeleteStoredLinkKeyComplete)) {
        allowRoleSwitch(1);
        // The host-side deletion runs only if the context asks for it. A result of 0 means
        // failure; it is logged and leaves the verdict as it was.
        if (context->GetDeleteLinkKey() && hci.stack()->HCI_deleteHostLinkKey(nullptr) == 0)
            Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "deleteHostLinkKey failed.");
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "brConfig");
    return hci.verdict();
}

// Puts the tester's appearance behind the caller's scan response, or sends it alone when there is
// none. The parameters are only read; the result is built in a separate object.
ChciHandler::ScanResponse ChciHandler::AppearanceScanResponse(const AdvertisingParameters* parameters,
                                                              const char* unreadableLine) {
    // The zeros are the value used when the PIXIT entry cannot be read, which is logged but does
    // not stop the procedure.
    uint8_t appearance[2] = {0, 0};
    if (!PicsPixitProcessor::GetInstance(m_Name)->GetPixitOctetString("TSPX_tester_appearance", appearance, 2))
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kDetail, "%s", unreadableLine);
    // The leading 0x03 counts the type octet 0x19 and the two value octets, so the whole structure
    // has 4 octets.
    const uint8_t structure[gattproc::kAppearanceStructureOctets] = {0x03, 0x19, appearance[0], appearance[1]};
    ScanResponse response;
    // Null parameters are treated like an empty scan response.
    const std::size_t n = parameters != nullptr ? parameters->scanRspDataLength : 0;
    if (n == 0) {
        std::memcpy(response.octets, structure, sizeof structure);
        response.length = sizeof structure;
        return response;
    }
    std::memcpy(response.octets, parameters->scanRspData, n);  // n <= 31, checked by the callers
    response.length = static_cast<uint8_t>(n);
    // Fits up to n = 27, as 27 + 4 = 31. From 28 on the caller's data are kept and the appearance
    // is dropped. brAdvertising refuses such lengths beforehand, so it does not reach the else
    // branch.
    if (n + sizeof structure <= gattproc::kAdvDataOctets) {
        std::memcpy(response.octets + n, structure, sizeof structure);
        response.length = static_cast<uint8_t>(n + sizeof structure);
    } else {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError,
                                      "The scan response of %d octets leaves no room for the appearance; it is sent "
                                      "without it.",
                                      static_cast<int>(n));
    }
    return response;
}

// Sends parameters, advertising data and scan response, in that order; it does not switch
// advertising on. Null parameters are allowed and give type 0, the Flags structure alone and the
// appearance alone.
int ChciHandler::brAdvertising(AdvertisingParameters* parameters, const uint8_t* directAddress) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "brAdvertising");
    // Required for every advertising type, since the address is part of the parameters command
    // whatever the type.
    if (directAddress == nullptr) return gattproc::MissingPointer("brAdvertising", "the direct address");
    // Lengths are checked before anything is sent or written to the caller's buffers. Advertising
    // data may fill all 31 octets; a scan response may have 27, which keeps 4 for the appearance
    // added later.
    if (parameters != nullptr &&
        (parameters->advDataLength > gattproc::kAdvDataOctets ||
         parameters->scanRspDataLength > gattproc::kAdvDataOctets - gattproc::kAppearanceStructureOctets)) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError,
                                      "brAdvertising - advertising data of %d octets or a scan response of %d octets "
                                      "does not fit; nothing is sent.",
                                      parameters->advDataLength, parameters->scanRspDataLength);
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "brAdvertising");
        return INCONC;
    }
    BasicPixitContext* context = Context();
    const uint8_t advType = parameters != nullptr ? static_cast<uint8_t>(parameters->advType) : 0;
    // Both address types come from the context, not from the caller's parameters.
    const uint8_t ownType = context->GetOwnAddrRandom() ? 1 : 0;
    const uint8_t peerType = context->GetPeerAddrRandom() ? 1 : 0;

    const uint8_t* advData = kBrEdrFlags;
    uint8_t advLength = sizeof kBrEdrFlags;
    if (parameters != nullptr && parameters->advDataLength != 0) {
        // Writes into the caller's own buffer: its first three octets are replaced by the Flags
        // structure, so the caller's further structures must begin at octet 3. The length stays
        // the caller's.
        std::memcpy(parameters->advData, kBrEdrFlags, sizeof kBrEdrFlags);
        advData = parameters->advData;
        advLength = parameters->advDataLength;
    }

    HciSequence hci(*this);
    hci.Step(
        [&](CStackInterface* s) {
            // The interval unit is 0.625 ms, so 0x0200 to 0x0300 means 320 to 480 ms.
            return s->HCI_leSetAdvertisingParameters(gattproc::kAdvertisingIntervalMin,
                                                     gattproc::kAdvertisingIntervalMax, advType, ownType, peerType,
                                                     directAddress, gattproc::kAllChannels, 0);
        },
        op::kLeSetAdvertisingParametersComplete);
    hci.Step([&](CStackInterface* s) { return s->HCI_leSetAdvertisingData(advLength, advData); },
             op::kLeSetAdvertisingDataComplete);
    // After a failed step no PIXIT value is read and the caller's scan response buffer is left
    // alone.
    if (!hci.stopped()) {
        const ScanResponse response = AppearanceScanResponse(
            parameters, "brAdvertising - Could not read TSPX_tester_appearance, will use 0x0000 for apperance value.");
        // The caller gets back what is sent, so its buffer needs room for 4 octets more than its
        // length says: with a length of 10, 14 are written. The length field is not changed, so a
        // second call with the same parameters puts the appearance in the same place again.
        if (parameters != nullptr && parameters->scanRspDataLength != 0)
            std::memcpy(parameters->scanRspData, response.octets, response.length);
        hci.Step([&](CStackInterface* s) { return s->HCI_leSetScanResponseData(response.length, response.octets); },
                 op::kLeSetScanResponseDataComplete);
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "brAdvertising");
    return hci.verdict();
}

int ChciHandler::WriteInquiryMode(uint8_t mode) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "WriteInquiryMode(mode=%.2X)", mode);
    // Refused before the sequence is created, so an unsupported mode does not reach the
    // controller.
    if (mode > kMaxInquiryMode) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit,
                                      "WriteInquiryMode() ERROR: mode = %.2X is not supported.", mode);
        return INCONC;
    }
    HciSequence hci(*this);
    hci.Step([&](CStackInterface* s) { return s->HCI_writeInquiryMode(mode); }, op::kWriteInquiryModeComplete);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "WriteInquiryMode()");
    return hci.verdict();
}

int ChciHandler::WriteEIRbuffer(const uint8_t* buffer) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "WriteEIRbuffer()");
    if (buffer == nullptr) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "WriteEIRbuffer() ERROR: p_buffer = NULL");
        return INCONC;
    }
    HciSequence hci(*this);
    // No length goes with the pointer, so the buffer must hold as many octets as the request
    // reads.
    hci.Step([&](CStackInterface* s) { return s->HCI_writeExtendedInquiryRespnse(buffer); },
             op::kWriteExtendedInquiryResponseComplete);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "WriteEIRbuffer()");
    return hci.verdict();
}

int ChciHandler::ReadLocalSupportedCommands(uint8_t* out) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "ReadLocalSupportedCommands()");
    if (out == nullptr) return gattproc::MissingPointer("ReadLocalSupportedCommands()", "the output buffer");
    // The reply goes into a local buffer first because it has octets in front of the command list
    // which the caller does not want.
    uint8_t buffer[kSupportedCommandsBuffer] = {};
    HciSequence hci(*this);
    if (hci.Step([](CStackInterface* s) { return s->HCI_readLocalSupportedCommands(); },
                 op::kReadLocalSupportedCommandsComplete, buffer)) {
        // Only a successful read touches the caller's buffer, which must hold
        // kSupportedCommandsOctets octets. After a failure it keeps its former content, so the
        // verdict has to be checked before it is used.
        std::memcpy(out, buffer + kSupportedCommandsOffset, kSupportedCommandsOctets);
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "ReadLocalSupportedCommands()");
    return hci.verdict();
}

// A setting in the stack, made by a direct call outside any sequence: no completion is awaited and
// no verdict results, so brConfigVerdict can call it between its steps without affecting its own.
void ChciHandler::allowRoleSwitch(uint8_t allow) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "allowRoleSwitch(), allowRoleSwitchPara = %d",
                                  allow);
    // Any non-zero value allows the switch; 2 has the same effect as 1.
    CStackInterface::GetInstance(m_Name)->HCI_HCIAllowRoleSwitch(allow > 0);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "allowRoleSwitch()");
}
