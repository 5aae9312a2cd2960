// Text and value utilities (see text_utils.h).
#include "runtime/text_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

// Converts Bluetooth-style values to and from text, and adds helpers for in-place text edits, file
// search, date arithmetic and CRC-16. Most hex output runs through one private writer, while the
// hex readers come in a lenient form that masks whatever it is given and a form that maps bad
// digits to zero or reports them. The medical float readers bring their input to one raw integer
// before a shared decoder splits it. Nothing here keeps state between calls; the shared data are
// constant tables. Public functions test their pointer arguments for null and then return a
// neutral result or leave the target alone.
constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// Bytes in the given order (reversed: last first), with a dash after every
// second written byte but the last.
std::string HexText(int count, const uint8_t* bytes, bool dashes, bool reversed) {
    std::string out;
    if (count <= 0 || bytes == nullptr) return out;
    // Three characters per byte is an upper bound: two digits and at most one dash.
    out.reserve(static_cast<std::size_t>(count) * 3);
    for (int written = 0; written < count; ++written) {
        const int index = reversed ? count - 1 - written : written;
        AppendHexByte(out, bytes[index]);
        if (dashes && (written % 2) == 1 && written != count - 1) out += '-';
    }
    return out;
}

// HexDigitValue returns 0 both for '0' and for a bad character, so strict parsing needs this
// separate test.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Does no validation. Subtracting 55 maps 'A' (65) to 10, and the mask makes lowercase work too:
// 'a' is 97, 97 - 55 = 42 = 0x2A, which masks to 10. Other characters still yield some nibble, and
// the terminator yields 0.
uint8_t LooseNibble(char c) {
    const int value = (static_cast<unsigned char>(c) < ':') ? (c - '0') : (c - 55);
    return static_cast<uint8_t>(value & 0x0F);
}

// The reflected CCITT table of CRC-16/MCRF4XX.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

// The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB, bytes 0-11
// in little-endian order.
constexpr uint8_t kBaseUuidLow12[12] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00};

// The product is formed in double, which holds a 24-bit mantissa exactly, and is narrowed to float
// only at the end.
float ScaleByPowerOfTen(int32_t mantissa, int exponent) {
    return static_cast<float>(static_cast<double>(mantissa) * std::pow(10.0, exponent));
}

// The top four bits are a signed power of ten and the low twelve a signed mantissa, both two's
// complement. 0xF16C has exponent 15 - 16 = -1 and mantissa 364, which gives 36.4.
float DecodeSfloat(uint16_t raw) {
    int exponent = (raw >> 12) & 0x0F;
    if (exponent >= 8) exponent -= 16;
    int32_t mantissa = raw & 0x0FFF;
    if (mantissa >= 0x0800) mantissa -= 0x1000;
    return ScaleByPowerOfTen(mantissa, exponent);
}

float DecodeFloat32(uint32_t raw) {
    // The cast through int8_t sign-extends the top byte, so 0xFF becomes -1; 0xFF00016C therefore
    // decodes to 364 * 10^-1 = 36.4.
    const int exponent = static_cast<int8_t>(static_cast<uint8_t>(raw >> 24));
    int32_t mantissa = static_cast<int32_t>(raw & 0x00FFFFFFu);
    if (mantissa >= 0x00800000) mantissa -= 0x01000000;
    return ScaleByPowerOfTen(mantissa, exponent);
}

// Pairs a mask with the text printed when that bit is set. The order of the table entries is the
// order of the output lines.
struct SecurityFlagName {
    uint32_t bit;
    const char* name;
};

// Bit 0x0001 leads; the incoming group's other bits are authorisation and
// encryption, so 0x0001 is incoming authentication.
constexpr SecurityFlagName kSecurityFlagNames[] = {
    {0x0001, "SEC_INCOMING_AUTHENTICATION_REQUIRED"},
    {0x0002, "SEC_INCOMING_AUTHORISATION_REQUIRED"},
    {0x0004, "SEC_INCOMING_ENCRYPTION_REQUIRED"},
    {0x0008, "SEC_OUTGOING_AUTHENTICATION_REQUIRED"},
    {0x0010, "SEC_OUTGOING_AUTHORISATION_REQUIRED"},
    {0x0020, "SEC_OUTGOING_ENCRYPTION_REQUIRED"},
    {0x0040, "SEC_INCOMING_CONNECTIONLESS_ALLOWED"},
    {0x0080, "SEC_ALWAYS_AUTHENTICATE_TRUSTED_DEVICES"},
    {0x0100, "SEC_MITM_PROTECTION_REQUIRED"},
    {0x0200, "SEC_USE_GENERAL_BONDING"},
    {0x0400, "<unknown (0x0400)>"},
    {0x0800, "<unknown (0x0800)>"},
};
// Indexed by a two-bit field (bits 12 and 13 of the flags), so it must keep exactly four entries.
constexpr const char* kSecurityLevelNames[4] = {"SEC_SECURITY_LEVEL_0", "SEC_SECURITY_LEVEL_1", "SEC_SECURITY_LEVEL_2",
                                               "SEC_SECURITY_LEVEL_3"};
// Kept apart from the lower flags because these lines are printed after the security level.
constexpr SecurityFlagName kSecurityHighFlagNames[] = {
    {0x4000, "<unknown (0x4000)>"},
    {0x8000, "<unknown (0x8000)>"},
};
constexpr const char* kSecurityLinePrefix = "[Security]: ";
constexpr std::size_t kSecurityIndentWidth = 5;

}  // namespace

std::string BytesToHexString(int count, const uint8_t* bytes, bool dashes) {
    return HexText(count, bytes, dashes, /*reversed=*/false);
}

std::string BytesToHexStringReversed(int count, const uint8_t* bytes, bool dashes) {
    return HexText(count, bytes, dashes, /*reversed=*/true);
}

// Slot 0 is the fallback text, so months are indexed from 1 as in DateTimeRecord, not from 0 as in
// std::tm.
const std::array<std::string, 13> MonthNames = {"Unknown", "January", "February", "March",    "April",
                                                 "May",     "June",    "July",     "August",   "September",
                                                 "October", "November", "December"};
// Monday is 1 and Sunday is 7, which differs from tm_wday, where Sunday is 0.
const std::array<std::string, 8> WeekdayNames = {"Unknown",  "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday", "Sunday"};

// An index past the end falls back to entry 0, so 13 in MonthNames gives "Unknown". The span must
// not be empty, and the returned reference lives only as long as the array behind it.
const std::string& NameAt(std::span<const std::string> names, std::size_t index) {
    return index < names.size() ? names[index] : names[0];
}

// Reads six bytes and writes them last first without separators: 01 02 03 04 05 06 becomes
// "060504030201".
std::string BdAddrToText(const uint8_t* address) { return HexText(6, address, false, /*reversed=*/true); }

bool AsciiToHexText(char* destination, std::size_t destinationSize, const char* text) {
    if (destination == nullptr || text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    // Two digits per character plus the terminator: "AB" becomes "4142" and needs 5 bytes. The
    // test precedes any write, so a refused call leaves the destination untouched.
    if (destinationSize < 2 * length + 1) return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Without the unsigned cast, a character above 0x7F could be negative and index before the
        // digit table.
        const auto byte = static_cast<unsigned char>(text[i]);
        destination[2 * i] = kHexDigits[byte >> 4];
        destination[2 * i + 1] = kHexDigits[byte & 0x0F];
    }
    destination[2 * length] = '\0';
    return true;
}

void ReplaceSameLength(char* text, const char* search, const char* replacement) {
    if (text == nullptr || search == nullptr || replacement == nullptr) return;
    const std::size_t length = std::strlen(search);
    // Equal lengths let the text be overwritten in place without moving its tail. An empty search
    // must be refused, since it would match at the same spot forever.
    if (length == 0 || std::strlen(replacement) != length) return;
    // The search resumes behind the replaced part, so replaced text is not matched again: "ab" to
    // "ba" in "aab" gives "aba", although that again starts with "ab".
    for (char* hit = std::strstr(text, search); hit != nullptr; hit = std::strstr(hit + length, search)) {
        std::memcpy(hit, replacement, length);
    }
}

void ReplaceSameLength(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty() || search.size() != replacement.size()) return;
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + search.size())) {
        text.replace(at, search.size(), replacement);
    }
}

// Advances the caller's cursor by two on a match and otherwise leaves it alone. Since '0' is
// tested first, an empty string is not read past its terminator.
bool SkipHexPrefix(const char** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return false;
    const char* text = *cursor;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        *cursor = text + 2;
        return true;
    }
    return false;
}

// Lenient: bad characters are masked, not reported. The second character is read only if the first
// is not the terminator, so "" gives 0 and "5" gives 0x50.
uint8_t HexPairToByte(const char* pair) {
    if (pair == nullptr) return 0;
    const char high = pair[0];
    const char low = (high == '\0') ? '\0' : pair[1];
    return static_cast<uint8_t>((LooseNibble(high) << 4) | LooseNibble(low));
}

// A result of 0 is ambiguous, as "00" also yields it; the optional error byte tells the cases
// apart and is written on success as well as on failure.
uint8_t HexPairToByteStrict(const char* pair, uint8_t* error) {
    if (pair == nullptr || !IsHexDigit(pair[0]) || !IsHexDigit(pair[1])) {
        if (error != nullptr) *error = 1;
        return 0;
    }
    if (error != nullptr) *error = 0;
    return static_cast<uint8_t>((HexDigitValue(pair[0]) << 4) | HexDigitValue(pair[1]));
}

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

// Needs at least two characters per byte and ignores what follows them. Characters that are not
// hex digits count as 0, so "1G" yields 0x10 and still succeeds.
bool HexTextToBytes(const char* text, uint8_t* destination, int count) {
    if (text == nullptr || destination == nullptr || count <= 0) return false;
    const std::size_t needed = 2 * static_cast<std::size_t>(count);
    // strnlen stops after the needed characters, so a longer text is not scanned to its end.
    if (strnlen(text, needed) < needed) return false;
    for (int i = 0; i < count; ++i) {
        destination[i] = static_cast<uint8_t>((HexDigitValue(text[2 * i]) << 4) | HexDigitValue(text[2 * i + 1]));
    }
    return true;
}

// Expects 32 digits with no dashes. The first pair lands in byte 0, the same order UuidToText
// prints, so valid digits survive a round trip in upper case.
bool HexTextToUuid128(AttUuid* uuid, const char* text) {
    constexpr std::size_t kDigits = 32;
    if (uuid == nullptr || text == nullptr || strnlen(text, kDigits) < kDigits) return false;
    uuid->format = kUuidFormat128;
    for (int i = 0; i < 16; ++i) uuid->gatt_uuid128.uuid128[i] = HexPairToByte(text + 2 * i);
    return true;
}

void ReverseBytes(uint8_t* bytes, int count) {
    if (bytes == nullptr || count < 2) return;
    for (int i = 0, j = count - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
}

// Swaps whole pairs, keeping the digits within each: "010203" becomes "030201". An odd last
// character stays where it is.
void ReverseHexPairs(char* text) {
    if (text == nullptr) return;
    const std::size_t groups = std::strlen(text) / 2;
    // With no groups, groups - 1 below would wrap round to a huge index.
    if (groups < 2) return;
    for (std::size_t i = 0, j = groups - 1; i < j; ++i, --j) {
        std::swap(text[2 * i], text[2 * j]);
        std::swap(text[2 * i + 1], text[2 * j + 1]);
    }
}

// Appends to the list without clearing it and returns 0 or a system error number. On an error,
// paths already found stay in the list. The extension is given without its dot and compared
// case-sensitively.
uint32_t FindFilesByExtension(std::vector<std::string>& list, const std::string& folder, const std::string& extension,
                              bool recurse) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;  // the folder cannot be opened: nothing found

    // Directory order is unspecified, so names are collected and sorted first; results are then
    // ordered by name within each folder.
    std::vector<std::string> names;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        names.push_back(entries->path().filename().string());
    }
    // A listing that broke off reports the system's error number.
    if (error) return static_cast<uint32_t>(error.value());
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        // Skips dot names, both files and folders.
        if (name.empty() || name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        std::error_code statusError;
        // symlink_status looks at the link itself, which is how a link to a folder can be told
        // from a real one. Links to anything else go on to the name test like files.
        const fs::file_status linkStatus = fs::symlink_status(path, statusError);
        if (statusError) continue;  // vanished since the listing
        const bool isLink = fs::is_symlink(linkStatus);
        const bool isFolder = fs::is_directory(isLink ? fs::status(path, statusError) : linkStatus);
        if (isFolder) {
            // Links to folders are not followed, so a link loop cannot recurse.
            if (!recurse || isLink) continue;
            const uint32_t result = FindFilesByExtension(list, path, extension, recurse);
            if (result != 0) return result;
            continue;
        }
        const std::size_t dot = name.rfind('.');
        // Only the part after the last dot counts, so "a.tar.gz" has "gz". A name without a dot is
        // its own extension: a file "log" matches "log".
        const std::string fileExtension = (dot == std::string::npos) ? name : name.substr(dot + 1);
        if (fileExtension == extension) list.push_back(path);
    }
    return 0;
}

float SfloatToFloat(const uint16_t* value) { return value == nullptr ? 0.0f : DecodeSfloat(*value); }

float SfloatToFloat(const uint8_t* octets) {
    if (octets == nullptr) return 0.0f;
    // Low byte first, whatever the host's byte order: 6C F1 becomes 0xF16C.
    return DecodeSfloat(static_cast<uint16_t>(octets[0] | (octets[1] << 8)));
}

float Float32ToFloat(const uint32_t* value) { return value == nullptr ? 0.0f : DecodeFloat32(*value); }

float Float32ToFloat(const uint8_t* octets) {
    if (octets == nullptr) return 0.0f;
    // Each byte is widened before shifting; a top byte of 0x80 or more would otherwise shift into
    // the sign bit of an int.
    const uint32_t raw = static_cast<uint32_t>(octets[0]) | (static_cast<uint32_t>(octets[1]) << 8) |
                         (static_cast<uint32_t>(octets[2]) << 16) | (static_cast<uint32_t>(octets[3]) << 24);
    return DecodeFloat32(raw);
}

// Compares from year down to seconds, and the first difference decides: 1 if a is later, -1 if
// earlier, 0 if equal. Null gives -2, so callers must not treat every negative result as
// "earlier".
int CompareDateTime(const DateTimeRecord* a, const DateTimeRecord* b) {
    if (a == nullptr || b == nullptr) return -2;
    const uint32_t fieldsA[] = {a->year, a->month, a->day, a->hours, a->minutes, a->seconds};
    const uint32_t fieldsB[] = {b->year, b->month, b->day, b->hours, b->minutes, b->seconds};
    for (std::size_t i = 0; i < std::size(fieldsA); ++i) {
        if (fieldsA[i] != fieldsB[i]) return fieldsA[i] > fieldsB[i] ? 1 : -1;
    }
    return 0;
}

namespace {

// The local date and time of a moment into the record; false when the
// system cannot give it or its year does not fit in 16 bits.
bool StoreLocalTime(std::time_t moment, DateTimeRecord* record) {
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return false;
    const long year = static_cast<long>(local.tm_year) + 1900;
    // All checks come before the first store, so a failure leaves the record unchanged.
    if (year < 0 || year > 0xFFFF) return false;
    record->year = static_cast<uint16_t>(year);
    record->month = static_cast<uint8_t>(local.tm_mon + 1);
    record->day = static_cast<uint8_t>(local.tm_mday);
    record->hours = static_cast<uint8_t>(local.tm_hour);
    record->minutes = static_cast<uint8_t>(local.tm_min);
    record->seconds = static_cast<uint8_t>(local.tm_sec);
    return true;
}

}  // namespace

bool AddMinutesToDateTime(DateTimeRecord* record, uint16_t minutes) {
    if (record == nullptr) return false;
    std::tm when{};
    when.tm_year = static_cast<int>(record->year) - 1900;
    when.tm_mon = static_cast<int>(record->month) - 1;
    when.tm_mday = record->day;
    when.tm_hour = record->hours;
    // The sum may exceed 59; mktime carries it over into hours, days, months and years. 23:50 plus
    // 20 gives minute 70, which becomes 00:10 on the next day.
    when.tm_min = static_cast<int>(record->minutes) + minutes;
    when.tm_sec = record->seconds;
    when.tm_isdst = -1;  // let the system decide daylight saving
    const std::time_t moved = std::mktime(&when);
    if (moved == static_cast<std::time_t>(-1)) return false;
    return StoreLocalTime(moved, record);
}

bool GetCurrentDateTime(DateTimeRecord* record) {
    if (record == nullptr) return false;
    return StoreLocalTime(std::time(nullptr), record);
}

// Starts at 0xFFFF with no final inversion, so empty or null input returns 0xFFFF. For a single
// zero byte the step is 0x00FF ^ table[0xFF] (0x0F78) = 0x0F87.
uint16_t ComputeCrc16(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0xFFFF;
    if (bytes == nullptr) return crc;
    for (std::size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

std::string Uuid128ToHexString(const uint8_t* bytes) { return HexText(16, bytes, false, /*reversed=*/false); }

std::string Uuid128ToText(const uint8_t* bytes) { return HexText(16, bytes, false, /*reversed=*/true); }

// 128-bit values print in stored order without a prefix. Any other format is taken as 16-bit and
// printed high byte first, such as "0x180F".
std::string UuidToText(const AttUuid* uuid) {
    if (uuid == nullptr) return std::string();
    if (uuid->format == kUuidFormat128) return Uuid128ToHexString(uuid->gatt_uuid128.uuid128);
    std::string out = "0x";
    AppendHexByte(out, static_cast<uint8_t>(uuid->gatt_uuid16.uuid16 >> 8));
    AppendHexByte(out, static_cast<uint8_t>(uuid->gatt_uuid16.uuid16 & 0xFF));
    return out;
}

void MakeUuid16(AttUuid* uuid, uint16_t value) {
    if (uuid == nullptr) return;
    // Clearing comes before the value is stored, so no bytes of an earlier 128-bit UUID remain and
    // the new value is not wiped.
    std::memset(uuid->gatt_uuid128.uuid128, 0, sizeof uuid->gatt_uuid128.uuid128);
    uuid->format = kUuidFormat16;
    uuid->gatt_uuid16.uuid16 = value;
}

// The source must hold as many bytes as the 128-bit field; they are copied without reordering.
void MakeUuid128(AttUuid* uuid, const uint8_t* bytes) {
    if (uuid == nullptr || bytes == nullptr) return;
    uuid->format = kUuidFormat128;
    std::memcpy(uuid->gatt_uuid128.uuid128, bytes, sizeof uuid->gatt_uuid128.uuid128);
}

// Succeeds only for a 128-bit UUID whose low twelve bytes match the base; otherwise the UUID is
// left unchanged.
bool ReduceUuid128To16(AttUuid* uuid) {
    if (uuid == nullptr || uuid->format != kUuidFormat128) return false;
    const uint8_t* bytes = uuid->gatt_uuid128.uuid128;
    for (int i = 11; i >= 0; --i) {
        if (bytes[i] != kBaseUuidLow12[i]) return false;
    }
    // Must be read before MakeUuid16, which clears these bytes. 0F in byte 12 and 18 in byte 13
    // give 0x180F.
    const auto value = static_cast<uint16_t>(bytes[12] | (bytes[13] << 8));
    MakeUuid16(uuid, value);
    return true;
}

// Writes a heading, then one line per set flag, one indent step deeper; a negative indent counts
// as 0. Flags 0x1004 list SEC_INCOMING_ENCRYPTION_REQUIRED, then SEC_SECURITY_LEVEL_1.
std::string SecurityFlagsToText(uint32_t flags, int indentCount) {
    std::string indent(static_cast<std::size_t>(indentCount > 0 ? indentCount : 0) * kSecurityIndentWidth, ' ');
    std::string text = std::string(kSecurityLinePrefix) + indent + "Security Level: " + "\n";
    indent.append(kSecurityIndentWidth, ' ');

    // The heading already ends in a newline, so only later lines put one in front; the text thus
    // ends without a newline.
    bool first = true;
    auto addLine = [&](const char* name) {
        if (!first) text += '\n';
        first = false;
        text += kSecurityLinePrefix;
        text += indent;
        text += name;
    };
    for (const auto& entry : kSecurityFlagNames) {
        if (flags & entry.bit) addLine(entry.name);
    }
    // The level is a number, not a flag, so one level line is printed even when flags is 0.
    addLine(kSecurityLevelNames[(flags >> 12) & 0x3]);
    for (const auto& entry : kSecurityHighFlagNames) {
        if (flags & entry.bit) addLine(entry.name);
    }
    return text;
}
