// UuidRegistry: the 16-bit UUIDs in use, so that fresh random 16-bit UUIDs
// never collide with them. The test-case handler owns one; the database
// loader records every 16-bit attribute type it reads and draws the UUIDs that
// replace placeholder texts from it.
//
// GenerateRandomUuid16 seeds a standard engine from the seed source on every
// call (default: the time in seconds) and draws values 0..32767 until one is
// neither 0 nor taken; calls within the same second walk the same sequence and
// still return different values. When every value 0x0001-0x7FFF is taken it
// logs the exhaustion and returns 0. Logging: category 52.
//
// Header-only, so that the test-case handler can make one without linking
// the database library.
//
// THREAD-SAFETY: every member may be called from any thread (one lock).
#pragma once

#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <utility>

#include "platform/common/log_handler.h"

class UuidRegistry {
public:
    using SeedSource = std::function<uint32_t()>;
    static constexpr uint16_t kLowestRandom = 0x0001;
    static constexpr uint16_t kHighestRandom = 0x7FFF;

    UuidRegistry() = default;
    UuidRegistry(const UuidRegistry&) = delete;
    UuidRegistry& operator=(const UuidRegistry&) = delete;

    // Inserts the value when new, with the detail line "Insert Assigned UUID = 0x%.4X".
    void InsertAssignedUuid(uint16_t value) {
        LogHandlerInterface* log = Log();
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "InsertAssignedUuid()");
        bool inserted = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            inserted = Take(value);
        }
        if (inserted) log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "Insert Assigned UUID = 0x%.4X", value);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "InsertAssignedUuid()");
    }

    // A value in 0x0001-0x7FFF that was not taken, now taken; 0 when none is left.
    uint16_t GenerateRandomUuid16() {
        LogHandlerInterface* log = Log();
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "GenerateRandomUuid16()");
        uint16_t result = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (takenRandomRange_ < kHighestRandom - kLowestRandom + 1u) {
                std::minstd_rand engine(seedSource_ ? seedSource_() : static_cast<uint32_t>(std::time(nullptr)));
                std::uniform_int_distribution<int> draw(0, 32767);
                uint16_t candidate = 0;
                do {
                    candidate = static_cast<uint16_t>(draw(engine));
                } while (candidate == 0 || taken_.test(candidate));
                Take(candidate);
                result = candidate;
            }
        }
        if (result == 0) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "GenerateRandomUuid16() - every UUID from 0x0001 to 0x7FFF is taken.");
        }
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "GenerateRandomUuid16()");
        return result;
    }

    bool Contains(uint16_t value) const {
        std::lock_guard<std::mutex> guard(lock_);
        return taken_.test(value);
    }
    // Replaces the seed source (an empty function restores the time in seconds).
    void SetSeedSource(SeedSource source) {
        std::lock_guard<std::mutex> guard(lock_);
        seedSource_ = std::move(source);
    }

private:
    static LogHandlerInterface* Log() {
        static LogHandlerInterface* const log = LogHandlerInterface::GetInstance(std::string());  // lives for the process
        return log;
    }
    // Under lock_: true when the value was new.
    bool Take(uint16_t value) {
        if (taken_.test(value)) return false;
        taken_.set(value);
        if (value >= kLowestRandom && value <= kHighestRandom) ++takenRandomRange_;
        return true;
    }

    mutable std::mutex lock_;
    std::bitset<65536> taken_;
    uint32_t takenRandomRange_ = 0;  // taken values within 0x0001-0x7FFF
    SeedSource seedSource_;
};
