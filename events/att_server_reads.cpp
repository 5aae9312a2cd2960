// The ATT server's read requests: Read, Read Blob and Read Multiple, answered
// from the local database into read buffers of fixed size (whatever MTU the
// stack reports) with the response and its trace text, or with
// ATT_srvErrorRsp. The waiting step's records get the value, the handle and
// the filter flag, and may hold the response back to answer it themselves.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/att_captures.h"
#include "events/att_server_support.h"
#include "runtime/db_interface.h"

namespace {

using namespace events::att_server;
namespace op = ::stack::att_op;

// Request fields.
constexpr std::size_t kBlobOffset = 8;
// Offsets 6 and 8 are kHandle and kBlobOffset in the single-handle requests; a Read Multiple event
// carries a count and a block of handles there instead.
constexpr std::size_t kHandleCount = 6;
constexpr std::size_t kHandleBlock = 8;

// Watch tags.
constexpr uint8_t kTagRead = 0x33;
// Both tags are compared with a record's dataTag, while a hold compares its opCode with an op::
// constant. A record that holds a Read therefore needs both to match; for Read Blob the opCode
// alone is enough.
constexpr uint8_t kTagReadBlob = 0x36;

// Read buffers hold any value the database can give, whatever MTU the stack
// reports (0 without a stack): 65536 octets, twice that for Read Multiple.
constexpr std::size_t kReadCapacity = 65536;
constexpr std::size_t kReadMultipleCapacity = 2 * kReadCapacity;

using events::Le16;

}  // namespace

// The database is read before the records are walked, and the walk runs even when the read failed.
// The error or the value goes out afterwards, unless a record held the answer.
void TestCaseHandler::attSrvReadIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadIndHandler()");
    if (event == nullptr) return;
    const uint16_t handle = event->U16(kHandle);
    std::vector<uint8_t> buffer(kReadCapacity);
    uint16_t length = 0;
    // This default stands when there is no database, so the request still ends in an error
    // response instead of silence.
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) result = server.database->Read(handle, &length, buffer.data(), buffer.size());
    // The length is 16 bits wide, at most 65535, so with 65536 octets the bound does not shorten
    // it; it matters once kReadCapacity is lowered.
    length = static_cast<uint16_t>(std::min<std::size_t>(length, buffer.size()));

    // Each ATT record with the tag replaces this before its handle is compared, so the buffer of
    // the last one walked goes to the formatter.
    void* watchBuffer = nullptr;
    const auto held = [](const ExpectedEvent& record) {
        return Holds(record, op::kSrvReadInd) ? WalkStep::kHold : WalkStep::kGoOn;
    };
    const bool answer = WalkHandleWatches(
        list, kTagRead, handle, filterFlag, [&](ExpectedEvent& record) { watchBuffer = record.resultBuffer; },
        [&](ExpectedEvent& record) {
            // A record that names no handle learns here which one was read. This comes before the
            // hold check, so a step that answers by itself also has the handle.
            record.receivedHandle = handle;
            return held(record);
        },
        [&](ExpectedEvent& record) {
            // In HOGP a matching record ends the walk without a hold check. Example: records
            // expect 0x0010 and 0x0012, and 0x0012 is read. The first sets the flag to 1; the
            // second sets it back to 0 in HOGP, while outside HOGP it stays 1.
            if (server.hogp) return TakeHogpHandle(server, record, handle, filterFlag);
            return held(record);
        });
    // A held request gets no answer from here, not even the error of a failed read.
    if (!answer) return;
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    const Uuid uuid = UuidOf(server.database, handle);
    const std::string text = server.trace->srvReadRsp(length, buffer.data(), static_cast<uint8_t>(uuid.size),
                                                      uuid.size != 0 ? uuid.octets : nullptr,
                                                      static_cast<AttValueStruct*>(watchBuffer));
    server.stack->ATT_srvReadRsp(length, buffer.data(), text.c_str());
}

// The loop is written out instead of using WalkHandleWatches because a hold has to be noticed on
// records that the walk's module and tag test would skip.
void TestCaseHandler::attSrvReadBlobIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadBlobIndHandler()");
    if (event == nullptr) return;
    const uint16_t handle = event->U16(kHandle);
    const uint16_t offset = event->U16(kBlobOffset);
    std::vector<uint8_t> buffer(kReadCapacity);
    uint16_t length = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadBlob(handle, offset, &length, buffer.data(), buffer.size());
    }
    length = static_cast<uint16_t>(std::min<std::size_t>(length, buffer.size()));

    void* watchBuffer = nullptr;
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (record == nullptr) continue;
            // Held by any record of the op, whatever its module and tag.
            if (Holds(*record, op::kSrvReadBlobInd)) return;
            if (!IsAtt(record) || record->dataTag != kTagReadBlob) continue;
            watchBuffer = record->resultBuffer;
            // A record without an expected handle contributes its buffer and nothing else; unlike
            // in the Read handler, its receivedHandle stays as it was.
            if (record->expectedHandle == 0) continue;
            if (record->expectedHandle != handle) {
                SetFilter(filterFlag, 1);
            } else if (server.hogp) {
                record->receivedHandle = handle;
                SetFilter(filterFlag, 0);
                // Leaving here also skips the hold check of the records further down the list.
                break;
            }
        }
    }
    if (result != QEL_ATT_RESULT_CODE_OK) {
        // With error checking disabled, a failed read walks the list again, now over ATT records
        // of any tag that name a handle, so a record of another request can set the filter flag
        // too. The error response is sent either way.
        if (server.stack->ATT_GetDisableErrorChecking() != 0 && list != nullptr) {
            for (ExpectedEvent* record : *list) {
                if (!IsAtt(record) || record->expectedHandle == 0) continue;
                if (record->expectedHandle != handle) {
                    SetFilter(filterFlag, 1);
                } else if (record->dataTag == kTagReadBlob && server.hogp) {
                    record->receivedHandle = handle;
                    SetFilter(filterFlag, 0);
                    break;
                }
            }
        }
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    // Reached after a successful read, so a failed one leaves the record's buffer unfilled. The
    // value is converted here because this response has no trace text.
    if (watchBuffer != nullptr) {
        const Uuid uuid = UuidOf(server.database, handle);
        CdbInterface::GetInstance(GetKey())->OctetToAttValueStruct(uuid.size, uuid.size != 0 ? uuid.octets : nullptr,
                                                                   length, buffer.data(),
                                                                   static_cast<AttValueStruct*>(watchBuffer));
    }
    server.stack->ATT_srvReadBlobRsp(length, buffer.data());
}

void TestCaseHandler::attSrvReadMultipleIndHandler(StackEvent* event) {
    Server server(*this, "attSrvReadMultipleIndHandler()");
    if (event == nullptr) return;
    // Must outlive the use of octets below and of the event handed to srvReadMultipleRsp, so it is
    // tied to the whole handler.
    const BlockRelease release(event, kHandleBlock);
    const uint8_t* octets = event->BlockData(kHandleBlock);
    // The smaller of the announced and the delivered count wins: a count of 5 with a block of 7
    // octets gives min(5, 7 / 2) = 3 handles, and the odd octet is ignored.
    const std::size_t count =
        std::min<std::size_t>(event->U16(kHandleCount), event->BlockSize(kHandleBlock) / sizeof(uint16_t));
    std::vector<uint16_t> handles(count);
    for (std::size_t i = 0; i < count; ++i) handles[i] = Le16(octets + 2 * i);
    std::vector<uint8_t> buffer(kReadMultipleCapacity);
    uint16_t total = 0;
    // Filled by ReadMultiple, since the request names several handles and the error response has
    // room for one. It stays 0 without a database.
    uint16_t handleInError = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadMultiple(handles.data(), static_cast<uint16_t>(count), &total, buffer.data(),
                                               buffer.size(), &handleInError);
    }
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handleInError, static_cast<uint16_t>(result));
        return;
    }
    total = static_cast<uint16_t>(std::min<std::size_t>(total, buffer.size()));
    // Not null here: without a database the result would still be Unlikely Error and the handler
    // would have returned above. The lambda below relies on that.
    AttServerDatabase* database = server.database;
    const std::string text = server.trace->srvReadMultipleRsp(
        *event, total, buffer.data(),
        [database](uint16_t handle, int* size, uint8_t* uuid) { return database->GetUUIDByHandle(handle, size, uuid); });
    server.stack->ATT_srvReadMultipleRsp(total, buffer.data(), text.c_str());
}
