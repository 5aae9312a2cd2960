// The reason a driver's last initialisation failed, in words a user can act
// on ("no USB adapter found for CSR0", "COM7 is in use"). The first reason
// noted during one initialisation is kept (later ones follow from it); the
// next initialisation starts without one. The export
// zt_transport_failure_reason hands it to the bridge, which shows it when a
// transport cannot be started.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <string>

namespace zt {

inline constexpr const char* kFailureReasonExport = "zt_transport_failure_reason";

// Forgets the reason; called when an initialisation begins.
void ClearFailure();
// Keeps the reason unless one was noted since the last ClearFailure.
void NoteFailure(const std::string& reason);
// The reason noted since the last ClearFailure, empty when none.
std::string FailureReason();

}  // namespace zt
