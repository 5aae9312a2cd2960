/*
 * Keeps one process-wide atomic pointer to the wait function, which starts as a thin wrapper over
 * the platform's wait-any; storing null restores that wrapper, so a load never yields null.
 */
#include "events/wait_primitive.h"

#include <atomic>

namespace events {

namespace {

uint32_t PlatformWait(uint32_t count, const os::Handle* handles, uint32_t milliseconds) {
    return os::WaitForMultipleObjects(count, handles, milliseconds);
}

std::atomic<WaitPrimitive> g_primitive{&PlatformWait};

}  // namespace

WaitPrimitive CurrentWaitPrimitive() { return g_primitive.load(std::memory_order_acquire); }

namespace test {
void SetWaitPrimitive(WaitPrimitive primitive) {
    g_primitive.store(primitive != nullptr ? primitive : &PlatformWait, std::memory_order_release);
}
}  // namespace test

}  // namespace events
