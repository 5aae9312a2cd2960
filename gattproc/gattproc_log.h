// Log categories of the GATT/GAP test procedures. Most lines go to the
// engine's category; prompts, SDP and a few procedure families have their own.
#pragma once

#include "platform/common/log_handler.h"

namespace gattproc::logcat {
inline constexpr int kProcedures = kvlog::kEngine;     // 52: entry, exit, error and detail lines
inline constexpr int kPrompts = kvlog::kPrompts;       // 41: operator prompts
inline constexpr int kBringUpPromptClose = 78;         // the bring-up's closing of a prompt left open
inline constexpr int kSdap = 84;                       // SDP record and discovery details
inline constexpr int kSdpDiscovery = 123;              // service discovery results
inline constexpr int kServiceChanged = 148;            // Service Changed configuration
inline constexpr int kLocalDatabase = 155;             // checks against the local database
inline constexpr int kFramePromptClose = 158;          // the test-case frame's closing of a prompt left open
static_assert(kProcedures == 52 && kPrompts == 41);
}  // namespace gattproc::logcat

namespace gattproc {
inline constexpr const char* kOutputWindowFailed = "SendLogToOutputWindow failed.";

// The engine logger (the empty name), which every procedure line goes through.
inline LogHandlerInterface* Log() { return LogHandlerInterface::GetInstance(""); }
}  // namespace gattproc
