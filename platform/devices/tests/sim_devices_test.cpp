// The simulated controller's answers and the CSR and BTW request semantics.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/hci_defs.h"
#include "platform/devices/sim_controller.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"

// Checks the simulated controller on two levels. The first tests feed raw HCI bytes to a
// SimController and compare what its sink, a Collector, received. The later ones register a CSR or
// BTW device under a name and go through the os file calls, while f.device gives access to the
// controller and counters behind the handle. Packets carry no packet type byte: a command starts
// with its opcode, low byte first, and an event with its event code. The last test takes ownership
// of the raw pointers this function returns.
extern "C" os::DeviceNode* KvCreateDevice(const char* name, const char* spec);

namespace {

using sim::Packet;

// Collects what the controller sends to the host (events due later come
// from the controller's timer thread).
struct Collector {
    // The sink captures this object, so the controller may call into it from here until the
    // destructor takes the sink away.
    explicit Collector(sim::SimController& c) : controller(c) {
        c.SetSink([this](sim::SimController::Direction d, const uint8_t* p, size_t n) {
            // One lock covers both vectors, since a test can be copying them while the timer
            // thread delivers an event.
            std::lock_guard guard(lock);
            (d == sim::SimController::Direction::kEvent ? events_ : acl_).emplace_back(p, p + n);
            changed.notify_all();
        });
    }
    // Must run before the controller goes away and before the vectors and the mutex do. Tests get
    // this by declaring the Collector after the controller, as locals are destroyed in reverse
    // order.
    ~Collector() { controller.SetSink(nullptr); }
    // Returns a copy made under the lock, so a test can index the result while later events are
    // still being appended.
    std::vector<Packet> Events() {
        std::lock_guard guard(lock);
        return events_;
    }
    std::vector<Packet> Acl() {
        std::lock_guard guard(lock);
        return acl_;
    }
    // Counts the events held since the last Clear(), including those already there, so it may
    // return at once. The limit is 10 s of real time whatever speed the simulated clock has; false
    // means the count was not reached.
    bool WaitEvents(size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    }
    // Empties the events only; collected ACL packets stay.
    void Clear() {
        std::lock_guard guard(lock);
        events_.clear();
    }
    sim::SimController& controller;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Packet> events_;
    std::vector<Packet> acl_;
};

// The expected event is compared byte for byte, its length byte included, so a row has to spell
// out the whole answer.
struct AnswerCase {
    const char* name;
    Packet command;
    Packet event;
};

class ControllerAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Nothing waits here: the answer has to reach the sink before HostCommand returns, and it must be
// the single event sent.
TEST_P(ControllerAnswers, CommandGetsItsCommandComplete) {
    sim::SimController controller;
    Collector out(controller);
    controller.HostCommand(GetParam().command.data(), GetParam().command.size());
    // Has to be an ASSERT, because the next line indexes the vector.
    ASSERT_EQ(out.Events().size(), 1u);
    EXPECT_EQ(out.Events()[0], GetParam().event);
}

// Each answer is 0x0E, a length, the number of commands allowed, the opcode and a status, then any
// return values. Reset returns a status alone, so its length is 1 + 2 + 1 = 4. In ReadBufferSize,
// 0xFD 0x03 is an ACL length of 0x03FD = 1021. The last two rows are well formed commands that end
// in an error status: 0x01 for an unknown opcode, 0x12 for two parameter bytes where the command
// takes eight.
INSTANTIATE_TEST_SUITE_P(
    Table, ControllerAnswers,
    ::testing::Values(
        AnswerCase{"Reset", {0x03, 0x0C, 0x00}, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}},
        AnswerCase{"ReadBdAddr", {0x09, 0x10, 0x00}, {0x0E, 0x0A, 0x01, 0x09, 0x10, 0x00, 0x01, 0x00, 0x00, 0x5B, 0x02, 0x00}},
        AnswerCase{"ReadLocalVersion",
                   {0x01, 0x10, 0x00},
                   {0x0E, 0x0C, 0x01, 0x01, 0x10, 0x00, 0x09, 0x01, 0x00, 0x09, 0x0A, 0x00, 0x01, 0x00}},
        AnswerCase{"ReadBufferSize",
                   {0x05, 0x10, 0x00},
                   {0x0E, 0x0B, 0x01, 0x05, 0x10, 0x00, 0xFD, 0x03, 0x40, 0x08, 0x00, 0x08, 0x00}},
        AnswerCase{"LeReadBufferSize", {0x02, 0x20, 0x00}, {0x0E, 0x07, 0x01, 0x02, 0x20, 0x00, 0xFB, 0x00, 0x08}},
        AnswerCase{"UnknownOpcode", {0x34, 0x12, 0x01, 0x00}, {0x0E, 0x04, 0x01, 0x34, 0x12, 0x01}},
        AnswerCase{"ShortParameters", {0x01, 0x0C, 0x02, 0x00, 0x00}, {0x0E, 0x04, 0x01, 0x01, 0x0C, 0x12}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimController, CommandTableHasUniqueOpcodes) {
    std::set<uint16_t> seen;
    // insert() reports false in second when the opcode is already in the set, and the row's name
    // then tells which entry repeats it.
    for (const auto& row : sim::SimController::KnownCommands()) EXPECT_TRUE(seen.insert(row.opcode).second) << row.name;
    // Keeps the test from passing on an empty table, for which the loop checks nothing.
    EXPECT_TRUE(seen.count(hci::kReset));
}

TEST(SimController, MalformedCommandsAreCountedAndNotAnswered) {
    sim::SimController controller;
    Collector out(controller);
    // The length byte announces one parameter byte that does not follow. The second call passes
    // just two bytes, less than the three-byte command header. Unlike a wrong parameter count in a
    // consistent packet, neither gets even an error event.
    Packet wrong{0x03, 0x0C, 0x01};
    controller.HostCommand(wrong.data(), wrong.size());
    controller.HostCommand(wrong.data(), 2);
    EXPECT_TRUE(out.Events().empty());
    EXPECT_EQ(controller.MalformedCommands(), 2u);
}

TEST(SimController, InquiryReportsNearbyBrEdrDevices) {
    sim::ControllerConfig config;
    sim::NearbyDevice phone;
    phone.address = {1, 2, 3, 4, 5, 6};
    // Sent low byte first, so the result event below ends its class field with 0x0C, 0x02, 0x5A.
    phone.classOfDevice = 0x5A020C;
    sim::NearbyDevice tag;
    // An LE device in the same list must not turn up in a BR/EDR inquiry; the total of three
    // events below shows that it does not.
    tag.le = true;
    config.nearby = {phone, tag};
    sim::SimController controller(config);
    Collector out(controller);
    os::clock::SetSpeed(50);  // the inquiry's 8 x 1.28 s in about 200 ms, time enough to see it running
    Packet inquiry{0x01, 0x04, 0x05, 0x33, 0x8B, 0x9E, 0x08, 0x00};
    controller.HostCommand(inquiry.data(), inquiry.size());
    // The Command Status and the result for the phone are there when HostCommand returns; only the
    // Inquiry Complete is left to the timer.
    EXPECT_EQ(out.Events().size(), 2u);
    EXPECT_TRUE(controller.InquiryRunning());
    ASSERT_TRUE(out.WaitEvents(3));
    os::clock::SetSpeed(1);
    ASSERT_EQ(out.Events().size(), 3u);
    EXPECT_FALSE(controller.InquiryRunning());
    EXPECT_EQ(out.Events()[0], (Packet{0x0F, 0x04, 0x00, 0x01, 0x01, 0x04}));
    // The length 0x0F is 1 for the response count, 6 for the address, 1 + 2 for the scan fields, 3
    // for the class and 2 for the clock offset, 15 in all.
    EXPECT_EQ(out.Events()[1], (Packet{0x02, 0x0F, 0x01, 1, 2, 3, 4, 5, 6, 0x01, 0, 0, 0x0C, 0x02, 0x5A, 0, 0}));
    EXPECT_EQ(out.Events()[2], (Packet{0x01, 0x01, 0x00}));
}

TEST(SimController, LeScanningReportsNearbyLeDevices) {
    sim::SimController controller;
    sim::NearbyDevice tag;
    tag.le = true;
    tag.addressType = 1;
    tag.address = {0xA, 0xB, 0xC, 0xD, 0xE, 0xC0};
    tag.advertisingData = {0x02, 0x01, 0x06};
    tag.rssi = -40;
    controller.AddNearby(tag);
    Collector out(controller);
    // The 0x20 in the last mask byte is bit 61, the LE Meta Event, which the HCI standard leaves
    // off by default. The advertising report below is such an event.
    Packet mask{0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x20};
    controller.HostCommand(mask.data(), mask.size());
    // Drops the mask command's own Command Complete, so that the counts below start with the scan
    // enable.
    out.Clear();
    Packet enable{0x0C, 0x20, 0x02, 0x01, 0x00};
    controller.HostCommand(enable.data(), enable.size());
    ASSERT_EQ(out.Events().size(), 2u);
    // The length 0x0F covers subevent, report count, event type and address type (4), the address
    // (6), the data length and its 3 bytes (4) and the RSSI (1). The RSSI of -40 travels as the
    // byte 0xD8.
    EXPECT_EQ(out.Events()[1], (Packet{0x3E, 0x0F, 0x02, 0x01, 0x00, 0x01, 0xA, 0xB, 0xC, 0xD, 0xE, 0xC0, 0x03, 0x02, 0x01,
                                     0x06, static_cast<uint8_t>(-40)}));
    Packet disable{0x0C, 0x20, 0x02, 0x00, 0x00};
    controller.HostCommand(disable.data(), disable.size());
    // Only the Command Complete of the disable is added, with no further report for the tag.
    EXPECT_EQ(out.Events().size(), 3u);
}

TEST(SimController, OverridesLoopbackAndRecords) {
    sim::SimController controller;
    Collector out(controller);
    // The handler's packets replace the normal answer and go out unchanged, even though 0xFF 0x00
    // is no Command Complete.
    controller.OnCommand(hci::kReset, [](const Packet&) { return std::vector<Packet>{{0xFF, 0x00}}; });
    Packet reset{0x03, 0x0C, 0x00};
    controller.HostCommand(reset.data(), 3);
    EXPECT_EQ(out.Events().back(), (Packet{0xFF, 0x00}));
    // The command is recorded although an override answered it, so a zero timeout is enough. Read
    // BD_ADDR was not sent, so that wait runs out and gives false.
    EXPECT_TRUE(controller.WaitForCommand(hci::kReset, 0));
    EXPECT_FALSE(controller.WaitForCommand(hci::kReadBdAddr, 1));
    Packet acl{0x01, 0x00, 0x01, 0x00, 0x42};
    controller.HostAcl(acl.data(), acl.size());
    // Without loopback the packet is still recorded but nothing comes back. That is why the count
    // below is 2 while a single packet was returned.
    EXPECT_TRUE(out.Acl().empty());
    controller.SetAclLoopback(true);
    controller.HostAcl(acl.data(), acl.size());
    EXPECT_EQ(out.Acl(), std::vector<Packet>{acl});
    EXPECT_EQ(controller.AclCount(), 2u);
    EXPECT_TRUE(controller.WaitForAcl(2, 0));
}

// Device-level checks through the device I/O layer.
template <typename Device>
struct Fixture {
    // The device is shared with the registry, so a test can look at its state directly while its
    // requests take the path of a real handle.
    explicit Fixture(const std::string& n) : name(n), device(std::make_shared<Device>()) {
        os::RegisterDevice(name, device);
    }
    ~Fixture() { os::UnregisterDevice(name); }
    os::Handle Open(uint32_t share = 0) {
        return os::CreateFile("\\\\.\\" + name, os::io::kGenericRead | os::io::kGenericWrite, share,
                              os::io::kOpenExisting, os::io::kFileFlagOverlapped);
    }
    std::string name;
    std::shared_ptr<Device> device;
};

TEST(CsrDevice, ServesEventBytesInSixteensAndAclInSixtyFours) {
    Fixture<sim::CsrDevice> f("CSR801");
    os::Handle h = f.Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(f.Open(), nullptr);
    EXPECT_EQ(os::GetLastError(), os::io::kErrorSharingViolation);
    // 2 header bytes and 40 parameters make 42 bytes. One read takes 16 of them, which leaves the
    // 26 checked below.
    Packet event(2 + 40, 0x11);
    event[1] = 40;
    f.device->controller().InjectEvent(event);
    // 4 + 100 = 104 bytes, so the two reads give 64 and then 40 although the buffer has room for
    // 128.
    Packet acl(4 + 100, 0x22);
    acl[2] = 100;
    f.device->controller().InjectAcl(acl);
    uint8_t buffer[128];
    uint32_t count = 0;
    EXPECT_TRUE(os::DeviceIoControl(h, vendor::csr::kGetHciEvent, nullptr, 0, buffer, 128, &count, nullptr));
    EXPECT_EQ(count, 16u);
    EXPECT_TRUE(os::ReadFile(h, buffer, 128, &count, nullptr));
    EXPECT_EQ(count, 64u);
    EXPECT_TRUE(os::ReadFile(h, buffer, 128, &count, nullptr));
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(f.device->QueuedEventBytes(), 26u);
    EXPECT_TRUE(os::DeviceIoControl(h, vendor::csr::kResetEventPipe, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_TRUE(os::DeviceIoControl(h, vendor::csr::kResetAclPipe, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_EQ(f.device->EventPipeResets(), 1u);
    EXPECT_EQ(f.device->AclPipeResets(), 1u);
    constexpr uint32_t kUnknownCode = 0x220100;
    EXPECT_FALSE(os::DeviceIoControl(h, kUnknownCode, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_EQ(os::GetLastError(), os::io::kErrorInvalidFunction);
    os::CloseHandle(h);
    // The same open was refused above while h existed, so closing h is what makes the device free
    // again.
    EXPECT_NE(f.Open(), nullptr);
}

TEST(CsrDevice, WritesAndCommandsReportTheirLength) {
    Fixture<sim::CsrDevice> f("CSR802");
    os::Handle h = f.Open();
    Packet reset{0x03, 0x0C, 0x00};
    uint32_t count = 0;
    EXPECT_TRUE(os::DeviceIoControl(h, vendor::csr::kSendHciCommand, reset.data(), 3, nullptr, 0, &count, nullptr));
    EXPECT_EQ(count, 3u);
    Packet acl{0x01, 0x00, 0x01, 0x00, 0x42};
    EXPECT_TRUE(os::WriteFile(h, acl.data(), 5, &count, nullptr));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(f.device->controller().AclFromHost(), std::vector<Packet>{acl});
    EXPECT_EQ(f.device->QueuedEventBytes(), 6u);  // the Reset's Command Complete
    os::CloseHandle(h);
}

TEST(BtwDevice, OneWholePacketPerRead) {
    Fixture<sim::BtwDevice> f("BTWUSB-801");
    std::vector<os::Handle> handles;
    // The first handle asks for no sharing and the other three for write sharing; the device has
    // to accept all four together.
    for (int i = 0; i < 4; ++i) handles.push_back(f.Open(i == 0 ? 0 : os::io::kFileShareWrite));
    for (os::Handle h : handles) ASSERT_NE(h, nullptr);
    Packet a(4 + 300, 1);
    // The length field is little-endian: 0x012C = 300, matching the data bytes after the 4-byte
    // header.
    a[2] = 0x2C;
    a[3] = 0x01;
    Packet b{0x02, 0x00, 0x01, 0x00, 0x07};
    f.device->controller().InjectAcl(a);
    f.device->controller().InjectAcl(b);
    std::vector<uint8_t> buffer(vendor::btw::kAclReadSize);
    uint32_t input = vendor::btw::kReadInput;
    uint32_t count = 0;
    EXPECT_TRUE(os::DeviceIoControl(handles[0], vendor::btw::kReadAcl, &input, 4, buffer.data(), 4100, &count, nullptr));
    // The read ends after 304 bytes with the second packet still queued behind it; packets are not
    // joined to fill the room.
    EXPECT_EQ(count, a.size());
    EXPECT_TRUE(os::DeviceIoControl(handles[0], vendor::btw::kReadAcl, &input, 4, buffer.data(), 4100, &count, nullptr));
    EXPECT_EQ(count, b.size());
    // A packet larger than the read's room is dropped with an error.
    f.device->controller().InjectEvent(Packet(2 + 255, 0));
    EXPECT_FALSE(os::DeviceIoControl(handles[2], vendor::btw::kReadHciEvent, &input, 4, buffer.data(), 100, &count,
                                     nullptr));
    EXPECT_EQ(os::GetLastError(), os::io::kErrorInsufficientBuffer);
    EXPECT_EQ(f.device->QueuedEvents(), 0u);
    // Arms one failure of this request code with error 5: the next request fails and the one after
    // it succeeds.
    f.device->FailNextRequest(vendor::btw::kSetExclusiveAccess, 5);
    EXPECT_FALSE(os::DeviceIoControl(handles[3], vendor::btw::kSetExclusiveAccess, nullptr, 0, nullptr, 0, nullptr,
                                     nullptr));
    EXPECT_TRUE(os::DeviceIoControl(handles[3], vendor::btw::kSetExclusiveAccess, nullptr, 0, nullptr, 0, nullptr,
                                    nullptr));
    for (os::Handle h : handles) os::CloseHandle(h);
    EXPECT_EQ(f.device->Closes(), 4u);
}

TEST(DeviceProvider, SpecsMakeTheDeviceOfTheNamesKind) {
    std::unique_ptr<os::DeviceNode> csr(KvCreateDevice("CSR5", "sim"));
    std::unique_ptr<os::DeviceNode> btw(KvCreateDevice("BTWUSB-5", "sim-loopback"));
    EXPECT_NE(dynamic_cast<sim::CsrDevice*>(csr.get()), nullptr);
    auto* loop = dynamic_cast<sim::BtwDevice*>(btw.get());
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->controller().config().aclLoopback);
    // Name and spec must both fit. Here the name is good and the spec is not; in the next line it
    // is the other way round. Both give null.
    EXPECT_EQ(KvCreateDevice("CSR5", "usb:0"), nullptr);
    EXPECT_EQ(KvCreateDevice("PhysicalDrive0", "sim"), nullptr);
}

}  // namespace
