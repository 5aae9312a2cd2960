// The GATT database members of TestCaseHandler (declared through
// gattdb/test_case_handler_database.inc).
#include <memory>
#include <mutex>
#include <new>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/log_handler.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/test_case_handler.h"

namespace {
constexpr const char* kDatabaseFilePixit = "TSPX_tester_database_file";

LogHandlerInterface* EngineLog() { return LogHandlerInterface::GetInstance(std::string()); }

// Stops every timer of the key and waits for its running callbacks. Called
// holding neither the handler's lock nor a DatabaseHelper's (a callback reads
// through both), before the objects whose words and values the timers read
// are replaced or freed.
void StopTimersOf(const std::string& key) {
    if (DatabaseTimerHelper* timers = DatabaseTimerHelper::FindInstance(key)) timers->CancelAllAndWait();
}
}  // namespace

// Returns 0 when the handler has no UUID registry.
uint16_t TestCaseHandler::GenerateRandomUuid16() {
    EngineLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "GenerateRandomUuid16()");
    EngineLog()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "GenerateRandomUuid16()");
    UuidRegistry* registry = GetUuidRegistry();
    return registry == nullptr ? 0 : registry->GenerateRandomUuid16();
}

UuidRegistry* TestCaseHandler::GetUuidRegistry() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pUuidRegistry;
}

// ---- loading and freeing --------------------------------------------------------

bool TestCaseHandler::LoadDatabase(int index) {
    // The new pair of objects is built and prepared completely before the old pair is touched. A
    // failure in either of the two checks below leaves the loaded database, its timers and
    // m_handleServiceChangedCCCD as they were.
    LogHandlerInterface* log = EngineLog();
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "LoadDatabase(idx=%d)", index);
    std::string fileName;
    if (!PicsPixitProcessor::GetInstance(key_)->GetPixitIA5String(kDatabaseFilePixit, &fileName)) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "GetPixitIA5String failed.");
        return false;
    }
    // GetUuidRegistry takes lock_, which is not recursive, so this call has to stay outside the
    // guarded block below.
    std::unique_ptr<CdbHelper> files(new (std::nothrow) CdbHelper(fileName, key_, index, GetUuidRegistry()));
    // The request side gets files as a plain pointer and must not outlive it. Being declared
    // second, it is also destroyed first on the early return.
    std::unique_ptr<DatabaseHelper> requests(files ? new (std::nothrow) DatabaseHelper(key_, files.get()) : nullptr);
    if (!files || !requests) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "LoadDatabase() Error!");
        log->RTI_SendLogToOutputWindow("Fail: LoadDatabase Error! file name = %s", fileName);
        return false;
    }
    requests->PutGattIncludeHanldes();
    // Service Changed is looked for in the whole handle range, and its descriptor only from the
    // handle found. If Service Changed sits at 0x0012 and an earlier characteristic has its own
    // descriptor at 0x0008, the second search starts at 0x0012 and passes 0x0008 by.
    const uint16_t serviceChanged = files->GetHandleByUuid16(1, 0xFFFF, gattdb::kServiceChanged);
    const uint16_t cccd =
        serviceChanged != 0 ? files->GetHandleByUuid16(serviceChanged, 0xFFFF, gattdb::kClientConfiguration) : 0;

    // The timers stop before anything is replaced; the earlier objects (both
    // of them) are taken out under the lock and freed after it.
    StopTimersOf(key_);
    std::unique_ptr<CdbHelper> oldFiles;
    std::unique_ptr<DatabaseHelper> oldRequests;
    uint16_t kept = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // For a moment the local owner and the member point at the same old object. The members
        // are overwritten before lock_ is released, so a thread that takes lock_ sees either the
        // complete old pair or the complete new one.
        oldFiles.reset(m_pDbHelper);
        oldRequests.reset(m_pDatabaseHelper);
        m_pDbHelper = files.release();
        m_pDatabaseHelper = requests.release();
        // A database without Service Changed leaves the stored handle as it is. One that has it
        // stores the second search's answer, whatever that is, so the previous database's handle
        // is not carried over.
        if (serviceChanged != 0) m_handleServiceChangedCCCD = cccd;
        kept = m_handleServiceChangedCCCD;
    }
    // The request side goes first because it was built on a pointer to the file side.
    oldRequests.reset();
    oldFiles.reset();
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "LoadDatabase() - m_handleServiceChangedCCCD = 0x%.4X",
                                kept);
    return true;
}

// Takes both objects out under lock_ and frees them after the guard has ended. The locals are
// destroyed in reverse order of declaration, requests before files, so swapping the two
// declarations would free the file side while the request side still points at it. With nothing
// loaded it does the same on null pointers and still returns true.
bool TestCaseHandler::FreeDatabase() {
    StopTimersOf(key_);
    std::unique_ptr<CdbHelper> files;
    std::unique_ptr<DatabaseHelper> requests;
    {
        std::lock_guard<std::mutex> guard(lock_);
        files.reset(m_pDbHelper);
        requests.reset(m_pDatabaseHelper);
        m_pDbHelper = nullptr;
        m_pDatabaseHelper = nullptr;
    }
    return true;
}

// Frees the file side only. m_pDatabaseHelper stays in place and has to answer for having no
// database, as PrepareWrite does with QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, while the forwarders to
// the file side return their missing value.
void TestCaseHandler::UnloadDatabaseFile() {
    StopTimersOf(key_);
    // Freed when the function returns, and so after ClearDatabase has finished; an earlier reset
    // would free the records while a request could still be using them.
    std::unique_ptr<CdbHelper> files;
    DatabaseHelper* requests = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        files.reset(m_pDbHelper);
        m_pDbHelper = nullptr;
        requests = m_pDatabaseHelper;
    }
    // Under the request side's own lock, so no request is using the records
    // when they are freed.
    if (requests != nullptr) requests->ClearDatabase();
}

// lock_ covers reading the member, not the use of the object. The pointer ends with the next
// LoadDatabase, UnloadDatabaseFile or FreeDatabase.
CdbHelper* TestCaseHandler::GetCdbHelper() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pDbHelper;
}

// A database set through SetAttServerDatabaseForTest wins over the loaded one. The result is null
// when neither is there.
AttServerDatabase* TestCaseHandler::GetAttServerDatabase() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pScriptedAttServer != nullptr ? m_pScriptedAttServer : m_pDatabaseHelper;
}

// Stores the pointer without taking it over: loading and freeing here leave it alone, and a null
// brings m_pDatabaseHelper back into GetAttServerDatabase.
void TestCaseHandler::SetAttServerDatabaseForTest(AttServerDatabase* database) {
    std::lock_guard<std::mutex> guard(lock_);
    m_pScriptedAttServer = database;
}

// ---- forwarders --------------------------------------------------------------------

#define KV_TO_REQUESTS(missing, call)                         \
    DatabaseHelper* requests = GetDatabaseHelper();           \
    return requests == nullptr ? missing : requests->call

// Expands to a declaration and a return, so it has to be the whole body of a function. call is
// evaluated only when there is a file side.
#define KV_TO_FILES(missing, call)                            \
    CdbHelper* files = GetCdbHelper();                        \
    return files == nullptr ? missing : files->call

// Each request forwarder has its own answer for a missing request side, and then leaves the
// caller's out parameters untouched. Here it is an invalid handle, for FindInformation attribute
// not found, and for the other ATT requests below an unlikely error.
int TestCaseHandler::Read(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_INVALID_HANDLE, Read(handle, length, buffer, capacity));
}
int TestCaseHandler::FindInformation(uint16_t* start, uint16_t end, uint8_t* format, std::vector<FindInfoEntry>* list) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND, FindInformation(start, end, format, list));
}
int TestCaseHandler::FindByTypeValue(uint16_t* start, uint16_t end, uint16_t type, const uint8_t* value,
                                     uint16_t length, std::vector<TypeValueEntry>* list) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, FindByTypeValue(start, end, type, value, length, list));
}
int TestCaseHandler::ReadByType(uint16_t* start, uint16_t end, uint16_t* pairLength, const uint8_t* type,
                                uint8_t typeSize, std::vector<HandleValueEntry>* list) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, ReadByType(start, end, pairLength, type, typeSize, list));
}
int TestCaseHandler::ReadBlob(uint16_t handle, uint16_t offset, uint16_t* length, uint8_t* buffer,
                              std::size_t capacity) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, ReadBlob(handle, offset, length, buffer, capacity));
}
int TestCaseHandler::ReadMultiple(const uint16_t* handles, uint16_t count, uint16_t* total, uint8_t* buffer,
                                  std::size_t capacity, uint16_t* handleInError) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR,
                   ReadMultiple(handles, count, total, buffer, capacity, handleInError));
}
int TestCaseHandler::ReadByGroupType(uint16_t* start, uint16_t end, uint16_t* entryLength, const uint8_t* type,
                                     uint8_t typeSize, std::vector<GroupValueEntry>* list) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, ReadByGroupType(start, end, entryLength, type, typeSize, list));
}
int TestCaseHandler::ReadAttributeValue(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, ReadAttributeValue(handle, length, buffer, capacity));
}
bool TestCaseHandler::UpdateAttributeValueOctets(uint16_t handle, uint16_t length, const uint8_t* octets) {
    KV_TO_REQUESTS(false, UpdateAttributeValue(handle, length, octets));
}
bool TestCaseHandler::UpdateFixedLengthAttributeValue(uint16_t handle, uint16_t length, const uint8_t* octets,
                                                      uint16_t offset) {
    KV_TO_REQUESTS(false, UpdateFixedLengthAttributeValue(handle, length, octets, offset));
}
uint16_t* TestCaseHandler::GetCharacteristicHandles() { KV_TO_REQUESTS(nullptr, GetCharacteristicHandles()); }
// Passes 1 as the last argument, where ExecuteWrite passes 0 for the values it has joined; keep
// the two apart when changing either.
int TestCaseHandler::Write(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset) {
    KV_TO_REQUESTS(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR, Write(handle, value, length, offset, 1));
}
bool TestCaseHandler::UpdateAttributeValue(uint16_t handle, const AttValueStruct* value) {
    KV_TO_REQUESTS(false, UpdateAttributeValue(handle, value));
}
int TestCaseHandler::ConstructFormatList() { KV_TO_REQUESTS(0, ConstructFormatList()); }
uint8_t TestCaseHandler::GetCharacteristicFormat(uint8_t key) { KV_TO_REQUESTS(0, GetCharacteristicFormat(key)); }
bool TestCaseHandler::UpdateCharacteristicIndNtfy(uint16_t handle, uint16_t indOrNtfy) {
    KV_TO_REQUESTS(false, UpdateCharacteristicIndNtfy(handle, indOrNtfy));
}

// For calls without a result. With no request side the call is dropped silently, so a flag set
// before LoadDatabase is not kept for the object created later.
#define KV_TO_REQUESTS_VOID(call)                             \
    DatabaseHelper* requests = GetDatabaseHelper();           \
    if (requests != nullptr) requests->call

void TestCaseHandler::PutGattIncludeHanldes() { KV_TO_REQUESTS_VOID(PutGattIncludeHanldes()); }
void TestCaseHandler::SetProcedureInProgress(uint8_t flag) { KV_TO_REQUESTS_VOID(SetProcedureInProgress(flag)); }
void TestCaseHandler::SetInsufficientAuthentication(uint8_t flag) {
    KV_TO_REQUESTS_VOID(SetInsufficientAuthentication(flag));
}
void TestCaseHandler::SetNotificationTimerDisabled(uint8_t flag) {
    KV_TO_REQUESTS_VOID(SetNotificationTimerDisabled(flag));
}
void TestCaseHandler::SetIndicationTimerDisabled(uint8_t flag) { KV_TO_REQUESTS_VOID(SetIndicationTimerDisabled(flag)); }
void TestCaseHandler::SetCheckSumFlag(uint8_t flag) { KV_TO_REQUESTS_VOID(SetCheckSumFlag(flag)); }
void TestCaseHandler::ReplaceCharacteristicFormat(uint8_t key) { KV_TO_REQUESTS_VOID(ReplaceCharacteristicFormat(key)); }

bool TestCaseHandler::GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) {
    KV_TO_FILES(false, GetUUIDByHandle(handle, size, uuid));
}
uint16_t TestCaseHandler::GetHandleByUuid(uint16_t start, uint16_t end, const AttUuid* uuid) {
    KV_TO_FILES(0, GetHandleByUuid(start, end, uuid));
}
uint16_t TestCaseHandler::GetHandleByUuid16(uint16_t start, uint16_t end, uint16_t uuid) {
    KV_TO_FILES(0, GetHandleByUuid16(start, end, uuid));
}
bool TestCaseHandler::GetGroupHandlesByServiceUuid(uint16_t* start, uint16_t* end, uint16_t uuid) {
    KV_TO_FILES(false, GetGroupHandlesByServiceUuid(start, end, uuid));
}
bool TestCaseHandler::FindPrimaryServiceHandleUUID(AttUuid* outUuid,
                                                   std::vector<std::pair<uint16_t, uint16_t>>* ranges,
                                                   bool sixteenBit) {
    KV_TO_FILES(false, FindPrimaryServiceHandleUUID(outUuid, ranges, sixteenBit));
}
// The record belongs to the file side: the pointer is good until that record is removed or the
// database is replaced or freed.
DbLine* TestCaseHandler::GetAttributeByHandle(uint16_t handle) { KV_TO_FILES(nullptr, GetAttributeByHandle(handle)); }

// The file side under the request side's lock (when there is one).
#define KV_TO_FILES_LOCKED(missing, call)                                            \
    CdbHelper* files = nullptr;                                                      \
    DatabaseHelper* requests = nullptr;                                              \
    {                                                                                \
        std::lock_guard<std::mutex> guard(lock_);                                    \
        files = m_pDbHelper;                                                         \
        requests = m_pDatabaseHelper;                                                \
    }                                                                                \
    if (files == nullptr) return missing;                                            \
    std::unique_lock<std::recursive_mutex> listGuard;                                \
    if (requests != nullptr) listGuard = std::unique_lock(requests->Lock());         \
    return files->call

// The calls from here on change the records, so they hold the request side's lock throughout.
// lock_ is released before that lock is taken; keeping it while waiting could deadlock with a
// thread that holds the request side's lock and asks for lock_.
bool TestCaseHandler::InsertDatabaseFile(const std::string& fileName) {
    KV_TO_FILES_LOCKED(false, InsertDatabaseFile(fileName));
}
bool TestCaseHandler::InsertAllLeDatabaseFiles() { KV_TO_FILES_LOCKED(false, InsertAllLeDatabaseFiles()); }
bool TestCaseHandler::InsertNumberOfFiles(unsigned count) { KV_TO_FILES_LOCKED(false, InsertNumberOfFiles(count)); }
bool TestCaseHandler::RemoveAttributeByHandle(uint16_t handle) {
    KV_TO_FILES_LOCKED(false, RemoveAttributeByHandle(handle));
}
// The empty first argument turns the null check into a plain return, and returning the result of a
// void call is allowed in a void function.
void TestCaseHandler::DeleteServiceByUUID(uint16_t uuid) { KV_TO_FILES_LOCKED(, DeleteServiceByUUID(uuid)); }
void TestCaseHandler::DeleteCharacteristicByUUID(uint16_t uuid) {
    KV_TO_FILES_LOCKED(, DeleteCharacteristicByUUID(uuid, 1));
}
#undef KV_TO_FILES_LOCKED

#undef KV_TO_REQUESTS
#undef KV_TO_REQUESTS_VOID
#undef KV_TO_FILES
