// zt_usb3's module entry: the loader calls DllMain when the module is loaded
// and before its last unload. On unload the controller ends every user (its
// reader threads stop) and the process-wide objects are deleted, so nothing
// of the module outlives its code.
#include <cstdint>

#include "platform/os/library.h"
#include "usbdriver/transport_controller.h"
#include "usbdriver/usb_driver.h"
#include "zt_driver_common/application_settings.h"

extern "C" __attribute__((visibility("default"))) int DllMain(void* /*instance*/, uint32_t reason,
                                                              void* /*reserved*/) {
    if (reason == os::kDllProcessDetach) {
        zt::transport_controller::ReleaseInstance();
        zt::WaitForDriverDeletes(5000);
        zt::ApplicationSettings::ReleaseInstance();
    }
    return 1;
}
