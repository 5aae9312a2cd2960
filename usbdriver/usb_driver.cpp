// Reader-thread marks and the deferred deletion of drivers.
#include "usbdriver/usb_driver.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/thread.h"

namespace zt {
namespace {
thread_local usb_driver* t_reader = nullptr;

// The helper threads that deleted, or still delete, a driver. Waiting joins
// them: a joined thread has left the module's code (its body and what the
// body captured are gone), so the module may be unloaded after the wait.
std::mutex g_helpersLock;
std::vector<std::shared_ptr<os::Thread>> g_helpers;  // guarded by g_helpersLock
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
    // and the helper thread's delete joins it. The helper is listed before it
    // runs, so a wait that starts now sees it.
    auto helper = os::Thread::Create([driver] { delete driver; }, /*suspended=*/true);
    if (!helper) {
        // No thread: keep the driver rather than free it under its reader.
        driver->CloseConnection();
        return;
    }
    {
        std::lock_guard lock(g_helpersLock);
        std::erase_if(g_helpers, [](const auto& thread) { return thread->Finished(); });
        g_helpers.push_back(helper);
    }
    helper->Resume();
}

DriverPtr MakeDriverPtr(usb_driver* driver) { return DriverPtr(driver, DriverDeleter()); }

bool WaitForDriverDeletes(uint32_t milliseconds) {
    std::vector<std::shared_ptr<os::Thread>> helpers;
    {
        std::lock_guard lock(g_helpersLock);
        helpers = g_helpers;
    }
    const uint32_t start = os::clock::TickCount();
    for (const auto& helper : helpers) {
        uint32_t left = os::kInfinite;
        if (milliseconds != os::kInfinite) {
            uint32_t spent = os::clock::TickCount() - start;
            left = spent >= milliseconds ? 0 : milliseconds - spent;
        }
        if (!helper->Join(left)) return false;
    }
    std::lock_guard lock(g_helpersLock);
    std::erase_if(g_helpers, [](const auto& thread) { return thread->Finished(); });
    return true;
}

}  // namespace zt
