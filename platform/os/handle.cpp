// Events, the wait-any and the process-wide handle table.
//
// One mutex guards the table and the state of every event. A waiter puts its
// own condition variable on each event it waits for, so SetEvent wakes only
// the threads that wait for that event. Consumption of an automatic event
// happens under the mutex, so of two waiters only one sees a given signal.
#include "platform/os/handle.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/kernel_object.h"
#include "platform/os/test_controls.h"

namespace os {
namespace {

struct Waiter {
    std::condition_variable cv;
};

}  // namespace

struct EventObject final : KernelObject {
    EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    const bool manualReset;
    bool signalled;            // guarded by the table mutex
    bool closed = false;       // guarded by the table mutex
    std::vector<Waiter*> waiters;  // guarded by the table mutex
};

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle numbers step by 4 from a non-zero start and are never reused.
    uintptr_t next = 0x1000;
};

// Never destroyed: modules may close handles from their own exit code.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

thread_local uint32_t t_lastError = kErrorSuccess;

uintptr_t Key(Handle handle) { return reinterpret_cast<uintptr_t>(handle); }

// Caller holds the table mutex.
std::shared_ptr<KernelObject> FindLocked(Table& table, Handle handle) {
    if (handle == nullptr) return nullptr;
    auto it = table.objects.find(Key(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<EventObject> FindEventLocked(Table& table, Handle handle) {
    auto object = FindLocked(table, handle);
    if (!object) return nullptr;
    return std::dynamic_pointer_cast<EventObject>(object);
}

uint32_t Fail(uint32_t error) {
    t_lastError = error;
    return kWaitFailed;
}

}  // namespace

Handle RegisterObject(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    uintptr_t key = table.next;
    table.next += 4;
    table.objects.emplace(key, std::move(object));
    return reinterpret_cast<Handle>(key);
}

std::shared_ptr<KernelObject> LookupObject(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    return FindLocked(table, handle);
}

Handle CreateEvent(bool manualReset, bool initialState) {
    std::shared_ptr<EventObject> event;
    try {
        event = std::make_shared<EventObject>(manualReset, initialState);
        return RegisterObject(event);
    } catch (const std::bad_alloc&) {
        t_lastError = kErrorInvalidParameter;
        return nullptr;
    }
}

bool SetEvent(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto event = FindEventLocked(table, handle);
    if (!event) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    event->signalled = true;
    for (Waiter* waiter : event->waiters) waiter->cv.notify_one();
    return true;
}

bool ResetEvent(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto event = FindEventLocked(table, handle);
    if (!event) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    event->signalled = false;
    return true;
}

bool CloseHandle(Handle handle) {
    Table& table = TheTable();
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard lock(table.mutex);
        object = FindLocked(table, handle);
        if (!object) {
            t_lastError = kErrorInvalidHandle;
            return false;
        }
        table.objects.erase(Key(handle));
        if (auto* event = dynamic_cast<EventObject*>(object.get())) {
            // A wait on a closed event fails instead of hanging.
            event->closed = true;
            for (Waiter* waiter : event->waiters) waiter->cv.notify_one();
        }
    }
    object->OnClose();
    return true;
}

bool IsValidHandle(Handle handle) { return LookupObject(handle) != nullptr; }

uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    return WaitForMultipleObjects(1, &handle, milliseconds);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, uint32_t milliseconds) {
    if (count == 0 || count > kMaximumWaitObjects || handles == nullptr) return Fail(kErrorInvalidParameter);
    // The deadline is fixed before anything else, so the time-out counts from the call.
    const clock::SteadyPoint deadline = clock::Deadline(milliseconds);

    Table& table = TheTable();
    std::unique_lock lock(table.mutex);
    std::shared_ptr<EventObject> events[kMaximumWaitObjects];
    for (uint32_t i = 0; i < count; ++i) {
        events[i] = FindEventLocked(table, handles[i]);
        if (!events[i]) return Fail(kErrorInvalidHandle);
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            if (events[i] == events[j]) return Fail(kErrorInvalidParameter);
        }
    }

    Waiter waiter;
    bool registered = false;
    auto unregister = [&] {
        if (!registered) return;
        for (uint32_t i = 0; i < count; ++i) {
            auto& list = events[i]->waiters;
            list.erase(std::find(list.begin(), list.end(), &waiter));
        }
        registered = false;
    };

    for (;;) {
        for (uint32_t i = 0; i < count; ++i) {
            EventObject& event = *events[i];
            if (event.closed) {
                unregister();
                return Fail(kErrorInvalidHandle);
            }
            if (event.signalled) {
                if (!event.manualReset) event.signalled = false;
                unregister();
                return kWaitObject0 + i;
            }
        }
        if (milliseconds == 0) return kWaitTimeout;
        if (!registered) {
            for (uint32_t i = 0; i < count; ++i) events[i]->waiters.push_back(&waiter);
            registered = true;
        }
        if (deadline == clock::SteadyPoint::max()) {
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a signal that raced the time-out still counts.
            for (uint32_t i = 0; i < count; ++i) {
                EventObject& event = *events[i];
                if (!event.closed && event.signalled) {
                    if (!event.manualReset) event.signalled = false;
                    unregister();
                    return kWaitObject0 + i;
                }
            }
            unregister();
            return kWaitTimeout;
        }
    }
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

Event::Event(bool manualReset, bool initialState) : handle_(CreateEvent(manualReset, initialState)) {}
Event::~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
}
bool Event::Set() { return SetEvent(handle_); }
bool Event::Reset() { return ResetEvent(handle_); }
uint32_t Event::Wait(uint32_t milliseconds) { return WaitForSingleObject(handle_, milliseconds); }

}  // namespace os

namespace os::test {

size_t WaiterCount(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto event = FindEventLocked(table, handle);
    return event ? event->waiters.size() : 0;
}

}  // namespace os::test
