// The log of the value texts and the ATT trace: the host library's log object
// of the empty name, looked up once (it lives for the process).
#pragma once

#include <string>

#include "platform/common/log_handler.h"

namespace valuetext {

inline LogHandlerInterface* TextLog() {
    static LogHandlerInterface* const log = LogHandlerInterface::GetInstance(std::string());
    return log;
}

}  // namespace valuetext
