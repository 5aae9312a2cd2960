// Test helpers of the ATT trace: records built field by field, the posted
// failures as the log shows them, a fixture without a stack and one over the
// simulated stack (its mode getters and its ATT queue).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/tests/value_text_support.h"

namespace valuetext_test {

namespace field = stack::att_field;

inline StackEventPtr Record(uint8_t op) { return StackEventPtr(AllocateStackEvent(kModuleAtt, op)); }

// A Read By Type (0x0A) or Read By Group Type (0x13) response: the type
// octets and a block of count, entry length and the entries.
inline StackEventPtr EntriesResponse(uint8_t op, const Octets& type, uint8_t count, uint8_t entryLength,
                                     const Octets& entries) {
    StackEventPtr event = Record(op);
    Octets block = {count, entryLength};
    block.insert(block.end(), entries.begin(), entries.end());
    event->SetBlock(field::kTypeUuid, type).SetU8(field::kTypeUuidLength, static_cast<uint8_t>(type.size()));
    event->SetBlock(field::kEntryBlock, block);
    return event;
}

// A read confirmation (0x11, 0x18, 0x1A).
inline StackEventPtr ReadConfirmation(uint8_t op, const Octets& value, uint16_t result = 0x0100,
                                      uint16_t lcid = 0x0040, uint16_t errorHandle = 0) {
    StackEventPtr event = Record(op);
    event->SetU16(field::kLcid, lcid)
        .SetU16(field::kReadValueLength, static_cast<uint16_t>(value.size()))
        .SetBlock(field::kReadValue, value)
        .SetU16(field::kReadResult, result)
        .SetU16(field::kReadErrorHandle, errorHandle);
    return event;
}

// The texts the trace posted, in order ("Error: <text>" lines).
inline std::vector<std::string> PostedTexts() {
    std::vector<std::string> texts;
    for (const common::test::LogLine& line : common::test::LogLines())
        if (line.category == kvlog::kEngine && line.level == kvlog::kError && line.text.rfind("Error: ", 0) == 0)
            texts.push_back(line.text.substr(7));
    return texts;
}

// The trace lines (level 8) that begin "ATT ", escaped.
inline std::vector<std::string> TraceLines(int category = kvlog::kEngine) {
    std::vector<std::string> lines;
    for (const common::test::LogLine& line : common::test::LogLines())
        if (line.category == category && line.level == kvlog::kDetail && line.text.rfind("ATT ", 0) == 0)
            lines.push_back(Escaped(line.text));
    return lines;
}

inline bool HasLine(int category, int level, const std::string& text) {
    return common::test::HasLogLine(category, level, text);
}

// No stack bound: posts are refused ("att_buffer.Write failed."). Every
// record a test makes is released by the end of the test.
class TraceTest : public ValueTextTest {
protected:
    void SetUp() override {
        CStackInterface::Release();
        ValueTextTest::SetUp();
        live_ = LiveStackEvents();
        formatter = AttTraceFormatter::GetInstance(std::string("trace-") +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        ValueTextTest::TearDown();
        EXPECT_EQ(LiveStackEvents(), live_);
    }
    long live_ = 0;
};

// The simulated stack bound: its mode getters and its ATT queue.
class StackTraceTest : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        common::test::MapStack(0, "*", "sim_stack.so");
        module_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(module_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(module_);
        control_->Reset();
        ASSERT_TRUE(CStackInterface::GetInstance(formatter->Name())->SelectStack(0, ""));
    }
    void TearDown() override {
        if (control_) control_->Reset();
        control_.reset();
        CStackInterface::Release();
        if (module_ != nullptr) os::FreeLibrary(module_);
        common::test::ClearStackMappings();
        TraceTest::TearDown();
    }
    void SetMode(const char* getter, bool on) { ASSERT_TRUE(control_->SetState(getter, on ? 1 : 0)); }
    // The error texts queued in the stack's ATT queue, oldest first (taken).
    std::vector<std::string> QueuedErrors() {
        std::vector<std::string> texts;
        CStackInterface* stack = CStackInterface::GetInstance(formatter->Name());
        StackEvent* event = nullptr;
        while (stack->ATT_ReadBuffer(&event) != 0 && event != nullptr) {
            EXPECT_EQ(event->module(), kModuleAtt);
            EXPECT_EQ(event->opCode(), 0xFF);
            texts.emplace_back(event->Text() != nullptr ? event->Text() : "");
            ReleaseStackEvent(event);
            event = nullptr;
        }
        return texts;
    }

    os::Module module_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
};

}  // namespace valuetext_test
