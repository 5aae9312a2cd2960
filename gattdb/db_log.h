// Logging of the database objects: category 68 through the host library's
// log object of the empty name, and the entry/exit line pair of an operation.
#pragma once

#include <string>

#include "platform/common/log_handler.h"

namespace gattdb {

inline LogHandlerInterface* DbLog() {
    static LogHandlerInterface* const log = LogHandlerInterface::GetInstance(std::string());  // lives for the process
    return log;
}

template <typename... Args>
void LogDb(int level, const char* format, const Args&... args) {
    DbLog()->AppSetting_WriteVroLog(kvlog::kDatabase, level, format, args...);
}

// Writes "<name>" at level 1 when made and at level 2 when it goes; name is
// the operation's name followed by "()", a constant.
class OperationLog {
public:
    explicit OperationLog(const char* name) : name_(name) { LogDb(kvlog::kEntry, "%s", name_); }
    ~OperationLog() { LogDb(kvlog::kExit, "%s", name_); }
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

private:
    const char* name_;
};

}  // namespace gattdb
