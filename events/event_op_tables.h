// The op-code tables of the stack-queue modules: one row per known op code
// with its name text (the dispatcher's name line), the level of that line and
// the action cell (null: nothing beyond the name line). A dispatcher knows an
// op code exactly when its table has a row for it; the error rows (op 0xFF,
// 0xFE for SEC_LE) take the error path.
//
// THREAD-SAFETY: constant data.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/test_case_handler.h"
#include "stack/stack_defs.h"
#include "stack/stack_records.h"

struct EventOpRow {
    uint8_t opCode;
    uint8_t module;      // module id of the events of this op code (SEC_LE or SEC for the SEC queue)
    const char* name;
    int nameLevel;       // level of the name line
    TestCaseHandler::EventCell cell;
};

struct TestCaseHandler::CellArgs {
    StackEvent& event;
    ExpectedEventList* list;
    uint8_t* filterFlag;                  // ATT only; null for the other modules
    const ::stack::TextTable* statusTable;  // HCI only: the stack's status texts, may be null
};

namespace events {

std::span<const EventOpRow> HciOpRows();
std::span<const EventOpRow> AttOpRows();
std::span<const EventOpRow> SecOpRows();
std::span<const EventOpRow> SdapOpRows();
std::span<const EventOpRow> L2capOpRows();

// The row of the op code, or null.
const EventOpRow* FindOpRow(std::span<const EventOpRow> rows, uint8_t opCode);
// True for the error op codes (0xFF, and 0xFE of SEC_LE).
inline bool IsErrorOpCode(uint8_t opCode) { return opCode == kOpError || opCode == kOpErrorSecLe; }

}  // namespace events
