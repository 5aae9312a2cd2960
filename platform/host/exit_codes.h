// The exit codes of vro-host (also listed by --help).
#pragma once

namespace host {

inline constexpr int kExitOk = 0;          // every command done (a test case gave a verdict)
inline constexpr int kExitFailed = 1;      // a command failed for another reason
inline constexpr int kExitUsage = 2;       // the command line, a parameter, a parameter file or the project folder
inline constexpr int kExitTimeOut = 3;     // no verdict within --timeout
inline constexpr int kExitNoTestCase = 4;  // the test case does not exist
inline constexpr int kExitPlugin = 5;      // the plug-in cannot be loaded
inline constexpr int kExitTransport = 6;   // the transport cannot be started

}  // namespace host
