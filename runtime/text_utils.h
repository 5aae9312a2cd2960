// Small shared text and value utilities: hexadecimal texts of byte arrays and
// their parsing, IEEE 11073 SFLOAT/FLOAT numbers, date-time records, month
// and weekday names, the CRC-16 of the glucose check-sum option, UUID texts
// and reduction, a folder search by file extension and the text of a
// security flag word.
//
// All are free functions without state; none logs. Null inputs give the
// neutral result named at each function (empty text, 0, false, nothing
// written). Writers into caller buffers take the buffer's capacity, and
// readers of texts stop at the text's NUL.
//
// THREAD-SAFETY: all functions are safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"

// A date and time in the order of the Date Time characteristic: a 16-bit year
// then month (1-12), day (1-31), hours, minutes, seconds; 7 octets with the
// year little-endian, so the record may be copied to and from a value.
#pragma pack(push, 1)
struct DateTimeRecord {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
};
#pragma pack(pop)
static_assert(sizeof(DateTimeRecord) == 7, "a date-time record is 7 octets");

// ---- hexadecimal texts --------------------------------------------------------

// "%.2X" per byte in memory order; with dashes a "-" after every second byte
// except after the last. Empty when count <= 0 or bytes is null.
std::string BytesToHexString(int count, const uint8_t* bytes, bool dashes);
// The same, from the last byte to the first (dashes after every second
// written byte).
std::string BytesToHexStringReversed(int count, const uint8_t* bytes, bool dashes);
// 12 hex digits of a 6-byte Bluetooth address, byte 5 first; empty for null.
std::string BdAddrToText(const uint8_t* address);

// Writes two upper-case hex digits per character of text (its byte value,
// 0x80 and above included) and a NUL into destination. Writes nothing and
// returns false when either pointer is null or destinationSize is below
// 2 * strlen(text) + 1.
bool AsciiToHexText(char* destination, std::size_t destinationSize, const char* text);

// Replaces each occurrence of search by replacement when both have the same
// length, scanning from the start and continuing behind each replaced
// occurrence (so a replacement containing the search text cannot loop).
// Nothing when the lengths differ, search is empty or a pointer is null.
void ReplaceSameLength(char* text, const char* search, const char* replacement);
void ReplaceSameLength(std::string& text, const std::string& search, const std::string& replacement);

// True and *cursor advanced by 2 when the text begins "0x" or "0X"; false
// otherwise, also for a null cursor or text.
bool SkipHexPrefix(const char** cursor);

// High nibble from pair[0], low nibble from pair[1]; a character below ':'
// counts as c - '0', any other as c - 55, low 4 bits kept, so digits and A-F
// in either case convert. No validation; 0 for null. A NUL first character
// is taken for both (the character behind it is not read).
uint8_t HexPairToByte(const char* pair);
// The byte of two hex digits (0-9, A-F, a-f). *error (when given) is 0 on
// success, 1 with result 0 when pair is null or a character is no hex digit.
uint8_t HexPairToByteStrict(const char* pair, uint8_t* error);
// 0-15 for 0-9, A-F, a-f; 0 otherwise.
uint8_t HexDigitValue(char c);

// destination[i] from characters 2i and 2i+1 (HexDigitValue), for i < count.
// Writes nothing and returns false when a pointer is null, count <= 0 or the
// text holds fewer than 2 * count characters.
bool HexTextToBytes(const char* text, uint8_t* destination, int count);
// A 128-bit UUID (format 2) whose byte i is HexPairToByte of characters 2i
// and 2i+1. Leaves *uuid unchanged and returns false when a pointer is null
// or the text holds fewer than 32 characters.
bool HexTextToUuid128(AttUuid* uuid, const char* text);

// Reverses count bytes in place; nothing for null or count < 2.
void ReverseBytes(uint8_t* bytes, int count);
// Reverses the order of the text's 2-character groups in place; an odd last
// character stays where it is. Nothing for fewer than two groups or null.
void ReverseHexPairs(char* text);

// ---- files ------------------------------------------------------------------

// Appends folder + "/" + name for every file in folder whose extension (the
// text after the last '.', or the whole name without one) equals extension
// exactly (case-sensitive); names beginning with '.' are skipped; sub-folders
// are searched when recurse is set (links to folders are not followed). Each
// folder's entries are taken in name order. Returns 0, or the system error
// number that broke off a listing; a folder that cannot be opened gives 0 and
// nothing.
uint32_t FindFilesByExtension(std::vector<std::string>& list, const std::string& folder,
                              const std::string& extension, bool recurse);

// ---- IEEE 11073 numbers -----------------------------------------------------

// 16-bit SFLOAT: signed 4-bit exponent (bits 12-15), signed 12-bit mantissa;
// mantissa * 10^exponent. Reserved values convert by the same rule. 0 for null.
float SfloatToFloat(const uint16_t* value);
// The same over two octets, little-endian (a value inside an octet buffer).
float SfloatToFloat(const uint8_t* octets);
// 32-bit FLOAT: signed 8-bit exponent (bits 24-31), signed 24-bit mantissa.
float Float32ToFloat(const uint32_t* value);
float Float32ToFloat(const uint8_t* octets);

// ---- date and time (local time) --------------------------------------------

// 1 when a is later than b, 0 when equal, -1 when earlier, -2 for a null.
int CompareDateTime(const DateTimeRecord* a, const DateTimeRecord* b);
// Moves the record by minutes, normalised by the calendar in local time
// (daylight saving decided by the system). False, record unchanged, for null
// or a time that cannot be represented.
bool AddMinutesToDateTime(DateTimeRecord* record, uint16_t minutes);
// The local date and time now; false for null.
bool GetCurrentDateTime(DateTimeRecord* record);

// ---- month and weekday names -------------------------------------------------

// Index 0 "Unknown", 1 "January" ... 12 "December".
extern const std::array<std::string, 13> MonthNames;
// Index 0 "Unknown", 1 "Monday" ... 7 "Sunday".
extern const std::array<std::string, 8> WeekdayNames;
// names[index], or names[0] when index is past the table (a month or weekday
// octet from a peer may hold any value). names must not be empty.
const std::string& NameAt(std::span<const std::string> names, std::size_t index);

// ---- CRC --------------------------------------------------------------------

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial 0xFFFF, no final XOR,
// table-driven. "123456789" gives 0x6F91; empty or null input 0xFFFF.
uint16_t ComputeCrc16(const uint8_t* bytes, std::size_t length);

// ---- UUIDs ------------------------------------------------------------------

// 32 hex digits of 16 bytes in memory order; empty for null.
std::string Uuid128ToHexString(const uint8_t* bytes);
// 32 hex digits from byte 15 to byte 0; empty for null.
std::string Uuid128ToText(const uint8_t* bytes);
// Format 2: Uuid128ToHexString of its bytes; any other: "0x%.4X" of its
// 16-bit value; empty for null.
std::string UuidToText(const AttUuid* uuid);
// A 16-bit UUID (format 1); the other octets are cleared. Nothing for null.
void MakeUuid16(AttUuid* uuid, uint16_t value);
// A 128-bit UUID (format 2) with a copy of 16 bytes. Nothing for null.
void MakeUuid128(AttUuid* uuid, const uint8_t* bytes);
// A format-2 UUID whose bytes 0-11 are those of the Bluetooth base UUID
// becomes the format-1 UUID of bytes 12-13 (little-endian): true. Bytes 14-15
// are not looked at. Otherwise (or null) false and unchanged.
bool ReduceUuid128To16(AttUuid* uuid);

// ---- security registration flags -------------------------------------------

// Multi-line text of a security flag word, lines "[Security]: " + indent +
// name separated by "\n"; the indent is indentCount times five blanks and
// grows by five after the heading line.
std::string SecurityFlagsToText(uint32_t flags, int indentCount);
