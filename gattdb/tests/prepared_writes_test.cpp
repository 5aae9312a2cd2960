// Prepared writes: queueing checks, the join into two slots, the handle in
// error of each failure, the queue's bounds and the empty queue afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattdb/tests/timer_test_support.h"

namespace {

using dbtest::Attr;

// Parts are queued through PrepareWrite, then written by ExecuteWrite with flag 1 or dropped with
// flag 0. The result 0x0100 means success, and the small values are ATT error codes. A test calls
// Database() before Prepare or Line, which need the attributes in place.
class PreparedWrites : public dbtest::RequestEnvironment {
protected:
    // Three generic octet strings (type text), one read-only.
    DatabaseHelper& Database() {
        return Build({Attr("0001", "2ABC", "0x00", "R", "R"), Attr("0002", "2ABC", "0x00", "R", "R"),
                      Attr("0003", "2ABC", "0x00", "R", "R"), Attr("0004", "2ABC", "0x00", "R", "N"),
                      Attr("0005", "2A19", "0x00", "R", "R")});
    }
    // The vector dies when this returns while the execution uses the octets later, so the queue
    // has to hold its own copy. A distinct fill per part lets a test tell which part an octet came
    // from.
    AttResultCode Prepare(uint16_t handle, uint16_t offset, uint16_t length, uint8_t fill = 0xAB) {
        const std::vector<uint8_t> part(length, fill);
        return requests_->PrepareWrite(handle, offset, length, part.data());
    }
    const DbLine& Line(uint16_t handle) { return *files_->GetAttributeByHandle(handle); }
    // Whether the queue is empty: an execution then writes nothing.
    bool QueueEmpty() {
        // The check consumes the queue, as it runs a real execution. A part left behind shows as a
        // failing result or a changed first octet at handle 3, so callers queue for handle 3 or
        // leave parts that would fail again.
        uint16_t inError = 0;
        const uint8_t before = Line(3).p_value[0];
        const bool empty = requests_->ExecuteWrite(1, &inError) == 0x0100;
        return empty && Line(3).p_value[0] == before;
    }
};

TEST_F(PreparedWrites, ThirdHandleAnswersNineNamingIt) {
    DatabaseHelper& db = Database();
    EXPECT_EQ(Prepare(1, 0, 2), 0x0100);
    EXPECT_EQ(Prepare(2, 0, 2), 0x0100);
    EXPECT_EQ(Prepare(3, 0, 2), 0x0100);
    uint16_t inError = 0;
    // Each part was accepted on its own; the third distinct handle fails only at the join, which
    // has two slots.
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x09);
    EXPECT_EQ(inError, 3);
    EXPECT_EQ(Line(1).i_size, 1);  // nothing written
    EXPECT_TRUE(QueueEmpty());
}

TEST_F(PreparedWrites, PartsJoinInOrderAndTakeTheJoinedLength) {
    DatabaseHelper& db = Database();
    EXPECT_EQ(Prepare(1, 0, 18, 0x11), 0x0100);
    EXPECT_EQ(Prepare(2, 0, 3, 0x22), 0x0100);
    // Offset 18 equals the octets already joined for handle 1, so the part for handle 2 in between
    // leaves no gap: 18 + 18 = 36.
    EXPECT_EQ(Prepare(1, 18, 18, 0x12), 0x0100);
    uint16_t inError = 0;
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x0100);
    ASSERT_EQ(Line(1).i_size, 36);
    EXPECT_EQ(Line(1).p_value[0], 0x11);
    EXPECT_EQ(Line(1).p_value[35], 0x12);
    EXPECT_EQ(Line(2).i_size, 3);
}

TEST_F(PreparedWrites, HandleInErrorIsTheFailingOne) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> parts;  // handle, offset, length
        int result;
        uint16_t inError;
    };
    // In the first case the slot holds 18 octets, so offset 20 leaves a gap. In the third, 500 +
    // 13 = 513 passes 512. Handle 5 holds one octet, so two octets fail there whichever slot it
    // takes.
    const Case cases[] = {
        {"offset gap in the first slot", {{1, 0, 18}, {2, 0, 2}, {1, 20, 2}}, 0x07, 1},
        {"offset gap in the second slot", {{1, 0, 2}, {2, 4, 2}}, 0x07, 2},
        {"joined above 512 in the second slot", {{1, 0, 2}, {2, 0, 500}, {2, 500, 13}}, 0x0D, 2},
        // The join succeeds; the write of the second slot fails (a number value keeps its length).
        {"write of the second slot fails", {{1, 0, 4}, {5, 0, 2}}, 0x0D, 5},
        {"write of the first slot fails", {{5, 0, 2}, {1, 0, 4}}, 0x0D, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database per case is needed because a failing execution can still have changed
        // handle 1.
        DatabaseHelper& db = Database();
        for (const std::vector<int>& part : c.parts)
            ASSERT_EQ(Prepare(static_cast<uint16_t>(part[0]), static_cast<uint16_t>(part[1]),
                              static_cast<uint16_t>(part[2])),
                      0x0100);
        uint16_t inError = 0;
        EXPECT_EQ(db.ExecuteWrite(1, &inError), c.result);
        EXPECT_EQ(inError, c.inError);
        EXPECT_TRUE(QueueEmpty());
    }
}

TEST_F(PreparedWrites, FirstSlotIsWrittenEvenWhenTheSecondFails) {
    DatabaseHelper& db = Database();
    ASSERT_EQ(Prepare(1, 0, 4, 0x33), 0x0100);
    ASSERT_EQ(Prepare(5, 0, 2), 0x0100);
    uint16_t inError = 0;
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x0D);
    // Nothing is rolled back: handle 1 keeps its four new octets although the request answers
    // 0x0D.
    EXPECT_EQ(Line(1).i_size, 4);
    EXPECT_EQ(Line(1).p_value[3], 0x33);
}

TEST_F(PreparedWrites, JoinedLengthOf513Answers13) {
    DatabaseHelper& db = Database();
    ASSERT_EQ(Prepare(1, 0, 512), 0x0100);
    ASSERT_EQ(Prepare(1, 512, 1), 0x0100);
    uint16_t inError = 0;
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x0D);
    EXPECT_EQ(inError, 1);
}

TEST_F(PreparedWrites, CancelEmptiesWithoutWriting) {
    DatabaseHelper& db = Database();
    ASSERT_EQ(Prepare(3, 0, 1, 0x44), 0x0100);
    // The marker value shows that a cancel leaves the handle in error untouched.
    uint16_t inError = 0x7777;
    EXPECT_EQ(db.ExecuteWrite(0, &inError), 0x0100);
    EXPECT_EQ(inError, 0x7777);
    EXPECT_EQ(Line(3).p_value[0], 0x00);
    EXPECT_TRUE(QueueEmpty());
}

TEST_F(PreparedWrites, PrepareChecks) {
    DatabaseHelper& db = Database();
    EXPECT_EQ(Prepare(4, 0, 1), 0x03);  // not writable: nothing queued
    EXPECT_EQ(Prepare(6, 0, 1), 0x01);
    EXPECT_EQ(Prepare(0x0100, 0, 1), 0x01);
    // An offset beyond the value is queued; the execution decides.
    EXPECT_EQ(Prepare(3, 40, 1), 0x0100);
    uint16_t inError = 0;
    // The answer 0x07 rather than 0x09 also shows that the refused parts were not queued: handles
    // 4, 6, 0x0100 and 3 together would need more than two slots.
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x07);
    EXPECT_EQ(inError, 3);
    DatabaseHelper empty(kSuite, nullptr);
    EXPECT_EQ(empty.PrepareWrite(1, 0, 0, nullptr), 0x0E);
    EXPECT_EQ(empty.ExecuteWrite(1, &inError), 0x0E);
}

TEST_F(PreparedWrites, QueueIsBoundedByPartsAndOctets) {
    DatabaseHelper& db = Database();
    // Empty parts add no octets, so this loop reaches the limit on parts alone.
    for (std::size_t i = 0; i < DatabaseHelper::kMaxQueuedWrites; ++i) ASSERT_EQ(Prepare(1, 0, 0), 0x0100) << i;
    EXPECT_EQ(Prepare(1, 0, 0), 0x09);
    uint16_t inError = 0;
    EXPECT_EQ(db.ExecuteWrite(0, &inError), 0x0100);

    // Parts of 512 must fill the octet limit exactly and stay below the limit on parts. Otherwise
    // the one-octet part would still fit, or the empty part after it would be refused.
    for (std::size_t i = 0; i < DatabaseHelper::kMaxQueuedOctets / 512; ++i) ASSERT_EQ(Prepare(1, 0, 512), 0x0100) << i;
    EXPECT_EQ(Prepare(1, 0, 1), 0x09);
    EXPECT_EQ(Prepare(1, 0, 0), 0x0100);
    EXPECT_EQ(db.ExecuteWrite(0, &inError), 0x0100);
    EXPECT_EQ(Prepare(1, 0, 1), 0x0100);  // room again
}

}  // namespace
