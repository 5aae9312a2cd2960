// CdbInterface: the database event queue of one suite, one object per suite
// name. The value codecs and the GATT database report their errors by writing
// db_event error records into it; the event wait of the running test case
// reads them (module DB, wait slots 8 and 9).
//
// OWNERSHIP: objects are made by GetInstance, kept in a process-wide
// registry and never destroyed; a pointer from GetInstance stays valid for the
// life of the process. Records follow the queue's rules (buffer_template.h).
//
// THREAD-SAFETY: GetInstance, the queue operations and the accessors may be
// called from any thread.
#pragma once

#include <string>

#include "platform/os/handle.h"
#include "stack/buffer_template.h"
#include "stack/event_records.h"

class CdbInterface : public CBufferTemplate<db_event*> {
public:
    // The object of that suite name, created with that name on first use;
    // never null.
    static CdbInterface* GetInstance(const std::string& name);

    // A queue with its extra event and the two wait handles. Objects are
    // normally made by GetInstance.
    explicit CdbInterface(const std::string& suiteName);
    ~CdbInterface() override = default;

    // Writes a database error event {5, 0xFF, text} into the queue; text must
    // be a constant. False when the record could not be made or queued (then
    // nothing is left behind).
    bool WriteErrorEvent(const char* text);

    // The extra event (automatic reset; nothing signals it): wait slot 8.
    os::Handle WaitHandle0() const { return waitHandle0; }
    // The queue's data-ready event: wait slot 9.
    os::Handle WaitHandle1() const { return waitHandle1; }
    const std::string& Name() const { return name; }

    // ---- Value codecs: defined in codecs/ ---------------------------------
#include "codecs/cdb_codec_methods.inc"
    // ---- end of value codecs -----------------------------------------------

private:
    os::Event extraEvent;
    os::Handle waitHandle0;
    os::Handle waitHandle1;
    std::string name;
};
