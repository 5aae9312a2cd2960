// The value parsers: field 10 of a database line turned into the record's
// value octets, chosen by the attribute type through one dispatch table.
//
// Every parser reads only within the value text and writes only the record's
// own value store; a text too short for its layout stores nothing or a
// zero-filled value (named per parser in value_parsers.cpp). Errors go to the
// report: a level-4 log line and, where the row names one, a posted text.
// No parser fails the load.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gattdb/db_records.h"

namespace gattdb {

enum class ValueParser : uint8_t {
    kService,          // 2 or 16 octets
    kInclude,          // 4, 6 or 20 octets
    kCharacteristic,   // 5 or 19 octets
    kExtProperties,    // 2 octets
    kUserDescription,  // the generic parser with the type text "Characteristic User Description"
    kConfiguration,    // 2 octets
    kCharFormat,       // 7 octets
    kAggregateFormat,  // 2 octets per handle
    kDeviceName,       // characters of the first token
    kAppearance,       // 2 octets, decimal
    kPrivacyFlag,      // 1 octet, decimal
    kReconnectAddress, // 6 octets
    kPrefConnParams,   // 8 octets
    kServiceChanged,   // 4 zero octets
    kBytes,            // one number, highest-order first, stored reversed
    kTemperature,      // 5, 6, 12 or 13 octets
    kString,           // the whole text, cut before " UTF-8"
    kLocationName,     // octets in text order
    kGeneric,          // driven by the type text (field 5)
};

struct ValueParserRow {
    uint16_t uuid;
    const char* label;  // detail line logged before the parser runs, or null
    ValueParser parser;
};

// The rows of the 16-bit types with a parser of their own, in table order.
std::span<const ValueParserRow> ValueParserRows();
// The row of a 16-bit type, or null (the generic parser with the label "default").
const ValueParserRow* FindValueParserRow(uint16_t uuid);

// Where the parsers' lines and posts go.
class ParseReport {
public:
    virtual ~ParseReport() = default;
    // A level-4 line and, when postText is not null, a posted error (a constant).
    virtual void Error(const std::string& line, const char* postText) = 0;
    // A level-8 line; label is a constant.
    virtual void Detail(const char* label) = 0;
};

// Sets the record's value (and, on the generic path, p_typeText and
// p_valueKind) from the value text. typeText is field 5 or null when absent.
void PutAttributeValue(DbLine& record, std::string_view valueText, const char* typeText, ParseReport& report);

}  // namespace gattdb
