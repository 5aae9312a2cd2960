// The clock seam.
#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/handle.h"

namespace {

// Speed and observer belong to the whole process, so they are reset after each test to keep one
// from affecting the next.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        os::clock::SetSpeed(1);
        os::clock::SetSleepObserver(nullptr);
    }
};

TEST_F(ClockTest, SpeedScalesSleepsAndTickCount) {
    os::clock::SetSpeed(1000);
    EXPECT_EQ(os::clock::Speed(), 1000u);
    uint32_t before = os::clock::TickCount();
    auto start = std::chrono::steady_clock::now();
    // At speed 1000 this takes about 3 real milliseconds. The two-second limit leaves room for a
    // slow machine yet still fails an unscaled sleep.
    os::clock::Sleep(3000);
    EXPECT_GE(os::clock::TickCount() - before, 3000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ClockTest, TickCountStaysContinuousAcrossSpeedChanges) {
    os::clock::SetSpeed(1000);
    os::clock::Sleep(2000);
    uint32_t fast = os::clock::TickCount();
    os::clock::SetSpeed(1);
    uint32_t slow = os::clock::TickCount();
    EXPECT_GE(slow, fast);
    // The difference is unsigned, so a step back would wrap to a huge number and fail here too.
    EXPECT_LT(slow - fast, 1000u);
}

// Readers take the tick count without a lock while the speed changes under
// them: no reader ever sees it go back.
TEST_F(ClockTest, TickCountNeverGoesBackWhileTheSpeedChanges) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> backwards{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            uint32_t last = os::clock::TickCount();
            while (!stop.load()) {
                const uint32_t now = os::clock::TickCount();
                // The signed difference survives the 32-bit wrap: from 0xFFFFFFFF to 5 is +6,
                // while from 10 to 8 is -2 and counts as backwards.
                if (static_cast<int32_t>(now - last) < 0) backwards.fetch_add(1);
                last = now;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) os::clock::SetSpeed(i % 2 == 0 ? 1000 : 1);
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(backwards.load(), 0);
}

// The coarse count is the tick count at a few milliseconds' resolution, sped
// up alike.
TEST_F(ClockTest, CoarseTickCountFollowsTheTickCount) {
    // Read as signed, a coarse count 3 behind gives -3 instead of 4294967293.
    const int64_t apart = static_cast<int32_t>(os::clock::CoarseTickCount() - os::clock::TickCount());
    EXPECT_LE(apart, 0);
    EXPECT_GT(apart, -100);
    os::clock::SetSpeed(100);
    const uint32_t before = os::clock::CoarseTickCount();
    os::clock::Sleep(5000);  // 50 real milliseconds
    // Of the 5000 slept, 2000 are allowed for coarse steps, which is 20 real milliseconds at speed
    // 100.
    EXPECT_GE(os::clock::CoarseTickCount() - before, 3000u);
}

TEST_F(ClockTest, SpeedZeroMeansRealTime) {
    os::clock::SetSpeed(0);
    EXPECT_EQ(os::clock::Speed(), 1u);
}

TEST_F(ClockTest, DeadlineOfInfiniteIsTheEndOfTime) {
    EXPECT_EQ(os::clock::Deadline(os::kInfinite), os::clock::SteadyPoint::max());
    os::clock::SetSpeed(100);
    auto now = std::chrono::steady_clock::now();
    auto deadline = os::clock::Deadline(1000);  // 10 real milliseconds
    EXPECT_GT(deadline, now);
    // Since now was read first, an unscaled deadline would lie at least 1000 milliseconds after
    // it, so this bound shows that the speed was applied.
    EXPECT_LE(deadline - now, std::chrono::milliseconds(1000));
    // The largest finite wait does not overflow.
    EXPECT_GT(os::clock::Deadline(os::kInfinite - 1), now);
}

TEST_F(ClockTest, SleepObserverSeesEverySleepBeforeItSleeps) {
    std::mutex mutex;
    std::vector<uint32_t> seen;
    os::clock::SetSleepObserver([&](uint32_t ms) {
        std::lock_guard lock(mutex);
        seen.push_back(ms);
    });
    os::clock::SetSpeed(1000);
    os::clock::Sleep(1000);
    os::clock::Sleep(0);
    // Removed inside the test because the observer refers to local variables, which are gone by
    // the time TearDown runs. The sleep of 5 that follows must therefore be absent from the list,
    // while the sleep of 0 is reported like any other.
    os::clock::SetSleepObserver(nullptr);
    os::clock::Sleep(5);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1000, 0}));
}

}  // namespace
