// DatabaseHelper: prepared writes. PrepareWrite checks and queues a copy of
// each part (the queue is bounded, so a peer cannot grow it without end);
// ExecuteWrite joins the parts of at most two attributes, in order, and
// writes each joined value whole.
#include <array>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>

#include <fmt/printf.h>

#include "gattdb/att_result_codes.h"
#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "gattdb/db_records.h"

using gattdb::LogDb;
using gattdb::OperationLog;

namespace {
// The longest attribute value ATT allows, so a valid write needs no more room.
constexpr std::size_t kSlotOctets = 512;

// One attribute's value while its parts are joined. length is both the number of octets filled so
// far and the offset the next part must carry.
struct JoinSlot {
    uint16_t handle = 0;  // 0: free
    uint16_t length = 0;
    std::array<uint8_t, kSlotOctets> buffer{};
};
}  // namespace

// Checks the part and stores it; the attribute itself is not changed before ExecuteWrite. The
// handle is checked first, then permission and security, then room in the queue. offset is stored
// unchecked, since whether it fits depends on the parts queued before it.
AttResultCode DatabaseHelper::PrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* value) {
    OperationLog scope("PrepareWrite()");
    LogDb(kvlog::kDetail, "iHandle = %d attributeValue = %s iLength = %d iOffset = %d", handle,
          [&] {
              std::string text;
              for (uint16_t i = 0; value != nullptr && i < length && i < 2; ++i) text += fmt::sprintf("%.2X", value[i]);
              return text;
          }(),
          length, offset);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        LogDb(kvlog::kError,
              "DatabaseHelper:PrepareWrite() Please load a valid database before calling this function.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    // A null value is accepted with length 0 and queues an empty part.
    if (value == nullptr && length != 0) return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (handle > db->GetEndHandle()) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    const DbLine* line = db->GetAttributeByHandle(handle);
    if (line == nullptr) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    if (line->b_writable == 0) return QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
    if (line->i_writeSecurity != gattdb::kNoSecurityCode) {
        const AttResultCode security = CheckSecurityRequirements(false, line);
        if (security != QEL_ATT_RESULT_CODE_OK) {
            LogDb(kvlog::kExit, "PrepareWrite() Authentication/Authorization/Encryption error.");
            return security;
        }
    }
    // Summed afresh from the queue, so no counter has to be kept in step with pop_front and
    // ClearQueuedData.
    const std::size_t queued = std::accumulate(m_prepareWriteQueue.begin(), m_prepareWriteQueue.end(), std::size_t{0},
                                               [](std::size_t sum, const QueuedWrite& part) { return sum + part.length; });
    // Empty parts add no octets but still use up an entry, so the octet limit alone would not
    // bound the queue. A part that brings the sum exactly to kMaxQueuedOctets is still taken.
    if (m_prepareWriteQueue.size() >= kMaxQueuedWrites || queued + length > kMaxQueuedOctets) {
        LogDb(kvlog::kError, "DatabaseHelper:PrepareWrite() The queue holds %d parts of %d octets; the part is refused.",
              m_prepareWriteQueue.size(), queued);
        return QEL_ATT_RESULT_CODE_PREPARE_QUEUE_FULL;
    }
    QueuedWrite part;
    part.handle = handle;
    part.offset = offset;
    part.length = length;
    if (length != 0) part.value.assign(value, value + length);
    m_prepareWriteQueue.push_back(std::move(part));
    return QEL_ATT_RESULT_CODE_OK;
}

// flags 0 cancels and any other value executes. All parts are joined before the first Write, so an
// error in joining leaves the attributes unchanged. handleInError is set only when joining or
// writing fails.
AttResultCode DatabaseHelper::ExecuteWrite(uint8_t flags, uint16_t* handleInError) {
    OperationLog scope("ExecuteWrite()");
    LogDb(kvlog::kDetail, "bFlags = 0x%.2X", flags);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (LoadedDatabase() == nullptr) {
        LogDb(kvlog::kError,
              "DatabaseHelper:ExecuteWrite() Please load a valid database before calling this function.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (flags == 0) {
        ClearQueuedData();
        return QEL_ATT_RESULT_CODE_OK;
    }
    std::array<JoinSlot, 2> slots;
    AttResultCode result = QEL_ATT_RESULT_CODE_OK;
    uint16_t failed = 0;
    while (!m_prepareWriteQueue.empty()) {
        const QueuedWrite& part = m_prepareWriteQueue.front();
        JoinSlot* slot = nullptr;
        // Both slots are searched for the handle before a free one is claimed, so one attribute
        // cannot end up in two. Parts for 0x0010, 0x0020 and 0x0010 again use two slots; a part
        // for 0x0030 then finds none and fails.
        for (JoinSlot& candidate : slots)
            if (candidate.handle == part.handle) slot = &candidate;
        for (JoinSlot& candidate : slots)
            if (slot == nullptr && candidate.handle == 0) {
                slot = &candidate;
                slot->handle = part.handle;
            }
        if (slot == nullptr) {
            result = QEL_ATT_RESULT_CODE_PREPARE_QUEUE_FULL;
        } else if (part.offset != slot->length) {
            // Parts must follow on without gap or overlap: with 18 octets joined, the next offset
            // has to be 18.
            result = QEL_ATT_RESULT_CODE_INVALID_OFFSET;
        } else if (static_cast<std::size_t>(slot->length) + part.length > kSlotOctets) {
            // With 500 octets joined, 12 more just fill the slot and 13 more are refused.
            result = QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
        }
        if (result != QEL_ATT_RESULT_CODE_OK) {
            failed = part.handle;
            break;
        }
        if (part.length != 0) std::memcpy(slot->buffer.data() + part.offset, part.value.data(), part.length);
        slot->length = static_cast<uint16_t>(slot->length + part.length);
        // part refers to the front entry, so it must not be used after this.
        m_prepareWriteQueue.pop_front();
    }
    if (result == QEL_ATT_RESULT_CODE_OK) {
        // Both are written; the first failure is the answer.
        for (const JoinSlot& slot : slots) {
            // An empty queue leaves both slots free, so nothing is written and the result is OK.
            if (slot.handle == 0) continue;
            const AttResultCode written = Write(slot.handle, slot.buffer.data(), slot.length, 0, 0);
            if (written != QEL_ATT_RESULT_CODE_OK && result == QEL_ATT_RESULT_CODE_OK) {
                result = written;
                failed = slot.handle;
            }
        }
    }
    // A failed join stops with the refused part and those after it still queued; they are dropped
    // here so that they cannot enter the next ExecuteWrite.
    if (result != QEL_ATT_RESULT_CODE_OK) {
        if (handleInError != nullptr) *handleInError = failed;
        ClearQueuedData();
    }
    return result;
}
