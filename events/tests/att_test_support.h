// Support of the ATT handler tests: a scripted server database (results,
// entries and the values it gives, with the arguments it was asked with) and
// small helpers over the simulated stack's journal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "events/tests/events_fixture.h"
#include "gattdb/att_server_database.h"

namespace events_test {

// Answers every request with the result set for it (default 0x0100) and the
// entries or value given; records what it was asked.
class ScriptedDatabase : public AttServerDatabase {
public:
    // The database returns this code unchanged from every request except GetUUIDByHandle, and it
    // fills the outputs whatever the code is. A test can therefore pair an error result with
    // entries or a value that the handler should ignore.
    AttResultCode result = QEL_ATT_RESULT_CODE_OK;
    // The handle the call leaves in *start (0: as given) or reports in error.
    uint16_t leftStart = 0;
    // ReadMultiple and ExecuteWrite copy this out on every call, even with an OK result, so the
    // default 0 overwrites whatever the caller had put there.
    uint16_t handleInError = 0;
    uint8_t format = 1;
    // Reported as the entry length by ReadByType and ReadByGroupType. It is not worked out from
    // pairs or groups, so a test that fills those lists must set a length that fits them.
    uint16_t entryLength = 0;
    std::vector<FindInfoEntry> infos;
    std::vector<TypeValueEntry> ranges;
    std::vector<HandleValueEntry> pairs;
    std::vector<GroupValueEntry> groups;
    std::vector<uint8_t> value;  // Read, ReadBlob, ReadMultiple
    // Octets are handed out in the order stored here, and the vector's size becomes the reported
    // size: a two-octet entry reports 2.
    std::map<uint16_t, std::vector<uint8_t>> uuids;

    // What the last call got.
    int calls = 0;
    // An asked field changes only in the calls that take that argument. After another kind of
    // request it still holds the older value, so check calls as well when a test sends more than
    // one request.
    uint16_t askedHandle = 0;
    uint16_t askedLength = 0;
    uint16_t askedCount = 0;
    std::vector<uint8_t> askedValue;
    std::vector<uint16_t> askedHandles;
    uint8_t askedTypeSize = 0;
    std::size_t askedCapacity = 0;

    // The list is replaced, not appended to, so entries the caller already had in it are lost. The
    // end of the range is ignored: infos comes back whole even if it lies outside the handles
    // asked for.
    AttResultCode FindInformation(uint16_t* start, uint16_t, uint8_t* outFormat,
                                  std::vector<FindInfoEntry>* list) override {
        ++calls;
        Leave(start);
        *outFormat = format;
        *list = infos;
        return result;
    }
    // Records the value searched for, but neither the handle range nor the attribute type.
    AttResultCode FindByTypeValue(uint16_t* start, uint16_t, uint16_t, const uint8_t* v, uint16_t length,
                                  std::vector<TypeValueEntry>* list) override {
        ++calls;
        Keep(v, length);
        Leave(start);
        *list = ranges;
        return result;
    }
    // Of the requested type just its size is recorded, so a test can tell a short UUID from a long
    // one but cannot check the UUID itself.
    AttResultCode ReadByType(uint16_t* start, uint16_t, uint16_t* pairLength, const uint8_t*, uint8_t typeSize,
                             std::vector<HandleValueEntry>* list) override {
        ++calls;
        askedTypeSize = typeSize;
        Leave(start);
        *pairLength = entryLength;
        *list = pairs;
        return result;
    }
    AttResultCode ReadByGroupType(uint16_t* start, uint16_t, uint16_t* length, const uint8_t*, uint8_t typeSize,
                                  std::vector<GroupValueEntry>* list) override {
        ++calls;
        askedTypeSize = typeSize;
        Leave(start);
        *length = entryLength;
        *list = groups;
        return result;
    }
    AttResultCode Read(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) override {
        ++calls;
        askedHandle = handle;
        return Give(length, buffer, capacity);
    }
    // The second argument is ignored and value is given from its first octet. To play a partial
    // read, set value to just the part that should come back.
    AttResultCode ReadBlob(uint16_t handle, uint16_t, uint16_t* length, uint8_t* buffer,
                           std::size_t capacity) override {
        ++calls;
        askedHandle = handle;
        return Give(length, buffer, capacity);
    }
    AttResultCode ReadMultiple(const uint16_t* handles, uint16_t count, uint16_t* total, uint8_t* buffer,
                               std::size_t capacity, uint16_t* inError) override {
        ++calls;
        // The handles are copied because the caller's array need not outlive the call; a count of
        // 0 leaves askedHandles empty.
        askedHandles.assign(handles, handles + count);
        askedCount = count;
        *inError = handleInError;
        return Give(total, buffer, capacity);
    }
    AttResultCode Write(uint16_t handle, const uint8_t* v, uint16_t length, uint16_t, uint8_t) override {
        ++calls;
        askedHandle = handle;
        Keep(v, length);
        return result;
    }
    AttResultCode SignedWriteCommand(uint16_t handle, const uint8_t* v, uint16_t length, uint16_t) override {
        ++calls;
        askedHandle = handle;
        Keep(v, length);
        return result;
    }
    // The length comes before the octets here, the other way round from Write and
    // SignedWriteCommand.
    AttResultCode PrepareWrite(uint16_t handle, uint16_t, uint16_t length, const uint8_t* v) override {
        ++calls;
        askedHandle = handle;
        Keep(v, length);
        return result;
    }
    AttResultCode ExecuteWrite(uint8_t, uint16_t* inError) override {
        ++calls;
        *inError = handleInError;
        return result;
    }
    // Lookups are not counted in calls and ignore result. An unknown handle gives false and leaves
    // size and uuid untouched. No capacity is passed, so the caller's buffer must have room for as
    // many octets as the test stored.
    bool GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) override {
        auto found = uuids.find(handle);
        if (found == uuids.end()) return false;
        *size = static_cast<int>(found->second.size());
        std::memcpy(uuid, found->second.data(), found->second.size());
        return true;
    }

private:
    void Leave(uint16_t* start) {
        if (leftStart != 0) *start = leftStart;
    }
    void Keep(const uint8_t* v, uint16_t length) {
        // The length is recorded even when v is null, so a null value with a nonzero length shows
        // up as askedLength set and askedValue empty.
        askedLength = length;
        if (v != nullptr) askedValue.assign(v, v + length);
        else askedValue.clear();
    }
    AttResultCode Give(uint16_t* length, uint8_t* buffer, std::size_t capacity) {
        askedCapacity = capacity;
        // Cuts the value to the caller's buffer: 30 octets with a capacity of 22 copy 22 and
        // report 22. With nothing to copy, memcpy is skipped, so an empty value or a zero capacity
        // never touches buffer.
        const std::size_t n = std::min(value.size(), capacity);
        if (n > 0) std::memcpy(buffer, value.data(), n);
        *length = static_cast<uint16_t>(n);
        return result;
    }
};

// Lets a test write octets as a braced list where a vector is compared; the return converts
// through the vector's initializer-list constructor.
inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> octets) { return octets; }

// The octets the journal kept for argument arg of the call.
inline std::vector<uint8_t> ArgOctets(const sim::SimCall& call, std::size_t arg) {
    // An argument without octets gives an empty vector, the same as one with zero octets. An index
    // past the last argument throws from at().
    return call.args.at(arg).octets.value_or(std::vector<uint8_t>());
}

// The ATT server response exports the handlers may call.
inline constexpr const char* kResponseExports[] = {
    "ATT_srvErrorRsp",     "ATT_srvFindInfoRsp",     "ATT_srvFindByTypeValueRsp", "ATT_srvReadByTypeRsp",
    "ATT_srvReadByGroupTypeRsp", "ATT_srvReadRsp",   "ATT_srvReadBlobRsp",        "ATT_srvReadMultipleRsp",
    "ATT_srvWriteRsp",     "ATT_srvPrepareWriteRsp", "ATT_srvExecuteWriteRsp",    "ATT_srvExchangeMtuRsp",
};

// The names of the response calls, in call order.
inline std::vector<std::string> Responses(const sim::SimStackControl& control) {
    std::vector<std::string> names;
    // Calls that are not responses are skipped, so an empty result means that the handler sent no
    // answer. The export names are all different, so a call is added at most once.
    for (const sim::SimCall& call : control.Journal()) {
        for (const char* name : kResponseExports)
            if (call.name == name) names.push_back(call.name);
    }
    return names;
}

}  // namespace events_test
