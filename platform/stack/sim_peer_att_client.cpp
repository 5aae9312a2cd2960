// The stack's ATT client procedures over the peer's server: requests as
// PDUs, the responses reported as the stack's IND and CFM records (see
// sim_peer_att.h for the layouts and the result rules).
#include <cstdio>
#include <optional>

#include "platform/stack/sim_peer_att.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

namespace att = ::stack::att_op;
using Pdu = std::vector<uint8_t>;

// Runs the stack's ATT client procedures against the peer's server in the same process. Each Peer
// function builds a request PDU, hands it to ServeAttRequest and turns the response into stack
// events. Discoveries share one loop, Discover, steered by a small descriptor per procedure, while
// reads and writes make a single request. Errors pass through one switch that picks between an
// error record and a confirmation carrying the code. The exports' answers at the end only forward
// their arguments.
constexpr int kNoHandleField = -1;
constexpr uint16_t kLastHandle = 0xFFFF;

// The state is a disable flag, so zero means checking is on.
bool ErrorCheckingOn() { return SimStack::Get().PeekState("ATT_GetDisableErrorChecking") == 0; }

// Starts a record with the channel id at 4, which all ATT records here share. The result may be
// null, so callers test it before filling in more fields.
StackEvent* AttRecord(uint8_t opCode) {
    StackEvent* event = AllocateStackEvent(kModuleAtt, opCode);
    if (event != nullptr) event->SetU16(4, static_cast<uint16_t>(SimStack::Get().PeekState("ATT_GetAtt_lcid")));
    return event;
}

// Reads the lower octet first: 34 12 gives 0x1234. There is no bounds check, so callers make sure
// that at + 1 lies inside the PDU.
uint16_t U16(const Pdu& pdu, std::size_t at) { return static_cast<uint16_t>(pdu[at] | pdu[at + 1] << 8); }

void Put16(Pdu& pdu, uint16_t value) {
    pdu.push_back(static_cast<uint8_t>(value));
    pdu.push_back(static_cast<uint8_t>(value >> 8));
}

Pdu RangeRequest(uint8_t op, uint16_t start, uint16_t end) {
    Pdu pdu = {op};
    Put16(pdu, start);
    Put16(pdu, end);
    return pdu;
}

Pdu WithOctets(Pdu pdu, const uint8_t* octets, std::size_t count) {
    // With a null pointer the count is ignored and the request goes out without the octets.
    if (octets != nullptr) pdu.insert(pdu.end(), octets, octets + count);
    return pdu;
}

struct ErrorResponse {
    uint8_t request;
    uint16_t handle;
    uint8_t code;
};

std::optional<ErrorResponse> AsError(const Pdu& response) {
    // An error response is five octets: op code, failed request, handle in two, code. Anything
    // shorter is handled as an ordinary response.
    if (response.size() < 5 || response[0] != att_pdu::kErrorRsp) return std::nullopt;
    return ErrorResponse{response[1], U16(response, 2), response[4]};
}

void PostErrorRecord(const ErrorResponse& error) {
    // The finished text is 59 characters, so it fits with its terminator.
    char text[80];
    std::snprintf(text, sizeof text, "ATT Error Response: request 0x%02X, handle 0x%04X, error 0x%02X", error.request,
                  error.handle, error.code);
    SimStack::Get().Push(MakeStackErrorEvent(kModuleAtt, text));
}

// The CFM of a procedure: the result, and the handle where the record has it.
void PushConfirmation(uint8_t opCode, std::size_t resultAt, int handleAt, uint16_t result, uint16_t handle) {
    StackEvent* event = AttRecord(opCode);
    if (event == nullptr) return;
    event->SetU16(resultAt, result);
    if (handleAt != kNoHandleField) event->SetU16(static_cast<std::size_t>(handleAt), handle);
    SimStack::Get().Push(event);
}

// A single request's error: the error record while checking is on, else the
// CFM with the code and handle (made by the caller). True when handled.
bool ErrorRecordInstead(const ErrorResponse& error) {
    if (!ErrorCheckingOn()) return false;
    PostErrorRecord(error);
    return true;
}

// ---- discovery -------------------------------------------------------------------

struct Discovery {
    // One descriptor per discovery procedure: where its CFM keeps the result and handle, and how
    // its responses are read and reported. Discover needs nothing else to tell the procedures
    // apart.
    uint8_t cfmOp;
    std::size_t resultAt;
    // An int rather than an offset type, so that kNoHandleField (-1) can say the record has no
    // handle.
    int handleAt;
    // The last handle (or group end) a response reports; 0 when it has no entry.
    uint16_t (*last)(const Pdu&);
    // The IND of a response; type is the request's type octets.
    StackEvent* (*ind)(const Pdu&, const std::vector<uint8_t>& type);
};

// Format 1 entries take 4 octets (handle and 16-bit type), the others 18 (handle and 128-bit
// type). The last entry starts one entry before the end: a format 1 response of 10 octets has its
// last handle at 6. A response too short for one entry gives 0, which ends the discovery.
uint16_t LastFindInfo(const Pdu& r) {
    const std::size_t entry = r.size() > 1 && r[1] == 1 ? 4 : 18;
    return r.size() >= 2 + entry ? U16(r, r.size() - entry) : 0;
}
// Entries are pairs of found handle and group end, so the last two octets are the group end to
// continue after.
uint16_t LastHandleRange(const Pdu& r) { return r.size() >= 5 ? U16(r, r.size() - 2) : 0; }
// Octet 1 is the length of one entry, which begins with its handle. With 7-octet entries and a
// response of 16 octets, the last handle is at 9.
uint16_t LastHandleValue(const Pdu& r) { return r.size() >= 2 && r[1] >= 2 && r.size() >= 2u + r[1] ? U16(r, r.size() - r[1]) : 0; }
uint16_t LastGroup(const Pdu& r) {
    // The group end follows the handle, hence the extra 2: with 6-octet entries and 20 octets in
    // all, the last entry starts at 14 and its group end is at 16.
    return r.size() >= 2 && r[1] >= 4 && r.size() >= 2u + r[1] ? U16(r, r.size() - r[1] + 2) : 0;
}

// A block of a count octet, then the response's octets from `from` on.
std::vector<uint8_t> Block(const Pdu& r, std::size_t from, std::size_t entry, bool keepHeader) {
    // Counts whole entries only; 10 octets from 2 on with entries of 4 give 2. An entry length of
    // 0 gives a count of 0 instead of a division by zero.
    const std::size_t entries = entry == 0 || r.size() <= from ? 0 : (r.size() - from) / entry;
    std::vector<uint8_t> block;
    block.reserve(r.size() + 1);
    block.push_back(static_cast<uint8_t>(entries));
    // Keeping the header starts the copy at octet 1, so the format or entry length stands between
    // the count and the entries.
    block.insert(block.end(), r.begin() + (keepHeader ? 1 : static_cast<std::ptrdiff_t>(from)), r.end());
    return block;
}

StackEvent* FindInfoInd(const Pdu& r, const std::vector<uint8_t>&) {
    StackEvent* event = AttRecord(att::kCltFindInfoInd);
    if (event != nullptr) event->SetBlock(8, Block(r, 2, r[1] == 1 ? 4 : 18, true));
    return event;
}
StackEvent* HandleRangeInd(const Pdu& r, const std::vector<uint8_t>&) {
    StackEvent* event = AttRecord(att::kCltFindByTypeValueInd);
    // This response has no header beyond the op code, so the entries start at 1 and nothing is
    // kept before them.
    if (event != nullptr) event->SetBlock(8, Block(r, 1, 4, false));
    return event;
}
StackEvent* TypedInd(uint8_t opCode, const Pdu& r, const std::vector<uint8_t>& type) {
    StackEvent* event = AttRecord(opCode);
    if (event == nullptr) return nullptr;
    // The request's type octets go in at 8 with their number at 12; the response block at 16 holds
    // the count, the entry length and the entries.
    event->SetBlock(8, type).SetU8(12, static_cast<uint8_t>(type.size())).SetBlock(16, Block(r, 2, r[1], true));
    return event;
}
StackEvent* HandleValueInd(const Pdu& r, const std::vector<uint8_t>& type) {
    return TypedInd(att::kCltReadByTypeInd, r, type);
}
StackEvent* GroupInd(const Pdu& r, const std::vector<uint8_t>& type) {
    return TypedInd(att::kCltReadByGroupTypeInd, r, type);
}

const Discovery kFindInfo{att::kCltFindInfoCfm, 6, 8, LastFindInfo, FindInfoInd};
const Discovery kFindByTypeValue{att::kCltFindByTypeValueCfm, 6, 8, LastHandleRange, HandleRangeInd};
const Discovery kReadByType{att::kCltReadByTypeCfm, 14, 16, LastHandleValue, HandleValueInd};
// This CFM has no handle field, so an error handle is dropped for group discovery.
const Discovery kReadByGroupType{att::kCltReadByGroupTypeCfm, 6, kNoHandleField, LastGroup, GroupInd};

// Repeats the request after the last handle reported until an error
// response, the end handle or 0xFFFF; one IND per response, then the CFM.
template <typename MakeRequest>
bool Discover(const Discovery& kind, uint16_t start, uint16_t end, const std::vector<uint8_t>& type,
              MakeRequest request) {
    if (!PeerDatabase::Get().Present()) return false;
    SimStack& sim = SimStack::Get();
    bool entries = false;
    uint16_t next = start;
    std::optional<ErrorResponse> error;
    for (;;) {
        // The request is built afresh for each round with a new start handle and the same end.
        const Pdu response = ServeAttRequest(request(next));
        // The export still counts as handled, but no CFM follows.
        if (response.empty()) return true;  // the peer went away meanwhile
        if ((error = AsError(response))) break;
        const uint16_t last = kind.last(response);
        if (last == 0) break;
        sim.Push(kind.ind(response, type));
        entries = true;
        // A group end may lie beyond the requested end, hence >= and not ==. The test for 0xFFFF
        // keeps last + 1 from wrapping to 0, and a last handle below next would repeat the same
        // range for ever. If a response ends at 0x0009, the next request starts at 0x000A.
        if (last >= end || last == kLastHandle || last < next) break;
        next = static_cast<uint16_t>(last + 1);
    }
    uint16_t result = ::stack::kAttResultOk, handle = 0;
    // Running out of attributes after at least one IND is the normal end of a discovery and keeps
    // the OK result.
    if (error && !(error->code == att_error::kAttributeNotFound && entries)) {
        if (error->code == att_error::kAttributeNotFound) {
            // With nothing found at all, the code and handle are reported only while checking is
            // off; otherwise the CFM says OK without any IND before it.
            if (!ErrorCheckingOn()) result = error->code, handle = error->handle;
        } else if (ErrorRecordInstead(*error)) {
            return true;
        } else {
            result = error->code, handle = error->handle;
        }
    }
    PushConfirmation(kind.cfmOp, kind.resultAt, kind.handleAt, result, handle);
    return true;
}

std::vector<uint8_t> TypeOctets(const uint8_t* type, uint8_t length) {
    if (type == nullptr) return {};
    return std::vector<uint8_t>(type, type + length);
}

// ---- reads and writes ------------------------------------------------------------

// 0x11, 0x18, 0x1A: length 6, value 8, result 12, error handle 14.
void ReadConfirmation(uint8_t opCode, const Pdu& response) {
    StackEvent* event = nullptr;
    if (std::optional<ErrorResponse> error = AsError(response)) {
        // Decided before the record is allocated, so no event is left without an owner.
        if (ErrorRecordInstead(*error)) return;
        event = AttRecord(opCode);
        if (event != nullptr) event->SetU16(12, error->code).SetU16(14, error->handle);
    } else {
        // The value is everything after the op code; an empty attribute gives length 0 and still
        // reports success.
        event = AttRecord(opCode);
        if (event != nullptr)
            event->SetU16(6, static_cast<uint16_t>(response.size() - 1))
                .SetBlock(8, response.data() + 1, response.size() - 1)
                .SetU16(12, ::stack::kAttResultOk);
    }
    SimStack::Get().Push(event);
}

bool ReadRequest(uint8_t opCode, const Pdu& request) {
    if (!PeerDatabase::Get().Present()) return false;
    const Pdu response = ServeAttRequest(request);
    // An empty response means the peer was removed after the check above, and no event is queued
    // then.
    if (!response.empty()) ReadConfirmation(opCode, response);
    return true;
}

// 0x16 and 0x1E: result 6, handle 8.
bool ResultRequest(uint8_t opCode, const Pdu& request) {
    if (!PeerDatabase::Get().Present()) return false;
    const Pdu response = ServeAttRequest(request);
    if (response.empty()) return true;
    if (std::optional<ErrorResponse> error = AsError(response)) {
        if (!ErrorRecordInstead(*error)) PushConfirmation(opCode, 6, 8, error->code, error->handle);
        return true;
    }
    // A successful write has no failing handle to name, so the field is 0.
    PushConfirmation(opCode, 6, 8, ::stack::kAttResultOk, 0);
    return true;
}

}  // namespace

bool PeerFindInformation(uint16_t start, uint16_t end) {
    return Discover(kFindInfo, start, end, {},
                    [&](uint16_t from) { return RangeRequest(att_pdu::kFindInfoReq, from, end); });
}

bool PeerFindByTypeValue(uint16_t start, uint16_t end, uint16_t type, const uint8_t* value, uint16_t length) {
    return Discover(kFindByTypeValue, start, end, {}, [&](uint16_t from) {
        Pdu pdu = RangeRequest(att_pdu::kFindByTypeValueReq, from, end);
        Put16(pdu, type);
        return WithOctets(std::move(pdu), value, length);
    });
}

bool PeerReadByType(uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength) {
    // Copied once, because the same octets go into each repeated request and into each IND.
    const std::vector<uint8_t> octets = TypeOctets(type, typeLength);
    return Discover(kReadByType, start, end, octets, [&](uint16_t from) {
        return WithOctets(RangeRequest(att_pdu::kReadByTypeReq, from, end), octets.data(), octets.size());
    });
}

bool PeerReadByGroupType(uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength) {
    const std::vector<uint8_t> octets = TypeOctets(type, typeLength);
    return Discover(kReadByGroupType, start, end, octets, [&](uint16_t from) {
        return WithOctets(RangeRequest(att_pdu::kReadByGroupTypeReq, from, end), octets.data(), octets.size());
    });
}

bool PeerRead(uint16_t handle) {
    Pdu pdu = {att_pdu::kReadReq};
    Put16(pdu, handle);
    return ReadRequest(att::kCltReadCfm, pdu);
}

bool PeerReadBlob(uint16_t handle, uint16_t offset) {
    Pdu pdu = {att_pdu::kReadBlobReq};
    Put16(pdu, handle);
    Put16(pdu, offset);
    return ReadRequest(att::kCltReadBlobCfm, pdu);
}

bool PeerReadMultiple(uint16_t count, const uint16_t* handles) {
    Pdu pdu = {att_pdu::kReadMultipleReq};
    // A null list leaves only the op code. The server wants at least two handles here, so that
    // request and one with a single handle both come back as 0x04.
    for (uint16_t i = 0; handles != nullptr && i < count; ++i) Put16(pdu, handles[i]);
    return ReadRequest(att::kCltReadMultipleCfm, pdu);
}

bool PeerWrite(uint16_t handle, uint16_t length, const uint8_t* value) {
    Pdu pdu = {att_pdu::kWriteReq};
    Put16(pdu, handle);
    return ResultRequest(att::kCltWriteCfm, WithOctets(std::move(pdu), value, length));
}

// A command has no response, so a write the server refuses leaves no trace: no CFM, no error
// record.
bool PeerWriteCommand(uint16_t handle, uint16_t length, const uint8_t* value) {
    if (!PeerDatabase::Get().Present()) return false;
    Pdu pdu = {att_pdu::kWriteCommand};
    Put16(pdu, handle);
    ServeAttRequest(WithOctets(std::move(pdu), value, length));
    return true;
}

bool PeerPrepareWrite(uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* part) {
    if (!PeerDatabase::Get().Present()) return false;
    Pdu pdu = {att_pdu::kPrepareWriteReq};
    Put16(pdu, handle);
    Put16(pdu, offset);
    const Pdu response = ServeAttRequest(WithOctets(std::move(pdu), part, length));
    if (response.empty()) return true;
    if (std::optional<ErrorResponse> error = AsError(response)) {
        if (!ErrorRecordInstead(*error)) {
            StackEvent* event = AttRecord(att::kCltPrepareWriteCfm);
            if (event != nullptr) event->SetU16(8, error->handle).SetU16(16, error->code);
            SimStack::Get().Push(event);
        }
        return true;
    }
    StackEvent* event = AttRecord(att::kCltPrepareWriteCfm);
    // The response echoes op code, handle and offset in its first 5 octets; the rest is the part
    // as the server queued it.
    if (event != nullptr)
        event->SetU16(10, static_cast<uint16_t>(response.size() - 5))
            .SetBlock(12, response.data() + 5, response.size() - 5)
            .SetU16(16, ::stack::kAttResultOk);
    SimStack::Get().Push(event);
    return true;
}

// The flags are sent as given; the server answers 0x04 to a value above 1.
bool PeerExecuteWrite(uint8_t flags) { return ResultRequest(att::kCltExecuteWriteCfm, {att_pdu::kExecuteWriteReq, flags}); }

// ---- the exports' answers ----
void Answer(Tag<E::ATT_cltFindInfoReq>, uint16_t start, uint16_t end) { PeerFindInformation(start, end); }
void Answer(Tag<E::ATT_cltfindByTypeValueReq>, uint16_t start, uint16_t end, uint16_t type, uint16_t length,
            const uint8_t* value, const char*) {
    PeerFindByTypeValue(start, end, type, value, length);
}
void Answer(Tag<E::ATT_cltReadByTypeReq>, uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength) {
    PeerReadByType(start, end, type, typeLength);
}
void Answer(Tag<E::ATT_cltReadByGroupTypeReq>, uint16_t start, uint16_t end, const uint8_t* type,
            uint8_t typeLength) {
    PeerReadByGroupType(start, end, type, typeLength);
}
void Answer(Tag<E::ATT_ReadReq>, uint16_t handle) { PeerRead(handle); }
void Answer(Tag<E::ATT_cltReadBlobReq>, uint16_t handle, uint16_t offset) { PeerReadBlob(handle, offset); }
void Answer(Tag<E::ATT_cltReadMultipleReq>, uint16_t count, const uint16_t* handles, const char*) {
    PeerReadMultiple(count, handles);
}
void Answer(Tag<E::ATT_cltWriteCommandReq>, uint16_t handle, uint16_t length, const uint8_t* value, const char*) {
    PeerWriteCommand(handle, length, value);
}

}  // namespace sim
