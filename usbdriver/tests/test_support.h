// Fixtures for the zt_usb3 tests: a private install folder with its own
// registry file and INI file (zt_driver_common/tests/temp_install.h), a
// recording packet receiver and unique device names for simulated devices.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/device_io.h"
#include "platform/os/tests/packet_log.h"
#include "usbdriver/packet_receiver.h"
#include "zt_driver_common/tests/temp_install.h"

namespace zt_test {

using Bytes = std::vector<uint8_t>;

// Records what the readers deliver.
class Recorder : public zt::PacketReceiver, public os::testing::PacketLog {
public:
    bool HandleEvent(zt::usb_driver*, const uint8_t* event, int length) override { return Add(true, event, length); }
    bool HandleData(zt::usb_driver*, const uint8_t* packet, int length) override { return Add(false, packet, length); }
    bool HandleSco(zt::usb_driver*, const uint8_t*, int) override { return false; }
    bool LogSco(bool, const uint8_t*, int) override { return true; }
};

// A device name no other running test uses.
// Device names take at most three digits, so the numbers cycle through 100 to
// 899 (the 900s stay free for names no test registers); a test unregisters its
// names when it ends, long before they come round again.
inline std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> next{0};
    return prefix + std::to_string(100 + next++ % 800);
}

inline constexpr auto& Event = os::testing::HciEvent;
inline constexpr auto& Acl = os::testing::HciAcl;
inline const Bytes& kReset = os::testing::kHciReset;
inline const Bytes& kResetComplete = os::testing::kHciResetComplete;

// A driver of one kind over a simulated device of one kind, registered under
// a fresh name in a private install folder. Derived fixtures pass the name
// prefix ("CSR", "BTWUSB-") and open the connection when they need it.
template <typename Device, typename Driver, typename Receiver>
class DriverFixture : public ::testing::Test {
protected:
    explicit DriverFixture(const char* prefix, const std::string& ini = kAllTransportLines)
        : prefix_(prefix), install_(ini) {}
    void SetUp() override {
        name_ = UniqueName(prefix_);
        device_ = std::make_shared<Device>();
        ASSERT_TRUE(os::RegisterDevice(name_, device_));
        driver_ = std::make_unique<Driver>(recorder_);
    }
    void TearDown() override {
        driver_.reset();
        os::UnregisterDevice(name_);
        os::clock::SetSpeed(1);
    }
    bool Open() { return driver_->OpenConnection("\\\\.\\" + name_); }

    const char* prefix_;
    TempInstall install_;
    std::string name_;
    std::shared_ptr<Device> device_;
    Receiver recorder_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace zt_test
