// The count of running operator-prompt threads: one process-wide atomic.
#include "runtime/prompt_threads.h"

#include <atomic>

namespace prompt_threads {
namespace {

std::atomic<int> g_live{0};

}  // namespace

void Starting() { ++g_live; }
void Ended() { --g_live; }
int Live() { return g_live.load(); }

}  // namespace prompt_threads
