// Device I/O: the name grammar, opening by device path only, overlapped
// completion, cancel and close completing blocked requests.
#include "platform/os/device_io.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/thread.h"

namespace {

// A device that keeps every request until the test completes it.
class HoldingDevice final : public os::DeviceNode {
public:
    // Counts the attempt even when openError makes the device refuse it, so opens shows whether
    // the device was asked at all. Zero accepts the open.
    uint32_t Open(uint64_t, uint32_t, uint32_t) override {
        std::lock_guard lock(mutex);
        ++opens;
        return openError;
    }
    // Either answers inside the call, which the caller sees as immediate completion, or parks the
    // request for Take. Complete runs with mutex held, so nothing it triggers may call back into
    // this device on the same thread.
    void Submit(uint64_t, std::shared_ptr<os::IoRequest> request) override {
        std::lock_guard lock(mutex);
        if (answerAtOnce) {
            const uint8_t reply[] = {1, 2, 3, 4};
            request->Complete(0, reply, sizeof reply);
            return;
        }
        requests.push_back(std::move(request));
    }
    void Cancelled(uint64_t) override {
        std::lock_guard lock(mutex);
        ++cancels;
    }
    void Close(uint64_t) override {
        std::lock_guard lock(mutex);
        ++closes;
    }
    // Hands out requests oldest first. It polls because a synchronous request is submitted from
    // another thread and may not have arrived yet. After 1000 empty tries, at least one second of
    // sleeping, it gives up with null.
    std::shared_ptr<os::IoRequest> Take() {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!requests.empty()) {
                    auto r = requests.front();
                    requests.pop_front();
                    return r;
                }
            }
            // The lock is released before sleeping, otherwise Submit could hardly get in to add
            // the request being waited for.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    std::mutex mutex;
    std::deque<std::shared_ptr<os::IoRequest>> requests;
    uint32_t openError = 0;
    bool answerAtOnce = false;
    // Counts of calls, not of requests: one CancelIo over two pending requests raises cancels by
    // one.
    int opens = 0;
    int cancels = 0;
    int closes = 0;
};

// Registers a fresh HoldingDevice under a name of its own for each test. The test thread then
// plays the device by taking requests from device_ and completing them.
class DeviceIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names run from CSR500 upwards, so tests in one process do not meet each other's
        // registration. The grammar allows three digits at most, so the counter has room up to
        // CSR999.
        name_ = "CSR" + std::to_string(500 + counter_++);
        ASSERT_TRUE(os::RegisterDevice(name_, device_));
    }
    void TearDown() override { os::UnregisterDevice(name_); }
    // The handle is opened for overlapped use, but tests may still pass a null Overlapped, and the
    // call then blocks until the request is completed.
    os::Handle Open() {
        return os::CreateFile("\\\\.\\" + name_, os::io::kGenericRead | os::io::kGenericWrite, 0, os::io::kOpenExisting,
                              os::io::kFileFlagOverlapped);
    }
    static inline int counter_ = 0;
    std::string name_;
    std::shared_ptr<HoldingDevice> device_ = std::make_shared<HoldingDevice>();
};

TEST(DeviceNames, OnlyTheSettingGrammarIsADeviceName) {
    // One to three digits must follow CSR or BTWUSB-, in this exact case and with nothing after
    // them. So CSR999 passes, while CSR1000, csr0 and "CSR0 " with its trailing space do not.
    const std::pair<const char*, bool> cases[] = {
        {"CSR0", true},      {"CSR999", true},      {"BTWUSB-0", true},   {"BTWUSB-123", true},
        {"CSR", false},      {"CSR1000", false},    {"csr0", false},      {"BTWUSB0", false},
        {"BTWUSB-", false},  {"BTWUSB-1234", false}, {"CSR0 ", false},    {"CSR-1", false},
        {"PhysicalDrive0", false}, {"../CSR0", false}, {"/dev/sda", false}, {"", false}};
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os::IsDeviceName(name), valid);
    }
    EXPECT_FALSE(os::RegisterDevice("COM1", std::make_shared<HoldingDevice>()));
    // The name is valid here, so the refusal comes from the null device alone.
    EXPECT_FALSE(os::RegisterDevice("CSR0", nullptr));
}

TEST_F(DeviceIoTest, OnlyDevicePathsOfRegisteredNamesOpen) {
    // Several paths carry the registered name_ with a wrong prefix or a trailing slash, so the
    // path form alone must make them fail. CSR12 is the opposite case: a well-formed device path
    // whose name is not registered.
    const std::vector<std::string> paths = {"CSR0", "\\\\.\\", "\\\\?\\" + name_, "/tmp/" + name_, "\\\\.\\CSR0\\x",
                                            "\\\\.\\" + name_ + "/", "\\\\.\\PhysicalDrive0", "\\\\.\\CSR12"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(os::CreateFile(path, os::io::kGenericRead, 0, os::io::kOpenExisting, 0), nullptr);
        EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    }
    // The bad paths were turned down without consulting the device. The good open that follows
    // shows that the name itself was usable.
    EXPECT_EQ(device_->opens, 0);
    os::Handle h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(os::CloseHandle(h));
    EXPECT_EQ(device_->closes, 1);
}

TEST_F(DeviceIoTest, DeviceRefusalIsReported) {
    // The code returned by the device's Open becomes the caller's last error unchanged, with a
    // null handle.
    device_->openError = os::io::kErrorSharingViolation;
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(os::GetLastError(), os::io::kErrorSharingViolation);
}

TEST_F(DeviceIoTest, OverlappedRequestPendsAndCompletesIntoTheCallersBuffer) {
    os::Handle h = Open();
    os::Handle event = os::CreateEvent(false, true);  // a stale signal is reset
    os::Overlapped ov{event, nullptr};
    uint8_t out[8] = {};
    uint8_t in[3] = {7, 8, 9};
    uint32_t count = 99;
    // The buffer has 8 bytes but the call offers only 2, and the device will answer with 3. A
    // write past the stated room would therefore show in out[2] without leaving the array.
    EXPECT_FALSE(os::DeviceIoControl(h, 0x220004, in, 3, out, 2, &count, &ov));
    EXPECT_EQ(os::GetLastError(), os::kErrorIoPending);
    EXPECT_EQ(os::WaitForSingleObject(event, 0), os::kWaitTimeout);
    // With the wait flag false, a request still in progress is reported as incomplete instead of
    // blocking the test.
    EXPECT_FALSE(os::GetOverlappedResult(h, &ov, &count, false));
    EXPECT_EQ(os::GetLastError(), os::io::kErrorIoIncomplete);
    auto request = device_->Take();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->code(), 0x220004u);
    EXPECT_EQ(request->input(), (std::vector<uint8_t>{7, 8, 9}));
    const uint8_t reply[] = {0xA, 0xB, 0xC};
    EXPECT_TRUE(request->Complete(0, reply, 3));
    EXPECT_FALSE(request->Complete(0, reply, 3));  // once only
    EXPECT_EQ(os::WaitForSingleObject(event, 1000), os::kWaitObject0);
    // The wait above already consumed the automatic event's signal, so this call must recognise
    // completion from the request itself, even though it is allowed to wait.
    EXPECT_TRUE(os::GetOverlappedResult(h, &ov, &count, true));
    EXPECT_EQ(count, 2u);  // bounded by the caller's room
    EXPECT_EQ(out[0], 0xA);
    EXPECT_EQ(out[1], 0xB);
    // Of the reply 0xA, 0xB, 0xC only two bytes fit, so the third is dropped and this byte keeps
    // its initial zero.
    EXPECT_EQ(out[2], 0);
    os::CloseHandle(event);
    os::CloseHandle(h);
}

TEST_F(DeviceIoTest, RequestCompletedDuringTheCallReportsAtOnce) {
    device_->answerAtOnce = true;
    os::Handle h = Open();
    os::Handle event = os::CreateEvent(false, false);
    os::Overlapped ov{event, nullptr};
    uint8_t out[4] = {};
    uint32_t count = 0;
    // Completion inside Submit makes the call return true with the count filled in, even though an
    // Overlapped was given. The caller has nothing left to wait for.
    EXPECT_TRUE(os::ReadFile(h, out, 4, &count, &ov));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(out[3], 4);
    // The same holds without an Overlapped: the reply is already there, so the call does not
    // block.
    EXPECT_TRUE(os::DeviceIoControl(h, 1, nullptr, 0, out, 4, &count, nullptr));
    os::CloseHandle(event);
    os::CloseHandle(h);
}

TEST_F(DeviceIoTest, WriteReportsTheDevicesCount) {
    os::Handle h = Open();
    uint8_t data[5] = {1, 2, 3, 4, 5};
    uint32_t written = 0;
    // A write with no Overlapped blocks until completion, so it needs its own thread while this
    // one acts as the device.
    auto writer = std::thread([&] { EXPECT_TRUE(os::WriteFile(h, data, 5, &written, nullptr)); });
    auto request = device_->Take();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind(), os::IoRequest::Kind::kWrite);
    EXPECT_EQ(request->input().size(), 5u);
    // A write has no reply bytes from which a length could be taken, so the device states the
    // count itself.
    request->CompleteWithCount(0, 5);
    // written belongs to the writer thread until it ends, so it may be read only after the join.
    writer.join();
    EXPECT_EQ(written, 5u);
    os::CloseHandle(h);
}

TEST_F(DeviceIoTest, FailedCompletionGivesTheDevicesError) {
    os::Handle h = Open();
    os::Handle event = os::CreateEvent(true, false);
    os::Overlapped ov{event, nullptr};
    uint8_t out[4];
    os::ReadFile(h, out, 4, nullptr, &ov);
    device_->Take()->Complete(os::io::kErrorGenFailure);
    // Starts at a non-zero value so that the later check proves a failed result sets the count to
    // zero.
    uint32_t count = 7;
    EXPECT_FALSE(os::GetOverlappedResult(h, &ov, &count, true));
    EXPECT_EQ(os::GetLastError(), os::io::kErrorGenFailure);
    EXPECT_EQ(count, 0u);
    os::CloseHandle(event);
    os::CloseHandle(h);
}

TEST_F(DeviceIoTest, CancelIoAbortsEveryPendingRequestAndNothingIsWrittenLater) {
    os::Handle h = Open();
    os::Handle e1 = os::CreateEvent(false, false);
    os::Handle e2 = os::CreateEvent(false, false);
    os::Overlapped a{e1, nullptr};
    os::Overlapped b{e2, nullptr};
    uint8_t outA[4] = {};
    uint8_t outB[4] = {};
    os::ReadFile(h, outA, 4, nullptr, &a);
    os::DeviceIoControl(h, 5, nullptr, 0, outB, 4, nullptr, &b);
    // Both requests are kept by the test, so they outlive the cancel and can still be completed
    // too late.
    auto ra = device_->Take();
    auto rb = device_->Take();
    EXPECT_TRUE(os::CancelIo(h));
    // The device hears of the cancel once for the handle, although two requests were pending.
    EXPECT_EQ(device_->cancels, 1);
    uint32_t count = 0;
    EXPECT_FALSE(os::GetOverlappedResult(h, &a, &count, false));
    EXPECT_EQ(os::GetLastError(), os::kErrorOperationAborted);
    EXPECT_FALSE(os::GetOverlappedResult(h, &b, &count, false));
    EXPECT_EQ(os::GetLastError(), os::kErrorOperationAborted);
    const uint8_t late[] = {9, 9, 9, 9};
    // The cancel already completed the request, so this late answer is refused and outA stays
    // untouched. A caller may therefore reuse its buffer after CancelIo.
    EXPECT_FALSE(ra->Complete(0, late, 4));
    EXPECT_EQ(outA[0], 0);
    // An aborted request signals its event like a finished one, so a thread waiting on the event
    // is released.
    EXPECT_EQ(os::WaitForSingleObject(e1, 0), os::kWaitObject0);
    os::CloseHandle(e1);
    os::CloseHandle(e2);
    os::CloseHandle(h);
}

TEST_F(DeviceIoTest, CloseCompletesABlockedSynchronousRequest) {
    os::Handle h = Open();
    // Starts as true so that the final false can only have come from the call in the reader
    // thread.
    bool result = true;
    uint32_t error = 0;
    auto reader = os::Thread::Create([&] {
        uint8_t out[4];
        result = os::DeviceIoControl(h, 0x222280, nullptr, 0, out, 4, nullptr, nullptr);
        // The last error is kept per thread, so it has to be fetched here and not after the join.
        error = os::GetLastError();
    });
    // Getting the request proves that the reader's call has reached the device, so the close below
    // really meets a pending request.
    ASSERT_NE(device_->Take(), nullptr);
    EXPECT_TRUE(os::CloseHandle(h));
    // The join is bounded to five seconds, so a close that fails to release the reader shows up as
    // a failed check.
    ASSERT_TRUE(reader->Join(5000));
    EXPECT_FALSE(result);
    EXPECT_EQ(error, os::kErrorOperationAborted);
    EXPECT_EQ(device_->closes, 1);
    uint8_t out[4];
    EXPECT_FALSE(os::ReadFile(h, out, 4, nullptr, nullptr));
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
    EXPECT_FALSE(os::CancelIo(h));
}

TEST_F(DeviceIoTest, UnregisteredNameKeepsOpenHandlesWorking) {
    device_->answerAtOnce = true;
    os::Handle h = Open();
    // Removing the name only stops new opens. The handle h keeps its device and still completes
    // reads.
    EXPECT_TRUE(os::UnregisterDevice(name_));
    EXPECT_EQ(Open(), nullptr);
    uint8_t out[4];
    EXPECT_TRUE(os::ReadFile(h, out, 4, nullptr, nullptr));
    os::CloseHandle(h);
    EXPECT_FALSE(os::UnregisterDevice(name_));
    // Puts the name back so that TearDown finds it registered, and shows that a removed name can
    // be used again.
    ASSERT_TRUE(os::RegisterDevice(name_, device_));
}

}  // namespace
