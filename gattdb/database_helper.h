// DatabaseHelper: the server side of the tester's local GATT database. It
// answers the ATT requests of the peer from the records of a CdbHelper,
// enforces each attribute's permissions and link-security codes, and keeps
// the switches, handles and queues the write rules, the CCCD configuration
// and the timers share.
//
// Every request reads the ATT MTU through the stack binding of the suite
// (CStackInterface::EffectiveAttMtu: below 23 counts as 23); no response or
// copy exceeds the MTU rules or the caller's capacity. Every operation logs
// its name on entry and exit (category 68). Without a database (none given,
// no records, or cleared by ClearDatabase) requests answer as the Parts say
// for no database (14, Find Information 10).
//
// Link security goes through gattdb/link_security.h.
//
// OWNERSHIP: the CdbHelper is not owned (the test-case handler owns both).
// Entry pointers into the database stay valid until it changes.
//
// THREAD-SAFETY: one recursive lock guards the values, the record list, the
// prepared-write queue and the characteristic-handle words; every operation
// holds it, so the timer threads may read while the test-case thread writes,
// and an operation may call another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"
#include "gattdb/att_server_database.h"

class CdbHelper;
struct DbLine;

// One prepared write: handle, offset and an owned copy of the part.
struct QueuedWrite {
    uint16_t handle = 0;
    uint16_t offset = 0;
    uint16_t length = 0;
    std::vector<uint8_t> value;
};

// A characteristic format of the format list: the octet size of a value of
// that format (0: variable) and whether a rewritten presentation format gets
// a random exponent.
struct CharacteristicFormatEntry {
    uint8_t size = 0;
    uint8_t exponent = 0;
};

// What a notification or indication timer reads on every expiry: the
// attribute and its trigger condition (0: send when the value changed, 1:
// send on every expiry).
struct TimerParameterBlock {
    uint16_t handle = 0;
    uint8_t condition = 0;
};

class DatabaseHelper : public AttServerDatabase {
public:
    // Words of GetCharacteristicHandles.
    enum CharacteristicWord : int {
        kMeasurementHandle = 0,
        kContextHandle = 1,
        kRacpHandle = 2,
        kNotificationHandle = 3,
        kNotificationCondition = 4,
        kIndicationHandle = 5,
        kIndicationCondition = 6,
        kCharacteristicWordCount = 7,
    };

    DatabaseHelper(const std::string& suiteName, CdbHelper* database);
    ~DatabaseHelper() override;
    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    // ---- the read requests -------------------------------------------------------
    AttResultCode FindInformation(uint16_t* start, uint16_t end, uint8_t* format,
                                  std::vector<FindInfoEntry>* list) override;
    AttResultCode FindByTypeValue(uint16_t* start, uint16_t end, uint16_t type, const uint8_t* value, uint16_t length,
                                  std::vector<TypeValueEntry>* list) override;
    AttResultCode ReadByType(uint16_t* start, uint16_t end, uint16_t* pairLength, const uint8_t* type,
                             uint8_t typeSize, std::vector<HandleValueEntry>* list) override;
    AttResultCode ReadByGroupType(uint16_t* start, uint16_t end, uint16_t* entryLength, const uint8_t* type,
                                  uint8_t typeSize, std::vector<GroupValueEntry>* list) override;
    AttResultCode Read(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) override;
    AttResultCode ReadBlob(uint16_t handle, uint16_t offset, uint16_t* length, uint8_t* buffer,
                           std::size_t capacity) override;
    AttResultCode ReadMultiple(const uint16_t* handles, uint16_t count, uint16_t* total, uint8_t* buffer,
                               std::size_t capacity, uint16_t* handleInError) override;

    // ---- the write requests: not served by this build (0x0E with a level-4 line) --
    AttResultCode Write(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset,
                        uint8_t fixedLength) override;
    AttResultCode SignedWriteCommand(uint16_t handle, const uint8_t* value, uint16_t length,
                                     uint16_t stackResult) override;
    AttResultCode PrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* value) override;
    AttResultCode ExecuteWrite(uint8_t flags, uint16_t* handleInError) override;

    bool GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) override;

    // ---- access checks and the typed search ------------------------------------------
    // 0x0100, or 5, 8, 0x0C, 0x0F for the read (or write) security code not met.
    AttResultCode CheckSecurityRequirements(bool isRead, const DbLine* line);
    // The first attribute of the type in [*start, end] (IsUuidEqual), with
    // *start its handle and *result 0x0100, its security result or 2; null
    // with *result 10 (*start restored) when none matches, 1 for a bad range,
    // untouched when there is no database.
    DbLine* ReadOneByType(uint16_t* start, uint16_t end, AttUuid type, AttResultCode* result);

    // ---- values for test procedures ---------------------------------------------------
    // Fills the handles of every include declaration from its service's group.
    void PutGattIncludeHanldes();
    // The value becomes a copy of the octets; false without the attribute.
    bool UpdateAttributeValue(uint16_t handle, uint16_t length, const uint8_t* octets);
    // Copies the octets over the value at the offset; false when they do not fit.
    bool UpdateFixedLengthAttributeValue(uint16_t handle, uint16_t length, const uint8_t* octets, uint16_t offset);
    // The whole value without any check; 0x0D when it exceeds capacity.
    AttResultCode ReadAttributeValue(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity);

    // ---- characteristic configuration (characteristic_config.cpp) ----------------------
    // After a CCCD write (its value stored): finds the characteristic value
    // of the CCCD at that index of the record list, switches its
    // notifications or indications on or off, records the handle words and
    // starts or stops the timers of the suite's DatabaseTimerHelper. A CCCD
    // value under 2 octets counts as 0. Problems are logged and posted; the
    // write itself is not affected.
    void ConfigCharacteristic(DbLine* cccd, int position);
    // Temperature Measurement: indications every Measurement Interval, or one now.
    void ConfigTemperatureMeasurement(DbLine* cccd, int position);
    // Glucose suites: the measurement, context and RACP words, then StartGlucoseTimers.
    void ConfigGlucose(DbLine* cccd, int position);
    // The two glucose notification timers and the RACP indication timer,
    // once words 0, 1 and 2 are all set.
    void StartGlucoseTimers();

    // ---- switches ---------------------------------------------------------------------
    void SetProcedureInProgress(uint8_t flag);
    void SetAuthenticated(uint8_t flag);
    void SetInsufficientAuthentication(uint8_t flag);
    void SetNotificationTimerDisabled(uint8_t flag);
    void SetIndicationTimerDisabled(uint8_t flag);
    void SetCheckSumFlag(uint8_t flag);
    // Word 0 of the seven characteristic-handle words; test procedures read
    // and write them (hold Lock() when another thread may).
    uint16_t* GetCharacteristicHandles();
    // Drops every prepared write.
    void ClearQueuedData();

    // Forgets the database (the test-case handler frees it afterwards); the
    // requests then answer as without one.
    void ClearDatabase();
    CdbHelper* Database();
    const std::string& SuiteName() const { return m_suiteName; }
    std::recursive_mutex& Lock() { return lock_; }

private:
    // Under lock_: the database when it holds records, else null.
    CdbHelper* LoadedDatabase() const;
    uint16_t Mtu() const;

    mutable std::recursive_mutex lock_;
    std::deque<QueuedWrite> m_prepareWriteQueue;
    std::map<uint8_t, CharacteristicFormatEntry> m_formatList;
    uint8_t m_procedureInProgress = 0;
    uint8_t m_authenticated = 1;
    CdbHelper* m_database;
    std::string m_suiteName;
    uint8_t m_insufficientAuthentication = 0;
    uint8_t m_notificationTimerDisabled = 0;
    uint8_t m_indicationTimerDisabled = 0;
    uint8_t m_checkSum = 0;
    std::array<uint16_t, kCharacteristicWordCount> m_characteristicHandles{};
};
