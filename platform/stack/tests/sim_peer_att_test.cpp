// The peer's ATT server through the stack's client exports: each row a
// request on a small peer (handles 0x0001 to 0xFFFF) at an MTU, the IND
// blocks it gives and the CFM's result.
#include <functional>

#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::SimAccess;
using sim::Uuid16;
using sim::test::BlockOf;
using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;
namespace gatt = sim::gatt;
namespace op = stack::att_op;

using Octets = std::vector<uint8_t>;

// Checks, request by request, what a simulated peer's attribute server sends back. The fixture
// loads one small database before each test, and its wrappers send requests through the stack's
// exports, whose return value is 0 even when the peer refuses. The peer's verdict comes as events
// on the ATT queue: a discovery gives an IND for each block of entries and then one CFM, while an
// error arrives in the CFM or as a separate record, depending on the error checking state. Tests
// therefore set states first, send, then take the events before the next request. Writes are
// judged by looking into the database itself.
Octets Uuid128(uint8_t last) {
    Octets uuid(16, 0x5A);
    uuid[15] = last;
    return uuid;
}

// Lets an expected block mix literal header octets with a named UUID: {1, 20, 0x04, 0x00, 0x07,
// 0x00} and a0 give the 22 octets of a block with one 128-bit service.
Octets Join(std::initializer_list<Octets> parts) {
    Octets all;
    for (const Octets& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Octet i holds i, so a cut or shifted value shows where it was taken from: a blob read at offset
// 22 must start with 22. Values would wrap after 255, which the lengths used here do not reach.
Octets Counting(std::size_t count) {
    Octets octets(count);
    for (std::size_t i = 0; i < count; ++i) octets[i] = static_cast<uint8_t>(i);
    return octets;
}

// 16-bit services around a 128-bit one, a value of 30 octets, one value per
// permission, and a last service at 0xFFFF.
std::vector<sim::SimPeerAttribute> TestPeer() {
    // Handles run on from 0x0001, a characteristic taking two (declaration, then value) and a
    // service or descriptor one. The service groups follow from this: 0x0004 ends at 0x0007, just
    // before the next service, while 0x0008 ends at 0x0010, the last handle in use before the gap,
    // and not at 0xFFFE. The tests spell these handles out, so an attribute added in the middle
    // shifts the expectations for those behind it.
    return sim::PeerBuilder()
        .Service(Uuid16(0x1800))                                                         // 0x0001
        .Characteristic(Uuid16(0x2A00), gatt::kRead, sim::Octets("Peer"))                // 0x0002, 0x0003
        .Service(Uuid128(0xA0))                                                          // 0x0004
        .Characteristic(Uuid128(0xA1), gatt::kRead | gatt::kWrite, Counting(30), SimAccess::kOpen,
                        SimAccess::kOpen)                                                // 0x0005, 0x0006
        .Descriptor(Uuid16(gatt::kUserDescription), sim::Octets("d"))                    // 0x0007
        .Service(Uuid16(0x180F))                                                         // 0x0008
        .Characteristic(Uuid16(0x2A19), gatt::kRead, {100}, SimAccess::kAuthentication)  // 0x0009, 0x000A
        .Characteristic(Uuid16(0x2A1A), gatt::kRead, {1}, SimAccess::kEncryption)        // 0x000B, 0x000C
        .Characteristic(Uuid16(0x2A1B), gatt::kRead, {2}, SimAccess::kAuthorization)     // 0x000D, 0x000E
        .Characteristic(Uuid16(0x2A1C), gatt::kWrite, {3}, SimAccess::kNotPermitted,
                        SimAccess::kOpen)                                                // 0x000F, 0x0010
        .At(0xFFFF)
        .Service(Uuid16(0x1801))                                                         // 0xFFFF
        .Build();
}

// Puts the same peer in place for each test and wraps the ATT client exports. The wrappers return
// the export's own code and leave the events on the queue for the test to take.
class SimPeerAttTest : public SimStackFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first because the next line already works through control().
        SimStackFixture::SetUp();
        ASSERT_TRUE(control().SetPeerDatabase(TestPeer()));
    }

public:
    // Public, since the table's lambdas call these through a SimPeerAttTest&, and a test class
    // derived from the fixture cannot reach protected members through a reference to its base. The
    // type goes out as octets with its length, so 2 and 16 are valid and 3 can provoke error 0x04.
    uint8_t ReadByType(uint16_t start, uint16_t end, const Octets& type) {
        return Call<fn::ATT_cltReadByTypeReq>("ATT_cltReadByTypeReq", start, end, type.data(),
                                              static_cast<uint8_t>(type.size()));
    }
    uint8_t ReadByGroupType(uint16_t start, uint16_t end, const Octets& type) {
        return Call<fn::ATT_cltReadByGroupTypeReq>("ATT_cltReadByGroupTypeReq", start, end, type.data(),
                                                   static_cast<uint8_t>(type.size()));
    }
    uint8_t FindInfo(uint16_t start, uint16_t end) {
        return Call<fn::ATT_cltFindInfoReq>("ATT_cltFindInfoReq", start, end);
    }
    // Takes the type as a 16-bit number, but the value as octets, so a service UUID is given low
    // octet first: {0x0F, 0x18} looks for 0x180F.
    uint8_t FindByTypeValue(uint16_t start, uint16_t end, uint16_t type, const Octets& value) {
        return Call<fn::ATT_cltfindByTypeValueReq>("ATT_cltfindByTypeValueReq", start, end, type,
                                                   static_cast<uint16_t>(value.size()), value.data(), "t");
    }
    uint8_t Read(uint16_t handle) { return Call<fn::ATT_ReadReq>("ATT_ReadReq", handle); }
    // An offset equal to the value's length is valid and reads nothing, while one more is error
    // 0x07. For the 30 octets at 0x0006 that is 30 against 31.
    uint8_t ReadBlob(uint16_t handle, uint16_t offset) {
        return Call<fn::ATT_cltReadBlobReq>("ATT_cltReadBlobReq", handle, offset);
    }
    // The length passed is the number of handles, not of octets. The values come back joined in
    // the order of the handles, with nothing between them.
    uint8_t ReadMultiple(const std::vector<uint16_t>& handles) {
        return Call<fn::ATT_cltReadMultipleReq>("ATT_cltReadMultipleReq", static_cast<uint16_t>(handles.size()),
                                                handles.data(), "t");
    }
    uint8_t Write(uint16_t handle, const Octets& value) {
        return Call<fn::ATT_cltWriteReq>("ATT_cltWriteReq", handle, static_cast<uint16_t>(value.size()), value.data(),
                                         "t");
    }
    // Only queues the part on the peer; the value stays as it was until Execute(1).
    uint8_t Prepare(uint16_t handle, uint16_t offset, const Octets& part) {
        return Call<fn::ATT_cltPrepareWriteReq>("ATT_cltPrepareWriteReq", handle, offset,
                                                static_cast<uint16_t>(part.size()), part.data(), "t");
    }
    // Flags 1 writes the queued parts and 0 drops them. The prepared write test relies on an empty
    // queue after either.
    uint8_t Execute(uint8_t flags) { return Call<fn::ATT_cltExecuteWriteReq>("ATT_cltExecuteWriteReq", flags); }

    // Looks into the simulator's database directly, so it shows values a client may not read, such
    // as 0x0010, and leaves no event on the queue. An unknown handle and a missing database both
    // give an empty result, which looks the same as an empty value.
    Octets ValueOf(uint16_t handle) {
        for (const sim::SimPeerAttribute& row : control().PeerDatabase().value_or(std::vector<sim::SimPeerAttribute>{}))
            if (row.handle == handle) return row.value;
        return {};
    }
};

// Where the CFMs keep their result and error handle (-1: none).
struct CfmLayout {
    uint8_t op;
    // Octet offset of the 16-bit result within the event, as given to U16().
    std::size_t result;
    int handle;
};
// The read CFMs have a value block at 8, which moves their result to 12. In the prepare write CFM
// the handle stands ahead of the result: the handle is at 8, the part's length at 10, the part at
// 12 and the result at 16.
const CfmLayout kCfmLayouts[] = {
    {op::kCltFindByTypeValueCfm, 6, 8}, {op::kCltReadByTypeCfm, 14, 16}, {op::kCltFindInfoCfm, 6, 8},
    {op::kCltReadByGroupTypeCfm, 6, -1}, {op::kCltReadCfm, 12, 14},      {op::kCltReadBlobCfm, 12, 14},
    {op::kCltReadMultipleCfm, 12, 14},   {op::kCltWriteCfm, 6, 8},       {op::kCltPrepareWriteCfm, 16, 8},
    {op::kCltExecuteWriteCfm, 6, 8},
};
// An op without a row gets the first layout, result at 6 and handle at 8, and no failure, so a CFM
// new to the tests needs its row in kCfmLayouts first.
const CfmLayout& LayoutOf(uint8_t opCode) {
    for (const CfmLayout& layout : kCfmLayouts)
        if (layout.op == opCode) return layout;
    return kCfmLayouts[0];
}

// The block an IND carries its entries in.
Octets IndBlock(const StackEvent& event) {
    // The read by type and read by group type INDs hold the block at offset 16, the find INDs at
    // 8.
    return BlockOf(event, event.opCode() == op::kCltReadByTypeInd || event.opCode() == op::kCltReadByGroupTypeInd ? 16
                                                                                                                 : 8);
}

// One expected IND, compared by its op and its whole block.
struct Ind {
    uint8_t op;
    // Starts with the number of entries. In the read by type and group type INDs the size of one
    // entry follows, such as 7 for a handle of 2 octets and a declaration of 5; in find
    // information it is the format, 1 for 16-bit and 2 for 128-bit types. Find by type value goes
    // straight on to its handle pairs.
    Octets block;
};

struct ServerRow {
    const char* name;
    uint16_t mtu;
    // Called only once the row's reset and states are in place, with the running test as its
    // argument.
    std::function<uint8_t(SimPeerAttTest&)> request;
    std::vector<Ind> inds;
    uint8_t cfm;
    // 0x0100 is success; the other values are ATT error codes, such as 0x05 for missing
    // authentication.
    uint16_t result;
    // 0 on success. It is not compared for the read by group type CFM, whose layout has no error
    // handle.
    uint16_t errorHandle;
    Octets value;  // of a read CFM
    const char* state = nullptr;  // a state set to 1 first
};

// Runs the rows one after another, each on a freshly set peer. A failing ASSERT ends the whole
// table and not just its row, so the rows after it then go unchecked.
TEST_F(SimPeerAttTest, ServerAnswersTable) {
    // For the expected blocks only: the lambdas capture nothing and build their UUIDs anew.
    const Octets a1 = Uuid128(0xA1), a0 = Uuid128(0xA0), thirty = Counting(30);
    // Entries in one IND share a size, so a change of UUID length starts a new one: the first row
    // gives an entry of 6 octets, one of 20, then two of 6. At MTU 23 a read carries MTU - 1 = 22
    // octets. A read by type entry has room for MTU - 2 = 21, of which 2 are the handle and 19 the
    // value; the declaration of a 128-bit characteristic, 2 + 3 + 16 = 21, just fits.
    const ServerRow rows[] = {
        {"primary services: 16-bit, 128-bit, 16-bit up to 0xFFFF", 23,
         [](SimPeerAttTest& t) { return t.ReadByGroupType(0x0001, 0xFFFF, Uuid16(0x2800)); },
         {{op::kCltReadByGroupTypeInd, {1, 6, 0x01, 0x00, 0x03, 0x00, 0x00, 0x18}},
          {op::kCltReadByGroupTypeInd, Join({{1, 20, 0x04, 0x00, 0x07, 0x00}, a0})},
          {op::kCltReadByGroupTypeInd,
           {2, 6, 0x08, 0x00, 0x10, 0x00, 0x0F, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x18}}},
         op::kCltReadByGroupTypeCfm, 0x0100, 0, {}},
        {"primary services by group type given in 128 bits", 517,
         [](SimPeerAttTest& t) {
             // The same 0x2800 in its 128-bit form, low octet first, with 0x00, 0x28 at octets 12
             // and 13. The peer has to treat it as equal to the 16-bit type.
             Octets type = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00};
             // The range starts behind the 128-bit service, which leaves two entries of equal size
             // for a single IND.
             return t.ReadByGroupType(0x0008, 0xFFFF, type);
         },
         {{op::kCltReadByGroupTypeInd, {2, 6, 0x08, 0x00, 0x10, 0x00, 0x0F, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x18}}},
         op::kCltReadByGroupTypeCfm, 0x0100, 0, {}},
        {"find information switches format", 23, [](SimPeerAttTest& t) { return t.FindInfo(0x0005, 0x0008); },
         {{op::kCltFindInfoInd, {1, 1, 0x05, 0x00, 0x03, 0x28}},
          {op::kCltFindInfoInd, Join({{1, 2, 0x06, 0x00}, a1})},
          {op::kCltFindInfoInd, {2, 1, 0x07, 0x00, 0x01, 0x29, 0x08, 0x00, 0x00, 0x28}}},
         op::kCltFindInfoCfm, 0x0100, 0, {}},
        {"declarations end with 0x0A after entries", 23,
         [](SimPeerAttTest& t) { return t.ReadByType(0x0001, 0x0007, Uuid16(0x2803)); },
         {{op::kCltReadByTypeInd, {1, 7, 0x02, 0x00, 0x02, 0x03, 0x00, 0x00, 0x2A}},
          {op::kCltReadByTypeInd, Join({{1, 21, 0x05, 0x00, 0x0A, 0x06, 0x00}, a1})}},
         op::kCltReadByTypeCfm, 0x0100, 0, {}},
        {"read by type cuts a value to MTU - 4", 23, [](SimPeerAttTest& t) { return t.ReadByType(0x0006, 0x0006, Uuid128(0xA1)); },
         {{op::kCltReadByTypeInd, Join({{1, 21, 0x06, 0x00}, Octets(Counting(19))})}},
         op::kCltReadByTypeCfm, 0x0100, 0, {}},
        {"find by type value gives the service's group", 23,
         [](SimPeerAttTest& t) { return t.FindByTypeValue(0x0001, 0xFFFF, 0x2800, {0x0F, 0x18}); },
         {{op::kCltFindByTypeValueInd, {1, 0x08, 0x00, 0x10, 0x00}}}, op::kCltFindByTypeValueCfm, 0x0100, 0, {}},
        {"find by type value on no service: the group is the handle", 23,
         [](SimPeerAttTest& t) { return t.FindByTypeValue(0x0001, 0xFFFF, 0x2901, {'d'}); },
         {{op::kCltFindByTypeValueInd, {1, 0x07, 0x00, 0x07, 0x00}}}, op::kCltFindByTypeValueCfm, 0x0100, 0, {}},
        {"an MTU below 23 counts as 23", 10, [](SimPeerAttTest& t) { return t.Read(0x0006); }, {}, op::kCltReadCfm,
         0x0100, 0, Counting(22)},
        {"read multiple cut to MTU - 1", 23, [](SimPeerAttTest& t) { return t.ReadMultiple({0x0006, 0x0003}); }, {},
         op::kCltReadMultipleCfm, 0x0100, 0, Counting(22)},
        {"read at MTU 23", 23, [](SimPeerAttTest& t) { return t.Read(0x0006); }, {}, op::kCltReadCfm, 0x0100, 0,
         Counting(22)},
        {"read at MTU 517", 517, [](SimPeerAttTest& t) { return t.Read(0x0006); }, {}, op::kCltReadCfm, 0x0100, 0,
         Counting(30)},
        {"read blob at the end", 23, [](SimPeerAttTest& t) { return t.ReadBlob(0x0006, 30); }, {}, op::kCltReadBlobCfm,
         0x0100, 0, {}},
        {"read blob in the middle", 23, [](SimPeerAttTest& t) { return t.ReadBlob(0x0006, 22); }, {},
         op::kCltReadBlobCfm, 0x0100, 0, Octets(thirty.begin() + 22, thirty.end())},
        {"read multiple", 23, [](SimPeerAttTest& t) { return t.ReadMultiple({0x0003, 0xFFFF}); }, {},
         op::kCltReadMultipleCfm, 0x0100, 0, Join({sim::Octets("Peer"), {0x01, 0x18}})},
        {"authentication met", 23, [](SimPeerAttTest& t) { return t.Read(0x000A); }, {}, op::kCltReadCfm, 0x0100, 0,
         {100}, "SEC_LE_IsAuthenticated"},
        {"encryption met", 23, [](SimPeerAttTest& t) { return t.Read(0x000C); }, {}, op::kCltReadCfm, 0x0100, 0, {1},
         "HCI_GetIsEncrypted"},
        {"authorization met", 23, [](SimPeerAttTest& t) { return t.Read(0x000E); }, {}, op::kCltReadCfm, 0x0100, 0,
         {2}, "SEC_GetIsAuthorized"},
        // with error checking off, errors arrive in the CFM
        {"read blob past the end", 23, [](SimPeerAttTest& t) { return t.ReadBlob(0x0006, 31); }, {},
         op::kCltReadBlobCfm, 0x07, 0x0006, {}},
        {"read multiple with a bad handle", 23, [](SimPeerAttTest& t) { return t.ReadMultiple({0x0003, 0x0099}); }, {},
         op::kCltReadMultipleCfm, 0x01, 0x0099, {}},
        {"authentication missing", 23, [](SimPeerAttTest& t) { return t.Read(0x000A); }, {}, op::kCltReadCfm, 0x05,
         0x000A, {}},
        {"encryption missing", 23, [](SimPeerAttTest& t) { return t.Read(0x000C); }, {}, op::kCltReadCfm, 0x0F,
         0x000C, {}},
        {"authorization missing", 23, [](SimPeerAttTest& t) { return t.Read(0x000E); }, {}, op::kCltReadCfm, 0x08,
         0x000E, {}},
        {"authentication missing in read by type", 23,
         [](SimPeerAttTest& t) { return t.ReadByType(0x0009, 0x000C, Uuid16(0x2A19)); }, {}, op::kCltReadByTypeCfm,
         0x05, 0x000A, {}},
        {"read not permitted", 23, [](SimPeerAttTest& t) { return t.Read(0x0010); }, {}, op::kCltReadCfm, 0x02, 0x0010,
         {}},
        {"write not permitted", 23, [](SimPeerAttTest& t) { return t.Write(0x0003, {1}); }, {}, op::kCltWriteCfm, 0x03,
         0x0003, {}},
        {"write too long", 517, [](SimPeerAttTest& t) { return t.Write(0x0006, Octets(513)); }, {}, op::kCltWriteCfm,
         0x0D, 0x0006, {}},
        {"read of no attribute", 23, [](SimPeerAttTest& t) { return t.Read(0x0099); }, {}, op::kCltReadCfm, 0x01,
         0x0099, {}},
        {"a range starting at 0", 23, [](SimPeerAttTest& t) { return t.FindInfo(0x0000, 0x0010); }, {},
         op::kCltFindInfoCfm, 0x01, 0x0000, {}},
        {"a type of 3 octets", 23, [](SimPeerAttTest& t) { return t.ReadByType(0x0001, 0xFFFF, {1, 2, 3}); }, {},
         op::kCltReadByTypeCfm, 0x04, 0x0001, {}},
        {"a group type that is no service", 23,
         [](SimPeerAttTest& t) { return t.ReadByGroupType(0x0001, 0xFFFF, Uuid16(0x2803)); }, {},
         op::kCltReadByGroupTypeCfm, 0x10, 0, {}},
    };
    // Once set it stays set, so the order of the rows counts: the successes come first, and the
    // errors expected in a CFM come after the switch.
    bool checkingOff = false;
    for (const ServerRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The switch is found by the row's name. If this row is renamed, or another error row is
        // put ahead of it, error checking is still on there and the error comes as a record with
        // op 0xFF in place of the expected CFM.
        if (std::string(row.name) == "read blob past the end") checkingOff = true;
        // Clears the states the row before has set. Without it the row for missing authentication
        // would still find SEC_LE_IsAuthenticated at 1 from an earlier row and get the value.
        control().Reset();
        // The reset drops the peer too, so it is set again before the request.
        ASSERT_TRUE(control().SetPeerDatabase(TestPeer()));
        // The MTU decides where values are cut. The overlong write runs at 517, where a request
        // has room for 514 octets, so its 513 are refused for the limit of 512 on a value and not
        // for the MTU.
        ASSERT_TRUE(control().SetState("ATT_GetMTU_SIZE", row.mtu));
        ASSERT_TRUE(control().SetState("ATT_GetAtt_lcid", 4));
        ASSERT_TRUE(control().SetState("ATT_GetDisableErrorChecking", checkingOff ? 1 : 0));
        if (row.state != nullptr) {
            ASSERT_TRUE(control().SetState(row.state, 1));
        }
        // Expected to be 0 for refused requests as well; the refusal shows in the events alone.
        EXPECT_EQ(row.request(*this), 0);
        std::vector<StackEventPtr> events = TakeAll(StackQueue::kAtt);
        // Fatal on a wrong count, since the loop indexes the events by the row's INDs and back()
        // needs at least one.
        ASSERT_EQ(events.size(), row.inds.size() + 1);
        for (std::size_t i = 0; i < row.inds.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i]->opCode(), row.inds[i].op);
            EXPECT_EQ(events[i]->U16(4), 4) << "lcid";
            EXPECT_EQ(IndBlock(*events[i]), row.inds[i].block);
        }
        const StackEvent& cfm = *events.back();
        // Fatal on a mismatch, because the offsets below are chosen by the expected op and mean
        // nothing in another event.
        ASSERT_EQ(cfm.opCode(), row.cfm);
        EXPECT_EQ(cfm.U16(4), 4) << "lcid";
        const CfmLayout& layout = LayoutOf(row.cfm);
        EXPECT_EQ(cfm.U16(layout.result), row.result);
        if (layout.handle >= 0) {
            EXPECT_EQ(cfm.U16(static_cast<std::size_t>(layout.handle)), row.errorHandle);
        }
        // These three CFMs carry a value, its length at 6 and its octets from 8. For a refused
        // read the row's value is empty, so this also checks that an error comes without data.
        if (row.cfm == op::kCltReadCfm || row.cfm == op::kCltReadBlobCfm || row.cfm == op::kCltReadMultipleCfm) {
            EXPECT_EQ(cfm.U16(6), row.value.size());
            EXPECT_EQ(BlockOf(cfm, 8), row.value);
        }
    }
}

// Error checking is left at its default here, which is on, in contrast to the later rows of the
// table.
TEST_F(SimPeerAttTest, AFailingReadWithErrorCheckingOnGivesTheErrorRecord) {
    EXPECT_EQ(Read(0x000A), 0);
    StackEventPtr error = Take(StackQueue::kAtt);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->opCode(), 0xFF);
    // The first 0x0A is the opcode of the Read request, not the error 0x0A for an attribute not
    // found; the error is the 0x05 at the end.
    EXPECT_STREQ(error->Text(), "ATT Error Response: request 0x0A, handle 0x000A, error 0x05");
    EXPECT_EQ(Take(StackQueue::kAtt), nullptr) << "instead of the CFM";

    // A discovery answered with another error than 0x0A: the record, no CFM.
    EXPECT_EQ(ReadByType(0x0001, 0x000C, Uuid16(0x2A19)), 0);
    // The one 0x2A19 value in the range is 0x000A, which needs authentication, so the search fails
    // on its first match and has no entry to deliver.
    error = Take(StackQueue::kAtt);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->Text(), "ATT Error Response: request 0x08, handle 0x000A, error 0x05");
}

// No attribute of the peer has the type 0x2A99. With checking on, a discovery that finds nothing
// ends like a finished one, with 0x0100 and handle 0. With checking off, the CFM shows the peer's
// own answer, error 0x0A at the start handle 0x0001.
TEST_F(SimPeerAttTest, AttributeNotFoundFirstDependsOnErrorChecking) {
    struct Case {
        // Value for the state: 0 leaves error checking on, 1 turns it off.
        int64_t disabled;
        uint16_t result;
        uint16_t handle;
    };
    for (const Case& c : {Case{0, 0x0100, 0}, Case{1, 0x000A, 0x0001}}) {
        SCOPED_TRACE(c.disabled);
        ASSERT_TRUE(control().SetState("ATT_GetDisableErrorChecking", c.disabled));
        EXPECT_EQ(ReadByType(0x0001, 0xFFFF, Uuid16(0x2A99)), 0);
        std::vector<StackEventPtr> events = TakeAll(StackQueue::kAtt);
        ASSERT_EQ(events.size(), 1u) << "no IND";
        EXPECT_EQ(events[0]->opCode(), op::kCltReadByTypeCfm);
        EXPECT_EQ(events[0]->U16(14), c.result);
        EXPECT_EQ(events[0]->U16(16), c.handle);
    }
}

// Covers the write request, which is confirmed, and the write command, whose effect only the
// database shows.
TEST_F(SimPeerAttTest, WritesChangeThePeer) {
    EXPECT_EQ(Write(0x0006, {9, 9}), 0);
    StackEventPtr cfm = Take(StackQueue::kAtt);
    ASSERT_NE(cfm, nullptr);
    EXPECT_EQ(cfm->U16(6), 0x0100);
    // The value is replaced as a whole: 30 octets become 2, with no rest of the old ones behind
    // them.
    EXPECT_EQ(ValueOf(0x0006), (Octets{9, 9}));

    const Octets command = {7};
    // 0x0010 refuses reads, so a Read could not show the new value and ValueOf() has to.
    EXPECT_EQ(Call<fn::ATT_cltWriteCommandReq>("ATT_cltWriteCommandReq", uint16_t{0x0010}, uint16_t{1}, command.data(),
                                               "t"),
              0);
    EXPECT_EQ(Take(StackQueue::kAtt), nullptr) << "a command is not confirmed";
    EXPECT_EQ(ValueOf(0x0010), command);
    // 0x0003 has no write permission. The export returns 0 all the same, so the unchanged value is
    // what proves the refusal.
    EXPECT_EQ(Call<fn::ATT_cltWriteCommandReq>("ATT_cltWriteCommandReq", uint16_t{0x0003}, uint16_t{1}, command.data(),
                                               "t"),
              0);
    EXPECT_EQ(Take(StackQueue::kAtt), nullptr) << "a refused command gives no answer";
    EXPECT_EQ(ValueOf(0x0003), sim::Octets("Peer"));
}

// Follows the peer's queue through a cancel, a full queue, an execute and a failed execute. Each
// step starts from what the one before has left, so their order matters.
TEST_F(SimPeerAttTest, PreparedWritesQueueUpToSixtyFourAndExecuteOrCancel) {
    // Turned off so that the full queue and the bad offset arrive as results in the CFMs and not
    // as error records.
    ASSERT_TRUE(control().SetState("ATT_GetDisableErrorChecking", 1));
    EXPECT_EQ(Prepare(0x0006, 0, {0xAA, 0xBB}), 0);
    StackEventPtr echo = Take(StackQueue::kAtt);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->opCode(), op::kCltPrepareWriteCfm);
    // The CFM echoes the part, which lets a client compare it with what it sent.
    EXPECT_EQ(echo->U16(10), 2);
    EXPECT_EQ(BlockOf(*echo, 12), (Octets{0xAA, 0xBB}));
    EXPECT_EQ(echo->U16(16), 0x0100);
    // This also empties the queue for the count below; with one part left over, the loop's last
    // part would already be refused.
    EXPECT_EQ(Execute(0), 0);
    StackEventPtr cancelled = Take(StackQueue::kAtt);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->U16(6), 0x0100);
    EXPECT_EQ(ValueOf(0x0006), Counting(30)) << "execute 0 writes nothing";

    // Part i writes the one octet 0xC0 + i at offset i, so 0xC0 to 0xFF fill 64 places. Parts 30
    // to 63 each start exactly at the end that the part before has made, which is still a valid
    // offset.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Prepare(0x0006, static_cast<uint16_t>(i), {static_cast<uint8_t>(0xC0 + i)}), 0);
    // This part carries 0xFF just like part 63, so it is the size of 64 further down, not the last
    // octet, that proves it was left out.
    EXPECT_EQ(Prepare(0x0006, 64, {0xFF}), 0);
    std::vector<StackEventPtr> events = TakeAll(StackQueue::kAtt);
    ASSERT_EQ(events.size(), 65u);
    EXPECT_EQ(events[63]->U16(16), 0x0100);
    EXPECT_EQ(events.back()->U16(16), 0x09) << "the queue is full";
    EXPECT_EQ(events.back()->U16(8), 0x0006);
    // The refused part does not spoil the queue: the 64 parts before it are still written.
    EXPECT_EQ(Execute(1), 0);
    StackEventPtr executed = Take(StackQueue::kAtt);
    ASSERT_NE(executed, nullptr);
    EXPECT_EQ(executed->U16(6), 0x0100);
    const Octets value = ValueOf(0x0006);
    ASSERT_EQ(value.size(), 64u) << "parts past the old end lengthen the value";
    EXPECT_EQ(value[0], 0xC0);
    EXPECT_EQ(value[63], 0xFF);

    // The bad offset is reported by the execute, which finds 100 past the 64 octets and leaves the
    // value alone.
    EXPECT_EQ(Prepare(0x0006, 100, {1}), 0);
    // Drops the CFM of the prepare, so that the next Take() gives that of the execute.
    TakeAll(StackQueue::kAtt);
    EXPECT_EQ(Execute(1), 0);
    StackEventPtr offset = Take(StackQueue::kAtt);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->U16(6), 0x07) << "a part past the value's end";
    EXPECT_EQ(ValueOf(0x0006).size(), 64u);
}

}  // namespace
