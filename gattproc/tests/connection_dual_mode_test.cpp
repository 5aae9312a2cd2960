// Accepting the IUT's connection over BR/EDR or LE: the SDP records
// registered first over BR/EDR (none in the local database here, so each
// registration is refused and logged, in order), the clear-first of the
// first, and the connection taken on the transport chosen.
#include <functional>

#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_script.h"

namespace gptest {
namespace {

using Answer = PromptScript::Answer;

// The script rules match on the opening "{1007," and "{1002,", so a new number here needs the same
// change in those rules and in the connectedBy column.
const char* const kLePrompt = "{1007,%s,GATT}Please prepare IUT into a connectable mode.";
const char* const kBrEdrPrompt = "{1002,%s,GATT}Please initiate a GATT connection over BR/EDR to the VRO.";
const uint16_t kTwoServices[] = {0x1800, 0x180F};

struct DualModeRow {
    const char* name;
    bool forceBrEdr;
    // Brings both overloads under one signature: a row's lambda picks the single-UUID or the array
    // call and fixes its other arguments.
    std::function<int(GattTestHelper&, bool)> receive;  // (helper, forceBrEdr)
    int verdict;
    std::vector<std::string> refused;  // "Failed to register" lines, in order
    // Tied to the services the caller names: the row with count 0 still registers 0x180A yet
    // expects no clear.
    int clears;                        // records cleared before the first
    const char* connectedBy;           // the prompt answered by a connection, null: none shown
};

// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const DualModeRow& row, std::ostream* out) { *out << row.name; }

class ReceiveDualMode : public GattProcFixture, public ::testing::WithParamInterface<DualModeRow> {
protected:
    void TearDown() override {
        // The script was built on the base fixture's control_ and key_, so it goes before the base
        // tears down; left to the destructor it would outlive TearDown().
        script_.reset();
        GattProcFixture::TearDown();
    }
    std::unique_ptr<PromptScript> script_;
};

TEST_P(ReceiveDualMode, RegistersThenTakesTheConnection) {
    const DualModeRow& row = GetParam();
    // With this setting off, row.forceBrEdr alone decides the transport.
    context_->SetIutSetupAttOverBrEdr(false);
    script_ = std::make_unique<PromptScript>(*control_, key_);
    sim::SimPeerAction brEdr;
    brEdr.kind = sim::SimPeerActionKind::kConnectBrEdr;
    sim::SimPeerAction le;
    le.kind = sim::SimPeerActionKind::kConnectLe;
    // Both rules are in place for each row, so a wrongly chosen transport would connect too; the
    // check of seen[0] is what tells them apart.
    script_->On("{1002,", Answer::kNone, {brEdr});
    script_->On("{1007,", Answer::kNone, {le});

    EXPECT_EQ(row.receive(*helper_, row.forceBrEdr), row.verdict);

    std::vector<std::string> refused;
    // rfind from position 0 can match at the start only, which makes it a prefix test. The vectors
    // are compared whole, so an extra, missing or swapped line fails.
    for (const common::test::LogLine& line : common::test::LogLines())
        if (line.category == kvlog::kEngine && line.text.rfind("Failed to register", 0) == 0)
            refused.push_back(line.text);
    EXPECT_EQ(refused, row.refused);
    EXPECT_EQ(static_cast<int>(control_->Calls("SDAP_unregisterSDPRecordsSecurity").size()), row.clears);
    if (row.connectedBy == nullptr) {
        EXPECT_TRUE(script_->Seen().empty());
        EXPECT_TRUE(control_->Calls("HCI_leSetAdvertiseEnable").empty());
    } else {
        const std::vector<std::string> seen = script_->Seen();
        // Guards seen[0]; prompts after the first are not checked.
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen[0].find(row.connectedBy), std::string::npos);
    }
    EXPECT_TRUE(HasLine(kvlog::kExit, "ReceiveGattConnectDualMode"));
}

int OneUuid(GattTestHelper& h, uint16_t uuid, bool registered, bool force) {
    return h.ReceiveGattConnectDualMode(kLePrompt, kBrEdrPrompt, uuid, registered, force, true);
}

int Array(GattTestHelper& h, const uint16_t* uuids, int count, bool force) {
    return h.ReceiveGattConnectDualMode(kLePrompt, kBrEdrPrompt, uuids, count, false, force, true);
}

// Traced for Array: {0x1800, 0x180F} gives one clear, then refusals for 0x1800, 0x180F and the
// added 0x180A. A UUID of 0 registers nothing, not even 0x180A, and neither do the LE rows. A null
// array with count 2 ends INCONC before any prompt.
const DualModeRow kRows[] = {
    {"OneUuid", true, [](GattTestHelper& h, bool f) { return OneUuid(h, 0x180F, false, f); }, PASS,
     {"Failed to register 0x180F.", "Failed to register 0x180A."}, 1, "{1002,"},
    {"OneUuidZeroRegistersNothing", true, [](GattTestHelper& h, bool f) { return OneUuid(h, 0, false, f); }, PASS,
     {}, 0, "{1002,"},
    {"OneUuidRegistered", true, [](GattTestHelper& h, bool f) { return OneUuid(h, 0x180F, true, f); }, PASS, {}, 0,
     "{1002,"},
    {"OneUuidOverLe", false, [](GattTestHelper& h, bool f) { return OneUuid(h, 0x180F, false, f); }, PASS, {}, 0,
     "{1007,"},
    {"Array", true, [](GattTestHelper& h, bool f) { return Array(h, kTwoServices, 2, f); }, PASS,
     {"Failed to register 0x1800.", "Failed to register 0x180F.", "Failed to register 0x180A."}, 1, "{1002,"},
    {"ArrayCountZeroStillRegistersDeviceInformation", true,
     [](GattTestHelper& h, bool f) { return Array(h, kTwoServices, 0, f); }, PASS, {"Failed to register 0x180A."}, 0,
     "{1002,"},
    {"ArrayNullWithACount", true, [](GattTestHelper& h, bool f) { return Array(h, nullptr, 2, f); }, INCONC, {}, 0,
     nullptr},
    {"ArrayOverLe", false, [](GattTestHelper& h, bool f) { return Array(h, kTwoServices, 2, f); }, PASS, {}, 0,
     "{1007,"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReceiveDualMode, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DualModeRow>& info) { return info.param.name; });

// Without an operator the prompts are cancelled.
TEST_F(GattProcFixture, DualModeEntryLinesCarryTheArguments) {
    // Setting on, argument off: the entry line must show the argument as passed, 0, and not the
    // setting.
    context_->SetIutSetupAttOverBrEdr(true);
    EXPECT_EQ(helper_->ReceiveGattConnectDualMode(nullptr, nullptr, nullptr, 3, true, false, true), INCONC);
    EXPECT_TRUE(HasLine(kvlog::kEntry,
                        "ReceiveGattConnectDualMode, numberOfService = 3, registered = 1, forceBrEdr = 0"));
    EXPECT_EQ(helper_->ReceiveGattConnectDualMode(nullptr, nullptr, uint16_t{0}, true, true, true), INCONC);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "ReceiveGattConnectDualMode, forceBrEdr = 1"));
}

}  // namespace
}  // namespace gptest
