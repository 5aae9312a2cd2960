// The procedure pattern, one table of procedures under four outcomes of
// their request: answered, refused (255), answer dropped, an error record.
// Rows are procedures built on the procedure step and the controller's HCI
// step; procedures of later areas add their rows here.
#include <functional>
#include <ostream>

#include "gattproc/tests/support/gattproc_fixture.h"
#include "platform/stack/sim_peer_builder.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

using Invoke = std::function<int(GattTestHelper&)>;

// One procedure and what it should show under each outcome. The test reads the flags literally: a
// row with waitsAfterRefusal must end a refused request in TIME_OUT, and one without it must
// return NONE with no wait at all.
struct PatternRow {
    const char* procedure;
    const char* request;          // the stack export
    uint8_t module;               // awaited module and op code
    uint8_t opCode;
    const char* successText;      // null: no success line
    bool waitsAfterRefusal;
    bool logsRefusal;             // "Stack Failed <export>" on a refusal
    Invoke invoke;
    bool needsPeer = false;       // answered by the peer's server (a small database)
};

// GoogleTest finds this overload by the argument's type and uses it to print a parameter, which
// then shows as the procedure's name instead of raw bytes.
void PrintTo(const PatternRow& row, std::ostream* out) { *out << row.procedure; }

const uint8_t kPeer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// Only the first six octets are given; the language sets the other 234 to zero.
const uint8_t kEir[240] = {0x05, 0x09, 'T', 'E', 'S', 'T'};

// Procedures of the step's own shape, as the areas write them.
int ExchangeMtu(GattTestHelper& helper) {
    // The entry text is formatted before the step gets it, so 100 appears as 0x0064.
    gattproc::ProcedureStep step(helper, "GattExchangeMTU", formatStdString("GattExchangeMTU, mtu size = 0x%.4X", 100));
    // A refused request leaves here with the step's verdict, still NONE because nothing was
    // awaited. The expectation is added only after the request was accepted, and the wait comes
    // last because it works on the expectations added so far.
    if (!KV_STEP_REQUEST(step, ATT_cltExchangeMtuReq, 100)) return step.verdict();
    step.Expect(kModuleAtt, stack::att_op::kExchangeMtuCfm);
    return step.Wait("Exchange MTU Request completed successfully.");
}

int ConnectBrEdr(GattTestHelper& helper) {
    gattproc::ProcedureStep step(helper, "AttConnectBrEdr");
    // Takes the same path as ExchangeMtu: on a refusal it returns at once, with no wait.
    if (!KV_STEP_REQUEST(step, ATT_ConnectBrEdrReq, kPeer)) return step.verdict();
    step.Expect(kModuleAtt, stack::att_op::kConnectBrEdrCfm);
    return step.Wait("ATT connection over BR/EDR completed successfully.");
}

// The counterpart of the two procedures above. With waitAfterRefusal set, a refused request is
// logged and control still goes on to Expect and Wait, so the verdict becomes TIME_OUT when no
// answer arrives.
int WriteWaitingAfterRefusal(GattTestHelper& helper) {
    gattproc::StepOptions options;
    options.waitAfterRefusal = true;
    // Puts the verdict into the exit line, which VerdictExitLineCarriesTheVerdict checks below.
    options.exit = gattproc::StepOptions::Exit::kNameAndVerdict;
    gattproc::ProcedureStep step(helper, "WriteRequest", "", options);
    const uint8_t value[2] = {0x01, 0x00};
    uint16_t result = 0;
    if (!KV_STEP_REQUEST(step, ATT_cltWriteReq, 0x0010, 2, value, "write")) return step.verdict();
    // Passing result lets the wait store the write's outcome there; the verdict is returned
    // separately.
    step.Expect(kModuleAtt, stack::att_op::kCltWriteCfm, &result);
    return step.Wait("Write Request completed successfully.");
}

// The client procedures' buffers (what they hold is checked beside the procedures).
std::vector<GATT_HandleRange> g_ranges;
// At namespace scope these can be used by the lambdas in kRows without a capture. Nothing here
// clears them between tests, so a row should not count on finding one empty.
std::vector<GATT_HandleValue> g_handleValues;
std::vector<GATT_HandleUuid> g_handleUuids;
std::vector<GATT_GroupHandleValue> g_groups;
// Serves two purposes: the 128-bit service UUID of one discovery row, and the source of the one or
// four octets that the write rows send.
const uint8_t kUuid128[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                              0x00, 0x10, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};

// Starts from an all-zero structure, then sets the format together with the 16-bit member, so no
// part of the UUID is left indeterminate.
AttUuid Uuid16Value(uint16_t value) {
    AttUuid uuid{};
    uuid.format = kUuidFormat16;
    uuid.gatt_uuid16.uuid16 = value;
    return uuid;
}

// Each row runs once per outcome, so one new row adds four tests. The procedure name becomes part
// of the test name and must be unique, made of letters, digits or underscores. The named request
// must be issued exactly once under every outcome; a procedure that repeats it to continue would
// fail the call count. Rows that read or write the peer's attributes end in true to get the small
// database.
const PatternRow kRows[] = {
    {"ExchangeMtu", "ATT_cltExchangeMtuReq", kModuleAtt, 0x04, "Exchange MTU Request completed successfully.", false,
     true, ExchangeMtu},
    {"ConnectBrEdr", "ATT_ConnectBrEdrReq", kModuleAtt, 0x3C, "ATT connection over BR/EDR completed successfully.",
     false, true, ConnectBrEdr},
    {"WriteWaitingAfterRefusal", "ATT_cltWriteReq", kModuleAtt, 0x16, "Write Request completed successfully.", true,
     true, WriteWaitingAfterRefusal},
    {"WriteInquiryMode", "HCI_writeInquiryMode", kModuleHci, 0x3B, nullptr, true, false,
     [](GattTestHelper& h) { return h.GetChci()->WriteInquiryMode(2); }},
    {"WriteEIRbuffer", "HCI_writeExtendedInquiryRespnse", kModuleHci, 0x4E, nullptr, true, false,
     [](GattTestHelper& h) { return h.GetChci()->WriteEIRbuffer(kEir); }},
    {"ReadLocalSupportedCommands", "HCI_readLocalSupportedCommands", kModuleHci, 0x92, nullptr, true, false,
     [](GattTestHelper& h) {
         // Sized for the 64 octets of the HCI supported commands field. The local array lasts
         // until the procedure has finished waiting.
         uint8_t out[64] = {};
         return h.GetChci()->ReadLocalSupportedCommands(out);
     }},
    {"SetReservedLtAddr", "HCI_setReservedLT_ADDR", kModuleHci, 0x90, nullptr, true, false,
     [](GattTestHelper& h) { return h.GetChci()->SetReservedLtAddr(1); }},
    {"SetCSB", "HCI_setCSBdataEx", kModuleHci, 0x94, nullptr, true, false,
     [](GattTestHelper& h) { return h.GetChci()->SetCSB(true, 7, 0x0008, 0x0050, 0x0060, 0x2000); }},
    // Discovery.
    {"PrimaryByUuid16", "ATT_cltfindByTypeValueReq", kModuleAtt, 0x09,
     "Discover Primary Service by Service UUID Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattDiscoverPrimaryServiceByServiceUUID(0x1800, &g_ranges); }, true},
    {"PrimaryByUuid128", "ATT_cltfindByTypeValueReq", kModuleAtt, 0x09,
     "Discover Primary Service by Service UUID Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattDiscoverPrimaryServiceByServiceUUID(kUuid128, &g_ranges); }, true},
    {"SecondaryByUuid", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C,
     "Discover Secondary Service by Service UUID Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattDiscoverSecondaryServiceByServiceUUID(0x180F, &g_ranges); }, true},
    {"FindIncludedServices", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C,
     "Find Included Services Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattFindIncludedServices(0x0001, 0xFFFF, &g_handleValues); }, true},
    {"AllCharacteristics", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C,
     "Discover All Characteristics of Service Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattDiscoverAllCharacteristicsOfService(0x0001, 0xFFFF, &g_handleValues); }, true},
    {"CharacteristicsByUuid", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C,
     "Discover Characteristics by UUID Request completed successfully.", false, true,
     [](GattTestHelper& h) {
         // The procedure takes the UUID by address, so it needs a named local that lives through
         // the call.
         const AttUuid uuid = Uuid16Value(0x2A00);
         return h.GattDiscoverCharacteristicsByUUID(0x0001, 0xFFFF, &uuid, &g_handleValues);
     }, true},
    {"Descriptors", "ATT_cltFindInfoReq", kModuleAtt, 0x0F,
     "Discover All Characteristic Discriptors Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.GattDiscoverAllCharacteristicDescriptors(0x0001, 0xFFFF, &g_handleUuids); }, true},
    {"AllPrimaryServices", "ATT_cltReadByGroupTypeReq", kModuleAtt, 0x14,
     "Discover All Primary Services Request completed successfully.", false, true,
     [](GattTestHelper& h) { return h.discoverAllPrimaryServices(Uuid16Value(0x2800), &g_groups); }, true},
    // Link operations: the request's result is not examined, the wait follows.
    {"EnableScan", "HCI_leSetScanEnable", kModuleHci, 0x6D, nullptr, true, false,
     [](GattTestHelper& h) { return h.EnableScan(false); }},
    {"EnableAdvertising", "HCI_leSetAdvertiseEnable", kModuleHci, 0x72, nullptr, true, false,
     [](GattTestHelper& h) { return h.EnableAdvertising(true); }},
    {"SendConnectionRequest", "ATT_ConnectReq", kModuleAtt, 0x02, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendConnectionRequest(); }},
    {"SendHciLeSetAdvertisingParameters", "HCI_leSetAdvertisingParameters", kModuleHci, 0x6F, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendHciLeSetAdvertisingParameters(); }},
    {"SendHciLeSetAdvertisingData", "HCI_leSetAdvertisingData", kModuleHci, 0x70, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendHciLeSetAdvertisingData(3, kEir); }},
    {"SendHciLeConnectionUpdateReq", "HCI_leConnectionUpdate", kModuleHci, 0x52, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendHciLeConnectionUpdateReq(6, 12, 0, 300); }},
    {"SendHciDisconnectReq", "HCI_disconnect", kModuleHci, 0x05, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendHciDisconnectReq(0x13); }},
    {"SetScanResponseData", "HCI_leSetScanResponseData", kModuleHci, 0x71, nullptr, true, false,
     [](GattTestHelper& h) {
         // Three octets are filled at the front and octet 31 is set to the same count, 3; the 28
         // in between stay zero.
         uint8_t record[32] = {0x02, 0x08, 'K'};
         record[31] = 3;
         return h.SetScanResponseData(record);
     }},
    {"SendL2capConnectionUpdateReq", "L2CA_l2capLeConnectionUpdateReq", kModuleL2cap, 0x18, nullptr, true, false,
     [](GattTestHelper& h) { return h.SendL2capConnectionUpdateReq(6, 12, 0, 300); }},
    // ATT channel retrieval: a refusal is logged and waited past.
    {"AttemptToConnect", "ATT_ConnectReq", kModuleAtt, 0x02, nullptr, true, true,
     [](GattTestHelper& h) { return h.AttemptToConnectVerdict(); }},
    {"RetrieveAttLcid", "ATT_ConnectReq", kModuleAtt, 0x02, nullptr, true, true,
     [](GattTestHelper& h) { return h.RetrieveAttLcidVerdict(); }},
    // Reads (the success lines of the blob and long reads carry a size: checked beside them).
    {"Read", "ATT_ReadReq", kModuleAtt, 0x11, "Read Request completed successfully.", true, true,
     [](GattTestHelper& h) {
         // A fresh output value for each call, so nothing from an earlier outcome can be left in
         // it. Handle 0x0003 is the "Peer" value of the test's database.
         GATT_OctValue out;
         return h.GattRead(0x0003, &out);
     }, true},
    {"ReadError", "ATT_ReadReq", kModuleAtt, 0x11, "Read Request completed successfully.", true, true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         // Despite its name, this row reads a readable handle and expects the same success line,
         // wait and logging as the plain read.
         return h.GattReadError(0x0003, &out);
     }, true},
    {"ReadMultiple", "ATT_cltReadMultipleReq", kModuleAtt, 0x1A, "Read Multiple Request completed successfully.",
     false, true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         // Names both values of the small database, the higher handle first. A refusal ends this
         // procedure at once, unlike the two single reads above.
         return h.GattReadMultiple({0x0005, 0x0003}, &out, false);
     }, true},
    {"ReadCharacteristicValueByUuid", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C,
     "Read Characteristic Value by UUID Request completed successfully.", false, true,
     [](GattTestHelper& h) {
         const AttUuid uuid = Uuid16Value(0x2A00);
         return h.GattReadCharacteristicValueByUUID(0x0001, 0xFFFF, &uuid, &g_handleValues, nullptr);
     }, true},
    {"ReadByType", "ATT_cltReadByTypeReq", kModuleAtt, 0x0C, "Read By Type Request completed successfully.", false,
     true, [](GattTestHelper& h) { return h.GattReadByType(0x0001, 0x0003, 0x2A00, &g_handleValues); }, true},
    {"ReadBlob", "ATT_cltReadBlobReq", kModuleAtt, 0x18, nullptr, false, true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         return h.GattReadBlob(0x0003, 0, &out);
     }, true},
    {"ReadLong", "ATT_cltReadBlobReq", kModuleAtt, 0x18, nullptr, false, true,
     [](GattTestHelper& h) {
         GATT_OctValue out;
         // The value has 4 octets, while a blob response can carry 22 even at the smallest MTU of
         // 23. The first response is therefore short, which ends a long read after one request, as
         // the call count demands.
         return h.GattReadLongCharacteristicValue(0x0003, 0, &out);
     }, true},
    // Writes.
    {"WriteRequest", "ATT_cltWriteReq", kModuleAtt, 0x16, "Write Request completed successfully.", false, true,
     [](GattTestHelper& h) {
         uint16_t result = 0;
         // Sends a single octet to 0x0003, which the test's database declares writable with open
         // access.
         return h.GattWriteRequest(0x0003, 1, kUuid128, &result);
     }, true},
    {"WriteError", "ATT_cltWriteReq", kModuleAtt, 0x16, "Write Request completed successfully.", false, true,
     [](GattTestHelper& h) {
         uint16_t result = 0;
         return h.GattWriteError(0x0003, 1, kUuid128, &result);
     }, true},
    {"PrepareWrite", "ATT_cltPrepareWriteReq", kModuleAtt, 0x1C, "Prepare Write Value completed successfully.",
     false, true,
     [](GattTestHelper& h) {
         uint16_t result = 0;
         // Queues four octets from offset 0, which fit in one prepare request.
         return h.GattPrepareWrite(0x0003, 4, kUuid128, &result, 0);
     }, true},
    {"ExecuteWrite", "ATT_cltExecuteWriteReq", kModuleAtt, 0x1E, "Execute Write completed successfully.", false,
     true,
     [](GattTestHelper& h) {
         uint16_t result = 0;
         // Runs without a prepare before it, so the row covers the execute request alone.
         return h.GattExecuteWrite(0x0003, 0, &result);
     }, true},
    {"WriteLong", "ATT_cltPrepareWriteReq", kModuleAtt, 0x1C, nullptr, false, true,
     [](GattTestHelper& h) { return h.GattWriteLongCharacteristicValue(0x0003, 4, kUuid128, nullptr, nullptr); },
     true},
    {"WriteLongError", "ATT_cltPrepareWriteReq", kModuleAtt, 0x1C, nullptr, false, true,
     [](GattTestHelper& h) {
         // Four octets fit in one prepare request, which carries up to 18 at an MTU of 23. The
         // prepare is therefore issued once, and it is the request this row counts and disturbs,
         // not the execute.
         uint16_t prepare = 0, execute = 0;
         return h.GattWriteLongError(0x0003, 4, kUuid128, 1, &prepare, &execute);
     }, true},
    // Connection set-up and release, addresses.
    {"GattExchangeMTU", "ATT_cltExchangeMtuReq", kModuleAtt, 0x04, "Exchange MTU Request completed successfully.",
     false, true, [](GattTestHelper& h) { return h.GattExchangeMTU(0x0040); }},
    {"GattConnectBrEdr", "ATT_ConnectBrEdrReq", kModuleAtt, 0x3C, "BR/EDR Connection setup successfully.", true,
     false, [](GattTestHelper& h) { return h.GattConnectBrEdr(nullptr, nullptr); }},
    {"GattConnectDualModeForced", "ATT_ConnectBrEdrReq", kModuleAtt, 0x3C, "BR/EDR Connection setup successfully.",
     true, false, [](GattTestHelper& h) { return h.GattConnectDualMode(nullptr, nullptr, nullptr, true, nullptr); }},
    {"GattDisconnect", "ATT_disconnectReq", kModuleAtt, 0x06, "Connection terminated successfully.", true, true,
     [](GattTestHelper& h) {
         // The row runs no connection procedure first, so it supplies the channel itself: 4 is the
         // fixed L2CAP channel of ATT over LE. It must be set before GattDisconnect is called.
         CStackInterface::GetInstance(h.GetName())->ATT_SetAtt_lcid(4);
         return h.GattDisconnect(false);
     }},
    {"deleteStoredLinkKey", "HCI_deleteStoredLinkKey", kModuleHci, 0x76, nullptr, true, false,
     [](GattTestHelper& h) { return h.deleteStoredLinkKey(kPeer); }},
    {"generateStaticRandomAddress", "HCI_leRandom", kModuleHci, 0x78, nullptr, true, false,
     [](GattTestHelper& h) {
         uint8_t address[6] = {};
         return h.generateStaticRandomAddress(address);
     }},
    {"SetNonResolvablePrivateRandomAddress", "HCI_leSetRandomAddress", kModuleHci, 0x79, nullptr, true, false,
     [](GattTestHelper& h) {
         uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
         return h.SetNonResolvablePrivateRandomAddress(address);
     }},
};

// The four ways a request can go. A new value needs an entry in OutcomeName, in both switches of
// the test and in the suite's Values list.
enum class Outcome { kAnswered, kRefused, kAnswerOff, kErrorRecord };

// The text becomes the second half of each test name, so it has to stay within letters, digits and
// underscores.
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kAnswered: return "Answered";
        case Outcome::kRefused: return "Refused";
        case Outcome::kAnswerOff: return "AnswerOff";
        case Outcome::kErrorRecord: return "ErrorRecord";
    }
    // Reached only for a value outside the enumeration. Leaving out a default case lets a compiler
    // warn when a new outcome has no name.
    return "?";
}

// Joins the fixture's simulated stack and log helpers with a parameter made of one row and one
// outcome.
class ProcedurePattern : public GattProcFixture,
                         public ::testing::WithParamInterface<std::tuple<PatternRow, Outcome>> {};

// Prepares the stack for the outcome, runs the procedure once, then works out the expected
// verdict, wait and lines from the row's flags. Procedures thus differ only in their table data,
// and no outcome needs a test of its own.
TEST_P(ProcedurePattern, OutcomeReachesTheVerdictAndTheLines) {
    const PatternRow& row = std::get<0>(GetParam());
    const Outcome outcome = std::get<1>(GetParam());
    // Must stay the same text as the literal in the error record below, since the output window is
    // searched for it.
    const std::string errorText = "peer sent garbage";
    if (row.needsPeer) {
        sim::PeerBuilder peer;
        peer.Service(sim::Uuid16(0x1800))
            .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead | sim::gatt::kWrite, sim::Octets("Peer"),
                            sim::SimAccess::kOpen, sim::SimAccess::kOpen)  // 0x0002, 0x0003
            .Characteristic(sim::Uuid16(0x2A19), sim::gatt::kRead, {0x64});  // 0x0004, 0x0005
        // Installed before the procedure runs, because these rows are answered from it. The
        // handles in the row lambdas, 0x0003 and 0x0005, depend on the order of declarations here,
        // so inserting an attribute would shift them.
        ASSERT_TRUE(control_->SetPeerDatabase(peer.Build())) << control_->LastError();
        // The trace describes the value by the type its declaration gave.
        AttTraceFormatter::GetInstance(key_)->AddToHandleUUID16List(0x0003, 0x2A00);
        AttTraceFormatter::GetInstance(key_)->AddToHandleUUID16List(0x0005, 0x2A19);
    }
    // The behaviour is attached to the row's own request and has to be in place before invoke. An
    // answered request needs no change, as the simulated stack replies by default.
    switch (outcome) {
        case Outcome::kAnswered: break;
        case Outcome::kRefused: ASSERT_TRUE(control_->SetResult(row.request, 255)); break;
        case Outcome::kAnswerOff: ASSERT_TRUE(control_->SetDefaultAnswer(row.request, false)); break;
        case Outcome::kErrorRecord:
            // The record is tied to the request, so it arrives when the procedure issues it and
            // ends the wait as INCONC instead of running into the timeout.
            ASSERT_TRUE(control_->React(row.request, {sim::records::Error(kModuleAtt, "peer sent garbage")}, 0, true));
            break;
    }

    const int verdict = row.invoke(*helper_);

    // Holds for the refused and unanswered outcomes too: a procedure must not retry its request.
    ASSERT_EQ(control_->Calls(row.request).size(), 1u);
    const std::string stackFailed = std::string("Stack Failed ") + row.request;
    // Whether the procedure waited cannot be seen from its return value, so it is read from the
    // log line of the wait.
    const bool waited = CountLinesContaining("waitForMessage()") > 0;
    int expected = PASS;
    switch (outcome) {
        case Outcome::kAnswered: expected = PASS; break;
        // For example, Refused gives NONE for ExchangeMtu, which returns before waiting, and
        // TIME_OUT for WriteInquiryMode, which waits for an answer that never comes.
        case Outcome::kRefused: expected = row.waitsAfterRefusal ? TIME_OUT : NONE; break;
        case Outcome::kAnswerOff: expected = TIME_OUT; break;
        case Outcome::kErrorRecord: expected = INCONC; break;
    }
    EXPECT_EQ(verdict, expected);
    // Compares both ways, so a "Stack Failed" line under another outcome, or from a row that
    // should not log it, is also a failure.
    EXPECT_EQ(HasLine(kvlog::kDetail, stackFailed), outcome == Outcome::kRefused && row.logsRefusal);
    // Only a refused row without waitsAfterRefusal may skip the wait.
    EXPECT_EQ(waited, outcome != Outcome::kRefused || row.waitsAfterRefusal);
    if (row.successText != nullptr) {
        // Also requires that the success line is absent whenever the request was not answered. A
        // row with null is not checked for lines.
        EXPECT_EQ(HasOutputLine(row.successText), outcome == Outcome::kAnswered);
    }
    if (outcome == Outcome::kErrorRecord) {
        EXPECT_TRUE(HasOutputLine(errorText));
    }
    // The count is back at the fixture's starting value, so the step has deleted its expected
    // records on every path, including the early return.
    EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProcedurePattern,
    ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(Outcome::kAnswered, Outcome::kRefused,
                                                                     Outcome::kAnswerOff, Outcome::kErrorRecord)),
    [](const ::testing::TestParamInfo<ProcedurePattern::ParamType>& info) {
        // Gives names such as ExchangeMtu_Refused, which also let a single procedure or outcome be
        // picked with a test filter.
        return std::string(std::get<0>(info.param).procedure) + "_" + OutcomeName(std::get<1>(info.param));
    });

// The step's own shape: lines around it, the first record at the head, an
// output line the host refuses.
TEST_F(GattProcFixture, StepWritesEntryAndExitAndKeepsRecordOrder) {
    {
        // The inner block matters: the exit line is written when the step is destroyed, so it can
        // be looked for only after the closing brace.
        gattproc::ProcedureStep step(*helper_, "Probe", "Probe, value = 0x0001");
        ExpectedEvent* first = step.Expect(kModuleAtt, 0x02);
        // The last arguments set the expected handle and a data tag that differs from the op code.
        // The first record passes no tag and gets its op code, 0x02, instead.
        ExpectedEvent* second = step.Expect(kModuleHci, 0x50, nullptr, 0x0021, 0x51);
        ASSERT_EQ(step.list()->GetCount(), 2);
        // Records are appended, so the head is the one expected first, whatever is added later.
        EXPECT_EQ(step.list()->GetHead(), first);
        EXPECT_EQ(second->dataTag, 0x51);
        EXPECT_EQ(second->expectedHandle, 0x0021);
        EXPECT_EQ(first->dataTag, 0x02);
        // Adding expectations leaves the verdict alone; it changes only through a wait.
        EXPECT_EQ(step.verdict(), NONE);
        EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_ + 2);
    }
    EXPECT_TRUE(HasLine(kvlog::kEntry, "Probe, value = 0x0001"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "Probe"));
}

TEST_F(GattProcFixture, StepTextIsNeverAFormat) {
    {
        gattproc::StepOptions options;
        options.exit = gattproc::StepOptions::Exit::kOwnText;
        options.exitText = "done %s %d";
        // Text with conversion marks goes in as entry line, exit line and output line. If one were
        // used as a printf format, %s and %n would take arguments that were not passed, which is
        // undefined behaviour, so the marks must come out unchanged.
        gattproc::ProcedureStep step(*helper_, "Probe", "name from the peer: %s%n", options);
        // Called on the class rather than the object: an output line belongs to no particular
        // step.
        gattproc::ProcedureStep::OutputLine("Fail: %s %x");
    }
    EXPECT_TRUE(HasLine(kvlog::kEntry, "name from the peer: %s%n"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "done %s %d"));
    EXPECT_TRUE(HasOutputLine("Fail: %s %x"));
}

TEST_F(GattProcFixture, RefusedOutputLineIsLoggedAndPassStays) {
    // Makes the output window reject lines. The success line then fails to appear, but that is a
    // display failure, so it is logged as an error and the verdict earned by the answer stays.
    common::test::SetOutputWindowResult(false);
    EXPECT_EQ(ExchangeMtu(*helper_), PASS);
    EXPECT_TRUE(HasLine(kvlog::kError, "SendLogToOutputWindow failed."));
}

TEST_F(GattProcFixture, VerdictExitLineCarriesTheVerdict) {
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltWriteReq", false));
    EXPECT_EQ(WriteWaitingAfterRefusal(*helper_), TIME_OUT);
    // The 4 is the numeric value of TIME_OUT, the verdict returned on the line before.
    EXPECT_TRUE(HasLine(kvlog::kExit, "WriteRequest Verdict = 4"));
}

// The lines a step writes under its options: none for a quiet step, the
// entry alone when a path leaves without its exit line, and both in the
// category the options name.
TEST_F(GattProcFixture, StepLinesFollowTheOptions) {
    // The options, whether the step is told to skip its exit line, and then the category and the
    // two lines expected.
    struct Case {
        const char* label;
        gattproc::StepOptions options;
        bool endWithoutExitLine;
        int category;
        bool entry;
        bool exit;
    };
    gattproc::StepOptions prompts;
    prompts.category = gattproc::logcat::kPrompts;
    // The third case has the same options as the first and differs only in the EndWithoutExitLine
    // call, so the missing exit line can be put down to that call.
    const Case cases[] = {
        {"default", {}, false, kvlog::kEngine, true, true},
        {"quiet", gattproc::Quiet(), false, kvlog::kEngine, false, false},
        {"entry only", {}, true, kvlog::kEngine, true, false},
        {"prompts category", prompts, false, gattproc::logcat::kPrompts, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label makes each case's lines unique, so the search cannot match a line left in the
        // log by an earlier case.
        const std::string name = std::string("Probe ") + c.label;
        const std::size_t before = common::test::LogLines().size();
        {
            gattproc::ProcedureStep step(*helper_, name, name + ", entry", c.options);
            // This record is never waited for. It is there to show that the step deletes it at the
            // end even when no exit line is written.
            step.Expect(kModuleAtt, 0x02);
            if (c.endWithoutExitLine) step.EndWithoutExitLine();
        }
        EXPECT_EQ(common::test::HasLogLine(c.category, kvlog::kEntry, name + ", entry"), c.entry);
        EXPECT_EQ(common::test::HasLogLine(c.category, kvlog::kExit, name), c.exit);
        // Counts the new lines as well, which catches extra ones that the two searches would miss,
        // such as a line in another category.
        EXPECT_EQ(common::test::LogLines().size() - before, (c.entry ? 1u : 0u) + (c.exit ? 1u : 0u));
        EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_);
    }
}

// The bare wait keeps its records after a PASS (the procedure reads their
// return type, or waits again on them) and writes no success line; the
// step deletes them at its end. A prompt's close event ends the wait.
TEST_F(GattProcFixture, BareWaitKeepsTheRecordsUntilTheStepEnds) {
    {
        // A quiet step writes no entry or exit line of its own.
        gattproc::ProcedureStep step(*helper_, "Probe", "Probe", gattproc::Quiet());
        // The step owns the record and the pointer is borrowed: it may be read after each wait but
        // not past the end of the block.
        const ExpectedEvent* closed = step.ExpectPromptClosed();
        EXPECT_EQ(closed->moduleId, kModuleMmi);
        EXPECT_EQ(closed->opCode, kMmiOpPromptClosed);
        EXPECT_EQ(closed->dataTag, kMmiOpPromptClosed);
        // Posted before the wait starts, so Await finds the event already there and nothing has to
        // run in parallel.
        CmmiInterface::GetInstance(key_)->PostEvent(MakeMmiClosedEvent(kMmiStatusOk), "test");
        EXPECT_EQ(step.Await(), PASS);
        EXPECT_EQ(step.verdict(), PASS);
        EXPECT_EQ(step.list()->GetCount(), 1);
        // The wait writes the op code of the event that ended it into the record, which is how a
        // procedure with several expectations can tell which one came.
        EXPECT_EQ(closed->returnType, kMmiOpPromptClosed);
        EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_ + 1);
        // Nothing more comes: the same records wait the time given.
        EXPECT_EQ(step.Await(50), TIME_OUT);
        EXPECT_EQ(step.list()->GetCount(), 1);
    }
    EXPECT_EQ(gattproc::ProcedureStep::LiveRecords(), liveRecords_);
    // No output line was written for the PASS or for the timeout, so a procedure using the bare
    // wait has to report its own result.
    EXPECT_TRUE(common::test::OutputLines().empty());
}

}  // namespace
}  // namespace gptest
