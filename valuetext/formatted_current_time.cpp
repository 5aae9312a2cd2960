// The test-case handler's Current Time text, through the value-text object
// of the handler's key.
#include "runtime/test_case_handler.h"
#include "valuetext/att_trace_formatter.h"
#include "valuetext/text_log.h"

void TestCaseHandler::GetFormattedCurrentTimeText(const AttValueStruct* value, std::string* text) {
    LogHandlerInterface* log = valuetext::TextLog();
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "GetFormattedCurrentTimeText");
    AttTraceFormatter::GetInstance(GetKey())->GetCurrentTimeText(value, text);
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "GetFormattedCurrentTimeText result = %s",
                                text != nullptr ? *text : std::string());
}
