// The peer's ATT server: one row per request op code (minimum PDU size and
// handler) over the peer's database; see sim_peer_att.h for the rules.
#include <algorithm>
#include <cstring>

#include "platform/stack/sim_peer_att.h"
#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_core.h"

namespace sim {

namespace {

using Pdu = std::vector<uint8_t>;

// Answers ATT requests from the peer's attribute rows. ServeAttRequest takes a snapshot of the
// link state, enters the database, finds the op code in the kRequests table, checks the minimum
// size and calls the handler with a Request that borrows the PDU, the link and the peer's state.
// Handlers return the complete response PDU or an error built by Error. Prepared writes stay
// queued in the peer's state between requests until an execute request takes them.
struct Link {
    std::size_t mtu;
    bool authenticated;
    bool encrypted;
    bool authorized;
};

// One request being served: the PDU, the link and the peer's state.
struct Request {
    // Borrowed from the caller's vector and valid only while the request is being served, so
    // anything kept longer, such as a prepared part, must be copied.
    const uint8_t* pdu;
    std::size_t size;
    const Link& link;
    PeerState& peer;

    uint8_t op() const { return pdu[0]; }
    // Lowest octet first and unchecked: handlers may read only offsets that their row's minimum
    // size covers.
    uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(pdu[at] | pdu[at + 1] << 8); }
};

void Put16(Pdu& pdu, uint16_t value) {
    pdu.push_back(static_cast<uint8_t>(value));
    pdu.push_back(static_cast<uint8_t>(value >> 8));
}

Pdu Error(uint8_t requestOp, uint16_t handle, uint8_t code) {
    Pdu pdu = {att_pdu::kErrorRsp, requestOp};
    Put16(pdu, handle);
    pdu.push_back(code);
    return pdu;
}

// Types compare as 128-bit UUIDs: a 16-bit one sits in the base UUID.
std::vector<uint8_t> Full(const std::vector<uint8_t>& type) {
    static const uint8_t kBase[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                      0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Octets are stored lowest first, so the 16-bit value sits at 12 and 13: 0x2A00 puts 00 at 12
    // and 2A at 13. Types of other sizes pass unchanged.
    if (type.size() != 2) return type;
    std::vector<uint8_t> full(kBase, kBase + 16);
    full[12] = type[0];
    full[13] = type[1];
    return full;
}

bool SameType(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return Full(a) == Full(b); }

bool IsServiceDeclaration(const SimPeerAttribute& row) {
    return SameType(row.type, Uuid16(gatt::kPrimaryService)) || SameType(row.type, Uuid16(gatt::kSecondaryService));
}

// Returns 0 when access is granted. Each level looks at its own link flag alone, so an encrypted
// link does not satisfy a row that asks for authentication.
uint8_t AccessError(SimAccess access, const Link& link, uint8_t notPermitted) {
    switch (access) {
        case SimAccess::kNotPermitted: return notPermitted;
        case SimAccess::kOpen: return 0;
        case SimAccess::kAuthentication: return link.authenticated ? 0 : att_error::kInsufficientAuthentication;
        case SimAccess::kEncryption: return link.encrypted ? 0 : att_error::kInsufficientEncryption;
        case SimAccess::kAuthorization: return link.authorized ? 0 : att_error::kInsufficientAuthorization;
    }
    return notPermitted;
}
uint8_t ReadError(const SimPeerAttribute& row, const Link& link) {
    return AccessError(row.read, link, att_error::kReadNotPermitted);
}
uint8_t WriteError(const SimPeerAttribute& row, const Link& link) {
    return AccessError(row.write, link, att_error::kWriteNotPermitted);
}

// The pointer leads into the peer's rows and holds only as long as no row is added or removed.
SimPeerAttribute* Find(PeerState& peer, uint16_t handle) {
    for (SimPeerAttribute& row : peer.rows)
        if (row.handle == handle) return &row;
    return nullptr;
}

// The rows of a handle range, in order.
std::vector<SimPeerAttribute*> InRange(PeerState& peer, uint16_t start, uint16_t end) {
    std::vector<SimPeerAttribute*> rows;
    for (SimPeerAttribute& row : peer.rows)
        if (row.handle >= start && row.handle <= end) rows.push_back(&row);
    return rows;
}

// The last handle of the group a service declaration opens.
uint16_t GroupEnd(const PeerState& peer, const SimPeerAttribute& declaration) {
    uint16_t end = declaration.handle;
    // Relies on rows in ascending handle order, since the first later declaration ends the search.
    // With declarations at 1 and 6 and a last row at 9, the groups end at 5 and 9.
    for (const SimPeerAttribute& row : peer.rows) {
        if (row.handle <= declaration.handle) continue;
        if (IsServiceDeclaration(row)) break;
        end = row.handle;
    }
    return end;
}

// A range request with a bad range: 0x01 at the start handle.
bool BadRange(uint16_t start, uint16_t end) { return start == 0 || start > end; }

Pdu FindInformation(Request& r) {
    const uint16_t start = r.U16(1), end = r.U16(3);
    if (BadRange(start, end)) return Error(r.op(), start, att_error::kInvalidHandle);
    const std::vector<SimPeerAttribute*> rows = InRange(r.peer, start, end);
    if (rows.empty()) return Error(r.op(), start, att_error::kAttributeNotFound);
    // The first row fixes the format, because one response cannot mix type sizes; the client picks
    // up the rest with its next request.
    const std::size_t typeSize = rows.front()->type.size();
    Pdu pdu = {att_pdu::kFindInfoRsp, static_cast<uint8_t>(typeSize == 2 ? 1 : 2)};
    for (const SimPeerAttribute* row : rows) {
        // At MTU 23 this allows five entries with 16-bit types (2 + 5 * 4 = 22) or one with a
        // 128-bit type (20).
        if (row->type.size() != typeSize || pdu.size() + 2 + typeSize > r.link.mtu) break;
        Put16(pdu, row->handle);
        pdu.insert(pdu.end(), row->type.begin(), row->type.end());
    }
    return pdu;
}

Pdu FindByTypeValue(Request& r) {
    const uint16_t start = r.U16(1), end = r.U16(3);
    if (BadRange(start, end)) return Error(r.op(), start, att_error::kInvalidHandle);
    const std::vector<uint8_t> type = Uuid16(r.U16(5));
    // The value is whatever follows the first 7 octets. It may be empty, and then matches only
    // attributes with an empty value.
    const std::vector<uint8_t> value(r.pdu + 7, r.pdu + r.size);
    Pdu pdu = {att_pdu::kFindByTypeValueRsp};
    for (const SimPeerAttribute* row : InRange(r.peer, start, end)) {
        if (!SameType(row->type, type) || row->value != value) continue;
        if (pdu.size() + 4 > r.link.mtu) break;
        Put16(pdu, row->handle);
        // The group end is reported in full, even where it lies beyond the requested end handle.
        Put16(pdu, IsServiceDeclaration(*row) ? GroupEnd(r.peer, *row) : row->handle);
    }
    if (pdu.size() == 1) return Error(r.op(), start, att_error::kAttributeNotFound);
    return pdu;
}

// Read By Type and Read By Group Type: entries of one length; the first
// matching attribute that may not be read gives its error.
Pdu ReadEntries(Request& r, bool groups) {
    const uint16_t start = r.U16(1), end = r.U16(3);
    // Five octets of op code and range, then a type of 2 or 16 octets; no other size is valid.
    if (r.size != 7 && r.size != 21) return Error(r.op(), start, att_error::kInvalidPdu);
    if (BadRange(start, end)) return Error(r.op(), start, att_error::kInvalidHandle);
    const std::vector<uint8_t> type(r.pdu + 5, r.pdu + r.size);
    if (groups && !SameType(type, Uuid16(gatt::kPrimaryService)) && !SameType(type, Uuid16(gatt::kSecondaryService)))
        return Error(r.op(), start, att_error::kUnsupportedGroupType);
    const std::size_t header = groups ? 4 : 2;
    // The longest value one entry may carry: it must fit the MTU after the two header octets, and
    // the entry length must fit one octet. MTU 23 gives 19, or 17 for groups; a large MTU gives
    // 253 or 251.
    const std::size_t limit = std::min<std::size_t>(r.link.mtu - 2 - header, 255 - header);
    Pdu pdu = {groups ? att_pdu::kReadByGroupTypeRsp : att_pdu::kReadByTypeRsp, 0};
    std::size_t length = 0;
    for (const SimPeerAttribute* row : InRange(r.peer, start, end)) {
        if (!SameType(row->type, type)) continue;
        if (const uint8_t error = ReadError(*row, r.link)) {
            // An unreadable row is an error only when it comes first. Later it just ends the list,
            // and the client meets the error when it asks again from that handle.
            if (length == 0) return Error(r.op(), row->handle, error);
            break;
        }
        const std::size_t valueLength = std::min(row->value.size(), limit);
        if (length == 0) {
            length = valueLength;
        } else if (valueLength != length) {
            break;
        }
        // The first entry always fits, because limit was derived from the same MTU.
        if (pdu.size() + header + length > r.link.mtu) break;
        Put16(pdu, row->handle);
        if (groups) Put16(pdu, GroupEnd(r.peer, *row));
        pdu.insert(pdu.end(), row->value.begin(), row->value.begin() + static_cast<std::ptrdiff_t>(length));
        pdu[1] = static_cast<uint8_t>(header + length);
    }
    // Still only the op code and length octet, so no row matched.
    if (pdu.size() == 2) return Error(r.op(), start, att_error::kAttributeNotFound);
    return pdu;
}
Pdu ReadByType(Request& r) { return ReadEntries(r, false); }
Pdu ReadByGroupType(Request& r) { return ReadEntries(r, true); }

Pdu ReadPart(Request& r, uint8_t responseOp, uint16_t handle, std::size_t offset) {
    const SimPeerAttribute* row = Find(r.peer, handle);
    if (row == nullptr) return Error(r.op(), handle, att_error::kInvalidHandle);
    if (const uint8_t error = ReadError(*row, r.link)) return Error(r.op(), handle, error);
    // An offset equal to the length is allowed and gives a response of the op code alone, which is
    // how a client reading in parts learns that it has reached the end.
    if (offset > row->value.size()) return Error(r.op(), handle, att_error::kInvalidOffset);
    // One octet goes to the op code. A value of 100 octets at MTU 23 is read as 22 octets, then 22
    // more by a blob read at offset 22.
    const std::size_t count = std::min(row->value.size() - offset, r.link.mtu - 1);
    Pdu pdu;
    pdu.reserve(count + 1);
    pdu.push_back(responseOp);
    pdu.insert(pdu.end(), row->value.begin() + static_cast<std::ptrdiff_t>(offset),
               row->value.begin() + static_cast<std::ptrdiff_t>(offset + count));
    return pdu;
}
Pdu Read(Request& r) { return ReadPart(r, att_pdu::kReadRsp, r.U16(1), 0); }
Pdu ReadBlob(Request& r) { return ReadPart(r, att_pdu::kReadBlobRsp, r.U16(1), r.U16(3)); }

Pdu ReadMultiple(Request& r) {
    // Handles are two octets each, so an odd remainder cannot be a list of handles.
    if ((r.size - 1) % 2 != 0) return Error(r.op(), 0, att_error::kInvalidPdu);
    Pdu pdu = {att_pdu::kReadMultipleRsp};
    for (std::size_t at = 1; at + 1 < r.size; at += 2) {
        const uint16_t handle = r.U16(at);
        const SimPeerAttribute* row = Find(r.peer, handle);
        if (row == nullptr) return Error(r.op(), handle, att_error::kInvalidHandle);
        if (const uint8_t error = ReadError(*row, r.link)) return Error(r.op(), handle, error);
        pdu.insert(pdu.end(), row->value.begin(), row->value.end());
    }
    // Cut only after joining, so each listed handle is checked even when its value no longer fits.
    if (pdu.size() > r.link.mtu) pdu.resize(r.link.mtu);
    return pdu;
}

// The checks of a write; 0 when it may go ahead.
uint8_t WriteCheck(Request& r, uint16_t handle, std::size_t length, SimPeerAttribute** row) {
    *row = Find(r.peer, handle);
    // The order decides which error wins: handle, then permission, then length. Callers may use
    // the row only when the result is 0.
    if (*row == nullptr) return att_error::kInvalidHandle;
    if (const uint8_t error = WriteError(**row, r.link)) return error;
    if (length > kMaxAttributeValue) return att_error::kInvalidAttributeValueLength;
    return 0;
}

Pdu Write(Request& r) {
    const uint16_t handle = r.U16(1);
    SimPeerAttribute* row = nullptr;
    // The value is what follows op code and handle; the table's minimum size of 3 keeps the
    // subtraction from wrapping. A request of exactly 3 octets empties the attribute.
    if (const uint8_t error = WriteCheck(r, handle, r.size - 3, &row)) return Error(r.op(), handle, error);
    row->value.assign(r.pdu + 3, r.pdu + r.size);
    return {att_pdu::kWriteRsp};
}

Pdu WriteCommand(Request& r) {
    SimPeerAttribute* row = nullptr;
    // The same checks as Write, but a failure is swallowed, as a command gets no response.
    if (WriteCheck(r, r.U16(1), r.size - 3, &row) == 0) row->value.assign(r.pdu + 3, r.pdu + r.size);
    return {};
}

Pdu PrepareWrite(Request& r) {
    const uint16_t handle = r.U16(1);
    SimPeerAttribute* row = nullptr;
    // Length 0 is passed on purpose: the final size depends on the offset and on the other parts,
    // so ExecuteWrite checks it.
    if (const uint8_t error = WriteCheck(r, handle, 0, &row)) return Error(r.op(), handle, error);
    if (r.peer.prepared.size() >= kMaxPreparedWrites) return Error(r.op(), handle, att_error::kPrepareQueueFull);
    r.peer.prepared.push_back(PreparedWrite{handle, r.U16(3), std::vector<uint8_t>(r.pdu + 5, r.pdu + r.size)});
    // The response repeats the request octet for octet with only the op code changed, so the
    // client can compare what was queued.
    Pdu pdu(r.pdu, r.pdu + r.size);
    pdu[0] = att_pdu::kPrepareWriteRsp;
    return pdu;
}

Pdu ExecuteWrite(Request& r) {
    const uint8_t flags = r.pdu[1];
    // Refused before the queue is taken, so bad flags leave the prepared parts in place.
    if (flags > 1) return Error(r.op(), 0, att_error::kInvalidPdu);
    std::vector<PreparedWrite> queue;
    // Emptied here for a cancel, a success and a failed part alike.
    queue.swap(r.peer.prepared);
    if (flags == 0) return {att_pdu::kExecuteWriteRsp};
    // Every part is checked on copies first, so a bad part writes nothing.
    std::vector<std::pair<SimPeerAttribute*, std::vector<uint8_t>>> values;
    for (const PreparedWrite& part : queue) {
        SimPeerAttribute* row = Find(r.peer, part.handle);
        if (row == nullptr) return Error(r.op(), part.handle, att_error::kInvalidHandle);
        auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == row; });
        // Parts for the same attribute share one copy, which begins as the current value. On an
        // empty attribute, 18 octets at 0 followed by a part at 18 pass, because the first part
        // has already lengthened the copy.
        if (value == values.end()) value = values.emplace(values.end(), row, row->value);
        std::vector<uint8_t>& bytes = value->second;
        if (part.offset > bytes.size()) return Error(r.op(), part.handle, att_error::kInvalidOffset);
        const std::size_t end = part.offset + part.part.size();
        if (end > kMaxAttributeValue) return Error(r.op(), part.handle, att_error::kInvalidAttributeValueLength);
        // The value only grows: 3 octets at offset 2 of a 10-octet value leave its length at 10.
        if (end > bytes.size()) bytes.resize(end);
        std::copy(part.part.begin(), part.part.end(), bytes.begin() + part.offset);
    }
    // Reached only when all parts passed; the row pointers still hold, as no row was added or
    // removed on the way.
    for (auto& [row, bytes] : values) row->value = std::move(bytes);
    return {att_pdu::kExecuteWriteRsp};
}

struct RequestRow {
    uint8_t op;
    // The smallest PDU that holds all the fixed fields the handler reads; a shorter one is
    // answered with 0x04 and never reaches it.
    std::size_t minSize;
    Pdu (*serve)(Request&);
};

// A new request needs a row here and a minimum size that covers its fixed offsets; op codes
// without a row are answered with 0x06.
const RequestRow kRequests[] = {
    {att_pdu::kFindInfoReq, 5, FindInformation},
    {att_pdu::kFindByTypeValueReq, 7, FindByTypeValue},
    {att_pdu::kReadByTypeReq, 7, ReadByType},
    {att_pdu::kReadReq, 3, Read},
    {att_pdu::kReadBlobReq, 5, ReadBlob},
    {att_pdu::kReadMultipleReq, 5, ReadMultiple},
    {att_pdu::kReadByGroupTypeReq, 7, ReadByGroupType},
    {att_pdu::kWriteReq, 3, Write},
    {att_pdu::kWriteCommand, 3, WriteCommand},
    {att_pdu::kPrepareWriteReq, 5, PrepareWrite},
    {att_pdu::kExecuteWriteReq, 2, ExecuteWrite},
};

}  // namespace

std::vector<uint8_t> ServeAttRequest(const std::vector<uint8_t>& request) {
    if (request.empty()) return {};
    SimStack& sim = SimStack::Get();
    const int64_t mtu = sim.PeekState("ATT_GetMTU_SIZE");
    // The clamp to 23 and above also keeps the handlers' subtractions from the MTU from going
    // below zero.
    const Link link{static_cast<std::size_t>(std::clamp<int64_t>(mtu, kMinAttMtu, kMaxAttMtu)),
                    sim.PeekState("SEC_LE_IsAuthenticated") != 0, sim.PeekState("HCI_GetIsEncrypted") != 0,
                    sim.PeekState("SEC_GetIsAuthorized") != 0};
    std::optional<Pdu> response = PeerDatabase::Get().With([&](PeerState& peer) -> Pdu {
        for (const RequestRow& row : kRequests) {
            if (row.op != request[0]) continue;
            if (request.size() < row.minSize) return Error(request[0], 0, att_error::kInvalidPdu);
            Request r{request.data(), request.size(), link, peer};
            return row.serve(r);
        }
        return Error(request[0], 0, att_error::kRequestNotSupported);
    });
    // Without a peer the handler never runs and the result is empty, the same as for a command;
    // the client sends no event in either case.
    return response.value_or(Pdu{});
}

}  // namespace sim
