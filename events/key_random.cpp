/*
 * Fills key buffers from the first source that applies: a forced failure, fixed test octets, or
 * the kernel. One mutex guards the test settings and is released before the kernel is asked, so a
 * slow draw does not hold up other threads. On failure, out is zeroed.
 */
#include "events/key_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace events {

namespace {

std::mutex g_lock;
std::optional<std::vector<uint8_t>> g_fixed;  // guarded by g_lock
std::size_t g_fixedNext = 0;                  // guarded by g_lock
bool g_fails = false;                         // guarded by g_lock

bool KernelRandom(uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(out + done, count - done, 0);
        // A signal is no failure, so the call is repeated. A short result just advances done, and
        // the loop asks for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool DrawKeyOctets(uint8_t* out, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_fails) {
            std::memset(out, 0, count);
            return false;
        }
        if (g_fixed) {
            for (std::size_t i = 0; i < count; ++i) {
                // The position carries over between draws: with 4 fixed octets, two draws of 3
                // give octets 0-2, then octet 3 and two zeros.
                out[i] = g_fixedNext < g_fixed->size() ? (*g_fixed)[g_fixedNext++] : 0;
            }
            return true;
        }
    }
    if (KernelRandom(out, count)) return true;
    std::memset(out, 0, count);
    return false;
}

namespace test {
void SetKeyOctets(std::optional<std::vector<uint8_t>> octets) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_fixed = std::move(octets);
    g_fixedNext = 0;
}
void SetKeySourceFails(bool fails) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_fails = fails;
}
}  // namespace test

}  // namespace events
