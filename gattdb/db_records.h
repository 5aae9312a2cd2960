// The records of a loaded database: DbLine (one attribute), DbLineText (the
// texts of its line) and ServiceGroup (one service). Field names are those
// the ATT side, the trace and the procedures read.
//
// OWNERSHIP: a DbLine owns its texts, its value and its type text; the
// database file object (CdbHelper) owns the DbLines. p_value and p_typeText
// point into the record itself and change only through SetValue/ClearValue
// and SetTypeText, which is why a DbLine can be neither copied nor moved.
// Pointers into a record stay valid until the record changes or is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"
#include "gattdb/db_format.h"

struct DbLineText {
    std::string handleText;      // 4 upper-case hex digits of the handle
    std::string uuidText;        // the UUID field as written, without "0x"
    std::string attributesText;  // fields 3 to 9 as written, joined by ';'
    std::string valueText;       // field 10 as written
};

// The type text 0x2901 values are parsed with.
inline constexpr char kUserDescriptionTypeText[] = "Characteristic User Description";
// Value kinds the generic value parser records.
inline constexpr char kValueKindString[] = "String";
inline constexpr char kValueKindOctetString[] = "OctetString";

struct DbLine {
    DbLine() { uuid.format = kUuidFormat16; uuid.gatt_uuid16.uuid16 = 0; }
    DbLine(const DbLine&) = delete;
    DbLine& operator=(const DbLine&) = delete;

    std::unique_ptr<DbLineText> p_text;
    uint16_t i_handle = 0;
    uint16_t i_size = 0;
    // i_size value octets, null while none is stored.
    uint8_t* p_value = nullptr;
    AttUuid uuid{};
    uint8_t b_writable = 0;
    uint8_t i_readSecurity = gattdb::kNoSecurityCode;
    uint8_t i_writeSecurity = gattdb::kNoSecurityCode;
    uint8_t b_readable = 0;
    uint8_t b_notify = 0;
    uint8_t b_notifyOn = 0;
    uint8_t b_indicate = 0;
    uint8_t b_indicateOn = 0;
    // The type text the generic parser used (a copy of field 5, or
    // kUserDescriptionTypeText); null when it did not run.
    const char* p_typeText = nullptr;
    // kValueKindString or kValueKindOctetString, set by the generic parser.
    const char* p_valueKind = nullptr;
    // Loaded from the GAP file: that file's record, never saved with the
    // suite's own records.
    bool b_fromGapFile = false;

    // Stores a copy of count octets (count 0 clears the value). The store
    // keeps a zero octet after the value, so a text value reads as a C text.
    void SetValue(const uint8_t* octets, std::size_t count) {
        if (count == 0) return ClearValue();
        std::vector<uint8_t> copy(octets, octets + count);  // octets may lie in this store
        copy.push_back(0);
        valueStore_.swap(copy);
        p_value = valueStore_.data();
        i_size = static_cast<uint16_t>(count);
    }
    // count zero octets.
    void SetZeroValue(std::size_t count) {
        if (count == 0) return ClearValue();
        valueStore_.assign(count + 1, 0);
        p_value = valueStore_.data();
        i_size = static_cast<uint16_t>(count);
    }
    void ClearValue() {
        valueStore_.clear();
        p_value = nullptr;
        i_size = 0;
    }
    // Null clears; kUserDescriptionTypeText is kept as that constant, any
    // other text is copied.
    void SetTypeText(const char* text) {
        if (text == nullptr) {
            typeTextStore_.clear();
            p_typeText = nullptr;
        } else if (text == kUserDescriptionTypeText) {
            p_typeText = kUserDescriptionTypeText;
        } else {
            typeTextStore_ = text;
            p_typeText = typeTextStore_.c_str();
        }
    }
    // The 16-bit value of a 16-bit type, else 0.
    uint16_t Uuid16() const { return uuid.format == kUuidFormat16 ? uuid.gatt_uuid16.uuid16 : 0; }
    bool Is16BitType(uint16_t type) const { return uuid.format == kUuidFormat16 && uuid.gatt_uuid16.uuid16 == type; }

private:
    std::vector<uint8_t> valueStore_;
    std::string typeTextStore_;
};

struct ServiceGroup {
    uint16_t i_startHandle = 0;  // the service declaration
    uint16_t i_endHandle = 0;    // the last attribute before the next service declaration
    AttUuid uuid{};              // from the declaration's value
    uint8_t b_primary = 0;       // 1 for 0x2800, 0 for 0x2801
};
