// SDP of the simulated stack: the peer's records and their search and
// attribute answers, the local records, and the attribute-list parser (see
// sim_peer_sdp.h).
#include "platform/stack/sim_peer_sdp.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;

// Element types are the upper five bits of an element's first octet; the kHeader values are whole
// first octets, with the size index in the lower three bits. 0x09 is type 1 with index 1, an
// unsigned integer of 2 octets.
constexpr uint8_t kTypeUuid = 3;
constexpr uint8_t kTypeSequence = 6;
constexpr uint8_t kTypeAlternative = 7;
constexpr uint8_t kHeaderUint16 = 0x09;
constexpr uint8_t kHeaderUint32 = 0x0A;
constexpr uint16_t kUuidL2cap = 0x0100;
constexpr uint16_t kUuidAtt = 0x0007;
constexpr uint16_t kPsmAtt = 0x001F;
constexpr uint16_t kPublicBrowseRoot = 0x1002;

// SDP numbers go high octet first, while the GATT rows store theirs low octet first.
void Put16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
void Put32(Bytes& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}
// Reads high octet first. The result has 32 bits, so count may be at most 4.
uint32_t Get(const uint8_t* data, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | data[i];
    return value;
}

// A sequence element around its contents (one-octet length up to 255).
Bytes Sequence(const Bytes& contents) {
    Bytes out;
    if (contents.size() <= 0xFF) {
        out = {0x35, static_cast<uint8_t>(contents.size())};
    } else {
        // Longer contents need the two-octet length: 300 octets give 0x36 0x01 0x2C.
        out = {0x36};
        Put16(out, static_cast<uint16_t>(contents.size()));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}
Bytes Uuid16Element(uint16_t uuid) {
    Bytes out = {0x19};
    Put16(out, uuid);
    return out;
}
Bytes Uint16Element(uint16_t value) {
    Bytes out = {kHeaderUint16};
    Put16(out, value);
    return out;
}
// Appends without sorting, so callers must add IDs in ascending order, as CheckSdpAttributes()
// demands of records set by a test.
void Attribute(Bytes& record, uint16_t id, const Bytes& value) {
    record.push_back(kHeaderUint16);
    Put16(record, id);
    record.insert(record.end(), value.begin(), value.end());
}

// A 128-bit UUID, high octet first; 16- and 32-bit ones in the base UUID.
using Uuid = std::array<uint8_t, 16>;
// Widening lets UUIDs of different lengths compare equal: 0x180F becomes 00 00 18 0F followed by
// the twelve fixed octets, the same as its 128-bit form.
Uuid FromShort(uint32_t value) {
    Uuid uuid = {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    for (int i = 0; i < 4; ++i) uuid[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return uuid;
}

// The UUIDs of every UUID element within data (nested sequences too);
// false when the data does not parse.
bool CollectUuids(const uint8_t* data, std::size_t size, std::vector<Uuid>* out) {
    std::size_t at = 0;
    while (at < size) {
        std::size_t total = 0, header = 0;
        // SdpElement() has checked that the element lies within the data, so the reads below stay
        // in bounds. Its total is at least 1, so the loop advances.
        if (!SdpElement(data + at, size - at, &total, &header)) return false;
        const uint8_t type = data[at] >> 3;
        const std::size_t length = total - header;
        if (type == kTypeUuid) {
            if (length == 16) {
                Uuid uuid;
                std::copy(data + at + header, data + at + total, uuid.begin());
                out->push_back(uuid);
            } else if (length == 2 || length == 4) {
                out->push_back(FromShort(Get(data + at + header, length)));
            } else {
                return false;
            }
        } else if (type == kTypeSequence || type == kTypeAlternative) {
            // The recursion appends to the same list. After a failure the list may hold the UUIDs
            // found up to that point.
            if (!CollectUuids(data + at + header, length, out)) return false;
        }
        at += total;
    }
    return true;
}

// The contents of a sequence element that fills exactly the given octets.
bool SequenceContents(const uint8_t* data, std::size_t size, const uint8_t** contents, std::size_t* length) {
    std::size_t total = 0, header = 0;
    if (data == nullptr || !SdpElement(data, size, &total, &header) || data[0] >> 3 != kTypeSequence) return false;
    *contents = data + header;
    *length = total - header;
    return true;
}

// Offsets count from the start of the attributes. The ID element takes 3 octets, so the value
// starts at at + 3 and is total - 3 octets long.
struct Pair {
    uint16_t id;
    std::size_t at;     // of the ID element
    std::size_t total;  // ID element and value element
};

// The ID/value pairs of a record's attributes; false when they do not parse.
bool Pairs(const uint8_t* data, std::size_t size, std::vector<Pair>* out) {
    std::size_t at = 0;
    while (at < size) {
        // Three octets must remain before the ID is read. An ID with no value after it fails
        // below, because SdpElement() refuses zero octets; empty attributes parse as no pairs.
        if (size - at < 3 || data[at] != kHeaderUint16) return false;
        const uint16_t id = static_cast<uint16_t>(Get(data + at + 1, 2));
        std::size_t total = 0, header = 0;
        if (!SdpElement(data + at + 3, size - at - 3, &total, &header)) return false;
        out->push_back(Pair{id, at, 3 + total});
        at += 3 + total;
    }
    return true;
}

// Reports a refused request as an error event. The callers return right after it, so no response
// event follows.
void PushSdpError(const std::string& text) {
    SimStack::Get().Push(MakeStackErrorEvent(kModuleSdap, ("SDP Error Response: " + text).c_str()));
}

// The peer's database as one record per primary service.
std::vector<SimSdpRecord> RecordsOfDatabase(const std::vector<SimPeerAttribute>& rows) {
    std::vector<SimSdpRecord> records;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SimPeerAttribute& row = rows[i];
        // PeerDatabase::Check() limits the length of a value but does not tie it to the type, so a
        // service row may hold something other than a UUID of 2 or 16 octets; such a row gets no
        // record.
        if (row.type != Uuid16(gatt::kPrimaryService) || (row.value.size() != 2 && row.value.size() != 16)) continue;
        uint16_t end = row.handle;
        // The service reaches up to the row before the next service declaration. A secondary
        // service ends the range too, though it gets no record. In the demo peer the first service
        // spans 0x0001 to 0x0005, and the last one runs to the final row, 0x0013.
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[j].type == Uuid16(gatt::kPrimaryService) || rows[j].type == Uuid16(gatt::kSecondaryService)) break;
            end = rows[j].handle;
        }
        SimSdpRecord record;
        // Counting the records made so far, not the rows, keeps the handles consecutive when rows
        // are skipped.
        record.handle = kFirstPeerRecordHandle + static_cast<uint32_t>(records.size());
        Bytes handleValue = {kHeaderUint32};
        Put32(handleValue, record.handle);
        Attribute(record.attributes, 0x0000, handleValue);
        Bytes uuid;
        if (row.value.size() == 2) {
            // The row stores the UUID low octet first: 0x00, 0x18 gives 0x1800.
            uuid = Uuid16Element(static_cast<uint16_t>(row.value[0] | row.value[1] << 8));
        } else {
            // Header of a 16-octet UUID. The octets are copied in reverse because SDP wants the
            // high one first.
            uuid = {0x1C};
            uuid.insert(uuid.end(), row.value.rbegin(), row.value.rend());
        }
        Attribute(record.attributes, 0x0001, Sequence(uuid));
        // Builds two protocol entries: L2CAP with its PSM, then ATT with the handle range. For
        // handles 1 to 5 they are 35 06 19 01 00 09 00 1F and 35 09 19 00 07 09 00 01 09 00 05,
        // which the outer sequence wraps as 35 13 for their 19 octets.
        Bytes l2cap = Uuid16Element(kUuidL2cap), att = Uuid16Element(kUuidAtt);
        for (uint8_t octet : Uint16Element(kPsmAtt)) l2cap.push_back(octet);
        for (uint8_t octet : Uint16Element(row.handle)) att.push_back(octet);
        for (uint8_t octet : Uint16Element(end)) att.push_back(octet);
        Bytes protocols = Sequence(l2cap);
        for (uint8_t octet : Sequence(att)) protocols.push_back(octet);
        Attribute(record.attributes, 0x0004, Sequence(protocols));
        Attribute(record.attributes, 0x0005, Sequence(Uuid16Element(kPublicBrowseRoot)));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

// Measures the element at data without reading its contents. The first octet gives the type and a
// size index: 0x19 is type 3 with index 1, so header 1 and total 3. On false, total and header are
// left unwritten.
bool SdpElement(const uint8_t* data, std::size_t avail, std::size_t* total, std::size_t* header) {
    if (data == nullptr || avail == 0) return false;
    const uint8_t type = data[0] >> 3, sizeIndex = data[0] & 0x07;
    std::size_t head = 1, length = 0;
    if (type == 0) {
        // Type 0 is the nil element, which has no contents and so just one valid index.
        if (sizeIndex != 0) return false;
    } else if (sizeIndex <= 4) {
        static const std::size_t kFixed[] = {1, 2, 4, 8, 16};
        length = kFixed[sizeIndex];
    } else {
        // Indexes 5, 6 and 7 mean that a length of 1, 2 or 4 octets follows. The check below must
        // come before Get() reads them.
        const std::size_t lengthOctets = std::size_t{1} << (sizeIndex - 5);
        if (avail < 1 + lengthOctets) return false;
        length = Get(data + 1, lengthOctets);
        head += lengthOctets;
    }
    // Here head is at most avail, so the subtraction cannot wrap, whereas head + length might
    // where size_t has 32 bits.
    if (length > avail - head) return false;
    *total = head + length;
    *header = head;
    return true;
}

// The order is strict, so a repeated ID is refused as well. Empty attributes pass.
std::string CheckSdpAttributes(const std::vector<uint8_t>& attributes) {
    std::vector<Pair> pairs;
    if (!Pairs(attributes.data(), attributes.size(), &pairs)) return "attributes are not ID/value pairs";
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].id <= pairs[i - 1].id) return "attribute IDs are not ascending";
    return "";
}

SdpModel& SdpModel::Get() {
    static SdpModel model;
    return model;
}

// The checks run over the whole set before raw_ is touched, so one bad record leaves the earlier
// records in place.
bool SdpModel::SetPeerRecords(std::vector<SimSdpRecord> records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string problem = CheckSdpAttributes(records[i].attributes);
        if (!problem.empty()) {
            SimStack::Get().SetError("SetPeerSdpRecords: record " + std::to_string(i) + ": " + problem);
            return false;
        }
        // Comparing with the records before i covers each pair once.
        for (std::size_t j = 0; j < i; ++j)
            if (records[j].handle == records[i].handle) {
                SimStack::Get().SetError("SetPeerSdpRecords: record handle " + std::to_string(records[i].handle) +
                                         " twice");
                return false;
            }
    }
    std::lock_guard<std::mutex> guard(lock_);
    raw_ = std::move(records);
    return true;
}

std::optional<std::vector<SimSdpRecord>> SdpModel::PeerRecords() {
    // The rows are fetched before this object's lock is taken, so the two locks are not held
    // together and no lock order arises between them.
    std::optional<std::vector<SimPeerAttribute>> rows = PeerDatabase::Get().Rows();
    std::lock_guard<std::mutex> guard(lock_);
    // No database and no records set means nullopt, on which the Answer functions stay silent. An
    // empty list is different: a database without primary services still gets answers.
    if (!rows && !raw_) return std::nullopt;
    std::vector<SimSdpRecord> records;
    if (rows) records = RecordsOfDatabase(*rows);
    if (raw_) records.insert(records.end(), raw_->begin(), raw_->end());
    return records;
}

// Copies kLocalRecordSize octets without parsing them, so the caller's buffer must hold at least
// that many. A null record uses up no handle.
std::optional<uint32_t> SdpModel::Register(const uint8_t* record) {
    if (record == nullptr) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t handle = nextHandle_++;
    registered_[handle] = std::vector<uint8_t>(record, record + kLocalRecordSize);
    return handle;
}

bool SdpModel::Add(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    if (registered_.count(handle) == 0) return false;
    // Adding a handle twice succeeds but lists it once, at its first position.
    if (std::find(listed_.begin(), listed_.end(), handle) == listed_.end()) listed_.push_back(handle);
    return true;
}

void SdpModel::RemoveAll() {
    std::lock_guard<std::mutex> guard(lock_);
    // Registrations stay, so a removed record can be added again under its old handle.
    listed_.clear();
}

std::vector<SimSdpRecord> SdpModel::LocalRecords() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SimSdpRecord> records;
    // The lookup finds its entry: Add() lists registered handles alone, and Reset() clears both
    // containers together. The octets are those passed to Register(), unparsed.
    for (uint32_t handle : listed_) records.push_back(SimSdpRecord{handle, registered_[handle]});
    return records;
}

void SdpModel::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    raw_.reset();
    registered_.clear();
    listed_.clear();
    nextHandle_ = kFirstLocalRecordHandle;
}

// ---- the exports -------------------------------------------------------------------

void Compute(Tag<E::RegisterServiceRecord>, uint8_t& result, uint8_t, uint32_t, uint8_t, const uint8_t* record,
             uint32_t* handle) {
    // The handle cell is tested first, so a call that could not report the handle does not
    // register a record. On success result keeps the value it came in with.
    std::optional<uint32_t> registered = handle != nullptr ? SdpModel::Get().Register(record) : std::nullopt;
    if (!registered) {
        SimStack::Get().SetError("RegisterServiceRecord: null record or handle cell");
        result = 0;
        return;
    }
    *handle = *registered;
}

void Compute(Tag<E::AddSDPRecord>, uint8_t& result, uint32_t handle) {
    if (SdpModel::Get().Add(handle)) return;
    SimStack::Get().SetError("AddSDPRecord: no registered record " + std::to_string(handle));
    result = 0;
}

void Compute(Tag<E::RemoveAllSDPRecords>, uint8_t&) { SdpModel::Get().RemoveAll(); }

void Compute(Tag<E::GetAttributeValue>, uint8_t& result, uint16_t length, const uint8_t* list, uint16_t id,
             const uint8_t** value) {
    // Failure is the starting value, so the early returns below need no assignment of their own.
    result = 0;
    if (list == nullptr || value == nullptr || length == 0) return;
    const uint8_t* pairs = list;
    std::size_t size = length;
    // The list may be bare ID/value pairs or a sequence around them. Pairs start with an ID
    // header, 0x09, so another first octet must open a sequence.
    if (list[0] != kHeaderUint16 && !SequenceContents(list, length, &pairs, &size)) return;
    std::vector<Pair> found;
    if (!Pairs(pairs, size, &found)) return;
    // The pointer handed out refers to the value element, header included, inside the caller's
    // list; it is valid as long as that list is.
    for (const Pair& pair : found) {
        if (pair.id != id) continue;
        *value = pairs + pair.at + 3;
        result = 1;
        return;
    }
}

void Answer(Tag<E::SDAP_serviceSearchReq>, uint16_t, const uint8_t*, uint8_t, uint8_t, uint32_t,
            const uint8_t* pattern, uint16_t, uint32_t patternLength) {
    std::optional<std::vector<SimSdpRecord>> records = SdpModel::Get().PeerRecords();
    if (!records) return;
    const uint8_t* contents = nullptr;
    std::size_t size = 0;
    std::vector<Uuid> wanted;
    // A pattern without a UUID is refused like a malformed one; otherwise the match below would be
    // true for every record.
    if (!SequenceContents(pattern, patternLength, &contents, &size) || !CollectUuids(contents, size, &wanted) ||
        wanted.empty()) {
        PushSdpError("invalid request syntax");
        return;
    }
    Bytes handles;
    uint16_t count = 0;
    for (const SimSdpRecord& record : *records) {
        std::vector<Pair> pairs;
        // UUIDs are gathered from the values of the record's attributes, nested ones too, so a
        // search for 0x0100 finds a record through its protocol list.
        std::vector<Uuid> present;
        if (!Pairs(record.attributes.data(), record.attributes.size(), &pairs)) continue;
        for (const Pair& pair : pairs)
            CollectUuids(record.attributes.data() + pair.at + 3, pair.total - 3, &present);
        // A record matches when it holds all the wanted UUIDs, in whatever order and place.
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const Uuid& uuid) {
            return std::find(present.begin(), present.end(), uuid) != present.end();
        });
        if (!all) continue;
        Put32(handles, record.handle);
        ++count;
    }
    // No match is still an answer: the response carries count 0 and an empty block.
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kServiceSearchRsp);
    if (event != nullptr) event->SetU16(16, count).SetBlock(20, std::move(handles));
    SimStack& sim = SimStack::Get();
    sim.Push(event);
    // The completion event comes after the response, so a client sees the handles before the
    // search ends.
    sim.Push(AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kSearchCompleteRsp));
}

void Answer(Tag<E::SDAP_serviceAttributeReq>, uint8_t, const uint8_t*, uint8_t, uint8_t, uint32_t, uint32_t handle,
            const uint8_t* ids, uint16_t, uint32_t idsLength) {
    std::optional<std::vector<SimSdpRecord>> records = SdpModel::Get().PeerRecords();
    if (!records) return;
    // The requested IDs: single IDs and from-to ranges.
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    const uint8_t* contents = nullptr;
    std::size_t size = 0;
    // An empty ID list is refused too.
    bool parsed = SequenceContents(ids, idsLength, &contents, &size) && size > 0;
    for (std::size_t at = 0; parsed && at < size;) {
        if (contents[at] == kHeaderUint16 && size - at >= 3) {
            const uint16_t id = static_cast<uint16_t>(Get(contents + at + 1, 2));
            ranges.emplace_back(id, id);
            at += 3;
        } else if (contents[at] == kHeaderUint32 && size - at >= 5) {
            // A four-octet element is a range, its first ID in the high half and its last in the
            // low half. 09 00 01 0A 00 04 FF FF asks for ID 1 and for 4 to 0xFFFF; a single ID is
            // stored as a range of one.
            ranges.emplace_back(static_cast<uint16_t>(Get(contents + at + 1, 2)),
                                static_cast<uint16_t>(Get(contents + at + 3, 2)));
            at += 5;
        } else {
            parsed = false;
        }
    }
    if (!parsed) {
        PushSdpError("invalid request syntax");
        return;
    }
    auto record = std::find_if(records->begin(), records->end(), [&](const SimSdpRecord& r) { return r.handle == handle; });
    if (record == records->end()) {
        char text[64];
        std::snprintf(text, sizeof text, "invalid service record handle 0x%08X", handle);
        PushSdpError(text);
        return;
    }
    std::vector<Pair> pairs;
    Pairs(record->attributes.data(), record->attributes.size(), &pairs);
    // Walking the record and not the ranges keeps the attributes in ascending order and copies one
    // just once when ranges overlap.
    Bytes selected;
    for (const Pair& pair : pairs) {
        const bool wanted = std::any_of(ranges.begin(), ranges.end(),
                                        [&](const auto& range) { return pair.id >= range.first && pair.id <= range.second; });
        if (wanted)
            selected.insert(selected.end(), record->attributes.begin() + static_cast<std::ptrdiff_t>(pair.at),
                            record->attributes.begin() + static_cast<std::ptrdiff_t>(pair.at + pair.total));
    }
    // When no attribute is selected the list is an empty sequence, 35 00, and the reported length
    // is 2.
    Bytes list = Sequence(selected);
    StackEvent* event = AllocateStackEvent(kModuleSdap, ::stack::sdap_op::kServiceAttributeRsp);
    if (event != nullptr) event->SetU16(16, static_cast<uint16_t>(list.size())).SetBlock(20, std::move(list));
    SimStack::Get().Push(event);
}

}  // namespace sim
