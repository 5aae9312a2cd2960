// The stack binding's entry points into the transport bridge
// (transport/zt_transport_bridge.h holds the bridge itself).
#include "transport/transport_bridge.h"

#include "runtime/stack_key.h"
#include "transport/zt_transport_bridge.h"

void SetZtTransportCallbacks(os::Module stack) {
    transport::bridge::HandCallbacksToStack(stack, g_etsInstanceKey.Pointer());
}

void BTTL_ZtTransportUnloadSnifferApi() { transport::bridge::BTTL_ZtTransportUnloadSnifferApi(); }

bool BTTL_ZtTransportSetCallbacks() { return transport::bridge::BTTL_ZtTransportSetCallbacks(); }
