// Kernel-object handles, events and waits.
//
// One process-wide table of objects lives in this shared library, so the
// plug-in, Common, the simulated stack and the test doubles all see the same
// events. A Handle is an opaque pointer; a null, closed or unknown Handle is
// detected and reported (kErrorInvalidHandle), never dereferenced.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <cstdint>

namespace os {

struct KernelObject;
using Handle = KernelObject*;

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Wait results, with the values the event wait's outcome table uses.
inline constexpr uint32_t kWaitObject0 = 0x00000000u;
inline constexpr uint32_t kWaitAbandoned0 = 0x00000080u;
inline constexpr uint32_t kWaitIoCompletion = 0x000000C0u;
inline constexpr uint32_t kWaitTimeout = 0x00000102u;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kMaximumWaitObjects = 64;

// Error codes reported through GetLastError().
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorDllInitFailed = 1114;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoPending = 997;

// Events. manualReset: stays signalled until ResetEvent; otherwise the one
// wait that reports it consumes the signal. Returns null only when out of memory.
Handle CreateEvent(bool manualReset, bool initialState);
bool SetEvent(Handle event);
bool ResetEvent(Handle event);
// Closes any handle of this table; false (kErrorInvalidHandle) for an unknown one.
bool CloseHandle(Handle handle);
// True while the handle names a live object.
bool IsValidHandle(Handle handle);

// Waits for one object. kWaitObject0, kWaitTimeout or kWaitFailed.
uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds);

// Wait-any over count handles: kWaitObject0 + i for the lowest signalled
// index i (only that object is consumed, and only if it is automatic-reset);
// kWaitTimeout when nothing was signalled before the time-out (0 polls,
// kInfinite never times out); kWaitFailed with GetLastError() set at once for
// a null, closed or unknown handle (kErrorInvalidHandle), a handle given twice
// or a count of 0 or above kMaximumWaitObjects (kErrorInvalidParameter).
// Closing an event that a wait is blocked on ends that wait with kWaitFailed
// (kErrorInvalidHandle) instead of leaving it blocked.
uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, uint32_t milliseconds);

// Thread-local last error, as set by the functions of this library.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// RAII event: the CEvent of the records and queues (unnamed, starts clear
// unless asked otherwise). Not copyable.
class Event {
public:
    explicit Event(bool manualReset, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool Set();
    bool Reset();
    // kWaitObject0 or kWaitTimeout.
    uint32_t Wait(uint32_t milliseconds);
    Handle handle() const { return handle_; }

private:
    Handle handle_;
};

}  // namespace os
