// Shared set-up of the transport bridge tests: a clean bridge, captured log
// lines and message boxes, a recording stand-in for the stack's four
// upcalls, and the scripted driver libraries standing in for the table's
// driver files through the transport library loader.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/os/library.h"
#include "platform/os/message_box.h"
#include "platform/os/tests/packet_log.h"
#include "transport/transport_libraries.h"
#include "transport/zt_transport_bridge.h"

namespace transport::bridge_test {

using Bytes = std::vector<uint8_t>;
namespace bridge = transport::bridge;

// The stack's side of the upcalls: packets as the stack sees them.
class StackRecorder {
public:
    static StackRecorder& Get() {
        static StackRecorder recorder;
        return recorder;
    }
    void Reset(int eventSize, int dataSize) {
        {
            std::lock_guard lock(mutex_);
            eventSize_ = eventSize;
            dataSize_ = dataSize;
            lastEventBuffer_ = nullptr;
            sizeQueries_ = 0;
        }
        packets_.Clear();
    }
    static void EventIn(const uint8_t* packet, int length) { Get().Add(true, packet, length); }
    static void DataIn(const uint8_t* packet, int length) { Get().Add(false, packet, length); }
    static bool EventSize(int* size) { return Get().Size(true, size); }
    static bool DataSize(int* size) { return Get().Size(false, size); }

    std::vector<Bytes> Events() { return packets_.Events(); }
    std::vector<Bytes> Acl() { return packets_.Acl(); }
    // The whole buffer of the last event, as the stack saw it.
    Bytes LastEventBuffer() {
        std::lock_guard lock(mutex_);
        return lastEventWhole_;
    }
    const uint8_t* LastEventAddress() {
        std::lock_guard lock(mutex_);
        return lastEventBuffer_;
    }
    int SizeQueries() {
        std::lock_guard lock(mutex_);
        return sizeQueries_;
    }
    bool WaitEvents(size_t n, uint32_t ms = 5000) { return packets_.WaitEvents(n, ms); }
    bool WaitAcl(size_t n, uint32_t ms = 5000) { return packets_.WaitAcl(n, ms); }

private:
    void Add(bool event, const uint8_t* packet, int length) {
        // The event's buffer is noted before the packet is kept, so a test
        // that waited for the event reads the buffer of that event.
        if (event) {
            std::lock_guard lock(mutex_);
            lastEventBuffer_ = packet;
            lastEventWhole_.assign(packet, packet + eventSize_);
        }
        packets_.Add(event, packet, length);
    }
    bool Size(bool event, int* size) {
        std::lock_guard lock(mutex_);
        ++sizeQueries_;
        int value = event ? eventSize_ : dataSize_;
        if (value < 0) return false;
        *size = value;
        return true;
    }

    os::testing::PacketLog packets_;
    std::mutex mutex_;
    int eventSize_ = 272;
    int dataSize_ = 1100;
    const uint8_t* lastEventBuffer_ = nullptr;
    Bytes lastEventWhole_;
    int sizeQueries_ = 0;
};

struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
};

// A scripted driver variant ("full", "second", "minimal", "broken") beside
// the test program.
inline std::string FakeDriverPath(const std::string& variant) {
    static int anchor = 0;
    return os::ModuleFolderOf(&anchor) + "bridge_fake_driver_" + variant + ".so";
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        bridge::test::Reset();
        StackRecorder::Get().Reset(272, 1100);
        os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
            std::lock_guard lock(boxMutex_);
            boxes_.push_back({text, caption, style});
            return os::kIdOk;
        });
        test::SetTransportLibraryLoader([this](const std::string& name) -> os::Module {
            requested_.push_back(name);
            auto found = drivers_.find(name);
            if (found == drivers_.end()) return nullptr;
            if (found->second.empty()) return os::LoadLibrary(name);
            return os::LoadLibrary(found->second);
        });
    }
    void TearDown() override {
        bridge::test::Reset();
        test::SetTransportLibraryLoader(nullptr);
        os::SetMessageBoxSink(nullptr);
        for (os::Module module : keep_) os::FreeLibrary(module);
    }

    // Stands a scripted variant in for a table file; "" loads the real one.
    void UseDriver(const std::string& fileName, const std::string& variant) {
        drivers_[fileName] = variant.empty() ? "" : FakeDriverPath(variant);
    }
    void RegisterStack() {
        bridge::BTTL_ZtTransportRegisterStackCallbacks(StackRecorder::EventIn, StackRecorder::DataIn,
                                                      StackRecorder::EventSize, StackRecorder::DataSize);
    }
    os::Module Fake(const std::string& variant) {
        os::Module module = os::LoadLibrary(FakeDriverPath(variant));
        EXPECT_NE(module, nullptr) << os::LastLoadError();
        if (module != nullptr) keep_.push_back(module);
        return module;
    }
    // Sets the initialise answers of a variant and empties its journal.
    void Script(const std::string& variant, std::vector<int> answers, const char* moreAnswer = "") {
        auto script = os::GetProc<void (*)(const int*, int, const char*)>(Fake(variant), "fake_bridge_script");
        ASSERT_NE(script, nullptr);
        script(answers.data(), static_cast<int>(answers.size()), moreAnswer);
    }
    std::string Journal(const std::string& variant) {
        auto journal = os::GetProc<const char* (*)()>(Fake(variant), "fake_bridge_journal");
        return journal != nullptr ? journal() : "";
    }
    bool Deliver(const std::string& variant, int channel, const Bytes& packet) {
        auto deliver = os::GetProc<bool (*)(int, const uint8_t*, int)>(Fake(variant), "fake_bridge_deliver");
        return deliver != nullptr && deliver(channel, packet.data(), static_cast<int>(packet.size()));
    }
    std::vector<Box> Boxes() {
        std::lock_guard lock(boxMutex_);
        return boxes_;
    }

    std::vector<std::string> requested_;

private:
    std::map<std::string, std::string> drivers_;
    std::vector<os::Module> keep_;
    std::mutex boxMutex_;
    std::vector<Box> boxes_;
};

inline constexpr uint32_t kWarningBoxStyle = os::kMbOk | os::kMbIconExclamation | os::kMbSetForeground;

}  // namespace transport::bridge_test
