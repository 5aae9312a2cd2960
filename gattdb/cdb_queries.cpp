// The queries of CdbHelper over its record and group lists.
#include <algorithm>
#include <cstring>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;

namespace {
// A secondary service opens a group just as a primary one does, so GroupLastIndex ends the group
// before it at either kind of declaration.
bool IsServiceDeclaration(const DbLine& record) {
    return record.Is16BitType(gattdb::kPrimaryService) || record.Is16BitType(gattdb::kSecondaryService);
}
}  // namespace

// An empty list answers 1, the same as a list whose last handle is 1, so callers that must tell
// the two apart have to test for records first.
uint16_t CdbHelper::GetEndHandle() {
    OperationLog scope("GetEndHandle()");
    return records_.empty() ? 1 : records_.LastHandle();
}

// The index search lands on the next higher handle when the wanted one is absent, so the handle is
// compared again: with handles 1, 2 and 5, asking for 3 lands on 5 and gives null. The list keeps
// ownership, and the pointer ends with its record, for example when RemoveAttributeByHandle erases
// it.
DbLine* CdbHelper::GetAttributeByHandle(uint16_t handle) {
    if (records_.empty()) return nullptr;
    OperationLog scope("GetAttributeByHandle()");
    const std::size_t i = FirstIndexAtOrAbove(handle);
    return i < records_.size() && records_.HandleAt(i) == handle ? records_[i].get() : nullptr;
}

// A handle in a gap gives the index of the next record: with handles 1, 2 and 5, handle 3 gives
// index 2. A handle past the end gives 0, as does an empty list, so 0 can mean the first record or
// no record.
int CdbHelper::GetIndexByHandle(uint16_t handle) {
    OperationLog scope("GetIndexByHandle()");
    const std::size_t i = FirstIndexAtOrAbove(handle);
    return i < records_.size() ? static_cast<int>(i) : 0;
}

// The record's own format decides how much is written, so uuid needs room for 16 octets even when
// a short UUID is expected. size may be null. When no record has the handle, the result is false
// and neither output is written.
bool CdbHelper::GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) {
    LogDb(kvlog::kEntry, "GetUUIDByHandle()");
    if (records_.empty()) {
        LogDb(kvlog::kError, "DatabaseHelper:GetUUIDByHandle() Please load a valid database before calling this function.");
        return false;
    }
    if (uuid == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper:GetUUIDByHandle() Please pass in a valid pointer for UUID.");
        return false;
    }
    bool found = false;
    const std::size_t i = FirstIndexAtOrAbove(handle);
    if (i < records_.size() && records_.HandleAt(i) == handle) {
        const DbLine& record = *records_[i];
        found = true;
        if (record.uuid.format == kUuidFormat128) {
            if (size != nullptr) *size = 16;
            std::memcpy(uuid, record.uuid.gatt_uuid128.uuid128, 16);
        } else {
            if (size != nullptr) *size = 2;
            // Low octet first, as UUIDs travel in ATT: 0x2A37 becomes 37 2A.
            uuid[0] = static_cast<uint8_t>(record.uuid.gatt_uuid16.uuid16);
            uuid[1] = static_cast<uint8_t>(record.uuid.gatt_uuid16.uuid16 >> 8);
        }
    }
    LogDb(kvlog::kExit, "GetUUIDByHandle(), UUID=0x%.4X", static_cast<uint16_t>(uuid[0] | (uuid[1] << 8)));
    return found;
}

// Compares the attribute type of each record, not its value, within start to end, both included. 0
// means no match, which works because valid ATT handles begin at 1. To go through repeated
// matches, call again from the found handle plus one, as DeleteCharacteristicByUUID does.
uint16_t CdbHelper::GetHandleByUuid(uint16_t start, uint16_t end, const AttUuid* uuid) {
    LogDb(kvlog::kEntry, "GetHandleByUuid(start=0x%.4X, end=0x%.4X, uuid=%s)", start, end, UuidToText(uuid));
    uint16_t result = 0;
    if (records_.empty()) {
        LogDb(kvlog::kError, "CdbHelper:GetHandleByUuid() Please load a valid database before calling this function.");
        return 0;
    }
    if (uuid != nullptr) {
        // Records below start are passed over; the first one above end stops the walk.
        for (std::size_t i = records_.Ascending() ? FirstIndexAtOrAbove(start) : 0; i < records_.size(); ++i) {
            // Matters for a list that is not ascending, where the walk has to begin at index 0 and
            // can meet low handles anywhere.
            if (records_.HandleAt(i) < start) continue;
            if (records_.HandleAt(i) > end) break;
            if (IsUuidEqual(&records_[i]->uuid, uuid)) {
                result = records_.HandleAt(i);
                break;
            }
        }
    }
    LogDb(kvlog::kExit, "GetHandleByUuid()");
    return result;
}

uint16_t CdbHelper::GetHandleByUuid16(uint16_t start, uint16_t end, uint16_t uuid) {
    AttUuid value;
    MakeUuid16(&value, uuid);
    return GetHandleByUuid(start, end, &value);
}

// Takes the first group with this UUID. It reads groups_, so it reflects the records as they were
// when the groups were last stored. Both outputs are zeroed first, so after a miss
// DeleteServiceByUUID, which ignores the result, tries only handle 0.
bool CdbHelper::GetGroupHandlesByServiceUuid(uint16_t* start, uint16_t* end, uint16_t uuid) {
    OperationLog scope("GetGroupHandlesByServiceUuid()");
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = 0;
    AttUuid wanted;
    MakeUuid16(&wanted, uuid);
    for (const ServiceGroup& group : groups_) {
        if (!IsUuidEqual(&group.uuid, &wanted)) continue;
        if (start != nullptr) *start = group.i_startHandle;
        if (end != nullptr) *end = group.i_endHandle;
        LogDb(kvlog::kExit, "GetGroupHandlesByServiceUuid() - start handle = 0x%.4X, end handle = 0x%.4X",
              group.i_startHandle, group.i_endHandle);
        return true;
    }
    LogDb(kvlog::kExit, "GetGroupHandlesByServiceUuid() - cannot find it");
    return false;
}

// Unlike GetGroupHandlesByServiceUuid, a miss leaves the caller's start and end as they were, so
// the result must be checked before they are used.
bool CdbHelper::FindIncludeInfoByUUID(uint16_t* start, uint16_t* end, const AttUuid* uuid) {
    OperationLog scope("FindIncludeInfoByUUID()");
    if (uuid == nullptr) return false;
    bool found = false;
    for (const ServiceGroup& group : groups_) {  // the last match wins
        if (!IsUuidEqual(&group.uuid, uuid)) continue;
        if (start != nullptr) *start = group.i_startHandle;
        if (end != nullptr) *end = group.i_endHandle;
        found = true;
    }
    return found;
}

// The first primary group of the requested UUID width sets outUuid, and later primary groups with
// that same UUID add their ranges. Groups 0x1800 at 1-7, 0x180F at 8-11 and 0x1800 at 12-15 give
// 0x1800 with (1,7) and (12,15). Ranges are appended, so entries already in the vector stay.
bool CdbHelper::FindPrimaryServiceHandleUUID(AttUuid* outUuid, std::vector<std::pair<uint16_t, uint16_t>>* ranges,
                                             bool sixteenBit) {
    OperationLog scope("FindPrimaryServiceHandleUUID()");
    if (outUuid == nullptr || ranges == nullptr) return false;
    const uint32_t format = sixteenBit ? kUuidFormat16 : kUuidFormat128;
    auto first = std::find_if(groups_.begin(), groups_.end(), [format](const ServiceGroup& group) {
        return group.b_primary != 0 && group.uuid.format == format;
    });
    if (first == groups_.end()) return false;
    *outUuid = first->uuid;
    ranges->emplace_back(first->i_startHandle, first->i_endHandle);
    for (auto group = first + 1; group != groups_.end(); ++group) {
        if (group->b_primary != 0 && IsUuidEqual(&group->uuid, outUuid))
            ranges->emplace_back(group->i_startHandle, group->i_endHandle);
    }
    return true;
}

// The search begins behind index, so a declaration at index does not end its own group. For
// declarations at indexes 0 and 4, index 0 gives 3.
std::size_t CdbHelper::GroupLastIndex(std::size_t index) const {
    for (std::size_t i = index + 1; i < records_.size(); ++i)
        if (IsServiceDeclaration(*records_[i])) return i - 1;
    // Needs a non-empty list, or the subtraction would wrap; both callers pass an index they have
    // checked against the size.
    return records_.size() - 1;
}

// The handle may be that of any record, not just a declaration; the answer is the last handle
// before the next service declaration. 0 means that no record has this handle, and lastIndex is
// then not written.
uint16_t CdbHelper::GetEndGroupHandle(uint16_t handle, uint16_t* lastIndex) {
    OperationLog scope("GetEndGroupHandle()");
    LogDb(kvlog::kEntry, "iHandle = %d", handle);
    const std::size_t i = FirstIndexAtOrAbove(handle);
    if (i >= records_.size() || records_.HandleAt(i) != handle) return 0;
    const std::size_t last = GroupLastIndex(i);
    if (lastIndex != nullptr) *lastIndex = static_cast<uint16_t>(last);
    if (last + 1 < records_.size()) LogDb(kvlog::kExit, "GetEndGroupHandle() - i_handle=0x%.4X", records_.HandleAt(last));
    return records_.HandleAt(last);
}

// Splits the list at its service declarations: declarations at handles 1 and 4 in a list of 1 to 5
// give the groups 1-3 and 4-5. It appends to groups_ without clearing, so a second call alone
// would store each group twice; RebuildServiceGroups clears first.
bool CdbHelper::StoreServiceGroups() {
    OperationLog scope("StoreServiceGroups()");
    // Works from its own index, which always moves past the group just stored.
    for (std::size_t idx = 0; idx < records_.size();) {
        const DbLine& declaration = *records_[idx];
        ServiceGroup group;
        group.i_startHandle = declaration.i_handle;
        group.b_primary = declaration.Is16BitType(gattdb::kPrimaryService) ? 1 : 0;
        // The value of a service declaration is the service's UUID, and its length tells the
        // 128-bit form from the 16-bit one.
        if (declaration.i_size == 16 && declaration.p_value != nullptr) {
            MakeUuid128(&group.uuid, declaration.p_value);
        } else if (declaration.i_size == 2 && declaration.p_value != nullptr) {
            // Little-endian: the octets 0F 18 give 0x180F.
            MakeUuid16(&group.uuid, static_cast<uint16_t>(declaration.p_value[0] | (declaration.p_value[1] << 8)));
        } else {
            MakeUuid16(&group.uuid, 0);  // not a service declaration
        }
        const std::size_t last = GroupLastIndex(idx);
        group.i_endHandle = records_.HandleAt(last);
        groups_.push_back(group);
        // No handle can follow 0xFFFF, so the walk ends here whatever the list still holds.
        if (group.i_endHandle == 0xFFFF) break;
        idx = last + 1;
    }
    for (const ServiceGroup& group : groups_) {
        LogDb(kvlog::kDetail, "Service Start handle = 0x%.4X, service end handle = 0x%.4X service UUID = %.4X",
              group.i_startHandle, group.i_endHandle, group.uuid.gatt_uuid16.uuid16);
    }
    return true;
}

// Has to run after records are added or removed, because the groups hold copies of handles and do
// not follow the list. InsertFiles and DeleteCharacteristicByUUID call it as their last step.
bool CdbHelper::RebuildServiceGroups() {
    OperationLog scope("RebuildServiceGroups()");
    groups_.clear();
    return StoreServiceGroups();
}

// Returns the declaration itself, where FindCharactersiticLine returns the value behind it. The
// walk starts at index - 1, so the record at index is not tested.
DbLine* CdbHelper::FindCurrentCharactersitic(int index) {
    LogDb(kvlog::kEntry, "FindCurrentCharactersitic(index=0x%lX)", static_cast<long>(index));
    // An index equal to the size is accepted because the first record looked at is index - 1.
    if (index < 1 || static_cast<std::size_t>(index) > records_.size()) return nullptr;
    DbLine* result = records_.front().get();  // passing the head gives the head
    for (int i = index - 1; i >= 0; --i) {
        DbLine* record = records_[static_cast<std::size_t>(i)].get();
        LogDb(kvlog::kExit, "FindCharactersiticLine() Previous handle = 0x%.4X", record->i_handle);
        // A type that is not 16-bit also ends the walk, since declarations and the standard
        // descriptors have 16-bit types; the record returned is then that one and not a
        // declaration.
        if (record->uuid.format != kUuidFormat16 || record->Is16BitType(gattdb::kCharacteristic)) {
            result = record;
            break;
        }
    }
    LogDb(kvlog::kExit, "FindCurrentCharactersitic() handle = 0x%.4X", result->i_handle);
    return result;
}

// Finds the value record that a descriptor belongs to. With a declaration at index 3, its value at
// 4 and the CCCD at 5, index 5 passes 4, stops at 3 and returns 4. If the value has a 128-bit
// type, the walk stops at 4 directly. With neither on the way, the first record of the list is
// returned.
DbLine* CdbHelper::FindCharactersiticLine(int index) {
    LogDb(kvlog::kEntry, "FindCharactersiticLine()");
    if (index < 1 || static_cast<std::size_t>(index) > records_.size()) return nullptr;
    DbLine* result = records_.front().get();
    for (int i = index - 1; i >= 0; --i) {
        DbLine* record = records_[static_cast<std::size_t>(i)].get();
        LogDb(kvlog::kExit, "FindCharactersiticLine() Previous handle = 0x%.4X", record->i_handle);
        if (record->uuid.format != kUuidFormat16) {
            result = record;
            break;
        }
        if (record->Is16BitType(gattdb::kCharacteristic)) {
            result = RecordAt(static_cast<std::size_t>(i) + 1);  // the characteristic value
            // Happens when the declaration is the last record and index equals the size, so there
            // is no value behind it.
            if (result == nullptr) return nullptr;
            break;
        }
    }
    LogDb(kvlog::kExit, "FindCharactersiticLine() handle = 0x%.4X", result->i_handle);
    return result;
}
