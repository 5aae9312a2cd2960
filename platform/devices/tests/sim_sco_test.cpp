// The SCO requests of the simulated CSR and BTW devices.
#include <gtest/gtest.h>

#include <thread>

#include "platform/devices/btw_device.h"
#include "platform/devices/csr_device.h"
#include "platform/devices/vendor_requests.h"
#include "platform/os/clock.h"

namespace {

using sim::Packet;
namespace csr = vendor::csr;
namespace btw = vendor::btw;

// Drives the SCO requests of the simulated CSR and BTW devices through the device I/O layer. CSR
// reads are overlapped requests that stay pending until InjectScoRead supplies data, while a BTW
// read carries its own waiting time and may succeed with no bytes. Each test owns a Fixture that
// registers the device, keeps the handles it opened and undoes everything at the end. Requests go
// in through the handle; what the device recorded is read back through f.device.
template <typename Device>
struct Fixture {
    explicit Fixture(const std::string& n) : name(n), device(std::make_shared<Device>()) {
        EXPECT_TRUE(os::RegisterDevice(name, device));
    }
    ~Fixture() {
        // Handles are closed while the device is still registered under its name.
        for (os::Handle h : handles) os::CloseHandle(h);
        os::UnregisterDevice(name);
        // The clock speed outlives the test, so it is put back here, where a test that an ASSERT
        // ended early also passes.
        os::clock::SetSpeed(1);
    }
    os::Handle Open(uint32_t access = os::io::kGenericRead | os::io::kGenericWrite) {
        os::Handle h = os::CreateFile("\\\\.\\" + name, access, 0, os::io::kOpenExisting, os::io::kFileFlagOverlapped);
        // A failed open returns null and is not kept, so the destructor closes real handles only.
        if (h != nullptr) handles.push_back(h);
        return h;
    }
    std::string name;
    std::shared_ptr<Device> device;
    std::vector<os::Handle> handles;
};

TEST(CsrDeviceSco, StartRecordsTheAlternateSettingAndMayStayPending) {
    Fixture<sim::CsrDevice> f("CSR820");
    os::Handle h = f.Open();
    uint32_t alternate = 3;
    uint32_t count = 0;
    EXPECT_TRUE(os::DeviceIoControl(h, csr::kStartScoData, &alternate, 4, nullptr, 0, &count, nullptr));
    // The first start ended at once; from here on a start stays pending until CompleteScoStart
    // ends it.
    f.device->SetScoStartPending(true);
    os::Event done(true);
    os::Overlapped request{done.handle(), nullptr};
    alternate = 5;
    EXPECT_FALSE(os::DeviceIoControl(h, csr::kStartScoData, &alternate, 4, nullptr, 0, &count, &request));
    EXPECT_EQ(os::GetLastError(), os::kErrorIoPending);
    EXPECT_EQ(done.Wait(0), os::kWaitTimeout);
    // Ends the waiting start with error 31 and returns how many it ended. The error then comes out
    // of GetOverlappedResult.
    EXPECT_EQ(f.device->CompleteScoStart(31), 1u);
    EXPECT_EQ(done.Wait(1000), os::kWaitObject0);
    EXPECT_FALSE(os::GetOverlappedResult(h, &request, &count, false));
    EXPECT_EQ(os::GetLastError(), 31u);
    // Both settings are listed in order, including that of the start which ended in an error.
    EXPECT_EQ(f.device->ScoAlternateSettings(), (std::vector<uint32_t>{3, 5}));
}

TEST(CsrDeviceSco, ReadsTakeQueuedDataInOrderAndWritesAreRecorded) {
    Fixture<sim::CsrDevice> f("CSR821");
    os::Handle h = f.Open();
    std::vector<uint8_t> first(1530), second(1530);
    os::Event e1(true), e2(true);
    os::Overlapped r1{e1.handle(), nullptr}, r2{e2.handle(), nullptr};
    uint32_t count = 0;
    // False here means that the read is pending, since no data has been queued yet.
    EXPECT_FALSE(os::DeviceIoControl(h, csr::kScoRead, nullptr, 0, first.data(), 1530, &count, &r1));
    EXPECT_FALSE(os::DeviceIoControl(h, csr::kScoRead, nullptr, 0, second.data(), 1530, &count, &r2));
    EXPECT_EQ(f.device->PendingScoReads(), 2u);
    f.device->InjectScoRead(Packet(1530, 0x11));
    // 700 bytes finish the second read although it has room for 1530; a read does not wait to be
    // filled by further data.
    f.device->InjectScoRead(Packet(700, 0x22));  // a short read
    ASSERT_TRUE(os::GetOverlappedResult(h, &r1, &count, true));
    EXPECT_EQ(count, 1530u);
    EXPECT_EQ(first, std::vector<uint8_t>(1530, 0x11));
    ASSERT_TRUE(os::GetOverlappedResult(h, &r2, &count, true));
    EXPECT_EQ(count, 700u);
    // Data queued before a read is there for it at once.
    f.device->InjectScoRead(Packet(1530, 0x33));
    EXPECT_TRUE(os::DeviceIoControl(h, csr::kScoRead, nullptr, 0, first.data(), 1530, &count, &r1));
    EXPECT_EQ(count, 1530u);
    Packet out(51, 0x44);
    EXPECT_TRUE(os::DeviceIoControl(h, csr::kScoWrite, out.data(), 51, nullptr, 0, &count, nullptr));
    EXPECT_EQ(count, 51u);
    // A write of no bytes is accepted and recorded as an empty packet, so two writes are listed
    // below.
    EXPECT_TRUE(os::DeviceIoControl(h, csr::kScoWrite, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_EQ(f.device->ScoWrites(), (std::vector<Packet>{out, {}}));
    EXPECT_TRUE(f.device->WaitScoWrites(2, 0));
}

TEST(CsrDeviceSco, CancellingOneReadLeavesTheOthers) {
    Fixture<sim::CsrDevice> f("CSR822");
    os::Handle h = f.Open();
    std::vector<uint8_t> a(1530), b(1530);
    os::Event ea(true), eb(true);
    os::Overlapped ra{ea.handle(), nullptr}, rb{eb.handle(), nullptr};
    uint32_t count = 0;
    os::DeviceIoControl(h, csr::kScoRead, nullptr, 0, a.data(), 1530, &count, &ra);
    os::DeviceIoControl(h, csr::kScoRead, nullptr, 0, b.data(), 1530, &count, &rb);
    // Selects the request by its Overlapped, so rb stays queued on the same handle.
    EXPECT_TRUE(os::CancelIoEx(h, &ra));
    EXPECT_FALSE(os::GetOverlappedResult(h, &ra, &count, false));
    EXPECT_EQ(os::GetLastError(), os::kErrorOperationAborted);
    EXPECT_EQ(f.device->PendingScoReads(), 1u);
    EXPECT_FALSE(os::CancelIoEx(h, &ra));  // no longer in flight
    EXPECT_EQ(os::GetLastError(), os::io::kErrorNotFound);
    // The data must go to rb, the read still waiting, and not be used up by the cancelled one
    // ahead of it.
    f.device->InjectScoRead(Packet(1530, 0x55));
    ASSERT_TRUE(os::GetOverlappedResult(h, &rb, &count, true));
    EXPECT_EQ(b, std::vector<uint8_t>(1530, 0x55));
    EXPECT_FALSE(os::CancelIoEx(nullptr, &rb));
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST(BtwDeviceSco, AddAndRemoveAreRecordedWithTheirInput) {
    Fixture<sim::BtwDevice> f("BTWUSB-820");
    os::Handle h = f.Open(os::io::kGenericWrite);
    const uint8_t add[3] = {0x02, 0x01, 24};
    // In the memory of a little-endian host this is 0x02, 0x01, the same two bytes that start the
    // add request.
    const uint16_t remove = 0x0102;
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kAddSco, add, 3, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kRemoveSco, &remove, 2, nullptr, 0, nullptr, nullptr));
    auto configs = f.device->ScoConfigRequests();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].code, btw::kAddSco);
    EXPECT_EQ(configs[0].input, (Packet{0x02, 0x01, 24}));
    EXPECT_EQ(configs[1].code, btw::kRemoveSco);
    EXPECT_EQ(configs[1].input, (Packet{0x02, 0x01}));
}

TEST(BtwDeviceSco, ReadWaitsAtMostItsInputForData) {
    Fixture<sim::BtwDevice> f("BTWUSB-821");
    os::Handle h = f.Open(os::io::kGenericWrite);
    uint8_t buffer[258];
    // Starts at 99 so that the zero below proves the request wrote the count.
    uint32_t count = 99;
    uint32_t wait = 0;
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kScoRead, &wait, 4, buffer, 258, &count, nullptr));
    EXPECT_EQ(count, 0u);
    os::clock::SetSpeed(100);
    wait = 1000;  // 10 ms of real time
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kScoRead, &wait, 4, buffer, 258, &count, nullptr));
    EXPECT_EQ(count, 0u);
    f.device->InjectScoRead({0x02, 0x01, 0x01, 0x7F, 0x00});
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kScoRead, &wait, 4, buffer, 258, &count, nullptr));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(buffer[3], 0x7F);
    // One byte more than the 258 the read has room for, so the read fails instead of returning a
    // cut packet.
    f.device->InjectScoRead(Packet(259, 0));
    EXPECT_FALSE(os::DeviceIoControl(h, btw::kScoRead, &wait, 4, buffer, 258, &count, nullptr));
    EXPECT_EQ(os::GetLastError(), os::io::kErrorInsufficientBuffer);
    // The waiting time of each read is recorded, also for the one that found data at once and the
    // one that failed.
    EXPECT_EQ(f.device->ScoReadInputs(), (std::vector<uint32_t>{0, 1000, 1000, 1000}));
    Packet out{0x02, 0x01, 0x01, 0x7F};
    EXPECT_TRUE(os::DeviceIoControl(h, btw::kScoWrite, out.data(), 4, nullptr, 0, &count, nullptr));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(f.device->ScoWrites(), std::vector<Packet>{out});
}

TEST(BtwDeviceSco, ClosingTheHandleEndsABlockedRead) {
    Fixture<sim::BtwDevice> f("BTWUSB-822");
    // Opened directly and not through f.Open(), because the test closes this handle itself and the
    // fixture would close it again. It is also opened without the overlapped flag, so the request
    // blocks its thread.
    os::Handle h = os::CreateFile("\\\\.\\BTWUSB-822", os::io::kGenericWrite, 0, os::io::kOpenExisting, 0);
    ASSERT_NE(h, nullptr);
    bool ok = true;
    uint32_t error = 0;
    std::thread reader([&] {
        uint8_t buffer[258];
        // Ten minutes at normal clock speed, so a prompt end can come only from the close.
        uint32_t wait = 600000;
        uint32_t count = 0;
        ok = os::DeviceIoControl(h, btw::kScoRead, &wait, 4, buffer, 258, &count, nullptr);
        error = os::GetLastError();
    });
    // Waits up to about 5 s for the read to be pending, so that the close meets a blocked request
    // and not one still to be issued.
    for (int i = 0; i < 5000 && f.device->PendingRequests() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(f.device->PendingRequests(), 1u);
    os::CloseHandle(h);
    // The join comes before ok and error are looked at, as the reader thread writes them.
    reader.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, os::kErrorOperationAborted);
    EXPECT_EQ(f.device->PendingRequests(), 0u);
}

}  // namespace
