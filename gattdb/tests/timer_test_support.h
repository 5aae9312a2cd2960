// Test support for the notification and indication timers: a handler of a
// key of its own with a database loaded from lines, the clock at speed 20,
// and a recorder on the simulated stack's observer that stamps each Handle
// Value call with the tick count and copies its octets (the pointer is only
// valid during the call). The recorder can hold the next send in the stack
// until the test releases it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/tests/db_test_support.h"
#include "platform/os/clock.h"
#include "runtime/test_case_handler.h"
#include "runtime/ts_parameter_handler.h"

namespace timertest {

using namespace std::chrono_literals;

// One attribute line with its IND and NOT letters ("Y" or "N") and RD letter.
inline std::string Line(const std::string& handle, const std::string& uuid, const std::string& ind = "N",
                        const std::string& notify = "N", const std::string& rd = "R") {
    return handle + ";" + uuid + ";a;b;Value;" + rd + ";R;" + ind + ";" + notify + ";0x00;";
}
inline std::string Declaration(const std::string& handle) { return Line(handle, "2803"); }

struct Send {
    bool indication = false;
    uint32_t tick = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> octets;
};

class Sends {
public:
    void Add(Send send) {
        std::unique_lock lock(mutex_);
        sends_.push_back(std::move(send));
        if (holdNext_) {
            holdNext_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
        }
        changed_.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sends_.size() >= count; });
    }
    // Waits until done(sends so far) holds.
    template <typename Done>
    bool WaitUntil(Done done, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(sends_); });
    }
    std::vector<Send> All() {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return sends_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        sends_.clear();
    }
    // The next send stays inside the stack until Release.
    void HoldNext() {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    bool WaitHeld(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        holdNext_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Send> sends_;
    bool holdNext_ = false;
    bool held_ = false;
};

class TimerEnvironment : public dbtest::RequestEnvironment {
protected:
    void SetUp() override {
        RequestEnvironment::SetUp();
        os::clock::SetSpeed(20);
        control_->SetObserver(&TimerEnvironment::Observe, &sends_);
    }
    void TearDown() override {
        sends_.Release();
        for (const std::string& key : keys_) {
            DatabaseTimerHelper::GetInstance(key)->CleanAtExit();
            TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
            handler->FreeDatabase();
            dbtest::TakePosts(key);
        }
        control_->SetObserver(nullptr, nullptr);
        os::clock::SetSpeed(1);
        RequestEnvironment::TearDown();
    }

    // The handler of the key with a database of these lines loaded.
    TestCaseHandler* Load(const std::string& key, const std::vector<std::string>& lines) {
        keys_.push_back(key);
        dbtest::WriteFile(Cwd() / (key + ".qel"), dbtest::Qel(lines));
        CTSParameterHandler::StoreParameter(key, "TSPX_tester_database_file", "IA5String", key + ".qel");
        TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
        EXPECT_TRUE(handler->LoadDatabase(0));
        dbtest::TakePosts(key);
        return handler;
    }
    static void SetValue(TestCaseHandler* handler, uint16_t handle, std::vector<uint8_t> octets) {
        ASSERT_TRUE(handler->UpdateAttributeValueOctets(handle, static_cast<uint16_t>(octets.size()), octets.data()));
    }
    // Stores the CCCD value with the raw-octet update and configures, as the write path does.
    static void WriteCccd(TestCaseHandler* handler, uint16_t cccd, std::vector<uint8_t> value) {
        ASSERT_TRUE(handler->UpdateAttributeValueOctets(cccd, static_cast<uint16_t>(value.size()), value.data()));
        CdbHelper* db = handler->GetCdbHelper();
        ASSERT_NE(db, nullptr);
        const std::size_t index = db->FirstIndexAtOrAbove(cccd);
        ASSERT_LT(index, db->RecordCount());
        handler->GetDatabaseHelper()->ConfigCharacteristic(db->RecordAt(index), static_cast<int>(index));
    }
    // The helper's timers run on the default queue too: a one-shot due after
    // everything expected has run once its send arrived.
    static void Sentinel(DatabaseTimerHelper* timers, uint16_t* word, uint32_t dueMs) {
        timers->CreateNotificationSignalOnceTimer(dueMs, gattdb::TimerBlock{word, nullptr});
    }

    static void Observe(void* context, const sim::SimCall* call) {
        if (call == nullptr) return;
        const bool indication = call->name == "ATT_srvHandleValueReq";
        if (!indication && call->name != "ATT_srvHandleValueNotificationReq") return;
        Send send;
        send.indication = indication;
        send.tick = os::clock::TickCount();
        if (call->args.size() >= 3) {
            send.handle = static_cast<uint16_t>(call->args[0].value);
            if (call->args[2].octets) send.octets = *call->args[2].octets;
        }
        static_cast<Sends*>(context)->Add(std::move(send));
    }

    Sends sends_;
    std::vector<std::string> keys_;
};

}  // namespace timertest
