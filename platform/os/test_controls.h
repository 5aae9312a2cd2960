// Test-only controls of the platform layer. Production code never includes this.
#pragma once

#include <cstddef>

#include "platform/os/handle.h"

namespace os::test {

// The next n Thread::Create calls fail (return null).
void FailNextThreadCreates(int n);

// The next n TimerQueue::Add calls fail (return 0, kErrorInvalidParameter).
void FailNextTimerCreates(int n);

// The number of waits blocked on the event now (0 for an unknown handle), so
// a test can tell that a waiter is in place before it signals.
size_t WaiterCount(Handle event);

// Forgets every folder AddModulePath added.
void ClearModulePath();

}  // namespace os::test
