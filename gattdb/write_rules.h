// The per-characteristic write rules: for a 16-bit attribute type, what a
// write of the peer (or of a test procedure) does once the common checks of
// DatabaseHelper::Write passed. One row per type: the detail line logged
// before the rule runs, and the rule's kind. Types without a row take the
// default rule (the value updater the value's parser calls for).
//
// The control points keep no value: their rows of the control-point table
// compute the answer from the database's state.
#pragma once

#include <cstdint>
#include <span>

#include "gattdb/att_result_codes.h"

namespace gattdb {

enum class WriteRule : uint8_t {
    kReadOnly,             // 3, with the row's text logged at level 4
    kText,                 // UpdateGattTextString
    kFixed,                // UpdateGattOctetString
    kVariable,             // UpdateGattVariableLengthOctetString
    kAlertControlPoint,    // 0xA0 for a command above 6 (or none), else fixed
    kCgm,                  // fixed; with the check-sum switch on the last two octets are dropped
    kControlPoint,         // the control-point table; nothing stored
    kConfiguration,        // UpdateGattConfiguration (CCCD)
    kAppearance,           // UpdateGattInt
    kPrivacyFlag,          // UpdateGattPrivacyFlag
    kReconnectionAddress,  // UpdateGattRecconectAddr
    kPrefConnParams,       // UpdateGattPrefConectPara
    kMeasurementInterval,  // UpdateGattMeasurementInterval
    kHrControlPoint,       // UpdateHRcontrolPointType
};

struct WriteRuleRow {
    uint16_t uuid;
    WriteRule rule;
    const char* text;  // kReadOnly: the level-4 text; otherwise the level-8 label, or null
};

// What a control-point write answers, checked from the top down, a later
// check overriding an earlier one.
struct ControlPointRow {
    uint16_t uuid;
    AttResultCode busy;                // while a procedure is in progress; 0: no such check
    bool needsHandles;                 // second check: words 0-2 set (else: indications on)
    AttResultCode secondCode;          // when the second check fails
    bool checksAuthentication;         // 5 while not authenticated or forced insufficient
};

std::span<const WriteRuleRow> WriteRuleRows();
std::span<const ControlPointRow> ControlPointRows();
// The row of a 16-bit type, or null (default rule).
const WriteRuleRow* FindWriteRule(uint16_t uuid);
// The control-point row of a type, or null.
const ControlPointRow* FindControlPoint(uint16_t uuid);

}  // namespace gattdb
