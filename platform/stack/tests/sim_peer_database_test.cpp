// The peer's database: the builder, the built-in peer, refused sets, and the
// landed answers that stay while no peer is set.
#include <cstdlib>

#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::SimAccess;
using sim::SimPeerAttribute;
using sim::Uuid16;
using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;
namespace gatt = sim::gatt;

// Checks how the simulated peer gets its attribute database and what having one changes. Rows come
// from the builder, from a named built-in peer or from the environment at a reset; the control
// interface takes a set whole, or refuses it, keeps the one before and gives the reason in
// LastError(). The last tests compare both sides: without a database writes and connects are
// simply confirmed, with one only the peer's own address connects. The simulator holds the
// database and the states, so a test sets its peer before it sends a request.
class SimPeerDatabaseTest : public SimStackFixture {};

std::vector<uint8_t> Uuid128(uint8_t last) {
    std::vector<uint8_t> uuid(16, 0x11);
    uuid[15] = last;
    return uuid;
}

TEST(PeerBuilderTest, DeclarationsAreLaidOutAsAServerHoldsThem) {
    // A plain TEST is enough here, since the builder only makes rows and touches no simulator.
    // Handles follow the order of the calls, 0x0001 to 0x0006, until At() jumps to 0xFFFF.
    const std::vector<SimPeerAttribute> rows = sim::PeerBuilder()
                                                   .Service(Uuid16(0x180F))
                                                   .IncludedService(0x0010, 0x0020, Uuid16(0x1801))
                                                   .IncludedService(0x0030, 0x0040, Uuid128(1))
                                                   .Characteristic(Uuid128(2), gatt::kRead | gatt::kWrite, {7, 8},
                                                                   SimAccess::kOpen, SimAccess::kEncryption)
                                                   .Descriptor(Uuid16(gatt::kClientConfiguration), {0, 0})
                                                   .At(0xFFFF)
                                                   .Service(Uuid16(0x1800), /*primary=*/false)
                                                   .Build();
    // An included service with a 128-bit UUID leaves the UUID out, so its value has 4 octets
    // instead of 6. The characteristic's declaration takes 19: the properties (0x0A, read and
    // write), the handle 0x0005 of the value right behind it, low octet first, and the UUID's 16.
    const std::vector<SimPeerAttribute> expected = {
        {0x0001, Uuid16(0x2800), {0x0F, 0x18}, SimAccess::kOpen, SimAccess::kNotPermitted},
        {0x0002, Uuid16(0x2802), {0x10, 0x00, 0x20, 0x00, 0x01, 0x18}, SimAccess::kOpen, SimAccess::kNotPermitted},
        {0x0003, Uuid16(0x2802), {0x30, 0x00, 0x40, 0x00}, SimAccess::kOpen, SimAccess::kNotPermitted},
        {0x0004, Uuid16(0x2803), {0x0A, 0x05, 0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                  0x11, 0x11, 0x11, 0x11, 0x02},
         SimAccess::kOpen, SimAccess::kNotPermitted},
        {0x0005, Uuid128(2), {7, 8}, SimAccess::kOpen, SimAccess::kEncryption},
        {0x0006, Uuid16(0x2902), {0, 0}, SimAccess::kOpen, SimAccess::kNotPermitted},
        {0xFFFF, Uuid16(0x2801), {0x00, 0x18}, SimAccess::kOpen, SimAccess::kNotPermitted},
    };
    EXPECT_EQ(rows, expected);

    sim::PeerBuilder full;
    // The first descriptor takes 0xFFFF, which leaves no handle for the second. The builder drops
    // that one, keeps the row it has and reports the loss through ok(), so a caller has to ask.
    full.At(0xFFFF).Descriptor(Uuid16(0x2901), {}).Descriptor(Uuid16(0x2901), {});
    EXPECT_FALSE(full.ok()) << "no handle past 0xFFFF";
    EXPECT_EQ(full.Build().size(), 1u);
}

// Pins the built-in peer row by row, so an attribute inserted in it shows up here as shifted
// handles.
TEST_F(SimPeerDatabaseTest, TheDemoPeerHasItsFixedLayout) {
    ASSERT_TRUE(control().UsePeer("demo"));
    const std::optional<std::vector<SimPeerAttribute>> rows = control().PeerDatabase();
    ASSERT_TRUE(rows.has_value());
    struct Row {
        uint16_t handle;
        uint16_t type;  // 0: a 128-bit type
        std::size_t valueSize;
        SimAccess read;
    };
    // The sizes follow from the UUIDs: a characteristic declaration has 3 octets ahead of its
    // UUID, which makes 5 or 19, and a service's value is the UUID alone, 2 or 16.
    const Row expected[] = {
        {0x0001, 0x2800, 2, SimAccess::kOpen},  {0x0002, 0x2803, 5, SimAccess::kOpen},
        {0x0003, 0x2A00, 12, SimAccess::kOpen}, {0x0004, 0x2803, 5, SimAccess::kOpen},
        {0x0005, 0x2A01, 2, SimAccess::kOpen},  {0x0006, 0x2800, 2, SimAccess::kOpen},
        {0x0007, 0x2803, 5, SimAccess::kOpen},  {0x0008, 0x2A05, 4, SimAccess::kNotPermitted},
        {0x0009, 0x2902, 2, SimAccess::kOpen},  {0x000A, 0x2800, 2, SimAccess::kOpen},
        {0x000B, 0x2803, 5, SimAccess::kOpen},  {0x000C, 0x2A19, 1, SimAccess::kOpen},
        {0x000D, 0x2902, 2, SimAccess::kOpen},  {0x000E, 0x2800, 16, SimAccess::kOpen},
        {0x000F, 0x2803, 19, SimAccess::kOpen}, {0x0010, 0, 60, SimAccess::kOpen},
        {0x0011, 0x2901, 10, SimAccess::kOpen}, {0x0012, 0x2803, 19, SimAccess::kOpen},
        {0x0013, 0, 1, SimAccess::kAuthentication},
    };
    // Fatal, as the loop runs to the size of rows and indexes expected with it.
    ASSERT_EQ(rows->size(), std::size(expected));
    for (std::size_t i = 0; i < rows->size(); ++i) {
        SCOPED_TRACE(i);
        const SimPeerAttribute& row = (*rows)[i];
        EXPECT_EQ(row.handle, expected[i].handle);
        // A 128-bit type is compared with itself here, so for those rows the size check on the
        // next line is the one that counts.
        EXPECT_EQ(row.type, expected[i].type ? Uuid16(expected[i].type) : row.type);
        EXPECT_EQ(row.type.size(), expected[i].type ? 2u : 16u);
        EXPECT_EQ(row.value.size(), expected[i].valueSize);
        EXPECT_EQ(row.read, expected[i].read);
    }
    // The handles have no gaps, so index i is handle i + 1: 2 is 0x0003, 15 is 0x0010 and 16 is
    // 0x0011.
    EXPECT_EQ((*rows)[2].value, sim::Octets("Kolvane Peer"));
    EXPECT_EQ((*rows)[15].write, SimAccess::kOpen);
    EXPECT_EQ((*rows)[16].value, sim::Octets("Long value"));
}

// A good set goes in first, so that each refusal can be seen to leave its rows alone.
TEST_F(SimPeerDatabaseTest, ABadSetIsRefusedAndTheOldOneStays) {
    const std::vector<SimPeerAttribute> good = sim::PeerBuilder().Service(Uuid16(0x1800)).Build();
    ASSERT_TRUE(control().SetPeerDatabase(good));
    struct Case {
        const char* name;
        std::vector<SimPeerAttribute> rows;
        const char* error;
    };
    // Each set breaks one rule. Handles must be strictly ascending, so 5 after 5 is refused just
    // like 4 after 5.
    const Case cases[] = {
        {"handle 0", {{0, Uuid16(0x2800), {}}}, "handle 0"},
        {"unsorted", {{5, Uuid16(0x2800), {}}, {4, Uuid16(0x2800), {}}}, "not ascending at attribute 0x0004"},
        {"twice", {{5, Uuid16(0x2800), {}}, {5, Uuid16(0x2800), {}}}, "not ascending"},
        {"type of 3", {{1, {1, 2, 3}, {}}}, "2 or 16 octets"},
        {"value of 513", {{1, Uuid16(0x2A00), std::vector<uint8_t>(513)}}, "at most 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(control().SetPeerDatabase(c.rows));
        // Looks for a part of the message only, so the wording around it is free to change.
        EXPECT_NE(control().LastError().find(c.error), std::string::npos) << control().LastError();
        EXPECT_EQ(control().PeerDatabase(), good);
    }
    // The longest value allowed, one octet below the refused one. This set also replaces the good
    // one.
    EXPECT_TRUE(control().SetPeerDatabase({{1, Uuid16(0x2A00), std::vector<uint8_t>(512)}})) << "512 octets fit";

    EXPECT_FALSE(control().UsePeer("nobody"));
    EXPECT_NE(control().LastError().find("nobody"), std::string::npos);
    EXPECT_TRUE(control().PeerDatabase().has_value());
    EXPECT_TRUE(control().UsePeer(""));
    EXPECT_FALSE(control().PeerDatabase().has_value());
    // Goes to the export itself, since the control call takes a set of rows and cannot pass null.
    EXPECT_EQ(Export<sim::fn::SetPeerDatabase>("SimStack_SetPeerDatabase")(nullptr), 0);
    EXPECT_EQ(Export<sim::fn::UsePeer>("SimStack_UsePeer")(nullptr), 0);
}

// The variable takes effect at a reset, so each change of it is followed by one.
TEST_F(SimPeerDatabaseTest, TheEnvironmentChoosesThePeerAtReset) {
    // The last argument lets setenv() overwrite, which the calls in the loop need.
    setenv("KV_SIM_PEER", "demo", 1);
    control().Reset();
    EXPECT_TRUE(control().PeerDatabase().has_value());
    // Case counts: DEMO is as unknown as other. A reset with an unknown name leaves no peer at
    // all, not the one from before.
    for (const char* unknown : {"other", "DEMO", ""}) {
        SCOPED_TRACE(unknown);
        setenv("KV_SIM_PEER", unknown, 1);
        control().Reset();
        EXPECT_FALSE(control().PeerDatabase().has_value());
        EXPECT_NE(control().LastError().find("KV_SIM_PEER"), std::string::npos);
    }
    // The variable belongs to the whole process, so left in place it would give later tests a peer
    // too.
    unsetenv("KV_SIM_PEER");
    control().Reset();
    EXPECT_FALSE(control().PeerDatabase().has_value());
    // A reset without the variable also clears the error left by the loop.
    EXPECT_EQ(control().LastError(), "");
}

TEST_F(SimPeerDatabaseTest, WithoutAPeerTheLandedAnswersStay) {
    EXPECT_EQ(Call<fn::ATT_cltFindInfoReq>("ATT_cltFindInfoReq", uint16_t{1}, uint16_t{0xFFFF}), 0);
    // Both calls return 0 although no answer follows, so the return value does not tell a client
    // whether to wait for one.
    EXPECT_EQ(Call<fn::ATT_ReadReq>("ATT_ReadReq", uint16_t{3}), 0);
    EXPECT_EQ(control().QueueSize(StackQueue::kAtt), 0u) << "no procedure without a peer";
    const uint8_t value[2] = {1, 0};
    EXPECT_EQ(Call<fn::ATT_cltWriteReq>("ATT_cltWriteReq", uint16_t{0x99}, uint16_t{2}, value, "t"), 0);
    StackEventPtr cfm = Take(StackQueue::kAtt);
    ASSERT_NE(cfm, nullptr);
    EXPECT_EQ(cfm->opCode(), stack::att_op::kCltWriteCfm);
    EXPECT_EQ(cfm->U16(6), stack::kAttResultOk) << "any handle is written";
    const uint8_t other[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(Call<fn::ATT_ConnectReq>("ATT_ConnectReq", other, uint8_t{0}, uint8_t{0}, uint16_t{1}, uint16_t{2},
                                       uint16_t{3}),
              0);
    ASSERT_NE(Take(StackQueue::kAtt), nullptr) << "any address connects";
}

TEST_F(SimPeerDatabaseTest, WithAPeerOnlyItsAddressConnects) {
    ASSERT_TRUE(control().UsePeer("demo"));
    const uint8_t other[6] = {9, 9, 9, 9, 9, 9};
    const uint8_t peer[6] = {0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00};
    // Keeps the other arguments the same, so the address is the only difference between the
    // attempts.
    auto connect = [&](const uint8_t* address) {
        return Call<fn::ATT_ConnectReq>("ATT_ConnectReq", address, uint8_t{0}, uint8_t{0}, uint16_t{1}, uint16_t{2},
                                        uint16_t{3});
    };
    EXPECT_EQ(connect(other), 0);
    // A wrong address gets no CFM at all, not one with an error, while the call itself still
    // returns 0.
    EXPECT_EQ(Take(StackQueue::kAtt), nullptr);
    EXPECT_EQ(connect(peer), 0);
    StackEventPtr cfm = Take(StackQueue::kAtt);
    ASSERT_NE(cfm, nullptr);
    EXPECT_EQ(cfm->opCode(), stack::att_op::kConnectCfm);
    // Six equal octets, so the check does not depend on the order in which the number is turned
    // into an address.
    ASSERT_TRUE(control().SetState(sim::kStatePeerAddress, 0x090909090909));
    EXPECT_EQ(connect(other), 0);
    EXPECT_NE(Take(StackQueue::kAtt), nullptr) << "the state moves the peer";
}

}  // namespace
