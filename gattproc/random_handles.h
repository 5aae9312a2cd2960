// The random choice of characteristic value handles
// (GattTestHelper::GetRandomCharacteristicHandlesFromDb and
// GattFindRandomCharacteristicHandles, random_handles.cpp): a generator of
// the procedures' own, seeded at each call from the wall-clock second, so two
// calls within one second draw the same sequence. Tests replace the seed
// source.
//
// THREAD-SAFETY: the seed source is read and set atomically; each call draws
// from a generator of its own.
#pragma once

#include <cstdint>

namespace gattproc {

using SeedSource = uint32_t (*)();
// The current wall-clock time in seconds (the default source).
uint32_t WallClockSecond();

namespace test {
// Replaces the seed source; null restores the wall clock.
void SetRandomHandleSeedSource(SeedSource source);
}  // namespace test

// A 16-bit draw sequence for one seed.
class HandleDraw {
public:
    explicit HandleDraw(uint32_t seed);
    uint16_t Next();

private:
    uint64_t state_;
};

}  // namespace gattproc
