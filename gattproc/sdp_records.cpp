// GattTestHelper: the tester's own SDP records, built in a zeroed 100-octet
// buffer through the stack's data-element calls and handed to the stack's
// SDP server.
#include <array>
#include <vector>

#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/sdp_attribute_ids.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_results.h"

namespace {

using gattproc::Log;
using gattproc::logcat::kProcedures;

constexpr uint8_t kSecurityRegisterValue1 = 0;
constexpr uint32_t kSecurityRegisterValue2 = 0x1F;
// These two UUIDs name the protocol layers of a descriptor list: L2CAP at the bottom, ATT on top
// of it. They go out as UUID elements, while the PSM and the handles go out as unsigned elements.
constexpr uint16_t kUuidL2cap = 0x0100;
constexpr uint16_t kUuidAtt = 0x0007;
constexpr uint16_t kPsmAtt = 0x001F;
constexpr uint16_t kPublicBrowseRoot = 0x1002;
// Data element type codes of SDP: 1 marks an unsigned integer and 3 a UUID. The wrong code would
// leave the octets unchanged but make a peer read a number as a UUID or the reverse.
constexpr uint8_t kElementUnsigned = 1;
constexpr uint8_t kElementUuid = 3;
// Octets per value. It has to agree with the two-octet array that Add16 builds.
constexpr uint32_t kElementSize = 2;
// The stack's registration arguments in front of the record.
constexpr uint8_t kRegisterArgument1 = 0;
constexpr uint32_t kRegisterArgument2 = 0;
constexpr uint8_t kRegisterArgument3 = 3;
constexpr uint16_t kFirstHandle = 0x0001;
constexpr uint16_t kLastHandle = 0xFFFF;

void Detail(const char* format, int value) { Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, format, value); }
const char* Outcome(bool ok) { return ok ? "Success" : "Failed"; }

// A record under construction: the zeroed buffer, its write cursor and the
// limit handed to the attribute calls.
class RecordBuffer {
public:
    // The cursor points into this object's own array, so a copied or moved RecordBuffer would go
    // on writing into the source's octets. Keep it as a local and pass it by reference.
    explicit RecordBuffer(CStackInterface* stack) : stack_(stack), cursor_(octets_.data()) {}
    uint8_t** cursor() { return &cursor_; }
    // One past the last octet, so the start plus 100, and not the address of the last usable
    // octet.
    const uint8_t* limit() const { return octets_.data() + octets_.size(); }
    const uint8_t* start() const { return octets_.data(); }

    // A sequence opened at the cursor; Close(header) fills in its length.
    uint8_t* Open() {
        // The start of the sequence is saved before the stack call gets the cursor, because Close
        // needs the header position. Sequences nest: the inner one must be closed before the outer
        // one, so that the outer length covers it.
        uint8_t* header = cursor_;
        stack_->RVK_SDP_OpenDataSequence(&cursor_);
        return header;
    }
    void Close(uint8_t* header) { stack_->RVK_SDP_CloseDataSequence(header, &cursor_); }
    // A 16-bit value element, its value high octet first.
    uint8_t Add16(uint8_t type, uint16_t value) {
        // SDP sends numbers high octet first, the reverse of ATT. The ATT PSM 0x001F becomes 00
        // 1F, and a handle 0x0123 becomes 01 23.
        const uint8_t octets[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return stack_->RVK_SDP_ConvAndAddDataElement(type, kElementSize, octets, &cursor_);
    }
    // This member hides the file's Log(), which is why the call inside is written with its
    // namespace. The whole buffer is written, not just the part up to the cursor, so the unused
    // tail shows as 0x00.
    void Log() const {
        for (std::size_t i = 0; i < octets_.size(); ++i)
            gattproc::Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, "original[%d] = 0x%.2X",
                                                    static_cast<int>(i), octets_[i]);
    }

private:
    CStackInterface* stack_;
    std::array<uint8_t, gattproc::kSdpRecordBufferSize> octets_{};
    // Declared after the array on purpose to follow initialisation order: the octets are zeroed
    // first, then the cursor is set to their start.
    uint8_t* cursor_;
};

}  // namespace

// Registers one GATT service as a record with three attributes: class list, protocol descriptor
// list, browse group list. The return value is that of AddSDPRecord alone; the results of the
// attribute calls are logged and do not stop the registration.
bool GattTestHelper::registerLEServiceRecord(uint16_t uuid, bool clearFirst, uint8_t security, uint16_t startHandle,
                                             uint16_t endHandle) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "registerLEServiceRecord");
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    stack->RVK_SECRegisterSecurity(kSecurityRegisterValue1, kSecurityRegisterValue2);
    stack->RVK_SECToggleSecurity(security);
    if (clearFirst) Detail("unregisterSDPRecords = %d", stack->SDAP_unregisterSDPRecordsSecurity());
    // Both handles zero asks for a lookup of the range by UUID in the test case's database.
    // Passing 0x0010 and 0 skips the lookup and ends at the next check.
    if (startHandle == 0 && endHandle == 0)
        m_TestCaseHandler->GetGroupHandlesByServiceUuid(&startHandle, &endHandle, uuid);
    // Zero is not a valid attribute handle, so a range with a zero end is refused, whether it came
    // from the caller or from the lookup. The security calls and a requested unregistration have
    // already been made by then.
    if (startHandle == 0 || endHandle == 0) return false;

    RecordBuffer record(stack);
    const uint16_t classes[1] = {uuid};
    Detail("addServiceClassIdListAttribute = %d",
           stack->SDAP_addServiceClassIdListAttribute(record.cursor(), record.limit(), 1, classes));
    // The attribute ID goes in ahead of its value. The value built below is a list of layers: { {
    // L2CAP, 0x001F }, { ATT, startHandle, endHandle } }.
    stack->RVK_SDP_AddAttrId(gattproc::kProtocolDescriptorListId, record.cursor());
    uint8_t* outer = record.Open();
    uint8_t* l2cap = record.Open();
    record.Add16(kElementUuid, kUuidL2cap);
    record.Add16(kElementUnsigned, kPsmAtt);
    // Closed before the ATT layer is opened, which makes the two layers neighbours in the list.
    // Closing it later would nest ATT inside L2CAP.
    record.Close(l2cap);
    uint8_t* att = record.Open();
    record.Add16(kElementUuid, kUuidAtt);
    record.Add16(kElementUnsigned, startHandle);
    record.Add16(kElementUnsigned, endHandle);
    record.Close(att);
    // Closed last, so that its length spans both layers.
    record.Close(outer);
    // The buffer is dumped here and again after the browse group, so the log shows what that last
    // attribute added.
    record.Log();
    const uint16_t groups[1] = {kPublicBrowseRoot};
    Detail("addBrowseGroupListAttribute = %d",
           stack->SDAP_addBrowseGroupListAttribute(record.cursor(), record.limit(), 1, groups));
    record.Log();

    // The handle is known only after a registration the stack took; a
    // refused one lists nothing and fails.
    uint32_t handle = 0;
    // The stack gets the start of the buffer, not the cursor, which by now stands behind the last
    // attribute.
    const bool registered =
        stack->RegisterServiceRecord(kRegisterArgument1, kRegisterArgument2, kRegisterArgument3, record.start(), &handle);
    Detail("registerServiceRecord = %d", registered);
    bool added = false;
    if (registered) {
        // The old records go before the new one is added; the other way round, the new record
        // would be removed with them. A refused registration leaves them in place.
        if (clearFirst) Detail("RemoveAllSDPRecords = %d", stack->RemoveAllSDPRecords());
        added = stack->AddSDPRecord(handle);
        Detail("AddSDPRecord = %d", added);
        // The outcome is logged only and does not change the result returned.
        Detail("registerSDPRecodsSecurity = %d", stack->SDAP_registerSDPRecodsSecurity(security));
    }
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "registerLEServiceRecord");
    return added;
}

// The variant for a service reached directly over its own PSM: the record holds a service ID and a
// single L2CAP layer, with no ATT layer and no browse group. As in registerLEServiceRecord, only
// AddSDPRecord decides the result.
bool GattTestHelper::registerServiceRecord(uint16_t uuid, uint16_t psm, bool clearFirst, uint8_t security) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "registerServiceRecord(UUID=0x%.4X, PSM=0x%.4X)", uuid,
                                  psm);
    auto outcome = [](const char* format, bool ok) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, format, Outcome(ok));
    };
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    outcome("RVK_SECRegisterSecurity %s", stack->RVK_SECRegisterSecurity(kSecurityRegisterValue1, kSecurityRegisterValue2));
    outcome("RVK_SECToggleSecurity %s", stack->RVK_SECToggleSecurity(security));
    if (clearFirst) stack->SDAP_unregisterSDPRecordsSecurity();

    RecordBuffer record(stack);
    Detail("SDP_AddServiceIdAttribute - result=%d", stack->SDAP_AddServiceIdAttribute(record.cursor(), record.limit(), uuid));
    stack->RVK_SDP_AddAttrId(gattproc::kProtocolDescriptorListId, record.cursor());
    // Even a single layer needs two sequences, the list and the layer inside it: { { L2CAP, psm }
    // }.
    uint8_t* outer = record.Open();
    uint8_t* inner = record.Open();
    Detail("SDP_ConvAndAddDataElement - L2CAP result=%d", record.Add16(kElementUuid, kUuidL2cap));
    Detail("SDP_ConvAndAddDataElement - PSM result=%d", record.Add16(kElementUnsigned, psm));
    record.Close(inner);
    record.Close(outer);
    record.Log();

    uint32_t handle = 0;
    const bool registered =
        stack->RegisterServiceRecord(kRegisterArgument1, kRegisterArgument2, kRegisterArgument3, record.start(), &handle);
    outcome("registerServiceRecord %s", registered);
    bool added = false;
    if (registered) {
        if (clearFirst) outcome("RemoveAllSDPRecords %s", stack->RemoveAllSDPRecords());
        added = stack->AddSDPRecord(handle);
        outcome("AddSDPRecord %s", added);
        outcome("registerSDPRecodsSecurity %s", stack->SDAP_registerSDPRecodsSecurity(security));
    }
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "registerServiceRecord()");
    return added;
}

// Returns the discovery's verdict when that is not PASS, and otherwise the number of services
// registered, which may be 0.
int GattTestHelper::RegisterAllPrimaryServiceRecordInDatabase(bool clearFirst, uint8_t security) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "RegisterAllPrimaryServiceRecordInDatabase()");
    std::vector<GATT_GroupHandleValue> services;
    const int verdict = GetGattPrimaryServices(kFirstHandle, kLastHandle, &services);
    if (verdict != PASS) return verdict;
    int count = 0;
    bool first = true;
    for (const GATT_GroupHandleValue& service : services) {
        const AttUuid& uuid = service.value.value.service.uuid;
        // registerLEServiceRecord takes a 16-bit UUID, so services with another format are passed
        // over. They are not counted and do not use up the first turn.
        if (uuid.format != kUuidFormat16) continue;
        const uint16_t value = uuid.gatt_uuid16.uuid16;
        // Only the first service registered may clear old records. With three services and
        // clearFirst set, the calls get true, false, false; clearing each time would leave just
        // the last one. Passing the discovered handles keeps two services with the same UUID
        // apart, which a lookup by UUID could not do.
        if (registerLEServiceRecord(value, first ? clearFirst : false, security, service.startingHandle,
                                    service.endingGroupHandle)) {
            ++count;
        } else {
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "Failed to register 0x%.4X.", value);
        }
        // Set after a failure as well, so a later service never clears records that this loop has
        // added. A failed service is logged and the loop goes on.
        first = false;
    }
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "RegisterAllPrimaryServiceRecordInDatabase() - count = %d",
                                  count);
    return count;
}

bool GattTestHelper::addSDPRecord(uint32_t handle) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "addSDPRecord");
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "addSDPRecord, handle = 0x%.8X", handle);
    // The exit line is written before this call, so the log shows the handle but not the outcome;
    // that reaches the caller only.
    return CStackInterface::GetInstance(m_Name)->AddSDPRecord(handle);
}

bool GattTestHelper::removeAllSDPRecords() {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "removeAllSDPRecords");
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "removeAllSDPRecords");
    return CStackInterface::GetInstance(m_Name)->RemoveAllSDPRecords();
}
