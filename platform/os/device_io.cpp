// Device files over the handle table, and the device registry.
#include "platform/os/device_io.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/kernel_object.h"
#include "platform/os/library.h"

namespace os {

// ---- IoRequest -------------------------------------------------------------

IoRequest::IoRequest(Kind kind, uint32_t code, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, Handle event)
    : kind_(kind),
      code_(code),
      input_(input != nullptr ? std::vector<uint8_t>(static_cast<const uint8_t*>(input),
                                                     static_cast<const uint8_t*>(input) + inputSize)
                              : std::vector<uint8_t>()),
      output_(output),
      outputSize_(output != nullptr ? outputSize : 0),
      event_(event) {}

// Both completion calls end here and the first one wins: a later call returns false and touches
// neither the caller's buffer nor the stored result. This lets an abort race with the device's own
// completion.
bool IoRequest::Finish(uint32_t error, const uint8_t* output, uint32_t size, bool copy) {
    bool signal;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return false;
        finished_ = true;
        done_flag_.store(true, std::memory_order_release);
        // A completion that arrives while the call is still being issued does not set the event,
        // because the issuing call reports it through its own return value. Once EndIssue has
        // cleared issuing_, the completion sets the event.
        signal = !issuing_;
        error_ = error;
        if (copy) {
            // The copy is cut at the caller's buffer: 100 bytes completed into a 64-byte buffer
            // copy 64 and count 64, and the error code stays as given.
            uint32_t n = std::min(size, outputSize_);
            if (n > 0 && output != nullptr) std::memcpy(output_, output, n);
            count_ = output != nullptr ? n : 0;
        } else {
            count_ = size;
        }
    }
    done_.notify_all();
    // A closed event is no error here: the caller gave up waiting on it.
    if (signal && event_ != nullptr) SetEvent(event_);
    return true;
}

// Ends the issuing phase and returns true when the request is still pending. A request that has
// already finished keeps its event untouched.
bool IoRequest::EndIssue() {
    std::lock_guard lock(mutex_);
    issuing_ = false;
    if (finished_) return false;
    // Under the request's lock, so the completion's signal cannot come before this reset.
    if (event_ != nullptr) ResetEvent(event_);
    return true;
}

bool IoRequest::Complete(uint32_t error, const uint8_t* output, uint32_t size) {
    return Finish(error, output, size, true);
}

// Serves transfers that return no data, such as writes. A write has no output buffer, so Complete
// would cap its count at 0; this call stores the count as given and copies nothing.
bool IoRequest::CompleteWithCount(uint32_t error, uint32_t count) { return Finish(error, nullptr, count, false); }

// Reads the atomic flag without taking the request's lock. The flag goes up before error_ and
// count_ are stored, but under mutex_, so the values must be fetched through a locking call such
// as Result, which waits until they are in place.
bool IoRequest::Done() const { return done_flag_.load(std::memory_order_acquire); }

// Both outputs are written even when the request is unfinished; they are its outcome only when
// this returns true.
bool IoRequest::Result(uint32_t& error, uint32_t& count) const {
    std::lock_guard lock(mutex_);
    error = error_;
    count = count_;
    return finished_;
}

uint32_t IoRequest::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

uint32_t IoRequest::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

// False means only that the time ran out: the request stays pending and can still write to the
// caller's buffer. An infinite wait takes the branch without a deadline, and a request that is
// already finished returns at once.
bool IoRequest::Wait(uint32_t milliseconds) {
    std::unique_lock lock(mutex_);
    auto deadline = clock::Deadline(milliseconds);
    if (deadline == clock::SteadyPoint::max()) {
        done_.wait(lock, [&] { return finished_; });
        return true;
    }
    return done_.wait_until(lock, deadline, [&] { return finished_; });
}

namespace {

// ---- The registry ----------------------------------------------------------

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DeviceNode>> devices;
    Module provider = nullptr;  // loaded once, kept for the life of the process
    std::string checkedMap;     // the device map text last checked for ignored entries
};

// Allocated once and never deleted, so device lookups made during static destruction still find a
// live registry.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<uint64_t> g_nextFile{1};

// Accepts one to three digits from the given position to the end: "CSR12" passes from 3, while
// "CSR" and "CSR1234" fail. The position must not lie past the end, or the unsigned subtraction
// wraps; IsDeviceName checks the prefix first.
bool AllDigits(const std::string& text, size_t from) {
    size_t n = text.size() - from;
    if (n < 1 || n > 3) return false;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The device kind a name is mapped to in the device map, or empty.
std::string MappedSpec(const std::string& name) {
    const char* map = std::getenv(kDeviceMapVariable);
    if (map == nullptr) return {};
    std::string text(map);
    size_t start = 0;
    // With "CSR0=a;CSR1=b" and the name "CSR1", the first pass reads 0 to 6 and finds no match,
    // then start becomes 7 and the second pass returns "b". The first matching entry wins, and the
    // kind is everything after the first equals sign.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        size_t eq = entry.find('=');
        if (eq != std::string::npos && entry.substr(0, eq) == name) return entry.substr(eq + 1);
        start = end + 1;
    }
    return {};
}

// An entry of the device map as a warning shows it: control bytes as \xNN.
std::string Shown(const std::string& text) {
    std::string out;
    // The bytes are taken as unsigned so that values from 0x80 up give table indexes of 0 to 15: a
    // newline becomes \x0A. The cut at 80 bytes is made before escaping, so the shown text can be
    // longer than that.
    for (unsigned char c : text.substr(0, 80)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// One warning line on stderr for each entry of the device map that is
// ignored: no "NAME=kind" form, a name that is no device name, a name mapped
// already (the first entry holds), a kind the provider does not make. Each
// map text is checked once. Caller holds the registry mutex.
void WarnAboutIgnoredEntriesLocked(Registry& registry, const std::string& text) {
    if (text == registry.checkedMap) return;
    registry.checkedMap = text;
    using KindKnownFn = bool (*)(const char*);
    // Without the provider or its export, known stays null and no kind is reported as unknown; the
    // other checks still run.
    auto known = registry.provider != nullptr ? GetProc<KindKnownFn>(registry.provider, kDeviceKindKnownExport) : nullptr;
    std::vector<std::string> seen;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        std::string why;
        if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size()) {
            why = "not in the form NAME=kind";
        } else if (std::string name = entry.substr(0, eq); !IsDeviceName(name)) {
            why = "\"" + Shown(name) + "\" is not a device name (CSR<n> or BTWUSB-<n>)";
        } else if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            why = "\"" + name + "\" is mapped already";
        } else {
            // Noted before the kind is checked, so a second entry for the name counts as a
            // duplicate even when the first has an unknown kind. MappedSpec likewise stops at the
            // first entry for a name.
            seen.push_back(name);
            std::string kind = entry.substr(eq + 1);
            if (known != nullptr && !known(kind.c_str())) why = "unknown device kind \"" + Shown(kind) + "\"";
        }
        if (!why.empty()) {
            std::fprintf(stderr, "warning: device map entry \"%s\" ignored: %s\n", Shown(entry).c_str(), why.c_str());
        }
    }
}

// Makes the node of a mapped name through the provider module. Caller holds
// the registry mutex.
std::shared_ptr<DeviceNode> CreateMappedLocked(Registry& registry, const std::string& name) {
    const char* map = std::getenv(kDeviceMapVariable);
    if (map == nullptr || *map == '\0') return nullptr;
    // Loaded on the first lookup that needs the map. While the pointer is null, each further
    // lookup that gets here tries again.
    if (registry.provider == nullptr) registry.provider = LoadLibrary(kDeviceProviderModule);
    // Runs before the name is looked up, so a bad entry is reported even when the requested device
    // is not in the map.
    WarnAboutIgnoredEntriesLocked(registry, map);
    std::string spec = MappedSpec(name);
    if (spec.empty()) return nullptr;
    if (registry.provider == nullptr) return nullptr;
    auto create = GetProc<CreateDeviceFn>(registry.provider, kDeviceProviderExport);
    if (create == nullptr) return nullptr;
    // The shared pointer takes ownership of the node the provider returns. The registry mutex is
    // held and is not recursive, so the provider must not call the registry functions from here. A
    // null result is not stored, so the next lookup asks the provider again.
    std::shared_ptr<DeviceNode> node(create(name.c_str(), spec.c_str()));
    if (node) registry.devices[name] = node;
    return node;
}

// ---- Device files -----------------------------------------------------------

struct DeviceFile final : KernelObject {
    DeviceFile(std::shared_ptr<DeviceNode> n, uint64_t i) : node(std::move(n)), id(i) {}

    // Aborts every request in flight; true when the file is still open.
    void AbortAll() {
        std::vector<std::shared_ptr<IoRequest>> aborted;
        {
            std::lock_guard lock(mutex);
            // The list is taken out under the lock and the requests are completed after it is
            // released, so setting events and waking waiters never happens with the file's mutex
            // held here.
            aborted.swap(inFlight);
        }
        for (auto& request : aborted) request->Complete(kErrorOperationAborted);
    }

    // The order matters: closed is set first, so Track refuses new requests and none can enter the
    // list after AbortAll has emptied it. The node hears of the cancellation and then of the close
    // once the tracked requests are complete.
    void OnClose() override {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        AbortAll();
        node->Cancelled(id);
        node->Close(id);
    }

    // Aborts one request; false when it is not one of this file's.
    bool Abort(const std::shared_ptr<IoRequest>& request) {
        {
            std::lock_guard lock(mutex);
            auto it = std::find(inFlight.begin(), inFlight.end(), request);
            if (it == inFlight.end()) return false;
            inFlight.erase(it);
        }
        request->Complete(kErrorOperationAborted);
        return true;
    }

    // Drops a request that completed during its call (usually the newest).
    void Untrack(const std::shared_ptr<IoRequest>& request) {
        std::lock_guard lock(mutex);
        auto it = std::find(inFlight.rbegin(), inFlight.rend(), request);
        // A reverse iterator's base is one element further on, so it is advanced first: for the
        // last of two requests, next(it).base() is the forward iterator to that same request.
        if (it != inFlight.rend()) inFlight.erase(std::next(it).base());
    }

    // Adds a request to the in-flight list; false when the file was closed.
    bool Track(const std::shared_ptr<IoRequest>& request) {
        std::lock_guard lock(mutex);
        if (closed) return false;
        // Pending overlapped requests complete without passing through Untrack, so finished ones
        // are swept out here; otherwise the list would grow for as long as the file is open.
        inFlight.erase(std::remove_if(inFlight.begin(), inFlight.end(),
                                      [](const std::shared_ptr<IoRequest>& r) { return r->Done(); }),
                       inFlight.end());
        inFlight.push_back(request);
        return true;
    }

    const std::shared_ptr<DeviceNode> node;
    const uint64_t id;
    std::mutex mutex;
    bool closed = false;                                // guarded by mutex
    std::vector<std::shared_ptr<IoRequest>> inFlight;  // guarded by mutex
};

constexpr const char kDevicePrefix[] = "\\\\.\\";

// Issues a request and either reports its completion during the call or
// leaves it pending (overlapped), or waits for it.
bool Issue(Handle device, IoRequest::Kind kind, uint32_t code, const void* input, uint32_t inputSize, void* output,
           uint32_t outputSize, uint32_t* transferred, Overlapped* overlapped) {
    if (transferred != nullptr) *transferred = 0;
    auto file = LookupObjectAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    Handle event = overlapped != nullptr ? overlapped->event : nullptr;
    auto request = std::make_shared<IoRequest>(kind, code, input, inputSize, output, outputSize, event);
    // Stored before the request is submitted, so a thread woken by the event can already reach the
    // result through the Overlapped.
    if (overlapped != nullptr) overlapped->request = request;
    if (!file->Track(request)) {
        // EndIssue comes first so that the completion after it sets the event; in the other order
        // it would count as finished during the call and leave a waiter asleep.
        request->EndIssue();
        request->Complete(kErrorInvalidHandle);
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    // Called without the file's mutex, so the node may complete the request during the call. An
    // abort from another thread may also finish it first, and the node's own completion then
    // returns false.
    file->node->Submit(file->id, request);
    bool pending = request->EndIssue();
    if (overlapped == nullptr && pending) request->Wait(kInfinite);
    uint32_t error = kErrorSuccess;
    uint32_t count = 0;
    // Only an overlapped request can still be unfinished here, since a call without an Overlapped
    // has waited. One that completes just after EndIssue is reported as an immediate result.
    if (!request->Result(error, count)) {
        SetLastError(kErrorIoPending);
        return false;
    }
    file->Untrack(request);
    if (transferred != nullptr) *transferred = count;
    if (error != kErrorSuccess) {
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace

// ---- Registry functions ------------------------------------------------------

bool IsDeviceName(const std::string& name) {
    if (name.rfind("BTWUSB-", 0) == 0) return AllDigits(name, 7);
    if (name.rfind("CSR", 0) == 0) return AllDigits(name, 3);
    return false;
}

// An existing name is kept, not replaced, and gives false; that includes a name already created
// from the device map.
bool RegisterDevice(const std::string& name, std::shared_ptr<DeviceNode> node) {
    if (!node || !IsDeviceName(name)) return false;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.devices.emplace(name, std::move(node)).second;
}

// Open files hold their own reference to the node, so they keep working with it. A name that is
// still in the device map is created anew by the next FindDevice.
bool UnregisterDevice(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.devices.erase(name) > 0;
}

std::shared_ptr<DeviceNode> FindDevice(const std::string& name) {
    if (!IsDeviceName(name)) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.devices.find(name);
    // A registered node takes precedence over the device map, which is consulted only for names
    // not in the table.
    if (it != registry.devices.end()) return it->second;
    return CreateMappedLocked(registry, name);
}

// ---- I/O functions -------------------------------------------------------------

Handle CreateFile(const std::string& path, uint32_t access, uint32_t share, uint32_t creation, uint32_t /*flags*/) {
    const size_t prefix = sizeof(kDevicePrefix) - 1;
    if (creation != io::kOpenExisting || path.size() <= prefix || path.compare(0, prefix, kDevicePrefix) != 0) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    auto node = FindDevice(path.substr(prefix));
    if (!node) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    // Each open gets its own id, by which the node tells files apart; an open that fails still
    // uses one up.
    uint64_t id = g_nextFile.fetch_add(1);
    uint32_t error = node->Open(id, access, share);
    if (error != kErrorSuccess) {
        SetLastError(error);
        return nullptr;
    }
    Handle handle = RegisterObject(std::make_shared<DeviceFile>(node, id));
    if (handle == nullptr) {
        // The node was opened before the handle existed, so a failed registration has to undo that
        // open here.
        node->Close(id);
        SetLastError(kErrorInvalidParameter);
    }
    return handle;
}

bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, Overlapped* overlapped) {
    return Issue(device, IoRequest::Kind::kControl, code, input, inputSize, output, outputSize, returned, overlapped);
}

bool ReadFile(Handle device, void* buffer, uint32_t size, uint32_t* read, Overlapped* overlapped) {
    return Issue(device, IoRequest::Kind::kRead, 0, nullptr, 0, buffer, size, read, overlapped);
}

bool WriteFile(Handle device, const void* buffer, uint32_t size, uint32_t* written, Overlapped* overlapped) {
    return Issue(device, IoRequest::Kind::kWrite, 0, buffer, size, nullptr, 0, written, overlapped);
}

// The request is reached through the Overlapped alone, so the result can still be fetched after
// the device handle is closed. The Overlapped must not be used for a new call during the wait, as
// that would replace the request being waited on.
bool GetOverlappedResult(Handle /*device*/, Overlapped* overlapped, uint32_t* transferred, bool wait) {
    if (transferred != nullptr) *transferred = 0;
    if (overlapped == nullptr || !overlapped->request) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    IoRequest& request = *overlapped->request;
    if (wait) {
        request.Wait(kInfinite);
    } else if (!request.Done()) {
        SetLastError(io::kErrorIoIncomplete);
        return false;
    }
    uint32_t error = kErrorSuccess;
    uint32_t count = 0;
    request.Result(error, count);
    // The count is handed over before the error is checked, so a failed transfer still reports the
    // bytes it counted.
    if (transferred != nullptr) *transferred = count;
    if (error != kErrorSuccess) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool CancelIo(Handle device) {
    auto file = LookupObjectAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    file->AbortAll();
    file->node->Cancelled(file->id);
    return true;
}

bool CancelIoEx(Handle device, Overlapped* overlapped) {
    auto file = LookupObjectAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    // The request is looked up in this file's own list, so an Overlapped issued on another handle
    // gives the not-found error and leaves that request running.
    if (overlapped == nullptr || !overlapped->request || !file->Abort(overlapped->request)) {
        SetLastError(io::kErrorNotFound);
        return false;
    }
    // The node gets only the file's id, not the request; the aborted request is already complete
    // by this time.
    file->node->Cancelled(file->id);
    return true;
}

}  // namespace os
