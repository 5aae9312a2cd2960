// zt_serial's module entry: the loader calls DllMain when the module is loaded
// and before its last unload. On unload the controller ends every user (its
// reader threads stop) and the process-wide objects are deleted, so nothing
// of the module outlives its code.
#include <cstdint>

#include "platform/os/library.h"
#include "platform/zt_serial/serial_controller.h"
#include "zt_driver_common/application_settings.h"

extern "C" __attribute__((visibility("default"))) int DllMain(void* /*instance*/, uint32_t reason,
                                                              void* /*reserved*/) {
    if (reason == os::kDllProcessDetach) {
        zt_serial::SerialController::ReleaseInstance();
        zt::ApplicationSettings::ReleaseInstance();
    }
    return 1;
}
