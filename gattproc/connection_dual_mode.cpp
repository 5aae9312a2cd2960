// GattTestHelper: accepting the IUT's connection over BR/EDR or LE, the SDP
// records of the services first when BR/EDR is used and they are not yet
// registered. A refused registration is logged and the procedure goes on.
#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"

namespace {

constexpr uint16_t kDeviceInformationService = 0x180A;

// Hands nothing back: a refusal leaves only an error line, so neither caller's verdict depends on
// it and the wait for the connection still follows.
void Register(GattTestHelper& helper, const gattproc::ProcedureStep& step, uint16_t uuid, bool clearFirst) {
    if (!helper.registerLEServiceRecord(uuid, clearFirst, 0, 0, 0))
        step.Line(kvlog::kError, "Failed to register 0x%.4X.", uuid);
}

}  // namespace

int GattTestHelper::ReceiveGattConnectDualMode(const char* lePrompt, const char* brEdrPrompt, uint16_t uuid,
                                               bool registered, bool forceBrEdr, bool enableAdvertising) {
    gattproc::ProcedureStep step(*this, "ReceiveGattConnectDualMode",
                                 formatStdString("ReceiveGattConnectDualMode, forceBrEdr = %d", forceBrEdr ? 1 : 0));
    // Either the context setting or forceBrEdr is enough to choose BR/EDR. The LE path ignores
    // uuid and registered, and enableAdvertising matters on that path alone.
    if (!(m_Context->GetIutSetupAttOverBrEdr() || forceBrEdr)) {
        step.set_verdict(ReceiveGattConnect(lePrompt, enableAdvertising));
        return step.verdict();
    }
    // A uuid of 0 skips both registrations, the 0x180A one included. clearFirst is true for the
    // first record alone, so registering 0x180A does not ask for the record just made to be
    // cleared.
    if (!registered && uuid != 0) {
        Register(*this, step, uuid, true);
        Register(*this, step, kDeviceInformationService, false);
    }
    step.set_verdict(ReceiveGattConnectBrEdr(brEdrPrompt));
    return step.verdict();
}

int GattTestHelper::ReceiveGattConnectDualMode(const char* lePrompt, const char* brEdrPrompt, const uint16_t* uuids,
                                               int numberOfService, bool registered, bool forceBrEdr,
                                               bool enableAdvertising) {
    gattproc::ProcedureStep step(
        *this, "ReceiveGattConnectDualMode",
        formatStdString("ReceiveGattConnectDualMode, numberOfService = %d, registered = %d, forceBrEdr = %d",
                        numberOfService, registered ? 1 : 0, forceBrEdr ? 1 : 0));
    if (!(m_Context->GetIutSetupAttOverBrEdr() || forceBrEdr)) {
        step.set_verdict(ReceiveGattConnect(lePrompt, enableAdvertising));
        return step.verdict();
    }
    if (!registered) {
        // A null array with a count of 0 passes, since the loop below then never reads it.
        if (uuids == nullptr && numberOfService > 0) {
            step.set_verdict(gattproc::MissingPointer("ReceiveGattConnectDualMode", "the service UUID array"));
            return step.verdict();
        }
        // Only index 0 asks for clearing: three UUIDs give true, false, false, and 0x180A follows
        // with false. With a count of 0 the 0x180A record is still requested, and nothing asks for
        // clearing.
        for (int i = 0; i < numberOfService; ++i) Register(*this, step, uuids[i], i == 0);
        Register(*this, step, kDeviceInformationService, false);
    }
    step.set_verdict(ReceiveGattConnectBrEdr(brEdrPrompt));
    return step.verdict();
}
