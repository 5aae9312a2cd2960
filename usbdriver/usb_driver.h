// usb_driver: the device driver a transport user owns. Real drivers start
// reader threads that hand every received HCI event and ACL packet to the
// controller (HandleEvent / HandleData, with the driver as the first argument).
//
// Ownership: made by the controller's AddUser and held in a DriverPtr; the
// last owner deletes it, which closes the connection and joins the readers.
// When that last owner is one of the driver's own reader threads (a receive
// callback that ends the transport), the deletion is handed to a thread of
// its own so that no reader ever waits for itself.
//
// THREAD-SAFETY: sends may run on any thread beside the readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zt {

class usb_driver {
public:
    virtual ~usb_driver() = default;
    virtual bool OpenConnection(const std::string& path) = 0;
    virtual void CloseConnection() = 0;
    virtual bool IsOpen() = 0;
    // Bytes the device reports as sent, 0 on failure.
    virtual int SendCommand(const uint8_t* packet, int length) = 0;
    virtual int SendData(const uint8_t* packet, int length) = 0;
    // SCO test modes; the last two arguments are not used.
    virtual bool SetScoBandwidth(int bandwidth, int scoHandle, int mode, int unused1, int unused2) = 0;

    // The driver whose reader runs on the calling thread, or null.
    static usb_driver* CurrentReader();

protected:
    // Reader threads call this first, so the deleter can tell them apart.
    static void MarkReaderThread(usb_driver* driver);
};

// Deletes a driver, on a thread of its own when called on one of its readers.
struct DriverDeleter {
    void operator()(usb_driver* driver) const;
};
using DriverPtr = std::shared_ptr<usb_driver>;
DriverPtr MakeDriverPtr(usb_driver* driver);
// Waits until every deletion handed to a helper thread has finished and its
// thread has left the module's code (it is joined); false on time-out. The
// module's unload waits here so no helper runs in unloaded code.
bool WaitForDriverDeletes(uint32_t milliseconds);

// HCI header checks shared by the drivers.
inline bool IsWholeCommand(const uint8_t* packet, int length) {
    return packet != nullptr && length >= 3 && length == packet[2] + 3;
}
inline bool IsWholeAcl(const uint8_t* packet, int length) {
    return packet != nullptr && length >= 4 && length == (packet[2] | (packet[3] << 8)) + 4;
}

}  // namespace zt
