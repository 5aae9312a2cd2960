// The transport bridge's operations that the protocol-stack binding calls:
// handing the 24 transport callbacks to a stack module, unloading the
// protocol analyser's API, and re-initialising the bound driver.
//
// THREAD-SAFETY: called from the threads that drive the stack binding.
#pragma once

#include "platform/os/library.h"

// When stack is not null and exports SetZtTransportCallbacks: binds it and
// calls it with the 24 transport callbacks in their order.
void SetZtTransportCallbacks(os::Module stack);
// Calls the bound driver's zt_unload_sniffer_api; nothing without a driver.
void BTTL_ZtTransportUnloadSnifferApi();
// Initialises the bound driver again with the current setting; false
// without a driver.
bool BTTL_ZtTransportSetCallbacks();
