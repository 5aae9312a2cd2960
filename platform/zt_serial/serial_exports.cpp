// The exports of zt_serial: the drivers' export form over the serial
// controller, honouring the same busy flag, and the SCO send of a UART.
#include "platform/zt_serial/serial_controller.h"
#include "zt_driver_common/driver_exports.h"

ZT_DRIVER_EXPORTS(zt_serial::SerialController)

ZT_EXPORT bool zt_transport_send_sco(int user, const uint8_t* packet, int length) {
    if (ZtModuleExports::Busy()) return false;
    return zt_serial::SerialController::GetInstance().SendSco(user, packet, length);
}
