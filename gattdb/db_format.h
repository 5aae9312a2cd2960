// Constants of the database text file (".qel") and of the default database
// files: no behaviour, so converters, writers, readers and tests share them.
//
// A file is the title line, then one line per attribute:
//   handle;UUID;text;text;type text;RD;WR;IND;NOT;value;[ignored...]CR LF
// with 8-bit characters and CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gattdb {

// The first line of every database text file, CR LF included. Readers compare
// the first kTitle.size() characters with it; every writer writes it.
inline constexpr std::string_view kTitle = "The Kolvane GATT attribute database file\r\n";
static_assert(kTitle.size() == 42, "the title line is 42 characters");

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kFieldSeparator = ';';
// The fields a line must have (each closed by ';'); text after the tenth ';'
// up to the line end is ignored.
inline constexpr int kFieldCount = 10;
// The handle field: exactly this many characters before the first ';'.
inline constexpr std::size_t kHandleFieldLength = 4;
// The longest value field (field 10) in characters.
inline constexpr std::size_t kMaxValueLength = 514;
// A type text (field 5) counts only when longer than this.
inline constexpr std::size_t kMaxAbsentTypeTextLength = 1;
// The reader refuses files larger than this (it reads a file whole).
inline constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

// Zero-based field positions of a line.
enum DbField : int {
    kFieldHandle = 0,
    kFieldUuid = 1,
    kFieldText1 = 2,
    kFieldText2 = 3,
    kFieldTypeText = 4,
    kFieldRead = 5,
    kFieldWrite = 6,
    kFieldIndicate = 7,
    kFieldNotify = 8,
    kFieldValue = 9,
};

// RD/WR letters: the first character of the field decides. 'N' forbids the
// access; a letter of the table below permits it after that requirement;
// anything else (an empty field too) permits it without security.
inline constexpr char kForbiddenLetter = 'N';
inline constexpr uint8_t kNoSecurityCode = 23;
struct SecurityLetter {
    char letter;
    uint8_t readCode;
    uint8_t writeCode;
};
inline constexpr SecurityLetter kSecurityLetters[] = {
    {'A', 9, 17},   // authenticated link
    {'B', 10, 18},  // authorization
    {'E', 11, 19},  // encrypted link with a 16-octet key
};

// The read and write code of a field's first character ('\0' for an empty
// field); 'N' and unknown letters give kNoSecurityCode.
constexpr uint8_t ReadSecurityCode(char first) {
    for (const SecurityLetter& row : kSecurityLetters)
        if (row.letter == first) return row.readCode;
    return kNoSecurityCode;
}
constexpr uint8_t WriteSecurityCode(char first) {
    for (const SecurityLetter& row : kSecurityLetters)
        if (row.letter == first) return row.writeCode;
    return kNoSecurityCode;
}

// Characteristic property bits the loader compares with RD and WR.
inline constexpr uint8_t kPropertyRead = 0x02;
inline constexpr uint8_t kPropertyWriteWithoutResponse = 0x04;
inline constexpr uint8_t kPropertyWrite = 0x08;

// Default database files and where they live.
inline constexpr std::string_view kDatabaseFolder = "Data/QELDatabase";  // under the install path
inline constexpr std::string_view kGapDatabaseFile = "LE-Database-GAP.qel";
inline constexpr std::string_view kDisDatabaseFile = "VRO_DIS_db.xml";
inline constexpr std::string_view kBasDatabaseFile = "VRO_BAS_db.xml";
inline constexpr std::string_view kTextDatabaseExtension = ".qel";

// The suite whose database is one large-form file with placeholder UUIDs.
inline constexpr std::string_view kGattSuite = "GATT";

// Attribute types the loader and the queries know by value.
inline constexpr uint16_t kPrimaryService = 0x2800;
inline constexpr uint16_t kSecondaryService = 0x2801;
inline constexpr uint16_t kInclude = 0x2802;
inline constexpr uint16_t kCharacteristic = 0x2803;
inline constexpr uint16_t kUserDescription = 0x2901;
inline constexpr uint16_t kClientConfiguration = 0x2902;
inline constexpr uint16_t kAggregateFormat = 0x2905;
inline constexpr uint16_t kServiceChanged = 0x2A05;
inline constexpr uint16_t kDeviceInformationService = 0x180A;
inline constexpr uint16_t kBatteryService = 0x180F;

}  // namespace gattdb
