// CBufferTemplate<T>: a locked first-in-first-out queue of event-record
// pointers with a data-ready event, the queue under every module event source
// of the plug-in (operator prompts, database errors) and of Common's
// error-event queue.
//
// The data-ready event is manual-reset, so a multi-handle wait does not
// consume it. Invariant, as seen under the lock: it is signalled whenever the
// queue holds a record, and clear after a read that found the queue empty or
// left it empty. A waiter that wakes on it and then reads finds a record unless
// another reader took it first.
//
// OWNERSHIP: T is a record pointer type. A successful Write hands the record to
// the queue; Read hands it to the reader, which releases it once handled
// (stack/event_records.h has the release helpers). When Write returns false
// the caller still owns the record. Destroying a queue frees its own storage
// but not the records still queued.
//
// THREAD-SAFETY: Write and Read may be called from any thread; each queue has
// its own mutex and no operation holds two queue locks.
#pragma once

#include <deque>
#include <mutex>

#include "platform/os/handle.h"

template <typename T>
class CBufferTemplate {
public:
    // An empty queue with a clear, manual-reset data-ready event.
    CBufferTemplate() : dataReady(/*manualReset=*/true, /*initialState=*/false) {}
    virtual ~CBufferTemplate() = default;

    CBufferTemplate(const CBufferTemplate&) = delete;
    CBufferTemplate& operator=(const CBufferTemplate&) = delete;

    // Appends the record that *event points to and sets data-ready; true.
    // A null argument or a null record is refused (false, nothing queued), as
    // is a record that cannot be stored for want of memory.
    bool Write(const T* event) {
        if (event == nullptr || *event == nullptr) return false;
        std::lock_guard<std::mutex> guard(lock);
        try {
            queue.push_back(*event);
        } catch (...) {
            return false;
        }
        dataReady.Set();
        return true;
    }

    // Takes the oldest record out into *out: true, or false when the queue is
    // empty (then *out is left unchanged). Clears data-ready whenever the queue
    // is empty afterwards, also when it was empty already. A null out is
    // refused (false) and takes nothing.
    bool Read(T* out) {
        if (out == nullptr) return false;
        std::lock_guard<std::mutex> guard(lock);
        bool result = false;
        if (!queue.empty()) {
            *out = queue.front();
            queue.pop_front();
            result = true;
        }
        if (queue.empty()) dataReady.Reset();
        return result;
    }

    // The data-ready event, for a wait array slot. Valid while the queue lives.
    os::Handle DataReadyHandle() const { return dataReady.handle(); }

protected:
    std::deque<T> queue;   // oldest at the front
    std::mutex lock;       // taken around every queue access
    os::Event dataReady;   // see the invariant above
};
