/*
 * Turns op codes, conditions and flag words into text by walking tables of rows. OpCodeText and
 * ConditionText return the text of the first row that matches, while AppendFlagTexts visits each
 * row and appends to the caller's string. Operand octets are read through two bounded helpers,
 * except in custom rows, whose render function gets the raw pointer.
 */
#include "valuetext/value_text_tables.h"

#include "platform/common/format_std_string.h"

namespace valuetext {
namespace {

uint32_t LittleEndianAt(const uint8_t* operand, std::size_t capacity, std::size_t width) {
    uint32_t value = 0;
    // Octets 34 12 with width 2 give 0x1234; with capacity 1 only the first is read and the result
    // is 0x34. Width must not exceed 4, or the shift would reach the 32 bits of the value.
    for (std::size_t i = 0; i < width && i < capacity; ++i) value |= static_cast<uint32_t>(operand[i]) << (8 * i);
    return value;
}
uint8_t OctetAt(const uint8_t* operand, std::size_t capacity, std::size_t index) {
    return index < capacity ? operand[index] : 0;
}

bool Matches(const OpCodeRow& row, uint8_t opCode) {
    if (row.count == 0) return true;
    // The second bound keeps the loop inside the two-element array whatever count says.
    for (uint8_t i = 0; i < row.count && i < 2; ++i)
        if (row.opCodes[i] == opCode) return true;
    return false;
}

}  // namespace

std::string OpCodeText(std::span<const OpCodeRow> rows, uint8_t opCode, const uint8_t* operand,
                       std::size_t capacity) {
    for (const OpCodeRow& row : rows) {
        if (!Matches(row, opCode)) continue;
        switch (row.operand) {
            case Operand::kNone: return formatStdString(row.format, opCode);
            case Operand::kU8: return formatStdString(row.format, opCode, OctetAt(operand, capacity, 0));
            case Operand::kU16:
                return formatStdString(row.format, opCode,
                                       static_cast<uint16_t>(LittleEndianAt(operand, capacity, 2)));
            case Operand::kU32: return formatStdString(row.format, opCode, LittleEndianAt(operand, capacity, 4));
            case Operand::kU24LastFirst:
                // Octets 01 02 03 are passed as 03, 02, 01, so the format prints the most
                // significant octet first.
                return formatStdString(row.format, opCode, OctetAt(operand, capacity, 2), OctetAt(operand, capacity, 1),
                                       OctetAt(operand, capacity, 0));
            // A kCustom row must set render, which defaults to null. The function is not told the
            // capacity, so it has to keep within the operand array by itself.
            case Operand::kCustom: return row.render(opCode, operand);
        }
    }
    // Reached only when no row matches; a table that passes OpCodeRowsWellFormed ends in a
    // catch-all row and never gets here.
    return {};
}

std::string ConditionText(std::span<const ConditionRow> rows, uint8_t condition, const AttValueStruct& value) {
    for (const ConditionRow& row : rows)
        if (row.condition == condition) return row.render(value);
    return formatStdString("Undefined Condition = 0x%.2X", condition);
}

void AppendFlagTexts(std::span<const FlagRow> rows, uint32_t flags, const AttValueStruct& value, std::string* text) {
    for (const FlagRow& row : rows) {
        // For rows with bits 1 and 2 and flags 0x02, the first row adds its clearText and the
        // second its setText followed by its field.
        if ((flags & row.bit) != 0) {
            if (row.setText != nullptr) *text += row.setText;
            if (row.field != nullptr) *text += row.field(value);
        } else if (row.clearText != nullptr) {
            *text += row.clearText;
        }
    }
}

}  // namespace valuetext
