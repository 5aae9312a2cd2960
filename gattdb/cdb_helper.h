// CdbHelper: the database file object of one loaded GATT database. It finds
// the database folder, loads the default database files and the suite's own
// file into one list of DbLine records in load order, and keeps the service
// group list beside it. The ATT side, the trace and the procedures read it
// through the queries below.
//
// Loading: the folder is os::InstallPath() + "Data/QELDatabase". The first
// constructor loads, for a suite other than "GATT" (exact case), the GAP file
// (current directory first, then the folder), the named file at the next
// free handle range, the Device Information file when no 0x180A service is
// present and, for "CPP", "LNP" and "ESP", the Battery file when no 0x180F
// service is present; for "GATT" only the named file. The object exists
// whatever loaded; problems are logged (category 68) and posted as database
// error events to the CdbInterface of the suite name.
//
// Records: lookups walk from the head and stop at the first record whose
// handle is not below the one sought; the record list (record_list.h) keeps
// the handles beside the records, which makes that walk a binary search
// while the handles ascend (the usual case), with the same results.
//
// OWNERSHIP: the records and groups are owned; record pointers stay valid
// until the record is removed or the object is freed. The registry is the
// test-case handler's (not owned, outlives the object).
//
// THREAD-SAFETY: none of its own. It is built on one thread; afterwards the
// request side serialises every access under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gattdb/db_records.h"
#include "gattdb/record_list.h"

class CdbInterface;
class UuidRegistry;

class CdbHelper {
public:
    // The database file object of a test (see above). index is the database
    // number of a "GATT" large-form spreadsheet (0-3).
    CdbHelper(const std::string& fileName, const std::string& suiteName, int index, UuidRegistry* registry);
    // An object with no records and nothing loaded, for a database built by
    // Load or LoadText calls of its owner.
    static std::unique_ptr<CdbHelper> CreateEmpty(const std::string& suiteName, UuidRegistry* registry);
    // The folder-only object: the GAP file and every "*_db.xml" spreadsheet of
    // the database folder, loaded for the UUIDs they record in the registry.
    CdbHelper(UuidRegistry* registry, const std::string& suiteName);
    ~CdbHelper();

    CdbHelper(const CdbHelper&) = delete;
    CdbHelper& operator=(const CdbHelper&) = delete;

    // ---- loading -------------------------------------------------------------

    // Loads one file and appends its records; true when at least one record
    // was stored. A name without ".qel" (any case) is a spreadsheet, converted
    // to a ".qel" file beside it first, numbered from startHandle (for a
    // "GATT" load: the large-form database number); a spreadsheet whose start
    // lies above 0xFFFF is not loaded.
    bool Load(const std::string& fileName, int startHandle, bool gattSuite);
    // Steps of Load after reading: the title check and the lines of text
    // (which ends at its first NUL). name is only for the log lines.
    bool LoadText(const std::string& name, std::string_view text);
    // Fills the record from one line (from its handle up to, not including,
    // its CR LF). Null when the line is skipped: fewer than ten ';', a value
    // over 514 characters, or a UUID of neither 4 nor 32 digits (logged and
    // posted; the record is then not to be kept).
    DbLineText* StoreLineTextAndValue(DbLine* record, std::string_view line, uint16_t handle);
    // The base-16 value of the 4 characters before the text's first ';' when
    // that ';' is character 5; otherwise (or for a shorter text) 0.
    static uint16_t ParseLineHandle(std::string_view text);
    // Replaces every occurrence of each placeholder UUID text by a fresh
    // registry UUID ("%.4X"); a registry answer of 0 leaves that placeholder.
    void ReplaceWithRandomUuid(std::string& text);
    // Parses the value text into the record's value (the value parsers).
    void PutGattAttributeValue(DbLine* record, std::string_view valueText, const char* typeText);

    // ---- queries -------------------------------------------------------------

    // Handle of the last record; 1 when there is none.
    uint16_t GetEndHandle();
    // The record with that handle, or null.
    DbLine* GetAttributeByHandle(uint16_t handle);
    // Index of the first record whose handle is not below it; 0 when none is.
    int GetIndexByHandle(uint16_t handle);
    // size 2 or 16 and the UUID octets (little-endian) of the handle's type;
    // false (size untouched) when the handle is absent or uuid is null.
    bool GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid);
    // First handle in [start, end] whose type equals uuid (IsUuidEqual); 0 when none.
    uint16_t GetHandleByUuid(uint16_t start, uint16_t end, const AttUuid* uuid);
    uint16_t GetHandleByUuid16(uint16_t start, uint16_t end, uint16_t uuid);
    // The first group of that 16-bit service UUID; false (outputs 0) when none.
    bool GetGroupHandlesByServiceUuid(uint16_t* start, uint16_t* end, uint16_t uuid);
    // The last group of that UUID; false (outputs untouched) when none.
    bool FindIncludeInfoByUUID(uint16_t* start, uint16_t* end, const AttUuid* uuid);
    // The first primary group with a 16-bit (or 128-bit) UUID: its UUID, and
    // the ranges of every primary group of that UUID appended.
    bool FindPrimaryServiceHandleUUID(AttUuid* outUuid, std::vector<std::pair<uint16_t, uint16_t>>* ranges,
                                      bool sixteenBit);
    // End handle of the group whose declaration has that handle, and the
    // index of its last record; 0 for a handle no record has.
    uint16_t GetEndGroupHandle(uint16_t handle, uint16_t* lastIndex);
    // Appends the groups of the record list (see Groups()); true.
    bool StoreServiceGroups();
    // Replaces the group list by the groups of the record list; true.
    bool RebuildServiceGroups();
    // The characteristic declaration before the record at index (or the
    // first 128-bit-typed record met); null for an index outside the list.
    DbLine* FindCurrentCharactersitic(int index);
    // The value record of the characteristic of the record at index; null
    // for an index outside the list.
    DbLine* FindCharactersiticLine(int index);

    // ---- maintenance (cdb_helper_maintenance.cpp) --------------------------------
    //
    // Insertions load behind the last record at (GetEndHandle() + 32) & 0xFFF0,
    // computed before each file; when the last handle is 0xFFFF the records
    // from 0x0100 on at the end of the list are set aside first and appended
    // again after the loads. The groups are rebuilt afterwards.

    // A file of the database folder; the load's result.
    bool InsertDatabaseFile(const std::string& fileName);
    // Every "*_db.xml" file of the folder, in name order ignoring case; the
    // last load's result, false when none was loaded.
    bool InsertAllLeDatabaseFiles();
    // count different "*_db.xml" files of the folder (never VRO_HOGP2_db.xml)
    // in random order; count 0 inserts every file and gives false.
    bool InsertNumberOfFiles(unsigned count);
    // The draws of InsertNumberOfFiles: values 0..32767. Unset: an engine
    // seeded with the time in seconds at each call.
    using RandomSource = std::function<uint32_t()>;
    void SetRandomSource(RandomSource source) { random_ = std::move(source); }
    // Loads the named file (as given) behind the last record and records
    // {start, end} under the service name; the load's result.
    bool RegisterService(const std::string& serviceName, const std::string& fileName);
    const std::map<std::string, std::pair<uint16_t, uint16_t>>& Services() const { return services_; }
    // Removes the first record of that handle; false when there is none.
    bool RemoveAttributeByHandle(uint16_t handle);
    // Removes every handle of the first group of that service UUID.
    void DeleteServiceByUUID(uint16_t uuid);
    // Removes each characteristic of that UUID from start on (its
    // declaration, value and descriptors), then rebuilds the groups.
    void DeleteCharacteristicByUUID(uint16_t uuid, uint16_t start);
    // Writes the database as a text file, without the records the GAP file
    // load stored (each carries that mark, so removals of any record leave
    // the others as they are); true when written.
    bool SaveDatabaseFile(const std::string& fileName);
    // Patches the privacy flag (which 0: one decimal digit) or the
    // reconnection address (which 1: 12 hex digits) into the current
    // directory's copy of the GAP file, made from the folder's copy (which is
    // only read) when there is none. Anything that does not fit leaves the
    // files as they are, with a log line.
    void WriteToGapFile(const char* text, int which);
    // Records of the GAP file still held (not written by SaveDatabaseFile).
    std::size_t GapRecordCount() const;

    // ---- the lists -------------------------------------------------------------

    // Index of the first record whose handle is not below handle, walking
    // from the head; RecordCount() when none is. Writes no log line.
    std::size_t FirstIndexAtOrAbove(uint16_t handle) const { return records_.FirstAtOrAbove(handle); }

    std::size_t RecordCount() const { return records_.size(); }
    // Null past the end.
    DbLine* RecordAt(std::size_t index) const { return index < records_.size() ? records_[index].get() : nullptr; }
    const std::vector<ServiceGroup>& Groups() const { return groups_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& Folder() const { return folder_; }
    const std::string& SuiteName() const { return suiteName_; }
    UuidRegistry* Registry() const { return registry_; }

    // Logs at level 4 and posts the constant text to the suite's queue.
    void ReportError(const std::string& line, const char* postText);
    // Posts the constant text to the suite's queue.
    void Post(const char* postText);

private:
    CdbHelper(const std::string& fileName, const std::string& suiteName, UuidRegistry* registry);

    void ReadDatabaseFolder();
    bool HaveFolder();
    void LoadGapDatabaseFile();
    void InsertDisDatabaseFile();
    void InsertBasDatabaseFile();
    // The start handle after the last record: (end + 32) rounded down to 16,
    // in 32 bits (above 0xFFFF when the handles are used up).
    int NextStartHandle();
    bool HasGroup16(uint16_t uuid) const;
    // Under Load: read, convert and parse; exceptions reach Load.
    bool LoadFile(const std::string& fileName, int startHandle, bool gattSuite);
    // Loads the files behind the last record (the insertion rules above).
    bool InsertFiles(const std::vector<std::string>& paths, bool logInserted);
    // The folder's "xml" files whose path contains "_db.xml", sorted ignoring case.
    std::vector<std::string> FolderDatabaseFiles();
    // Last index of the group that begins at index.
    std::size_t GroupLastIndex(std::size_t index) const;

    gattdb::RecordList records_;
    std::string fileName_;
    std::string folder_;
    std::vector<ServiceGroup> groups_;
    UuidRegistry* registry_;
    std::string suiteName_;
    CdbInterface* queue_;
    bool folderMissingLogged_ = false;
    std::map<std::string, std::pair<uint16_t, uint16_t>> services_;
    RandomSource random_;
};
