// GattTestHelper: forwarders of the link state to the stack binding and the context.
#include "events/basic_pixit_context.h"
#include "gattproc/gatt_test_helper.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

int GattTestHelper::GetMtuSize() { return CStackInterface::GetInstance(m_Name)->ATT_GetMTU_SIZE(); }

void GattTestHelper::SetOwnRandomAddress(const uint8_t* address) { m_Context->SetOwnRandomAddress(address); }

void GattTestHelper::UsePublicOwnAddress() { m_Context->SetOwnAddrRandom(false); }

int GattTestHelper::GetPeerAddrType() { return m_Context->GetPeerAddrType(); }

// The bondable choice takes effect only when wait is true, because the call that does not wait has
// no parameter for it. The handler's result is returned unchanged in both cases, so its meaning is
// set there and not here.
int GattTestHelper::InitiateLeSecurity(bool bondable, bool wait) {
    TestCaseHandler* handler = TestCaseHandler::GetInstance(m_Name);
    return wait ? handler->initiateLESecurity(bondable) : handler->initiateLESecurityWithoutWaiting();
}
