// The ATT server's MTU exchange and discovery requests: Find Information,
// Find By Type Value, Read By Type and Read By Group Type, answered from the
// local database with the list response and its trace text (at most 255
// entries), or with ATT_srvErrorRsp; an empty list the database gave as OK is
// answered Attribute Not Found. The waiting step's records get the traced
// entries, the requested type and the filter flag.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/att_captures.h"
#include "events/att_server_support.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"

namespace {

using namespace events::att_server;
namespace op = ::stack::att_op;

// Request fields.
constexpr std::size_t kFindType = 10;
// Length and block of the value in a Find By Type Value request; RequestValue takes both offsets
// together.
constexpr std::size_t kFindLength = 12;
constexpr std::size_t kFindValue = 16;
// Offsets 12 and 16 mean something else here than in the Find By Type Value request: 12 is the
// type's block rather than a length, and 16 its size rather than a block. The two sets must not be
// mixed.
constexpr std::size_t kTypeBlock = 12;
constexpr std::size_t kTypeSize = 16;

// Watch tags.
constexpr uint8_t kTagFindByTypeValue = 0x30;
// The watch tags match no op code in the dispatch table. A record with one of them waits for the
// entries of the response, while a record tagged with the op code itself waits for the request.
constexpr uint8_t kTagReadByType = 0x31;
constexpr uint8_t kTagFindInfo = 0x32;
constexpr uint8_t kTagReadByGroupType = 0x34;

// Counts go to the stack as 8-bit values.
constexpr std::size_t kMaxEntries = 255;

using events::Le16;

// Whether a requested type meets a record's expectedType: 0 takes any type;
// a 128-bit type meets it only in the Bluetooth base form of that 16-bit UUID.
bool TypeMeets(const uint8_t* type, uint8_t size, uint16_t expectedType) {
    // This comes first, so an expectedType of 0 accepts a type of any size, even a malformed one.
    if (expectedType == 0) return true;
    // The octets arrive low first: 03 28 meets an expectedType of 0x2803.
    if (size == 2) return Le16(type) == expectedType;
    if (size != 16) return false;
    AttUuid uuid{};
    MakeUuid128(&uuid, type);
    // The order matters: the reduction rewrites uuid in place, and its 16-bit view may be read
    // only once that has succeeded.
    return ReduceUuid128To16(&uuid) && uuid.gatt_uuid16.uuid16 == expectedType;
}

// A request's type octets and their usable size (never beyond the block).
struct TypeOctets {
    // Points into the event's block and owns nothing, so it must not be used after the block is
    // released. It may be null, which the Read By Type walk tests for.
    const uint8_t* octets;
    uint8_t size;
};
TypeOctets RequestType(const StackEvent& event) {
    const uint8_t announced = event.U8(kTypeSize);
    const std::size_t held = event.BlockSize(kTypeBlock);
    // An announced size of 16 over a block of 6 octets gives 6, which is then refused as neither 2
    // nor 16. The result cannot exceed the announced 8-bit size, so the cast loses nothing.
    return {event.BlockData(kTypeBlock), static_cast<uint8_t>(std::min<std::size_t>(announced, held))};
}

// Sets the ATT channel once, from the first request that carries one.
void TakeChannelOnce(CStackInterface* stack, const StackEvent& event) {
    // 0 stands for "not set yet". A request that carries 0 leaves it so, and the next call tries
    // again.
    if (stack->ATT_GetAtt_lcid() == 0) stack->ATT_SetAtt_lcid(event.U16(kLcid));
}

// Copies the database's list into the stack's entry layout, at most 255.
template <typename Out, typename In, typename Convert>
std::vector<Out> Entries(const std::vector<In>& list, LogHandlerInterface* log, const char* handler,
                         Convert convert) {
    // The cap keeps the later casts to 8 bits exact: 300 entries become 255, where a plain cast
    // would announce 44.
    const std::size_t count = std::min(list.size(), kMaxEntries);
    if (count < list.size()) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "%s - %d entries cut to %d.", handler,
                                    static_cast<int>(list.size()), static_cast<int>(count));
    }
    std::vector<Out> out;
    out.reserve(count);
    // Order is kept, so a cut drops the entries at the end of the database's list.
    for (std::size_t i = 0; i < count; ++i) out.push_back(convert(list[i]));
    return out;
}

// Traces the response once per watch record (each gets the served entries),
// or once without a buffer; the last text is the one sent.
template <typename Buffer, typename Trace>
std::string TraceForWatches(ExpectedEventList* list, uint8_t tag, Trace trace) {
    std::string text;
    bool served = false;
    // Records without a buffer count as served too, and the trace then gets their null.
    events::ForEachServed(list, kModuleAtt, tag, false, [&](ExpectedEvent& record) {
        served = true;
        text = trace(static_cast<Buffer*>(record.resultBuffer));
    });
    // The response needs a text even when nobody waits, hence this extra call. Buffer is named by
    // the caller so that the null has the pointer type the lambda expects.
    if (!served) text = trace(static_cast<Buffer*>(nullptr));
    return text;
}

// The requested type into a 0x0B record's AttValueCapture.
void CaptureType(ExpectedEvent& record, const TypeOctets& type, LogHandlerInterface* log, bool error) {
    // Written through without a check, so callers must pass a record with a buffer of this type.
    // The error flag changes the log texts and nothing else.
    auto* capture = static_cast<AttValueCapture*>(record.resultBuffer);
    // The size was limited to the block in RequestType, so a size of 2 or 16 also proves that this
    // many octets can be read.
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
        // The buffer is left as it was, so the log line is the one sign of a type with another
        // size.
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                    error ? "ERROR! attSrvReadByTypeIndHandler(error) wrong type size = %d received."
                                          : "ERROR! attSrvReadByTypeIndHandler wrong type size = %d received.",
                                    static_cast<int>(type.size));
    }
}

// The code of the error response to a list request that found no entry: the
// database's error code, or Attribute Not Found when it answered OK with an
// empty list (a success code is no error code to send).
uint16_t ListErrorCode(AttResultCode result) {
    return static_cast<uint16_t>(result == QEL_ATT_RESULT_CODE_OK ? QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND : result);
}

}  // namespace

void TestCaseHandler::attSrvExchangeMtuIndHandler(StackEvent* event) {
    Server server(*this, "attSrvExchangeMtuIndHandler()");
    if (event == nullptr) return;
    TakeChannelOnce(server.stack, *event);
    // The stored channel is used rather than the event's, so it has to be taken first. Once set,
    // it also serves later MTU requests that name a different channel.
    server.stack->ATT_srvExchangeMtuRsp(server.stack->ATT_GetAtt_lcid());
}

void TestCaseHandler::attSrvFindInfoIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvFindInfoIndHandler()");
    if (event == nullptr) return;
    // Not const because the database gets its address. The error response sends whatever value it
    // holds after the search.
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    uint8_t format = 0;
    std::vector<FindInfoEntry> found;
    // This code stands when there is no database, so Find Information then reports Attribute Not
    // Found, while the other three discovery requests report an unlikely error.
    AttResultCode result = QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND;
    if (server.database != nullptr) result = server.database->FindInformation(&start, end, &format, &found);
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        // Returning here skips the trace, so watch records receive nothing from a failed search.
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttFindInfoEntry>(found, server.log, "attSrvFindInfoIndHandler()",
                                                            [](const FindInfoEntry& e) {
                                                                return ::stack::AttFindInfoEntry{e.handle, e.uuid};
                                                            });
    // The trace runs before the response is sent because its text is one of the response's
    // arguments.
    const std::string text = TraceForWatches<std::vector<GATT_HandleUuid>>(list, kTagFindInfo, [&](auto* buffer) {
        return server.trace->srvFindInfoRsp(format, entries, buffer);
    });
    // entries and text are locals whose memory is handed over by pointer, so both must stay alive
    // until this call returns.
    server.stack->ATT_srvFindInfoRsp(format, static_cast<uint8_t>(entries.size()), entries.data(), text.c_str());
}

void TestCaseHandler::attSrvFindByTypeValueIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvFindByTypeValueIndHandler()");
    if (event == nullptr) return;
    // Placed before the first use of the block so that each return below passes through it, and
    // the value stays readable until the handler ends.
    const BlockRelease release(event, kFindValue);
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    const Value value = RequestValue(*event, kFindLength, kFindValue);
    TakeChannelOnce(server.stack, *event);
    std::vector<TypeValueEntry> found;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->FindByTypeValue(&start, end, event->U16(kFindType), value.octets, value.length,
                                                  &found);
    }
    // Tested after the search on purpose of order: start already has the value the database left,
    // and the forced error replaces even a successful result.
    if (GetFindByTypeValueNotFound() != 0) {
        server.stack->ATT_srvErrorRsp(start, QEL_ATT_RESULT_CODE_ATTRIBUTE_NOT_FOUND);
        return;
    }
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttHandleRangeEntry>(
        found, server.log, "attSrvFindByTypeValueIndHandler()",
        [](const TypeValueEntry& e) { return ::stack::AttHandleRangeEntry{e.handle, e.groupEnd}; });
    // Logs the list after the cut, so the lines show exactly the ranges that are sent.
    for (const ::stack::AttHandleRangeEntry& entry : entries) {
        server.log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "attributehandle = 0x%.4X, endHandle = 0x%.4X",
                                           entry.foundHandle, entry.groupEndHandle);
    }
    const std::string text =
        TraceForWatches<std::vector<GATT_HandleRange>>(list, kTagFindByTypeValue, [&](auto* buffer) {
            return server.trace->srvFindByTypeValueRsp(entries, buffer);
        });
    server.stack->ATT_srvFindByTypeValueRsp(static_cast<uint8_t>(entries.size()), entries.data(), text.c_str());
}

// Unlike its neighbours, this handler walks the list itself instead of using TraceForWatches: a
// watch record must also meet the requested type, at most one is served, and records waiting for
// the request itself are filled on the way. The result of the type test is reported through
// filterFlag.
void TestCaseHandler::attSrvReadByTypeIndHandler(StackEvent* event, ExpectedEventList* list, uint8_t* filterFlag) {
    Server server(*this, "attSrvReadByTypeIndHandler()");
    if (event == nullptr) return;
    const BlockRelease release(event, kTypeBlock);
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    // The octets refer to the block guarded above and are used until the response is sent.
    const TypeOctets type = RequestType(*event);
    uint16_t pairLength = 0;
    std::vector<HandleValueEntry> found;
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadByType(&start, end, &pairLength, type.octets, type.size, &found);
    }
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        // On a failed search the requested type reaches waiting records only when this setting is
        // on. The filter flag is not touched on this path.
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
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (!IsAtt(record)) continue;
            if (record->dataTag == kTagReadByType) {
                // With records expecting 0x2A00 and 0x2803 and a request for 0x2803, the first
                // sets the flag to 1, then the second sets it to 0 and receives the entries.
                if (type.octets != nullptr && TypeMeets(type.octets, type.size, record->expectedType)) {
                    SetFilter(filterFlag, 0);
                    text = server.trace->srvReadByTypeRsp(type.octets, type.size, pairLength, entries,
                                                          static_cast<std::vector<HandleValueRecord>*>(
                                                              record->resultBuffer));
                    traced = true;
                    // Ends the whole walk, so a record waiting for the request is filled only if
                    // it stands before the matching watch record.
                    break;
                }
                // Stands as the final answer only if no later watch record accepts the type.
                SetFilter(filterFlag, 1);
            } else if (record->dataTag == op::kSrvReadByTypeInd && record->resultBuffer != nullptr) {
                // The walk goes on afterwards, so several such records can each get the type, and
                // a watch record further down can still match.
                CaptureType(*record, type, server.log, false);
            }
        }
    }
    // A separate flag decides this rather than an empty text, so a trace that returned no text is
    // not run a second time.
    if (!traced) text = server.trace->srvReadByTypeRsp(type.octets, type.size, pairLength, entries, nullptr);
    server.stack->ATT_srvReadByTypeRsp(static_cast<uint8_t>(pairLength), static_cast<uint8_t>(entries.size()),
                                       entries.data(), text.c_str());
}

void TestCaseHandler::attSrvReadByGroupTypeIndHandler(StackEvent* event, ExpectedEventList* list) {
    Server server(*this, "attSrvReadByGroupTypeIndHandler()");
    if (event == nullptr) return;
    // Holds the type's block for the database search and for the trace, which both read the octets
    // from it.
    const BlockRelease release(event, kTypeBlock);
    uint16_t start = event->U16(kStart);
    const uint16_t end = event->U16(kEnd);
    const TypeOctets type = RequestType(*event);
    TakeChannelOnce(server.stack, *event);
    uint16_t entryLength = 0;
    std::vector<GroupValueEntry> found;
    // The answer when no database exists; ListErrorCode passes it on unchanged because it is not
    // the OK code.
    AttResultCode result = QEL_ATT_RESULT_CODE_UNLIKELY_ERROR;
    if (server.database != nullptr) {
        result = server.database->ReadByGroupType(&start, end, &entryLength, type.octets, type.size, &found);
    }
    if (result != QEL_ATT_RESULT_CODE_OK || found.empty()) {
        server.stack->ATT_srvErrorRsp(start, ListErrorCode(result));
        return;
    }
    const auto entries = Entries<::stack::AttGroupValueEntry>(
        found, server.log, "attSrvReadByGroupTypeIndHandler()",
        [](const GroupValueEntry& e) { return ::stack::AttGroupValueEntry{e.start, e.end, e.value}; });
    // Each watch record gets the same entries, without a test of the requested type such as Read
    // By Type makes.
    const std::string text =
        TraceForWatches<std::vector<GATT_GroupHandleValue>>(list, kTagReadByGroupType, [&](auto* buffer) {
            return server.trace->srvReadByGroupTypeRsp(type.octets, type.size, entryLength, entries, buffer);
        });
    // The count is exact because Entries stopped at 255.
    server.stack->ATT_srvReadByGroupTypeRsp(static_cast<uint8_t>(entryLength), static_cast<uint8_t>(entries.size()),
                                            entries.data(), text.c_str());
}
