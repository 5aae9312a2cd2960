// DatabaseHelper: construction, switches, the access checks, the typed
// search and the value functions for test procedures. The read requests are
// in database_reads.cpp, the writes in database_write.cpp and
// prepared_writes.cpp.
#include "gattdb/database_helper.h"

#include <cstring>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "gattdb/link_security.h"
#include "runtime/stack_interface.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;

namespace {
constexpr uint8_t kReadAuthentication = 9, kReadAuthorization = 10, kReadEncryption = 11;
constexpr uint8_t kWriteAuthentication = 17, kWriteAuthorization = 18, kWriteEncryption = 19;
constexpr uint8_t kRequiredKeySize = 16;

// Value octets 0-1 and 2-3 of an include declaration; 4.. the service UUID.
constexpr std::size_t kIncludeUuidOffset = 4;
// Both lengths are the four handle octets plus the UUID: 4 + 2 = 6 for a 16-bit UUID and 4 + 16 =
// 20 for a 128-bit one.
constexpr uint16_t kIncludeValue16 = 6;
constexpr uint16_t kIncludeValue128 = 20;
}  // namespace

DatabaseHelper::DatabaseHelper(const std::string& suiteName, CdbHelper* database)
    : m_database(database), m_suiteName(suiteName) {}

// The suite's timers may read this object's handle words and values: they are
// stopped (and their running callbacks waited for) before it goes.
DatabaseHelper::~DatabaseHelper() {
    // lock_ is not held during this wait. A running callback may need it to finish, so waiting
    // under the lock could deadlock.
    if (DatabaseTimerHelper* timers = DatabaseTimerHelper::FindInstance(m_suiteName)) timers->CancelAllAndWait();
    ClearQueuedData();
}

// Folds two cases into one null: no database, and a database with zero records. It takes no lock
// itself, so the caller must hold lock_ for as long as it uses the result.
CdbHelper* DatabaseHelper::LoadedDatabase() const {
    return m_database != nullptr && m_database->RecordCount() > 0 ? m_database : nullptr;
}

uint16_t DatabaseHelper::Mtu() const { return CStackInterface::GetInstance(m_suiteName)->EffectiveAttMtu(); }

// Drops the pointer and nothing else: the records, the prepared writes and the
// characteristic-handle words stay as they are. Pointers handed out earlier by Database() are not
// affected.
void DatabaseHelper::ClearDatabase() {
    OperationLog scope("ClearDatabase()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    m_database = nullptr;
}

// The lock covers just the reading of the pointer and is released on return, so a caller that goes
// on to use the records needs Lock() around the whole use. Unlike LoadedDatabase, this also
// returns a database without records.
CdbHelper* DatabaseHelper::Database() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return m_database;
}

void DatabaseHelper::ClearQueuedData() {
    OperationLog scope("ClearQueuedData()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    m_prepareWriteQueue.clear();
}

// ---- switches ---------------------------------------------------------------------

void DatabaseHelper::SetSwitch(const char* operation, uint8_t& field, uint8_t flag) {
    // The scope is declared before the guard and so destroyed after it: the entry line comes
    // before the wait for the lock, and the exit line after its release.
    OperationLog scope(operation);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    field = flag;
}

void DatabaseHelper::SetProcedureInProgress(uint8_t flag) {
    SetSwitch("SetProcedureInProgress()", m_procedureInProgress, flag);
}
void DatabaseHelper::SetAuthenticated(uint8_t flag) { SetSwitch("SetAuthenticated()", m_authenticated, flag); }
void DatabaseHelper::SetInsufficientAuthentication(uint8_t flag) {
    SetSwitch("SetInsufficientAuthentication()", m_insufficientAuthentication, flag);
}
void DatabaseHelper::SetNotificationTimerDisabled(uint8_t flag) {
    SetSwitch("SetNotificationTimerDisabled()", m_notificationTimerDisabled, flag);
}
void DatabaseHelper::SetIndicationTimerDisabled(uint8_t flag) {
    SetSwitch("SetIndicationTimerDisabled()", m_indicationTimerDisabled, flag);
}
void DatabaseHelper::SetCheckSumFlag(uint8_t flag) { SetSwitch("SetCheckSumFlag()", m_checkSum, flag); }

// The words are an array inside this object, so the pointer stays valid for the object's lifetime
// and is indexed with CharacteristicWord, 0 to 6.
uint16_t* DatabaseHelper::GetCharacteristicHandles() {
    OperationLog scope("GetCharacteristicHandles()");
    return m_characteristicHandles.data();
}

// ---- access checks -------------------------------------------------------------------

AttResultCode DatabaseHelper::CheckSecurityRequirements(bool isRead, const DbLine* line) {
    OperationLog scope("CheckSecurityRequirements()");
    // A null line passes as OK, so a caller has to establish separately that the attribute exists.
    if (line == nullptr) return QEL_ATT_RESULT_CODE_OK;
    // isRead merely picks the field. The tests below accept the read and the write code of a kind
    // alike, and a code outside the six constants falls through to OK.
    const uint8_t code = isRead ? line->i_readSecurity : line->i_writeSecurity;
    CStackInterface* stack = CStackInterface::GetInstance(m_suiteName);
    if (code == kReadAuthentication || code == kWriteAuthentication) {
        if (m_suiteName == gattdb::kGattSuite) {
            if (!gattdb::IsLinkAuthenticated(m_suiteName)) return QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION;
        } else {
            // Level 0xFFFF (no stack, or no such export) is no authentication either.
            const uint16_t level = gattdb::CurrentLinkSecurityInformation(m_suiteName);
            // Every other level counts as authenticated, so level 1 is already enough here.
            if (level == 0 || level == gattdb::kNoSecurityInformation)
                return QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION;
        }
    } else if (code == kReadAuthorization || code == kWriteAuthorization) {
        if (stack->SEC_GetIsAuthorized() == 0) return QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHORIZATION;
    } else if (code == kReadEncryption || code == kWriteEncryption) {
        // Encryption is tested before the key size, so an unencrypted link gets the encryption
        // error whatever its key size. On an encrypted link the size must equal 16: a 7-octet key
        // gets the key-size error.
        if (stack->HCI_GetIsEncrypted() == 0) return QEL_ATT_RESULT_CODE_INSUFFICIENT_ENCRYPTION;
        if (stack->SEC_GetEncryptionKeySize() != kRequiredKeySize)
            return QEL_ATT_RESULT_CODE_INSUFFICIENT_ENCRYPTION_KEY_SIZE;
    }
    return QEL_ATT_RESULT_CODE_OK;
}

DbLine* DatabaseHelper::ReadOneByType(uint16_t* start, uint16_t end, AttUuid type, AttResultCode* result) {
    OperationLog scope("ReadOneByType()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    // On this path *start and *result keep what the caller put there, so the caller must preset
    // *result or test the returned pointer first.
    if (db == nullptr || start == nullptr || result == nullptr) {
        LogDb(kvlog::kExit, "ReadOneByType() Empty");
        return nullptr;
    }
    // Handle 0 is not a valid ATT handle. A range with *start equal to end is accepted and covers
    // one handle.
    if (*start == 0 || *start > end) {
        *result = QEL_ATT_RESULT_CODE_INVALID_HANDLE;
        LogDb(kvlog::kExit, "ReadOneByType() invalid handle");
        return nullptr;
    }
    // The loop overwrites *start with each handle it passes, so the entry value is kept for the
    // case without a match. With records 1, 2 and 3 and no match, *start runs up to 3 and is then
    // set back to 1.
    const uint16_t entry = *start;
    // Relies on the records being in ascending handle order: the search begins at the first handle
    // not below *start, and the first one above end finishes it.
    for (std::size_t i = db->FirstIndexAtOrAbove(*start); i < db->RecordCount(); ++i) {
        DbLine* line = db->RecordAt(i);
        if (line->i_handle > end) break;
        *start = line->i_handle;
        if (!IsUuidEqual(&line->uuid, &type)) continue;
        // The first record of the type decides the answer even when it is refused; later matches
        // are not tried. A refused record is still returned, so a non-null pointer does not mean
        // success and *result must be checked too. Readability comes before security.
        if (line->b_readable == 0) {
            *result = QEL_ATT_RESULT_CODE_READ_NOT_PERMITTED;
            LogDb(kvlog::kExit, "ReadOneByType() Read not permitted");
        } else if (line->i_readSecurity == gattdb::kNoSecurityCode) {
            *result = QEL_ATT_RESULT_CODE_OK;
            LogDb(kvlog::kExit, "ReadOneByType() = ATT_RESULT_CODE_OK, iStartHandle=0x%.4X", *start);
        } else {
            *result = CheckSecurityRequirements(true, line);
            LogDb(kvlog::kExit, "ReadOneByType() = %d", *result);
        }
        return line;
    }
    *result = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    *start = entry;
    LogDb(kvlog::kExit, "ReadOneByType() iResponseCode=0x%.4X iStartHandle=0x%.4X", *result, *start);
    return nullptr;
}

bool DatabaseHelper::GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) {
    OperationLog scope("GetUUIDByHandle()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return m_database != nullptr && m_database->GetUUIDByHandle(handle, size, uuid);
}

// ---- values for test procedures ---------------------------------------------------------

void DatabaseHelper::PutGattIncludeHanldes() {
    OperationLog scope("PutGattIncludeHanldes()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) return;
    // The groups are rebuilt before the loop because the lookups by service UUID below should
    // reflect the current records.
    db->RebuildServiceGroups();
    AttUuid includeType;
    MakeUuid16(&includeType, gattdb::kInclude);
    // The counter is 32 bits wide so that the step after handle 0xFFFF gives 0x10000 and ends the
    // loop, where 16 bits would wrap to 0.
    for (uint32_t next = 1; next <= 0xFFFF;) {
        uint16_t start = static_cast<uint16_t>(next);
        AttResultCode result = QEL_ATT_RESULT_CODE_OK;
        // This call takes lock_ a second time on the same thread, which works because the mutex is
        // recursive.
        DbLine* include = ReadOneByType(&start, 0xFFFF, includeType, &result);
        // The pass ends at the first search without an OK result, whether no include is left or
        // the next one is refused by its read checks.
        if (include == nullptr || result != QEL_ATT_RESULT_CODE_OK) break;
        AttUuid service{};
        bool named = true;
        // The value's length tells the UUID form. The 16-bit form is stored low octet first:
        // octets 0x0F, 0x18 at offset 4 give 0x180F.
        if (include->i_size == kIncludeValue128) {
            MakeUuid128(&service, include->p_value + kIncludeUuidOffset);
        } else if (include->i_size == kIncludeValue16) {
            MakeUuid16(&service, static_cast<uint16_t>(include->p_value[kIncludeUuidOffset] |
                                                       include->p_value[kIncludeUuidOffset + 1] << 8));
            LogDb(kvlog::kDetail, "16 ibt UUID = 0x%.4X", service.gatt_uuid16.uuid16);
        } else {
            // A value of another length is left unchanged, and the loop moves on to the next
            // include.
            named = false;
        }
        if (named) {
            uint16_t groupStart = 0, groupEnd = 0;
            db->FindIncludeInfoByUUID(&groupStart, &groupEnd, &service);
            LogDb(kvlog::kDetail, "IncludeStart = 0x%.4X, IncludeEnd = 0x%.4X", groupStart, groupEnd);
            // Both handles are stored low octet first: a group from 0x0010 to 0x001F becomes 10 00
            // 1F 00. The UUID from octet 4 on is not touched, so the method can be run again on
            // the same records.
            include->p_value[0] = static_cast<uint8_t>(groupStart);
            include->p_value[1] = static_cast<uint8_t>(groupStart >> 8);
            include->p_value[2] = static_cast<uint8_t>(groupEnd);
            include->p_value[3] = static_cast<uint8_t>(groupEnd >> 8);
        }
        // ReadOneByType has set start to the handle of this include, so an include at 0x0003 makes
        // the next search begin at 0x0004.
        next = static_cast<uint32_t>(start) + 1;
    }
}

bool DatabaseHelper::UpdateAttributeValue(uint16_t handle, uint16_t length, const uint8_t* octets) {
    OperationLog scope("UpdateAttributeValue()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        LogDb(kvlog::kError,
              "DatabaseHelper:UpdateAttributeValue() Please load a valid database before calling this function.");
        return false;
    }
    // Null octets are accepted only together with length 0, which asks for an empty value.
    if (octets == nullptr && length != 0) return false;
    DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr) return false;
    // The new length need not match the old one, in contrast to UpdateFixedLengthAttributeValue,
    // which leaves i_size alone. Neither method looks at the attribute's permissions or security
    // codes.
    line->SetValue(octets, length);
    return true;
}

bool DatabaseHelper::UpdateFixedLengthAttributeValue(uint16_t handle, uint16_t length, const uint8_t* octets,
                                                     uint16_t offset) {
    OperationLog scope("UpdateFixedLengthAttributeValue()");
    LogDb(kvlog::kDetail, "handle = 0x%.4X", handle);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateFixedLengthAttributeValue() Please load a valid database before "
                             "calling this function.");
        return false;
    }
    DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr || (octets == nullptr && length != 0)) return false;
    // The sum is formed in 32 bits, so offset 0xFFFF with length 2 gives 0x10001 and is refused
    // instead of wrapping to 1. For a value of 8 octets, offset 6 with length 2 fits and length 3
    // does not.
    if (static_cast<uint32_t>(offset) + length > line->i_size) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateFixedLengthAttributeValue() Please make sure offset and length "
                             "value are correct.");
        return false;
    }
    // With length 0 octets may be null, and memcpy must not be given a null pointer even for zero
    // octets.
    if (length != 0) std::memcpy(line->p_value + offset, octets, length);
    return true;
}

AttResultCode DatabaseHelper::ReadAttributeValue(uint16_t handle, uint16_t* length, uint8_t* buffer,
                                                 std::size_t capacity) {
    OperationLog scope("ReadAttributeValue()");
    LogDb(kvlog::kDetail, "iHandle = %d", handle);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        LogDb(kvlog::kError,
              "DatabaseHelper:ReadAttributeValue() Please load a valid database before calling this function.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (buffer == nullptr || length == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: ReadAttributeValue Please send a valid pointer.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    const DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    // A value that is too long is refused whole, not cut, and neither the buffer nor *length has
    // been written by then. A value of exactly capacity octets fits.
    if (line->i_size > capacity) {
        LogDb(kvlog::kError, "DatabaseHelper: ReadAttributeValue The value of %d octets does not fit the buffer of %d.",
              line->i_size, capacity);
        return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    }
    // An empty value skips the copy but still succeeds, with *length set to 0.
    if (line->i_size != 0) std::memcpy(buffer, line->p_value, line->i_size);
    *length = line->i_size;
    return QEL_ATT_RESULT_CODE_OK;
}
