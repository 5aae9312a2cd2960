// GattTestHelper: an action of the IUT awaited behind an operator prompt,
// then what the IUT should have found looked up in the tester's local
// database. The out values come from the local database's records.
#include <vector>

#include "gattproc/gatt_test_helper.h"
#include "gattproc/verify_lines.h"
#include "platform/common/format_std_string.h"
#include "runtime/mmi_interface.h"
#include "valuetext/att_results.h"

namespace {

using gattproc::Log;
using gattproc::logcat::kLocalDatabase;
using gattproc::logcat::kProcedures;
using gattproc::verify::Entry;
using gattproc::verify::Exit;
using gattproc::verify::Failure;
using gattproc::verify::NameText;
using gattproc::verify::NamesUuid16;

// Lowest and highest valid attribute handles; 0x0000 is reserved in ATT. The service and include
// lookups scan this whole range, while the characteristic lookup takes its range from the caller.
constexpr uint16_t kFirstHandle = 0x0001;
constexpr uint16_t kLastHandle = 0xFFFF;
constexpr uint16_t kIncludeType = 0x2802;
// iutDiscoverPrimaryService is asked with this in place of the UUID.
constexpr uint16_t kPrimaryServiceWaitArgument = 1;

// A prompt that fails to close is only logged; the verdict already reached stands.
void ClosePrompt(CmmiInterface* prompt) {
    if (!prompt->close_mmi_msg_box())
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "close_mmi_msg_box failed.");
}

// Gives FAIL for a service missing from the local database. A null name leaves a gap in the text
// instead of reaching %s.
int NoServiceInDatabase(const char* name) {
    return Failure(formatStdString("There is no instance of %s Service in the database file.", NameText(name)),
                   formatStdString("Fail: There is no instance of %s Service in the database file.", NameText(name)),
                   kLocalDatabase);
}

// A required out pointer was null: the level-4 line and INCONC, the exit line.
int MissingOut(const char* operation, const char* what) {
    const int verdict = gattproc::MissingPointer(operation, what);
    Exit(operation);
    return verdict;
}

}  // namespace

// Runs the IUT action first, then searches the local database for uuid. The action itself is not
// given uuid, so only the search depends on it. The out handles are written on a match alone; on
// other paths they keep the caller's values, so check for PASS before using them.
int GattTestHelper::IutDiscoverAndVerifyService(const char* prompt, uint16_t uuid, uint16_t* startHandle,
                                                uint16_t* endHandle, const char* name) {
    Entry(formatStdString("IutDiscoverAndVerifyService, uuid = 0x%.4X", uuid));
    if (startHandle == nullptr) return MissingOut("IutDiscoverAndVerifyService", "startHandle");
    if (endHandle == nullptr) return MissingOut("IutDiscoverAndVerifyService", "endHandle");
    // Fetched after the pointer checks, whose early returns therefore have no prompt to close.
    // From here the function runs straight down to ClosePrompt, whatever the verdict.
    CmmiInterface* promptObject = CmmiInterface::GetInstance(m_Name);
    int verdict = iutDiscoverPrimaryService(prompt, kPrimaryServiceWaitArgument);
    std::vector<GATT_GroupHandleValue> groups;
    // A verdict other than PASS from the action skips the lookup and is returned unchanged.
    if (verdict == PASS) verdict = GetGattPrimaryServices(kFirstHandle, kLastHandle, &groups);
    // An empty database gets its own wording, without the word "Service", which tells it apart in
    // the log from a list that lacks this uuid.
    if (verdict == PASS && groups.empty()) {
        verdict = Failure(formatStdString("There is no instance of %s in the database file.", NameText(name)),
                          formatStdString("Fail: There is no instance of %s in the database file.", NameText(name)),
                          kLocalDatabase);
    } else if (verdict == PASS) {
        bool found = false;
        for (uint16_t i = 0; i < groups.size(); ++i) {
            const GATT_GroupHandleValue& group = groups[i];
            // Logged before the test, so the trace shows the groups passed over as well as the
            // match; groups after the match are not listed.
            Log()->AppSetting_WriteVroLog(kLocalDatabase, kvlog::kDetail,
                                          "i = %d, startingHandle = 0x%.4X, endingHandle = 0x%.4X", i,
                                          group.startingHandle, group.endingGroupHandle);
            // For uuid 0x180F this accepts a 16-bit 0x180F, a 32-bit 0x0000180F, or a Base-UUID
            // form with 0x0F in octet 12 and 0x18 in octet 13.
            if (NamesUuid16(group.value.value.service.uuid, uuid)) {
                *startHandle = group.startingHandle;
                *endHandle = group.endingGroupHandle;
                found = true;
                // The first match wins: with two instances of the service, the caller gets the one
                // listed first.
                break;
            }
        }
        if (!found) verdict = NoServiceInDatabase(name);
    }
    ClosePrompt(promptObject);
    Exit("IutDiscoverAndVerifyService");
    return verdict;
}

// Returns the range of the included service, not the position of the include declaration. Here
// uuid goes to the IUT action as well as to the search.
int GattTestHelper::IutFindAndVerifyIncludeService(const char* prompt, uint16_t uuid, uint16_t* startHandle,
                                                   uint16_t* endHandle, const char* name) {
    Entry(formatStdString("IutFindAndVerifyIncludeService, uuid = 0x%.4X", uuid));
    if (startHandle == nullptr) return MissingOut("IutFindAndVerifyIncludeService", "startHandle");
    if (endHandle == nullptr) return MissingOut("IutFindAndVerifyIncludeService", "endHandle");
    int verdict = iutFindIncludedService(prompt, uuid);
    std::vector<GATT_HandleValue> includes;
    // Covers the whole database, so an include declared in any service can match; the search is
    // not tied to one including service.
    if (verdict == PASS) verdict = GetReadByTypeFromDb(kFirstHandle, kLastHandle, kIncludeType, &includes);
    if (verdict == PASS) {
        bool found = false;
        for (const GATT_HandleValue& include : includes) {
            // A declaration at 0x0012 that includes a service at 0x0020 to 0x0028 yields 0x0020
            // and 0x0028; 0x0012 is not reported.
            if (NamesUuid16(include.value.value.include.uuid, uuid)) {
                *startHandle = include.value.value.include.includedServiceHandle;
                *endHandle = include.value.value.include.endGroupHandle;
                found = true;
                break;
            }
        }
        // An empty list also ends here, since the loop then never sets found.
        if (!found) verdict = NoServiceInDatabase(name);
    }
    Exit("IutFindAndVerifyIncludeService");
    return verdict;
}

// The handle range limits only the database lookup and is not passed to the IUT action. A range
// found by IutDiscoverAndVerifyService can be used to keep the search within one service.
int GattTestHelper::IutDiscoverAndVerifyCharacteristic(const char* prompt, uint16_t uuid,
                                                       AttValueStruct* declarationValue, uint16_t* declarationHandle,
                                                       uint16_t startHandle, uint16_t endHandle, const char* name) {
    Entry(formatStdString("IutDiscoverAndVerifyCharacteristic, uuid = 0x%.4X", uuid));
    if (declarationValue == nullptr) return MissingOut("IutDiscoverAndVerifyCharacteristic", "declarationValue");
    if (declarationHandle == nullptr) return MissingOut("IutDiscoverAndVerifyCharacteristic", "declarationHandle");
    CmmiInterface* promptObject = CmmiInterface::GetInstance(m_Name);
    int verdict = iutDiscoverCharacteristic(prompt, uuid);
    std::vector<GATT_HandleValue> declarations;
    if (verdict == PASS) verdict = GetGattCharacteristics(startHandle, endHandle, &declarations);
    if (verdict == PASS) {
        // Points into declarations, so that vector must stay unchanged while match is in use. The
        // loop variable has to remain a reference; with a copy, match would dangle after the loop.
        const GATT_HandleValue* match = nullptr;
        for (const GATT_HandleValue& declaration : declarations) {
            if (NamesUuid16(declaration.value.value.characteristic.type, uuid)) {
                match = &declaration;
                break;
            }
        }
        // Without a match neither out parameter is touched. An empty list takes the same path as a
        // list lacking the uuid.
        if (match != nullptr) {
            *declarationHandle = match->attributeHandle;
            // The caller's structure receives a copy that owns whatever text it holds.
            valuetext::CopyOwnedValue(match->value, *declarationValue);
            const AttCharacteristicValue& characteristic = match->value.value.characteristic;
            // The two handles differ: attributeHandle is the declaration's own, valueHandle is
            // where the value lives. The UUID printed is the one asked for, because the record may
            // hold it in a wider form.
            Log()->AppSetting_WriteVroLog(kLocalDatabase, kvlog::kDetail,
                                          "attributeHandle = 0x%.4X, properties = 0x%.2X, handle = 0x%.4X, "
                                          "UUID = 0x%.4X",
                                          match->attributeHandle, characteristic.properties,
                                          characteristic.valueHandle, uuid);
        } else {
            verdict = Failure(
                formatStdString("There is no instance of %s Characteristic in the database file.", NameText(name)),
                formatStdString("Fail: There is no instance of %s Characteristic in the database file.",
                                NameText(name)),
                kLocalDatabase);
        }
    }
    // Reached on success and failure alike, once the lookup has settled the verdict.
    ClosePrompt(promptObject);
    Exit("IutDiscoverAndVerifyCharacteristic");
    return verdict;
}
