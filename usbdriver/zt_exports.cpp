// The exports of zt_usb3: the drivers' export form over the process-wide
// transport controller, honouring the busy flag.
#include "usbdriver/transport_controller.h"
#include "zt_driver_common/driver_exports.h"

ZT_DRIVER_EXPORTS(zt::transport_controller)
