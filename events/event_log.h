// Log categories of the event wait's "Loop Back" lines (one per module; ATT
// shares the trace's category kvlog::kAtt, MMI the prompts' kvlog::kPrompts)
// and the module-name text the wait prints for a record.
#pragma once

#include <string>

#include "platform/common/log_handler.h"
#include "stack/event_records.h"

namespace kvlog {
inline constexpr int kHciLoopBack = 70;
inline constexpr int kL2capLoopBack = 71;
inline constexpr int kSecLoopBack = 83;
inline constexpr int kSdapLoopBack = 84;
}  // namespace kvlog

namespace events {

// The module-name text of an expected record's id; an id outside the nine
// modules prints "UNKNOWN(<id>)".
inline std::string RecordModuleName(int moduleId) {
    const char* name = ModuleIdName(moduleId);
    if (*name != '\0') return name;
    return "UNKNOWN(" + std::to_string(moduleId) + ")";
}

}  // namespace events
