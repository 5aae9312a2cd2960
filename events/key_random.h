// The source of the LE keys the tester distributes (LTK, Rand, EDIV, IRK,
// CSRK): the kernel's random generator (getrandom), never a time seed or the
// process-wide rand(). A test control puts fixed octets in its place.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace events {

// Fills out with count random octets; false when the source fails (out is
// then zeroed and must not be used as a key).
bool DrawKeyOctets(uint8_t* out, std::size_t count);

namespace test {
// The next draws take these octets in order (zeros once they run out);
// nullopt goes back to the kernel's generator.
void SetKeyOctets(std::optional<std::vector<uint8_t>> octets);
// Makes every draw fail (true) until reset.
void SetKeySourceFails(bool fails);
}  // namespace test

}  // namespace events
