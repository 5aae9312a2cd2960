// The fixture of the procedure tests: the simulated stack mapped for the
// binding and selected for a key of the test's own (its wait pairs in the
// handler's slots), the GATT test helper of that key with a 300 ms time
// guard (the PIXIT stored, the context set), system time running faster,
// log and output lines captured, the state folder a temporary one. After the
// test no stack record and no procedure record may be left alive.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/state_files.h"
#include "events/wait_primitive.h"
#include "gattproc/chci_handler.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/common/format_std_string.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/sim_stack_records.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/ts_parameter_handler.h"
#include "stack/stack_records.h"

namespace gptest {

inline constexpr int kTimeGuardMs = 300;
inline constexpr uint32_t kClockSpeed = 5;

// A test-unique key: the suite and test names (parameterised names made safe).
inline std::string UniqueKey() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string key = std::string("gp-") + info->test_suite_name() + "-" + info->name();
    std::replace(key.begin(), key.end(), '/', '-');
    return key;
}

inline bool HasOutputLine(const std::string& text) {
    const std::vector<std::string> lines = common::test::OutputLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline bool HasLine(int level, const std::string& text) {
    return common::test::HasLogLine(kvlog::kEngine, level, text);
}

// The captured category-52 lines containing the fragment.
inline int CountLinesContaining(const std::string& fragment) {
    int count = 0;
    for (const common::test::LogLine& line : common::test::LogLines())
        count += line.category == kvlog::kEngine && line.text.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

class GattProcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        CErrorHandler::GetInstance()->CleanAtExit();
        // No parameter of an earlier test (or of an earlier round of this
        // one, which has the same key) reaches this one.
        CTSParameterHandler::DeleteAll();
        events::test::SetWaitPrimitive(nullptr);
        os::clock::SetSpeed(kClockSpeed);
        stackModule_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(stackModule_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stackModule_);
        ASSERT_TRUE(control_->valid());
        control_->Reset();
        common::test::MapStack(0, "*", "sim_stack.so");
        key_ = UniqueKey();
        ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
        handler_ = TestCaseHandler::GetInstance(key_);
        handler_->SetHandleArrays(key_);
        Pixit("TSPX_time_guard", "INTEGER", std::to_string(kTimeGuardMs));
        helper_ = GattTestHelper::GetInstance(key_);
        context_ = helper_->GetContext();
        context_->SetTimeGuard(kTimeGuardMs);
        chci_ = helper_->GetChci();

        std::string pattern = (std::filesystem::temp_directory_path() / "kv_gattproc_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        stateFolder_ = pattern;
        events::test::SetStateFolder(stateFolder_.string() + "/");

        control_->ClearJournal();
        common::test::ClearCaptured();
        liveEvents_ = LiveStackEvents();
        liveRecords_ = gattproc::ProcedureStep::LiveRecords();
    }
    void TearDown() override {
        EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_) << "procedure records left alive";
        events::test::SetStateFolder(std::nullopt);
        std::error_code error;
        std::filesystem::remove_all(stateFolder_, error);
        // The stack's reaction templates and unread records go with the reset.
        control_->Reset();
        EXPECT_EQ(LiveStackEvents(), liveEvents_) << "stack records left alive";
        CErrorHandler::GetInstance()->CleanAtExit();
        control_.reset();
        os::clock::SetSpeed(1);
        if (stackModule_ != nullptr) os::FreeLibrary(stackModule_);
    }

    void Pixit(const std::string& name, const std::string& type, const std::string& value) {
        CTSParameterHandler::StoreParameter(key_, name, type, value);
    }

    // The wait's queue reads and the dispatchers' text tables, left out of Calls.
    static bool IsPlumbing(const std::string& name) {
        auto endsWith = [&](const char* tail) {
            const std::size_t n = std::char_traits<char>::length(tail);
            return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
        };
        return endsWith("ReadBuffer") || endsWith("WriteBuffer") || endsWith("HandleArray") ||
               name.compare(0, 7, "HCI_Str") == 0;
    }
    // The names of the journal's calls whose name begins with the prefix, in
    // order (queue reads and text tables left out).
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const sim::SimCall& call : control_->Journal())
            if (call.name.compare(0, prefix.size(), prefix) == 0 && !IsPlumbing(call.name)) names.push_back(call.name);
        return names;
    }
    // The octets of argument index of the only (or the n-th) call of the export.
    std::vector<uint8_t> ArgOctets(const std::string& name, std::size_t index, std::size_t nth = 0) const {
        const std::vector<sim::SimCall> calls = control_->Calls(name);
        if (nth >= calls.size() || index >= calls[nth].args.size() || !calls[nth].args[index].octets) return {};
        return *calls[nth].args[index].octets;
    }
    uint64_t ArgValue(const std::string& name, std::size_t index, std::size_t nth = 0) const {
        const std::vector<sim::SimCall> calls = control_->Calls(name);
        if (nth >= calls.size() || index >= calls[nth].args.size()) return ~uint64_t{0};
        return calls[nth].args[index].value;
    }
    std::string ArgText(const std::string& name, std::size_t index, std::size_t nth = 0) const {
        const std::vector<sim::SimCall> calls = control_->Calls(name);
        if (nth >= calls.size() || index >= calls[nth].args.size() || !calls[nth].args[index].text) return "<none>";
        return *calls[nth].args[index].text;
    }

    void WriteStateFile(const std::string& name, const std::string& text) {
        std::ofstream file(stateFolder_ / name, std::ios::binary | std::ios::trunc);
        file << text;
    }

    // The controller's address (octet 0 lowest).
    void SetControllerAddress(const uint8_t (&address)[6]) {
        uint64_t value = 0;
        for (int i = 5; i >= 0; --i) value = (value << 8) | address[i];
        control_->SetState(sim::kStateBdAddr, static_cast<int64_t>(value));
    }

    os::Module stackModule_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
    std::string key_;
    TestCaseHandler* handler_ = nullptr;
    GattTestHelper* helper_ = nullptr;
    BasicPixitContext* context_ = nullptr;
    ChciHandler* chci_ = nullptr;
    std::filesystem::path stateFolder_;
    long liveEvents_ = 0;
    long liveRecords_ = 0;
};

// The IUT address most procedure tests give the test context.
inline constexpr uint8_t kIutAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// The base fixture with kIutAddress in the test context once it is set up.
template <typename Base>
class WithIutAddress : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        this->context_->SetBdAddrIut(kIutAddress);
    }
};

}  // namespace gptest
