// The result buffers the ATT handlers fill with a value a peer sent: a value
// alone (AttValueCapture) or a handle, its value and a status
// (AttHandleValueCapture). Their layouts match GATT_OctValue and
// GATT_HandleOctValue of the client results (valuetext/att_results.h), so a
// procedure may hand either.
//
// CopyCapture bounds every copy: at most the octets the length field names,
// the octets the event's block really holds and the 512 of the value field;
// the length stored is the length copied, and a cut value is logged.
//
// THREAD-SAFETY: plain values; the handlers fill them on the test-case thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/common/log_handler.h"
#include "valuetext/att_results.h"

namespace events {

inline constexpr std::size_t kCaptureOctets = 512;

}  // namespace events

struct AttValueCapture {
    uint8_t value[events::kCaptureOctets];
    uint16_t length;
};
static_assert(offsetof(AttValueCapture, value) == 0);
static_assert(offsetof(AttValueCapture, length) == 512);
static_assert(offsetof(GATT_OctValue, value) == offsetof(AttValueCapture, value));
static_assert(offsetof(GATT_OctValue, length) == offsetof(AttValueCapture, length));

struct AttHandleValueCapture {
    uint16_t handle;
    uint8_t value[events::kCaptureOctets];
    uint16_t length;
    uint16_t status;
};
static_assert(offsetof(AttHandleValueCapture, handle) == 0);
static_assert(offsetof(AttHandleValueCapture, value) == 2);
static_assert(offsetof(AttHandleValueCapture, length) == 514);
static_assert(offsetof(AttHandleValueCapture, status) == 516);
static_assert(sizeof(AttHandleValueCapture) == 518);
static_assert(offsetof(GATT_HandleOctValue, attributeHandle) == offsetof(AttHandleValueCapture, handle));
static_assert(offsetof(GATT_HandleOctValue, value) == offsetof(AttHandleValueCapture, value));
static_assert(offsetof(GATT_HandleOctValue, length) == offsetof(AttHandleValueCapture, length));
static_assert(offsetof(GATT_HandleOctValue, reserved) == offsetof(AttHandleValueCapture, status));

namespace events {

// The octets of a value whose length field says lengthField and whose block
// holds blockSize: never more than the block.
inline uint16_t UsableLength(uint16_t lengthField, std::size_t blockSize) {
    return static_cast<uint16_t>(std::min<std::size_t>(lengthField, blockSize));
}

// Copies min(length, 512) octets of value into the field and returns the
// number copied; a longer value is cut with a level-4 line naming the handler.
inline uint16_t CopyCapture(uint8_t* field, const uint8_t* value, uint16_t length, LogHandlerInterface* log,
                            const char* handler) {
    const uint16_t copied = static_cast<uint16_t>(std::min<std::size_t>(length, kCaptureOctets));
    if (copied < length && log != nullptr) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "%s - value of %d octets cut to %d.", handler,
                                    static_cast<int>(length), static_cast<int>(copied));
    }
    if (copied > 0 && value != nullptr) std::memcpy(field, value, copied);
    return value != nullptr ? copied : 0;
}

inline void StoreCapture(AttValueCapture& capture, const uint8_t* value, uint16_t length, LogHandlerInterface* log,
                         const char* handler) {
    capture.length = CopyCapture(capture.value, value, length, log, handler);
}

inline void StoreCapture(AttHandleValueCapture& capture, uint16_t handle, const uint8_t* value, uint16_t length,
                         LogHandlerInterface* log, const char* handler) {
    capture.handle = handle;
    capture.length = CopyCapture(capture.value, value, length, log, handler);
}

}  // namespace events
