// DatabaseHelper: values changed outside the ATT rules for test procedures:
// the characteristic format list and the rewrite of the presentation and
// aggregate formats with random values, the encoded-structure update and the
// notify/indicate switch of a characteristic. Every operation holds the
// DatabaseHelper's lock.
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "codecs/att_value_struct.h"
#include "gattdb/att_result_codes.h"
#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "gattdb/db_records.h"
#include "runtime/db_interface.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;

namespace {

// The Characteristic Presentation Format descriptor. Its value is seven octets: format, exponent,
// unit (two octets), name space and description (two octets).
constexpr uint16_t kPresentationFormat = 0x2904;
// The longest attribute value that ATT allows. It sizes the local buffers below and caps the
// joined aggregate value.
constexpr std::size_t kMaxValueOctets = 512;
constexpr uint16_t kUnitBase = 0x2700;
constexpr uint32_t kUnitCount = 181;  // 0x2700 to 0x27B4
constexpr uint32_t kOctetRange = 255;  // a random octet is 0 to 254
constexpr uint8_t kPropertyNotify = 0x10;
constexpr uint8_t kPropertyIndicate = 0x20;
// The two valid lengths of a characteristic declaration: one properties octet, two value-handle
// octets and a UUID of 2 or 16 octets, so 1 + 2 + 2 = 5 or 1 + 2 + 16 = 19.
constexpr uint16_t kDeclaration16 = 5;
constexpr uint16_t kDeclaration128 = 19;

struct FormatRow {
    uint8_t key;
    uint8_t size;  // 0: variable
    // A switch, not an exponent: 1 gives the descriptor a random exponent, 0 writes exponent 0.
    uint8_t exponent;
};
// The Format field values of a presentation format descriptor.
constexpr FormatRow kFormats[] = {
    {1, 1, 0},   {2, 1, 0},   {3, 1, 0},   {4, 1, 0},   {5, 2, 1},   {6, 2, 1},   {7, 3, 1},
    {8, 4, 1},   {9, 6, 1},   {10, 8, 1},  {11, 16, 1}, {12, 1, 1},  {13, 2, 1},  {14, 2, 1},
    {15, 3, 1},  {16, 4, 1},  {17, 6, 1},  {18, 8, 1},  {19, 16, 1}, {20, 4, 0},  {21, 8, 0},
    {22, 2, 0},  {23, 4, 0},  {24, 4, 0},  {25, 0, 0},  {26, 0, 0},  {27, 0, 0},
};

// The bits a random value of the format keeps: octet and mask.
struct FormatMask {
    uint8_t key;
    // Index into the random value. It has to lie below the size that kFormats gives for the same
    // key, or the mask is passed over.
    uint8_t octet;
    uint8_t mask;
};
// Key 5 is two octets long but keeps twelve bits: random octets AB CD become AB 0D, because octet
// 1 is masked with 0x0F.
constexpr FormatMask kMasks[] = {{1, 0, 0x01}, {2, 0, 0x03}, {3, 0, 0x0F}, {5, 1, 0x0F}, {13, 1, 0x0F}};

// The engine sits behind a shared pointer, so copies of the returned callable advance one common
// sequence. Two sources made within the same second start with the same seed and give the same
// numbers.
DatabaseHelper::RandomSource TimeSeeded() {
    auto engine = std::make_shared<std::minstd_rand>(static_cast<uint32_t>(std::time(nullptr)));
    return [engine] { return static_cast<uint32_t>((*engine)()); };
}

}  // namespace

// An empty source brings back the time-seeded one, which is then made afresh for each rewrite.
void DatabaseHelper::SetRandomSource(RandomSource source) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    random_ = std::move(source);
}

// Fills the list from kFormats when it is empty and otherwise leaves it as it is, so repeated
// calls are cheap. Returns the number of entries.
int DatabaseHelper::ConstructFormatList() {
    OperationLog scope("ConstructFormatList()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (m_formatList.empty())
        for (const FormatRow& row : kFormats) m_formatList[row.key] = CharacteristicFormatEntry{row.size, row.exponent};
    return static_cast<int>(m_formatList.size());
}

// Returns 0 for a variable-size format as well as for a key that is not in the list. It does not
// fill the list itself, so ConstructFormatList has to run first.
uint8_t DatabaseHelper::GetCharacteristicFormat(uint8_t key) {
    OperationLog scope("GetCharacteristicFormat()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = m_formatList.find(key);
    return found == m_formatList.end() ? 0 : found->second.size;
}

// Gives each presentation format descriptor the format key and random other fields, then fits the
// characteristic's value to the new size. The nested calls take lock_ again, which works because
// the mutex is recursive.
void DatabaseHelper::ReplaceCharacteristicPresentationFormat(uint8_t key) {
    OperationLog scope("ReplaceCharacteristicPresentationFormat()");
    LogDb(kvlog::kEntry, "ReplaceCharacteristicPresentationFormat( %d )", key);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Has to come before the lookup below, which would miss every key in an empty list.
    ConstructFormatList();
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) return;
    // One source serves the whole call. Seeding again for each descriptor would repeat the same
    // values within a second.
    const RandomSource draw = random_ ? random_ : TimeSeeded();
    auto randomOctet = [&] { return static_cast<uint8_t>(draw() % kOctetRange); };
    const auto entry = m_formatList.find(key);
    const CharacteristicFormatEntry format = entry == m_formatList.end() ? CharacteristicFormatEntry{} : entry->second;
    // Each search starts after the descriptor found last and ends after 0xFFFF.
    for (uint32_t next = 2; next <= 0xFFFF;) {
        const uint16_t handle = db->GetHandleByUuid16(static_cast<uint16_t>(next), 0xFFFF, kPresentationFormat);
        if (handle == 0) break;
        // The 32-bit counter lets handle 0xFFFF step to 0x10000 and end the loop; a 16-bit one
        // would wrap to 0 and start again.
        next = static_cast<uint32_t>(handle) + 1;
        AttValueStruct presentation{};
        MakeUuid16(&presentation, kPresentationFormat);
        presentation.value.presentationFormat.format = key;
        // The octet is stored as a signed number, so a drawn 200 becomes exponent -56.
        presentation.value.presentationFormat.exponent = static_cast<int8_t>(format.exponent == 1 ? randomOctet() : 0);
        presentation.value.presentationFormat.unit = static_cast<uint16_t>(kUnitBase + draw() % kUnitCount);
        presentation.value.presentationFormat.nameSpace = randomOctet();
        UpdateAttributeValue(handle, &presentation);

        DbLine* value = db->FindCharactersiticLine(static_cast<int>(db->FirstIndexAtOrAbove(handle)));
        // The value is replaced only when its length has to change. Key 4 (one octet) leaves a
        // one-octet value alone, while key 8 turns it into four random octets.
        if (value == nullptr || format.size == 0 || format.size == value->i_size) continue;
        std::vector<uint8_t> octets(format.size);
        for (uint8_t& octet : octets) octet = randomOctet();
        for (const FormatMask& mask : kMasks)
            if (mask.key == key && mask.octet < octets.size()) octets[mask.octet] &= mask.mask;
        value->SetValue(octets.data(), octets.size());
    }
}

// Rewrites the presentation formats first and then rebuilds the aggregate characteristic's value,
// so the joined octets are the new ones. Holding the lock across both steps keeps other threads
// from changing a value in between.
void DatabaseHelper::ReplaceCharacteristicFormat(uint8_t key) {
    OperationLog scope("ReplaceCharacteristicFormat()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ReplaceCharacteristicPresentationFormat(key);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) return;
    const uint16_t aggregateHandle = db->GetHandleByUuid16(1, 0xFFFF, gattdb::kAggregateFormat);
    const DbLine* aggregate = aggregateHandle == 0 ? nullptr : db->GetAttributeByHandle(aggregateHandle);
    if (aggregate == nullptr) return;
    std::vector<uint8_t> joined;
    // Walks the descriptor as a list of two-octet handles, low octet first: 12 00 is handle
    // 0x0012. An odd octet at the end is ignored.
    for (uint16_t i = 0; i + 1 < aggregate->i_size; i += 2) {
        const uint16_t handle = static_cast<uint16_t>(aggregate->p_value[i] | aggregate->p_value[i + 1] << 8);
        if (db->GetAttributeByHandle(handle) == nullptr) {
            LogDb(kvlog::kError, "DatabaseHelper:ReplaceCharacteristicFormat() The aggregate names handle 0x%.4X, "
                                 "which the database does not hold; it is skipped.", handle);
            continue;
        }
        const DbLine* value = db->FindCharactersiticLine(static_cast<int>(db->FirstIndexAtOrAbove(handle)));
        if (value == nullptr || value->i_size == 0) continue;
        // With 500 octets joined and a value of 20 to come, the first 12 are taken and the
        // remaining handles are not read.
        if (joined.size() + value->i_size > kMaxValueOctets) {
            LogDb(kvlog::kError, "DatabaseHelper:ReplaceCharacteristicFormat() The aggregate value is cut at %d octets.",
                  kMaxValueOctets);
            joined.insert(joined.end(), value->p_value, value->p_value + (kMaxValueOctets - joined.size()));
            break;
        }
        joined.insert(joined.end(), value->p_value, value->p_value + value->i_size);
    }
    DbLine* owner = db->FindCharactersiticLine(static_cast<int>(db->FirstIndexAtOrAbove(aggregateHandle)));
    if (owner != nullptr) owner->SetValue(joined.data(), joined.size());
}

// Encodes the structure and stores the octets in the record that has both this handle and the
// structure's type. Every failure returns false before SetValue, so the old value stays.
bool DatabaseHelper::UpdateAttributeValue(uint16_t handle, const AttValueStruct* value) {
    OperationLog scope("UpdateAttributeValue()");
    LogDb(kvlog::kDetail, "handle = 0x%.4X", handle);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (LoadedDatabase() == nullptr) {
        LogDb(kvlog::kError,
              "DatabaseHelper:UpdateAttributeValue() Please load a valid database before calling this function.");
        return false;
    }
    if (value == nullptr) return false;
    uint8_t octets[kMaxValueOctets];
    uint32_t count = 0;
    const int32_t encoded = CdbInterface::GetInstance(m_suiteName)->AttValueStructToOctet(value, octets, &count);
    if (encoded != 1 || count > kMaxValueOctets) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateAttributeValue() Nothing was encoded (%d); the value is kept.",
              encoded);
        return false;
    }
    // The search range is this one handle, and start is a separate copy because the search takes
    // it by pointer.
    uint16_t start = handle;
    AttResultCode found = QEL_ATT_RESULT_CODE_OK;
    DbLine* line = ReadOneByType(&start, handle, *value, &found);
    if (line == nullptr || line->i_handle != handle) return false;
    line->SetValue(octets, count);
    return true;
}

// Switches a characteristic to notification (1) or indication (2), never both. The choice is kept
// in two places that have to agree: the flags of the record at handle and the properties octet of
// its declaration.
bool DatabaseHelper::UpdateCharacteristicIndNtfy(uint16_t handle, uint16_t indOrNtfy) {
    OperationLog scope("UpdateCharacteristicIndNtfy()");
    LogDb(kvlog::kDetail, "handle = 0x%.4X, indOrNtfy = 0x%.4X", handle, indOrNtfy);
    if (indOrNtfy != 1 && indOrNtfy != 2) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateCharacteristicIndNtfy() Please pass in either 0x0001 or 0x0002.");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) return false;
    const std::size_t index = db->FirstIndexAtOrAbove(handle);
    DbLine* line = db->RecordAt(index);
    // The index may point to the next higher handle when this one does not exist, so the handle is
    // compared before the record is used.
    if (line == nullptr || line->i_handle != handle) return false;
    const DbLine* declaration = db->FindCurrentCharactersitic(static_cast<int>(index));
    if (declaration == nullptr) return false;
    uint8_t buffer[kMaxValueOctets];
    uint16_t size = 0;
    Read(declaration->i_handle, &size, buffer, sizeof buffer);
    // Checked before the flags are touched, so a declaration of unexpected length leaves the
    // record unchanged. A read that leaves size at 0 ends here too.
    if (size != kDeclaration16 && size != kDeclaration128) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateCharacteristicIndNtfy() The handle found is not correct. size = %d",
              size);
        return false;
    }
    uint8_t properties = buffer[0];
    if (indOrNtfy == 1) {
        line->b_notify = 1;
        line->b_indicate = 0;
        // The other property bits survive: 0x22 (read, indicate) becomes 0x12 (read, notify).
        properties = static_cast<uint8_t>((properties & ~kPropertyIndicate) | kPropertyNotify);
    } else {
        line->b_notify = 0;
        line->b_indicate = 1;
        properties = static_cast<uint8_t>((properties & ~kPropertyNotify) | kPropertyIndicate);
    }
    UpdateFixedLengthAttributeValue(declaration->i_handle, 1, &properties, 0);
    return true;
}
