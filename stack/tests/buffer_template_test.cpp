// The event queue: data-ready invariant, FIFO order and refusals.
#include "stack/buffer_template.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/handle.h"

namespace {

// A zero timeout makes this a poll: it reports the current state without blocking, and a
// manual-reset event stays signalled afterwards.
bool IsSignalled(os::Handle event) { return os::WaitForSingleObject(event, 0) == os::kWaitObject0; }

using IntQueue = CBufferTemplate<int*>;

TEST(BufferTemplateTest, StartsEmptyAndClear) {
    IntQueue queue;
    EXPECT_TRUE(os::IsValidHandle(queue.DataReadyHandle()));
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));
}

// The signal means that records remain, not that a write has just happened, so it must survive a
// read that leaves one record behind.
TEST(BufferTemplateTest, TwoWritesOneReadKeepsDataReady) {
    IntQueue queue;
    int a = 1, b = 2;
    int* pa = &a;
    int* pb = &b;
    // Write takes the address of the record pointer; the queue hands back that same pointer, which
    // is why the address of a is expected below.
    EXPECT_TRUE(queue.Write(&pa));
    EXPECT_TRUE(IsSignalled(queue.DataReadyHandle()));
    EXPECT_TRUE(queue.Write(&pb));
    int* out = nullptr;
    ASSERT_TRUE(queue.Read(&out));
    EXPECT_EQ(out, &a);
    EXPECT_TRUE(IsSignalled(queue.DataReadyHandle()));
    // Manual reset: seeing it signalled does not consume it.
    EXPECT_TRUE(IsSignalled(queue.DataReadyHandle()));
}

TEST(BufferTemplateTest, ReadingTheLastRecordClearsAndFurtherReadLeavesOutAlone) {
    IntQueue queue;
    int a = 1;
    int* pa = &a;
    ASSERT_TRUE(queue.Write(&pa));
    int* out = nullptr;
    ASSERT_TRUE(queue.Read(&out));
    EXPECT_EQ(out, &a);
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));

    // A non-null start value shows that the failed read wrote nothing at all; with a null start, a
    // read that stored null would go unnoticed.
    int sentinel = 99;
    int* untouched = &sentinel;
    EXPECT_FALSE(queue.Read(&untouched));
    EXPECT_EQ(untouched, &sentinel);
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));
}

TEST(BufferTemplateTest, ReadOfNeverWrittenQueueResetsDataReady) {
    IntQueue queue;
    // Someone set the event by hand: the empty read puts it right again.
    ASSERT_TRUE(os::SetEvent(queue.DataReadyHandle()));
    int* out = nullptr;
    // Without this reset a reader loop would spin: the wait returns at once, the read finds
    // nothing, and the signal is still set.
    EXPECT_FALSE(queue.Read(&out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));
}

TEST(BufferTemplateTest, RefusesNullArgumentsAndNullRecords) {
    IntQueue queue;
    int* nullRecord = nullptr;
    EXPECT_FALSE(queue.Write(nullptr));
    // Here the argument is valid but the record it points to is null, a separate case from the
    // null argument above.
    EXPECT_FALSE(queue.Write(&nullRecord));
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));
    int a = 1;
    int* pa = &a;
    ASSERT_TRUE(queue.Write(&pa));
    EXPECT_FALSE(queue.Read(nullptr));
    // The refused read took nothing.
    int* out = nullptr;
    EXPECT_TRUE(queue.Read(&out));
    EXPECT_EQ(out, &a);
}

TEST(BufferTemplateTest, WakesAWaiterInTheMultiHandleWait) {
    IntQueue queue;
    os::Event other(/*manualReset=*/false);
    const os::Handle handles[2] = {other.handle(), queue.DataReadyHandle()};
    // Neither event is set yet, so the poll times out; this proves that the later result comes
    // from the write.
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitTimeout);
    int a = 1;
    int* pa = &a;
    ASSERT_TRUE(queue.Write(&pa));
    // The result is the first object's code plus the index of the signalled handle, and the
    // queue's handle stands at index 1.
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitObject0 + 1);
    // The wait did not consume the manual-reset signal.
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitObject0 + 1);
}

// Records are (writer, sequence) pairs; every writer's records must come out
// in its own order, none lost or duplicated, with a reader running alongside.
TEST(BufferTemplateTest, FifoUnderConcurrentWriters) {
    struct Record {
        int writer;
        int sequence;
    };
    constexpr int kWriters = 8;
    constexpr int kPerWriter = 2000;
    CBufferTemplate<Record*> queue;
    // Sized once for all 16000 records, so the addresses placed in the queue stay valid while the
    // writers run.
    std::vector<Record> records(kWriters * kPerWriter);
    // Holds the writers back until all of them have been created, so that their writes overlap.
    std::atomic<bool> start{false};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            while (!start.load()) std::this_thread::yield();
            for (int s = 0; s < kPerWriter; ++s) {
                // Each writer fills its own range of slots: writer 3 with sequence 5 uses slot
                // 6005. No two threads write the same record.
                Record* record = &records[w * kPerWriter + s];
                *record = {w, s};
                ASSERT_TRUE(queue.Write(&record));
            }
        });
    }

    std::vector<int> next(kWriters, 0);
    int received = 0;
    start = true;
    while (received < kWriters * kPerWriter) {
        // The timeout turns a lost signal into a test failure instead of an endless wait.
        if (os::WaitForSingleObject(queue.DataReadyHandle(), 1000) != os::kWaitObject0) {
            FAIL() << "data-ready not signalled with records outstanding, received " << received;
        }
        Record* out = nullptr;
        // Drains the queue before waiting again; a write that lands after the last failed read
        // must leave the event signalled for the next wait.
        while (queue.Read(&out)) {
            // Comparing with the next expected number catches a lost, repeated or reordered record
            // of that writer, while the order between writers is left open.
            ASSERT_EQ(out->sequence, next[out->writer]) << "writer " << out->writer;
            ++next[out->writer];
            ++received;
        }
    }
    for (auto& thread : writers) thread.join();
    // With the writers joined nothing can be added any more, so an empty queue and a clear event
    // are final here.
    Record* out = nullptr;
    EXPECT_FALSE(queue.Read(&out));
    EXPECT_FALSE(IsSignalled(queue.DataReadyHandle()));
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kPerWriter);
}

}  // namespace
