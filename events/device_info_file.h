// DeviceInfo.txt, the Service Changed switch the GATT procedures read at the
// start of a connection: one line, "ServiceChangedIndication 1" (the client
// has switched Service Changed indications on) or "... 0", ended by "\n", in
// the state folder (state_files.h).
//
// The line is written to a new temporary file beside the target and renamed
// over it, so a reader sees the old line or the new one, never a part, and
// nothing is written through a symbolic link (a link at the name is replaced,
// its target left alone).
//
// THREAD-SAFETY: any thread; two writers race only for which line wins.
#pragma once

#include <string>

namespace events {

inline constexpr const char* kServiceChangedWord = "ServiceChangedIndication";

// The file's line for the switch.
std::string DeviceInfoLine(bool enabled);
// Writes the line as the file at path; false (the old file untouched, no
// temporary left) when the file cannot be written.
bool WriteDeviceInfoFile(const std::string& path, bool enabled);

}  // namespace events
