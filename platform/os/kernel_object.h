// The process-wide handle table, for the parts of this library that add
// their own kinds of handle (device files, timer queues).
//
// A Handle is a number drawn from a counter and never reused, so a stale or
// forged handle cannot reach another object: every use looks the number up in
// the table. The table owns its objects through shared_ptr; a lookup returns
// a shared_ptr, so an object stays alive while a caller uses it even if
// another thread closes its handle meanwhile.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <memory>

#include "platform/os/handle.h"

namespace os {

struct KernelObject {
    virtual ~KernelObject() = default;
    // Called once by CloseHandle after the handle has left the table, without
    // the table's lock held (so it may cancel I/O, set events, join threads).
    virtual void OnClose() {}
};

// Adds an object to the table and returns its new handle (null for a null object).
Handle RegisterObject(std::shared_ptr<KernelObject> object);
// The live object of a handle, or null (null, closed or unknown handle).
std::shared_ptr<KernelObject> LookupObject(Handle handle);

template <typename T>
std::shared_ptr<T> LookupObjectAs(Handle handle) {
    return std::dynamic_pointer_cast<T>(LookupObject(handle));
}

}  // namespace os
