// The stack switches of the procedures that expect an error response, read
// from the call journal: set before the wait, cleared only after a PASS; a
// refused request or a time-out leaves the switch set for the postamble.
#include <functional>
#include <ostream>

#include "gattproc/tests/support/client_procedures_fixture.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

// Runs each error-expecting client procedure with an accepted, a refused and an unanswered
// request, and reads from the journal when its stack switch was set and cleared. A row names the
// request to script, the switch to watch, which of the two comes first, and a lambda that runs the
// procedure. The test scripts the outcome, invokes the row once, then compares the switch's
// recorded values with the verdict and the position of the first set with that of the request.
struct SwitchRow {
    const char* procedure;
    const char* request;  // the stack export the outcome is set on
    const char* setter;   // the switch's setter
    bool setBeforeRequest;  // else between the request and the wait
    std::function<int(GattTestHelper&)> invoke;
};

// googletest finds this overload through the row's namespace and prints the procedure name;
// otherwise a failure would show the struct as raw bytes.
void PrintTo(const SwitchRow& row, std::ostream* out) { *out << row.procedure; }

const uint8_t kUuid128[16] = {0x00, 0xA0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                              0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The lambdas keep the procedures' outputs in locals and drop them, since only the verdict and the
// journal count here. ReadByType is the one row that sets its switch after the request, and it
// uses a different switch.
const SwitchRow kRows[] = {
    {"PrimaryByUuid16", "ATT_cltfindByTypeValueReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         std::vector<GATT_HandleRange> ranges;
         return h.GattDiscoverPrimaryServiceByServiceUUID(0x1800, &ranges);
     }},
    {"PrimaryByUuid128", "ATT_cltfindByTypeValueReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         std::vector<GATT_HandleRange> ranges;
         return h.GattDiscoverPrimaryServiceByServiceUUID(kUuid128, &ranges);
     }},
    {"ReadError", "ATT_ReadReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         return h.GattReadError(0x0003, &out);
     }},
    {"ReadMultipleErrorOk", "ATT_cltReadMultipleReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         return h.GattReadMultiple({0x0003}, &out, true);
     }},
    {"ReadByType", "ATT_cltReadByTypeReq", "ATT_SetDisableAttributeNotFound", false,
     [](GattTestHelper& h) {
         std::vector<GATT_HandleValue> out;
         return h.GattReadByType(0x0001, 0x0003, 0x2A00, &out);
     }},
    {"WriteError", "ATT_cltWriteReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         const uint8_t value[2] = {1, 2};
         uint16_t result = 0;
         return h.GattWriteError(0x0003, 2, value, &result);
     }},
    {"WriteLongError", "ATT_cltPrepareWriteReq", "ATT_SetDisableErrorChecking", true,
     [](GattTestHelper& h) {
         const uint8_t value[4] = {1, 2, 3, 4};
         uint16_t prepare = 0, execute = 0;
         return h.GattWriteLongError(0x0003, 4, value, 1, &prepare, &execute);
     }},
};

enum class Outcome { kPass, kRefused, kTimedOut };

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kPass: return "Pass";
        case Outcome::kRefused: return "Refused";
        case Outcome::kTimedOut: return "TimedOut";
    }
    return "?";
}

// WithParamInterface adds the parameter to an existing fixture. The tuple has to match what
// Combine produces: row first, outcome second.
class SwitchOrder : public ClientFixture, public ::testing::WithParamInterface<std::tuple<SwitchRow, Outcome>> {};

TEST_P(SwitchOrder, ClearedOnlyAfterAPass) {
    const SwitchRow& row = std::get<0>(GetParam());
    const Outcome outcome = std::get<1>(GetParam());
    sim::PeerBuilder peer;
    // The service takes handle 0x0001, the characteristic 0x0002 and its value 0x0003, the handle
    // the read and write rows use.
    peer.Service(sim::Uuid16(0x1800))
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead | sim::gatt::kWrite, sim::Octets("Peer"),
                        sim::SimAccess::kOpen, sim::SimAccess::kOpen);  // 0x0002, 0x0003
    SetPeer(peer);
    helper_->GetAttTrace()->AddToHandleUUID16List(0x0003, 0x2A00);
    // Scripted on the row's own request: a refusal makes the export return 255, while a time-out
    // lets the request go out and withholds the answer.
    if (outcome == Outcome::kRefused) {
        ASSERT_TRUE(control_->SetResult(row.request, 255));
    }
    if (outcome == Outcome::kTimedOut) {
        ASSERT_TRUE(control_->SetDefaultAnswer(row.request, false));
    }

    const int verdict = row.invoke(*helper_);

    const std::vector<uint64_t> values = FirstArgs(row.setter);
    // ReadByType sets its switch only once the request is accepted, so a refusal leaves no setter
    // call. The early return is needed because the checks below require at least one.
    if (outcome == Outcome::kRefused && !row.setBeforeRequest) {
        // Set only for a request the stack took.
        EXPECT_NE(verdict, PASS);
        EXPECT_TRUE(values.empty());
        return;
    }
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 1u);
    if (outcome == Outcome::kPass) {
        EXPECT_EQ(verdict, PASS);
        // Each wait: 1 before it, 0 after its PASS.
        ASSERT_EQ(values.size() % 2, 0u);
        for (std::size_t i = 0; i < values.size(); i += 2) EXPECT_EQ(values[i + 1], 0u) << i;
        for (std::size_t i = 0; i < values.size(); i += 2) EXPECT_EQ(values[i], 1u) << i;
    } else {
        EXPECT_NE(verdict, PASS);
        // The last recorded value is 1: nothing cleared the switch after the failure.
        EXPECT_EQ(values.back(), 1u);
    }
    // The switch is set before the request goes out, or right after it.
    const std::vector<std::string> order = Calls("");
    // Both searches find the first occurrence, so a later set or a repeated request does not
    // affect the comparison. The setter is known to be present, as values was not empty.
    const auto set = std::find(order.begin(), order.end(), row.setter);
    const auto request = std::find(order.begin(), order.end(), row.request);
    ASSERT_NE(request, order.end());
    EXPECT_EQ(set < request, row.setBeforeRequest);
}

// Seven rows with three outcomes each give 21 tests.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchOrder,
    ::testing::Combine(::testing::ValuesIn(kRows),
                       ::testing::Values(Outcome::kPass, Outcome::kRefused, Outcome::kTimedOut)),
    [](const ::testing::TestParamInfo<SwitchOrder::ParamType>& info) {
        // Test names have to be unique and made of letters, digits and underscores, for example
        // ReadByType_Refused.
        return std::string(std::get<0>(info.param).procedure) + "_" + OutcomeName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace gptest
