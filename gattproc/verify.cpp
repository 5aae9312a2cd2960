// GattTestHelper: discovery of a service or characteristic of the IUT with
// its count and range checked, and the judgement of a list of
// characteristic declarations.
#include <vector>

#include "gattproc/gatt_test_helper.h"
#include "gattproc/verify_lines.h"
#include "platform/common/format_std_string.h"
#include "valuetext/att_results.h"

namespace {

using gattproc::Log;
using gattproc::OutputLine;
using gattproc::logcat::kProcedures;
using gattproc::verify::Entry;
using gattproc::verify::Exit;
using gattproc::verify::Failure;
using gattproc::verify::NamesUuid16;

// Shared by the two functions that search a list they are given. Both return INCONC for a null
// list, since nothing was judged about the IUT.
const char* const kNullList = "pValue pointer is NULL.";

// Builds both texts for Failure and returns its verdict, so a caller can assign the result
// directly.
int NoneFailure(const std::string& name) {
    return Failure(formatStdString("Service does not contain %s Characteristic declaration.", name),
                   formatStdString("Fail: Service does not contain %s Characteristic declaration.", name));
}

int MultipleFailure(const std::string& name) {
    return Failure(formatStdString("More than one %s Characteristic instances are found.", name),
                   formatStdString("Fail: More than one %s Characteristic instances are found.", name));
}

// The properties shown are the expected ones, not those found: an expected 0x0A reads "property is
// not 0x0A".
int PropertyFailure(const std::string& name, uint8_t properties) {
    return Failure(formatStdString("%s Characteristic property is not 0x%.2X.", name, properties),
                   formatStdString("Fail: %s Characteristic property is not 0x%.2X.", name, properties));
}

// The declarations whose characteristic UUID names the 16-bit type, in order.
std::vector<const GATT_HandleValue*> Matches(const std::vector<GATT_HandleValue>& declarations, uint16_t uuid) {
    // The pointers lead into the caller's list and stay valid only while that list is not changed.
    // Duplicates are kept, so the size is the number of instances.
    std::vector<const GATT_HandleValue*> found;
    for (const GATT_HandleValue& declaration : declarations)
        if (NamesUuid16(declaration.value.value.characteristic.type, uuid)) found.push_back(&declaration);
    return found;
}

}  // namespace

// Discovers the service and, with verify set, demands exactly one valid handle range. Without
// verify the verdict of the discovery is returned as it is, even if no range or several were
// found.
int GattTestHelper::DiscoverAndVerifyServiceByUuid(uint16_t uuid, std::vector<GATT_HandleRange>* ranges,
                                                   std::string name, bool trySecondary, bool verify) {
    Entry(formatStdString("DiscoverAndVerifyServiceByUuid (uuid = %.4X)", uuid));
    if (ranges == nullptr) {
        const int verdict = gattproc::MissingPointer("DiscoverAndVerifyServiceByUuid", "ranges");
        Exit("DiscoverAndVerifyServiceByUuid()");
        return verdict;
    }
    // The checks below count entries, so ranges from an earlier call must not remain.
    ranges->clear();
    int verdict = GattDiscoverPrimaryServiceByServiceUUID(uuid, ranges);
    // The secondary search runs only when the primary one yielded no range, and its verdict then
    // replaces the first.
    if (ranges->empty() && trySecondary) verdict = GattDiscoverSecondaryServiceByServiceUUID(uuid, ranges);
    if (verify) {
        // An empty list is judged a failure whatever the discovery returned. With one valid range,
        // the discovery's own verdict stands.
        if (ranges->empty()) {
            verdict = Failure(formatStdString("IUT does not send the handle range for %s.", name),
                              formatStdString("Fail: IUT does not have %s.", name));
        } else if (ranges->size() > 1) {
            verdict = Failure(formatStdString("IUT sends more than one handle range for %s.", name),
                              formatStdString("Fail: IUT have more than one %s.", name));
        } else {
            const GATT_HandleRange& range = ranges->front();
            // Attribute handles start at 1, so 0 cannot begin a range. Start and end may be equal:
            // 0x0010 to 0x0010 is a service with only its declaration, while 0x0010 to 0x000F is
            // refused.
            if (range.foundAttributeHandle == 0 || range.foundAttributeHandle > range.endFoundHandle)
                verdict = Failure(formatStdString("IUT does not send valid handle range for %s.", name),
                                  formatStdString("Fail: IUT does not send valid handle range for %s.", name));
        }
    }
    Exit("DiscoverAndVerifyServiceByUuid()");
    return verdict;
}

// Runs the discovery over the range and, with verify set, judges only the number of declarations;
// their properties are left to VerifyCharacteristicByUUID.
int GattTestHelper::DiscoverAndVerifyCharacteristicByUUID(uint16_t startHandle, uint16_t endHandle, uint16_t uuid,
                                                          std::vector<GATT_HandleValue>* declarations,
                                                          std::string name, bool verify, bool failIfNone) {
    Entry(formatStdString("DiscoverAndVerifyCharacteristicByUUID (uuid = %.4X)", uuid));
    if (declarations == nullptr) {
        const int verdict = gattproc::MissingPointer("DiscoverAndVerifyCharacteristicByUUID", "declarations");
        Exit("DiscoverAndVerifyCharacteristicByUUID().");
        return verdict;
    }
    // Zeroed first, then the format is set to match the member that is filled in; the two must
    // agree for the UUID to be read as 16 bits.
    AttUuid wanted{};
    wanted.format = kUuidFormat16;
    wanted.gatt_uuid16.uuid16 = uuid;
    declarations->clear();
    int verdict = GattDiscoverCharacteristicsByUUID(startHandle, endHandle, &wanted, declarations);
    if (verify && declarations->size() != 1) {
        if (declarations->empty()) {
            // With failIfNone false, an empty result keeps the discovery's verdict. Without verify
            // this flag has no effect.
            if (failIfNone) verdict = NoneFailure(name);
        } else {
            verdict = MultipleFailure(name);
        }
    }
    Exit("DiscoverAndVerifyCharacteristicByUUID().");
    return verdict;
}

// Judges a list that was discovered before and sends nothing itself. valueHandle may be null and
// is written only for exactly one match; in the other cases it keeps what the caller had in it.
int GattTestHelper::VerifyCharacteristicByUUID(uint16_t uuid, std::vector<GATT_HandleValue>* declarations,
                                               std::string name, uint8_t properties, uint16_t* valueHandle,
                                               bool failIfNone, bool failIfMultiple) {
    Entry(formatStdString("VerifyCharacteristicByUUID (uuid = %.4X)", uuid));
    if (declarations == nullptr) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "%s", kNullList);
        Exit("VerifyCharacteristicByUUID().");
        return INCONC;
    }
    int verdict = PASS;
    const std::vector<const GATT_HandleValue*> found = Matches(*declarations, uuid);
    if (found.empty()) {
        if (failIfNone)
            verdict = NoneFailure(name);
        else
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail,
                                          "Service does not contain %s Characteristic declaration.", name);
    } else if (found.size() > 1) {
        // When several are an error, their properties are not looked at. When they are allowed,
        // each one must have the expected properties, and each mismatch is reported.
        if (failIfMultiple) {
            verdict = MultipleFailure(name);
        } else {
            for (const GATT_HandleValue* match : found)
                if (match->value.value.characteristic.properties != properties)
                    verdict = PropertyFailure(name, properties);
        }
    } else {
        const std::string text = formatStdString("Found one instance of %s Characteristic declaration.", name);
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, "%s", text);
        OutputLine(text);
        // Stored before the properties are checked, so the caller has the handle even when the
        // verdict is a failure.
        if (valueHandle != nullptr) *valueHandle = found.front()->value.value.characteristic.valueHandle;
        // The whole octet must be equal, it is not a mask: with 0x0A expected, a characteristic
        // offering 0x1A fails although it includes both bits.
        if (found.front()->value.value.characteristic.properties != properties)
            verdict = PropertyFailure(name, properties);
    }
    Exit("VerifyCharacteristicByUUID().");
    return verdict;
}

// Looks up a value handle without judging properties. Past the null checks the handle is always
// written: 0 for no match, otherwise that of the first match in list order.
int GattTestHelper::FindCharacteristicByUUID(uint16_t uuid, std::vector<GATT_HandleValue>* declarations,
                                             std::string name, uint16_t* valueHandle, bool failIfNone,
                                             bool failIfMultiple) {
    Entry(formatStdString("FindCharacteristicByUUID (uuid = %.4X)", uuid));
    if (declarations == nullptr) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "%s", kNullList);
        Exit("FindCharacteristicByUUID().");
        return INCONC;
    }
    if (valueHandle == nullptr) {
        const int verdict = gattproc::MissingPointer("FindCharacteristicByUUID", "valueHandle");
        Exit("FindCharacteristicByUUID().");
        return verdict;
    }
    int verdict = PASS;
    const std::vector<const GATT_HandleValue*> found = Matches(*declarations, uuid);
    if (found.empty()) {
        *valueHandle = 0;
        // With failIfNone false the verdict stays PASS, so a caller has to test the handle for 0
        // to learn that nothing was found.
        if (failIfNone) {
            verdict = Failure(
                formatStdString("Fail: Service does not contain any %s Characteristic declaration.", name),
                formatStdString("Fail: Service does not contain any %s Characteristic declaration.", name));
        } else {
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail,
                                          "Service does not contain %s Characteristic declaration.", name);
        }
    } else if (found.size() > 1) {
        *valueHandle = found.front()->value.value.characteristic.valueHandle;
        const std::string text = formatStdString("Found %d instances of %s characteristic.", found.size(), name);
        OutputLine(text);
        // The output line is already written for both settings, so only the error log and the
        // verdict are added here. The first match's handle is set even with FAIL.
        if (failIfMultiple) {
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "%s", text);
            verdict = FAIL;
        }
    } else {
        OutputLine(formatStdString("Found one instance of %s Characteristic declaration.", name));
        *valueHandle = found.front()->value.value.characteristic.valueHandle;
    }
    Exit("FindCharacteristicByUUID().");
    return verdict;
}
