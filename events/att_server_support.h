// What the ATT server request handlers share (att_server_discovery.cpp,
// att_server_reads.cpp, att_server_writes.cpp): the request fields they all
// read, the handler's frame (`Server`), the block release, the bounded value
// of a request, the UUID of an attribute, and the walk over the watch records
// that await a handle.
//
// Peer input is bounded: a length or count field never reaches past its
// block, captures take at most 512 octets, read buffers are of fixed size
// whatever MTU the stack reports, and an 8-bit response count never carries
// more than 255 entries.
#pragma once

#include <cstdint>
#include <string>

#include "events/event_results.h"
#include "events/event_state.h"
#include "events/expected_event.h"
#include "events/handler_support.h"
#include "gattdb/att_server_database.h"
#include "platform/common/log_handler.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/att_trace_formatter.h"

namespace events::att_server {

// Request fields every family reads.
inline constexpr std::size_t kLcid = 4;
inline constexpr std::size_t kStart = 6;
inline constexpr std::size_t kEnd = 8;
inline constexpr std::size_t kHandle = 6;

inline constexpr const char* kHogpKey = "HOGP";

// What every request handler uses.
struct Server {
    Server(TestCaseHandler& handler, const char* handlerName)
        : log(handler.Events().log),
          lines(log, handlerName),
          stack(CStackInterface::GetInstance(handler.GetKey())),
          trace(AttTraceFormatter::GetInstance(handler.GetKey())),
          database(handler.GetAttServerDatabase()),
          hogp(handler.GetKey() == kHogpKey) {}

    LogHandlerInterface* log;
    events::HandlerLines lines;
    CStackInterface* stack;
    AttTraceFormatter* trace;
    AttServerDatabase* database;
    bool hogp;
};

// Drops the request's block when the handler returns, on every path.
class BlockRelease {
public:
    BlockRelease(StackEvent* event, std::size_t offset) : event_(event), offset_(offset) {}
    ~BlockRelease() {
        if (event_ != nullptr) event_->ReleaseBlock(offset_);
    }
    BlockRelease(const BlockRelease&) = delete;
    BlockRelease& operator=(const BlockRelease&) = delete;

private:
    StackEvent* event_;
    std::size_t offset_;
};

inline bool IsAtt(const ExpectedEvent* record) { return record != nullptr && record->moduleId == kModuleAtt; }

inline bool Holds(const ExpectedEvent& record, uint8_t opCode) {
    return record.opCode == opCode && record.holdResponse != 0;
}

inline void SetFilter(uint8_t* filterFlag, uint8_t value) {
    if (filterFlag != nullptr) *filterFlag = value;
}

// The value block of a request with its usable length.
struct Value {
    const uint8_t* octets;
    uint16_t length;
};
inline Value RequestValue(const StackEvent& event, std::size_t lengthOffset, std::size_t blockOffset) {
    return {event.BlockData(blockOffset),
            events::UsableLength(event.U16(lengthOffset), event.BlockSize(blockOffset))};
}

// The UUID of an attribute, from the database; size 0 when unknown.
struct Uuid {
    int size = 0;
    uint8_t octets[16] = {};
};
inline Uuid UuidOf(AttServerDatabase* database, uint16_t handle) {
    Uuid uuid;
    if (database == nullptr || !database->GetUUIDByHandle(handle, &uuid.size, uuid.octets)) uuid.size = 0;
    if (uuid.size != 2 && uuid.size != 16) uuid.size = 0;
    return uuid;
}

// How a walk over the watch records goes on after a record.
enum class WalkStep {
    kGoOn,  // to the next record
    kStop,  // the walk ends; the handler answers
    kHold,  // the walk ends; the handler returns without an answer (held)
};

// The walk of the requests that name one handle, over the list's ATT records
// of the tag, in list order: each(record) first; then a record that expects no
// handle gets anyHandle(record), one that expects another handle sets the
// filter flag to 1, and one that expects this handle gets sameHandle(record).
// False when a step said kHold: the handler then returns at once.
template <typename Each, typename AnyHandle, typename SameHandle>
bool WalkHandleWatches(ExpectedEventList* list, uint8_t tag, uint16_t handle, uint8_t* filterFlag, Each each,
                       AnyHandle anyHandle, SameHandle sameHandle) {
    if (list == nullptr) return true;
    for (ExpectedEvent* record : *list) {
        if (!IsAtt(record) || record->dataTag != tag) continue;
        each(*record);
        WalkStep step = WalkStep::kGoOn;
        if (record->expectedHandle == 0) {
            step = anyHandle(*record);
        } else if (record->expectedHandle != handle) {
            SetFilter(filterFlag, 1);
        } else {
            step = sameHandle(*record);
        }
        if (step == WalkStep::kHold) return false;
        if (step == WalkStep::kStop) break;
    }
    return true;
}

// A step for the records that expect no handle: nothing to do.
inline WalkStep GoOn(ExpectedEvent&) { return WalkStep::kGoOn; }

// The HOGP suite's step at a record that expects the request's handle: the
// record takes the handle, the filter flag is cleared and the walk ends.
// Outside HOGP the walk goes on.
inline WalkStep TakeHogpHandle(const Server& server, ExpectedEvent& record, uint16_t handle, uint8_t* filterFlag) {
    if (!server.hogp) return WalkStep::kGoOn;
    record.receivedHandle = handle;
    SetFilter(filterFlag, 0);
    return WalkStep::kStop;
}

}  // namespace events::att_server
