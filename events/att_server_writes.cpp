// The ATT server's write requests: Write, Prepare Write, Execute Write, Write
// Command and Signed Write Command, written into the local database and
// answered with the response and its trace text, or with ATT_srvErrorRsp (the
// commands, which get no answer, end the running wait with an error event
// instead). The waiting step's records get the written value, its handle, the
// request's status and the filter flag, and may hold the response back. A
// write of the Service Changed CCCD rewrites DeviceInfo.txt.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/att_captures.h"
#include "events/att_server_support.h"
#include "events/device_info_file.h"
#include "events/state_files.h"
#include "valuetext/att_results.h"

namespace {

using namespace events::att_server;
namespace op = ::stack::att_op;

// Request fields.
constexpr std::size_t kWriteLength = 8;
constexpr std::size_t kWriteValue = 12;
constexpr std::size_t kPartOffset = 8;
// Offset 8 holds the length in a write but the part's offset in a Prepare Write, whose length
// follows at 10. Both have their block at 12.
constexpr std::size_t kPartLength = 10;
constexpr std::size_t kPartBlock = 12;
constexpr std::size_t kExecuteFlags = 6;
// Read by the signed command alone: it is passed to the database and also stored as the status of
// the capture.
constexpr std::size_t kSignatureResult = 16;

// Watch tags.
constexpr uint8_t kTagPreparedPart = 0x38;

// Compared with the whole 16-bit value, not as a bit mask, so a written 0x0003 counts as off.
constexpr uint16_t kServiceChangedOn = 0x0002;
constexpr uint16_t kErrorDeviceInfo = 0x11;

using events::Le16;

// A write the awaited record captures: handle and octets, and the status the
// request ended with (the database's result, or the signature check).
void CaptureWrite(const ExpectedEvent& record, uint16_t handle, const Value& value, uint16_t status,
                  LogHandlerInterface* log, const char* handler) {
    // A record without a buffer may still filter or hold; it just captures nothing.
    if (record.resultBuffer == nullptr) return;
    // resultBuffer is untyped and the cast checks nothing, so a step that waits with one of the
    // write tags must supply an AttHandleValueCapture.
    auto* capture = static_cast<AttHandleValueCapture*>(record.resultBuffer);
    events::StoreCapture(*capture, handle, value.octets, value.length, log, handler);
    capture->status = status;
}

// The ATT error record that ends the running wait, into the stack's ATT queue.
void PostAttError(CStackInterface* stack, LogHandlerInterface* log, const char* text) {
    StackEvent* event = MakeStackErrorEvent(kModuleAtt, text);
    // A nonzero return means the queue has taken the event, which must then not be released here.
    // In the other cases ownership stays with this function.
    if (event != nullptr && stack->ATT_WriteBuffer(&event) != 0) return;
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "att_buffer.Write failed.");
    // Reached when the queue refused the event; without this it would leak. The check covers the
    // case where no event could be made, which shares the log line above.
    if (event != nullptr) ReleaseStackEvent(event);
}

// The request's value written into the database; Unlikely Error without one.
AttResultCode WriteValue(const Server& server, uint16_t handle, const Value& value) {
    if (server.database == nullptr) return QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    return server.database->Write(handle, value.octets, value.length, 0, 1);
}

}  // namespace

// The write comes first, so that the captures can carry its status. A hold afterwards keeps back
// the response but does not undo the write, and it returns before the Service Changed handling
// below.
void TestCaseHandler::attSrvWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvWriteIndHandler()");
    if (event == nullptr) return;
    // value.octets points into this block, so the release has to wait until the captures, the
    // trace text and the response are done.
    const BlockRelease release(event, kWriteValue);
    const uint16_t handle = event->U16(kHandle);
    const Value value = RequestValue(*event, kWriteLength, kWriteValue);
    const AttResultCode result = WriteValue(server, handle, value);
    const bool answer = WalkHandleWatches(
        list, op::kSrvWriteInd, handle, filterFlag,
        [&](ExpectedEvent& record) {
            // Runs for each ATT record with the tag that the walk reaches, before its handle is
            // compared, so a record that expects another handle also receives the octets and the
            // status.
            CaptureWrite(record, handle, value, static_cast<uint16_t>(result), server.log, "attSrvWriteIndHandler()");
        },
        GoOn,
        [&](ExpectedEvent& record) {
            // Checked before the HOGP step, the reverse of the Read handler, so a hold works in
            // HOGP too. The walk ends here with the filter flag untouched by this record.
            if (Holds(record, op::kSrvWriteInd)) {
                server.log->WriteLine(kvlog::kEngine, kvlog::kExit, "attSrvWriteIndHandler() - hold response");
                return WalkStep::kHold;
            }
            // TakeHogpHandle does not fit here: a matching record clears the flag and ends the
            // walk in any suite, and just the received handle is specific to HOGP.
            if (server.hogp) record.receivedHandle = handle;
            SetFilter(filterFlag, 0);
            return WalkStep::kStop;
        });
    if (!answer) return;
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    const uint16_t cccd = GetServiceChangedCccdHandle();
    // A cccd of 0 means there is no such handle to watch, and the test keeps a request for handle
    // 0 from matching it.
    if (cccd != 0 && handle == cccd) {
        // The length test must stay first, as Le16 reads two octets. A value of 0x0002 turns the
        // setting on; 0x0000 or a one-octet write turns it off.
        bool enabled = value.length >= 2 && Le16(value.octets) == kServiceChangedOn;
        if (!UpdateDeviceInfo(&enabled)) {
            // The request gets this one answer; a write response after it
            // would answer the same request twice.
            server.log->WriteLine(kvlog::kEngine, kvlog::kError,
                                  "attSrvWriteIndHandler() - DeviceInfo.txt could not be written.");
            server.stack->ATT_srvErrorRsp(handle, kErrorDeviceInfo);
            return;
        }
    }
    const Uuid uuid = UuidOf(server.database, handle);
    const std::string text = server.trace->srvWriteRsp(value.length, value.octets, static_cast<uint8_t>(uuid.size),
                                                       uuid.size != 0 ? uuid.octets : nullptr);
    server.stack->ATT_srvWriteRsp(text.c_str());
}

// A part that the database refuses is answered with the error before the list is touched, so
// records and filter flag reflect accepted parts. The loop is its own because it serves two tags
// with different buffer types.
void TestCaseHandler::attSrvPrepareWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvPrepareWriteIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kPartBlock);
    const uint16_t handle = event->U16(kHandle);
    const uint16_t offset = event->U16(kPartOffset);
    const Value part = RequestValue(*event, kPartLength, kPartBlock);
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) result = server.database->PrepareWrite(handle, offset, part.length, part.octets);
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record)) continue;
            if (record->dataTag == op::kSrvPrepareWriteInd && record->expectedHandle != 0) {
                if (record->expectedHandle != handle) {
                    SetFilter(filterFlag, 1);
                    // Moves on before the capture and the hold check, so a record for another
                    // handle neither gets the part nor holds the response.
                    continue;
                }
                if (record->resultBuffer != nullptr) {
                    // This tag's buffer is an AttValueCapture without a handle, since the record
                    // already names the one it expects. The other tag below uses
                    // AttHandleValueCapture; swapping the casts would write the wrong layout.
                    events::StoreCapture(*static_cast<AttValueCapture*>(record->resultBuffer), part.octets,
                                         part.length, server.log, "attSrvPrepareWriteIndHandler()");
                }
                // Comes after the capture, so the step has the octets it needs to answer by
                // itself. Records further down the list do not see this part.
                if (Holds(*record, op::kSrvPrepareWriteInd)) return;
            } else if (record->dataTag == kTagPreparedPart && record->resultBuffer != nullptr) {
                // Takes parts for any handle, as expectedHandle is not consulted on this branch;
                // the handle is therefore stored with the octets.
                events::StoreCapture(*static_cast<AttHandleValueCapture*>(record->resultBuffer), handle, part.octets,
                                     part.length, server.log, "attSrvPrepareWriteIndHandler()");
            }
        }
    }
    const std::string text = server.trace->srvPrepareWriteRsp(part.length, part.octets);
    // Handle, offset and octets go back as received, which lets the client compare them with what
    // it sent.
    server.stack->ATT_srvPrepareWriteRsp(handle, offset, part.length, part.octets, text.c_str());
}

// The answer goes out before the records are looked at, so a record cannot hold it back; it can
// only affect the filter flag.
void TestCaseHandler::attSrvExecuteWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvExecuteWriteIndHandler()");
    if (event == nullptr) return;
    const uint8_t flags = event->U8(kExecuteFlags);
    // The request carries flags but no handle, so the database reports which queued write failed.
    // It stays 0 without a database.
    uint16_t handleInError = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) result = server.database->ExecuteWrite(flags, &handleInError);
    if (result == QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvExecuteWriteRsp();
    } else {
        server.stack->ATT_srvErrorRsp(handleInError, static_cast<uint16_t>(result));
    }
    events::ForEachServed(list, kModuleAtt, op::kSrvExecuteWriteInd, false, [&](ExpectedEvent& record) {
        // Different flags set the filter; equal flags leave it as it was and do not clear an
        // earlier 1.
        if (record.executeWriteFlags != flags) SetFilter(filterFlag, 1);
    });
}

void TestCaseHandler::attSrvWriteCommandIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvWriteCommandIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kWriteValue);
    const uint16_t handle = event->U16(kHandle);
    const Value value = RequestValue(*event, kWriteLength, kWriteValue);
    const AttResultCode result = WriteValue(server, handle, value);
    // The result can be ignored: GoOn and TakeHogpHandle never return kHold, and a command has no
    // response to hold back.
    WalkHandleWatches(
        list, op::kSrvWriteCommandInd, handle, filterFlag,
        [&](ExpectedEvent& record) {
            CaptureWrite(record, handle, value, static_cast<uint16_t>(result), server.log,
                         "attSrvWriteCommandIndHandler()");
        },
        GoOn, [&](ExpectedEvent& record) { return TakeHogpHandle(server, record, handle, filterFlag); });
    // A successful command ends silently. ATT defines no response for it, not even an error, so a
    // failure is reported to the log, the waiting step and the output window.
    if (result == QEL_ATT_RESULT_CODE_OK) return;
    server.log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                       "Error: Could not write to the database error code=%04x.", result);
    PostAttError(server.stack, server.log, "Could not write to the database.");
    server.log->RTI_SendLogToOutputWindow("Error: Database error code=%4x.", result);
}

void TestCaseHandler::attSrvSignedWriteCommandIndHandler(StackEvent* event, ExpectedEventList* list,
                                                         uint8_t* filterFlag) {
    Server server(*this, "attSrvSignedWriteCommandIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kWriteValue);
    const uint16_t handle = event->U16(kHandle);
    const Value value = RequestValue(*event, kWriteLength, kWriteValue);
    const uint16_t signature = event->U16(kSignatureResult);
    // Without a database the command ends as Invalid Handle, where the other writes use Unlikely
    // Error.
    AttResultCode result = QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    if (server.database != nullptr) {
        // The signature result is handed on with the value, leaving it to the database to accept
        // or refuse the write.
        result = server.database->SignedWriteCommand(handle, value.octets, value.length, signature);
    }
    events::ForEachServed(list, kModuleAtt, op::kSrvSignedWriteCommandInd, false, [&](ExpectedEvent& record) {
        // Sets the flag but does not skip the record: the capture below still takes the value,
        // with the handle that was actually written.
        if (record.expectedHandle != 0 && record.expectedHandle != handle) SetFilter(filterFlag, 1);
        // The status stored is the signature result, not the database's result as in the other two
        // writes that use CaptureWrite.
        CaptureWrite(record, handle, value, signature, server.log, "attSrvSignedWriteCommandIndHandler()");
    });
    // With error checking disabled a refused signed write leaves the wait running;
    // attSrvWriteCommandIndHandler has no such exception.
    if (result == QEL_ATT_RESULT_CODE_OK || server.stack->ATT_GetDisableErrorChecking() != 0) return;
    server.log->WriteLine(kvlog::kEngine, kvlog::kError, "Error: Could not write to the databse.");
    PostAttError(server.stack, server.log, "Could not write to the databse.");
}

// Returns false when the file cannot be written, which attSrvWriteIndHandler turns into its error
// response.
bool TestCaseHandler::UpdateDeviceInfo(bool* enabled) {
    LogHandlerInterface* log = Events().log;
    // A null pointer counts as off, so the file is still written.
    const bool on = enabled != nullptr && *enabled;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "UpdateDeviceInfo() - service changed = %s",
                                on ? "TRUE" : "FALSE");
    if (!events::WriteDeviceInfoFile(events::StateFilePath(events::kDeviceInfoFileName), on)) return false;
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "UpdateDeviceInfo()");
    return true;
}
