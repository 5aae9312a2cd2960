// The driver's log lines reach the host library's log files, whose default
// folder is "logfiles/" in the current folder. The tests read the lines
// through the settings' line sink; the host library writes no file.
#include <string>

#include "platform/common/common_test.h"

namespace {

[[maybe_unused]] const bool g_noLogFiles = (common::test::SetLogFolder(std::string()), true);

}  // namespace
