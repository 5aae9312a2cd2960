// Device I/O: files opened on devices by name, with control requests, reads,
// writes and overlapped completion, and the registry of devices they open.
//
// A device is a DeviceNode registered under a device name. Only the names of
// the transport setting grammar exist: "CSR<n>" and "BTWUSB-<n>" (n of one to
// three decimal digits). CreateFile takes "\\.\" followed by such a name and
// nothing else: no file-system path ever resolves here.
//
// A registered name resolves to its node. An unregistered name may be listed
// in the device map (environment variable KV_DEVICE_MAP, "NAME=spec;..."):
// the node is then made by the device provider module "sim_devices.so" (a
// fixed name, never one taken from a setting) through its export
// KvCreateDevice, and registered.
//
// Requests: every request copies its input when it is issued; its output is
// written into the caller's buffer when it completes. With an Overlapped the
// call returns at once: true when the request completed during the call,
// otherwise false with GetLastError() kErrorIoPending, and the request's event
// is signalled at completion (the event is reset when the request is issued).
// Without an Overlapped the call waits for completion.
//
// Cancel: CancelIo and CloseHandle of a device handle complete every request
// of that handle still in flight with kErrorOperationAborted before they
// return; after that nothing is written into the callers' buffers. Requests
// on a closed handle fail at once with kErrorInvalidHandle.
//
// THREAD-SAFETY: every function may be called from any thread; a DeviceNode
// is called from the threads that issue requests and must lock its own state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/handle.h"

namespace os {

namespace io {
// CreateFile access, sharing, creation and flag values.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kFileShareRead = 0x1u;
inline constexpr uint32_t kFileShareWrite = 0x2u;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000u;

// Error codes that devices report.
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorNotFound = 1168;  // CancelIoEx: no such request in flight
}  // namespace io

// One request in flight. Made by the I/O calls, handed to the device, which
// completes it once (at once or later, from any thread).
class IoRequest {
public:
    enum class Kind { kControl, kRead, kWrite };

    IoRequest(Kind kind, uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
              Handle event);

    Kind kind() const { return kind_; }
    // The control code of a control request; 0 for reads and writes.
    uint32_t code() const { return code_; }
    // The input bytes (the data of a write), copied when the request was issued.
    const std::vector<uint8_t>& input() const { return input_; }
    // Room the caller gave for output.
    uint32_t outputSize() const { return outputSize_; }

    // Completes the request: at most outputSize() bytes of output are copied
    // into the caller's buffer and their number reported. False (and nothing
    // copied) when the request had already completed or was cancelled.
    bool Complete(uint32_t error, const uint8_t* output = nullptr, uint32_t size = 0);
    // Completes a request that has no output with a count of its own (a write
    // reports the bytes it took).
    bool CompleteWithCount(uint32_t error, uint32_t count);

    bool Done() const;
    // The result; meaningful once Done().
    uint32_t error() const;
    uint32_t count() const;
    // Both at once; false while not completed.
    bool Result(uint32_t& error, uint32_t& count) const;
    // Waits for completion; false on time-out (system ms).
    bool Wait(uint32_t milliseconds);

    // Called by the issuing call when it returns: true when the request is
    // still pending, after its event was reset for the completion to come.
    bool EndIssue();

private:
    bool Finish(uint32_t error, const uint8_t* output, uint32_t size, bool copy);

    const Kind kind_;
    const uint32_t code_;
    const std::vector<uint8_t> input_;
    void* const output_;
    const uint32_t outputSize_;
    const Handle event_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> done_flag_{false};  // finished_, readable without the lock
    // True while the call that issued the request runs: a completion then
    // needs no event, the call reports it directly.
    bool issuing_ = true;
    uint32_t error_ = kErrorSuccess;
    uint32_t count_ = 0;
};

// The request record of an overlapped call: the caller sets event (an event
// handle, see handle.h) and keeps the record and its buffers alive until the
// request completed or its handle was cancelled or closed.
struct Overlapped {
    Handle event = nullptr;
    std::shared_ptr<IoRequest> request;  // set by the call
};

// What a device does with the files opened on it. file is an id unique for
// every CreateFile on any device.
class DeviceNode {
public:
    virtual ~DeviceNode() = default;
    // kErrorSuccess to accept the open, or the error CreateFile reports.
    virtual uint32_t Open(uint64_t file, uint32_t access, uint32_t share) = 0;
    // A new request of an open file. The device completes it now or later;
    // a request that is already Done() (cancelled meanwhile) is dropped.
    virtual void Submit(uint64_t file, std::shared_ptr<IoRequest> request) = 0;
    // The file's requests in flight were all cancelled (CancelIo or close).
    virtual void Cancelled(uint64_t /*file*/) {}
    // The file was closed (after its requests were cancelled).
    virtual void Close(uint64_t file) = 0;
};

// True for "CSR<n>" and "BTWUSB-<n>" with n of one to three decimal digits.
bool IsDeviceName(const std::string& name);

// Registers a node under a device name; false for a name outside the
// grammar, a null node or a name already registered.
bool RegisterDevice(const std::string& name, std::shared_ptr<DeviceNode> node);
// Removes a name; handles opened on it keep working. False when unknown.
bool UnregisterDevice(const std::string& name);
// The node of a name (registered, or made from the device map), or null.
std::shared_ptr<DeviceNode> FindDevice(const std::string& name);

// The provider export the device map uses: a new node for a name and the
// device kind it is mapped to, or null when the kind is not understood.
using CreateDeviceFn = DeviceNode* (*)(const char* name, const char* spec);
inline constexpr const char* kDeviceProviderModule = "sim_devices.so";
inline constexpr const char* kDeviceProviderExport = "KvCreateDevice";
// The provider's bool(const char* kind): whether it makes devices of a kind.
// Entries of the map that are ignored (no NAME=kind form, no device name, a
// name mapped twice, a kind the provider does not make) give one warning
// line each on stderr, once per map text, when a name is first looked up.
inline constexpr const char* kDeviceKindKnownExport = "KvDeviceKindKnown";
inline constexpr const char* kDeviceMapVariable = "KV_DEVICE_MAP";

// Opens "\\.\NAME". Null on failure with GetLastError(): kErrorFileNotFound
// (not a device path, a name outside the grammar, no such device) or the
// device's own refusal (e.g. io::kErrorSharingViolation). creation must be
// io::kOpenExisting; flags may hold io::kFileFlagOverlapped.
Handle CreateFile(const std::string& path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);

// A control request. returned (may be null) receives the output count when
// the request completes during the call.
bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, Overlapped* overlapped);
bool ReadFile(Handle device, void* buffer, uint32_t size, uint32_t* read, Overlapped* overlapped);
bool WriteFile(Handle device, const void* buffer, uint32_t size, uint32_t* written, Overlapped* overlapped);

// The result of an overlapped request: true with the count when it completed
// without error; false with GetLastError() the request's error, or
// io::kErrorIoIncomplete when it has not completed and wait is false.
bool GetOverlappedResult(Handle device, Overlapped* overlapped, uint32_t* transferred, bool wait);

// Cancels every request of the handle still in flight (from any thread);
// they complete with kErrorOperationAborted before this returns.
bool CancelIo(Handle device);

// Cancels one overlapped request of the handle when it is still in flight; it
// completes with kErrorOperationAborted before this returns. The handle's
// other requests go on. False when the handle is unknown or the record holds
// no request of it.
bool CancelIoEx(Handle device, Overlapped* overlapped);

}  // namespace os
