// Reader-thread marks and the deferred deletion of drivers.
#include "usbdriver/usb_driver.h"

#include "platform/os/thread.h"

namespace zt {
namespace {
thread_local usb_driver* t_reader = nullptr;
}  // namespace

usb_driver* usb_driver::CurrentReader() { return t_reader; }
void usb_driver::MarkReaderThread(usb_driver* driver) { t_reader = driver; }

void DriverDeleter::operator()(usb_driver* driver) const {
    if (driver == nullptr) return;
    if (usb_driver::CurrentReader() != driver) {
        delete driver;
        return;
    }
    // On the driver's own reader: the reader ends once the callback returns,
    // and the helper thread's delete joins it.
    auto helper = os::Thread::Create([driver] { delete driver; });
    if (!helper) {
        // No thread: keep the driver rather than free it under its reader.
        driver->CloseConnection();
    }
}

DriverPtr MakeDriverPtr(usb_driver* driver) { return DriverPtr(driver, DriverDeleter()); }

}  // namespace zt
