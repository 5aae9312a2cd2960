// The shapes of the value texts that are tables themselves: op-code tables
// of the control points, condition tables of the trigger settings and flag
// tables, each run by one small renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "valuetext/value_text_engine.h"

namespace valuetext {

// How an op-code row reads the operand that follows the op code.
enum class Operand : uint8_t {
    kNone,           // format(op code)
    kU8,             // format(op code, uint8)
    kU16,            // format(op code, uint16, low octet first)
    kU32,            // format(op code, uint32, low octet first)
    kU24LastFirst,   // format(op code, octet 2, octet 1, octet 0)
    kCustom,         // render(op code, operand)
};

using OperandRender = std::string (*)(uint8_t opCode, const uint8_t* operand);

// A row for one or two op codes; a row with no op codes (count 0) matches
// every op code and must be the last.
struct OpCodeRow {
    uint8_t opCodes[2];
    uint8_t count;
    const char* format;
    Operand operand;
    OperandRender render = nullptr;
};

// Table checks, used in static_asserts beside each table: every op code in
// one row only, the catch-all row last and alone.
constexpr bool OpCodeRowsWellFormed(std::span<const OpCodeRow> rows) {
    if (rows.empty() || rows.back().count != 0) return false;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].count == 0 || rows[i].count > 2) return false;
        for (std::size_t j = 0; j < rows.size() - 1; ++j)
            for (uint8_t a = 0; a < rows[i].count; ++a)
                for (uint8_t b = 0; b < rows[j].count; ++b)
                    if ((i != j || a != b) && rows[i].opCodes[a] == rows[j].opCodes[b]) return false;
    }
    return true;
}

// The text of the op code's row; the operand octets lie in an array of
// `capacity` octets (a field past it reads as zero).
std::string OpCodeText(std::span<const OpCodeRow> rows, uint8_t opCode, const uint8_t* operand,
                       std::size_t capacity);

// A condition and its text (its fields read from the value).
struct ConditionRow {
    uint8_t condition;
    Render render;
};
constexpr bool ConditionsUnique(std::span<const ConditionRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].condition == rows[j].condition) return false;
    return true;
}
// The row of the condition, else "Undefined Condition = 0x%.2X".
std::string ConditionText(std::span<const ConditionRow> rows, uint8_t condition, const AttValueStruct& value);

// A flag bit: appended in table order, setText and field (when given) while
// the bit is set, clearText (when given) while it is clear.
struct FlagRow {
    uint32_t bit;
    const char* setText;
    const char* clearText;
    Render field = nullptr;
};
// Each row one bit, the bits rising in table order (so distinct).
constexpr bool FlagBitsInOrder(std::span<const FlagRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].bit == 0 || (rows[i].bit & (rows[i].bit - 1)) != 0) return false;
        if (i > 0 && rows[i - 1].bit >= rows[i].bit) return false;
    }
    return true;
}
void AppendFlagTexts(std::span<const FlagRow> rows, uint32_t flags, const AttValueStruct& value, std::string* text);

}  // namespace valuetext
