// The read requests of DatabaseHelper: Find Information, Find By Type Value,
// Read, Read By Type, Read Blob, Read Multiple and Read By Group Type.
// Handle cursors count in 32 bits, so a walk ends after 0xFFFF instead of
// wrapping to 0.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/db_log.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;

// UuidOctets hands out the address of the stored 16-bit UUID, and ATT sends UUIDs low octet first.
// Only on a little-endian host do the two orders agree; elsewhere 0x2800 would go out as 28 00
// instead of 00 28.
static_assert(std::endian::native == std::endian::little, "16-bit UUIDs are handed out as their stored octets");

namespace {

// Read appends a check sum only to values of these three types, and only while m_checkSum is set.
constexpr uint16_t kCgmStatus = 0x2AA9;
constexpr uint16_t kCgmSessionStartTime = 0x2AAA;
constexpr uint16_t kCgmSessionRunTime = 0x2AAB;
constexpr std::size_t kCrcLength = 2;
// Each cap plus its entry header comes to 255 (253 + 2 and 251 + 4), the largest entry length that
// the one-octet length field of the ATT response can carry.
constexpr uint16_t kFirstValueCapByType = 253;
constexpr uint16_t kFirstValueCapByGroupType = 251;

void NoDatabase(const char* request) {
    LogDb(kvlog::kError, "DatabaseHelper:%s() Please load a valid database before calling this function.", request);
}

// Octet i of a buffer of count octets; 0 for octets that do not exist.
uint8_t OctetOr0(const uint8_t* octets, std::size_t count, std::size_t i) {
    return octets != nullptr && i < count ? octets[i] : 0;
}

// The result points into the record itself, not at a copy, so it is good only as long as the
// record is. Any format other than the 128-bit one is taken as 16-bit.
const uint8_t* UuidOctets(const DbLine& line) {
    return line.uuid.format == kUuidFormat128 ? line.uuid.gatt_uuid128.uuid128
                                              : reinterpret_cast<const uint8_t*>(&line.uuid.gatt_uuid16.uuid16);
}

// The octets arrive low octet first: 00 28 gives 0x00 | 0x28 << 8 = 0x2800. With any size but 2 or
// 16, nothing is written to out and the result is false.
bool TypeFromOctets(const uint8_t* type, uint8_t typeSize, AttUuid* out) {
    if (typeSize == 2) {
        MakeUuid16(out, static_cast<uint16_t>(type[0] | type[1] << 8));
        return true;
    }
    if (typeSize == 16) {
        MakeUuid128(out, type);
        return true;
    }
    return false;
}

// The checks a read by type and a read by group type start with: the caller's
// pointers, then a type of 2 or 16 octets. OK with the searched type, or the
// result to answer.
AttResultCode SearchedType(const char* command, bool pointersGiven, const uint8_t* type, uint8_t typeSize,
                           AttUuid* searched) {
    // A null type with size 0 passes this test on purpose of the second half, and is then answered
    // with the length error below instead of the pointer error.
    if (!pointersGiven || (type == nullptr && typeSize != 0)) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for %s command.", command);
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (!TypeFromOctets(type, typeSize, searched)) {
        LogDb(kvlog::kError, "DatabaseHelper: Attribute octet string size is not 2 or 16.");
        return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    }
    return QEL_ATT_RESULT_CODE_OK;
}

}  // namespace

// Lists handle and UUID of consecutive records, beginning with the first one at or above *start. A
// response carries a single UUID format, so the first record fixes it and the walk stops at the
// first record of the other format. *start is only read, and entries are appended to whatever the
// list already holds.
AttResultCode DatabaseHelper::FindInformation(uint16_t* start, uint16_t end, uint8_t* format,
                                              std::vector<FindInfoEntry>* list) {
    OperationLog scope("FindInformation()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        NoDatabase("FindInformation");
        // This request answers "attribute not found" without a database, while the other requests
        // here answer "unlikely error".
        return QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    }
    if (start == nullptr || format == nullptr || list == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for FindInformation command.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    LogDb(kvlog::kDetail, "iStartHandle = %d iEndHandle = %d format = %d", *start, end, *format);
    if (*start == 0 || *start > end) {
        LogDb(kvlog::kExit, "FindInformation() - iStartHandle > iEndHandle or 0 == iStartHandle");
        return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    }
    // Taking the last record for the highest handle relies on the records being in ascending
    // handle order, as does the early stop in the loop below.
    if (*start > db->RecordAt(db->RecordCount() - 1)->i_handle) {
        LogDb(kvlog::kExit, "FindInformation() - iStartHandle > iEnd");
        return QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    }
    // The start handle itself need not exist. If the next record lies beyond end, the loop stops
    // at once and the answer is "not found", although *format has been written by then.
    std::size_t i = db->FirstIndexAtOrAbove(*start);
    if (i >= db->RecordCount()) return QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    const uint32_t found = db->RecordAt(i)->uuid.format;
    *format = static_cast<uint8_t>(found);
    // An entry is a 2-octet handle plus the UUID: 2 + 16 = 18 or 2 + 2 = 4.
    const uint32_t entrySize = found == kUuidFormat128 ? 18 : 4;
    const uint32_t limit = Mtu() - 2u;
    AttResultCode result = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    std::size_t entries = 0;
    for (; i < db->RecordCount(); ++i) {
        const DbLine& line = *db->RecordAt(i);
        if (line.i_handle > end || line.uuid.format != found) break;
        // With an MTU of 23 the limit is 21: five 16-bit entries take 20 octets and a sixth would
        // need 24, while only one 128-bit entry of 18 fits.
        if ((entries + 1) * entrySize >= limit) break;  // strictly below MTU - 2
        list->push_back(FindInfoEntry{line.i_handle, UuidOctets(line)});
        ++entries;
        result = QEL_ATT_RESULT_CODE_OK;
    }
    return result;
}

// Walks the records of a 16-bit type with ReadOneByType and keeps those whose whole value equals
// the given one, each with the last handle of its group. *start follows the lookups and is put
// back to its first value when a lookup ends the walk.
AttResultCode DatabaseHelper::FindByTypeValue(uint16_t* start, uint16_t end, uint16_t type, const uint8_t* value,
                                              uint16_t length, std::vector<TypeValueEntry>* list) {
    OperationLog scope("FindByTypeValue()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        NoDatabase("FindByTypeValue");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    // The request is logged before the pointers are checked, so the log arguments must cope with a
    // null start or value themselves.
    const uint16_t startIn = start != nullptr ? *start : 0;
    if (length == 16 && value != nullptr) {
        LogDb(kvlog::kEntry,
              "FindByTypeValue() iStartHandle = %d, iEndHandle = %d, AttributeUUID = %.4X, iLength = %d, value = '%s'O",
              startIn, end, type, length, BytesToHexString(16, value, false));
    } else {
        LogDb(kvlog::kDetail, "iStartHandle = %d, iEndHandle = %d, AttributeUUID = %.4X, iLength = %d, value =%.2X%.2X",
              startIn, end, type, length, OctetOr0(value, length, 0), OctetOr0(value, length, 1));
    }
    if (list == nullptr || start == nullptr || (value == nullptr && length != 0)) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for FindByTypeValue command.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (*start == 0 || *start > end) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;

    // Kept because the loop overwrites *start after each lookup. It is restored when a lookup
    // finds nothing more or fails, so the caller then sees its own start handle again.
    const uint16_t remembered = *start;
    AttUuid searched;
    MakeUuid16(&searched, type);
    // One octet of the response is the opcode and the rest holds 4-octet entries. With an MTU of
    // 23 that leaves 22 octets, so five entries fit and a sixth (24) ends the walk.
    const uint32_t limit = Mtu() - 1u;
    AttResultCode result = QEL_ATT_RESULT_CODE_OK;
    std::size_t entries = 0;
    for (uint32_t cursor = *start; cursor != 0 && cursor <= end;) {
        uint16_t at = static_cast<uint16_t>(cursor);
        AttResultCode found = QEL_ATT_RESULT_CODE_OK;
        // The lookup gets the 16-bit copy by address and may change it; the 32-bit cursor is
        // advanced separately from the handle of the record found.
        const DbLine* line = ReadOneByType(&at, end, searched, &found);
        *start = at;
        if (found != QEL_ATT_RESULT_CODE_OK || line == nullptr) {
            *start = remembered;
            // Running out of records, or a failure, after at least one match still answers OK with
            // the matches so far. Only with an empty result does the lookup's own code reach the
            // caller.
            result = entries > 0 ? QEL_ATT_RESULT_CODE_OK : found;
            break;
        }
        if (length == 16) {
            LogDb(kvlog::kDetail, "Value in database = '%s'O, value in FindByTypeValue = '%s'O",
                  BytesToHexString(line->i_size, line->p_value, false), BytesToHexString(16, value, false));
        } else {
            LogDb(kvlog::kDetail, "Value_in_octet = %.2X%.2X, value =%.2X%.2X", OctetOr0(line->p_value, line->i_size, 0),
                  OctetOr0(line->p_value, line->i_size, 1), OctetOr0(value, length, 0), OctetOr0(value, length, 1));
        }
        // A length of 0 matches records with an empty value. memcmp is skipped then, because value
        // may be null in that case.
        if (line->i_size == length && (length == 0 || std::memcmp(line->p_value, value, length) == 0)) {
            if ((entries + 1) * 4 > limit) break;
            uint16_t lastIndex = 0;
            const uint16_t groupEnd = db->GetEndGroupHandle(line->i_handle, &lastIndex);
            list->push_back(TypeValueEntry{line->i_handle, groupEnd});
            ++entries;
        }
        cursor = static_cast<uint32_t>(line->i_handle) + 1;
    }
    // Covers a walk in which records of the type were found but none had the wanted value; without
    // this an empty list would be answered with OK.
    if (result == QEL_ATT_RESULT_CODE_OK && entries == 0) result = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    LogDb(kvlog::kExit, "FindByTypeValue() iResponseCode=0x%.4X, nInfo=%d.", result, entries);
    return result;
}

// Copies the start of a value, limited by the MTU and by capacity, and may add a check sum. When
// the handle is invalid or the security check fails, it returns before *length is written, so a
// caller must set that beforehand if it reads it regardless of the result.
AttResultCode DatabaseHelper::Read(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) {
    OperationLog scope("Read()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto done = [](AttResultCode result) {
        LogDb(kvlog::kExit, "Read(), iResponseCode = 0x%.4X", result);
        return result;
    };
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        NoDatabase("Read");
        return done(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR);
    }
    LogDb(kvlog::kDetail, "iHandle = 0x%.4X", handle);
    if (buffer == nullptr || length == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for Read command.");
        return done(QEL_ATT_RESULT_CODE_UNLIKELY_ERROR);
    }
    if (handle == 0 || handle > db->RecordAt(db->RecordCount() - 1)->i_handle) return done(QEL_ATT_RESULT_CODE_INVALID_HANDLE);
    // Handles may have gaps, so one below the last handle can still have no record.
    const DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr) return done(QEL_ATT_RESULT_CODE_INVALID_HANDLE);

    const std::size_t mtu = Mtu();
    std::size_t copied = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_OK;
    if (line->b_readable != 0) {
        if (line->i_readSecurity != gattdb::kNoSecurityCode) {
            const AttResultCode security = CheckSecurityRequirements(true, line);
            if (security != QEL_ATT_RESULT_CODE_OK) {
                LogDb(kvlog::kError, "Authentication/Authorization/Encryption error.");
                return done(security);
            }
        }
        // One octet of the response is the opcode: with an MTU of 23 at most 22 octets of the
        // value are copied.
        copied = std::min<std::size_t>(line->i_size, mtu - 1);
    } else {
        // Still copied (the timers send it), at most MTU - 3 octets once it is longer than MTU - 1.
        copied = line->i_size <= mtu - 1 ? line->i_size : mtu - 3;
        // The result says "not permitted" although octets have been copied and *length will be
        // set; the timer callbacks accept this result as a successful read. With an MTU of 23, a
        // 22-octet value is copied whole and a 23-octet one is cut to 20.
        result = QEL_ATT_RESULT_CODE_READ_NOT_PERMITTED;
    }
    copied = std::min(copied, capacity);
    if (copied != 0) std::memcpy(buffer, line->p_value, copied);

    // Two octets must still fit under the MTU - 1 limit: with an MTU of 23, 20 octets of value
    // plus 2 of check sum make 22. A longer copy goes out without a check sum.
    if (result == QEL_ATT_RESULT_CODE_OK && m_checkSum != 0 && copied <= mtu - 3) {
        const uint16_t type = line->Uuid16();
        LogDb(kvlog::kDetail, "Check Sum flag is on. uuid = 0x%.4X", type);
        if (type == kCgmStatus || type == kCgmSessionStartTime || type == kCgmSessionRunTime) {
            // If the MTU has room but the buffer has not, the value is returned without a check
            // sum and the result stays OK; only the log tells.
            if (copied + kCrcLength <= capacity) {
                // The sum covers exactly the octets copied, so it is computed before copied grows.
                // It is stored low octet first: 0x1234 becomes 34 12.
                const uint16_t crc = ComputeCrc16(buffer, copied);
                buffer[copied] = static_cast<uint8_t>(crc);
                buffer[copied + 1] = static_cast<uint8_t>(crc >> 8);
                copied += kCrcLength;
            } else {
                LogDb(kvlog::kError, "DatabaseHelper: Read() No room for the check sum in a buffer of %d octets.",
                      capacity);
            }
        }
    }
    *length = static_cast<uint16_t>(copied);
    return done(result);
}

// Copies the part of a value that begins at offset. Unlike Read, it returns no octets for an
// unreadable record and never adds a check sum. *length is written only on success.
AttResultCode DatabaseHelper::ReadBlob(uint16_t handle, uint16_t offset, uint16_t* length, uint8_t* buffer,
                                       std::size_t capacity) {
    OperationLog scope("ReadBlob()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        NoDatabase("ReadBlob");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    LogDb(kvlog::kDetail, "iHandle = %d, iOffset = %d", handle, offset);
    if (buffer == nullptr || length == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for ReadBlob command.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (handle == 0 || handle > db->RecordAt(db->RecordCount() - 1)->i_handle) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    const DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    if (line->b_readable == 0) return QEL_ATT_RESULT_CODE_READ_NOT_PERMITTED;
    // An offset equal to the size is valid and yields 0 octets with OK. For a 30-octet value and
    // an MTU of 23, offset 0 gives 22 octets, offset 22 gives 8, offset 30 gives none, and 31 is
    // refused.
    if (offset > line->i_size) return QEL_ATT_RESULT_CODE_INVALID_OFFSET;
    if (line->i_readSecurity != gattdb::kNoSecurityCode) {
        const AttResultCode security = CheckSecurityRequirements(true, line);
        if (security != QEL_ATT_RESULT_CODE_OK) {
            LogDb(kvlog::kExit, "Read() Authentication/Authorization/Encryption error.");
            return security;
        }
    }
    // The offset check above keeps this difference from going negative, which the cast would turn
    // into a huge count.
    const std::size_t copied =
        std::min({static_cast<std::size_t>(line->i_size - offset), static_cast<std::size_t>(Mtu() - 1), capacity});
    if (copied != 0) std::memcpy(buffer, line->p_value + offset, copied);
    *length = static_cast<uint16_t>(copied);
    return QEL_ATT_RESULT_CODE_OK;
}

// Joins the values of the handles in order, without separators, by calling Read for each. *total
// is input as well as output: writing begins at that position, so the caller must set it before
// the call. The first handle that fails ends the request and is reported in *handleInError.
AttResultCode DatabaseHelper::ReadMultiple(const uint16_t* handles, uint16_t count, uint16_t* total, uint8_t* buffer,
                                           std::size_t capacity, uint16_t* handleInError) {
    OperationLog scope("ReadMultiple()");
    // Read takes lock_ again while it is held here, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (LoadedDatabase() == nullptr) {
        NoDatabase("ReadMultiple");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if ((handles == nullptr && count != 0) || buffer == nullptr || total == nullptr || handleInError == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: Please send a valid pointer for ReadMultiple command.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    const std::size_t cut = Mtu() - 1u;
    for (uint32_t k = 0; k < count; ++k) {
        const std::size_t used = std::min<std::size_t>(*total, capacity);
        // Starts at 0 for each handle because Read leaves it untouched on some errors, and it is
        // added to the total whatever the result.
        uint16_t length = 0;
        const AttResultCode result = Read(handles[k], &length, buffer + used, capacity - used);
        *total = static_cast<uint16_t>(std::min<std::size_t>(used + length, 0xFFFF));
        if (result != QEL_ATT_RESULT_CODE_OK) {
            *handleInError = handles[k];
            return result;
        }
        // With an MTU of 23 and values of 10, 8 and 7 octets, the total runs 10, 18, 25 and is cut
        // to 22. A total of exactly 22 does not stop the loop, so an error on the next handle is
        // still answered.
        if (*total > cut) {
            *total = static_cast<uint16_t>(cut);
            break;
        }
    }
    return QEL_ATT_RESULT_CODE_OK;
}

// The walk shared by ReadByType and ReadByGroupType. The first record fixes the entry length, and
// the walk ends at a record of another length, at a full response or when no further record is
// found. header counts the octets before the value in an entry, and add stores the record in the
// caller's list. An error is returned only if no entry was collected.
template <typename Add>
AttResultCode DatabaseHelper::CollectByType(uint16_t* start, uint16_t end, const AttUuid& searched,
                                            uint32_t header, uint32_t firstCapLimit, bool advanceOnCut,
                                            uint16_t* entryLength, Add add) {
    const uint32_t mtu = Mtu();
    // The 2 stands for the opcode and the length octet. With an MTU of 23 this gives 19 for a
    // header of 2 and 17 for a header of 4; with an MTU of 300 firstCapLimit decides.
    const uint32_t firstCap = std::min<uint32_t>(mtu - header - 2, firstCapLimit);
    *entryLength = 0;
    std::size_t entries = 0;
    for (uint32_t cursor = *start; cursor <= end;) {
        uint16_t at = static_cast<uint16_t>(cursor);
        AttResultCode found = QEL_ATT_RESULT_CODE_OK;
        const DbLine* line = ReadOneByType(&at, end, searched, &found);
        if (found != QEL_ATT_RESULT_CODE_OK || line == nullptr) {
            // Entries already collected are answered with OK, and *start stays just past the last
            // of them.
            if (entries > 0) break;
            *start = at;  // the attribute in error (restored for 10)
            return found;
        }
        if (entries == 0) {
            *entryLength = static_cast<uint16_t>(line->i_size + header);
            // A first value that is too long is answered alone. With a header of 2 and an MTU of
            // 23, a 30-octet value gives an entry length of 19 + 2 = 21. add still gets the whole
            // record, so the entry length alone tells how much to send.
            if (line->i_size > firstCap) {
                *entryLength = static_cast<uint16_t>(firstCap + header);
                add(*line);
                // Handle 0xFFFF has no successor in 16 bits, so *start stays at 0xFFFF instead of
                // becoming 0.
                if (advanceOnCut) *start = static_cast<uint16_t>(std::min<uint32_t>(line->i_handle + 1u, 0xFFFF));
                return QEL_ATT_RESULT_CODE_OK;
            }
        }
        // With an MTU of 23 and 5-octet values behind a header of 2, entries are 7 octets long:
        // three make 21 and fit, a fourth would make 28. The first entry passes here, since its
        // value is no longer than firstCap.
        if (static_cast<uint32_t>(*entryLength) * (entries + 1) > mtu - 2 || line->i_size + header != *entryLength)
            break;
        add(*line);
        ++entries;
        cursor = static_cast<uint32_t>(line->i_handle) + 1;
        *start = static_cast<uint16_t>(std::min<uint32_t>(cursor, 0xFFFF));
    }
    return QEL_ATT_RESULT_CODE_OK;
}

// Validates the request and leaves the walk to CollectByType with a header of 2, the handle. On
// success *start is the next handle to search from, capped at 0xFFFF.
AttResultCode DatabaseHelper::ReadByType(uint16_t* start, uint16_t end, uint16_t* pairLength, const uint8_t* type,
                                         uint8_t typeSize, std::vector<HandleValueEntry>* list) {
    OperationLog scope("ReadByType()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (LoadedDatabase() == nullptr) {
        NoDatabase("ReadByType");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    LogDb(kvlog::kDetail, "iStartHandle = %d, iEndHandle = %d, iLength = %d, pAttributeUUID = %.2X%.2X, attributeTypeSize = %d",
          start != nullptr ? *start : 0, end, pairLength != nullptr ? *pairLength : 0, OctetOr0(type, typeSize, 0),
          OctetOr0(type, typeSize, 1), typeSize);
    AttUuid searched{};
    const AttResultCode invalid =
        SearchedType("ReadByType", list != nullptr && start != nullptr && pairLength != nullptr, type, typeSize, &searched);
    if (invalid != QEL_ATT_RESULT_CODE_OK) return invalid;
    // *start may be read only now, after SearchedType has ruled out the null pointers.
    if (*start == 0 || *start > end) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;

    // A cut entry: the caller sends firstCap octets.
    return CollectByType(start, end, searched, 2, kFirstValueCapByType, true, pairLength, [&](const DbLine& line) {
        // The entry is given the address of the whole value; the octets that belong in the
        // response number *pairLength - 2.
        list->push_back(HandleValueEntry{line.i_handle, line.p_value});
    });
}

// Works like ReadByType, but each entry also carries the end handle of its group, which makes the
// header 4 octets and leaves less room for the value.
AttResultCode DatabaseHelper::ReadByGroupType(uint16_t* start, uint16_t end, uint16_t* entryLength,
                                              const uint8_t* type, uint8_t typeSize,
                                              std::vector<GroupValueEntry>* list) {
    OperationLog scope("ReadByGroupType()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        NoDatabase("ReadByGroupType");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    LogDb(kvlog::kDetail,
          "iStartHandle = 0x%.4X iEndHandle = 0x%.4X iLength = %d, pAttributeUUID = %.2X%.2X attributeTypeSize = %d",
          start != nullptr ? *start : 0, end, entryLength != nullptr ? *entryLength : 0, OctetOr0(type, typeSize, 0),
          OctetOr0(type, typeSize, 1), typeSize);
    AttUuid searched{};
    const AttResultCode invalid =
        SearchedType("ReadByGroupType", list != nullptr && start != nullptr && entryLength != nullptr, type, typeSize, &searched);
    if (invalid != QEL_ATT_RESULT_CODE_OK) return invalid;
    if (*start == 0 || *start > end) {
        LogDb(kvlog::kExit, "ReadByGroupType() - Invalid handle.");
        return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    }

    // A cut entry leaves the start handle where it was.
    return CollectByType(start, end, searched, 4, kFirstValueCapByGroupType, false, entryLength,
                         [&](const DbLine& line) {
                             // GetEndGroupHandle also needs a place for an index, which is not
                             // used here.
                             uint16_t lastIndex = 0;
                             list->push_back(GroupValueEntry{
                                 line.i_handle, db->GetEndGroupHandle(line.i_handle, &lastIndex), line.p_value});
                         });
}
