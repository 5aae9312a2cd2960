// Reader-thread marks and the deferred deletion of drivers.
#include "usbdriver/usb_driver.h"

#include <condition_variable>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/thread.h"

namespace zt {
namespace {
thread_local usb_driver* t_reader = nullptr;

// Deletions handed to helper threads and not finished yet.
std::mutex g_pendingLock;
std::condition_variable g_pendingDone;
int g_pendingDeletes = 0;

void DeleteOnHelper(usb_driver* driver) {
    delete driver;
    {
        std::lock_guard lock(g_pendingLock);
        --g_pendingDeletes;
    }
    g_pendingDone.notify_all();
}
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
    {
        std::lock_guard lock(g_pendingLock);
        ++g_pendingDeletes;
    }
    auto helper = os::Thread::Create([driver] { DeleteOnHelper(driver); });
    if (!helper) {
        {
            std::lock_guard lock(g_pendingLock);
            --g_pendingDeletes;
        }
        // No thread: keep the driver rather than free it under its reader.
        driver->CloseConnection();
    }
}

DriverPtr MakeDriverPtr(usb_driver* driver) { return DriverPtr(driver, DriverDeleter()); }

bool WaitForDriverDeletes(uint32_t milliseconds) {
    std::unique_lock lock(g_pendingLock);
    return g_pendingDone.wait_until(lock, os::clock::Deadline(milliseconds), [] { return g_pendingDeletes == 0; });
}

}  // namespace zt
