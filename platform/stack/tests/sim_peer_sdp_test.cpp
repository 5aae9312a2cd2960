// SDP of the simulated stack: the peer's records answered to searches and
// attribute requests, raw records, the attribute-list parser and the
// tester's local records.
#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::test::BlockOf;
using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;
namespace sdap = stack::sdap_op;

using Octets = std::vector<uint8_t>;

// Checks service discovery on the simulated stack from both ends: searches and attribute requests
// answered from the peer's records, and the tester's own records registered, listed and removed.
// Requests carry SDP data elements with their length, and the answers come as events on the SDAP
// queue, two for a search and one for an attribute request. The fixture's helpers send, empty the
// queue and hand back the octets, which the tests compare with literals; a request the peer
// rejects gives a text record instead. A peer or raw records must be set first, or a search gets
// no answer.
const uint8_t kIut[6] = {1, 2, 3, 4, 5, 6};

// A sequence (0x35) of 3 octets holding one 16-bit UUID (0x19). SDP puts the high octet first,
// unlike ATT, so 0x180F becomes 0x35, 0x03, 0x19, 0x18, 0x0F.
Octets Pattern(uint16_t uuid) { return {0x35, 0x03, 0x19, static_cast<uint8_t>(uuid >> 8), static_cast<uint8_t>(uuid)}; }
// The same shape, but 0x09 marks an unsigned 16-bit number, here an attribute ID.
Octets Ids(uint16_t id) { return {0x35, 0x03, 0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}; }

// Helpers that turn an SDP exchange into plain octets. They return values, which rules out the
// fatal ASSERT macros, so on a wrong number of events they add a failure and return early.
class SimPeerSdpTest : public SimStackFixture {
protected:
    // The handles of a search's 0x01 answer (the 0x02 after it checked too).
    Octets Search(const Octets& pattern) {
        EXPECT_EQ(Call<fn::SDAP_serviceSearchReq>("SDAP_serviceSearchReq", uint16_t{1}, kIut, uint8_t{0}, uint8_t{0},
                                                  uint32_t{0}, pattern.data(), uint16_t{0},
                                                  static_cast<uint32_t>(pattern.size())),
                  0);
        std::vector<StackEventPtr> events = TakeAll(StackQueue::kSdap);
        if (events.size() != 2) {
            ADD_FAILURE() << events.size() << " SDAP records";
            return {};
        }
        EXPECT_EQ(events[0]->opCode(), sdap::kServiceSearchRsp);
        EXPECT_EQ(events[1]->opCode(), sdap::kSearchCompleteRsp);
        // Each handle takes 4 octets, the high one first, so 0x00010003 reads 0x00, 0x01, 0x00,
        // 0x03. A search without a match is answered too, with a count of 0 and no handles.
        const Octets handles = BlockOf(*events[0], 20);
        EXPECT_EQ(events[0]->U16(16), handles.size() / 4) << "the count";
        return handles;
    }
    // Leaves the op unchecked, so that it serves error records as well as answers. The event
    // passes to the caller; a wrong number of events gives null.
    StackEventPtr Attributes(uint32_t handle, const Octets& ids) {
        EXPECT_EQ(Call<fn::SDAP_serviceAttributeReq>("SDAP_serviceAttributeReq", uint8_t{1}, kIut, uint8_t{0},
                                                     uint8_t{0}, uint32_t{0}, handle, ids.data(), uint16_t{0},
                                                     static_cast<uint32_t>(ids.size())),
                  0);
        std::vector<StackEventPtr> events = TakeAll(StackQueue::kSdap);
        if (events.size() != 1) {
            ADD_FAILURE() << events.size() << " SDAP records";
            return nullptr;
        }
        return std::move(events[0]);
    }
    // The attribute list of a 0x03 answer, its length field checked.
    Octets AttributeList(uint32_t handle, const Octets& ids) {
        StackEventPtr event = Attributes(handle, ids);
        if (!event) return {};
        EXPECT_EQ(event->opCode(), sdap::kServiceAttributeRsp);
        const Octets list = BlockOf(*event, 20);
        // Here offset 16 holds a length in octets, where the search answer has its number of
        // handles.
        EXPECT_EQ(event->U16(16), list.size());
        return list;
    }
};

TEST_F(SimPeerSdpTest, SearchesFindThePeersServices) {
    ASSERT_TRUE(control().UsePeer("demo"));
    struct Case {
        const char* name;
        Octets pattern;
        Octets handles;
    };
    // A record matches when it holds each UUID of the pattern, not only as its service class,
    // which is why the protocol UUID 0x0100 finds all four. The pattern with two UUIDs has the
    // length 0x06 for two elements of 3 octets. The 128-bit pattern (0x1C) holds 0x1800 within the
    // Bluetooth base UUID and has to find the record that lists the short form.
    const Case cases[] = {
        {"battery", Pattern(0x180F), {0x00, 0x01, 0x00, 0x03}},
        {"no such service", Pattern(0x1812), {}},
        {"every record has L2CAP", Pattern(0x0100),
         {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x04}},
        {"both UUIDs needed", {0x35, 0x06, 0x19, 0x18, 0x01, 0x19, 0x10, 0x02}, {0x00, 0x01, 0x00, 0x02}},
        {"a 128-bit pattern of a 16-bit UUID",
         {0x35, 0x11, 0x1C, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34,
          0xFB},
         {0x00, 0x01, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.pattern), c.handles);
    }
}

TEST_F(SimPeerSdpTest, AttributeListsHoldTheRequestedIds) {
    ASSERT_TRUE(control().UsePeer("demo"));
    struct Case {
        const char* name;
        uint32_t handle;
        Octets ids;
        Octets list;
    };
    // Lengths add up from the inside: in the first list the two protocol entries take 8 and 11
    // octets, so 0x13 = 19, and with that sequence's own 2 and the 3 of the ID the whole is 0x18 =
    // 24. The range is one 32-bit number (0x0A) with the first ID in its high half and the last in
    // its low half, so it asks for 0x0000 to 0x0001. An ID the record lacks gives an empty
    // sequence, not an error.
    const Case cases[] = {
        {"battery's protocols", 0x00010003, Ids(0x0004),
         {0x35, 0x18, 0x09, 0x00, 0x04, 0x35, 0x13, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x1F,
          0x35, 0x09, 0x19, 0x00, 0x07, 0x09, 0x00, 0x0A, 0x09, 0x00, 0x0D}},
        {"browse group", 0x00010001, Ids(0x0005), {0x35, 0x08, 0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02}},
        {"a range of handle and class", 0x00010004, {0x35, 0x05, 0x0A, 0x00, 0x00, 0x00, 0x01},
         {0x35, 0x1E, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x04, 0x09, 0x00, 0x01, 0x35, 0x11, 0x1C,
          0x00, 0x4B, 0x6F, 0x6C, 0x76, 0x61, 0x6E, 0x65, 0x50, 0x65, 0x65, 0x72, 0x53, 0x65, 0x72, 0x76}},
        {"an ID the record lacks", 0x00010001, Ids(0x0009), {0x35, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttributeList(c.handle, c.ids), c.list);
    }
}

TEST_F(SimPeerSdpTest, BadRequestsGiveTheSdapErrorRecord) {
    ASSERT_TRUE(control().UsePeer("demo"));
    // Uses Attributes() and not AttributeList(), which expects the op of a good answer.
    StackEventPtr unknown = Attributes(0x00019999, Ids(0x0004));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->opCode(), 0xFF);
    EXPECT_STREQ(unknown->Text(), "SDP Error Response: invalid service record handle 0x00019999");
    // The sequence announces 5 octets but only 2 follow. The call is made directly because
    // Search() insists on two events, and a malformed request gives just one.
    const Octets truncated = {0x35, 0x05, 0x19, 0x18};
    EXPECT_EQ(Call<fn::SDAP_serviceSearchReq>("SDAP_serviceSearchReq", uint16_t{1}, kIut, uint8_t{0}, uint8_t{0},
                                              uint32_t{0}, truncated.data(), uint16_t{0}, uint32_t{4}),
              0);
    StackEventPtr syntax = Take(StackQueue::kSdap);
    ASSERT_NE(syntax, nullptr);
    EXPECT_STREQ(syntax->Text(), "SDP Error Response: invalid request syntax");
    EXPECT_EQ(Take(StackQueue::kSdap), nullptr);
}

// Raw records alone make the peer answer SDP; this test sets no attribute database.
TEST_F(SimPeerSdpTest, RawRecordsAnswerWithoutADatabase) {
    const Octets pattern = Pattern(0x110A);
    EXPECT_EQ(Call<fn::SDAP_serviceSearchReq>("SDAP_serviceSearchReq", uint16_t{1}, kIut, uint8_t{0}, uint8_t{0},
                                              uint32_t{0}, pattern.data(), uint16_t{0}, uint32_t{5}),
              0);
    EXPECT_EQ(control().QueueSize(StackQueue::kSdap), 0u) << "no answer while no peer is set";

    // The attributes are bare ID/value pairs with no sequence around them. The answer adds it: the
    // 8 octets come back behind 0x35, 0x08.
    const sim::SimSdpRecord record{0x00010005, {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0A}};
    ASSERT_TRUE(control().SetPeerSdpRecords({record}));
    EXPECT_EQ(Search(pattern), (Octets{0x00, 0x01, 0x00, 0x05}));
    EXPECT_EQ(AttributeList(0x00010005, Ids(0x0001)), (Octets{0x35, 0x08, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0A}));

    struct Bad {
        const char* name;
        std::vector<sim::SimSdpRecord> records;
        const char* error;
    };
    // The first has ID 0x0005 ahead of 0x0001, the second a sequence that announces 5 octets and
    // holds one. The third repeats a record that was accepted on its own, so only the shared
    // handle can be the reason.
    const Bad bad[] = {
        {"IDs not ascending", {{1, {0x09, 0x00, 0x05, 0x08, 0x01, 0x09, 0x00, 0x01, 0x08, 0x01}}}, "not ascending"},
        {"a value cut short", {{1, {0x09, 0x00, 0x01, 0x35, 0x05, 0x19}}}, "not ID/value pairs"},
        {"a handle twice", {record, record}, "twice"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(control().SetPeerSdpRecords(b.records));
        EXPECT_NE(control().LastError().find(b.error), std::string::npos) << control().LastError();
    }
    EXPECT_EQ(Search(pattern), (Octets{0x00, 0x01, 0x00, 0x05})) << "the records before stay";
    EXPECT_EQ(Export<sim::fn::SetPeerSdpRecords>("SimStack_SetPeerSdpRecords")(nullptr), 0);
}

TEST_F(SimPeerSdpTest, GetAttributeValueStaysWithinTheGivenLength) {
    auto get = Export<fn::GetAttributeValue>("GetAttributeValue");
    // Each list in a heap block of its own size, so a read past it is caught.
    const Octets list = {0x35, 0x0D, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x18, 0x0F,
                         0x09, 0x00, 0x05, 0x08, 0x07};
    struct Case {
        const char* name;
        Octets list;
        // Kept apart from the list's size, so that a row can announce less than its block holds.
        uint16_t length;
        uint16_t id;
        bool found;
        std::size_t at;  // of the value element
    };
    // Without the 2 octets of the outer sequence the second value moves from 13 to 11. The cut at
    // 12 ends inside the second ID, which lies at octets 10 to 12, so 0x0005 is not found although
    // the block holds it. The two rows after that announce more than is left: 32 octets with 4
    // behind the header, and 9 with one.
    const Case cases[] = {
        {"found first", list, static_cast<uint16_t>(list.size()), 0x0001, true, 5},
        {"found last", list, static_cast<uint16_t>(list.size()), 0x0005, true, 13},
        {"absent", list, static_cast<uint16_t>(list.size()), 0x0004, false, 0},
        {"bare pairs", Octets(list.begin() + 2, list.end()), 13, 0x0005, true, 11},
        {"length cuts the list", list, 12, 0x0005, false, 0},
        {"a sequence longer than its block", {0x35, 0x20, 0x09, 0x00, 0x01, 0x08}, 6, 0x0001, false, 0},
        {"a value element cut short", {0x09, 0x00, 0x01, 0x35, 0x09, 0x19}, 6, 0x0001, false, 0},
        {"length 0", list, 0, 0x0001, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.list.size()]);
        std::copy(c.list.begin(), c.list.end(), block.get());
        const uint8_t* value = nullptr;
        EXPECT_EQ(get(&key_, c.length, block.get(), c.id, &value), c.found ? 1 : 0);
        if (c.found) {
            // The result points into the caller's block and is no copy, so it is valid only as
            // long as the block is.
            EXPECT_EQ(value, block.get() + c.at);
        }
    }
    // A null list gives 0 even with a length that promises 4 octets, and so does a null place for
    // the result.
    EXPECT_EQ(get(&key_, 4, nullptr, 1, nullptr), 0);
}

TEST_F(SimPeerSdpTest, LocalRecordsAreCopiedAndListed) {
    uint8_t record[100];
    // Octets 1 to 100, all different, so a short or shifted copy shows at one end or the other.
    for (int i = 0; i < 100; ++i) record[i] = static_cast<uint8_t>(i + 1);
    uint32_t handle = 0;
    // No argument gives the record's size, yet 100 octets are listed below, so a caller must have
    // that many behind the pointer.
    EXPECT_EQ(Call<fn::RegisterServiceRecord>("RegisterServiceRecord", uint8_t{0}, uint32_t{0}, uint8_t{3},
                                              static_cast<const uint8_t*>(record), &handle),
              1);
    EXPECT_EQ(handle, 0x00010000u);
    record[0] = 0xEE;  // the stack holds its own copy
    EXPECT_TRUE(control().LocalSdpRecords().empty()) << "listed only once added";
    EXPECT_EQ(Call<fn::AddSDPRecord>("AddSDPRecord", handle), 1);
    // Adding a handle again succeeds without a second entry, which the size of 1 below confirms.
    EXPECT_EQ(Call<fn::AddSDPRecord>("AddSDPRecord", handle), 1) << "once in the list";
    // A handle that was never registered cannot be added.
    EXPECT_EQ(Call<fn::AddSDPRecord>("AddSDPRecord", uint32_t{0x00012345}), 0);
    const std::vector<sim::SimSdpRecord> listed = control().LocalSdpRecords();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].handle, handle);
    ASSERT_EQ(listed[0].attributes.size(), 100u);
    // Still the 1 from the time of registering, not the 0xEE written afterwards.
    EXPECT_EQ(listed[0].attributes[0], 1);
    EXPECT_EQ(listed[0].attributes[99], 100);
    EXPECT_EQ(Call<fn::RemoveAllSDPRecords>("RemoveAllSDPRecords"), 1);
    EXPECT_TRUE(control().LocalSdpRecords().empty());
    // With no record to copy the registration fails with 0.
    EXPECT_EQ(Call<fn::RegisterServiceRecord>("RegisterServiceRecord", uint8_t{0}, uint32_t{0}, uint8_t{3},
                                              static_cast<const uint8_t*>(nullptr), &handle),
              0);
}

}  // namespace
