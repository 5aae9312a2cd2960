// The count of operator-prompt threads that are running. A prompt thread may
// call the implicit-send library until its body ends, so the run-time
// object keeps that library loaded while the count is above zero; the prompt
// object (CmmiInterface) counts its threads here. Kept apart from both so
// neither includes the other.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

namespace prompt_threads {

// A prompt thread is about to start (counted from before it runs).
void Starting();
// A prompt thread's body has ended, or its start failed.
void Ended();
// The prompt threads counted now.
int Live();

}  // namespace prompt_threads
