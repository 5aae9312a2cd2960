// The failure reason of the last initialisation.
#include "zt_driver_common/failure_reason.h"

#include <mutex>

namespace zt {
namespace {
std::mutex g_lock;
std::string g_reason;  // guarded by g_lock
}  // namespace

void ClearFailure() {
    std::lock_guard lock(g_lock);
    g_reason.clear();
}

void NoteFailure(const std::string& reason) {
    std::lock_guard lock(g_lock);
    if (g_reason.empty()) g_reason = reason;
}

std::string FailureReason() {
    std::lock_guard lock(g_lock);
    return g_reason;
}

}  // namespace zt
