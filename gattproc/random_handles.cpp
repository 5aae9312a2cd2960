// GattTestHelper: up to a count of readable characteristic value handles in
// random order, from the local database's characteristics or from the IUT's
// (discovered over 1-0xFFFF). Each drawn candidate leaves the list, so the
// handles are distinct; a draw that meets a declaration without the Read
// property appends nothing.
#include "gattproc/random_handles.h"

#include <atomic>
#include <ctime>
#include <vector>

#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "runtime/test_case_table.h"
#include "valuetext/att_results.h"

namespace {
std::atomic<gattproc::SeedSource> g_seedSource{nullptr};
constexpr uint8_t kReadProperty = 0x02;
}  // namespace

namespace gattproc {

uint32_t WallClockSecond() { return static_cast<uint32_t>(std::time(nullptr)); }

void test::SetRandomHandleSeedSource(SeedSource source) { g_seedSource.store(source); }

// A 64-bit linear congruential generator; the draw is bits 33-48 of the state.
HandleDraw::HandleDraw(uint32_t seed) : state_(seed) {}

uint16_t HandleDraw::Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint16_t>(state_ >> 33);
}

}  // namespace gattproc

namespace {

template <typename Discover>
int PickReadableHandles(const char* name, std::vector<uint16_t>* handles, uint8_t count, Discover&& discover) {
    LogHandlerInterface* log = gattproc::Log();
    log->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry, "%s", name);
    if (handles == nullptr) {
        log->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kError, "%s - the handle list is NULL.", name);
        log->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "%s", name);
        return INCONC;
    }
    std::vector<GATT_HandleValue> candidates;
    const int verdict = discover(&candidates);
    if (verdict == PASS) {
        const gattproc::SeedSource source = g_seedSource.load();
        gattproc::HandleDraw draw(source != nullptr ? source() : gattproc::WallClockSecond());
        while (handles->size() < count && !candidates.empty()) {
            const std::size_t index = draw.Next() % candidates.size();
            const AttCharacteristicValue& declaration = candidates[index].value.value.characteristic;
            if ((declaration.properties & kReadProperty) != 0) handles->push_back(declaration.valueHandle);
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    log->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "%s", name);
    return verdict;
}

}  // namespace

int GattTestHelper::GetRandomCharacteristicHandlesFromDb(std::vector<uint16_t>* handles, uint8_t count) {
    return PickReadableHandles("GetRandomCharacteristicHandlesFromDb()", handles, count,
                               [this](std::vector<GATT_HandleValue>* candidates) {
                                   return GetGattCharacteristics(0x0001, 0xFFFF, candidates);
                               });
}

int GattTestHelper::GattFindRandomCharacteristicHandles(std::vector<uint16_t>* handles, uint8_t count) {
    return PickReadableHandles("GattFindRandomCharacteristicHandles()", handles, count,
                               [this](std::vector<GATT_HandleValue>* candidates) {
                                   return GattDiscoverAllCharacteristicsOfService(0x0001, 0xFFFF, candidates);
                               });
}
