// GattTestHelper: the IUT's Service Changed configuration, the tester's own
// Service Changed indication, and the indication and notification
// forwarders of the database timer helper.
#include <vector>

#include "gattdb/database_timer_helper.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_results.h"

namespace {

using gattproc::Log;
using gattproc::OutputLine;
using gattproc::logcat::kProcedures;
using gattproc::logcat::kServiceChanged;

constexpr uint16_t kGenericAttributeService = 0x1801;
constexpr uint16_t kServiceChangedUuid = 0x2A05;
constexpr uint16_t kCharacteristicDeclaration = 0x2803;
constexpr uint16_t kClientConfiguration = 0x2902;
// Bit 1 of the configuration value turns indications on; bit 0 would be notifications.
constexpr uint16_t kEnableIndications = 2;
constexpr uint16_t kFirstHandle = 0x0001;
constexpr uint16_t kLastHandle = 0xFFFF;

bool Is16(const AttUuid& uuid, uint16_t value) {
    // The format is tested first, so the 16-bit field is read only when the UUID is of that kind;
    // a longer UUID never matches.
    return uuid.format == kUuidFormat16 && uuid.gatt_uuid16.uuid16 == value;
}

// A level-4 line that also goes to the output window.
void ShowError(int category, const std::string& text) {
    OutputLine(text);
    Log()->AppSetting_WriteVroLog(category, kvlog::kError, "%s", text);
}

// The CCCD of the characteristic declared at declaration: the first 0x2902
// entry after it and before the next characteristic declaration. Null when
// there is none (a later characteristic's CCCD is not this one's).
const GATT_HandleUuid* OwnClientConfiguration(const std::vector<GATT_HandleUuid>& entries, uint16_t declaration) {
    for (const GATT_HandleUuid& entry : entries) {
        // Skips the declaration itself too. Its own 0x2803 entry, if listed, would otherwise end
        // the search at once.
        if (entry.attributeHandle <= declaration) continue;
        if (Is16(entry.uuid, kCharacteristicDeclaration)) return nullptr;
        if (Is16(entry.uuid, kClientConfiguration)) return &entry;
    }
    return nullptr;
}

// Narrows down in steps: the service, its Service Changed characteristic, that characteristic's
// configuration descriptor, then the writes. A step whose verdict is not PASS ends the work with
// that verdict, while a wrong number of services or characteristics gives FAIL.
int ConfigureServiceChanged(GattTestHelper& helper, uint16_t flag) {
    std::vector<GATT_HandleRange> services;
    int verdict = helper.GattDiscoverPrimaryServiceByServiceUUID(kGenericAttributeService, &services);
    if (verdict != PASS) return verdict;
    if (services.empty()) {
        ShowError(kProcedures, "IUT returned 0 instance of Generic Attribute service attribute handle.");
        return FAIL;
    }
    if (services.size() > 1) {
        ShowError(kProcedures, formatStdString("IUT returned %d instances of Generic Attribute service attribute handle.",
                                               static_cast<int>(services.size())));
        return FAIL;
    }
    const uint16_t start = services[0].foundAttributeHandle;
    const uint16_t end = services[0].endFoundHandle;
    // The range bounds both discoveries below, so it is checked before use. A service of one
    // handle, start equal to end, passes here.
    if (start < 1 || start > end) {
        ShowError(kProcedures, "IUT did not return a valid handle range for Generic Attribute service.");
        return FAIL;
    }

    AttUuid serviceChanged{};
    serviceChanged.format = kUuidFormat16;
    serviceChanged.gatt_uuid16.uuid16 = kServiceChangedUuid;
    std::vector<GATT_HandleValue> characteristics;
    verdict = helper.GattDiscoverCharacteristicsByUUID(start, end, &serviceChanged, &characteristics);
    if (verdict != PASS) return verdict;
    // Exactly one is required: with two there would be no telling which descriptor to write.
    if (characteristics.size() != 1) {
        const bool none = characteristics.empty();
        Log()->AppSetting_WriteVroLog(
            kServiceChanged, kvlog::kError, "%s",
            none ? "GattConfigureServiceChanged() - IUT do not contain service changed charateristic."
                 : "GattConfigureServiceChanged() - IUT contain more than one service changed charateristic.");
        OutputLine(none ? "INFO: IUT do not contain service changed charateristic."
                        : "INFO: IUT contain more than one service changed charateristic.");
        return FAIL;
    }

    const uint16_t declaration = characteristics[0].attributeHandle;
    std::vector<GATT_HandleUuid> descriptors;
    // The search runs to the end of the service, so it can also return descriptors of later
    // characteristics. OwnClientConfiguration sorts those out.
    verdict = helper.GattDiscoverAllCharacteristicDescriptors(declaration, end, &descriptors);
    if (verdict != PASS) return verdict;
    const GATT_HandleUuid* cccd = OwnClientConfiguration(descriptors, declaration);
    if (cccd == nullptr) {
        Log()->AppSetting_WriteVroLog(
            kServiceChanged, kvlog::kError, "%s",
            "GattConfigureServiceChanged() - does not contain Client Characteristic Configuration descriptor.");
        OutputLine("WARNNING: IUT does not contain Client Characteristic Configuration descriptor in service changed "
                   "which is mandatory.");
        // The verdict is still the PASS of the descriptor discovery, so a missing descriptor is
        // shown to the operator but does not fail the step.
        return verdict;
    }
    const uint8_t off[2] = {0x00, 0x00};
    verdict = helper.GattWriteRequest(cccd->attributeHandle, 2, off);
    // The descriptor is always cleared first, so enabling starts from a known off state. Flag 2
    // writes 00 00 and then 02 00; any other flag stops after 00 00.
    if (verdict != PASS || flag != kEnableIndications) return verdict;
    const uint8_t on[2] = {static_cast<uint8_t>(flag), static_cast<uint8_t>(flag >> 8)};
    return helper.GattWriteRequest(cccd->attributeHandle, 2, on);
}

}  // namespace

int GattTestHelper::GattConfigureServiceChanged(uint16_t flag) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "GattConfigureServiceChanged(flag=%s)",
                                  flag == kEnableIndications ? "Enable" : "Disable");
    // The work sits in one helper with many returns, so that the exit line below is written
    // whichever way it ends.
    const int verdict = ConfigureServiceChanged(*this, flag);
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "GattConfigureServiceChanged()");
    return verdict;
}

// Has no return value: when nothing is sent, the reason is found only in the log.
void GattTestHelper::GattIndicateServiceChanged(uint16_t startHandle, uint16_t endHandle) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "GattIndicateServiceChanged(h_start=0x%.4X, h_stop=0x%.4X)",
                                  startHandle, endHandle);
    // Tested before anything else, so no connection is made for an indication that is switched
    // off.
    if (!GetServiceChangedIndication()) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s",
                                      "GattIndicateServiceChanged() - no action : Indication is off.");
        return;
    }
    // Looks through the whole handle range of the tester's own database. Zero stands for not
    // found, since no attribute can have that handle.
    const uint16_t handle = m_TestCaseHandler->GetHandleByUuid16(kFirstHandle, kLastHandle, kServiceChangedUuid);
    if (handle == 0) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "%s", "GattIndicateServiceChanged() - iHandle = 0!");
    } else {
        // A channel is made when none exists. An operator Stop or an error
        // of that step, or no channel after it whatever its verdict (a
        // connect that timed out leaves channel 0), leaves the value and the
        // indication out; a NONE only because a channel existed goes on.
        const int channel = RetrieveAttLcidVerdict();
        // Read after the call above, which may have just made the channel; an earlier reading
        // would miss it.
        const bool noChannel = CStackInterface::GetInstance(m_Name)->ATT_GetAtt_lcid() == 0;
        if (channel == INCONC || channel == FAIL || noChannel) {
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError,
                                          "GattIndicateServiceChanged() - no ATT channel (verdict = %d), nothing indicated.",
                                          channel);
        } else {
            // The affected range as two handles, each low octet first as ATT sends them, unlike
            // the SDP records. The range 0x0001 to 0xFFFF becomes 01 00 FF FF.
            const uint8_t value[4] = {static_cast<uint8_t>(startHandle), static_cast<uint8_t>(startHandle >> 8),
                                      static_cast<uint8_t>(endHandle), static_cast<uint8_t>(endHandle >> 8)};
            // The database is updated before the indication goes out, and both get the same four
            // octets, so the stored value agrees with what the peer is told.
            m_TestCaseHandler->UpdateAttributeValueOctets(handle, sizeof value, value);
            DatabaseTimerHelper::GetInstance(m_Name)->GattIndicate(handle, sizeof value, value);
        }
    }
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "GattIndicateServiceChanged()");
}

// Passes the value straight on. The switch and channel checks of GattIndicateServiceChanged are
// not made here, nor is the database value updated, so a caller has to see to them.
void GattTestHelper::GattIndicate(uint16_t handle, uint16_t length, const uint8_t* value) {
    DatabaseTimerHelper::GetInstance(m_Name)->GattIndicate(handle, length, value);
}

// The same for a notification, which in ATT, unlike an indication, is not answered by the peer
// with a confirmation.
void GattTestHelper::GattNotify(uint16_t handle, uint16_t length, const uint8_t* value) {
    DatabaseTimerHelper::GetInstance(m_Name)->GattNotify(handle, length, value);
}
