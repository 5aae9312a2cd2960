// PacketReceiver: where a driver's reader threads hand what they read. The
// transport controller is the receiver in the product; tests may use their own.
//
// THREAD-SAFETY: called on the drivers' reader threads.
#pragma once

#include <cstdint>

namespace zt {

class usb_driver;

class PacketReceiver {
public:
    virtual ~PacketReceiver() = default;
    virtual bool HandleEvent(usb_driver* driver, const uint8_t* event, int length) = 0;
    virtual bool HandleData(usb_driver* driver, const uint8_t* packet, int length) = 0;
    virtual bool HandleSco(usb_driver* driver, const uint8_t* packet, int length) = 0;
    virtual bool LogSco(bool sent, const uint8_t* packet, int length) = 0;
    // A diagnostic text for the protocol analyser (verdict code as the exports take it).
    virtual void LogVerdictDescription(const char* /*text*/, int /*verdict*/) {}
};

}  // namespace zt
