// GattTestHelper: what the IUT should find in the tester's local database.
// Each procedure asks the local database the ATT question the IUT asks
// (through the test-case handler's database forwarders), pass after pass,
// and decodes the entries into the caller's list; nothing goes to the stack.
//
// The database's answers are used only within what it returns: values are
// read within the entry length of the answer (or the stored record's own
// length), never past it; an entry length below its fixed part counts as an
// empty value.
#include "gattproc/db_expectations.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "gattdb/att_result_codes.h"
#include "gattdb/att_server_database.h"
#include "gattdb/db_records.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_table.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"

namespace gattproc {

namespace {
// Null means no hook. Being atomic, it can be set on one thread while a procedure runs its passes
// on another.
std::atomic<test::PassHook> g_passHook{nullptr};
}  // namespace

void test::SetLocalDatabasePassHook(PassHook hook) { g_passHook.store(hook); }

// Loads the pointer once, so a hook reset between the test and the call cannot turn into a null
// call. The hook runs after the database's answer and before JudgeAdvance, and it may rewrite
// nextStart, so it can force a stall or an early end of the range.
void RunPassHook(uint16_t passStart, uint16_t* nextStart) {
    if (test::PassHook hook = g_passHook.load()) hook(passStart, nextStart);
}

// Decides from the handles alone whether another pass is due, after an OK answer. With endHandle
// 0x0020, a last entry at 0x0018 and a next start of 0x0019 go on, while a last entry at 0x0020
// ends the range. A lastFound of 0 stands for a pass without entries and so cannot end the range
// by itself.
PassEnd JudgeAdvance(uint16_t passStart, uint16_t next, uint16_t endHandle, uint16_t lastFound) {
    if (lastFound != 0 && lastFound >= endHandle) return PassEnd::kRangeDone;
    // Must come before the stall test: after handle 0xFFFF the 16-bit next start is 0, which is
    // below passStart and would otherwise count as a stall. A passStart of 0 with a next start of
    // 0 is no wrap and falls through to the stall.
    if (next == 0 && passStart != 0) return PassEnd::kRangeDone;  // wrapped past 0xFFFF
    if (next <= passStart) return PassEnd::kStalled;
    if (next > endHandle) return PassEnd::kRangeDone;
    return PassEnd::kAnswer;  // go on
}

}  // namespace gattproc

namespace {

using gattproc::PassEnd;

constexpr int kCat = gattproc::logcat::kProcedures;
constexpr uint16_t kPrimaryServiceType = 0x2800;
constexpr uint16_t kIncludeType = 0x2802;
constexpr uint16_t kCharacteristicType = 0x2803;
constexpr int kOk = QEL_ATT_RESULT_CODE_OK;
constexpr int kNotFound = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
// An included service's declaration is read whole (a database value is at
// most this long).
constexpr std::size_t kServiceReadCapacity = 514;
// Pair lengths count the 2-octet attribute handle as well: 2 + 1 + 2 + 2 = 7 here and 2 + 1 + 2 +
// 16 = 21 for the long form. The raw value of an entry begins after that handle.
constexpr uint16_t kDeclaration16Pair = 7;    // handle + properties, value handle, 16-bit UUID
constexpr uint16_t kDeclaration128Pair = 21;  // the same with a 128-bit UUID

LogHandlerInterface* Log() { return gattproc::Log(); }

struct TypeOctets {
    uint8_t octets[2];
};
// Low octet first, the order ATT uses on the wire: 0x2803 becomes 03 28.
TypeOctets Octets16(uint16_t type) { return {{static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)}}; }

// Takes off the handles at the head of an entry: 2 octets for Read By Type, 4 for Read By Group
// Type. A group entry of 6 leaves 2 and one of 20 leaves 16. Without the comparison, 3 less 4
// would become 65535 in 16 bits and send the decoder far past the entry.
uint16_t ValueLength(uint16_t entryLength, uint16_t fixedPart) {
    return entryLength > fixedPart ? static_cast<uint16_t>(entryLength - fixedPart) : 0;
}

// The passes shared by the Read By Type and Read By Group Type procedures.
// ask(&start, firstPass, &lastFound) asks once from start, handles the
// entries (lastFound: the last one's handle) and returns the database's
// answer.
struct PassResult {
    int answer = kOk;
    // In a returned result kAnswer means that the database ended the passes with an answer other
    // than OK, and the answer then says why. With kRangeDone or kStalled the answer is still OK.
    PassEnd end = PassEnd::kAnswer;
};
// Asks until the database answers other than OK or JudgeAdvance ends the passes. ask has to move
// start forward itself; if it does not, the pass is judged stalled. The loop is finite because a
// further pass needs a start above the previous one.
template <typename Ask>
PassResult RunPasses(const char* name, uint16_t startHandle, uint16_t endHandle, Ask&& ask) {
    uint16_t start = startHandle;
    for (bool first = true;; first = false) {
        // Kept because ask and the hook may overwrite start, while the judgement needs the old
        // value as well as the new one.
        const uint16_t passStart = start;
        PassResult result;
        uint16_t lastFound = 0;
        result.answer = ask(&start, first, &lastFound);
        // Leaves before the hook and the advance check: after a refusal start need not have moved,
        // and judging it would report a stall in place of the database's answer.
        if (result.answer != kOk) return result;
        gattproc::RunPassHook(passStart, &start);
        result.end = gattproc::JudgeAdvance(passStart, start, endHandle, lastFound);
        if (result.end == PassEnd::kStalled)
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kError,
                                          "%s - the start handle 0x%.4X did not advance; the passes end.", name,
                                          passStart);
        if (result.end != PassEnd::kAnswer) return result;
    }
}

// The Read By Type passes over the range for one attribute type: each
// pass's entries go, in order, to onEntry(entry, pairLength, firstPass).
template <typename OnEntry>
PassResult ReadByTypePasses(TestCaseHandler* handler, const char* name, uint16_t startHandle, uint16_t endHandle,
                            const TypeOctets& type, OnEntry&& onEntry) {
    return RunPasses(name, startHandle, endHandle, [&](uint16_t* start, bool first, uint16_t* lastFound) {
        std::vector<HandleValueEntry> entries;
        uint16_t pairLength = 0;
        const int answer = handler->ReadByType(start, endHandle, &pairLength, type.octets, 2, &entries);
        // Entries are passed on before the answer is looked at, so whatever comes with a final
        // answer other than OK still reaches the caller's list. One pairLength serves the whole
        // pass, as a Read By Type response carries a single length for its pairs.
        for (const HandleValueEntry& entry : entries) onEntry(entry, pairLength, first);
        if (!entries.empty()) *lastFound = entries.back().handle;
        return answer;
    });
}

// The passes did not run to the range's end or to a "not found" answer.
bool PassesFailed(const PassResult& result) {
    // Not found is a normal end: a range without such an attribute gives it on the first pass, and
    // the procedure then returns PASS with nothing added.
    return result.end == PassEnd::kStalled || (result.end == PassEnd::kAnswer && result.answer != kNotFound);
}

// How the output window's refusal of the error line is told.
enum class OutputCheck { kLevel4, kLevel8NoStop, kNone, kNoOutput };

// The error line goes to the log whatever check says. kNoOutput stops there; the others also send
// the text to the output window, and when that is refused kLevel4 logs an error line,
// kLevel8NoStop a detail line and kNone nothing.
void DatabaseErrorReport(const std::string& name, OutputCheck check, bool parameters = false) {
    const std::string text = std::string("Error happened when reading from database, please make sure ") +
                             (parameters ? "passing parameters are valid" : "start handle and end handle is valid") +
                             " when calling function " + name + "().";
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "%s", text);
    if (check == OutputCheck::kNoOutput) return;
    const bool sent = Log()->RTI_SendLogToOutputWindow("Error: %s", text);
    if (sent) return;
    if (check == OutputCheck::kLevel4) Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "%s", gattproc::kOutputWindowFailed);
    if (check == OutputCheck::kLevel8NoStop)
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "SendLogToOutputWindow failed");
}

// Writes both the error and the exit line, so a procedure returns this value directly and must not
// pass it through Exit, which would log a second exit line.
int NullList(const char* line, const char* exitLine) {
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "%s", line);
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, "%s", exitLine);
    return INCONC;
}

int NullUuid(const char* name) {
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kError, "%s - uuid is NULL.", name);
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, "%s()", name);
    return INCONC;
}

int Exit(const char* line, int verdict) {
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, "%s", line);
    return verdict;
}

// The line of a characteristic declaration: "attributeHandle = ..., <label> =
// 0x%.2X, handle = ..., UUID = ..." in the form of the UUID type; false for
// a type that has no form.
bool DeclarationLine(const char* label, uint16_t handle, const AttCharacteristicValue& value, uint32_t form) {
    // The form argument decides the layout, not the format stored in the value, so a caller can
    // force the form it asked for. Nothing is logged when the result is false;
    // GetGattCharacteristics relies on that to write its own error line instead.
    if (form == kUuidFormat16) {
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "attributeHandle = 0x%.4X, %s = 0x%.2X, handle = 0x%.4X, UUID = 0x%.4X",
                                      handle, label, value.properties, value.valueHandle, value.type.gatt_uuid16.uuid16);
        return true;
    }
    if (form == kUuidFormat128) {
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "attributeHandle = 0x%.4X, %s = 0x%.2X, handle = 0x%.4X, UUID = '%s'O",
                                      handle, label, value.properties, value.valueHandle,
                                      Uuid128ToHexString(value.type.gatt_uuid128.uuid128));
        return true;
    }
    return false;
}

// With wantedForm set, records are shown in the form the caller asked for, otherwise in the form
// of their own UUID. The result of DeclarationLine is dropped, so a form it does not know leaves
// no line.
void DeclarationSummary(const std::vector<GATT_HandleValue>& list, bool wantedForm, uint32_t wanted) {
    for (const GATT_HandleValue& record : list) {
        const AttCharacteristicValue& value = record.value.value.characteristic;
        DeclarationLine("properties", record.attributeHandle, value, wantedForm ? wanted : value.type.format);
    }
}

void IncludeLine(const GATT_HandleValue& record) {
    const AttIncludeValue& include = record.value.value.include;
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail,
                                  "attributeHandle = 0x%.4X, Include Start handle = 0x%.4X, Include End handle = 0x%.4X, UUID = 0x%.4X",
                                  record.attributeHandle, include.includedServiceHandle, include.endGroupHandle,
                                  include.uuid.gatt_uuid16.uuid16);
}

}  // namespace

// ---- primary services ---------------------------------------------------------------

int GattTestHelper::GetGattPrimaryServices(uint16_t startHandle, uint16_t endHandle,
                                           std::vector<GATT_GroupHandleValue>* services) {
    static constexpr const char* kName = "GetGattPrimaryServices";
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry, "GetGattPrimaryServices, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                  startHandle, endHandle);
    // Past this check the list is only appended to, never cleared. Entries the caller left in it
    // stay and appear again in the summary lines, and services gathered before a failure remain in
    // it although the verdict is INCONC.
    if (services == nullptr)
        return NullList("Please send a valid pointer of vector<GATT_GroupHandleValue>.", "GetGattPrimaryServices()");
    CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
    const TypeOctets type = Octets16(kPrimaryServiceType);
    const PassResult result = RunPasses(kName, startHandle, endHandle, [&](uint16_t* start, bool, uint16_t* lastFound) {
        std::vector<GroupValueEntry> entries;
        uint16_t entryLength = 0;
        const int answer = m_TestCaseHandler->ReadByGroupType(start, endHandle, &entryLength, type.octets, 2, &entries);
        const uint16_t length = ValueLength(entryLength, 4);
        for (const GroupValueEntry& entry : entries) {
            GATT_GroupHandleValue record;
            record.startingHandle = entry.start;
            record.endingGroupHandle = entry.end;
            codecs->OctetToAttValueStruct(2, type.octets, length, entry.value, &record.value);
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail,
                                          "Primary service group start handle = 0x%.4X, group end handle = 0x%.4X, service = 0x%.4X",
                                          record.startingHandle, record.endingGroupHandle,
                                          record.value.value.service.uuid.gatt_uuid16.uuid16);
            services->push_back(std::move(record));
        }
        // The range check sees the group's start, not its end. A last group from 0x0010 to 0xFFFF
        // with endHandle 0xFFFF is therefore not finished by lastFound; the passes then end
        // through the moved start or the next answer.
        if (!entries.empty()) *lastFound = entries.back().start;
        return answer;
    });
    // No handle follows 0xFFFF, so when the last service starts there, an answer other than not
    // found is also taken as the end of the range. The emptiness test must come first, as back()
    // on an empty vector is undefined.
    const bool wrapped = !services->empty() && services->back().startingHandle == 0xFFFF;
    const bool done = result.end == PassEnd::kRangeDone ||
                      (result.end == PassEnd::kAnswer && (result.answer == kNotFound || wrapped));
    if (!done) {
        DatabaseErrorReport(kName, OutputCheck::kLevel4);
        return Exit(kName, INCONC);
    }
    for (const GATT_GroupHandleValue& record : *services)
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail,
                                      "primary service start Handle = 0x%.4X, end handle = 0x%.4X, service UUID = 0x%.4X",
                                      record.startingHandle, record.endingGroupHandle,
                                      record.value.value.service.uuid.gatt_uuid16.uuid16);
    return Exit(kName, PASS);
}

int GattTestHelper::GetGattPrimaryServiceByUUID(uint16_t startHandle, uint16_t endHandle, const AttUuid* uuid,
                                                std::vector<GATT_HandleRange>* ranges) {
    static constexpr const char* kName = "GetGattPrimaryServiceByUUID";
    // Checked before the entry line, because that line already reads the UUID.
    if (uuid == nullptr) return NullUuid(kName);
    if (uuid->format == kUuidFormat128)
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                      "GetGattPrimaryServiceByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID = '%s'O",
                                      startHandle, endHandle, Uuid128ToHexString(uuid->gatt_uuid128.uuid128));
    else
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                      "GetGattPrimaryServiceByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID = 0x%.4X",
                                      startHandle, endHandle, uuid->gatt_uuid16.uuid16);
    if (ranges == nullptr)
        return NullList("Please send a valid pointer of vector<GATT_HandleRange>.", "GetGattPrimaryServiceByUUID()");
    // Must outlive the query, as value points into it unless the UUID is 128-bit. Any format other
    // than kUuidFormat128 is searched as a 16-bit UUID with a length of 2.
    const TypeOctets value16 = Octets16(uuid->gatt_uuid16.uuid16);
    const bool long128 = uuid->format == kUuidFormat128;
    const uint8_t* value = long128 ? uuid->gatt_uuid128.uuid128 : value16.octets;
    uint16_t start = startHandle;
    std::vector<TypeValueEntry> entries;
    const int answer = m_TestCaseHandler->FindByTypeValue(&start, endHandle, kPrimaryServiceType, value,
                                                          long128 ? 16 : 2, &entries);
    // Not found is no error here: the verdict is PASS, so a caller has to look at ranges to learn
    // whether the service exists.
    if (answer != kOk && answer != kNotFound) {
        DatabaseErrorReport(kName, OutputCheck::kLevel4, true);
        return Exit(kName, INCONC);
    }
    for (const TypeValueEntry& entry : entries) {
        ranges->push_back(GATT_HandleRange{entry.handle, entry.groupEnd});
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "service start Handle = 0x%.4X, end handle = 0x%.4X",
                                      entry.handle, entry.groupEnd);
    }
    return Exit(kName, PASS);
}

// ---- includes and characteristics ---------------------------------------------------

int GattTestHelper::GetGattIncludedServices(uint16_t startHandle, uint16_t endHandle,
                                            std::vector<GATT_HandleValue>* includes) {
    static constexpr const char* kName = "GetGattIncludedServices";
    // Logged ahead of the null check, hence the 0 written for a missing list.
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry, "GetGattIncludedServices pHandleValueArr->size = %d",
                                  includes == nullptr ? 0 : static_cast<int>(includes->size()));
    if (includes == nullptr)
        return NullList("Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattIncludedServices()");
    CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
    const TypeOctets type = Octets16(kIncludeType);
    const PassResult result = ReadByTypePasses(m_TestCaseHandler, kName, startHandle, endHandle, type,
                                               [&](const HandleValueEntry& entry, uint16_t pairLength, bool) {
        const uint16_t length = ValueLength(pairLength, 2);
        GATT_HandleValue record;
        record.attributeHandle = entry.handle;
        const int decoded = codecs->OctetToAttValueStruct(2, type.octets, length, entry.value, &record.value);
        // A pair of 6 octets less the attribute handle leaves 4, just the included service's start
        // and end handles; with a 16-bit UUID it would be 6. The service's own declaration is read
        // only when the decoder also returned 0.
        if (decoded == 0 && length == 4) {
            // No 16-bit UUID in the declaration: the included service's own declaration holds its 128-bit UUID.
            AttIncludeValue& include = record.value.value.include;
            include.uuid.format = kUuidFormat128;
            uint8_t service[kServiceReadCapacity] = {};
            uint16_t read = 0;
            // The copy needs an OK answer and exactly 16 octets, so a 2-octet service UUID is not
            // put into the 128-bit field. Otherwise the record is still added, marked as 128-bit,
            // with its UUID octets as decoding left them.
            if (m_TestCaseHandler->Read(include.includedServiceHandle, &read, service, sizeof service) == kOk &&
                read == 16)
                std::memcpy(include.uuid.gatt_uuid128.uuid128, service, 16);
        }
        IncludeLine(record);
        includes->push_back(std::move(record));
    });
    if (PassesFailed(result)) {
        DatabaseErrorReport(kName, OutputCheck::kLevel8NoStop);
        return Exit(kName, INCONC);
    }
    for (const GATT_HandleValue& record : *includes) IncludeLine(record);
    // The number is the list's size, so includes that were in it before the call are counted too.
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kExit, "GetGattIncludedServices found %d include services.",
                                  static_cast<int>(includes->size()));
    return PASS;
}

int GattTestHelper::GetGattCharacteristics(uint16_t startHandle, uint16_t endHandle,
                                           std::vector<GATT_HandleValue>* declarations) {
    static constexpr const char* kName = "GetGattCharacteristics";
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry, "GetGattCharacteristics, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                  startHandle, endHandle);
    if (declarations == nullptr)
        return NullList("Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristics()");
    CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
    const TypeOctets type = Octets16(kCharacteristicType);
    const PassResult result = ReadByTypePasses(m_TestCaseHandler, kName, startHandle, endHandle, type,
                                               [&](const HandleValueEntry& entry, uint16_t pairLength, bool) {
        const uint16_t length = ValueLength(pairLength, 2);
        GATT_HandleValue record;
        record.attributeHandle = entry.handle;
        codecs->OctetToAttValueStruct(2, type.octets, length, entry.value, &record.value);
        // A reference into record, so the line has to be written before push_back moves the record
        // away.
        const AttCharacteristicValue& value = record.value.value.characteristic;
        if (!DeclarationLine("characteristics property", record.attributeHandle, value, value.type.format))
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kError,
                                          "GetGattCharacteristics - Wrong format: handleValue.value.characteristic.type.format = %d",
                                          static_cast<int>(value.type.format));
        declarations->push_back(std::move(record));
    });
    if (PassesFailed(result)) {
        DatabaseErrorReport(kName, OutputCheck::kLevel4);
        return Exit(kName, INCONC);
    }
    DeclarationSummary(*declarations, false, 0);
    return Exit(kName, PASS);
}

int GattTestHelper::GetGattCharacteristicsByUUID(uint16_t startHandle, uint16_t endHandle, const AttUuid* uuid,
                                                 std::vector<GATT_HandleValue>* declarations) {
    static constexpr const char* kName = "GetGattCharacteristicsByUUID";
    if (uuid == nullptr) return NullUuid(kName);
    // A format that is neither 16-bit nor 128-bit is not refused. It leaves wantedPair at 0, so no
    // entry matches: the passes still run and log, the list gains nothing, and the verdict follows
    // from how the passes ended.
    const uint32_t wanted = uuid->format;
    if (wanted == kUuidFormat16)
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                      "GetGattCharacteristicsByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID = 0x%.4X",
                                      startHandle, endHandle, uuid->gatt_uuid16.uuid16);
    else if (wanted == kUuidFormat128)
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                      "GetGattCharacteristicsByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID = '%s'O",
                                      startHandle, endHandle, Uuid128ToHexString(uuid->gatt_uuid128.uuid128));
    else
        Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                      "GetGattCharacteristicsByUUID, startHandle = 0x%.4X, endHandle = 0x%.4X, wrong UUID format = %d",
                                      startHandle, endHandle, static_cast<int>(wanted));
    if (declarations == nullptr)
        return NullList("Invalid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristicsByUUID()");

    // The wanted UUID's pair length, and the match on the raw declaration
    // (properties, value handle, UUID octets): a 16-bit and a 128-bit form
    // of the same UUID do not match.
    const uint16_t wantedPair =
        wanted == kUuidFormat16 ? kDeclaration16Pair : wanted == kUuidFormat128 ? kDeclaration128Pair : 0;
    // The length test guards the reads after it: a pair of 7 has 5 raw octets, up to raw[4], and a
    // pair of 21 has 19, up to raw[18]. The UUID starts at raw[3], after one octet of properties
    // and two of value handle. For example, raw octets 02 15 00 37 2A give 0x2A37.
    auto matches = [&](uint16_t pairLength, const uint8_t* raw) {
        if (raw == nullptr || wantedPair == 0 || pairLength != wantedPair) return false;
        if (wanted == kUuidFormat16) return (raw[3] | (raw[4] << 8)) == uuid->gatt_uuid16.uuid16;
        return std::memcmp(raw + 3, uuid->gatt_uuid128.uuid128, 16) == 0;
    };
    CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
    const TypeOctets type = Octets16(kCharacteristicType);
    const PassResult result = ReadByTypePasses(m_TestCaseHandler, kName, startHandle, endHandle, type,
                                               [&](const HandleValueEntry& entry, uint16_t pairLength, bool first) {
        const bool match = matches(pairLength, entry.value);
        // Entries of the first pass are decoded and logged even when they do not match; later
        // passes drop them here. Matches alone reach the list, so the wrong-format line below can
        // come only from the first pass.
        if (!first && !match) return;
        const uint16_t length = ValueLength(pairLength, 2);
        GATT_HandleValue record;
        record.attributeHandle = entry.handle;
        codecs->OctetToAttValueStruct(2, type.octets, length, entry.value, &record.value);
        const AttCharacteristicValue& value = record.value.value.characteristic;
        if (wantedPair != 0 && pairLength == wantedPair) {
            DeclarationLine("characteristics property", record.attributeHandle, value, wanted);
        } else {
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kError,
                                          "GetGattCharacteristicsByUUID - Wrong format: handleValue.value.characteristic.type.format = %d, iLength = %d",
                                          static_cast<int>(value.type.format), static_cast<int>(pairLength));
        }
        if (match) declarations->push_back(std::move(record));
    });
    if (PassesFailed(result)) {
        DatabaseErrorReport(kName, OutputCheck::kNone);
        return Exit(kName, INCONC);
    }
    DeclarationSummary(*declarations, true, wanted);
    return Exit(kName, PASS);
}

// ---- read by type ---------------------------------------------------------------------

int GattTestHelper::GetReadByTypeFromDb(uint16_t startHandle, uint16_t endHandle, uint16_t uuid,
                                        std::vector<GATT_HandleValue>* values) {
    static constexpr const char* kName = "GetReadByTypeFromDb";
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                  "GetReadByTypeFromDb, startHandle = 0x%.4X, endHandle = 0x%.4X, UUID format = 0x%.4X",
                                  startHandle, endHandle, uuid);
    if (values == nullptr) return NullList("Invalid pointer of vector<GATT_HandleValue>.", "GetReadByTypeFromDb()");
    CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
    const TypeOctets type = Octets16(uuid);
    // The pair length of a value the database cut to fit one response, at
    // the MTU the database answers with.
    const uint16_t mtu = CStackInterface::GetInstance(m_Name)->EffectiveAttMtu();
    // The 2-octet handle plus the longest value that fits: at MTU 23 min(19, 253) + 2 = 21, at MTU
    // 517 min(513, 253) + 2 = 255. The 253 keeps the pair within the one-octet length field of a
    // Read By Type response.
    const uint16_t cutPair = static_cast<uint16_t>(std::min<int>(mtu - 4, 253) + 2);
    const PassResult result = ReadByTypePasses(m_TestCaseHandler, kName, startHandle, endHandle, type,
                                               [&](const HandleValueEntry& entry, uint16_t pairLength, bool first) {
        GATT_HandleValue record;
        record.attributeHandle = entry.handle;
        const uint8_t* octets = entry.value;
        uint16_t length = ValueLength(pairLength, 2);
        // The length alone cannot tell a cut value from one that just fills the response, so
        // either is taken from the stored record. This is done on the first pass only; entries of
        // later passes keep the value as answered.
        if (first && pairLength == cutPair) {
            // Perhaps cut: the whole value is the stored record's, within its own length.
            if (const DbLine* line = m_TestCaseHandler->GetAttributeByHandle(entry.handle)) {
                octets = line->p_value;
                // Pointer and length have to change together: the stored length applied to the
                // answered octets would read past the entry.
                length = line->i_size;
            } else {
                Log()->AppSetting_WriteVroLog(kCat, kvlog::kError,
                                              "GetReadByTypeFromDb - no attribute at handle 0x%.4X; the value as answered is used.",
                                              entry.handle);
            }
        }
        codecs->OctetToAttValueStruct(2, type.octets, length, octets, &record.value);
        values->push_back(std::move(record));
    });
    // A stall alone gives INCONC. Unlike the procedures that use PassesFailed, this one also
    // returns PASS when the database ends with some other answer, keeping the values gathered so
    // far, so PASS does not prove that the whole range was read.
    if (result.end == PassEnd::kStalled) {
        DatabaseErrorReport(kName, OutputCheck::kLevel4);
        return Exit(kName, INCONC);
    }
    return Exit(kName, PASS);
}

// ---- descriptors ----------------------------------------------------------------------

int GattTestHelper::GetGattCharacteristicDescriptors(uint16_t startHandle, uint16_t endHandle,
                                                     std::vector<GATT_HandleUuid>* descriptors) {
    static constexpr const char* kName = "GetGattCharacteristicDescriptors";
    Log()->AppSetting_WriteVroLog(kCat, kvlog::kEntry,
                                  "GetGattCharacteristicDescriptors, startHandle = 0x%.4X, endHandle = 0x%.4X",
                                  startHandle, endHandle);
    if (descriptors == nullptr)
        return NullList("Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristicDescriptors()");
    uint16_t start = startHandle;
    bool formatError = false;
    int answer = kOk;
    PassEnd end = PassEnd::kAnswer;
    // Has its own loop instead of RunPasses because the next start is worked out here from the
    // entries. A non-OK answer leaves by the break with end still kAnswer, so the test after the
    // loop has to look at the answer too.
    while (end == PassEnd::kAnswer) {
        std::vector<FindInfoEntry> entries;
        uint8_t format = 0;
        answer = m_TestCaseHandler->FindInformation(&start, endHandle, &format, &entries);
        if (answer != kOk) break;
        for (const FindInfoEntry& entry : entries) {
            GATT_HandleUuid record;
            record.attributeHandle = entry.handle;
            // Format 1 stands for 16-bit UUIDs and 2 for 128-bit ones, as in the Find Information
            // response. A bad entry ends the procedure with INCONC, but the descriptors added
            // before it stay in the caller's list.
            if (entry.uuid == nullptr || (format != 1 && format != 2)) {
                formatError = true;
                break;
            }
            record.uuid.format = format == 1 ? kUuidFormat16 : kUuidFormat128;
            // Low octet first: 02 29 becomes 0x2902.
            if (format == 1)
                record.uuid.gatt_uuid16.uuid16 = static_cast<uint16_t>(entry.uuid[0] | (entry.uuid[1] << 8));
            else
                std::memcpy(record.uuid.gatt_uuid128.uuid128, entry.uuid, 16);
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kDetail, "handle = 0x%.4X, UUID = 0x%.4X", record.attributeHandle,
                                          record.uuid.gatt_uuid16.uuid16);
            descriptors->push_back(record);
        }
        // The break in the entry loop leaves that loop only; this one leaves the passes before a
        // next start is worked out.
        if (formatError) break;
        // The database does not move the start: the next one follows the last handle found.
        const uint16_t passStart = start;
        // An OK answer without entries leaves next at passStart, which JudgeAdvance calls a stall,
        // so the loop cannot spin. A last handle of 0x0018 gives 0x0019; 0xFFFF gives 0 after the
        // cast, and the range then counts as done because lastFound has reached its end.
        uint16_t next = entries.empty() ? passStart : static_cast<uint16_t>(entries.back().handle + 1);
        gattproc::RunPassHook(passStart, &next);
        end = gattproc::JudgeAdvance(passStart, next, endHandle, entries.empty() ? 0 : entries.back().handle);
        if (end == PassEnd::kStalled)
            Log()->AppSetting_WriteVroLog(kCat, kvlog::kError,
                                          "%s - the start handle 0x%.4X did not advance; the passes end.", kName,
                                          passStart);
        start = next;
    }
    // Reaching the end of the range and a not-found answer both give PASS, even when no descriptor
    // was added. A format error, a stall or another answer gives INCONC, reported in the log but
    // not in the output window.
    if (formatError || end == PassEnd::kStalled || (end == PassEnd::kAnswer && answer != kNotFound)) {
        DatabaseErrorReport(kName, OutputCheck::kNoOutput);
        return Exit(kName, INCONC);
    }
    return Exit(kName, PASS);
}
