// The per-suite database event queue and its registry.
#include "runtime/db_interface.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/handle.h"

namespace {

// The registry is per process; each test uses names of its own.
std::string SuiteName(const char* base) { return std::string("DbInterfaceTest.") + base; }

TEST(DbInterfaceTest, SameNameGivesSameObject) {
    const std::string name = SuiteName("same");
    CdbInterface* first = CdbInterface::GetInstance(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CdbInterface::GetInstance(name), first);
    EXPECT_EQ(first->Name(), name);
}

TEST(DbInterfaceTest, AnotherNameGivesItsOwnQueueAndHandles) {
    CdbInterface* a = CdbInterface::GetInstance(SuiteName("a"));
    CdbInterface* b = CdbInterface::GetInstance(SuiteName("b"));
    ASSERT_NE(a, b);
    // A set drops duplicates, so a size of 4 proves that no handle is shared between the two
    // objects or within one of them.
    const std::set<os::Handle> handles = {a->WaitHandle0(), a->WaitHandle1(), b->WaitHandle0(), b->WaitHandle1()};
    EXPECT_EQ(handles.size(), 4u);

    ASSERT_TRUE(a->WriteErrorEvent("error in a"));
    EXPECT_EQ(os::WaitForSingleObject(a->WaitHandle1(), 0), os::kWaitObject0);
    // A zero time-out makes this a poll. It has to time out, because an event written to a must
    // not wake a waiter on b.
    EXPECT_EQ(os::WaitForSingleObject(b->WaitHandle1(), 0), os::kWaitTimeout);
    db_event* out = nullptr;
    EXPECT_FALSE(b->Read(&out));
    ASSERT_TRUE(a->Read(&out));
    // Read hands the event out through a raw pointer; wrapping it at once gives it an owner for
    // the rest of the test.
    DbEventPtr owned(out);
    EXPECT_STREQ(owned->error.text, "error in a");
}

TEST(DbInterfaceTest, WaitHandlesAreTheExtraEventAndDataReady) {
    CdbInterface* db = CdbInterface::GetInstance(SuiteName("handles"));
    EXPECT_EQ(db->WaitHandle1(), db->DataReadyHandle());
    EXPECT_TRUE(os::IsValidHandle(db->WaitHandle0()));
    EXPECT_NE(db->WaitHandle0(), db->WaitHandle1());
    // The extra event starts clear and is automatic-reset.
    EXPECT_EQ(os::WaitForSingleObject(db->WaitHandle0(), 0), os::kWaitTimeout);
    ASSERT_TRUE(os::SetEvent(db->WaitHandle0()));
    EXPECT_EQ(os::WaitForSingleObject(db->WaitHandle0(), 0), os::kWaitObject0);
    // The wait before this one consumed the signal, so a second poll finds the event clear. A
    // manual-reset event would still be signalled here.
    EXPECT_EQ(os::WaitForSingleObject(db->WaitHandle0(), 0), os::kWaitTimeout);
}

TEST(DbInterfaceTest, ErrorEventIsTheDatabaseErrorForm) {
    CdbInterface* db = CdbInterface::GetInstance(SuiteName("error"));
    ASSERT_TRUE(db->WriteErrorEvent("Please pass in a valid octet pointer."));
    db_event* out = nullptr;
    ASSERT_TRUE(db->Read(&out));
    DbEventPtr owned(out);
    EXPECT_EQ(owned->header.module, kModuleDb);
    EXPECT_EQ(owned->header.opCode, 0xFF);
    EXPECT_STREQ(owned->error.text, "Please pass in a valid octet pointer.");
    // No wait has touched the data-ready event in this test, so Read itself must leave it clear
    // once the queue's one event is taken out.
    EXPECT_EQ(os::WaitForSingleObject(db->WaitHandle1(), 0), os::kWaitTimeout);
}

TEST(DbInterfaceTest, ConcurrentGetInstanceAgreesOnOneObjectPerName) {
    constexpr int kThreads = 8;
    const std::string name = SuiteName("race");
    std::vector<CdbInterface*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The 8 threads ask for the same 50 extra names first, so 400 calls compete for 50
            // entries before the common name is looked up.
            for (int n = 0; n < 50; ++n) CdbInterface::GetInstance(name + "-" + std::to_string(n));
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed; the elements are read after the joins.
            seen[i] = CdbInterface::GetInstance(name);
        });
    }
    for (auto& thread : threads) thread.join();
    for (CdbInterface* object : seen) EXPECT_EQ(object, seen[0]);
}

}  // namespace
