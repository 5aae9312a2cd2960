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
// no records, or cleared by ClearDatabase) requests answer with the result
// of no database (14, Find Information 10).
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
#include <functional>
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

    // ---- the write requests (database_write.cpp, prepared_writes.cpp) ------------------
    // The common checks (database, handle, writability, offset, write
    // security), then the rule of the attribute's type (gattdb/write_rules.h)
    // or the default rule. fixedLength 1: an octet string keeps its length;
    // 0: it takes the written length (prepared writes).
    AttResultCode Write(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset,
                        uint8_t fixedLength) override;
    AttResultCode WriteCommand(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset);
    AttResultCode SignedWriteCommand(uint16_t handle, const uint8_t* value, uint16_t length,
                                     uint16_t stackResult) override;
    // Queues a copy of the part; the queue holds at most kMaxQueuedWrites
    // parts and kMaxQueuedOctets octets (0x09 beyond).
    AttResultCode PrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* value) override;
    // Joins the queued parts (two attributes of up to 512 octets) and writes
    // them; *handleInError names the attribute whose join or write failed.
    // The queue is empty afterwards.
    AttResultCode ExecuteWrite(uint8_t flags, uint16_t* handleInError) override;
    static constexpr std::size_t kMaxQueuedWrites = 1024;
    static constexpr std::size_t kMaxQueuedOctets = 64 * 1024;

    // ---- value updaters of the write rules ----------------------------------------------
    // By the value's kind: text, fixed or (fixedLength 0) variable octet string.
    AttResultCode UpdateGattValue(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset,
                                  uint8_t fixedLength);
    // Keeps the first offset octets and appends the written ones (at most 512;
    // no growth in the "GATT" suite). The line text follows unless the text
    // holds ';', CR, LF or NUL.
    AttResultCode UpdateGattTextString(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    // Copies within the value; the line text is rewritten in the form its
    // parser reads back.
    AttResultCode UpdateGattOctetString(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    // As the text updater, without changing the line text.
    AttResultCode UpdateGattVariableLengthOctetString(DbLine* line, const uint8_t* value, uint16_t length,
                                                      uint16_t offset);
    AttResultCode UpdateGattConfiguration(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset,
                                          int position);
    AttResultCode UpdateGattInt(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    AttResultCode UpdateGattPrivacyFlag(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    AttResultCode UpdateGattRecconectAddr(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    AttResultCode UpdateGattPrefConectPara(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    AttResultCode UpdateGattMeasurementInterval(DbLine* line, const uint8_t* value, uint16_t length,
                                                uint16_t offset);
    AttResultCode UpdateHRcontrolPointType(DbLine* line, const uint8_t* value, uint16_t length, uint16_t offset);
    // Resets Energy Expended of the Heart Rate Measurement and notifies it
    // once, while its notifications are on.
    void TriggerHRMeasurementNotification();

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
    // Encodes the structure (CdbInterface of the suite) into the value of the
    // attribute of that handle and type; false, value kept, when nothing was
    // encoded, the encoding failed or there is no such attribute.
    bool UpdateAttributeValue(uint16_t handle, const struct AttValueStruct* value);
    // 1: the characteristic of the value handle notifies only; 2: indicates only.
    bool UpdateCharacteristicIndNtfy(uint16_t handle, uint16_t indOrNtfy);

    // ---- characteristic formats (value_maintenance.cpp) ----------------------------------
    // Fills the format list (27 formats) when empty; its entry count.
    int ConstructFormatList();
    // Octet size of a listed format (0: variable, or not listed).
    uint8_t GetCharacteristicFormat(uint8_t key);
    // Every presentation format descriptor gets the format with random fields,
    // and its characteristic a random value of the format's size.
    void ReplaceCharacteristicPresentationFormat(uint8_t key);
    // The same, then the aggregate's characteristic gets the values named by
    // the first aggregate format descriptor (at most 512 octets).
    void ReplaceCharacteristicFormat(uint8_t key);
    // The draws of the two above. Unset: an engine seeded with the time in seconds.
    using RandomSource = std::function<uint32_t()>;
    void SetRandomSource(RandomSource source);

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

    // Under lock_: the rule of a control point (nothing stored).
    AttResultCode ControlPointResult(const DbLine* line);
    // Under lock_: the entries of a Read By Type (header 2) or Read By Group
    // Type (header 4) answer from *start up to end, each a line of the
    // searched type handed to add. The first line sets *entryLength (its
    // size + header); one longer than firstCapLimit (or the MTU less header
    // + 2) is cut to it and answered alone, *start moved past it only when
    // advanceOnCut. The list ends before a line of another length or one
    // that no longer fits the MTU; *start then follows the last entry.
    template <typename Add>
    AttResultCode CollectByType(uint16_t* start, uint16_t end, const AttUuid& searched, uint32_t header,
                                uint32_t firstCapLimit, bool advanceOnCut, uint16_t* entryLength, Add add);
    // One switch set under lock_, the operation's lines around it.
    void SetSwitch(const char* operation, uint8_t& field, uint8_t flag);

    mutable std::recursive_mutex lock_;
    RandomSource random_;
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
