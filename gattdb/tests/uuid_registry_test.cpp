/*
 * Exercises the pool of 16-bit UUIDs that a handler draws from. Values handed out at random and
 * values inserted by hand end up in one set of taken numbers, so a draw has to avoid both. Draws
 * stay within 0x0001 to 0x7FFF, and 0 reports that this range is used up. The last test reaches
 * the pool through a handler and shows that handlers of different keys do not share one.
 */
#include "gattdb/uuid_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/common/common_test.h"
#include "runtime/test_case_handler.h"

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override { common::test::Reset(); }
};

// With the seed fixed at 7, a later draw first meets values that are already taken, so distinct
// results prove that it moves past them.
TEST_F(Registry, ValuesAreFreshAndInRange) {
    UuidRegistry registry;
    registry.SetSeedSource([] { return 7u; });  // every call walks the same sequence
    std::set<uint16_t> seen;
    for (int i = 0; i < 200; ++i) {
        const uint16_t value = registry.GenerateRandomUuid16();
        EXPECT_GE(value, 0x0001);
        EXPECT_LE(value, 0x7FFF);
        EXPECT_TRUE(seen.insert(value).second) << value;
        EXPECT_TRUE(registry.Contains(value));
    }
}

// The loop stops at 0x7FFE, leaving one free value at the inclusive upper end.
TEST_F(Registry, TheLastFreeValueIsFound) {
    UuidRegistry registry;
    for (uint32_t v = 0x0001; v < 0x7FFF; ++v) registry.InsertAssignedUuid(static_cast<uint16_t>(v));
    EXPECT_EQ(registry.GenerateRandomUuid16(), 0x7FFF);
}

TEST_F(Registry, ExhaustionGivesZeroWithALine) {
    UuidRegistry registry;
    for (uint32_t v = 0x0001; v <= 0x7FFF; ++v) registry.InsertAssignedUuid(static_cast<uint16_t>(v));
    // Drops the lines logged by the 32767 inserts before the error is looked for.
    common::test::ClearCaptured();
    EXPECT_EQ(registry.GenerateRandomUuid16(), 0);
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kError,
                                         "GenerateRandomUuid16() - every UUID from 0x0001 to 0x7FFF is taken."));
}

// The set ends up with 32766 values in range plus three outside, 32769 in all. Comparing its size
// with 32767 would report exhaustion although 0x0001 is free.
TEST_F(Registry, ValuesOutsideTheRandomRangeDoNotCountTowardsExhaustion) {
    UuidRegistry registry;
    registry.InsertAssignedUuid(0x0000);
    registry.InsertAssignedUuid(0x8000);
    registry.InsertAssignedUuid(0xFFFF);
    for (uint32_t v = 0x0002; v <= 0x7FFF; ++v) registry.InsertAssignedUuid(static_cast<uint16_t>(v));
    EXPECT_EQ(registry.GenerateRandomUuid16(), 0x0001);
}

TEST_F(Registry, InsertingTwiceLogsOnce) {
    UuidRegistry registry;
    registry.InsertAssignedUuid(0x2A00);
    registry.InsertAssignedUuid(0x2A00);
    int count = 0;
    for (const auto& line : common::test::LogLines())
        count += line.category == kvlog::kEngine && line.text == "Insert Assigned UUID = 0x2A00" ? 1 : 0;
    EXPECT_EQ(count, 1);
}

TEST_F(Registry, HandlerDrawsFromItsRegistry) {
    TestCaseHandler* handler = TestCaseHandler::GetInstance("GATT");
    ASSERT_NE(handler->GetUuidRegistry(), nullptr);
    EXPECT_TRUE(handler->GetUuidRegistry()->Contains(0x2905));
    const uint16_t value = handler->GenerateRandomUuid16();
    EXPECT_NE(value, 0);
    EXPECT_TRUE(handler->GetUuidRegistry()->Contains(value));
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kEntry, "GenerateRandomUuid16()"));
    EXPECT_FALSE(TestCaseHandler::GetInstance("registry-other")->GetUuidRegistry()->Contains(0x2905));
}

}  // namespace
