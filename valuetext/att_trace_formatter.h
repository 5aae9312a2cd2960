// AttTraceFormatter: the per-name object that turns decoded attribute values
// into display text (AttValueToText and the formatters it picks by UUID) and
// keeps what the ATT trace of a client procedure needs between its request,
// responses and confirmation.
//
// Registry: GetInstance makes a formatter per name on first use; formatters
// are never destroyed. GetInstance writes no log line and never returns null.
//
// ATT trace: every exchange is written to the log as a trace line ("ATT ? "
// for a PDU the tester received), category 52 level 8 unless a method says
// otherwise; each method also logs its name on entry (level 1) and exit
// (level 2). Values are decoded through the CdbInterface of the formatter's
// name; failures are posted as ATT error events {1, 0xFF, text} into the
// stack's ATT queue (CStackInterface of the formatter's name), which ends the
// next wait INCONC.
//  - Records: methods take a stack record by reference, check its module and
//    op code (else one level-4 line and nothing more) and read it only during
//    the call; they never release, take or replace a block (the record's
//    owner releases it once). A confirmation method may be called once per
//    matching expected-event record and once with a null buffer; each call
//    writes its lines.
//  - Client procedures: the response traces (clt...Ind) append decoded
//    records to resultRecords; the confirmation drains the records of its own
//    kind, oldest first, into the caller's buffer (AttCfmBuffer<op>), and
//    drops records of other kinds with one level-4 line.
//  - Handle maps: process-wide, shared by all formatters, locked; a handle
//    recorded again replaces its UUID, nothing is removed, the 16-bit map
//    wins over the 128-bit one.
//
// Value texts: AttValueToText writes the text of a value into the caller's
// string; an empty result means the value could not be described. The texts
// come from the rows of the value text engine (value_text_engine.h); the
// formatters below are the ones other code calls directly.
//
// THREAD-SAFETY: GetInstance may be called from any thread. A formatter's
// fields belong to the thread of the running test case; the value texts keep
// no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "codecs/att_value_struct.h"
#include "stack/stack_defs.h"
#include "valuetext/att_results.h"

class StackEvent;

class AttTraceFormatter {
public:
    // A pending result record of the client procedure in progress.
    using ResultRecord = std::variant<GATT_HandleValue, GATT_GroupHandleValue, GATT_HandleUuid, GATT_HandleRange>;

    // The formatter of the name, made on first use; never null.
    static AttTraceFormatter* GetInstance(std::string name);
    // True when a formatter of the name has been made.
    static bool HasInstance(const std::string& name);

    // The display text of a decoded value into *text (assigned; the generic
    // octet-form text may leave it as passed). A null value leaves *text as
    // it is and logs one level-4 line.
    void AttValueToText(const AttValueStruct* value, std::string* text);

    // The Current Time text of a value decoded as 0x2A2B.
    void GetCurrentTimeText(const AttValueStruct* value, std::string* text);
    // "Current Operating Mode = 0x%.2X" of a pulse oximetry configuration.
    void GetPulseOximetryConfigurationText(const AttValueStruct* value, std::string* text);
    // "Date Time = 0x" and the 7 octets of a Date Time value, last first.
    void GetDateTimeText(const uint8_t* dateTime, std::string* text);
    // The generic text of a value in octet form: "Field Name = %s,Field Type
    // = %s" with its two texts; *text is left as passed when the value holds
    // no field name. A value decoded into a layout of its own (no octet form)
    // gets the generic "Default Value" / "OctetString" text.
    void GetValueFieldText(const AttValueStruct* value, std::string* text);
    // "Future Charcteristic".
    void GetFutureCharacteristic(std::string* text);

    // ---- handle-to-UUID maps -----------------------------------------------
    void AddToHandleUUID16List(uint16_t handle, uint16_t uuid);
    // Keeps a copy of the 16 octets (lowest first).
    void AddToHandleUUID128List(uint16_t handle, const uint8_t* uuid);
    // The UUID octets recorded for the handle (2 or 16, lowest first); empty
    // when the handle was never recorded.
    std::vector<uint8_t> GetUUIDFromHandle(uint16_t handle);

    // ---- discovery: client responses and confirmations ------------------------
    void cltReadByTypeInd(const StackEvent& event);         // 0x0A
    void cltReadByGroupTypeInd(const StackEvent& event);    // 0x13
    void cltFindInfoInd(const StackEvent& event);           // 0x0E
    void cltFindByTypeValueInd(const StackEvent& event);    // 0x07
    // 0x0C. In the stack's two result-only modes the result code goes into
    // buffer->result and the pending records stay.
    void cltReadByTypeCfm(const StackEvent& event, ReadByTypeCfmBuffer* buffer);
    void cltReadByGroupTypeCfm(std::vector<GATT_GroupHandleValue>* records);  // 0x14
    void cltFindInfoCfm(std::vector<GATT_HandleUuid>* records);               // 0x0F
    void cltFindByTypeValueCfm(const StackEvent& event, std::vector<GATT_HandleRange>* records);  // 0x09

    // ---- discovery: server responses (the text for the stack's response) ----
    // Each entry's value holds entryLength - 2 (group: - 4) octets.
    std::string srvReadByTypeRsp(const uint8_t* type, uint8_t typeSize, uint16_t entryLength,
                                 std::span<const stack::AttHandleValueEntry> entries,
                                 std::vector<HandleValueRecord>* records);
    std::string srvReadByGroupTypeRsp(const uint8_t* type, uint8_t typeSize, uint16_t entryLength,
                                      std::span<const stack::AttGroupValueEntry> entries,
                                      std::vector<GATT_GroupHandleValue>* records);
    // Format 1 (16-bit UUIDs) only; any other gives "".
    std::string srvFindInfoRsp(uint8_t format, std::span<const stack::AttFindInfoEntry> entries,
                               std::vector<GATT_HandleUuid>* records);
    std::string srvFindByTypeValueRsp(std::span<const stack::AttHandleRangeEntry> entries,
                                      std::vector<GATT_HandleRange>* records);

    // ---- discovery: requests --------------------------------------------------
    // The text of the value the request carries.
    std::string findByTypeValueReq(uint16_t startingHandle, uint16_t endingHandle, uint16_t attributeType,
                                   uint16_t length, const uint8_t* value);
    void srvFindByTypeValueInd(const StackEvent& event);  // 0x08

    // ---- reads ----------------------------------------------------------------
    void readReq(uint16_t handle);
    void readBlobReq(uint16_t handle);
    // Remember the handles (request order) and give their list text.
    std::string readMultipleReq(uint16_t count, const uint16_t* handles);
    std::string cltReadMultipleReq(uint16_t count, const uint16_t* handles);
    void cltReadCfm(const StackEvent& event, GATT_OctValue* buffer);          // 0x11
    void cltReadBlobCfm(const StackEvent& event, GATT_OctValue* buffer);      // 0x18
    void cltReadMultipleCfm(const StackEvent& event, GATT_OctValue* buffer);  // 0x1A
    // The decoded value is copied into *out when given (what *out held is
    // overwritten, not given back); the copy owns its Device Name text
    // (release it with ReleaseAttValueStruct).
    std::string srvReadRsp(uint16_t length, const uint8_t* value, uint8_t uuidSize, const uint8_t* uuid,
                           AttValueStruct* out);
    void srvReadMultipleInd(const StackEvent& event);  // 0x19
    // Shaped like CdbHelper::GetUUIDByHandle: the handle's UUID (up to 16
    // octets) and its size; false when the handle is unknown.
    using UuidLookup = std::function<bool(uint16_t handle, int* size, uint8_t* uuid)>;
    std::string srvReadMultipleRsp(const StackEvent& request, uint16_t totalLength, const uint8_t* values,
                                   const UuidLookup& lookup);

    // ---- writes ---------------------------------------------------------------
    std::string writeReq(uint16_t handle, uint16_t length, const uint8_t* value);
    std::string writeCommand(uint16_t handle, uint16_t length, const uint8_t* value);
    std::string signedWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value);
    // The UUID octets (0, 2 or 16) are the method's.
    std::string cltWriteReq(uint16_t length, const uint8_t* value, std::vector<uint8_t> uuid);
    std::string cltWriteCommand(uint16_t length, const uint8_t* value, std::vector<uint8_t> uuid);
    std::string cltSignedWriteCommand(uint16_t length, const uint8_t* value, std::vector<uint8_t> uuid);
    std::string srvWriteRsp(uint16_t length, const uint8_t* value, uint8_t uuidSize, const uint8_t* uuid);
    std::string prepareWriteReq(uint16_t length, const uint8_t* part);
    std::string cltPrepareWriteReq(uint16_t length, const uint8_t* part);
    std::string srvPrepareWriteRsp(uint16_t length, const uint8_t* part);
    void cltPrepareWriteCfm(const StackEvent& event, uint16_t* result);  // 0x1C
    void cltExecuteWriteCfm(const StackEvent& event, uint16_t* result);  // 0x1E

    const std::string& Name() const { return name; }

    AttTraceFormatter(const AttTraceFormatter&) = delete;
    AttTraceFormatter& operator=(const AttTraceFormatter&) = delete;

    // Pending result records, oldest first: appended by the response traces,
    // drained by the matching confirmation.
    std::deque<ResultRecord> resultRecords;
    uint16_t readAttributeHandle = 0;      // last Read Request
    uint16_t readBlobAttributeHandle = 0;  // last Read Blob Request
    std::vector<uint16_t> readMultipleAttributeHandle;  // last Read Multiple Request, in order
    uint16_t readMultipleNumberOfHandles = 0;

private:
    explicit AttTraceFormatter(std::string formatterName) : name(std::move(formatterName)) {}

    // "Error: <text>" (52/4), then the ATT error event into the stack's ATT
    // queue; a refused post logs "att_buffer.Write failed." (82/4).
    void PostError(const char* text);
    // Decodes through the CdbInterface of the name; true when it decoded.
    bool DecodeInto(std::size_t uuidLength, const uint8_t* uuid, uint16_t length, const uint8_t* value,
                    AttValueStruct* out);
    // True when event is an ATT record of op; otherwise one level-4 line.
    bool IsRecord(const StackEvent& event, uint8_t op, const char* method);
    // The text of the value, or "" after posting "AttValueToText failed.".
    std::string TextOrPost(const AttValueStruct& value);
    // The entries of a Read By Type (handleOctets 2) or Read By Group Type (4)
    // indication: each entry's value, after its handle octets, decoded as the
    // indication's type into a Record; those with a text are handed to
    // keep(record, entry octets, text, type, value length). False after
    // posting convertError (a type of neither 2 nor 16 octets, entries shorter
    // than their handles or past the block, a value that does not decode).
    template <typename Record, typename Keep>
    bool DecodeTypedEntries(const StackEvent& event, const char* convertError, std::size_t handleOctets,
                            Keep keep);
    // Splits a Read Multiple value by the fixed lengths of the handles' types
    // (client: the handle maps; server: lookup) and appends each value's text
    // to *text. False after posting a failure (its lines written, the exit
    // line included).
    bool SplitMultiple(bool client, const std::vector<uint16_t>& handles, const uint8_t* values, std::size_t total,
                       const UuidLookup& lookup, std::string* text);
    // The value's text as the write and read traces give it ("value{...}\n",
    // or "" for an empty text); nullopt after posting convertError when the
    // value does not decode as that type.
    std::optional<std::string> ValueText(const char* convertError, uint16_t length, const uint8_t* value,
                                         const std::vector<uint8_t>& uuid);
    // ValueText of a value read from a handle of that type; a handle whose
    // type the trace has not seen gives "" after posting kNoInformation.
    std::optional<std::string> ReadText(const char* convertError, uint16_t length, const uint8_t* value,
                                        const std::vector<uint8_t>& uuid);
    ~AttTraceFormatter() = default;  // formatters live for the process

    std::string name;
};
