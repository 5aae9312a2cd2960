// AttServerDatabase: what the ATT server request handlers ask of the local
// database, one member per request in the request's argument order. The
// loaded DatabaseHelper implements it; tests of the handlers install a
// scripted one (TestCaseHandler::GetAttServerDatabase).
//
// Entries point into the database (UUID and value octets of the stored
// attribute) and stay valid until the database changes. Copies go into the
// caller's buffer, never more than its capacity. Results: AttResultCode
// (att_result_codes.h).
//
// THREAD-SAFETY: as the implementation says (DatabaseHelper: any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gattdb/att_result_codes.h"

// Find Information: a handle and its type (2 octets for format 1, 16 for format 2, little-endian).
struct FindInfoEntry {
    uint16_t handle;
    const uint8_t* uuid;
};
// Find By Type Value: a found handle and the end handle of its group.
struct TypeValueEntry {
    uint16_t handle;
    uint16_t groupEnd;
};
// Read By Type: a handle and its value.
struct HandleValueEntry {
    uint16_t handle;
    const uint8_t* value;
};
// Read By Group Type: a group's start and end handle and the start's value.
struct GroupValueEntry {
    uint16_t start;
    uint16_t end;
    const uint8_t* value;
};

class AttServerDatabase {
public:
    virtual ~AttServerDatabase() = default;

    // *start is read (and left as given); format 1 (16-bit UUIDs) or 2 (128-bit).
    virtual AttResultCode FindInformation(uint16_t* start, uint16_t end, uint8_t* format,
                                          std::vector<FindInfoEntry>* list) = 0;
    // On an error *start holds the handle to report.
    virtual AttResultCode FindByTypeValue(uint16_t* start, uint16_t end, uint16_t type, const uint8_t* value,
                                          uint16_t length, std::vector<TypeValueEntry>* list) = 0;
    // *pairLength = value length + 2; typeSize 2 or 16. On an error *start
    // names the attribute in error.
    virtual AttResultCode ReadByType(uint16_t* start, uint16_t end, uint16_t* pairLength, const uint8_t* type,
                                     uint8_t typeSize, std::vector<HandleValueEntry>* list) = 0;
    // *entryLength = value length + 4; typeSize 2 or 16.
    virtual AttResultCode ReadByGroupType(uint16_t* start, uint16_t end, uint16_t* entryLength, const uint8_t* type,
                                          uint8_t typeSize, std::vector<GroupValueEntry>* list) = 0;
    virtual AttResultCode Read(uint16_t handle, uint16_t* length, uint8_t* buffer, std::size_t capacity) = 0;
    virtual AttResultCode ReadBlob(uint16_t handle, uint16_t offset, uint16_t* length, uint8_t* buffer,
                                   std::size_t capacity) = 0;
    // *total (set to 0 by the caller) grows by each value; on an error
    // *handleInError names the handle that failed.
    virtual AttResultCode ReadMultiple(const uint16_t* handles, uint16_t count, uint16_t* total, uint8_t* buffer,
                                       std::size_t capacity, uint16_t* handleInError) = 0;
    // fixedLength 1: the value keeps its length; 0: it may change.
    virtual AttResultCode Write(uint16_t handle, const uint8_t* value, uint16_t length, uint16_t offset,
                                uint8_t fixedLength) = 0;
    // stackResult: the stack's signature check (0x0100 when it passed).
    virtual AttResultCode SignedWriteCommand(uint16_t handle, const uint8_t* value, uint16_t length,
                                             uint16_t stackResult) = 0;
    virtual AttResultCode PrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* value) = 0;
    // flags 1 writes the queued parts, 0 drops them.
    virtual AttResultCode ExecuteWrite(uint8_t flags, uint16_t* handleInError) = 0;
    // *size 2 or 16 and the type's octets (uuid holds 16); false when the
    // handle is absent (size untouched).
    virtual bool GetUUIDByHandle(uint16_t handle, int* size, uint8_t* uuid) = 0;
};
