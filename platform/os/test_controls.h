// Test-only controls of the platform layer. Production code never includes this.
#pragma once

namespace os::test {

// The next n Thread::Create calls fail (return null).
void FailNextThreadCreates(int n);

}  // namespace os::test
