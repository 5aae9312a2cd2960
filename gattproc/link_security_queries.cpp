// GattTestHelper: the LE security of the link to the implementation under test.
#include "events/basic_pixit_context.h"
#include "gattdb/link_security.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "runtime/stack_interface.h"

using gattproc::Log;
namespace logcat = gattproc::logcat;

uint16_t GattTestHelper::getCurrentSecurityInformation() {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "getCurrentSecurityInformation()");
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "getCurrentSecurityInformation()");
    return CStackInterface::GetInstance(m_Name)->RVK_SEC_LE_Get_Current_Security_Information(m_Context->GetBdAddrIut());
}

bool GattTestHelper::isAuthenticated() {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "isAuthenticated");
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    const uint16_t level = stack->RVK_SEC_LE_Get_Current_Security_Information(m_Context->GetBdAddrIut());
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kDetail, "level = 0x%.4X", level);
    // No security information (no stack, or no such export) is no authentication.
    if (level == gattdb::kNoSecurityInformation) return false;
    return stack->SEC_LE_IsAuthenticated(level) != 0;
}
