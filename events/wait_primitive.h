// The wait primitive under TestCaseHandler::waitForMessage: the platform's
// wait-any (os::WaitForMultipleObjects) unless a test put another in its
// place. A replacement sees the same arguments and returns an outcome of the
// same kind (os::kWaitObject0 + n, os::kWaitTimeout, os::kWaitFailed with
// os::SetLastError, or anything else); it runs on the waiting thread.
//
// THREAD-SAFETY: Set may be called from any thread; a wait already blocked
// in the old primitive finishes there.
#pragma once

#include <cstdint>

#include "platform/os/handle.h"

namespace events {

using WaitPrimitive = uint32_t (*)(uint32_t count, const os::Handle* handles, uint32_t milliseconds);

// The primitive in use now; never null.
WaitPrimitive CurrentWaitPrimitive();

namespace test {
// Replaces the primitive (null: back to os::WaitForMultipleObjects).
void SetWaitPrimitive(WaitPrimitive primitive);
}  // namespace test

}  // namespace events
