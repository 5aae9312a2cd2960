// GattTestHelper: the GATT client discovery procedures. Each sends one ATT
// client request and waits for its confirmation; the ATT trace keeps the
// responses' records and hands them to the waiting record's buffer when the
// confirmation is dispatched, so nothing here parses a PDU.
#include <cstring>

#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;
using gattproc::ProcedureStep;

// ATT reserves handle 0x0000, so a request over the whole database runs from 0x0001 to 0xFFFF.
constexpr uint16_t kFirstHandle = 0x0001;
constexpr uint16_t kLastHandle = 0xFFFF;
constexpr uint16_t kPrimaryServiceType = 0x2800;
constexpr uint16_t kIncludeType = 0x2802;
constexpr uint16_t kCharacteristicType = 0x2803;
constexpr uint8_t kUuid16Octets = 2;
constexpr uint8_t kUuid128Octets = 16;
// The Bluetooth Base UUID 00000000-0000-1000-8000-00805F9B34FB, lowest octet first.
constexpr uint8_t kBaseUuid[kUuid128Octets] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                               0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const char* const kPrimaryByUuidSuccess = "Discover Primary Service by Service UUID Request completed successfully.";

// The octets are stored lowest first, so walking from index 15 down to 0 gives the usual printed
// order, without dashes. The expanded form of 0x2A00 prints as 00002A0000001000800000805F9B34FB.
// The caller must supply 16 readable octets.
std::string Hex128HighFirst(const uint8_t* octets) {
    std::string text;
    for (int i = 15; i >= 0; --i) text += formatStdString("%.2X", octets[i]);
    return text;
}

// True when the declaration's characteristic UUID is the wanted one.
bool CharacteristicMatches(const AttUuid& wanted, const AttUuid& returned, const AttUuid& wantedLong) {
    // UUIDs of the same format are compared directly: by value for 16 bits, octet by octet for
    // 128.
    if (wanted.format == kUuidFormat16 && returned.format == kUuidFormat16)
        return wanted.gatt_uuid16.uuid16 == returned.gatt_uuid16.uuid16;
    if (wanted.format == kUuidFormat128 && returned.format == kUuidFormat128)
        return std::memcmp(wanted.gatt_uuid128.uuid128, returned.gatt_uuid128.uuid128, kUuid128Octets) == 0;
    // A server may declare a 16-bit UUID in its full 128-bit form, so the wanted one is compared
    // in its expanded form. This is the one case that reads wantedLong, so its content doesn't
    // matter for a 128-bit wanted UUID.
    if (wanted.format == kUuidFormat16 && returned.format == kUuidFormat128)
        return std::memcmp(wantedLong.gatt_uuid128.uuid128, returned.gatt_uuid128.uuid128, kUuid128Octets) == 0;
    return false;
}

}  // namespace

// Both forms: one Find By Type Value request for 0x2800 with the UUID's octets.
static int PrimaryServiceByUuid(GattTestHelper& helper, const std::string& entryLine, uint16_t length,
                                const uint8_t* value, std::vector<GATT_HandleRange>* ranges) {
    // The step carries the verdict through the whole exchange: a request that isn't accepted ends
    // it at once, otherwise it comes from the wait for the confirmation. Both public overloads end
    // here and differ in the length and octets of the value.
    ProcedureStep step(helper, "GattDiscoverPrimaryServiceByServiceUUID", entryLine);
    CStackInterface* stack = step.Stack();
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(helper.GetName());
    stack->ATT_SetDisableErrorChecking(1);
    // The readable form of the request is built first, from the same handles, type and value,
    // because it travels with the request as its last argument.
    const std::string text = trace->findByTypeValueReq(kFirstHandle, kLastHandle, kPrimaryServiceType, length, value);
    if (!KV_STEP_REQUEST(step, ATT_cltfindByTypeValueReq, kFirstHandle, kLastHandle, kPrimaryServiceType, length, value,
                         text.c_str()))
        return step.verdict();
    // The caller's vector is attached to the expected confirmation, so it must stay valid until
    // the wait below returns.
    step.Expect(kModuleAtt, op::kCltFindByTypeValueCfm, ranges);
    if (step.Wait() != PASS) return step.verdict();
    stack->ATT_SetDisableErrorChecking(0);
    ProcedureStep::OutputLine(kPrimaryByUuidSuccess);
    return step.verdict();
}

// The value goes out lowest octet first, as ATT sends UUIDs: 0x1801 becomes 0x01, 0x18. The local
// array is enough, since the call returns after the wait is over.
int GattTestHelper::GattDiscoverPrimaryServiceByServiceUUID(uint16_t uuid, std::vector<GATT_HandleRange>* ranges) {
    const uint8_t value[kUuid16Octets] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
    return PrimaryServiceByUuid(*this, formatStdString("GattDiscoverPrimaryServiceByServiceUUID, uuid = 0x%.4X", uuid),
                                kUuid16Octets, value, ranges);
}

int GattTestHelper::GattDiscoverPrimaryServiceByServiceUUID(const uint8_t* uuid128,
                                                            std::vector<GATT_HandleRange>* ranges) {
    // The check comes before anything else because the entry line already reads all 16 octets.
    // They are passed on as they stand, without reordering, so the caller supplies them lowest
    // octet first.
    if (uuid128 == nullptr) return gattproc::MissingPointer("GattDiscoverPrimaryServiceByServiceUUID", "uuid");
    return PrimaryServiceByUuid(*this,
                                formatStdString("GattDiscoverPrimaryServiceByServiceUUID, uuid = '%s'O",
                                                Uuid128ToHexString(uuid128)),
                                kUuid128Octets, uuid128, ranges);
}

// No request asks for secondary services by UUID here. The include declarations of the whole
// database are read instead, and those whose included service has the wanted UUID supply the
// ranges. A secondary service that no other service includes is therefore not found.
int GattTestHelper::GattDiscoverSecondaryServiceByServiceUUID(uint16_t uuid, std::vector<GATT_HandleRange>* ranges) {
    ProcedureStep step(*this, "GattDiscoverSecondaryServiceByServiceUUID",
                       formatStdString("GattDiscoverSecondaryServiceByServiceUUID, uuid = 0x%.4X", uuid));
    if (ranges == nullptr) return gattproc::MissingPointer("GattDiscoverSecondaryServiceByServiceUUID", "ranges");
    std::vector<GATT_HandleValue> includes;
    // The nested procedure runs its own step with its own request and wait; its verdict is taken
    // over here, and anything but PASS leaves the caller's ranges untouched.
    step.set_verdict(GattFindIncludedServices(kFirstHandle, kLastHandle, &includes));
    if (step.verdict() != PASS) return step.verdict();
    AttUuid wanted{};
    MakeUuid16(&wanted, uuid);
    for (const GATT_HandleValue& include : includes) {
        const AttIncludeValue& value = include.value.value.include;
        // Ranges are appended and the vector is not cleared first. A service included from two
        // places is added twice, and when nothing matches the verdict is still PASS with nothing
        // added.
        if (IsUuidEqual(&value.uuid, &wanted))
            ranges->push_back(GATT_HandleRange{value.includedServiceHandle, value.endGroupHandle});
    }
    ProcedureStep::OutputLine("Discover Secondary Service by Service UUID Request completed successfully.");
    return step.verdict();
}

// One Read By Type request of a 16-bit type over the range.
static int ReadByTypeOfRange(GattTestHelper& helper, const char* name, const char* successText, uint16_t startHandle,
                             uint16_t endHandle, uint16_t type, ReadByTypeCfmBuffer* buffer) {
    // Shared by the include and characteristic discoveries, which differ in the type, the log name
    // and the success text. The name also starts the entry line, so the log shows the procedure
    // that was called.
    ProcedureStep step(helper, name,
                       formatStdString("%s, startHandle = 0x%.4X, endHandle = 0x%.4X", name, startHandle, endHandle));
    // The type is sent as its two octets, lowest first: 0x2803 becomes 0x03, 0x28.
    const uint8_t octets[kUuid16Octets] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
    if (!KV_STEP_REQUEST(step, ATT_cltReadByTypeReq, startHandle, endHandle, octets, kUuid16Octets))
        return step.verdict();
    step.Expect(kModuleAtt, op::kCltReadByTypeCfm, buffer);
    return step.Wait(successText);
}

int GattTestHelper::GattFindIncludedServices(uint16_t startHandle, uint16_t endHandle, ReadByTypeCfmBuffer* buffer) {
    return ReadByTypeOfRange(*this, "GattFindIncludedServices", "Find Included Services Request completed successfully.",
                             startHandle, endHandle, kIncludeType, buffer);
}

int GattTestHelper::GattFindIncludedServices(uint16_t startHandle, uint16_t endHandle,
                                             std::vector<GATT_HandleValue>* includes) {
    // The local buffer wraps the caller's vector and need not outlive this call, because the
    // confirmation is awaited before the inner overload returns.
    ReadByTypeCfmBuffer buffer{includes};
    return GattFindIncludedServices(startHandle, endHandle, &buffer);
}

// Reads the characteristic declarations (type 0x2803) in the range, not the characteristic values.
// To stay within one service, the caller passes that service's start and end handles.
int GattTestHelper::GattDiscoverAllCharacteristicsOfService(uint16_t startHandle, uint16_t endHandle,
                                                            ReadByTypeCfmBuffer* buffer) {
    return ReadByTypeOfRange(*this, "GattDiscoverAllCharacteristicsOfService",
                             "Discover All Characteristics of Service Request completed successfully.", startHandle,
                             endHandle, kCharacteristicType, buffer);
}

int GattTestHelper::GattDiscoverAllCharacteristicsOfService(uint16_t startHandle, uint16_t endHandle,
                                                            std::vector<GATT_HandleValue>* declarations) {
    ReadByTypeCfmBuffer buffer{declarations};
    return GattDiscoverAllCharacteristicsOfService(startHandle, endHandle, &buffer);
}

// Reads all the declarations in the range and picks out the matching ones here, since a Read By
// Type request for the wanted UUID itself would return the characteristic values instead of their
// declarations. While the stack's error checking is disabled, the filter is skipped and the
// caller's buffer goes straight to the read.
int GattTestHelper::GattDiscoverCharacteristicsByUUID(uint16_t startHandle, uint16_t endHandle, const AttUuid* uuid,
                                                      ReadByTypeCfmBuffer* out) {
    ProcedureStep step(*this, "GattDiscoverCharacteristicsByUUID",
                       formatStdString("GattDiscoverCharacteristicsByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                       startHandle, endHandle));
    const char* const successText = "Discover Characteristics by UUID Request completed successfully.";
    if (uuid == nullptr || out == nullptr)
        return gattproc::MissingPointer("GattDiscoverCharacteristicsByUUID", uuid == nullptr ? "uuid" : "out");
    if (step.Stack()->ATT_GetDisableErrorChecking() != 0) {
        // The stack reports only the result code: the caller's buffer takes it as it is.
        step.set_verdict(GattDiscoverAllCharacteristicsOfService(startHandle, endHandle, out));
        if (step.verdict() == PASS) ProcedureStep::OutputLine(successText);
        return step.verdict();
    }
    // The declarations are collected in a local vector first, so that the caller's records receive
    // just the matches.
    std::vector<GATT_HandleValue> declarations;
    step.set_verdict(GattDiscoverAllCharacteristicsOfService(startHandle, endHandle, &declarations));
    if (step.verdict() != PASS) return step.verdict();
    // Expanded once before the loop, because the comparison needs the long form for each
    // declaration that comes back with a 128-bit UUID.
    AttUuid wantedLong{};
    TransformToLongUuid(uuid, &wantedLong);
    for (const GATT_HandleValue& declaration : declarations) {
        const AttUuid& returned = declaration.value.value.characteristic.type;
        if (returned.format == kUuidFormat16) {
            step.Line(kvlog::kDetail,
                      "uuid.format = %d, uuidReturn.format = %d, uuid.gatt_uuid16.uuid16 = 0x%.2X, "
                      "uuidReturn.gatt_uuid16.uuid16 = 0x%.2X",
                      uuid->format, returned.format, uuid->gatt_uuid16.uuid16, returned.gatt_uuid16.uuid16);
        } else {
            step.Line(kvlog::kDetail,
                      "uuid.format = %d, uuidReturn.format = %d, uuid.gatt_uuid16.uuid16 = 0x%.2X, "
                      "uuidReturn.gatt_uuid128.uuid128 = 0x%s\n",
                      uuid->format, returned.format, uuid->gatt_uuid16.uuid16,
                      Hex128HighFirst(returned.gatt_uuid128.uuid128));
        }
        // A buffer without a record vector is accepted: the matches are then dropped. Having no
        // match at all is no failure either, and the verdict stays PASS.
        if (CharacteristicMatches(*uuid, returned, wantedLong) && out->records != nullptr)
            out->records->push_back(declaration);
    }
    ProcedureStep::OutputLine(successText);
    return step.verdict();
}

int GattTestHelper::GattDiscoverCharacteristicsByUUID(uint16_t startHandle, uint16_t endHandle, const AttUuid* uuid,
                                                      std::vector<GATT_HandleValue>* out) {
    // The check has to be made here: the inner overload would receive the address of the local
    // buffer, which is never null, and a null vector inside it would silently drop the matches.
    if (out == nullptr) return gattproc::MissingPointer("GattDiscoverCharacteristicsByUUID", "out");
    ReadByTypeCfmBuffer buffer{out};
    return GattDiscoverCharacteristicsByUUID(startHandle, endHandle, uuid, &buffer);
}

// Find Information returns the handle and type of the attributes in the range, whatever they are.
// To get descriptors alone, the caller starts after the characteristic's value handle and ends
// before the next declaration.
int GattTestHelper::GattDiscoverAllCharacteristicDescriptors(uint16_t startHandle, uint16_t endHandle,
                                                             std::vector<GATT_HandleUuid>* descriptors) {
    ProcedureStep step(*this, "GattDiscoverAllCharacteristicDescriptors",
                       formatStdString("GattDiscoverAllCharacteristicDescriptors, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                       startHandle, endHandle));
    if (!KV_STEP_REQUEST(step, ATT_cltFindInfoReq, startHandle, endHandle)) return step.verdict();
    step.Expect(kModuleAtt, op::kCltFindInfoCfm, descriptors);
    return step.Wait("Discover All Characteristic Discriptors Request completed successfully.");
}

// The group type comes from the caller and is not fixed to primary services; the request covers
// the whole handle range.
int GattTestHelper::discoverAllPrimaryServices(AttUuid groupType, std::vector<GATT_GroupHandleValue>* services) {
    ProcedureStep step(*this, "discoverAllPrimaryServices()", "GattDiscoverAllPrimaryServices()");
    // One array serves both formats and length tells how many octets count: 0x2800 gives 0x00,
    // 0x28 and length 2, while a 128-bit UUID fills all 16.
    uint8_t octets[kUuid128Octets] = {};
    uint8_t length = 0;
    if (groupType.format == kUuidFormat16) {
        octets[0] = static_cast<uint8_t>(groupType.gatt_uuid16.uuid16);
        octets[1] = static_cast<uint8_t>(groupType.gatt_uuid16.uuid16 >> 8);
        length = kUuid16Octets;
    } else if (groupType.format == kUuidFormat128) {
        std::memcpy(octets, groupType.gatt_uuid128.uuid128, kUuid128Octets);
        length = kUuid128Octets;
    } else {
        // Without a known format there is no valid length to send, so the step fails before any
        // request goes out.
        step.Line(kvlog::kDetail, "%s", "discoverAllPrimaryServices called with an invalid format.");
        step.set_verdict(FAIL);
        return step.verdict();
    }
    if (!KV_STEP_REQUEST(step, ATT_cltReadByGroupTypeReq, kFirstHandle, kLastHandle, octets, length))
        return step.verdict();
    step.Expect(kModuleAtt, op::kCltReadByGroupTypeCfm, services);
    return step.Wait("Discover All Primary Services Request completed successfully.");
}

// Expands a 16-bit UUID by placing it in the Bluetooth Base UUID. The input's format is not
// checked and its 16-bit field is read in any case, so the result has a meaning for 16-bit input
// only. If either pointer is null, out is left as it was and just the entry and exit are logged.
void GattTestHelper::TransformToLongUuid(const AttUuid* in, AttUuid* out) {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry, "TransformToLongUuid");
    if (in != nullptr && out != nullptr) {
        out->format = kUuidFormat128;
        // The base must be copied first, as it would overwrite the two octets set next. With the
        // lowest octet first, the 16-bit value belongs at indexes 12 and 13: 0x2A00 puts 0x00 at
        // 12 and 0x2A at 13.
        std::memcpy(out->gatt_uuid128.uuid128, kBaseUuid, kUuid128Octets);
        out->gatt_uuid128.uuid128[12] = static_cast<uint8_t>(in->gatt_uuid16.uuid16);
        out->gatt_uuid128.uuid128[13] = static_cast<uint8_t>(in->gatt_uuid16.uuid16 >> 8);
        gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kDetail, "uuid = 0x%s\n",
                                                Hex128HighFirst(out->gatt_uuid128.uuid128));
    }
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "TransformToLongUuid");
}
