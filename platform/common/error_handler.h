// CErrorHandler: the host library's error-event queue. The plug-in writes
// eh_event records into it (a user stop of the test case, security failures
// of the event handlers) and the event wait of the running test case reads
// them (module EH, wait slots 10 and 11).
//
// The queue is a CBufferTemplate<eh_event*>: first in, first out, with a
// manual-reset data-ready event that is set by every write and cleared by the
// read that finds the queue empty or leaves it empty. Beside it an extra
// automatic-reset event that nothing signals fills the even wait slot.
//
// OWNERSHIP: one process-wide object, made by the first GetInstance and never
// destroyed. Records follow the queue's rules (stack/buffer_template.h):
// the queue owns a record while it is queued, the reader releases what it
// reads (ReleaseEhEvent). CleanAtExit releases what is still queued.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include "platform/os/handle.h"
#include "stack/buffer_template.h"
#include "stack/event_records.h"

class CErrorHandler : public CBufferTemplate<eh_event*> {
public:
    // The one object; never null.
    static CErrorHandler* GetInstance();

    // Writes an error event {6 (EH), 0xFF, text}; text must be a constant.
    // False when the record could not be made or queued (nothing is left behind).
    bool WriteErrorEvent(const char* text);

    // The extra event (automatic reset; nothing signals it): wait slot 10.
    os::Handle WaitHandle0() const { return waitHandle0; }
    // The queue's data-ready event: wait slot 11.
    os::Handle WaitHandle1() const { return waitHandle1; }

    // Clean-up at the end of a session: releases every record still queued
    // (a stop posted while no test case ran does not reach the next session)
    // and clears both events. The object and its handles stay usable.
    void CleanAtExit();

private:
    CErrorHandler();
    ~CErrorHandler() override = default;

    os::Event extraEvent;
    os::Handle waitHandle0;
    os::Handle waitHandle1;
};
