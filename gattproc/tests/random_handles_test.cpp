// Random characteristic value handles: only readable ones, each at most
// once, the count counting what the list already holds, the verdict of the
// characteristics step returned, one seed one sequence; candidates from the
// local database or from the IUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "gattproc/random_handles.h"
#include "gattproc/tests/support/peer_database_file.h"

namespace gptest {
namespace {

// The seed source is installed as a plain function pointer, so a test hands its seed over through
// this global: it sets the value, and the next call to FixedSeed returns it.
uint32_t g_seed = 1;
uint32_t FixedSeed() { return g_seed; }

class RandomHandlesTest : public LocalDatabaseFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first. The seed goes back to 1 because the global outlives a
        // test and OneSeedDrawsOneSequence leaves it at 10.
        LocalDatabaseFixture::SetUp();
        g_seed = 1;
        gattproc::test::SetRandomHandleSeedSource(&FixedSeed);
    }
    void TearDown() override {
        // Passing null removes FixedSeed again, so code that runs after this fixture does not draw
        // from the test's seed.
        gattproc::test::SetRandomHandleSeedSource(nullptr);
        LocalDatabaseFixture::TearDown();
    }

    // readable characteristics with the Read property (128-bit types), then one without.
    static sim::PeerBuilder Characteristics(int readable, uint16_t uuidBase = 0xC000) {
        sim::PeerBuilder peer;
        // The service takes handle 1, and a characteristic takes two handles, declaration then
        // value. The value of characteristic i therefore lies at 3 + 2 * i, the formula
        // ReadableHandles uses.
        peer.Service(sim::Uuid16(0x180F));
        for (int i = 0; i < readable; ++i)
            peer.Characteristic(CustomUuid128(static_cast<uint16_t>(uuidBase + i)), sim::gatt::kRead, {0x64});
        // This one must never be drawn. With two readable characteristics its value sits at handle
        // 7, outside the expected set {3, 5}. The offset 0xFF keeps its type apart from the
        // readable ones while there are at most 255 of them.
        peer.Characteristic(CustomUuid128(static_cast<uint16_t>(uuidBase + 0xFF)), sim::gatt::kWrite, {0x00},
                            sim::SimAccess::kNotPermitted, sim::SimAccess::kOpen);
        return peer;
    }
    // The value handles of the readable characteristics of Characteristics(n).
    static std::set<uint16_t> ReadableHandles(int readable) {
        std::set<uint16_t> handles;
        for (int i = 0; i < readable; ++i) handles.insert(static_cast<uint16_t>(3 + 2 * i));
        return handles;
    }
};

TEST_F(RandomHandlesTest, OnlyReadableHandlesEachOnceUntilTheCandidatesRunOut) {
    SetLocalDatabase(Characteristics(2));
    std::vector<uint16_t> handles;
    // Three are asked for and two exist, which still passes. The size is checked before the set,
    // because a set alone would hide a handle drawn twice.
    ASSERT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(&handles, 3), PASS);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(std::set<uint16_t>(handles.begin(), handles.end()), ReadableHandles(2));
    EXPECT_TRUE(HasLine(1, "GetRandomCharacteristicHandlesFromDb()"));
    EXPECT_TRUE(HasLine(2, "GetRandomCharacteristicHandlesFromDb()"));
}

TEST_F(RandomHandlesTest, HandlesAlreadyThereCountTowardsTheCount) {
    SetLocalDatabase(Characteristics(4));
    // Three handles for a count of three leave nothing to draw. None of them exists in the
    // database, so they are counted without being looked up or replaced.
    std::vector<uint16_t> handles = {0x0100, 0x0101, 0x0102};
    EXPECT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(&handles, 3), PASS);
    EXPECT_EQ(handles, (std::vector<uint16_t>{0x0100, 0x0101, 0x0102}));

    // One handle stays, so two are drawn from the four candidates and appended behind it.
    handles.resize(1);
    EXPECT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(&handles, 3), PASS);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0], 0x0100);
    EXPECT_NE(handles[1], handles[2]);
}

TEST_F(RandomHandlesTest, TheCharacteristicsVerdictIsReturned) {
    // No database: the characteristics step is a database error.
    std::vector<uint16_t> handles;
    EXPECT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(&handles, 3), INCONC);
    EXPECT_TRUE(handles.empty());
    // A null list asks nothing.
    common::test::ClearCaptured();
    EXPECT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(nullptr, 3), INCONC);
    EXPECT_EQ(CountLinesContaining("GetGattCharacteristics"), 0);
    EXPECT_TRUE(HasLine(4, "GetRandomCharacteristicHandlesFromDb() - the handle list is NULL."));
}

TEST_F(RandomHandlesTest, OneSeedDrawsOneSequence) {
    SetLocalDatabase(Characteristics(10));
    std::vector<std::vector<uint16_t>> bySeed;
    // All ten candidates are drawn with a count of ten, so the set is the same for any seed and
    // just the order can differ. Seed 7 comes twice to compare equal runs.
    for (uint32_t seed : {7u, 7u, 8u, 9u, 10u}) {
        g_seed = seed;
        std::vector<uint16_t> handles;
        ASSERT_EQ(helper_->GetRandomCharacteristicHandlesFromDb(&handles, 10), PASS);
        EXPECT_EQ(std::set<uint16_t>(handles.begin(), handles.end()), ReadableHandles(10)) << seed;
        bySeed.push_back(handles);
    }
    EXPECT_EQ(bySeed[0], bySeed[1]);
    // Another seed gives another order (at least one of three).
    EXPECT_TRUE(bySeed[2] != bySeed[0] || bySeed[3] != bySeed[0] || bySeed[4] != bySeed[0]);
}

TEST(HandleDraw, SameSeedSameDraws) {
    gattproc::HandleDraw a(1234), b(1234), c(1235);
    bool differs = false;
    for (int i = 0; i < 16; ++i) {
        const uint16_t x = a.Next();
        EXPECT_EQ(x, b.Next());
        // Two seeds may agree on a single draw, so one difference within the sixteen draws is
        // enough.
        differs = differs || x != c.Next();
    }
    EXPECT_TRUE(differs);
}

TEST_F(RandomHandlesTest, TheIutsCharacteristicsAreTheCandidatesOverTheAir) {
    // The local database offers just handle 3, while the peer offers 3, 5 and 7. Drawing from the
    // wrong side would miss the expected set.
    SetLocalDatabase(Characteristics(1));
    SetPeer(Characteristics(3, 0xD000));
    SetMtu(23);
    std::vector<uint16_t> handles;
    ASSERT_EQ(helper_->GattFindRandomCharacteristicHandles(&handles, 5), PASS);
    EXPECT_EQ(std::set<uint16_t>(handles.begin(), handles.end()), ReadableHandles(3));
    EXPECT_FALSE(Calls("ATT_cltReadByTypeReq").empty());
    EXPECT_TRUE(HasLine(1, "GattFindRandomCharacteristicHandles()"));
}

}  // namespace
}  // namespace gptest
