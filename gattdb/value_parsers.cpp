/*
 * Turns the value text of a database line into the octets of its record. PutAttributeValue is the
 * way in: it wraps record, text, type text and report in a Context, finds the row of a 16-bit UUID
 * in kRows and runs the parser named there, while other types go to the generic parser. The
 * parsers split the text into tokens, convert them and store the result in the record. Multi-octet
 * numbers are written high octet first in the text and stored low octet first, but generic and
 * location-name octets keep their written order. Badly formed text is reported, and in many cases
 * a value is stored all the same.
 */
#include "gattdb/value_parsers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "gattdb/uuid_row_index.h"
#include "gattdb/value_tokens.h"
#include "platform/common/format_std_string.h"
#include "runtime/text_utils.h"

namespace gattdb {
namespace {

using P = ValueParser;

// One row per 16-bit type with a parser of its own; every other 16-bit type
// (and every 128-bit type) takes the generic parser.
constexpr ValueParserRow kRows[] = {
    {0x2800, nullptr, P::kService},
    {0x2801, nullptr, P::kService},
    {0x2802, nullptr, P::kInclude},
    {0x2803, nullptr, P::kCharacteristic},
    {0x2900, nullptr, P::kExtProperties},
    {0x2901, nullptr, P::kUserDescription},
    {0x2902, nullptr, P::kConfiguration},
    {0x2903, nullptr, P::kConfiguration},
    {0x2904, nullptr, P::kCharFormat},
    {0x2905, nullptr, P::kAggregateFormat},
    {0x2A00, nullptr, P::kDeviceName},
    {0x2A01, nullptr, P::kAppearance},
    {0x2A02, nullptr, P::kPrivacyFlag},
    {0x2A03, nullptr, P::kReconnectAddress},
    {0x2A04, nullptr, P::kPrefConnParams},
    {0x2A05, nullptr, P::kServiceChanged},
    {0x2A08, nullptr, P::kBytes},
    {0x2A1D, nullptr, P::kBytes},
    {0x2A1C, nullptr, P::kTemperature},
    {0x2A1E, nullptr, P::kTemperature},
    {0x2A24, "ATT_MODEL_NUMBER", P::kString},
    {0x2A26, "ATT_FIRMWARE_REVISION", P::kString},
    {0x2A27, "ATT_HARDWARE_REVISION", P::kString},
    {0x2A28, "ATT_SOFTWARE_REVISION", P::kString},
    {0x2A29, "ATT_MANUFACTURER_NAME", P::kString},
    {0x7F11, "ATT_HTTP_URI", P::kString},
    {0x7F12, "ATT_HTTP_HEADERS", P::kString},
    {0x7F14, "ATT_HTTP_ENTITY_BODY", P::kString},
    {0x2B08, "ATT_LOCATION_NAME", P::kLocationName},
    {0x2909, "ATT_NUMBER_OF_DIGITALS", P::kBytes},
    {0x290A, "ATT_VALUE_TRIGGER_SETTING", P::kBytes},
    {0x290E, "ATT_TIME_TRIGGER_SETTING", P::kBytes},
    {0x2907, "ATT_EXTERNAL_REPORT_REFERENCE", P::kBytes},
    {0x2908, "ATT_REPORT_REFERENCE", P::kBytes},
    {0x2A06, "ATT_ALERT_LEVEL", P::kBytes},
    {0x2A07, "ATT_TX_POWER_LEVEL", P::kBytes},
    {0x2A0F, "ATT_LOCAL_TIME_INFORMATION", P::kBytes},
    {0x2A11, "ATT_TIME_WITH_DST", P::kBytes},
    {0x2A14, "ATT_REFERENCE_TIME_INFORMATION", P::kBytes},
    {0x2A16, "ATT_TIME_UPDATE_CONTROL_POINT", P::kBytes},
    {0x2A17, "ATT_TIME_UPDATE_STATE", P::kBytes},
    {0x2A19, "ATT_BATTERY_LEVEL", P::kBytes},
    {0x2A1A, "ATT_BATTERY_POWER_STATE", P::kBytes},
    {0x2A1B, "ATT_BATTERY_LEVEL_STATE", P::kBytes},
    {0x2A21, "ATT_MEASUREMENT_INTERVAL", P::kBytes},
    {0x2A22, "ATT_BOOT_KEYBOARD_INPUT_REPORT", P::kBytes},
    {0x2A23, "ATT_SYSTEM_ID", P::kBytes},
    {0x2A2A, "ATT_IEEE_11073_20601_REGULATORY_CERTIFICATION_DATA_LIST", P::kBytes},
    {0x2A2B, "ATT_CURRENT_TIME", P::kBytes},
    {0x2A31, "ATT_SCAN_PARAMETER_REFRESH", P::kBytes},
    {0x2A32, "ATT_BOOT_KEYBOARD_OUTPUT_REPORT", P::kBytes},
    {0x2A35, "ATT_BLOOD_PRESSURE_MEASUREMENT", P::kBytes},
    {0x2A38, "ATT_BODY_SENSOR_LOCATION", P::kBytes},
    {0x2A3A, "ATT_REMOVABLE", P::kBytes},
    {0x2A3B, "ATT_SERVICE_REQUIRED", P::kBytes},
    {0x2A3E, "ATT_NETWORK_AVAILABILITY", P::kBytes},
    {0x2A3F, "ATT_ALERT_STATUS", P::kBytes},
    {0x2A40, "ATT_RINGER_CONTROL_POINT", P::kBytes},
    {0x2A41, "ATT_RINGER_SETTING", P::kBytes},
    {0x2A44, "ATT_ALERT_NOTIFICATION_CONTROL_POINT", P::kBytes},
    {0x2A45, "ATT_UNREAD_ALERT_STATUS", P::kBytes},
    {0x2A46, "ATT_NEW_ALERT", P::kBytes},
    {0x2A47, "ATT_SUPPORTED_NEW_ALERT_CATEGORY", P::kBytes},
    {0x2A48, "ATT_SUPPORTED_UNREAD_ALERT_CATEGORY", P::kBytes},
    {0x2A49, "ATT_BLOOD_PRESSURE_FEATURE", P::kBytes},
    {0x2A4A, "ATT_HID_INFORMATION", P::kBytes},
    {0x2A4B, "ATT_REPORT_MAP", P::kBytes},
    {0x2A4C, "ATT_HID_CONTROL_POINT", P::kBytes},
    {0x2A4D, "ATT_REPORT", P::kBytes},
    {0x2A4E, "ATT_PROTOCOL_MODE", P::kBytes},
    {0x2A4F, "ATT_SCAN_INTERVAL_WINDOW", P::kBytes},
    {0x2A50, "ATT_PNP_ID", P::kBytes},
    {0x2A51, "ATT_GLUCOSE_FEATURE", P::kBytes},
    {0x2A53, "ATT_RSC_MEASUREMENT", P::kBytes},
    {0x2A54, "ATT_RSC_FEATURE", P::kBytes},
    {0x2A55, "ATT_SC_CONTROL_POINT", P::kBytes},
    {0x2A56, "ATT_DIGITAL", P::kBytes},
    {0x2A58, "ATT_ANALOG", P::kBytes},
    {0x2A5A, "ATT_AGGREGATE", P::kBytes},
    {0x2A5B, "ATT_CSC_MEASUREMENT", P::kBytes},
    {0x2A5C, "ATT_CSC_FEATURE", P::kBytes},
    {0x2A5E, "ATT_PULSE_OXIMETRY_SPOT_CHECK_MEASUREMENT", P::kBytes},
    {0x2A5F, "ATT_PULSE_OXIMETRY_CONTINUOUS_MEASUREMENT", P::kBytes},
    {0x2A60, "ATT_PULSE_OXIMETRY_PULSATILE_EVENT", P::kBytes},
    {0x2A61, "ATT_PULSE_OXIMETRY_FEATURES", P::kBytes},
    {0x2A62, "ATT_PULSE_OXIMETRY_CONTROL_POINT", P::kBytes},
    {0x2A63, "ATT_CYCLING_POWER_MEASUREMENT", P::kBytes},
    {0x2A64, "ATT_CYCLING_POWER_VECTOR", P::kBytes},
    {0x2A65, "ATT_CYCLING_POWER_FEATURE", P::kBytes},
    {0x2A66, "ATT_CYCLING_POWER_CONTROL_POINT", P::kBytes},
    {0x2A67, "ATT_LOCATION_AND_SPEED", P::kBytes},
    {0x2A68, "ATT_NAVIGATION", P::kBytes},
    {0x2A69, "ATT_POSITION_QUALITY", P::kBytes},
    {0x2A6A, "ATT_LN_FEATURE", P::kBytes},
    {0x2A6B, "ATT_LN_CONTROL_POINT", P::kBytes},
    {0x2AA7, "ATT_CGM_MEASUREMENT", P::kBytes},
    {0x2AA8, "ATT_CGM_FEATURE", P::kBytes},
    {0x2AAA, "ATT_CGM_SESSION_START_TIME", P::kBytes},
    {0x2AAB, "ATT_CGM_SESSION_RUN_TIME", P::kBytes},
    {0x2B00, "ATT_INDOOR_POSITIONING_CONFIGURATION", P::kBytes},
    {0x2B01, "ATT_LATITUDE", P::kBytes},
    {0x2B02, "ATT_LONGITUDE", P::kBytes},
    {0x2B03, "ATT_LOCAL_NORTH_COORDINATE", P::kBytes},
    {0x2B04, "ATT_LOCAL_EAST_COORDINATE", P::kBytes},
    {0x2B05, "ATT_FLOOR_NUMBER", P::kBytes},
    {0x2B06, "ATT_ALTITUDE", P::kBytes},
    {0x2B07, "ATT_UNCERTAINTY", P::kBytes},
    {0x7F13, "ATT_HTTP_STATUS_CODE", P::kBytes},
    {0x7F15, "ATT_HTTP_CONTROL_POINT", P::kBytes},
    {0x7F16, "ATT_HTTP_SECURITY", P::kBytes},
};

// Reported as the detail label of a 16-bit type that has no row in kRows.
constexpr const char* kDefaultLabel = "default";

// Builds a value of a fixed size, then stores it in the record.
struct ValueBuilder {
    // Starts with all octets 0, so a field that the text leaves out is stored as 0.
    explicit ValueBuilder(std::size_t size) : octets(size, 0) {}
    // Stores the low octet first: 0x2A00 becomes 00 2A. The caller has to make sure that at + 1
    // lies within the value.
    void Put16(std::size_t at, uint16_t value) {
        octets[at] = static_cast<uint8_t>(value);
        octets[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The token's octets reversed into [at, at + count).
    void PutReversed(std::size_t at, std::string_view token, std::size_t count) {
        // For "0102" and a count of 2, 01 goes to at + 1 and 02 to at. The token has to hold at
        // least count octets, and the value has to reach at + count.
        for (std::size_t i = 0; i < count; ++i) octets[at + count - 1 - i] = HexOctet(token, i);
    }
    void StoreIn(DbLine& record) const { record.SetValue(octets.data(), octets.size()); }
    std::vector<uint8_t> octets;
};

// What a parser works on during one PutAttributeValue call. It owns nothing: the record and report
// are references and the text is a view, so all of them have to outlive the call.
struct Context {
    DbLine& record;
    std::string_view text;
    // Null when the line has no type text; the generic parser then stores nothing.
    const char* typeText;
    ParseReport& report;

    // The format needs exactly one %s, which receives the whole value text. The view is copied
    // into a string for that, and postText is passed on unformatted.
    void Error(const char* format, const char* postText) {
        report.Error(formatStdString(format, std::string(text)), postText);
    }
    // Stores the characters as they stand, without a terminating zero.
    void StoreChars(std::string_view chars) {
        record.SetValue(reinterpret_cast<const uint8_t*>(chars.data()), chars.size());
    }
    // Starts a new tokenizer at the beginning of the text, so it gives the same token on every
    // call. False means that the text holds no token.
    bool FirstToken(std::string_view* token) {
        ValueTokenizer tokens(text, kValueDelimiters);
        return tokens.Next(token);
    }
};

// A 2-digit field's octet: its hex pair; a single digit gives its own value.
uint8_t LeadingOctet(std::string_view token) {
    // A longer field gives its first pair only: "1234" yields 0x12. An empty field yields 0.
    if (OctetCount(token) >= 1) return HexOctet(token, 0);
    return token.empty() ? 0 : HexDigitValue(token[0]);
}

// Reads the first token as one hexadecimal number and stores it low octet first: 0x0102 becomes 02
// 01. Later tokens are not read.
void PutBytes(Context& c) {
    std::string_view token;
    if (!c.FirstToken(&token)) return;  // empty value: nothing stored
    SkipHexPrefix(&token);
    const std::size_t n = OctetCount(token);
    ValueBuilder value(n);
    value.PutReversed(0, token, n);
    value.StoreIn(c.record);
}

// Chooses by the first character: a quote means characters, a brace means a list of octets, and
// otherwise the first token decides through its 0x prefix. The value kind is recorded beside the
// octets so that the two forms can be told apart later.
void PutGeneric(Context& c, const char* typeText) {
    if (typeText == nullptr) return;
    c.record.SetTypeText(typeText);
    if (!c.text.empty() && c.text[0] == '"') {
        // Space is not a delimiter here, so a quoted text keeps its spaces. A comma or brace
        // inside the quotes still ends it.
        ValueTokenizer tokens(c.text, "{},\"");
        std::string_view token;
        if (tokens.Next(&token)) c.StoreChars(token);  // empty quotes: nothing stored
        c.record.p_valueKind = kValueKindString;
        return;
    }
    if (!c.text.empty() && c.text[0] == '{') {
        ValueTokenizer tokens(c.text, " {},");
        std::vector<uint8_t> octets;
        std::string_view token;
        // The octets of all numbers are joined in written order: {0x01, 0x0203} becomes 01 02 03,
        // with no reversal inside a number.
        while (tokens.NextNumber(&token)) {
            SkipHexPrefix(&token);
            for (std::size_t i = 0; i < OctetCount(token); ++i) octets.push_back(HexOctet(token, i));
        }
        c.record.SetValue(octets.data(), octets.size());
        c.record.p_valueKind = kValueKindOctetString;
        return;
    }
    std::string_view token;
    if (!c.FirstToken(&token)) return;
    // The prefix decides the meaning: 0x3132 is stored as the two octets 31 32, while 3132 is
    // stored as four characters.
    if (SkipHexPrefix(&token)) {
        std::vector<uint8_t> octets;
        for (std::size_t i = 0; i < OctetCount(token); ++i) octets.push_back(HexOctet(token, i));
        c.record.SetValue(octets.data(), octets.size());
        c.record.p_valueKind = kValueKindOctetString;
    } else {
        c.StoreChars(token);
        c.record.p_valueKind = kValueKindString;
    }
}

// Stores the UUID of a service declaration, low octet first: 0x180F becomes 0F 18. A token of 16
// octets is kept whole, and any other length is stored as a 16-bit value.
void PutService(Context& c) {
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    if (!tokens.NextNumber(&token)) return;  // no UUID: nothing stored
    SkipHexPrefix(&token);
    if (OctetCount(token) == 16) {
        ValueBuilder value(16);
        value.PutReversed(0, token, 16);
        return value.StoreIn(c.record);
    }
    ValueBuilder value(2);
    value.Put16(0, Base16Value(token));
    value.StoreIn(c.record);
    // Checked after the store, so a UUID of the wrong length is reported but its 16-bit reading
    // stays in the record.
    if (OctetCount(token) != 2) {
        c.Error("DatabaseHelper: Service UUID should be 16 bit or 128 bit for line contains %s.",
                "PutGattService, Service UUID should be 16 bit or 128 bit.");
    }
}

// Accepts two forms: the word "uuid" followed by a service UUID, or a list of handles with an
// optional UUID. Both give the layout of an include declaration: service handle, end group handle,
// UUID.
void PutInclude(Context& c) {
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view first;
    if (!tokens.Next(&first)) return;  // empty value: nothing stored
    // Setting bit 0x20 folds ASCII capitals to small letters, so "UUID" and "uuid" both match.
    if (first.size() == 4 && (first[0] | 0x20) == 'u' && (first[1] | 0x20) == 'u' && (first[2] | 0x20) == 'i' &&
        (first[3] | 0x20) == 'd') {
        std::string_view token;
        if (!tokens.NextNumber(&token)) return;  // no UUID: nothing stored
        SkipHexPrefix(&token);
        if (OctetCount(token) == 16) {
            // Four octets for the two handles, which this form does not give and which stay 0,
            // followed by the 16 octets of the UUID.
            ValueBuilder value(20);
            value.PutReversed(4, token, 16);
            return value.StoreIn(c.record);
        }
        ValueBuilder value(6);
        value.Put16(4, Base16Value(token));
        value.StoreIn(c.record);
        if (OctetCount(token) != 2) {
            c.Error("DatabaseHelper: Service UUID should be 16 bit or 128 bit for line contains %s.",
                    "PutGattInclude, Service UUID should be 16 bit or 128 bit.");
        }
        return;
    }
    // Handle form: included service handle, end group handle, [service UUID].
    ValueBuilder value(4);
    // A second tokenizer starts again at the beginning, because the first one has already consumed
    // the first handle.
    ValueTokenizer numbers(c.text, kValueDelimiters);
    std::string_view token;
    int count = 0;
    while (numbers.NextNumber(&token)) {
        SkipHexPrefix(&token);
        // A fourth and each later number is reported and dropped; the first three are kept.
        if (count >= 3) {
            c.Error("DatabaseHelper: Include format is not valid for line %s.",
                    "PutGattCharacteristic, Include Format is not valid.");
            ++count;
            continue;
        }
        if (OctetCount(token) != 2) {
            c.Error("DatabaseHelper: Include handle is not valid for line contains %s.",
                    "PutGattCharacteristic, Include handle size is not valid.");
        }
        // The value grows to six octets only when a UUID is given. 0x0010 0x0015 0x180F becomes 10
        // 00 15 00 0F 18, and without the last number it stays at four octets.
        if (count == 2) value.octets.resize(6, 0);
        value.Put16(2 * static_cast<std::size_t>(count), Base16Value(token));
        ++count;
    }
    value.StoreIn(c.record);  // fewer than two handles leave zeros
}

// Collects the first number as properties and the second as UUID, then builds the declaration once
// the UUID's length has settled the size. For a record at handle 0x0010, the text 0x12 0x2A00
// becomes 12 11 00 00 2A: properties, value handle 0x0011, UUID 0x2A00.
void PutCharacteristic(Context& c) {
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    std::string_view properties;
    std::string_view uuid;
    bool haveProperties = false;
    bool haveUuid = false;
    while (tokens.NextNumber(&token)) {
        SkipHexPrefix(&token);
        if (!haveProperties) {
            haveProperties = true;
            properties = token;
            // A field of another length is only reported here; LeadingOctet below still takes an
            // octet from it.
            if (token.size() != 2) {
                c.Error("DatabaseHelper: Chacteristic properties is not valid for line contains %s.",
                        "PutGattCharacteristic, Chacteristic properties is not valid.");
            }
        } else if (!haveUuid) {
            haveUuid = true;
            uuid = token;
            // The sizes count digits, not octets: 32 for a 128-bit UUID and 4 for a 16-bit one.
            // Any other length is reported and then stored as a 16-bit value.
            if (token.size() != 32 && token.size() != 4) {
                c.Error("DatabaseHelper: Chacteristic UUID is not valid for line %s.",
                        "PutGattCharacteristic, Chacteristic UUID is not valid.");
            }
        } else {
            c.Error("DatabaseHelper: Chacteristic format is not valid for line %s.",
                    "PutGattCharacteristic, Chacteristic format is not valid.");
        }
    }
    // Without a UUID token the UUID stays 0.
    ValueBuilder value(uuid.size() == 32 ? 19 : 5);
    if (uuid.size() == 32) {
        value.PutReversed(3, uuid, 16);
    } else if (haveUuid) {
        value.Put16(3, Base16Value(uuid));
    }
    value.octets[0] = haveProperties ? LeadingOctet(properties) : 0;
    // The record's handle has to be set before its value is parsed, since the value handle is
    // derived from it.
    value.Put16(1, static_cast<uint16_t>(c.record.i_handle + 1));  // the value is the next handle
    value.StoreIn(c.record);
}

// Stores a two-octet configuration value, low octet first: 0x0001 becomes 01 00. It cuts the text
// by position instead of using the tokenizer.
void PutConfiguration(Context& c) {
    ValueBuilder value(2);
    // The first two characters ("0x" in the usual form) are passed over unread;
    // a shorter text leaves 0.
    if (c.text.size() >= 2) {
        const std::string_view rest = c.text.substr(2);
        // Only the part up to the first space is read, so text after it does not change the value.
        const std::size_t space = rest.find(' ');
        const std::string_view part = space == std::string_view::npos ? rest : rest.substr(0, space);
        if (part.size() == 4) {
            value.Put16(0, Base16Value(part));
        } else if (space != std::string_view::npos) {
            c.report.Error("DataBaseHelper::PutGattConfiguration: Configuration size should be 2 octets.",
                           "PutGattConfiguration, Configuration size should be 2 octets.");
        }
    }
    value.StoreIn(c.record);
}

// Stores a flags octet, a four-octet temperature and, depending on the length, a time stamp and a
// type octet. Only the temperature is reversed.
void PutTemperature(Context& c) {
    std::string_view token;
    if (!c.FirstToken(&token)) return;  // empty value: nothing stored
    SkipHexPrefix(&token);
    const std::size_t n = OctetCount(token);
    if (n < 5) {
        // Flags and a 4-octet temperature at least; a shorter value is not stored.
        c.report.Error(formatStdString("DatabaseHelper: Temperature value is shorter than 5 octets for line contains %s.",
                                       std::string(c.text)),
                       nullptr);
        return;
    }
    ValueBuilder value(n);
    value.octets[0] = HexOctet(token, 0);
    // Octets 1 to 4 swap ends around the fixed flags octet: 00 FF 00 01 6C is stored as 00 6C 01
    // 00 FF.
    for (std::size_t i = 1; i <= 4; ++i) value.octets[5 - i] = HexOctet(token, i);
    // With a time stamp the length is 1 + 4 + 7 = 12 octets, or 13 with a type octet behind it.
    // The seven time stamp octets keep their written order, so the text has to give them as they
    // are to be stored.
    if (n == 12 || n == 13) {
        for (std::size_t i = 5; i <= 11; ++i) value.octets[i] = HexOctet(token, i);
    }
    // Without a time stamp the type octet follows the temperature directly at index 5; with one it
    // moves to index 12.
    if (n == 6) value.octets[5] = HexOctet(token, 5);
    if (n == 13) value.octets[12] = HexOctet(token, 12);
    value.StoreIn(c.record);
}

// Fills the seven octets of a presentation format by the position of each number in the text. For
// example, 0x04 0x00 0x27AD 0x01 0x0000 becomes 04 00 AD 27 01 00 00. Fields missing at the end
// stay 0, and a field of the wrong length is reported but still stored.
void PutCharFormat(Context& c) {
    ValueBuilder value(7);
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    int field = 0;
    while (tokens.NextNumber(&token)) {
        // The prefix matters only for the exponent and the name space, which may also be decimal.
        // The format, unit and description are read as hexadecimal with or without it.
        const bool hex = SkipHexPrefix(&token);
        const int position = field++;
        switch (position) {
            case 0:
                value.octets[0] = LeadingOctet(token);
                if (token.size() != 2) {
                    c.Error("DatabaseHelper: Format size is not 2 when start with 0x! for line %s",
                            "PutGattCharFormat, Format size is not 2 when start with 0x!");
                }
                break;
            case 1:
                if (hex) {
                    value.octets[1] = LeadingOctet(token);
                    if (token.size() != 2) {
                        c.Error("DatabaseHelper: Value EXP size is not 2 when start with 0x! for line %s",
                                "PutGattCharFormat, Value EXP size is not 2 when start with 0x!");
                    }
                } else {
                    // Without the prefix the number is decimal, so 10 is stored as 0x0A while 0x10
                    // is stored as 0x10.
                    value.octets[1] = static_cast<uint8_t>(Base10Value(token));
                }
                break;
            case 2:  // unit, octets 2-3
            case 4:  // description, octets 5-6
                // The unit starts at octet 2 and the description at octet 5, because the one-octet
                // name space lies between them.
                value.Put16(position == 2 ? 2 : 5, Base16Value(token));
                if (token.size() != 4) {
                    c.Error("DatabaseHelper: Unit size is not 4 when start with 0x! for line %s",
                            "PutGattCharFormat, Unit size is not 4 when start with 0x!");
                }
                break;
            case 3:
                if (hex) {
                    value.octets[4] = LeadingOctet(token);
                    if (token.size() != 2) {
                        c.Error("DatabaseHelper: Name space size is not correct for line %s",
                                "PutGattCharFormat, Name space size is not correct.");
                    }
                } else {
                    value.octets[4] = static_cast<uint8_t>(Base10Value(token));
                }
                break;
            default:
                // A sixth and each later number is reported and leaves the seven octets as they
                // are.
                c.Error("DatabaseHelper: Chacteristic format is not valid for line %s.",
                        "PutGattCharFormat, Chacteristic format is not valid.");
                break;
        }
    }
    value.StoreIn(c.record);
}

// Appends each handle as two octets, low octet first: 0x0012 0x0015 becomes 12 00 15 00.
// DatabaseHelper::ReplaceCharacteristicFormat reads the list back in this layout, so the two have
// to change together.
void PutAggregateFormat(Context& c) {
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    std::vector<uint8_t> octets;
    while (tokens.NextNumber(&token)) {
        SkipHexPrefix(&token);
        // A handle of another length is reported but still takes its two octets, so the handles
        // after it keep their places.
        if (token.size() != 4) {
            c.Error("DatabaseHelper: Handle size is not 2 for line %s", "PutGattAggregateFormat, Handle size is not 2");
        }
        const uint16_t handle = Base16Value(token);
        octets.push_back(static_cast<uint8_t>(handle));
        octets.push_back(static_cast<uint8_t>(handle >> 8));
    }
    c.record.SetValue(octets.data(), octets.size());
}

// Stores the text itself without splitting it into tokens, so spaces and commas are kept.
void PutString(Context& c) {
    // The first "UTF-8" and everything behind it is cut off: "Model 1 UTF-8" is stored as "Model
    // 1". A text without the marker is stored whole.
    const std::size_t marker = c.text.find("UTF-8");
    if (marker == std::string_view::npos) return c.StoreChars(c.text);
    // The separator in front of "UTF-8" is dropped; a text that begins with it stores nothing.
    c.StoreChars(marker == 0 ? std::string_view() : c.text.substr(0, marker - 1));
}

// Stores the first token only, so a name ends at the first character that kValueDelimiters
// contains. An empty value stores nothing.
void PutDeviceName(Context& c) {
    std::string_view token;
    if (c.FirstToken(&token)) c.StoreChars(token);
}

// The whole text is read as a decimal number and stored low octet first: 832 is 0x0340 and becomes
// 40 03.
void PutAppearance(Context& c) {
    ValueBuilder value(2);
    value.Put16(0, Base10Value(c.text));
    value.StoreIn(c.record);
}

// Reads the text as a decimal number and keeps its low octet as a one-octet value.
void PutPrivacyFlag(Context& c) {
    const uint8_t flag = static_cast<uint8_t>(Base10Value(c.text));
    c.record.SetValue(&flag, 1);
}

// Stores a six-octet address in reverse: 0x010203040506 becomes 06 05 04 03 02 01.
void PutReconnectAddress(Context& c) {
    std::string_view token;
    if (!c.FirstToken(&token)) return;  // empty value: nothing stored
    SkipHexPrefix(&token);
    ValueBuilder value(6);  // a shorter address leaves its high octets 0
    // Octets beyond the sixth are ignored; without this limit the index 5 - i below would wrap
    // around.
    const std::size_t n = std::min<std::size_t>(OctetCount(token), 6);
    for (std::size_t i = 0; i < n; ++i) value.octets[5 - i] = HexOctet(token, i);
    value.StoreIn(c.record);
}

// Takes the first number with four digits: 0x0001 becomes 01 00. Each number of another length in
// front of it is reported, and if none fits, the value is stored as 0.
void PutExtProperties(Context& c) {
    ValueBuilder value(2);
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    while (tokens.NextNumber(&token)) {
        SkipHexPrefix(&token);
        if (token.size() == 4) {
            value.Put16(0, Base16Value(token));
            break;
        }
        c.report.Error("DataBaseHelper::PutGattExtProperties: Extend properties size should be 2 octets.",
                       "PutGattExtProperties, Extend properties size should be 2 octets.");
    }
    value.StoreIn(c.record);
}

// Stores four 16-bit numbers, low octet first, and each may be hexadecimal or decimal on its own:
// 24 becomes 18 00, while 0x0024 becomes 24 00.
void PutPrefConnParams(Context& c) {
    ValueBuilder value(8);
    ValueTokenizer tokens(c.text, kValueDelimiters);
    std::string_view token;
    std::size_t k = 0;
    while (tokens.NextNumber(&token)) {
        const bool hex = SkipHexPrefix(&token);
        // Numbers past the fourth are not written, because the value has room for eight octets
        // only, but they are still counted for the check below.
        if (k < 4) value.Put16(2 * k, hex ? Base16Value(token) : Base10Value(token));
        ++k;
    }
    // Catches too few and too many numbers alike. The value is stored either way, with 0 for the
    // missing ones.
    if (k != 4) {
        c.report.Error("DatabaseHelper: Peripheral Preferred Connection Parameters characteristic is not in valid format.",
                       "PutGattPrefConectPara, Peripheral Preferred Connection Parameters characteristic is not in "
                       "valid format.");
    }
    value.StoreIn(c.record);
}

// Keeps the octets in written order, unlike PutBytes: 0x4142 becomes 41 42.
void PutLocationName(Context& c) {
    std::string_view token;
    if (!c.FirstToken(&token)) return;  // empty value: nothing stored
    SkipHexPrefix(&token);
    std::vector<uint8_t> octets;
    for (std::size_t i = 0; i < OctetCount(token); ++i) octets.push_back(HexOctet(token, i));
    c.record.SetValue(octets.data(), octets.size());
}

// The generic parser records the type text with the value, so a line without one is reported and
// its record is left untouched.
void PutGenericOrSkip(Context& c) {
    if (c.typeText == nullptr) {
        c.Error("DatabaseHelper: This line value is skipped. Please make sure UUID is correct for line contains %s.",
                "This line value is skipped. Please make sure UUID is correct.");
        return;
    }
    PutGeneric(c, c.typeText);
}

}  // namespace

// The span refers to the constant table and stays valid for the whole run.
std::span<const ValueParserRow> ValueParserRows() { return kRows; }

// Returns null for a UUID without a row. The first call builds the lookup index, which numbers
// rows in one octet, so kRows can hold at most 254 rows before the build fails.
const ValueParserRow* FindValueParserRow(uint16_t uuid) { return gattdb::FindUuidRow<kRows>(uuid); }

// The record's UUID has to be set before the call because it selects the parser, and so does its
// handle, from which a characteristic declaration derives the value handle. The outcome is left in
// the record and the report; nothing is returned.
void PutAttributeValue(DbLine& record, std::string_view valueText, const char* typeText, ParseReport& report) {
    Context c{record, valueText, typeText, report};
    // A UUID of another format has no number to look up, so it goes to the generic parser without
    // a detail label.
    if (record.uuid.format != kUuidFormat16) return PutGenericOrSkip(c);
    const ValueParserRow* row = FindValueParserRow(record.uuid.gatt_uuid16.uuid16);
    if (row == nullptr) {
        report.Detail(kDefaultLabel);
        return PutGenericOrSkip(c);
    }
    // The rows with a null label, such as those of the declarations and descriptors from 0x2800 to
    // 0x2905, add no detail to the report.
    if (row->label != nullptr) report.Detail(row->label);
    switch (row->parser) {
        case P::kService: return PutService(c);
        case P::kInclude: return PutInclude(c);
        case P::kCharacteristic: return PutCharacteristic(c);
        case P::kExtProperties: return PutExtProperties(c);
        // Uses a fixed type text in place of the line's own, so a user description is parsed even
        // when the line has none.
        case P::kUserDescription: return PutGeneric(c, kUserDescriptionTypeText);
        case P::kConfiguration: return PutConfiguration(c);
        case P::kCharFormat: return PutCharFormat(c);
        case P::kAggregateFormat: return PutAggregateFormat(c);
        case P::kDeviceName: return PutDeviceName(c);
        case P::kAppearance: return PutAppearance(c);
        case P::kPrivacyFlag: return PutPrivacyFlag(c);
        case P::kReconnectAddress: return PutReconnectAddress(c);
        case P::kPrefConnParams: return PutPrefConnParams(c);
        // The text is ignored: the value starts as four zero octets, the room for the start and
        // end handle of a changed range.
        case P::kServiceChanged: return record.SetZeroValue(4);
        case P::kBytes: return PutBytes(c);
        case P::kTemperature: return PutTemperature(c);
        case P::kString: return PutString(c);
        case P::kLocationName: return PutLocationName(c);
        case P::kGeneric: return PutGenericOrSkip(c);
    }
}

}  // namespace gattdb
