// The results of every database request (AttResultCode): 0x0100 for
// success, otherwise the ATT error code or the profile error code the
// response carries. Callers compare with QEL_ATT_RESULT_CODE_OK and answer a
// failure with an error response holding the code.
#pragma once

#include <cstdint>

using AttResultCode = int;

inline constexpr AttResultCode QEL_ATT_RESULT_CODE_OK = 0x0100;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INVALID_HANDLE = 0x01;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_READ_NOT_PERMITTED = 0x02;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_WRITE_NOT_PERMITTED = 0x03;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHENTICATION = 0x05;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INVALID_OFFSET = 0x07;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INSUFFICIENT_AUTHORIZATION = 0x08;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PREPARE_QUEUE_FULL = 0x09;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND = 0x0A;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INSUFFICIENT_ENCRYPTION_KEY_SIZE = 0x0C;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INVALID_ATTRIBUTE_VALUE_LENGTH = 0x0D;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_UNLIKELY_ERROR = 0x0E;
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_INSUFFICIENT_ENCRYPTION = 0x0F;

// Profile codes of the per-characteristic write rules.
// Current Time not writable; Heart Rate Control Point value other than 1;
// Record Access or SC Control Point written while a procedure is in progress.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0x80 = 0x80;
// Record Access Control Point without its three handles; SC Control Point
// while its indications are off.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0x81 = 0x81;
// Alert Notification Control Point command above 6.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0xA0 = 0xA0;
// PLX, CGM Specific Ops, Cycling Power or LN Control Point while its indications are off.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0xFD = 0xFD;
// Cycling Power or LN Control Point while a procedure is in progress.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0xFE = 0xFE;
// Measurement Interval outside its Valid Range.
inline constexpr AttResultCode QEL_ATT_RESULT_CODE_PROFILE_0xFF = 0xFF;
