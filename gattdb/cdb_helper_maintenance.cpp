// The maintenance operations of CdbHelper: the folder-only object, insertion
// of further database files behind the loaded ones, removal of attributes,
// services and characteristics, saving as a text file and the GAP file patch.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "platform/os/files.h"
#include "platform/os/replacing_file.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;

namespace {

constexpr const char* kSpreadsheetExtension = "xml";
constexpr const char* kSpreadsheetMark = "_db.xml";
constexpr const char* kNeverChosen = "VRO_HOGP2_db.xml";
// Records from this handle on are set aside while files are inserted behind
// a database that reaches the last handle.
constexpr uint16_t kSetAsideFrom = 0x0100;
constexpr uint16_t kLastHandle = 0xFFFF;
constexpr uint32_t kRandomRange = 32768;

constexpr const char* kPrivacyFlagAnchor = "Periperal Privacy Flag";
constexpr const char* kReconnectionAddressAnchor = "Reconnection Address";
constexpr const char* kGapSaveFailed = "DatabaseHelper: Cannot save to LE-Database-Gap.qel file.";
// From the ';' that ends the anchor's field to the value field, when the
// RD, WR, IND and NOT fields have one character each.
constexpr std::size_t kValueOffset = 9;
constexpr std::size_t kAddressPrefixLength = 2;  // "0x"
constexpr std::size_t kAddressDigits = 12;

bool ContainsText(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The whole file, at most the reader's cap; false when it cannot be read.
bool ReadSmallFile(const std::string& name, std::string* content) {
    const int fd = os::OpenRegularFile(name, O_RDONLY);  // never blocks on a FIFO or a device
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 &&
              static_cast<uint64_t>(info.st_size) <= gattdb::kMaxFileBytes;
    content->clear();
    char chunk[16384];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (content->size() + static_cast<std::size_t>(n) > gattdb::kMaxFileBytes) ok = false;
        content->append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// ---- the folder-only object ------------------------------------------------------

CdbHelper::CdbHelper(UuidRegistry* registry, const std::string& suiteName)
    : CdbHelper(std::string(), suiteName, registry) {
    ReadDatabaseFolder();
    LoadGapDatabaseFile();
    InsertAllLeDatabaseFiles();
}

// ---- insertion -------------------------------------------------------------------------

std::vector<std::string> CdbHelper::FolderDatabaseFiles() {
    std::vector<std::string> files;
    if (!HaveFolder()) return files;
    std::vector<std::string> listed;
    FindFilesByExtension(listed, folder_, kSpreadsheetExtension, false);
    for (std::string& path : listed)
        if (ContainsText(path, kSpreadsheetMark)) files.push_back(std::move(path));
    // Name order ignoring case, whatever order the directory gives.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        const int order = strcasecmp(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    return files;
}

bool CdbHelper::InsertFiles(const std::vector<std::string>& paths, bool logInserted) {
    // A database that reaches the last handle: its records from 0x0100 on at
    // the end of the list are set aside, so the files land behind the rest.
    std::vector<std::unique_ptr<DbLine>> setAside;
    if (!records_.empty() && records_.LastHandle() == kLastHandle) {
        std::size_t keep = records_.size();
        while (keep > 0 && records_.HandleAt(keep - 1) >= kSetAsideFrom) --keep;
        setAside = records_.TakeFrom(keep);
    }
    bool result = false;
    for (const std::string& path : paths) {
        result = Load(path, NextStartHandle(), false);
        if (logInserted) LogDb(kvlog::kDetail, "DatabaseHelper: Inserted database file %s", path);
    }
    for (std::unique_ptr<DbLine>& record : setAside) records_.Append(std::move(record));
    RebuildServiceGroups();
    return result;
}

bool CdbHelper::InsertDatabaseFile(const std::string& fileName) {
    OperationLog scope("InsertDatabaseFile()");
    LogDb(kvlog::kDetail, "fileName = %s", fileName);
    if (!HaveFolder()) return false;
    return InsertFiles({(std::filesystem::path(folder_) / fileName).string()}, false);
}

bool CdbHelper::InsertAllLeDatabaseFiles() {
    OperationLog scope("InsertAllLeDatabaseFiles()");
    const std::vector<std::string> files = FolderDatabaseFiles();
    if (files.empty()) return false;
    return InsertFiles(files, false);
}

bool CdbHelper::InsertNumberOfFiles(unsigned count) {
    OperationLog scope("InsertNumberOfFiles()");
    if (count == 0) {
        InsertAllLeDatabaseFiles();  // its result is not this call's
        return false;
    }
    std::vector<std::string> candidates;
    for (std::string& path : FolderDatabaseFiles())
        if (!ContainsText(path, kNeverChosen)) candidates.push_back(std::move(path));
    const std::size_t n = std::min<std::size_t>(count, candidates.size());
    if (n == 0) return false;

    RandomSource draw = random_;
    if (!draw) {
        auto engine = std::make_shared<std::minstd_rand>(static_cast<uint32_t>(std::time(nullptr)));
        draw = [engine] { return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(0, kRandomRange - 1)(*engine)); };
    }
    // Distinct indexes in the order drawn; a source that keeps repeating
    // itself gets the lowest index not yet drawn instead, so this ends.
    std::vector<bool> taken(candidates.size(), false);
    std::vector<std::string> chosen;
    const std::size_t repeatLimit = 64 * candidates.size();
    while (chosen.size() < n) {
        std::size_t index = draw() % candidates.size();
        for (std::size_t repeats = 0; taken[index] && repeats < repeatLimit; ++repeats) index = draw() % candidates.size();
        if (taken[index]) index = static_cast<std::size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
        taken[index] = true;
        chosen.push_back(candidates[index]);
    }
    return InsertFiles(chosen, true);
}

bool CdbHelper::RegisterService(const std::string& serviceName, const std::string& fileName) {
    OperationLog scope("RegisterService()");
    LogDb(kvlog::kDetail, "fileName = %s", fileName);
    const int start = NextStartHandle();
    const bool result = Load(fileName, start, false);
    services_[serviceName] = {static_cast<uint16_t>(std::min(start, static_cast<int>(kLastHandle))), GetEndHandle()};
    return result;
}

// ---- removal -------------------------------------------------------------------------------

bool CdbHelper::RemoveAttributeByHandle(uint16_t handle) {
    OperationLog scope("RemoveAttributeByHandle()");
    LogDb(kvlog::kDetail, "handle = 0x%.4X", handle);
    if (records_.empty()) return false;
    const std::size_t i = records_.Find(handle);
    if (i >= records_.size()) return false;
    records_.Erase(i);
    return true;
}

void CdbHelper::DeleteServiceByUUID(uint16_t uuid) {
    OperationLog scope("DeleteServiceByUUID()");
    LogDb(kvlog::kDetail, "uuid = 0x%.4X", uuid);
    uint16_t start = 0;
    uint16_t end = 0;
    GetGroupHandlesByServiceUuid(&start, &end, uuid);
    // 32 bits, so a group that ends at 0xFFFF ends the loop.
    for (uint32_t handle = start; handle <= end; ++handle) RemoveAttributeByHandle(static_cast<uint16_t>(handle));
}

void CdbHelper::DeleteCharacteristicByUUID(uint16_t uuid, uint16_t start) {
    OperationLog scope("DeleteCharacteristicByUUID()");
    LogDb(kvlog::kDetail, "uuid = 0x%.4X, start handle = 0x%.4X", uuid, start);
    if (start == 0) start = 1;
    uint32_t handle = GetHandleByUuid16(start, kLastHandle, uuid);
    while (handle != 0) {
        RemoveAttributeByHandle(static_cast<uint16_t>(handle - 1));  // the declaration
        // The value and its descriptors, up to the next declaration.
        for (uint32_t h = handle; h <= kLastHandle; ++h) {
            const DbLine* record = GetAttributeByHandle(static_cast<uint16_t>(h));
            if (record == nullptr || record->uuid.format != kUuidFormat16) break;
            const uint16_t type = record->uuid.gatt_uuid16.uuid16;
            if (type >= gattdb::kPrimaryService && type <= gattdb::kCharacteristic) break;
            RemoveAttributeByHandle(static_cast<uint16_t>(h));
        }
        // Always on from the next handle: a declaration UUID is never removed
        // here and would be found again.
        handle = handle < kLastHandle ? GetHandleByUuid16(static_cast<uint16_t>(handle + 1), kLastHandle, uuid) : 0;
    }
    RebuildServiceGroups();
}

// ---- saving --------------------------------------------------------------------------------

bool CdbHelper::SaveDatabaseFile(const std::string& fileName) {
    OperationLog scope("SaveDatabaseFile()");
    LogDb(kvlog::kDetail, "sFileName = %s", fileName);
    if (records_.empty()) {
        LogDb(kvlog::kError, "DatabaseHelper:SaveDatabaseFile() Please load a valid database before calling this function.");
        return false;
    }
    if (fileName.empty()) {
        LogDb(kvlog::kError, "DatabaseHelper: File name cannot be empty");
        return false;
    }
    std::string text(gattdb::kTitle);
    // The GAP file's records belong to that file, not to the one saved.
    for (const std::unique_ptr<DbLine>& record : records_) {
        const DbLineText* line = record->p_text.get();
        if (line == nullptr || record->b_fromGapFile) continue;
        text += line->handleText + ";" + line->uuidText + ";" + line->attributesText + ";" + line->valueText + ";";
        text += gattdb::kLineEnd;
    }
    if (!os::ReplaceFileContent(fileName, text)) {
        LogDb(kvlog::kError, "DatabaseHelper: Cannot open/create file %s", fileName);
        return false;
    }
    return true;
}

std::size_t CdbHelper::GapRecordCount() const {
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                  [](const std::unique_ptr<DbLine>& record) { return record->b_fromGapFile; }));
}

// ---- the GAP file patch --------------------------------------------------------------------

void CdbHelper::WriteToGapFile(const char* text, int which) {
    OperationLog scope("WriteToGapFile()");
    const std::string workingCopy(gattdb::kGapDatabaseFile);  // in the current directory
    std::string content;
    if (!ReadSmallFile(workingCopy, &content)) {
        // The folder's copy is only read; the working copy is made from it.
        if (!HaveFolder() ||
            !ReadSmallFile((std::filesystem::path(folder_) / gattdb::kGapDatabaseFile).string(), &content)) {
            LogDb(kvlog::kError, "%s", kGapSaveFailed);
            return;
        }
    }
    auto refuse = [&](const char* reason) {
        LogDb(kvlog::kError, "DatabaseHelper: WriteToGapFile(which=%d) %s; LE-Database-GAP.qel is not changed.", which,
              reason);
    };
    const char* anchor = which == 0 ? kPrivacyFlagAnchor : which == 1 ? kReconnectionAddressAnchor : nullptr;
    if (anchor == nullptr) return refuse("names no field");
    const std::size_t length = which == 0 ? 1 : kAddressDigits;
    if (text == nullptr || std::strlen(text) != length) return refuse("has a text of the wrong length");
    for (std::size_t i = 0; i < length; ++i) {
        const bool fits = which == 0 ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : IsHex(text[i]);
        if (!fits) return refuse(which == 0 ? "has a text that is not one decimal digit" : "has a text that is not 12 hex digits");
    }
    const std::size_t found = content.find(anchor);
    if (found == std::string::npos) return refuse("finds no anchor text in the file");
    const std::size_t separator = content.find(gattdb::kFieldSeparator, found);
    const std::size_t value = separator == std::string::npos
                                  ? std::string::npos
                                  : separator + kValueOffset + (which == 1 ? kAddressPrefixLength : 0);
    if (value == std::string::npos || value + length > content.size()) return refuse("finds the file too short");
    // RD, WR, IND and NOT of one character each, and the address after "0x".
    for (std::size_t field = 0; field < 4; ++field) {
        const std::size_t letter = separator + 1 + 2 * field;
        if (content[letter] == gattdb::kFieldSeparator || content[letter + 1] != gattdb::kFieldSeparator)
            return refuse("finds fields 6 to 9 not one character each");
    }
    if (which == 1 && (content[value - 2] != '0' || (content[value - 1] != 'x' && content[value - 1] != 'X')))
        return refuse("finds no 0x before the address");
    for (std::size_t i = 0; i < length; ++i) {
        const char c = content[value + i];
        if (c == gattdb::kFieldSeparator || c == '\r' || c == '\n') return refuse("finds a value field shorter than the text");
    }
    content.replace(value, length, text, length);
    if (!os::ReplaceFileContent(workingCopy, content)) LogDb(kvlog::kError, "%s", kGapSaveFailed);
}
