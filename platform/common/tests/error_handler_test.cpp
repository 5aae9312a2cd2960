// The error-event queue: first in first out, the data-ready event, the two
// wait handles and the clean-up.
#include "platform/common/error_handler.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/os/handle.h"

namespace {

// Drives the error-event queue through its public calls and checks what the two wait handles show
// at each stage. GetInstance hands each case the same object, so CleanAtExit runs before and after
// each one to keep records and signals from leaking into the next. Records enter through
// WriteErrorEvent or Write and leave through Read, after which the reader owns them and must
// release them. DataReady watches the second handle, which has to stay signalled for as long as a
// record is queued.
class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { eh_->CleanAtExit(); }
    void TearDown() override { eh_->CleanAtExit(); }

    // The zero timeout makes this a poll that returns at once. The event is manual reset, so
    // looking does not use up the signal.
    bool DataReady() const { return os::WaitForSingleObject(eh_->WaitHandle1(), 0) == os::kWaitObject0; }

    CErrorHandler* eh_ = CErrorHandler::GetInstance();
};

constexpr const char* kUserStop = "User Stopped Test Case.";
constexpr const char* kKeyMissing = "Encryption failed: HCI_KEY_MISSING.";

TEST_F(ErrorHandlerTest, OneObjectWithTwoDistinctLiveHandles) {
    EXPECT_EQ(eh_, CErrorHandler::GetInstance());
    EXPECT_TRUE(os::IsValidHandle(eh_->WaitHandle0()));
    EXPECT_TRUE(os::IsValidHandle(eh_->WaitHandle1()));
    EXPECT_NE(eh_->WaitHandle0(), eh_->WaitHandle1());
    EXPECT_EQ(eh_->WaitHandle1(), eh_->DataReadyHandle());
}

TEST_F(ErrorHandlerTest, RecordsComeOutInWriteOrderAndDataReadyFollowsTheQueue) {
    ASSERT_TRUE(eh_->WriteErrorEvent(kUserStop));
    ASSERT_TRUE(eh_->WriteErrorEvent(kKeyMissing));
    EXPECT_TRUE(DataReady());

    // One pointer serves both reads, so each record is handed to its own EhEventPtr before the
    // next Read overwrites the pointer.
    eh_event* event = nullptr;
    ASSERT_TRUE(eh_->Read(&event));
    EhEventPtr first(event);
    EXPECT_EQ(first->error.module, kModuleEh);
    EXPECT_EQ(first->error.opCode, 0xFF);
    EXPECT_STREQ(first->error.text, kUserStop);
    EXPECT_TRUE(DataReady()) << "one record is still queued";

    ASSERT_TRUE(eh_->Read(&event));
    EhEventPtr second(event);
    EXPECT_STREQ(second->error.text, kKeyMissing);
    EXPECT_FALSE(DataReady()) << "the read that empties the queue clears it";

    // A marker address that is compared but not dereferenced. Starting from null could not show
    // whether a failed Read leaves the caller's pointer alone or sets it to null.
    eh_event* const untouched = reinterpret_cast<eh_event*>(0x1234);
    event = untouched;
    EXPECT_FALSE(eh_->Read(&event));
    EXPECT_EQ(event, untouched);
}

TEST_F(ErrorHandlerTest, ReadOfAnEmptyQueueClearsDataReady) {
    // Sets the event by hand with nothing queued. If Read left this stale signal on, a
    // wait-then-read loop would spin without sleeping.
    ASSERT_TRUE(os::SetEvent(eh_->WaitHandle1()));
    eh_event* event = nullptr;
    EXPECT_FALSE(eh_->Read(&event));
    EXPECT_EQ(event, nullptr);
    EXPECT_FALSE(DataReady());
}

TEST_F(ErrorHandlerTest, WriteOfACallerRecordWakesAWaitOnSlotEleven) {
    const os::Handle slots[2] = {eh_->WaitHandle0(), eh_->WaitHandle1()};
    // Shows that neither handle is signalled yet, so the later wake-up must come from the Write.
    EXPECT_EQ(os::WaitForMultipleObjects(2, slots, 0), os::kWaitTimeout);

    eh_event* record = MakeEhErrorEvent(kUserStop);
    std::thread stopper([this, record] {
        // Write takes the address of a pointer. A local copy keeps record itself unchanged for the
        // comparison after the Read.
        eh_event* mine = record;
        EXPECT_TRUE(eh_->Write(&mine));
    });
    // Either order of the two threads works: if the Write ran first, the event is still set and
    // the wait returns at once.
    EXPECT_EQ(os::WaitForMultipleObjects(2, slots, os::kInfinite), os::kWaitObject0 + 1);
    stopper.join();
    // Manual reset: the wait did not consume it.
    EXPECT_EQ(os::WaitForMultipleObjects(2, slots, 0), os::kWaitObject0 + 1);

    eh_event* event = nullptr;
    ASSERT_TRUE(eh_->Read(&event));
    // The same address comes back, so the queue passes the record on instead of copying it, and
    // one release is enough.
    EXPECT_EQ(event, record);
    ReleaseEhEvent(event);
    EXPECT_EQ(os::WaitForMultipleObjects(2, slots, 0), os::kWaitTimeout);
}

TEST_F(ErrorHandlerTest, EachWriterKeepsItsOrderAcrossThreads) {
    constexpr int kWriters = 4;
    // Must stay at or below 256, because the sequence number is stored in a uint8_t and would
    // otherwise repeat within one writer.
    constexpr int kPerWriter = 250;
    static const char kTexts[kWriters][2] = {"0", "1", "2", "3"};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                eh_event* event = MakeEhErrorEvent(kTexts[w]);
                event->header.opCode = static_cast<uint8_t>(i);  // sequence number per writer
                EXPECT_TRUE(eh_->Write(&event));
            }
        });
    }
    std::map<int, int> next;  // writer -> next expected sequence number
    int read = 0;
    while (read < kWriters * kPerWriter) {
        eh_event* event = nullptr;
        // An empty queue only means the writers are behind. A record arriving between this failed
        // Read and the wait leaves the event set, so the wait does not hang.
        if (!eh_->Read(&event)) {
            os::WaitForSingleObject(eh_->WaitHandle1(), os::kInfinite);
            continue;
        }
        EhEventPtr owned(event);
        // The text is the writer's digit, so "2" gives '2' - '0' = 2.
        const int writer = owned->error.text[0] - '0';
        EXPECT_EQ(owned->header.opCode, static_cast<uint8_t>(next[writer]));
        ++next[writer];
        ++read;
    }
    for (auto& t : writers) t.join();
    EXPECT_FALSE(DataReady());
}

TEST_F(ErrorHandlerTest, NullRecordsAreRefused) {
    eh_event* none = nullptr;
    EXPECT_FALSE(eh_->Write(&none));
    EXPECT_FALSE(eh_->Write(nullptr));
    EXPECT_FALSE(eh_->Read(nullptr));
    // A refused record must not raise the signal either.
    EXPECT_FALSE(DataReady());
}

TEST_F(ErrorHandlerTest, CleanAtExitReleasesQueuedRecordsAndClearsBothEvents) {
    ASSERT_TRUE(eh_->WriteErrorEvent(kUserStop));
    ASSERT_TRUE(eh_->WriteErrorEvent(kKeyMissing));
    eh_->CleanAtExit();  // the sanitizer build reports a record that is not released
    EXPECT_FALSE(DataReady());
    EXPECT_EQ(os::WaitForSingleObject(eh_->WaitHandle0(), 0), os::kWaitTimeout);
    eh_event* event = nullptr;
    EXPECT_FALSE(eh_->Read(&event));
    // Still usable afterwards.
    ASSERT_TRUE(eh_->WriteErrorEvent(kUserStop));
    ASSERT_TRUE(eh_->Read(&event));
    ReleaseEhEvent(event);
}

TEST_F(ErrorHandlerTest, SlotTenIsNeverSignalledByTheQueue) {
    ASSERT_TRUE(eh_->WriteErrorEvent(kUserStop));
    // Checked while a record is queued, when the other handle is signalled.
    EXPECT_EQ(os::WaitForSingleObject(eh_->WaitHandle0(), 0), os::kWaitTimeout);
}

}  // namespace
