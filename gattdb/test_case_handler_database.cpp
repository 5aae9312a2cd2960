// The GATT database members of TestCaseHandler (declared through
// gattdb/test_case_handler_database.inc).
#include "gattdb/uuid_registry.h"
#include "platform/common/log_handler.h"
#include "runtime/test_case_handler.h"

uint16_t TestCaseHandler::GenerateRandomUuid16() {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(std::string());
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "GenerateRandomUuid16()");
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "GenerateRandomUuid16()");
    UuidRegistry* registry = GetUuidRegistry();
    return registry == nullptr ? 0 : registry->GenerateRandomUuid16();
}

UuidRegistry* TestCaseHandler::GetUuidRegistry() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pUuidRegistry;
}
