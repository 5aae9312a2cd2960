// AttTraceFormatter: the per-name object that turns decoded attribute values
// into display text (AttValueToText and the formatters it picks by UUID) and
// keeps what the ATT trace of a client procedure needs between its request,
// responses and confirmation.
//
// Registry: GetInstance makes a formatter per name on first use; formatters
// are never destroyed. GetInstance writes no log line and never returns null.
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
#include <string>
#include <variant>
#include <vector>

#include "codecs/att_value_struct.h"
#include "valuetext/att_results.h"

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
    // "Date Time = 0x" and the 7 octets of a Date Time value, last first.
    void GetDateTimeText(const uint8_t* dateTime, std::string* text);
    // The generic text of a value in octet form: "Field Name = %s,Field Type
    // = %s" with its two texts; *text is left as passed when the value holds
    // no field name. A value decoded into a layout of its own (no octet form)
    // gets the generic "Default Value" / "OctetString" text.
    void GetValueFieldText(const AttValueStruct* value, std::string* text);
    // "Future Charcteristic".
    void GetFutureCharacteristic(std::string* text);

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
    ~AttTraceFormatter() = default;  // formatters live for the process

    std::string name;
};
