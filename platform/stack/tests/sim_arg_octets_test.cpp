// The journal's copies of pointed-to octets, and reactions bound to an
// argument's value.
#include <functional>
#include <numeric>

#include "platform/stack/sim_stack_arg_octets.h"
#include "platform/stack/sim_stack_records.h"
#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;

// Calls exports of the simulated stack with known octets and reads the journal back, to check
// which pointer arguments were copied and how many octets each copy kept. A call leaves its entry
// in the journal and may queue answers; the control object hands out the journal, and the tests
// drain the answers they do not look at. The table of sized arguments is then checked by itself,
// without the fixture. The last tests register reactions that depend on an argument's value and
// tell from the queue sizes whether they ran.
class SimArgOctetsTest : public SimStackFixture {};

// Octets 1, 2, 3, ... so a copy shows where it started and ended.
std::vector<uint8_t> Counting(std::size_t count, uint8_t first = 1) {
    // Counting(64) gives 1 to 64; a count above 255 would wrap, and an octet would no longer show
    // its place.
    std::vector<uint8_t> octets(count);
    std::iota(octets.begin(), octets.end(), first);
    return octets;
}

TEST_F(SimArgOctetsTest, EachSizedPointerArgumentKeepsItsOctets) {
    const std::vector<uint8_t> source = Counting(64);
    const uint8_t* p = source.data();
    // p starts at value 1 and q at value 33, and no copy from p here is longer than 31 octets. A
    // copy taken from the wrong pointer of a call therefore never matches the expected one.
    const uint8_t* q = source.data() + 32;
    const std::string& k = key_;
    struct Case {
        const char* name;
        std::function<void()> call;
        // Counted from the argument after the key: in HCI_leEncrypt(&k, p, q), p is 0 and q is 1.
        std::size_t arg;
        std::vector<uint8_t> kept;
    };
    auto from = [&](const uint8_t* at, std::size_t count) { return std::vector<uint8_t>(at, at + count); };
    // Some sizes are fixed by the argument's meaning, such as 6 for an address and 16 for a key;
    // others follow a length in the same call. ATT_cltWriteReq with length 5 keeps 5 octets, and
    // ATT_cltReadMultipleReq with 3 handles keeps 3 * 2 = 6. Where a call takes many pointers,
    // only the one under test is q.
    const Case cases[] = {
        {"SEC_leAccessReq", [&] { Export<fn::SEC_leAccessReq>("SEC_leAccessReq")(&k, p, 0, 0, 2, 0, "t"); }, 0, from(p, 6)},
        {"SEC_accessReq", [&] { Export<fn::SEC_accessReq>("SEC_accessReq")(&k, 1, 2, p, 3, 4); }, 2, from(p, 6)},
        {"HCI_setEventMask", [&] { Export<fn::HCI_setEventMask>("HCI_setEventMask")(&k, p); }, 0, from(p, 8)},
        {"HCI_writeClassOfDevice", [&] { Export<fn::HCI_writeClassOfDevice>("HCI_writeClassOfDevice")(&k, p); }, 0, from(p, 3)},
        {"HCI_leEncrypt key", [&] { Export<fn::HCI_leEncrypt>("HCI_leEncrypt")(&k, p, q); }, 0, from(p, 16)},
        {"HCI_leEncrypt plaintext", [&] { Export<fn::HCI_leEncrypt>("HCI_leEncrypt")(&k, p, q); }, 1, from(q, 16)},
        {"SEC_longTermKeyRequestRsp LTK", [&] { Export<fn::SEC_longTermKeyRequestRsp>("SEC_longTermKeyRequestRsp")(&k, p, 1, 2, q, 16); }, 3, from(q, 16)},
        {"SEC_encryptionKeyRequestRsp Rand", [&] { Export<fn::SEC_encryptionKeyRequestRsp>("SEC_encryptionKeyRequestRsp")(&k, p, 1, 2, p, 7, q); }, 5, from(q, 8)},
        {"SEC_keyDistributionRsp IRK", [&] { Export<fn::SEC_keyDistributionRsp>("SEC_keyDistributionRsp")(&k, p, 7, p, 1, p, q, p, 0, p, 0); }, 5, from(q, 16)},
        {"SEC_keyDistributionRsp identity", [&] { Export<fn::SEC_keyDistributionRsp>("SEC_keyDistributionRsp")(&k, p, 7, p, 1, p, p, q, 0, p, 0); }, 6, from(q, 6)},
        {"SEC_linkKeyRequestRsp key", [&] { Export<fn::SEC_linkKeyRequestRsp>("SEC_linkKeyRequestRsp")(&k, p, 1, q, 5, 3); }, 2, from(q, 16)},
        {"SEC_pinRequestRsp PIN", [&] { Export<fn::SEC_pinRequestRsp>("SEC_pinRequestRsp")(&k, p, 1, 4, q); }, 3, from(q, 4)},
        {"SEC_deleteHostLtk", [&] { Export<fn::SEC_deleteHostLtk>("SEC_deleteHostLtk")(&k, q); }, 0, from(q, 6)},
        {"L2CA_l2capLeConnectionUpdateRsp", [&] { Export<fn::L2CA_l2capLeConnectionUpdateRsp>("L2CA_l2capLeConnectionUpdateRsp")(&k, p, 0, 1); }, 0, from(p, 6)},
        {"ATT_cltWriteReq", [&] { Export<fn::ATT_cltWriteReq>("ATT_cltWriteReq")(&k, 3, 5, q, "t"); }, 2, from(q, 5)},
        {"ATT_cltReadByTypeReq", [&] { Export<fn::ATT_cltReadByTypeReq>("ATT_cltReadByTypeReq")(&k, 1, 9, q, 16); }, 2, from(q, 16)},
        {"ATT_cltReadMultipleReq", [&] { Export<fn::ATT_cltReadMultipleReq>("ATT_cltReadMultipleReq")(&k, 3, reinterpret_cast<const uint16_t*>(p), "t"); }, 1, from(p, 6)},
        {"HCI_leSetAdvertisingData", [&] { Export<fn::HCI_leSetAdvertisingData>("HCI_leSetAdvertisingData")(&k, 31, p); }, 1, from(p, 31)},
        {"SDAP_serviceSearchReq pattern", [&] { Export<fn::SDAP_serviceSearchReq>("SDAP_serviceSearchReq")(&k, 1, p, 0, 0, 0, q, 0, 5); }, 5, from(q, 5)},
        {"zero length", [&] { Export<fn::ATT_cltWriteReq>("ATT_cltWriteReq")(&k, 3, 0, q, "t"); }, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, front() would still be the first case's call.
        control().ClearJournal();
        c.call();
        const std::vector<sim::SimCall> journal = control().Journal();
        ASSERT_FALSE(journal.empty());
        const sim::SimCall& call = journal.front();
        ASSERT_LT(c.arg, call.args.size());
        // Has to come before the dereference below. The zero length row needs a copy that is
        // present but empty, which is not the same as no copy.
        ASSERT_TRUE(call.args[c.arg].octets.has_value());
        EXPECT_EQ(*call.args[c.arg].octets, c.kept);
        TakeAll(StackQueue::kHci), TakeAll(StackQueue::kAtt), TakeAll(StackQueue::kSec), TakeAll(StackQueue::kL2cap);
    }
}

// The three calls stand in the journal in call order, so index 0 is the null pointer, 1 the
// pointer without a size and 2 the text.
TEST_F(SimArgOctetsTest, NullPointersAndUnsizedArgumentsKeepNothing) {
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    Call<fn::SEC_deleteHostLtk>("SEC_deleteHostLtk", static_cast<const uint8_t*>(nullptr));
    Call<fn::L2CA_DataReq>("L2CA_DataReq", uint16_t{0x40}, address);  // no size fixed
    Call<fn::HCI_writeLocalName>("HCI_writeLocalName", "kv");        // a text, kept as text
    const std::vector<sim::SimCall> journal = control().Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_FALSE(journal[0].args[0].octets.has_value());
    EXPECT_FALSE(journal[1].args[1].octets.has_value());
    EXPECT_FALSE(journal[2].args[0].octets.has_value());
    EXPECT_EQ(journal[2].args[0].text, "kv");
}

TEST_F(SimArgOctetsTest, ACopyStopsAtItsBound) {
    // The buffer really holds the 100 octets past the bound, so the length given is true and only
    // the bound can shorten the copy.
    const std::vector<uint8_t> big(sim::kMaxArgOctets + 100, 0xAB);
    Call<fn::ATT_cltWriteReq>("ATT_cltWriteReq", uint16_t{3}, static_cast<uint16_t>(big.size()), big.data(), "t");
    TakeAll(StackQueue::kAtt);
    const std::vector<sim::SimCall> calls = control().Calls("ATT_cltWriteReq");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].args[2].octets.has_value());
    EXPECT_EQ(calls[0].args[2].octets->size(), sim::kMaxArgOctets);
}

TEST(SimArgOctetsTableTest, RowsAreUniqueAndNameExportsOfTheList) {
    for (std::size_t i = 0; i < std::size(sim::kArgOctets); ++i) {
        EXPECT_TRUE(sim::ArgOctetsRowValid(sim::kArgOctets[i])) << i;
        // Starting at i + 1 compares each pair once and no row with itself. One export may have
        // several rows as long as the argument differs, as HCI_leEncrypt needs for its key and its
        // plaintext.
        for (std::size_t j = i + 1; j < std::size(sim::kArgOctets); ++j)
            EXPECT_FALSE(sim::kArgOctets[i].exportId == sim::kArgOctets[j].exportId &&
                         sim::kArgOctets[i].arg == sim::kArgOctets[j].arg)
                << stack::kExportNames[static_cast<int>(sim::kArgOctets[i].exportId)] << " argument "
                << int(sim::kArgOctets[i].arg);
    }
}

TEST_F(SimArgOctetsTest, ReactWhenRunsOnlyOnItsArgumentsValue) {
    ASSERT_TRUE(control().ReactWhen("HCI_disconnect", 0, 0x13,
                                    {sim::records::Record(kModuleL2cap, stack::l2cap_op::kLeConnectionUpdateInd)},
                                    0, /*replaceDefault=*/true));
    struct Case {
        uint8_t reason;
        std::size_t l2cap;
        std::size_t hci;  // the default answer: disconnection complete
    };
    // 0x13 comes again after 0x16 to show that a reaction stays registered after it has run and
    // after a call that did not match.
    const Case cases[] = {{0x13, 1, 0}, {0x16, 0, 1}, {0x13, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reason));
        EXPECT_EQ(Call<fn::HCI_disconnect>("HCI_disconnect", c.reason), 0);
        EXPECT_EQ(TakeAll(StackQueue::kL2cap).size(), c.l2cap);
        EXPECT_EQ(TakeAll(StackQueue::kHci).size(), c.hci);
        TakeAll(StackQueue::kAtt);
    }
}

TEST_F(SimArgOctetsTest, ReactWhenRefusesWhatCannotHold) {
    // HCI_disconnect takes one argument after the key, the reason, so index 0 is its last valid
    // one.
    EXPECT_FALSE(control().ReactWhen("HCI_disconnect", 1, 0, {}));
    EXPECT_NE(control().LastError().find("no argument 1"), std::string::npos) << control().LastError();
    EXPECT_FALSE(control().ReactWhen("NoSuchExport", 0, 0, {}));
    EXPECT_FALSE(control().ReactWhen("HCI_disconnect", 0, 0, {sim::records::Record(kModuleMmi, 1)}));
    // Uses the value 0 that the refused reactions named, so one kept by mistake would have its
    // chance to run here.
    EXPECT_EQ(Call<fn::HCI_disconnect>("HCI_disconnect", uint8_t{0}), 0);
    EXPECT_EQ(TakeAll(StackQueue::kHci).size(), 1u) << "nothing was registered";
    TakeAll(StackQueue::kAtt);
}

}  // namespace
