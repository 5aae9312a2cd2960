// ExpectedEvent and ExpectedEventList: what a test step waits for.
//
// A step makes one ExpectedEvent per event that would end it, sets moduleId,
// opCode and dataTag (usually the op code) and whatever filters and result
// buffer it needs, puts the records into an ExpectedEventList and hands the
// list to TestCaseHandler::waitForEvent. The wait compares every event with
// the records from head to tail (module id and op code only; the first match
// ends the wait); the dispatchers stamp returnType into every record and the
// handlers that serve a record's dataTag fill its result buffer.
//
// OWNERSHIP: the list does not own its records; the step keeps them (and
// their buffers) alive for the wait and deletes them afterwards.
// OwnedExpectedEvents is the owning form for waits inside the plug-in itself.
//
// THREAD-SAFETY: a list and its records belong to the waiting thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct ExpectedEvent {
    uint8_t moduleId = 0;
    uint8_t opCode = 0;
    // The Execute Write flags an execute-write watch (data tag 0x1D) expects.
    uint8_t executeWriteFlags = 0;
    uint16_t expectedHandle = 0;   // attribute handle filter; 0 = any handle
    uint16_t receivedHandle = 0;   // the handle a request carried (written by its handler)
    uint16_t expectedType = 0;     // attribute type filter (16-bit UUID); 0 = any
    uint8_t returnType = 0;        // stamped by every dispatcher (setReturnType)
    uint8_t dataTag = 0;           // which handler serves the record
    uint16_t channelId = 0;        // in/out: non-zero asks for the ATT channel of an indication
    void* resultBuffer = nullptr;  // caller-owned, filled by the handler of dataTag
    uint8_t holdResponse = 0;      // the step answers the matching request itself
    uint32_t mode = 0;             // carried for the procedures; not read by the wait
    // Octets of resultBuffer, where the copy into it is bounded by the caller
    // (the edit-box answer); 0 = not given.
    std::size_t resultBufferSize = 0;
};

class ExpectedEventList {
public:
    using const_iterator = std::vector<ExpectedEvent*>::const_iterator;

    void AddTail(ExpectedEvent* record) { records_.push_back(record); }
    // Forgets every record (they are not deleted).
    void RemoveAll() { records_.clear(); }
    int GetCount() const { return static_cast<int>(records_.size()); }
    bool IsEmpty() const { return records_.empty(); }
    // The first record, or null for an empty list.
    ExpectedEvent* GetHead() const { return records_.empty() ? nullptr : records_.front(); }

    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }

private:
    std::vector<ExpectedEvent*> records_;
};

// Records made and owned here, in a list for waitForEvent.
class OwnedExpectedEvents {
public:
    // Appends a record of (module, op code) served under dataTag, with an
    // optional result buffer of bufferSize octets; the record stays valid
    // while this object lives.
    ExpectedEvent* Add(uint8_t moduleId, uint8_t opCode, uint8_t dataTag, void* resultBuffer = nullptr,
                       std::size_t bufferSize = 0);
    ExpectedEventList* list() { return &list_; }

private:
    std::vector<std::unique_ptr<ExpectedEvent>> records_;
    ExpectedEventList list_;
};

inline ExpectedEvent* OwnedExpectedEvents::Add(uint8_t moduleId, uint8_t opCode, uint8_t dataTag,
                                               void* resultBuffer, std::size_t bufferSize) {
    auto record = std::make_unique<ExpectedEvent>();
    record->moduleId = moduleId;
    record->opCode = opCode;
    record->dataTag = dataTag;
    record->resultBuffer = resultBuffer;
    record->resultBufferSize = bufferSize;
    ExpectedEvent* pointer = record.get();
    records_.push_back(std::move(record));
    list_.AddTail(pointer);
    return pointer;
}
