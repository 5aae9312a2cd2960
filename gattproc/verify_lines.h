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

// The Bluetooth Base UUID 00000000-0000-1000-8000-00805F9B34FB, lowest octet
// first; a 16-bit value sits in octets 12-13 with octets 14-15 zero.
inline constexpr uint8_t kBaseUuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                          0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// True when uuid names the 16-bit type: a 16-bit UUID of that value, a
// 32-bit one equal to it widened, or a 128-bit one in Base-UUID form that
// carries it in octets 12-13. A vendor 128-bit UUID whose octets 12-13 (or
// first two octets) merely hold the value does not match.
inline bool NamesUuid16(const AttUuid& uuid, uint16_t value) {
    if (uuid.format == kUuidFormat16) return uuid.gatt_uuid16.uuid16 == value;
    if (uuid.format == kUuidFormat32) return uuid.gatt_uuid32.uuid32 == value;
    if (uuid.format != kUuidFormat128) return false;
    const uint8_t* octets = uuid.gatt_uuid128.uuid128;
    for (int i = 0; i < 16; ++i) {
        if (i == 12 || i == 13) continue;
        if (octets[i] != kBaseUuid[i]) return false;
    }
    return octets[12] == static_cast<uint8_t>(value) && octets[13] == static_cast<uint8_t>(value >> 8);
}

// True only for a 16-bit UUID of that value.
inline bool IsUuid16(const AttUuid& uuid, uint16_t value) {
    return uuid.format == kUuidFormat16 && uuid.gatt_uuid16.uuid16 == value;
}

// A display name for messages; a null name prints as nothing.
inline const char* NameText(const char* name) { return name != nullptr ? name : ""; }

}  // namespace gattproc::verify
