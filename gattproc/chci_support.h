// Small shared pieces of the controller configuration and the procedures.
#pragma once

#include <string>

#include "gattproc/gattproc_log.h"
#include "runtime/test_case_table.h"

namespace gattproc {

inline constexpr std::size_t kAppearanceStructureOctets = 4;  // 03 19 and the value

// An output-window line; "SendLogToOutputWindow failed." (level 4) when the host does not take it.
inline bool OutputLine(const std::string& text) {
    if (Log()->SendOutputLine(text)) return true;
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "%s", kOutputWindowFailed);
    return false;
}

// A needed pointer was null: a level-4 line and INCONC; nothing is sent or written.
inline int MissingPointer(const char* operation, const char* what) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "%s - %s is NULL; nothing is sent.", operation,
                                  what);
    return INCONC;
}

}  // namespace gattproc
