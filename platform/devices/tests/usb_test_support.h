// Fixtures of the usb device tests: a fake backend in place of libusb, usb
// device nodes registered under fresh names, and overlapped requests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/devices/tests/usb_fake_backend.h"
#include "platform/devices/usb_device_node.h"
#include "platform/os/device_io.h"
#include "platform/os/handle.h"
#include "platform/os/tests/packet_log.h"

namespace usbtest {

using usbfake::Bytes;

// An overlapped request with its own buffer and event.
struct Request {
    // A room of 0 leaves the buffer empty, and Control then passes a null output pointer with
    // length 0.
    explicit Request(uint32_t room = 0) : buffer(room) {
        overlapped.event = os::CreateEvent(true, false);
    }
    // Control, Read and Write pass on the addresses of the buffer and of overlapped, so a Request
    // has to stay alive and in place until its operation is done. That is also why it cannot be
    // copied.
    ~Request() { os::CloseHandle(overlapped.event); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Waits for completion (system ms); false on time-out.
    bool Wait(uint32_t ms = 5000) { return overlapped.request && overlapped.request->Wait(ms); }
    // Error, Count and Data read overlapped.request without the null check that Wait and Done
    // make, so call them only after a request was issued, normally once Wait returned true.
    uint32_t Error() const { return overlapped.request->error(); }
    uint32_t Count() const { return overlapped.request->count(); }
    Bytes Data() const { return Bytes(buffer.begin(), buffer.begin() + Count()); }
    bool Done() const { return overlapped.request && overlapped.request->Done(); }

    std::vector<uint8_t> buffer;
    os::Overlapped overlapped;
};

// One counter serves all prefixes, so FreshName("A") followed by FreshName("B") gives A900 and
// B901. The numbers run from 900 to 999, and the 101st call starts at 900 again.
inline std::string FreshName(const std::string& prefix) {
    static std::atomic<int> next{0};
    return prefix + std::to_string(900 + next++ % 100);
}

class UsbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        backend_ = std::make_shared<usbfake::FakeBackend>();
        usbdev::SetBackend(backend_);
    }
    void TearDown() override {
        // Handles are closed before their names are unregistered, and the fake backend goes last,
        // so that nodes do not fall back to libusb while still in use. Null entries were already
        // closed by Close.
        for (auto h : handles_) {
            if (h != nullptr) os::CloseHandle(h);
        }
        for (const auto& n : names_) os::UnregisterDevice(n);
        usbdev::SetBackend(nullptr);
    }
    // A usb node of that kind under a fresh name with the prefix.
    std::string AddNode(const std::string& prefix, const std::string& spec = "usb", unsigned number = 0) {
        std::string name = FreshName(prefix);
        auto parsed = usbdev::ParseUsbSpec(spec);
        EXPECT_TRUE(parsed.has_value());
        // An index given in the spec wins; number only fills in a missing one.
        if (!parsed->index) parsed->index = number;
        auto node = std::make_shared<usbdev::UsbDeviceNode>(name, *parsed);
        EXPECT_TRUE(os::RegisterDevice(name, node));
        nodes_.push_back(node);
        names_.push_back(name);
        return name;
    }
    os::Handle Open(const std::string& name) {
        os::Handle h = os::CreateFile("\\\\.\\" + name, os::io::kGenericRead | os::io::kGenericWrite, 0,
                                      os::io::kOpenExisting, os::io::kFileFlagOverlapped);
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    void Close(os::Handle h) {
        // Blanking the entry keeps TearDown from closing the same handle a second time.
        for (auto& x : handles_) {
            if (x == h) x = nullptr;
        }
        os::CloseHandle(h);
    }
    // Issues a control request overlapped.
    static void Control(os::Handle h, uint32_t code, const Bytes& input, Request& r) {
        // The call's own result is dropped, so a test learns the outcome from r, through Wait,
        // Error and Count.
        os::DeviceIoControl(h, code, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()),
                            r.buffer.empty() ? nullptr : r.buffer.data(), static_cast<uint32_t>(r.buffer.size()),
                            nullptr, &r.overlapped);
    }
    static void Read(os::Handle h, Request& r) {
        os::ReadFile(h, r.buffer.data(), static_cast<uint32_t>(r.buffer.size()), nullptr, &r.overlapped);
    }
    static void Write(os::Handle h, const Bytes& data, Request& r) {
        os::WriteFile(h, data.data(), static_cast<uint32_t>(data.size()), nullptr, &r.overlapped);
    }

    std::shared_ptr<usbfake::FakeBackend> backend_;
    std::vector<std::shared_ptr<usbdev::UsbDeviceNode>> nodes_;
    std::vector<std::string> names_;
    std::vector<os::Handle> handles_;
};

inline constexpr auto& Event = os::testing::HciEvent;
inline constexpr auto& Acl = os::testing::HciAcl;

// Splits bytes into pieces of at most size.
inline std::vector<Bytes> Pieces(const Bytes& data, size_t size) {
    // With size 9, 20 bytes become pieces of 9, 9 and 2. Empty data gives no pieces. Size must be
    // above 0, or the loop would not advance.
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += size) {
        out.emplace_back(data.begin() + static_cast<long>(at),
                         data.begin() + static_cast<long>(std::min(data.size(), at + size)));
    }
    return out;
}

}  // namespace usbtest
