// DatabaseHelper: the write path. Write runs the common checks, then the rule
// of the attribute's type (gattdb/write_rules.h) or the default rule; the
// updaters store the octets and keep the line text (what a saved database
// holds) in the form the value's parser reads back. Every operation holds the
// DatabaseHelper's lock; the CCCD and Measurement Interval rules start and
// stop timers, which cancel without waiting.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gattdb/att_result_codes.h"
#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "gattdb/db_records.h"
#include "gattdb/value_parsers.h"
#include "gattdb/write_rules.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;
using gattdb::StoreTimerWord;
using gattdb::TimerBlock;
using gattdb::WriteRule;

namespace {

// Upper limit for the updaters that can lengthen a value, the longest attribute value ATT allows.
// The in-place updaters are bounded by the stored size instead.
constexpr uint16_t kMaxValueOctets = 512;
constexpr uint16_t kCurrentTime = 0x2A2B;
constexpr uint16_t kPrivacyFlag = 0x2A02;
constexpr uint16_t kTemperatureMeasurement = 0x2A1C;
constexpr uint16_t kHeartRateMeasurement = 0x2A37;
constexpr uint16_t kValidRange = 0x2906;
// Bit of the properties octet, the first octet of a characteristic declaration.
constexpr uint8_t kAuthenticatedSignedWrites = 0x40;
constexpr uint8_t kResetEnergyExpended = 1;
constexpr uint8_t kHighestAlertCommand = 6;
constexpr uint16_t kCheckSumOctets = 2;
// Milliseconds until the first temperature indication; the later ones follow at the written
// interval.
constexpr uint32_t kTemperatureDue = 1000;
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kHrNotificationDelay = 500;

// Hex of the first (at most) count octets that exist, for the log lines.
std::string LeadingHex(const uint8_t* value, uint16_t length, uint16_t count) {
    std::string text;
    // Null is tested here because Write logs the value before it rejects a missing one. With
    // octets 01 02 03 and a count of 2 the text is "0102".
    for (uint16_t i = 0; value != nullptr && i < length && i < count; ++i) text += fmt::format("{:02X}", value[i]);
    return text;
}

// The stored octets as the number parser reads them: "0x", last octet first.
std::string NumberForm(const DbLine& line) {
    std::string text = "0x";
    // Counts down from the size and indexes with i - 1, so the unsigned counter stops at 0 without
    // wrapping. Stored octets 34 12 give "0x1234"; an empty value gives "0x" alone.
    for (uint16_t i = line.i_size; i > 0; --i) text += fmt::format("{:02X}", line.p_value[i - 1]);
    return text;
}

// The stored octets as the type-text parser reads a "0x" token: in stored order.
std::string OctetForm(const DbLine& line) {
    std::string text = "0x";
    // Stored octets 34 12 give "0x3412", where NumberForm would give "0x1234".
    for (uint16_t i = 0; i < line.i_size; ++i) text += fmt::format("{:02X}", line.p_value[i]);
    return text;
}

// The first octets as a little-endian number (missing octets count as 0).
uint32_t LittleEndian(const DbLine& line, uint16_t at, uint16_t count) {
    // Octets 2C 01 with a count of 2 give 0x012C, which is 300; if the 01 is missing the result is
    // 44. The count must not exceed 4, as a larger one would shift past the 32 bits of the result.
    uint32_t number = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (at + i < line.i_size) number |= static_cast<uint32_t>(line.p_value[at + i]) << (8 * i);
    return number;
}

// A line without a text record is left as it is; its octets are not affected.
void SetValueText(DbLine* line, std::string text) {
    if (line->p_text) line->p_text->valueText = std::move(text);
}

// The parsers' lines of a read-back check go nowhere: the text is only tried.
class SilentReport : public gattdb::ParseReport {
public:
    void Error(const std::string&, const char*) override {}
    void Detail(const char*) override {}
};

// Whether the line's own value parser reads text back as exactly the stored
// octets (and, for a value the generic parser read, as the same kind), so a
// saved and reloaded database holds what was written.
bool ReadsBackAsStored(const DbLine& line, const std::string& text) {
    // The text is parsed into a scratch line, so a failed try leaves the real one unchanged. The
    // scratch line needs the same UUID and type text, because the parser is chosen by them.
    DbLine parsed;
    parsed.uuid = line.uuid;
    SilentReport report;
    gattdb::PutAttributeValue(parsed, text, line.p_typeText, report);
    if (parsed.i_size != line.i_size) return false;
    // Equal sizes are established first, so both buffers hold the compared octets. An empty value
    // skips memcmp, which must not be given null pointers even for a length of 0.
    if (line.i_size != 0 && std::memcmp(parsed.p_value, line.p_value, line.i_size) != 0) return false;
    // Without type text the octets alone decide.
    if (line.p_typeText == nullptr) return true;
    const char* kind = line.p_valueKind;
    // The kinds are compared as text, and a null kind matches nothing but another null.
    return kind == nullptr ? parsed.p_valueKind == nullptr
                           : parsed.p_valueKind != nullptr && std::strcmp(kind, parsed.p_valueKind) == 0;
}

// Sets the first candidate line text that reads back as the stored value;
// when none does, the line text keeps its old value (a level-4 line: a save
// would otherwise write a text that reloads as something else).
void SetReadableValueText(DbLine* line, const char* updater, std::initializer_list<std::string> candidates) {
    if (!line->p_text) return;
    // The order of the candidates is the caller's preference: the first one that reads back is
    // taken and the rest are not tried.
    for (const std::string& text : candidates) {
        if (ReadsBackAsStored(*line, text)) return SetValueText(line, text);
    }
    LogDb(kvlog::kError,
          "DatabaseHelper:%s() handle 0x%.4X: the written value has no line text that reads back the same; the line "
          "text keeps its old value.",
          updater, line->i_handle);
}

// A text the line can hold: no field separator, line end or NUL.
bool FitsLineText(const uint8_t* value, std::size_t length) {
    // The line text is one field of one line in the saved database, so a separator or line end
    // inside it would split the record on reload.
    for (std::size_t i = 0; i < length; ++i)
        if (value[i] == gattdb::kFieldSeparator || value[i] == '\r' || value[i] == '\n' || value[i] == 0) return false;
    return true;
}

// Whether the value's parser reads the whole text as characters.
bool IsTextType(const DbLine& line) {
    // The parser table is keyed by 16-bit UUIDs. An attribute with a longer UUID is never a text
    // type here and is handled as octets.
    if (line.uuid.format != kUuidFormat16) return false;
    const gattdb::ValueParserRow* row = gattdb::FindValueParserRow(line.Uuid16());
    return row != nullptr && (row->parser == gattdb::ValueParser::kString || row->parser == gattdb::ValueParser::kDeviceName);
}

// Copies the written octets over the value at the offset (checked by the caller).
void CopyInPlace(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset) {
    // Write lets a null value through when the length is 0, so memcpy is skipped then.
    if (length != 0) std::memcpy(line->p_value + offset, value, length);
}

bool FitsInPlace(const DbLine* line, uint16_t length, uint16_t offset) {
    // The sum is taken in 32 bits: offset 0xFFFF with length 2 gives 0x10001 and is refused, where
    // 16 bits would wrap to 1 and pass. A write ending exactly at the stored size fits.
    return static_cast<uint32_t>(offset) + length <= line->i_size;
}

}  // namespace

// ---- the common path ------------------------------------------------------------------

AttResultCode DatabaseHelper::Write(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset,
                                    uint8_t fixedLength) {
    OperationLog scope("Write()");
    LogDb(kvlog::kDetail, "iHandle = 0x%.4X uValue = %s iLength = %d iOffset = %d", handle,
          LeadingHex(value, length, 2), length, offset);
    // The mutex is recursive because the updaters called from here lock it again, and
    // SignedWriteCommand calls Write while holding it.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper:Write() Please load a valid database before calling this function.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    // A null value with length 0 is a valid empty write and goes on.
    if (value == nullptr && length != 0) {
        LogDb(kvlog::kError, "DatabaseHelper:Write() The value is missing.");
        return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    }
    if (handle > db->GetEndHandle()) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    // The search may land on a higher handle. With handles 1, 2 and 5 stored, a write to 3 finds
    // the line of 5, and the comparison below turns that into an invalid handle.
    const std::size_t position = db->FirstIndexAtOrAbove(handle);
    DbLine* line = db->RecordAt(position);
    if (line == nullptr || line->i_handle != handle) return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    // Tested before offset and security, so an attribute that is not writable gives the same
    // answer whatever the offset or the link's security.
    if (line->b_writable == 0)
        return line->Is16BitType(kCurrentTime) ? QEL_ATT_RESULT_CODE_PROFILE_0x80 : QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
    // An offset equal to the size is allowed, so a variable-length value can be appended to: for 4
    // octets, 4 passes and 5 does not. The updaters rely on this check when they copy the octets
    // in front of the offset.
    if (offset > line->i_size) return QEL_ATT_RESULT_CODE_INVALID_OFFSET;
    if (line->i_writeSecurity != gattdb::kNoSecurityCode) {
        const AttResultCode security = CheckSecurityRequirements(false, line);
        // The code is returned as it is, and nothing has been stored by this point.
        if (security != QEL_ATT_RESULT_CODE_OK) {
            LogDb(kvlog::kExit, "WRITE() Authentication/Authorization/Encryption error.");
            return security;
        }
    }

    // The rules are looked up by 16-bit UUID; an attribute with another UUID format takes the
    // default rule.
    const gattdb::WriteRuleRow* rule = line->uuid.format == kUuidFormat16 ? gattdb::FindWriteRule(line->Uuid16()) : nullptr;
    if (rule == nullptr) {
        // The default rule: the updater the value's parser calls for.
        if (line->p_typeText != nullptr) {
            if (line->uuid.format == kUuidFormat16)
                LogDb(kvlog::kDetail, "Default Handler : UUID = 0x%.4X", line->Uuid16());
            return UpdateGattValue(line, value, length, offset, fixedLength);
        }
        // Without type text the parser table decides. Octet values are then overwritten in place
        // when fixedLength is set, and otherwise end where the write ends.
        if (IsTextType(*line)) return UpdateGattTextString(line, value, length, offset);
        return fixedLength == 0 ? UpdateGattVariableLengthOctetString(line, value, length, offset)
                                : UpdateGattOctetString(line, value, length, offset);
    }
    // Answered before the switch; the case there only completes the list of rules.
    if (rule->rule == WriteRule::kReadOnly) {
        LogDb(kvlog::kError, "%s", rule->text);
        return QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
    }
    if (rule->text != nullptr) LogDb(kvlog::kDetail, "%s", rule->text);
    switch (rule->rule) {
        case WriteRule::kReadOnly: break;
        case WriteRule::kText: return UpdateGattTextString(line, value, length, offset);
        case WriteRule::kFixed: return UpdateGattOctetString(line, value, length, offset);
        case WriteRule::kVariable: return UpdateGattVariableLengthOctetString(line, value, length, offset);
        case WriteRule::kAlertControlPoint:
            // The length is tested first, as an empty write has no first octet to look at. Command
            // 6 is stored, 7 is answered with 0xA0.
            if (length == 0 || value[0] > kHighestAlertCommand) return QEL_ATT_RESULT_CODE_PROFILE_0xA0;
            return UpdateGattOctetString(line, value, length, offset);
        case WriteRule::kCgm:
            // With the checksum off the octets are stored just as they came.
            if (m_checkSum == 0) return UpdateGattOctetString(line, value, length, offset);
            // The E2E-CRC closes the written octets; it is dropped, not checked.
            if (length < kCheckSumOctets) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
            // A write of 6 octets stores the first 4, one of 2 octets stores none. The length test
            // above keeps the subtraction from going below 0.
            return UpdateGattOctetString(line, value, static_cast<uint16_t>(length - kCheckSumOctets), offset);
        // The answer depends on the state of the helper and the line; the written octets are
        // neither passed on nor stored here.
        case WriteRule::kControlPoint: return ControlPointResult(line);
        case WriteRule::kConfiguration:
            return UpdateGattConfiguration(line, value, length, offset, static_cast<int>(position));
        case WriteRule::kAppearance: return UpdateGattInt(line, value, length, offset);
        case WriteRule::kPrivacyFlag: return UpdateGattPrivacyFlag(line, value, length, offset);
        case WriteRule::kReconnectionAddress: return UpdateGattRecconectAddr(line, value, length, offset);
        case WriteRule::kPrefConnParams: return UpdateGattPrefConectPara(line, value, length, offset);
        case WriteRule::kMeasurementInterval: return UpdateGattMeasurementInterval(line, value, length, offset);
        case WriteRule::kHrControlPoint: return UpdateHRcontrolPointType(line, value, length, offset);
    }
    return QEL_ATT_RESULT_CODE_INVALID_HANDLE;
}

// The fixed length matters under the default rule alone, where octet values then keep their size.
// An attribute with its own rule is written as by Write.
AttResultCode DatabaseHelper::WriteCommand(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset) {
    return Write(handle, value, length, offset, 1);
}

AttResultCode DatabaseHelper::SignedWriteCommand(uint16_t handle, const uint8_t* value, uint16_t length,
                                                 uint16_t stackResult) {
    OperationLog scope("SignedWriteCommand()");
    LogDb(kvlog::kEntry, "SignedWriteCommand(handle='%.4X'O, iLength=%d, iResultCode='%.4X'O)", handle, length,
          stackResult);
    // An error from the stack is passed on unchanged and nothing is written.
    AttResultCode result = stackResult;
    if (stackResult == QEL_ATT_RESULT_CODE_OK) {
        // Held over both the look at the declaration and the write, so the database cannot change
        // between them.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        CdbHelper* db = LoadedDatabase();
        // The characteristic declaration in front of the value; handle 0 has none.
        const DbLine* declaration = db == nullptr || handle == 0 ? nullptr : db->GetAttributeByHandle(handle - 1);
        if (db == nullptr) {
            result = Write(handle, value, length, 0, 1);  // answers as without a database
        } else if (declaration == nullptr) {
            // Covers handle 0 as well as a handle with no attribute directly in front of it.
            result = QEL_ATT_RESULT_CODE_INVALID_HANDLE;
        } else if (declaration->i_size == 0 || (declaration->p_value[0] & kAuthenticatedSignedWrites) == 0) {
            // Properties of 0x42 contain the signed-write bit and pass; 0x0A does not and ends
            // here. An empty declaration is refused before its first octet is read.
            result = QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
        } else {
            // Write still makes its own checks of handle, permission, offset and security; the
            // declaration's bit replaces none of them.
            result = Write(handle, value, length, 0, 1);
        }
    }
    LogDb(kvlog::kExit, "SignedWriteCommand(iReturnResult='%.4X'O)", result);
    return result;
}

// ---- the generic updaters -----------------------------------------------------------------

AttResultCode DatabaseHelper::UpdateGattValue(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset,
                                              uint8_t fixedLength) {
    OperationLog scope("UpdateGattValue()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Compares pointers, not characters, so p_valueKind has to hold the kValueKindString constant
    // itself for a value to be treated as text.
    if (line->p_valueKind == kValueKindString) return UpdateGattTextString(line, value, length, offset);
    // An octet string, or a value the parser stored nothing for: stored as octets.
    return fixedLength != 0 ? UpdateGattOctetString(line, value, length, offset)
                            : UpdateGattVariableLengthOctetString(line, value, length, offset);
}

AttResultCode DatabaseHelper::UpdateGattTextString(DbLine* line, const uint8_t* value, uint16_t length,
                                                   uint16_t offset) {
    OperationLog scope("UpdateGattTextString()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // This is also the new size: what lay beyond the written octets is cut off. Writing "xy" at
    // offset 2 over "ABCDEF" leaves "ABxy". The 32-bit sum cannot wrap.
    const uint32_t end = static_cast<uint32_t>(offset) + length;
    if (end > kMaxValueOctets) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    // In the GATT suite a text may become shorter but not longer than the stored one.
    if (end > line->i_size && m_suiteName == gattdb::kGattSuite) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    // The new value is put together in a separate buffer, since its first part comes from the
    // storage that SetValue replaces.
    std::vector<uint8_t> text(line->p_value, line->p_value + offset);
    if (length != 0) text.insert(text.end(), value, value + length);
    line->SetValue(text.data(), text.size());
    // The octets are already stored here, so a read returns the written text even when the line
    // text cannot follow, and the write still succeeds.
    if (!FitsLineText(text.data(), text.size())) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateGattTextString() handle 0x%.4X: the written text holds ';', CR, LF "
                             "or NUL; the line text keeps its old value.", line->i_handle);
        return QEL_ATT_RESULT_CODE_OK;
    }
    const std::string plain(text.begin(), text.end());
    if (line->p_typeText == nullptr) {
        // Without type text the plain characters are the sole candidate, as quotes belong to the
        // type-text parser.
        SetReadableValueText(line, "UpdateGattTextString", {plain});
        return QEL_ATT_RESULT_CODE_OK;
    }
    // The type-text parser also reads a quoted text whole (spaces, a leading
    // "0x" and the like included); a quoted value stays quoted.
    const std::string quotedText = "\"" + plain + "\"";
    // Looks at the old line text, which is still unchanged. If it was "Pump" in quotes, a written
    // Lab is first tried in quotes too.
    const bool quoted = line->p_text && !line->p_text->valueText.empty() && line->p_text->valueText[0] == '"';
    if (quoted) {
        SetReadableValueText(line, "UpdateGattTextString", {quotedText, plain});
    } else {
        // The quoted form is the fallback for a text the parser would take for something else. The
        // four characters 0x41 read back plain as one octet, fail the size comparison and are then
        // tried in quotes.
        SetReadableValueText(line, "UpdateGattTextString", {plain, quotedText});
    }
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattOctetString(DbLine* line, const uint8_t* value, uint16_t length,
                                                    uint16_t offset) {
    OperationLog scope("UpdateGattOctetString()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    LogDb(kvlog::kEntry, "UpdateGattOctetString(), iLength = %d, iOffset = %d, p_DbLine->i_size = %d", length, offset,
          line->i_size);
    // The size never changes here: a shorter write leaves the octets after it as they were.
    // Writing 09 at offset 1 over 01 02 03 04 gives 01 09 03 04.
    if (!FitsInPlace(line, length, offset)) {
        LogDb(kvlog::kExit, "UpdateGattOctetString(), QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH");
        return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    }
    CopyInPlace(line, value, length, offset);
    // The type-text parser reads "0x" octets in text order; the number parsers last octet first.
    SetReadableValueText(line, "UpdateGattOctetString", {line->p_typeText != nullptr ? OctetForm(*line) : NumberForm(*line)});
    LogDb(kvlog::kExit, "UpdateGattOctetString(), QEL_ATT_RESULT_CODE_OK");
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattVariableLengthOctetString(DbLine* line, const uint8_t* value,
                                                                  uint16_t length, uint16_t offset) {
    OperationLog scope("UpdateGattVariableLengthOctetString()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const uint32_t end = static_cast<uint32_t>(offset) + length;
    if (end > kMaxValueOctets) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    if (end > line->i_size && m_suiteName == gattdb::kGattSuite) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    // Keeps the octets before the offset and drops those behind the written ones. Writing 09 at
    // offset 1 over 01 02 03 04 gives 01 09, where UpdateGattOctetString would keep 03 04.
    std::vector<uint8_t> octets(line->p_value, line->p_value + offset);
    if (length != 0) octets.insert(octets.end(), value, value + length);
    line->SetValue(octets.data(), octets.size());
    return QEL_ATT_RESULT_CODE_OK;
}

// ---- the control points ---------------------------------------------------------------------

AttResultCode DatabaseHelper::ControlPointResult(const DbLine* line) {
    const gattdb::ControlPointRow* row = gattdb::FindControlPoint(line->Uuid16());
    // A control point without a row accepts the write.
    if (row == nullptr) return QEL_ATT_RESULT_CODE_OK;
    AttResultCode result = QEL_ATT_RESULT_CODE_OK;
    // Each later test overwrites the result, so the last one that applies wins: authentication
    // before the second code, and that before busy.
    if (row->busy != 0 && m_procedureInProgress != 0) result = row->busy;
    if (row->needsHandles) {
        // The handles are shared with the timers, hence the atomic loads. One missing handle of
        // the three is enough for the second code.
        if (gattdb::LoadTimerWord(&m_characteristicHandles[kMeasurementHandle]) == 0 ||
            gattdb::LoadTimerWord(&m_characteristicHandles[kContextHandle]) == 0 ||
            gattdb::LoadTimerWord(&m_characteristicHandles[kRacpHandle]) == 0)
            result = row->secondCode;
    } else if (line->b_indicateOn == 0) {
        result = row->secondCode;
    }
    // Authentication fails when it never took place or when the helper is set to report it as
    // insufficient.
    if (row->checksAuthentication && (m_authenticated == 0 || m_insufficientAuthentication != 0))
        result = QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION;
    return result;
}

// ---- the special updaters -------------------------------------------------------------------

AttResultCode DatabaseHelper::UpdateGattConfiguration(DbLine* line, const uint8_t* value, uint16_t length,
                                                      uint16_t offset, int position) {
    OperationLog scope("UpdateGattConfiguration()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    CopyInPlace(line, value, length, offset);
    // Built from the stored line rather than from the argument, so a write of one octet still
    // gives the full value. Octets 01 00 become "0x0001".
    SetValueText(line, fmt::format("0x{:04X}", LittleEndian(*line, 0, 2)));
    // Comes last, when the line already holds the new configuration.
    ConfigCharacteristic(line, position);
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattInt(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset) {
    OperationLog scope("UpdateGattInt()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    CopyInPlace(line, value, length, offset);
    // The text is decimal here: octets 40 03 are 0x0340 and become "832".
    SetValueText(line, std::to_string(LittleEndian(*line, 0, 2)));
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattPrivacyFlag(DbLine* line, const uint8_t* value, uint16_t length,
                                                    uint16_t offset) {
    OperationLog scope("UpdateGattPrivacyFlag()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    // The database is needed for the GAP file below. Testing it before the copy means that a
    // failure leaves the value unchanged.
    if (db == nullptr) return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    CopyInPlace(line, value, length, offset);
    const std::string text = std::to_string(LittleEndian(*line, 0, 1));
    SetValueText(line, text);
    // The GAP file holds the flag as one digit.
    if (text.size() == 1) {
        db->WriteToGapFile(text.c_str(), 0);
    } else {
        // The octet and the line text stay changed and the write still succeeds. A flag of 10
        // gives the two-digit text "10" and ends up here.
        LogDb(kvlog::kError, "DatabaseHelper:UpdateGattPrivacyFlag() The flag %s is not one digit; "
                             "LE-Database-GAP.qel is not changed.", text);
    }
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattRecconectAddr(DbLine* line, const uint8_t* value, uint16_t length,
                                                      uint16_t offset) {
    OperationLog scope("UpdateGattRecconectAddr()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    if (db == nullptr) return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    const DbLine* flag = db->GetAttributeByHandle(db->GetHandleByUuid16(1, 0xFFFF, kPrivacyFlag));
    // The type is checked again on the attribute found, so a handle that leads to no privacy flag
    // counts as none.
    if (flag == nullptr || !flag->Is16BitType(kPrivacyFlag)) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateGattRecconectAddr() No Peripheral Privacy Flag in the database; "
                             "the Reconnection Address is not writable.");
        return QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
    }
    // The flag is tested before the length, so with privacy off a write of the wrong size gets
    // this answer too.
    if (flag->i_size == 1 && flag->p_value[0] == 0) {
        LogDb(kvlog::kExit, "UpdateGattRecconectAddr()");
        gattdb::DbLog()->RTI_SendLogToOutputWindow(
            "Reconnection Address chacteristic is writable after privacy flag is turned on.");
        return QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED;
    }
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    CopyInPlace(line, value, length, offset);
    const std::string text = NumberForm(*line);
    SetValueText(line, text);
    // The file takes the digits without the "0x", which NumberForm always puts in front. Stored
    // octets 06 05 04 03 02 01 are written as 010203040506.
    db->WriteToGapFile(text.c_str() + 2, 1);
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattPrefConectPara(DbLine* line, const uint8_t* value, uint16_t length,
                                                       uint16_t offset) {
    OperationLog scope("UpdateGattPrefConectPara()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    CopyInPlace(line, value, length, offset);
    // Doubled braces print as single ones, so the text is one braced list of four decimal numbers.
    // Each takes two octets, at 0, 2, 4 and 6: 06 00 at the start gives an interval of 6. Octets
    // the value does not have count as 0.
    SetValueText(line, fmt::format("{{minimum connection interval={}, maximum connection interval={}, slave latency={}, "
                                   "connection supervision timeout={}}}",
                                   LittleEndian(*line, 0, 2), LittleEndian(*line, 2, 2), LittleEndian(*line, 4, 2),
                                   LittleEndian(*line, 6, 2)));
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateGattMeasurementInterval(DbLine* line, const uint8_t* value, uint16_t length,
                                                            uint16_t offset) {
    OperationLog scope("UpdateGattMeasurementInterval()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    // The interval is read from two octets, so a shorter value is refused before anything is
    // copied.
    if (line->i_size < 2) {
        LogDb(kvlog::kError, "DatabaseHelper:UpdateGattMeasurementInterval() The interval is shorter than 2 octets.");
        return QEL_ATT_RESULT_CODE_PROFILE_0xFF;
    }
    // The range check needs the complete interval, which a partial write gives only after it is
    // merged into the line. The old octets are kept so that a refused write can be undone.
    const std::vector<uint8_t> old(line->p_value, line->p_value + line->i_size);
    CopyInPlace(line, value, length, offset);
    uint32_t lower = 0, upper = 0;
    // Handle 0xFFFF has nothing after it, and adding 1 would wrap the search around to 0.
    if (line->i_handle < 0xFFFF) {
        uint16_t start = static_cast<uint16_t>(line->i_handle + 1);
        AttResultCode found = QEL_ATT_RESULT_CODE_OK;
        AttUuid rangeType;
        MakeUuid16(&rangeType, kValidRange);
        const DbLine* range = ReadOneByType(&start, 0xFFFF, rangeType, &found);
        if (range != nullptr && range->i_size >= 4) {  // a shorter range counts as none
            lower = LittleEndian(*range, 0, 2);
            upper = LittleEndian(*range, 2, 2);
        }
    }
    const uint32_t interval = LittleEndian(*line, 0, 2);
    // An interval of 0 switches the measurements off and skips the range. With a range of 1 to 60,
    // 30 is accepted and 61 refused. Without a range both limits are 0, so each interval but 0 is
    // refused.
    if (interval != 0 && (interval < lower || interval > upper)) {
        // Putting the octets back is enough, as neither the line text nor a timer has been touched
        // yet.
        std::memcpy(line->p_value, old.data(), old.size());
        return QEL_ATT_RESULT_CODE_PROFILE_0xFF;
    }
    SetValueText(line, fmt::format("0x{:04X}", interval));
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_suiteName);
    if (interval == 0) {
        timers->KillIndicationTimer();
        return QEL_ATT_RESULT_CODE_OK;
    }
    uint16_t start = 1;
    AttResultCode found = QEL_ATT_RESULT_CODE_OK;
    AttUuid temperatureType;
    MakeUuid16(&temperatureType, kTemperatureMeasurement);
    const DbLine* temperature = ReadOneByType(&start, 0xFFFF, temperatureType, &found);
    // Without a Temperature Measurement the interval is stored and the write succeeds, but no
    // timer is created.
    if (temperature != nullptr) {
        uint16_t* words = m_characteristicHandles.data();
        // The timer gets pointers to these words, not copies, so they must be filled before it
        // starts. They are stored atomically because callbacks may be reading them.
        StoreTimerWord(&words[kIndicationHandle], temperature->i_handle);
        StoreTimerWord(&words[kIndicationCondition], 0);
        // An interval of 30 gives a period of 30,000 ms. The largest, 65,535, gives 65,535,000,
        // which fits 32 bits. A running indication timer is replaced.
        timers->CreateTimerForIndication(kTemperatureDue, interval * kMsPerSecond,
                                         TimerBlock{&words[kIndicationHandle], &words[kIndicationCondition]});
    }
    return QEL_ATT_RESULT_CODE_OK;
}

AttResultCode DatabaseHelper::UpdateHRcontrolPointType(DbLine* line, const uint8_t* value, uint16_t length,
                                                       uint16_t offset) {
    OperationLog scope("UpdateHRcontrolPointType()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    LogDb(kvlog::kEntry, "UpdateHRcontrolPointType(uValue=0x%s, iLength=%d, iOffset=%d)", LeadingHex(value, length, 1),
          length, offset);
    if (!FitsInPlace(line, length, offset)) return QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH;
    // The length is tested first, as an empty write has no first octet. A value other than 1 is
    // answered with 0x80 and leaves the stored octet unchanged.
    if (length == 0 || value[0] != kResetEnergyExpended) return QEL_ATT_RESULT_CODE_PROFILE_0x80;
    CopyInPlace(line, value, length, offset);
    SetValueText(line, NumberForm(*line));
    // The notification is only scheduled here, so the answer to the write does not wait for it.
    TriggerHRMeasurementNotification();
    LogDb(kvlog::kExit, "UpdateGattConfiguration(response=%d)", QEL_ATT_RESULT_CODE_OK);
    return QEL_ATT_RESULT_CODE_OK;
}

void DatabaseHelper::TriggerHRMeasurementNotification() {
    OperationLog scope("TriggerHRMeasurementNotification()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    // A handle of 0 stands for both no database and no Heart Rate Measurement, and the exit line
    // then logs 0.
    const uint16_t handle = db == nullptr ? 0 : db->GetHandleByUuid16(1, 0xFFFF, kHeartRateMeasurement);
    DbLine* measurement = handle == 0 ? nullptr : db->GetAttributeByHandle(handle);
    // With notifications off nothing is reset and no timer is started.
    if (measurement != nullptr && measurement->b_notifyOn != 0) {
        // Energy Expended follows the flags octet and the 8- or 16-bit heart rate.
        const uint16_t at = measurement->i_size >= 1 && (measurement->p_value[0] & 0x01) != 0 ? 3 : 2;
        // The field takes two octets. With an 8-bit heart rate it starts at 2 and the value needs
        // 4 octets; with a 16-bit one it starts at 3 and needs 5.
        if (measurement->i_size < at + 2) {
            LogDb(kvlog::kError, "DatabaseHelper:TriggerHRMeasurementNotification() The Heart Rate Measurement of %d "
                                 "octets holds no Energy Expended; nothing is reset.", measurement->i_size);
        } else {
            const uint8_t zero[2] = {0, 0};
            // Done before the timer starts, because the callback reads the value at expiry and is
            // to find the energy already at 0.
            UpdateFixedLengthAttributeValue(handle, 2, zero, at);
            uint16_t* words = m_characteristicHandles.data();
            StoreTimerWord(&words[kNotificationHandle], handle);
            StoreTimerWord(&words[kNotificationCondition], 0);
            DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_suiteName);
            // Remembered in the timer helper, so that a later EnableNotification sends this same
            // measurement.
            timers->SetNotificationHandle(handle);
            // Both words are filled above because the timer reads them through these pointers, 500
            // ms from now.
            timers->CreateNtfySignalOnceTimer(kHrNotificationDelay,
                                              TimerBlock{&words[kNotificationHandle], &words[kNotificationCondition]});
        }
    }
    LogDb(kvlog::kExit, "TriggerHRMeasurementNotification() m_handle = %ld", static_cast<long>(handle));
}
