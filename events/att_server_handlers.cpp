// The ATT server request handlers: a peer's request to the tester's GATT
// server is answered from the local database (GetAttServerDatabase) with the
// response and its trace text, or with ATT_srvErrorRsp; the waiting step's
// records get the request's data, its handle and the filter flag, and may
// hold the response back to answer it themselves.
//
// Peer input is bounded: a length or count field never reaches past its
// block, captures take at most 512 octets, read buffers are of fixed size
// whatever MTU the stack reports, and an 8-bit response count never carries
// more than 255 entries.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/att_captures.h"
#include "events/device_info_file.h"
#include "events/event_state.h"
#include "events/handler_support.h"
#include "events/state_files.h"
#include "gattdb/att_server_database.h"
#include "platform/common/log_handler.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;

// Request fields.
constexpr std::size_t kLcid = 4;
// Each request kind lays out its own fields after the channel at 4, so one offset serves several
// names: octet 6 is the start handle, the attribute handle, the handle count or the execute flags,
// depending on the request. Use a constant only in the handlers of its own request.
constexpr std::size_t kStart = 6;
constexpr std::size_t kEnd = 8;
constexpr std::size_t kHandle = 6;
constexpr std::size_t kFindType = 10;
constexpr std::size_t kFindLength = 12;
constexpr std::size_t kFindValue = 16;
constexpr std::size_t kTypeBlock = 12;
// Read as a single octet in RequestType, while the other length and count fields are read as 16
// bits.
constexpr std::size_t kTypeSize = 16;
constexpr std::size_t kWriteLength = 8;
constexpr std::size_t kWriteValue = 12;
constexpr std::size_t kBlobOffset = 8;
constexpr std::size_t kHandleCount = 6;
constexpr std::size_t kHandleBlock = 8;
constexpr std::size_t kPartOffset = 8;
constexpr std::size_t kPartLength = 10;
constexpr std::size_t kPartBlock = 12;
constexpr std::size_t kExecuteFlags = 6;
// The signed write handler gives this field to the database and stores it as the capture's status.
constexpr std::size_t kSignatureResult = 16;

// Watch tags.
constexpr uint8_t kTagFindByTypeValue = 0x30;
constexpr uint8_t kTagReadByType = 0x31;
constexpr uint8_t kTagFindInfo = 0x32;
constexpr uint8_t kTagRead = 0x33;
constexpr uint8_t kTagReadByGroupType = 0x34;
constexpr uint8_t kTagReadBlob = 0x36;
// The other tags mark records that receive the answer's data or steer the read handlers. This one
// marks records that receive the request's own part, whatever handle it names.
constexpr uint8_t kTagPreparedPart = 0x38;

// Read buffers hold any value the database can give, whatever MTU the stack
// reports (0 without a stack): 65536 octets, twice that for Read Multiple.
constexpr std::size_t kReadCapacity = 65536;
// That makes 131072 octets, but the total travels in a 16-bit variable, so at most 65535 of them
// go into a response.
constexpr std::size_t kReadMultipleCapacity = 2 * kReadCapacity;
// Counts go to the stack as 8-bit values.
constexpr std::size_t kMaxEntries = 255;
// Compared as a whole 16-bit value: octets 02 00 count as on, and every other value, 03 00
// included, counts as off.
constexpr uint16_t kServiceChangedOn = 0x0002;
// Answers a write that the database accepted but whose effect could not be saved to the device
// info file.
constexpr uint16_t kErrorDeviceInfo = 0x11;
// Compared with the handler's key. On a match, the read and write handlers report the received
// handle, and some of them end their record walk at a different point.
constexpr const char* kHogpKey = "HOGP";

// What every request handler uses.
struct Server {
    // Built before the handlers check the event for null, so it must not depend on the event.
    // Stack and trace are looked up by the handler's key, which keeps each key with its own
    // instances.
    Server(TestCaseHandler& handler, const char* handlerName)
        : log(handler.Events().log),
          lines(log, handlerName),
          stack(CStackInterface::GetInstance(handler.GetKey())),
          trace(AttTraceFormatter::GetInstance(handler.GetKey())),
          database(handler.GetAttServerDatabase()),
          hogp(handler.GetKey() == kHogpKey) {}

    // Must stay declared before lines: members are initialised in declaration order, and lines is
    // constructed from this pointer.
    LogHandlerInterface* log;
    events::HandlerLines lines;
    CStackInterface* stack;
    AttTraceFormatter* trace;
    // May be null. Each handler tests it before the request and otherwise keeps the error its
    // result was initialised with, so the peer still gets an answer. Stack and trace are used
    // without such a test.
    AttServerDatabase* database;
    bool hogp;
};

// Drops the request's block when the handler returns, on every path.
class BlockRelease {
public:
    // Keeps a plain pointer and does not own the event, which has to outlive this object.
    BlockRelease(StackEvent* event, std::size_t offset) : event_(event), offset_(offset) {}
    // Runs at the end of the handler's scope, after the response call. Pointers taken from the
    // block therefore stay usable for the database, the captures, the trace and the response
    // alike.
    ~BlockRelease() {
        if (event_ != nullptr) event_->ReleaseBlock(offset_);
    }
    // A copy would release the same block a second time, so copying is ruled out.
    BlockRelease(const BlockRelease&) = delete;
    BlockRelease& operator=(const BlockRelease&) = delete;

private:
    StackEvent* event_;
    std::size_t offset_;
};

// Also screens out null entries, so the walks over a list can use the record straight after this
// test.
bool IsAtt(const ExpectedEvent* record) { return record != nullptr && record->moduleId == kModuleAtt; }

// The record must name this very request and ask for the hold. A caller that gets true returns
// without sending anything, which leaves the answer to the waiting step. The record is a
// reference, so null must be excluded first.
bool Holds(const ExpectedEvent& record, uint8_t opCode) {
    return record.opCode == opCode && record.holdResponse != 0;
}

// Handlers write 1 when a record wants another handle, type or flags, and 0 when one matches. The
// last write wins: with records for 0x0005 and then 0x0003, a HOGP read of 0x0003 sets 1, then 0
// and stops.
void SetFilter(uint8_t* filterFlag, uint8_t value) {
    if (filterFlag != nullptr) *filterFlag = value;
}

// The lower octet comes first: 34 12 gives 0x1234. It reads two octets unconditionally, so the
// caller must know they are there.
uint16_t Le16(const uint8_t* octets) { return static_cast<uint16_t>(octets[0] | (octets[1] << 8)); }

// Whether a requested type meets a record's expectedType: 0 takes any type;
// a 128-bit type meets it only in the Bluetooth base form of that 16-bit UUID.
bool TypeMeets(const uint8_t* type, uint8_t size, uint16_t expectedType) {
    // Needs no octets at all, so this comes before the first read of type.
    if (expectedType == 0) return true;
    // Octets 00 2A meet an expectedType of 0x2A00.
    if (size == 2) return Le16(type) == expectedType;
    if (size != 16) return false;
    // A local copy, because the reduction rewrites the UUID in place and the request's octets are
    // still needed for the trace.
    AttUuid uuid{};
    MakeUuid128(&uuid, type);
    // The 16-bit member is read only after the reduction succeeded; before that the union holds
    // the long form.
    return ReduceUuid128To16(&uuid) && uuid.gatt_uuid16.uuid16 == expectedType;
}

// A request's type octets and their usable size (never beyond the block).
struct TypeOctets {
    // Points into the event's block and is usable only until BlockRelease drops that block.
    const uint8_t* octets;
    uint8_t size;
};
TypeOctets RequestType(const StackEvent& event) {
    const uint8_t announced = event.U8(kTypeSize);
    const std::size_t held = event.BlockSize(kTypeBlock);
    // An announced size of 16 over a block of 2 octets gives 2, so the type is then handled as a
    // 16-bit one. The minimum never exceeds the 8-bit announced size, so the cast loses nothing.
    return {event.BlockData(kTypeBlock), static_cast<uint8_t>(std::min<std::size_t>(announced, held))};
}

// The value block of a request with its usable length.
struct Value {
    // A view into the event's block, not a copy, with the same lifetime as TypeOctets.
    const uint8_t* octets;
    uint16_t length;
};
// The offsets differ by request: length at 8 and block at 12 for writes, 10 and 12 for prepared
// parts, 12 and 16 for Find By Type Value. The two must come from the same request, or the length
// would be checked against the wrong block.
Value RequestValue(const StackEvent& event, std::size_t lengthOffset, std::size_t blockOffset) {
    return {event.BlockData(blockOffset),
            events::UsableLength(event.U16(lengthOffset), event.BlockSize(blockOffset))};
}

// The UUID of an attribute, from the database; size 0 when unknown.
struct Uuid {
    // An int because the database fills it through an int pointer; callers narrow it to 8 bits for
    // the trace.
    int size = 0;
    uint8_t octets[16] = {};
};
Uuid UuidOf(AttServerDatabase* database, uint16_t handle) {
    Uuid uuid;
    if (database == nullptr || !database->GetUUIDByHandle(handle, &uuid.size, uuid.octets)) uuid.size = 0;
    // Leaves only 0, 2 and 16, so callers need to test for 0 alone before passing the octets on,
    // and the cast to 8 bits is exact.
    if (uuid.size != 2 && uuid.size != 16) uuid.size = 0;
    return uuid;
}

// Sets the ATT channel once, from the first request that carries one.
void TakeChannelOnce(CStackInterface* stack, const StackEvent& event) {
    // Zero stands for a channel not yet set. Later requests leave the stored value alone, even if
    // they carry a different channel.
    if (stack->ATT_GetAtt_lcid() == 0) stack->ATT_SetAtt_lcid(event.U16(kLcid));
}

// Copies the database's list into the stack's entry layout, at most 255.
template <typename Out, typename In, typename Convert>
std::vector<Out> Entries(const std::vector<In>& list, LogHandlerInterface* log, const char* handler,
                         Convert convert) {
    // The cut keeps the later cast to 8 bits exact: 300 entries become 255, whereas a plain cast
    // of 300 would announce 44 while the array held 300.
    const std::size_t count = std::min(list.size(), kMaxEntries);
    if (count < list.size()) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "%s - %d entries cut to %d.", handler,
                                    static_cast<int>(list.size()), static_cast<int>(count));
    }
    std::vector<Out> out;
    out.reserve(count);
    // Only the first entries are converted, in the database's order, so a cut drops the end of the
    // list.
    for (std::size_t i = 0; i < count; ++i) out.push_back(convert(list[i]));
    return out;
}

// Traces the response once per watch record (each gets the served entries),
// or once without a buffer; the last text is the one sent.
template <typename Buffer, typename Trace>
std::string TraceForWatches(ExpectedEventList* list, uint8_t tag, Trace trace) {
    // The trace callable has two effects: it returns the text and fills the record's buffer.
    // Running it once per record is what gives each watcher its own copy of the entries.
    std::string text;
    bool served = false;
    events::ForEachServed(list, kModuleAtt, tag, false, [&](ExpectedEvent& record) {
        served = true;
        text = trace(static_cast<Buffer*>(record.resultBuffer));
    });
    // Without this call the response would go out with an empty text when nobody watches. The cast
    // is needed because the callers' lambdas take auto*, which cannot be deduced from a bare
    // nullptr.
    if (!served) text = trace(static_cast<Buffer*>(nullptr));
    return text;
}

// The requested type into a 0x0B record's AttValueCapture.
void CaptureType(ExpectedEvent& record, const TypeOctets& type, LogHandlerInterface* log, bool error) {
    // The buffer is used without a null test, so the record must have one. The capture is written
    // only for sizes 2 and 16; with another size it keeps its former contents and an error line is
    // logged.
    auto* capture = static_cast<AttValueCapture*>(record.resultBuffer);
    if (type.size == 2) {
        capture->length = type.size;
        std::memcpy(capture->value, type.octets, 2);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                    error ? "DEBUG: attSrvReadByTypeIndHandler(error) 16 bits UUID = 0x%.4X received."
                                          : "DEBUG: attSrvReadByTypeIndHandler 16 bits UUID = 0x%.4X received.",
                                    Le16(type.octets));
    } else if (type.size == 16) {
        capture->length = type.size;
        std::memcpy(capture->value, type.octets, 16);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                    error ? "DEBUG: attSrvReadByTypeIndHandler(error) 128 bits UUID = '%s'O received."
                                          : "DEBUG: attSrvReadByTypeIndHandler 128 bits UUID = '%s'O received.",
                                    Uuid128ToText(type.octets).c_str());
    } else {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    error ? "ERROR! attSrvReadByTypeIndHandler(error) wrong type size = %d received."
                                          : "ERROR! attSrvReadByTypeIndHandler wrong type size = %d received.",
                                    static_cast<int>(type.size));
    }
}

// A write the awaited record captures: handle and octets, and the status the
// request ended with (the database's result, or the signature check).
void CaptureWrite(const ExpectedEvent& record, uint16_t handle, const Value& value, uint16_t status,
                  LogHandlerInterface* log, const char* handler) {
    // A record without a buffer still takes part in the handle check and the hold; it just
    // receives no data.
    if (record.resultBuffer == nullptr) return;
    auto* capture = static_cast<AttHandleValueCapture*>(record.resultBuffer);
    events::StoreCapture(*capture, handle, value.octets, value.length, log, handler);
    // Plain writes pass the database's result here, signed writes the request's signature field,
    // so the meaning of status depends on the calling handler.
    capture->status = status;
}

// The code of the error response to a list request that found no entry: the
// database's error code, or Attribute Not Found when it answered OK with an
// empty list (a success code is no error code to send).
uint16_t ListErrorCode(AttResultCode result) {
    // OK with no entries becomes Attribute Not Found, while a real error, such as the Unlikely
    // Error used without a database, passes through unchanged.
    return static_cast<uint16_t>(result == QEL_ATT_RESULT_CODE_OK ? QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND : result);
}

// The ATT error record that ends the running wait, into the stack's ATT queue.
void PostAttError(CStackInterface* stack, LogHandlerInterface* log, const char* text) {
    StackEvent* event = MakeStackErrorEvent(kModuleAtt, text);
    // A nonzero return means the queue has taken the event, so it must not be released here.
    if (event != nullptr && stack->ATT_WriteBuffer(&event) != 0) return;
    log->WriteLine(kvlog::kEngine, kvlog::kDetail, "att_buffer.Write failed.");
    // When the queue refused the event it still belongs to this function. The null test covers the
    // other way to get here, a failed creation.
    if (event != nullptr) ReleaseStackEvent(event);
}

}  // namespace

// Takes no record list, so no step can capture this request or hold its response.
void TestCaseHandler::attSrvExchangeMtuIndHandler(StackEvent* event) {
    Server server(*this, "attSrvExchangeMtuIndHandler()");
    if (event == nullptr) return;
    TakeChannelOnce(server.stack, *event);
    // Answers on the stored channel, which need not be the one in this event if an earlier request
    // already set it.
    server.stack->ATT_srvExchangeMtuRsp(server.stack->ATT_GetAtt_lcid());
}

void TestCaseHandler::attSrvFindInfoIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvFindInfoIndHandler()");
    if (event == nullptr) return;
    // Not const, because the database receives its address. Whatever it holds after the lookup is
    // sent as the handle of an error response.
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    uint8_t format = 0;
    std::vector<FindInfoEntry> found;
    // The result kept when there is no database: an ordinary Not Found here, where the other list
    // requests start from Unlikely Error.
    AttResultCode result = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    if (server.database != nullptr) result = server.database->FindInformation(&start, end, &format, &found);
    // An empty list is refused even with an OK result, since a list response has to carry at least
    // one entry.
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttFindInfoEntry>(found, server.log, "attSrvFindInfoIndHandler()",
                                                            [](const FindInfoEntry& e) {
                                                                return ::stack::AttFindInfoEntry{e.handle, e.uuid};
                                                            });
    // Has to run before the response call, which takes the text as an argument.
    const std::string text = TraceForWatches<std::vector<GATT_HandleUuid>>(list, kTagFindInfo, [&](auto* buffer) {
        return server.trace->srvFindInfoRsp(format, entries, buffer);
    });
    server.stack->ATT_srvFindInfoRsp(format, static_cast<uint8_t>(entries.size()), entries.data(), text.c_str());
}

void TestCaseHandler::attSrvFindByTypeValueIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvFindByTypeValueIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kFindValue);
    // As in the find information handler, the database may use this in place, and the value after
    // the lookup goes into the error response.
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    const Value value = RequestValue(*event, kFindLength, kFindValue);
    // Done before the lookup, so the channel is set even when the request ends in an error.
    TakeChannelOnce(server.stack, *event);
    std::vector<TypeValueEntry> found;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->FindByTypeValue(&start, end, event->U16(kFindType), value.octets, value.length,
                                                  &found);
    }
    // A nonzero setting forces Attribute Not Found whatever the database found. It is tested after
    // the lookup, so the handle in the error is the one the lookup left in start. No watch record
    // is served on this path.
    if (GetFindByTypeValueNotFound() != 0) {
        server.stack->ATT_srvErrorRsp(start, QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND);
        return;
    }
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    // Each found value becomes a handle range: the attribute's handle and the end of its group.
    const auto entries = Entries<::stack::AttHandleRangeEntry>(
        found, server.log, "attSrvFindByTypeValueIndHandler()",
        [](const TypeValueEntry& e) { return ::stack::AttHandleRangeEntry{e.handle, e.groupEnd}; });
    // Logs the entries that are really sent, after the cut to 255.
    for (const ::stack::AttHandleRangeEntry& entry : entries) {
        server.log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "attributehandle = 0x%.4X, endHandle = 0x%.4X",
                                           entry.foundHandle, entry.groupEndHandle);
    }
    const std::string text =
        TraceForWatches<std::vector<GATT_HandleRange>>(list, kTagFindByTypeValue, [&](auto* buffer) {
            return server.trace->srvFindByTypeValueRsp(entries, buffer);
        });
    // The count is at most 255, so the cast is exact.
    server.stack->ATT_srvFindByTypeValueRsp(static_cast<uint8_t>(entries.size()), entries.data(), text.c_str());
}

void TestCaseHandler::attSrvReadByTypeIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadByTypeIndHandler()");
    if (event == nullptr) return;
    // Declared before the type is taken, so that each return below, errors included, releases the
    // block only after its last use.
    const BlockRelease release(event, kTypeBlock);
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    const TypeOctets type = RequestType(*event);
    uint16_t pairLength = 0;
    std::vector<HandleValueEntry> found;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadByType(&start, end, &pairLength, type.octets, type.size, &found);
    }
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        // On an error the type is captured only when this setting is on; otherwise the waiting
        // records learn nothing of the failed request. The capture is made before the error
        // response is sent.
        if (GetForwardReadByTypeError() != 0) {
            events::ForEachServed(list, kModuleAtt, op::kSrvReadByTypeInd, true,
                                  [&](ExpectedEvent& record) { CaptureType(record, type, server.log, true); });
        }
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttHandleValueEntry>(
        found, server.log, "attSrvReadByTypeIndHandler()",
        [](const HandleValueEntry& e) { return ::stack::AttHandleValueEntry{e.handle, e.value}; });
    std::string text;
    bool traced = false;
    // Does not go through TraceForWatches, because here a watch record must also match the
    // requested type and the outcome has to reach the filter flag.
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record)) continue;
            if (record->dataTag == kTagReadByType) {
                // The null test comes first, since TypeMeets may read the octets. A request
                // without type octets therefore meets no record, not even one that takes any type.
                if (type.octets != nullptr && TypeMeets(type.octets, type.size, record->expectedType)) {
                    SetFilter(filterFlag, 0);
                    // The matching record's buffer is filled here, together with the text for the
                    // response.
                    text = server.trace->srvReadByTypeRsp(type.octets, type.size, pairLength, entries,
                                                          static_cast<std::vector<HandleValueRecord>*>(
                                                              record->resultBuffer));
                    traced = true;
                    // The first match ends the walk, so records further down the list, including
                    // those that only capture the type, are not served.
                    break;
                }
                // Stays 1 only if no later record matches: a record for 0x2A00 followed by one for
                // 0x2A19 ends at 0 when 0x2A19 is read.
                SetFilter(filterFlag, 1);
            } else if (record->dataTag == op::kSrvReadByTypeInd && record->resultBuffer != nullptr) {
                CaptureType(*record, type, server.log, false);
            }
        }
    }
    // No watch record matched, or there is no list: the response still needs its text, so it is
    // traced without a buffer.
    if (!traced) text = server.trace->srvReadByTypeRsp(type.octets, type.size, pairLength, entries, nullptr);
    server.stack->ATT_srvReadByTypeRsp(static_cast<uint8_t>(pairLength), static_cast<uint8_t>(entries.size()),
                                       entries.data(), text.c_str());
}

void TestCaseHandler::attSrvReadIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadIndHandler()");
    if (event == nullptr) return;
    const uint16_t handle = event->U16(kHandle);
    std::vector<uint8_t> buffer(kReadCapacity);
    uint16_t length = 0;
    // Stays in force when there is no database, so the peer is told of a failure and not sent an
    // empty value.
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) result = server.database->Read(handle, &length, buffer.data(), buffer.size());
    // A 16-bit length cannot exceed the present 65536 octets. The limit starts to matter if
    // kReadCapacity is ever made smaller.
    length = static_cast<uint16_t>(std::min<std::size_t>(length, buffer.size()));

    // Stays null when no record watches reads, and the trace then gets no buffer to fill.
    void* watchBuffer = nullptr;
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record) || record->dataTag != kTagRead) continue;
            watchBuffer = record->resultBuffer;
            if (record->expectedHandle == 0) {
                // A record that names no handle learns here which one the peer read. This comes
                // before the hold test, as a step that answers by itself needs the handle.
                record->receivedHandle = handle;
                // The return comes before the result is looked at, so a hold also covers reads
                // that the database refused.
                if (Holds(*record, op::kSrvReadInd)) return;
            } else if (record->expectedHandle == handle) {
                // For HOGP a match reports the handle, clears the flag and ends the walk without
                // asking for a hold; with other keys the match only checks for one.
                if (server.hogp) {
                    record->receivedHandle = handle;
                    SetFilter(filterFlag, 0);
                    break;
                }
                if (Holds(*record, op::kSrvReadInd)) return;
            } else {
                // The walk goes on, so a later record may still match or hold the response.
                SetFilter(filterFlag, 1);
            }
        }
    }
    if (result != QEL_ATT_RESULT_CODE_OK) {
        // The error names the handle the peer asked for, as a single read has no other candidate.
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    const Uuid uuid = UuidOf(server.database, handle);
    // With an unknown UUID the trace gets size 0 and a null pointer, never the address of unfilled
    // octets.
    const std::string text = server.trace->srvReadRsp(length, buffer.data(), static_cast<uint8_t>(uuid.size),
                                                      uuid.size != 0 ? uuid.octets : nullptr,
                                                      static_cast<AttValueStruct*>(watchBuffer));
    server.stack->ATT_srvReadRsp(length, buffer.data(), text.c_str());
}

void TestCaseHandler::attSrvReadByGroupTypeIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvReadByGroupTypeIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kTypeBlock);
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    const TypeOctets type = RequestType(*event);
    // Like the other two callers of TakeChannelOnce, this request may be the first one seen on the
    // connection.
    TakeChannelOnce(server.stack, *event);
    uint16_t entryLength = 0;
    std::vector<GroupValueEntry> found;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadByGroupType(&start, end, &entryLength, type.octets, type.size, &found);
    }
    // Both failures, an error code and an empty list, end here before any watch record is touched.
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttGroupValueEntry>(
        found, server.log, "attSrvReadByGroupTypeIndHandler()",
        [](const GroupValueEntry& e) { return ::stack::AttGroupValueEntry{e.start, e.end, e.value}; });
    // The requested group type goes to the trace as well, so the block must still be held at this
    // point.
    const std::string text =
        TraceForWatches<std::vector<GATT_GroupHandleValue>>(list, kTagReadByGroupType, [&](auto* buffer) {
            return server.trace->srvReadByGroupTypeRsp(type.octets, type.size, entryLength, entries, buffer);
        });
    server.stack->ATT_srvReadByGroupTypeRsp(static_cast<uint8_t>(entryLength), static_cast<uint8_t>(entries.size()),
                                            entries.data(), text.c_str());
}

void TestCaseHandler::attSrvWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvWriteIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kWriteValue);
    const uint16_t handle = event->U16(kHandle);
    const Value value = RequestValue(*event, kWriteLength, kWriteValue);
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    // The write happens before any record is consulted. Holding the response or setting the filter
    // flag does not undo it.
    if (server.database != nullptr) result = server.database->Write(handle, value.octets, value.length, 0, 1);

    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record) || record->dataTag != op::kSrvWriteInd) continue;
            // Made before the handle comparison, so records for another handle or for none also
            // receive the handle, the octets and the database's result.
            CaptureWrite(*record, handle, value, static_cast<uint16_t>(result), server.log, "attSrvWriteIndHandler()");
            // Such a record only captures: it neither changes the flag nor holds the response.
            if (record->expectedHandle == 0) continue;
            if (record->expectedHandle != handle) {
                SetFilter(filterFlag, 1);
                continue;
            }
            // Tested before the result, so the waiting step also takes over the answer to a write
            // the database refused. It finds that result in its capture's status.
            if (Holds(*record, op::kSrvWriteInd)) {
                server.log->WriteLine(kvlog::kEngine, kvlog::kExit, "attSrvWriteIndHandler() - hold response");
                return;
            }
            if (server.hogp) record->receivedHandle = handle;
            SetFilter(filterFlag, 0);
            // The first record for this handle settles the flag; later ones are not visited and
            // capture nothing.
            break;
        }
    }
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    const uint16_t cccd = GetServiceChangedCccdHandle();
    // Zero means no such handle is known, so a request for handle 0 must not match it. A write
    // that was held or refused has returned earlier and does not touch the file.
    if (cccd != 0 && handle == cccd) {
        // The length test protects Le16, which reads two octets. A shorter value counts as off: 02
        // alone is off, 02 00 is on.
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
    // The response carries no data; value and UUID are used only in the trace text.
    server.stack->ATT_srvWriteRsp(text.c_str());
}

void TestCaseHandler::attSrvReadBlobIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadBlobIndHandler()");
    if (event == nullptr) return;
    const uint16_t handle = event->U16(kHandle);
    const uint16_t offset = event->U16(kBlobOffset);
    std::vector<uint8_t> buffer(kReadCapacity);
    uint16_t length = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        // The length that comes back is that of the octets placed in the buffer, and these are
        // sent from the buffer's start; the offset is not applied again.
        result = server.database->ReadBlob(handle, offset, &length, buffer.data(), buffer.size());
    }
    length = static_cast<uint16_t>(std::min<std::size_t>(length, buffer.size()));

    void* watchBuffer = nullptr;
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            // Tested separately because Holds takes a reference and runs before IsAtt here.
            if (record == nullptr) continue;
            // Held by any record of the op, whatever its module and tag.
            if (Holds(*record, op::kSrvReadBlobInd)) return;
            // From here on only records watching this kind of read count.
            if (!IsAtt(record) || record->dataTag != kTagReadBlob) continue;
            watchBuffer = record->resultBuffer;
            // A record that takes any handle gives its buffer but leaves the flag as it is.
            if (record->expectedHandle == 0) continue;
            if (record->expectedHandle != handle) {
                SetFilter(filterFlag, 1);
            } else if (server.hogp) {
                record->receivedHandle = handle;
                SetFilter(filterFlag, 0);
                break;
            }
        }
    }
    if (result != QEL_ATT_RESULT_CODE_OK) {
        // With error checking disabled, a failed read is matched a second time, now against every
        // ATT record that names a handle, whatever its tag. This can set the flag where the first
        // walk did not. The peer gets the error response either way.
        if (server.stack->ATT_GetDisableErrorChecking() != 0 && list != nullptr) {
            for (ExpectedEvent* record : *list) {
                if (!IsAtt(record) || record->expectedHandle == 0) continue;
                if (record->expectedHandle != handle) {
                    // Records of other tags can only raise the flag here; clearing it takes a
                    // matching read blob record and the HOGP key.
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
    // This response has no trace text, so no trace call fills the watcher's buffer. The database
    // interface converts the octets directly, and only when somebody waits for them.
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
    const BlockRelease release(event, kHandleBlock);
    const uint8_t* octets = event->BlockData(kHandleBlock);
    // The block is counted in whole handles: a count of 5 over 6 octets gives 3, and 5 octets give
    // 2 with the odd one ignored. This also keeps the loop below inside the block.
    const std::size_t count =
        std::min<std::size_t>(event->U16(kHandleCount), event->BlockSize(kHandleBlock) / sizeof(uint16_t));
    std::vector<uint16_t> handles(count);
    // Assembled octet by octet, so neither the block's alignment nor the host's byte order
    // matters.
    for (std::size_t i = 0; i < count; ++i) handles[i] = Le16(octets + 2 * i);
    std::vector<uint8_t> buffer(kReadMultipleCapacity);
    uint16_t total = 0;
    // The database names the handle that failed. Without a database this stays 0, and the error
    // goes out with handle 0.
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
    // Cannot be null here: without a database the result would still be Unlikely Error and the
    // handler would have returned. The callback below relies on this.
    AttServerDatabase* database = server.database;
    // The trace gets the whole event along with a UUID lookup, so the handle block must not be
    // released before this call.
    const std::string text = server.trace->srvReadMultipleRsp(
        *event, total, buffer.data(),
        [database](uint16_t handle, int* size, uint8_t* uuid) { return database->GetUUIDByHandle(handle, size, uuid); });
    server.stack->ATT_srvReadMultipleRsp(total, buffer.data(), text.c_str());
}

void TestCaseHandler::attSrvPrepareWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvPrepareWriteIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kPartBlock);
    const uint16_t handle = event->U16(kHandle);
    const uint16_t offset = event->U16(kPartOffset);
    const Value part = RequestValue(*event, kPartLength, kPartBlock);
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    // Runs before the records are looked at, and a refused part is answered at once. Unlike a
    // plain write, it is neither captured nor held.
    if (server.database != nullptr) result = server.database->PrepareWrite(handle, offset, part.length, part.octets);
    if (result != QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvErrorRsp(handle, static_cast<uint16_t>(result));
        return;
    }
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record)) continue;
            // A record of this op without a handle is passed over entirely; to receive parts of
            // any handle, a record needs the prepared part tag.
            if (record->dataTag == op::kSrvPrepareWriteInd && record->expectedHandle != 0) {
                if (record->expectedHandle != handle) {
                    SetFilter(filterFlag, 1);
                    continue;
                }
                // Stored before the hold test, so a step that answers by itself already has the
                // octets.
                if (record->resultBuffer != nullptr) {
                    events::StoreCapture(*static_cast<AttValueCapture*>(record->resultBuffer), part.octets,
                                         part.length, server.log, "attSrvPrepareWriteIndHandler()");
                }
                // Ends the whole walk: prepared part records that come later in the list do not
                // get this part.
                if (Holds(*record, op::kSrvPrepareWriteInd)) return;
            } else if (record->dataTag == kTagPreparedPart && record->resultBuffer != nullptr) {
                events::StoreCapture(*static_cast<AttHandleValueCapture*>(record->resultBuffer), handle, part.octets,
                                     part.length, server.log, "attSrvPrepareWriteIndHandler()");
            }
        }
    }
    const std::string text = server.trace->srvPrepareWriteRsp(part.length, part.octets);
    // The ATT protocol has this response echo handle, offset and value, so the peer can check what
    // was queued. The length sent is the usable one, not the announced one.
    server.stack->ATT_srvPrepareWriteRsp(handle, offset, part.length, part.octets, text.c_str());
}

void TestCaseHandler::attSrvExecuteWriteIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvExecuteWriteIndHandler()");
    if (event == nullptr) return;
    // The flags lie in the event itself, with no block behind them, so there is no BlockRelease
    // here.
    const uint8_t flags = event->U8(kExecuteFlags);
    // Filled by the database when a queued write fails; the request itself names no handle that
    // could be reported.
    uint16_t handleInError = 0;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) result = server.database->ExecuteWrite(flags, &handleInError);
    // The answer is sent before the records are visited, so this request cannot be held back.
    if (result == QEL_ATT_RESULT_CODE_OK) {
        server.stack->ATT_srvExecuteWriteRsp();
    } else {
        server.stack->ATT_srvErrorRsp(handleInError, static_cast<uint16_t>(result));
    }
    events::ForEachServed(list, kModuleAtt, op::kSrvExecuteWriteInd, false, [&](ExpectedEvent& record) {
        // The flag is only ever raised here: a record expecting 1 (write the queue) sets it when
        // the peer sends 0 (cancel). Equal flags leave it as it was.
        if (record.executeWriteFlags != flags) SetFilter(filterFlag, 1);
    });
}

void TestCaseHandler::attSrvWriteCommandIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvWriteCommandIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kWriteValue);
    const uint16_t handle = event->U16(kHandle);
    const Value value = RequestValue(*event, kWriteLength, kWriteValue);
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    // A write command has no response in ATT, so the result reaches only the captures and, on
    // failure, the log and the stack's queue.
    if (server.database != nullptr) result = server.database->Write(handle, value.octets, value.length, 0, 1);
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record) || record->dataTag != op::kSrvWriteCommandInd) continue;
            // As in attSrvWriteIndHandler, the capture comes before the handle comparison and
            // serves each record reached.
            CaptureWrite(*record, handle, value, static_cast<uint16_t>(result), server.log, "attSrvWriteCommandIndHandler()");
            if (record->expectedHandle == 0) continue;
            if (record->expectedHandle != handle) {
                SetFilter(filterFlag, 1);
            } else if (server.hogp) {
                record->receivedHandle = handle;
                SetFilter(filterFlag, 0);
                break;
            }
        }
    }
    // Success ends in silence, since there is nothing to answer.
    if (result == QEL_ATT_RESULT_CODE_OK) return;
    server.log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                       "Error: Could not write to the database error code=%04x.", result);
    // The peer cannot be told of the failure, so the running wait is ended through the queue
    // instead.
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
    // Applies when there is no database, and then leads to the error path at the end.
    AttResultCode result = QEL_ATT_RESULT_CODE_INVALID_HANDLE;
    if (server.database != nullptr) {
        // The signature field goes along with the value, leaving it to the database to accept or
        // refuse the write.
        result = server.database->SignedWriteCommand(handle, value.octets, value.length, signature);
    }
    events::ForEachServed(list, kModuleAtt, op::kSrvSignedWriteCommandInd, false, [&](ExpectedEvent& record) {
        // A record for another handle sets the flag but is still given the capture below. Nothing
        // here clears the flag.
        if (record.expectedHandle != 0 && record.expectedHandle != handle) SetFilter(filterFlag, 1);
        CaptureWrite(record, handle, value, signature, server.log, "attSrvSignedWriteCommandIndHandler()");
    });
    // With error checking disabled a refused signed write does not end the wait; the step can
    // still read the signature field from its capture.
    if (result == QEL_ATT_RESULT_CODE_OK || server.stack->ATT_GetDisableErrorChecking() != 0) return;
    server.log->WriteLine(kvlog::kEngine, kvlog::kError, "Error: Could not write to the databse.");
    PostAttError(server.stack, server.log, "Could not write to the databse.");
}

bool TestCaseHandler::UpdateDeviceInfo(bool* enabled) {
    LogHandlerInterface* log = Events().log;
    // A null pointer counts as off. The value is only read, never written back through the
    // pointer.
    const bool on = enabled != nullptr && *enabled;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "UpdateDeviceInfo() - service changed = %s",
                                on ? "TRUE" : "FALSE");
    // On failure the closing log line is left out, and the write handler turns the false into an
    // error response.
    if (!events::WriteDeviceInfoFile(events::StateFilePath(events::kDeviceInfoFileName), on)) return false;
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "UpdateDeviceInfo()");
    return true;
}
