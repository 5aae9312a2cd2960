// Shared pieces of the discover-and-verify steps: their entry and exit lines,
// the verification failure (a level-4 line, a "Fail: ..." line in the output
// window, FAIL) and the two UUID tests.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/att_uuid.h"
#include "gattproc/chci_support.h"
#include "gattproc/gattproc_log.h"
#include "runtime/test_case_table.h"

namespace gattproc::verify {

inline void Entry(const std::string& text) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "%s", text);
}
inline void Exit(const char* text) { Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "%s", text); }

// The line at level 4 in the category, then the output text; FAIL.
inline int Failure(const std::string& line, const std::string& output, int category = logcat::kProcedures) {
    Log()->AppSetting_WriteVroLog(category, kvlog::kError, "%s", line);
    OutputLine(output);
    return FAIL;
}

// True when uuid names the 16-bit type (IsUuidEqual): a 16-bit UUID of that
// value, or a 128-bit one whose 16-bit field (octets 12-13) carries it. A
// 128-bit UUID whose first two octets merely hold the value does not match.
inline bool NamesUuid16(const AttUuid& uuid, uint16_t value) {
    AttUuid wanted{};
    wanted.format = kUuidFormat16;
    wanted.gatt_uuid16.uuid16 = value;
    return IsUuidEqual(&wanted, &uuid);
}

// True only for a 16-bit UUID of that value.
inline bool IsUuid16(const AttUuid& uuid, uint16_t value) {
    return uuid.format == kUuidFormat16 && uuid.gatt_uuid16.uuid16 == value;
}

// A display name for messages; a null name prints as nothing.
inline const char* NameText(const char* name) { return name != nullptr ? name : ""; }

}  // namespace gattproc::verify
