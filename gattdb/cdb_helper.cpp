/*
 * Turns database files into the record list that the rest of the class works on. A name passes
 * through Load, which contains exceptions, to LoadFile, which converts a spreadsheet if needed and
 * reads the text, then to LoadText, which splits it into lines, and StoreLineTextAndValue, which
 * fills one record per line. The loads share records_, and their order matters: the last record
 * decides where the next converted file starts, and a line is checked against the properties of
 * the record before it. Failures end in a log line and in many cases a posted event, while records
 * appended before a failure stay.
 */
#include "gattdb/cdb_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "gattdb/uuid_registry.h"
#include "gattdb/value_parsers.h"
#include "gattdb/xml_database_converter.h"
#include "platform/os/files.h"
#include "platform/os/profile.h"
#include "runtime/db_interface.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;

namespace {

constexpr const char* kLoadErrorPost =
    "There is error when loading the database. Please make sure database file format is correct.";
constexpr const char* kConversionFailedPost =
    "Load Database file failed. Error happened when convert .xml file to .qel file.";
constexpr const char* kMismatchPost =
    "Characteristic properties does not match with settings in RD/WR/IND/NOT columns in Database file.";
constexpr const char* kLineSkippedPost = "A database line is skipped. Please make sure database file format is correct.";
constexpr const char* kNoHandleRangePost = "Load Database file failed. No handle range is left for the spreadsheet.";

// Placeholder UUID texts of the "GATT" suite, in the order they are replaced.
constexpr std::array<const char*, 28> kPlaceholderUuids = {
    "A00A", "A00B", "A00C", "A00D", "A00E", "B001", "B002", "B003", "B004", "B005",
    "B006", "B007", "B008", "B009", "B00A", "B00B", "B00C", "B00D", "B00E", "B00F",
    "B010", "B011", "B012", "B013", "B014", "B015", "B016", "B017"};

constexpr const char* kSuitesWithBattery[] = {"CPP", "LNP", "ESP"};

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters alone, whatever the locale. LoadFile compares the lowered copy and opens
// the file under its own spelling.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name up to the last '.' of its file-name part (the whole name without
// one), followed by ".qel". A '.' in a folder name does not count, so the
// text file always lands beside the spreadsheet.
std::string TextDatabaseName(const std::string& name) {
    // "a.b/gap.xml" gives "a.b/gap.qel". For "a.b/gap" the last '.' lies before the slash, so the
    // whole name is kept and becomes "a.b/gap.qel".
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const bool inFileName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (inFileName ? name.substr(0, dot) : name) + std::string(gattdb::kTextDatabaseExtension);
}

// A regular file that can be opened (a FIFO or a device counts as missing).
bool CanOpenForReading(const std::string& name) {
    const int fd = os::OpenRegularFile(name, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Carries the value parsers' messages to the helper. An error with a post text is logged and
// posted; one with a null post text is logged only. It holds a reference to the helper, so it is
// made on the stack for the length of one load or parse.
class HelperReport : public gattdb::ParseReport {
public:
    explicit HelperReport(CdbHelper& helper) : helper_(helper) {}
    void Error(const std::string& line, const char* postText) override {
        if (postText != nullptr) {
            helper_.ReportError(line, postText);
        } else {
            LogDb(kvlog::kError, "%s", line);
        }
    }
    void Detail(const char* label) override { LogDb(kvlog::kDetail, "%s", label); }

private:
    CdbHelper& helper_;
};

}  // namespace

// ---- construction -------------------------------------------------------------

CdbHelper::CdbHelper(const std::string& fileName, const std::string& suiteName, UuidRegistry* registry)
    : fileName_(fileName), registry_(registry), suiteName_(suiteName), queue_(CdbInterface::GetInstance(suiteName)) {}

// Delegates first, so the names, registry and queue are set before anything is loaded. The results
// of the loads are not looked at: a missing file leaves fewer records, not a failed construction.
CdbHelper::CdbHelper(const std::string& fileName, const std::string& suiteName, int index, UuidRegistry* registry)
    : CdbHelper(fileName, suiteName, registry) {
    ReadDatabaseFolder();
    if (suiteName_ != gattdb::kGattSuite) {
        LoadGapDatabaseFile();
        // Evaluated after the GAP load, so the suite's own file is numbered behind the GAP
        // records.
        Load(fileName_, NextStartHandle(), false);
        InsertDisDatabaseFile();
        for (const char* suite : kSuitesWithBattery) {
            if (suiteName_ == suite) InsertBasDatabaseFile();
        }
    } else {
        // For this suite index travels in the place of the start handle, and LoadFile hands it to
        // the large-form conversion.
        Load(fileName_, index, true);
    }
}

std::unique_ptr<CdbHelper> CdbHelper::CreateEmpty(const std::string& suiteName, UuidRegistry* registry) {
    // The constructor used here is private, out of reach of std::make_unique, hence the plain new.
    // The folder is read as well, so that files of the folder can be inserted later.
    std::unique_ptr<CdbHelper> helper(new CdbHelper(std::string(), suiteName, registry));
    helper->ReadDatabaseFolder();
    return helper;
}

CdbHelper::~CdbHelper() = default;

void CdbHelper::ReadDatabaseFolder() {
    const std::string install = os::InstallPath();
    // An unknown install path leaves folder_ empty, which HaveFolder takes as no folder. Whether
    // the folder exists on disk is not tested here.
    folder_ = install.empty() ? std::string() : (std::filesystem::path(install) / gattdb::kDatabaseFolder).string();
}

// The flag limits the message to one per object, although several default files may ask for the
// folder.
bool CdbHelper::HaveFolder() {
    if (!folder_.empty()) return true;
    if (!folderMissingLogged_) {
        folderMissingLogged_ = true;
        LogDb(kvlog::kError, "DatabaseHelper: No database folder; the default database files of the folder are skipped.");
    }
    return false;
}

void CdbHelper::LoadGapDatabaseFile() {
    std::string name(gattdb::kGapDatabaseFile);  // the working copy in the current directory first
    if (!CanOpenForReading(name)) {
        if (!HaveFolder()) return;
        name = (std::filesystem::path(folder_) / gattdb::kGapDatabaseFile).string();
    }
    // Load appends, so everything from this index on came from the GAP file. The marking does not
    // depend on the load's result, and SaveDatabaseFile leaves out the marked records.
    const std::size_t before = records_.size();
    Load(name, 1, false);
    for (std::size_t i = before; i < records_.size(); ++i) records_[i]->b_fromGapFile = true;
}

void CdbHelper::InsertDisDatabaseFile() {
    // The group list has to take in the records loaded so far before it is searched; otherwise a
    // Device Information service in the suite's own file would go unnoticed and be loaded a second
    // time.
    StoreServiceGroups();
    if (HasGroup16(gattdb::kDeviceInformationService) || !HaveFolder()) return;
    Load((std::filesystem::path(folder_) / gattdb::kDisDatabaseFile).string(), NextStartHandle(), false);
}

// Runs after the Device Information load, so its start handle lies behind those records too.
void CdbHelper::InsertBasDatabaseFile() {
    StoreServiceGroups();
    if (HasGroup16(gattdb::kBatteryService) || !HaveFolder()) return;
    Load((std::filesystem::path(folder_) / gattdb::kBasDatabaseFile).string(), NextStartHandle(), false);
}

// The result lies 17 to 32 above the last handle: 0x000F gives 0x0020, and so does 0x0009. The sum
// is made in 32 bits because 0xFFF5 gives 0x10010, which LoadFile can refuse; in 16 bits it would
// wrap to 0x0010 and collide with the first records.
int CdbHelper::NextStartHandle() { return static_cast<int>((static_cast<uint32_t>(GetEndHandle()) + 32u) & ~0xFu); }

bool CdbHelper::HasGroup16(uint16_t uuid) const {
    return std::any_of(groups_.begin(), groups_.end(), [uuid](const ServiceGroup& group) {
        // The format is tested first because gatt_uuid16 is the member to read only for a 16-bit
        // UUID.
        return group.uuid.format == kUuidFormat16 && group.uuid.gatt_uuid16.uuid16 == uuid;
    });
}

// ---- reporting -------------------------------------------------------------------

void CdbHelper::Post(const char* postText) { queue_->WriteErrorEvent(postText); }

void CdbHelper::ReportError(const std::string& line, const char* postText) {
    LogDb(kvlog::kError, "%s", line);
    Post(postText);
}

// ---- Load ---------------------------------------------------------------------------

bool CdbHelper::Load(const std::string& fileName, int startHandle, bool gattSuite) {
    LogDb(kvlog::kDetail, "sFileName = %s, iStartHandle = %d, Loading GATT = %s", fileName, startHandle,
          gattSuite ? "TRUE" : "FALSE");
    if (fileName.empty()) {
        LogDb(kvlog::kError, "DatabaseHelper: File name cannot be empty");
        return false;
    }
    // The " (x86)" retry of another platform's install folders never applies here.
    try {
        // An exception from the conversion or the parsing becomes a posted event and false, so it
        // does not escape the constructor. Lines already appended by then remain in the list.
        return LoadFile(fileName, startHandle, gattSuite);
    } catch (...) {
        Post(kLoadErrorPost);
        return false;
    }
}

bool CdbHelper::LoadFile(const std::string& fileName, int startHandle, bool gattSuite) {
    std::string name = fileName;
    bool converted = false;
    if (Lower(name).find(gattdb::kTextDatabaseExtension) == std::string::npos) {
        // The range test is left out for a "GATT" load, where startHandle is a database number. A
        // text file skips this whole block and keeps the handles written in its lines, whatever
        // start was passed.
        if (!gattSuite && startHandle > 0xFFFF) {
            LogDb(kvlog::kError, "DatabaseHelper: No handle range is left for %s, start handle = 0x%X.", name,
                  startHandle);
            Post(kNoHandleRangePost);
            return false;
        }
        const std::string output = TextDatabaseName(name);
        XmlDatabaseConverter converter(name);
        converted = gattSuite ? converter.ConvertLargeDatabase(output, startHandle)
                              : converter.ConvertSmallDatabase(output, startHandle);
        converter.Release();
        // A failed conversion does not end the load: a text file already standing under the output
        // name is still read. converted stays false in that case, so the file is opened for
        // reading only and no UUIDs are written back.
        if (!converted) Post(kConversionFailedPost);
        name = output;
    }

    // Only a regular file: a FIFO or a device named here would block the load for good.
    std::FILE* file = os::OpenRegularFileStream(name, converted && gattSuite ? "r+b" : "rb");
    if (file == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper: Cannot open database file %s, error code = 0x%.2X", name, errno);
        return false;
    }
    // Closes the file on each early return below and when an exception passes through.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    struct stat info {};
    // The size is checked before the string is allocated. The test for a negative size comes ahead
    // of the cast, which would turn it into a huge unsigned number.
    if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > gattdb::kMaxFileBytes) {
        LogDb(kvlog::kError, "DatabaseHelper: Cannot read all data from database file %s", name);
        return false;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const std::size_t read = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), file);
    // A short read rejects the whole file, so no part of a truncated text is parsed.
    if (read < text.size()) {
        LogDb(kvlog::kError, "DatabaseHelper: Cannot read all data from database file %s", name);
        return false;
    }
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);

    if (gattSuite) {
        // Has to happen before LoadText, since the records take their UUIDs from this text.
        ReplaceWithRandomUuid(text);
        if (converted) {
            // The converted file beside the spreadsheet keeps this load's UUIDs
            // (same length, so it is written over from its start).
            std::rewind(file);
            std::fwrite(text.data(), 1, text.size(), file);
            std::fflush(file);
        }
    }
    // The text is in memory by now, so the file is closed before the parsing and not at the
    // return.
    closer.reset();
    return LoadText(name, text);
}

bool CdbHelper::LoadText(const std::string& name, std::string_view text) {
    // LoadFile has already cut its text at the first NUL; the cut is repeated for callers that
    // pass their own text.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    // compare also copes with a text shorter than the title, which simply counts as different.
    if (text.compare(0, gattdb::kTitle.size(), gattdb::kTitle) != 0) {
        LogDb(kvlog::kError, "DatabaseHelper: Database file %s is not a valid QEL database. Title does not match.", name);
        return false;
    }
    std::size_t pos = gattdb::kTitle.size();
    while (pos < text.size() && !IsDigit(text[pos])) ++pos;
    // pos may equal the size here; substr then gives an empty view and the handle is 0.
    uint16_t handle = ParseLineHandle(text.substr(pos));
    if (handle == 0) {
        LogDb(kvlog::kError, "DatabaseHelper: Cannot find valid handle from Input=%s", std::string(text.substr(pos, 4)));
        return false;
    }
    bool stored = false;
    HelperReport report(*this);
    // Handle 0 ends the load quietly, be it the end of the text or a line that does not start with
    // a handle field. The records before it are kept.
    while (handle != 0) {
        const std::size_t end = text.find(gattdb::kLineEnd, pos);
        if (end == std::string_view::npos) break;  // a last line without CR LF is not loaded
        const std::string_view line = text.substr(pos, end - pos);
        // Moves past blank lines and stray separators to the next line. Letters are accepted as
        // well as digits, because a handle such as A010 starts with one.
        std::size_t next = end + gattdb::kLineEnd.size();
        while (next < text.size() && !IsAsciiAlnum(text[next])) ++next;

        auto record = std::make_unique<DbLine>();
        // Null means the line was skipped and reported; its record is dropped here and the loop
        // goes on with the next line.
        if (StoreLineTextAndValue(record.get(), line, handle) != nullptr) {
            // Logged before the move below, which leaves record null.
            LogDb(kvlog::kDetail, "handle = %.4X is saved. Length = %d UUID = %.4X", record->i_handle, record->i_size,
                  record->uuid.gatt_uuid16.uuid16);
            records_.Append(std::move(record));
            stored = true;
        }
        pos = next;
        handle = ParseLineHandle(text.substr(pos));
    }
    return stored;
}

uint16_t CdbHelper::ParseLineHandle(std::string_view text) {
    // The size test comes first and keeps the index in range. "0A10;2800" passes and gives 0x0A10;
    // "A10;2800" fails, as its fifth character is '2'.
    if (text.size() <= gattdb::kHandleFieldLength || text[gattdb::kHandleFieldLength] != gattdb::kFieldSeparator)
        return 0;
    char field[gattdb::kHandleFieldLength + 1] = {};
    for (std::size_t i = 0; i < gattdb::kHandleFieldLength; ++i) {
        // Catches a field that is too short although the fifth character is a ';', as in "12;;;".
        if (text[i] == gattdb::kFieldSeparator) return 0;
        field[i] = text[i];
    }
    // Four hex digits reach 0xFFFF at most, so the cast loses nothing. strtoul gives 0 for text
    // that starts with no hex digit, which callers treat as no handle.
    return static_cast<uint16_t>(std::strtoul(field, nullptr, 16));
}

// Works in two stages: the checks that can skip the line come first, and the record is written to
// after them, so a skipped line leaves it untouched. From the first assignment on, the line is
// kept, even with mismatching properties.
DbLineText* CdbHelper::StoreLineTextAndValue(DbLine* record, std::string_view line, uint16_t handle) {
    auto skip = [&](const char* reason) -> DbLineText* {
        ReportError(formatStdString("DatabaseHelper: The line of handle 0x%.4X is skipped: %s", handle, reason),
                    kLineSkippedPost);
        return nullptr;
    };
    // Field i is [begin[i], separator[i]).
    std::array<std::size_t, gattdb::kFieldCount> separator{};
    // Counting stops at the tenth ';', so anything behind it on the line is ignored.
    std::size_t found = 0;
    for (std::size_t i = 0; i < line.size() && found < separator.size(); ++i) {
        if (line[i] == gattdb::kFieldSeparator) separator[found++] = i;
    }
    if (found < separator.size()) return skip("it has fewer than ten fields.");
    // For "0001;2800;..." the separators are 4 and 9, so field 1 starts at 5 and has 4 characters,
    // "2800". It relies on the check above, which makes sure all ten separators were found.
    auto field = [&](int i) {
        const std::size_t begin = i == 0 ? 0 : separator[i - 1] + 1;
        return line.substr(begin, separator[i] - begin);
    };
    const std::string_view value = field(gattdb::kFieldValue);
    if (value.size() > gattdb::kMaxValueLength) return skip("its value is longer than 514 characters.");
    std::string_view uuidField = field(gattdb::kFieldUuid);
    // The prefix goes before the length test, so "0x2A19" counts as the four digits "2A19".
    if (uuidField.size() >= 2 && uuidField[0] == '0' && (uuidField[1] == 'x' || uuidField[1] == 'X'))
        uuidField.remove_prefix(2);
    if (uuidField.size() != 4 && uuidField.size() != 32) {
        LogDb(kvlog::kError, "DatabaseHelper: UUID size can only be 16 bit or 128 bit.");
        return skip("UUID size can only be 16 bit or 128 bit.");
    }

    auto text = std::make_unique<DbLineText>();
    text->handleText = formatStdString("%.4X", handle);
    record->i_handle = handle;
    text->uuidText = std::string(uuidField);
    if (uuidField.size() == 4) {
        // The view is not NUL-terminated, and strtoul would read on into the rest of the line; the
        // copy gives it an end.
        char digits[5] = {uuidField[0], uuidField[1], uuidField[2], uuidField[3], '\0'};
        MakeUuid16(&record->uuid, static_cast<uint16_t>(std::strtoul(digits, nullptr, 16)));
        // Records UUIDs written with four digits; those written with 32 are not passed to the
        // registry, even when reduced below.
        if (registry_ != nullptr) registry_->InsertAssignedUuid(record->uuid.gatt_uuid16.uuid16);
    } else {
        uint8_t octets[16];
        // The text starts with the most significant pair and the octets are little-endian, so pair
        // 0 goes to octet 15 and pair 15 to octet 0.
        for (int i = 0; i < 16; ++i) octets[15 - i] = HexPairToByte(uuidField.data() + 2 * i);
        MakeUuid128(&record->uuid, octets);
        ReduceUuid128To16(&record->uuid);
    }
    const std::string_view typeField = field(gattdb::kFieldTypeText);
    // A type text up to the limit counts as absent and reaches the value parser as null.
    const std::string typeText = typeField.size() > gattdb::kMaxAbsentTypeTextLength ? std::string(typeField) : "";

    // The properties of the declaration loaded just before (possibly from an earlier file).
    uint8_t properties = 0;
    if (!records_.empty()) {
        const DbLine& previous = *records_.back();
        // The first octet of a characteristic declaration's value holds its properties. For any
        // other previous record they stay 0, and the tests below then find no mismatch, so the
        // check applies to the line right after a declaration.
        if (previous.Is16BitType(gattdb::kCharacteristic) && previous.p_value != nullptr) properties = previous.p_value[0];
    }
    // An empty column gives '\0', which is not the forbidden letter, so the access counts as
    // allowed.
    auto first = [&](int i) { return field(i).empty() ? '\0' : field(i)[0]; };
    bool mismatch = false;
    const char rd = first(gattdb::kFieldRead);
    record->b_readable = rd != gattdb::kForbiddenLetter;
    record->i_readSecurity = gattdb::ReadSecurityCode(rd);
    // With properties 0x12 the read bit 0x02 is set, so a read column with the forbidden letter
    // contradicts the declaration.
    if (!record->b_readable && (properties & gattdb::kPropertyRead)) mismatch = true;
    const char wr = first(gattdb::kFieldWrite);
    record->b_writable = wr != gattdb::kForbiddenLetter;
    record->i_writeSecurity = gattdb::WriteSecurityCode(wr);
    // Either write property is enough for a contradiction.
    if (!record->b_writable && (properties & (gattdb::kPropertyWriteWithoutResponse | gattdb::kPropertyWrite)))
        mismatch = true;
    record->b_indicate = first(gattdb::kFieldIndicate) != gattdb::kForbiddenLetter;
    record->b_indicateOn = 0;
    record->b_notify = first(gattdb::kFieldNotify) != gattdb::kForbiddenLetter;
    record->b_notifyOn = 0;

    // The text columns up to and including the notify column are kept as one string with their
    // inner ';'.
    const std::size_t attributesBegin = separator[gattdb::kFieldText1 - 1] + 1;
    text->attributesText = std::string(line.substr(attributesBegin, separator[gattdb::kFieldNotify] - attributesBegin));
    text->valueText = std::string(value);
    record->p_text = std::move(text);

    // value is a view into line, not into the text object moved away above, so it is still valid
    // here.
    PutGattAttributeValue(record, value, typeText.empty() ? nullptr : typeText.c_str());

    // A mismatch is reported but does not reject the line; the record keeps the settings of its
    // columns.
    if (mismatch) {
        ReportError(formatStdString("Database file error: Characteristic properties does not match with settings in line %s",
                                    std::string(line)),
                    kMismatchPost);
    }
    // The record owns this object, so the pointer is good only while the record keeps it.
    return record->p_text.get();
}

void CdbHelper::PutGattAttributeValue(DbLine* record, std::string_view valueText, const char* typeText) {
    HelperReport report(*this);
    gattdb::PutAttributeValue(*record, valueText, typeText, report);
}

void CdbHelper::ReplaceWithRandomUuid(std::string& text) {
    for (const char* placeholder : kPlaceholderUuids) {
        // One UUID is drawn per placeholder and used for all its occurrences, so lines that refer
        // to each other still match. Without a registry the answer is taken as 0, and every
        // placeholder stays.
        const uint16_t uuid = registry_ != nullptr ? registry_->GenerateRandomUuid16() : 0;
        if (uuid == 0) {
            LogDb(kvlog::kError, "DatabaseHelper: No free UUID is left for the placeholder %s; it stays.", placeholder);
            continue;
        }
        // "%.4X" gives four characters, as long as the placeholder, so the text keeps its size.
        // LoadFile depends on that when it writes the converted file over from its start.
        ReplaceSameLength(text, placeholder, formatStdString("%.4X", uuid));
    }
}

