// csrusb_passthrough_driver: the driver of a user whose host feeds the
// traffic itself. It opens no device; sends report their length.
//
// THREAD-SAFETY: the open flag is atomic; the rest has no state.
#pragma once

#include <atomic>

#include "usbdriver/usb_driver.h"

namespace zt {

class csrusb_passthrough_driver final : public usb_driver {
public:
    ~csrusb_passthrough_driver() override { CloseConnection(); }
    bool OpenConnection(const std::string&) override {
        open_ = true;
        return true;
    }
    void CloseConnection() override { open_ = false; }
    bool IsOpen() override { return open_; }
    int SendCommand(const uint8_t*, int length) override { return length; }
    int SendData(const uint8_t*, int length) override { return length; }
    bool SetScoBandwidth(int, int, int, int, int) override { return true; }

private:
    std::atomic<bool> open_{false};
};

}  // namespace zt
