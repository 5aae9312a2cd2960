// Connection set-up and release over the simulated stack: the connect
// request's arguments, the MTU step, the search for a resolvable IUT across
// scan passes, the IUT's connections and a connection that must not come,
// the disconnections with their security wait and HCI fallback, and the
// device-info file read before every connection.
#include <array>
#include <cstring>
#include <functional>

#include "events/event_results.h"
#include "gattproc/tests/support/call_trigger.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_lines.h"
#include "gattproc/tests/support/prompt_script.h"
#include "gattproc/tests/support/scripted_fixture.h"
#include "platform/common/format_std_string.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"

namespace gptest {
namespace {

using Answer = PromptScript::Answer;
using sim::SimPeerAction;
using sim::SimPeerActionKind;

// Differs from kIutAddress, so a report from this advertiser must not be taken for the IUT.
const uint8_t kOther[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x06};
// Shared by the advertiser and the stack's security info in ResolvableIutTest; the IUT's address
// resolves because both hold the same 16 octets.
const std::array<uint8_t, 16> kIrk = {0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34,
                                      0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
const char* const kConnectPrompt = "{1001,%s,GATT}Please initiate a GATT connection to the VRO.";
// Compared as a whole line in the output and in the log, so it has to match the helper's wording
// exactly.
const char* const kCannotResolve =
    "VRO Cannot resolve the address or find public, static random address match with Pixit.";

// The parameter is a reference to an array of exactly six octets, so a shorter array does not
// compile and the memcpy below cannot read past its end.
sim::SimAdvertiser Advertiser(const uint8_t (&address)[6]) {
    sim::SimAdvertiser advertiser;
    std::memcpy(advertiser.address.data(), address, 6);
    advertiser.data = {0x02, 0x01, 0x06};
    return advertiser;
}

// Carries a key instead of a fixed address. Tests that use it read the resulting address back from
// the context rather than compare it with a constant.
sim::SimAdvertiser ResolvableIut() {
    sim::SimAdvertiser advertiser;
    advertiser.useIrk = true;
    advertiser.irk = kIrk;
    advertiser.data = {0x02, 0x01, 0x06};
    return advertiser;
}

SimPeerAction PeerDoes(SimPeerActionKind kind) {
    SimPeerAction action;
    action.kind = kind;
    return action;
}

// Base of the suites below. Nothing is answered, advertised or connected until a test asks for it
// through these helpers, so each test states the conditions it depends on.
class ConnectionsTest : public WithIutAddress<Scripted<GattProcFixture>> {
protected:
    // Prompts no rule names are answered OK (unanswered they would be cancelled).
    void AnswerRest() { Script().On("", Answer::kOk); }
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on.
    void IutAdvertises() { ASSERT_TRUE(control_->SetAdvertisers({Advertiser(kIutAddress)})); }
    // Only makes the stack report a channel, 4. No connect procedure runs, so the journal holds no
    // connect call that a later count would have to allow for.
    void LinkUp() { ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", 4)); }
    // Each search pass turns scanning on once, so the enables with argument 1 count the passes;
    // the calls that turn scanning off carry 0 and are skipped. The test for empty arguments
    // guards args[0].
    int ScanStarts() const {
        int count = 0;
        for (const sim::SimCall& call : control_->Calls("HCI_leSetScanEnable"))
            count += !call.args.empty() && call.args[0].value == 1 ? 1 : 0;
        return count;
    }
};

// ---- GattConnect -------------------------------------------------------------------

struct ConnectArgumentsRow {
    const char* name;
    // When false, GattConnect gets a null record and must use its own defaults; the record column
    // is then ignored.
    bool withRecord;
    LeConnectParameters record;
    std::vector<uint64_t> values;  // arguments 1 to 5 of ATT_ConnectReq
};

void PrintTo(const ConnectArgumentsRow& row, std::ostream* out) { *out << row.name; }

class ConnectArguments : public ConnectionsTest, public ::testing::WithParamInterface<ConnectArgumentsRow> {};

TEST_P(ConnectArguments, ReachTheConnectRequest) {
    const ConnectArgumentsRow& row = GetParam();
    AnswerRest();
    // A random IUT: its advertising report makes the peer address type 1.
    sim::SimAdvertiser iut = Advertiser(kIutAddress);
    iut.addressType = 1;
    ASSERT_TRUE(control_->SetAdvertisers({iut}));
    // A copy, because the row is const and the call takes a pointer to a record it could change.
    LeConnectParameters record = row.record;
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, row.withRecord ? &record : nullptr, nullptr, nullptr), PASS);
    const std::vector<sim::SimCall> calls = control_->Calls("ATT_ConnectReq");
    // Fatal on purpose: calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    std::vector<uint64_t> values;
    // Starts at 1 because argument 0 is the address, compared octet by octet through ArgOctets
    // below.
    for (std::size_t i = 1; i < calls[0].args.size(); ++i) values.push_back(calls[0].args[i].value);
    EXPECT_EQ(values, row.values);
    EXPECT_EQ(ArgOctets("ATT_ConnectReq", 0), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    EXPECT_TRUE(HasOutputLine("Connection setup successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattConnect"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattConnect"));
}

// The record sets bits above the part that is kept, so a value passed on untruncated would show:
// 0x201 must arrive as 1 and 0x10040 as 0x40. Without a record the decimal defaults 50 and 70 are
// expected.
const ConnectArgumentsRow kConnectArgumentRows[] = {
    {"Defaults", false, {}, {1, 0, 50, 70, 0}},
    // Low octets of the types, low 16 bits of the values.
    {"Record", true, {0x101, 0x201, 0x10030, 0x10040, 0x10050}, {1, 1, 0x30, 0x40, 0x50}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConnectArguments, ::testing::ValuesIn(kConnectArgumentRows),
                         [](const ::testing::TestParamInfo<ConnectArgumentsRow>& info) { return info.param.name; });

struct MtuRow {
    const char* name;
    // Kept as text because the helper reads the parameter as text; that is how "-1" and "70000"
    // can be given at all.
    const char* pixit;      // null: not set
    bool refused;           // the exchange request refused
    // The value in the recorded request. A refused request is still recorded, which is why
    // RefusedKeepsPass has 100 here.
    int exchanged;          // the MTU requested, 0: none
    bool readFailedLine;
    int verdict = PASS;     // INCONC: outside 23..517, with its level-4 line
};

void PrintTo(const MtuRow& row, std::ostream* out) { *out << row.name; }

class ConnectMtu : public ConnectionsTest, public ::testing::WithParamInterface<MtuRow> {};

TEST_P(ConnectMtu, ExchangedOnlyWhenTheParameterIsNot23) {
    const MtuRow& row = GetParam();
    AnswerRest();
    IutAdvertises();
    if (row.pixit != nullptr) Pixit("TSPX_mtu_size", "INTEGER", row.pixit);
    // Makes the stack function return 255, which the helper logs as a failed call; the verdict is
    // still expected to be the row's.
    if (row.refused) {
        ASSERT_TRUE(control_->SetResult("ATT_cltExchangeMtuReq", 255));
    }
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), row.verdict);
    const std::vector<sim::SimCall> calls = control_->Calls("ATT_cltExchangeMtuReq");
    // Checks both directions: one request when a value is expected, none when the row says 0.
    // Being fatal, it also guards calls[0].
    ASSERT_EQ(calls.size(), row.exchanged != 0 ? 1u : 0u);
    if (row.exchanged != 0) {
        EXPECT_EQ(calls[0].args[0].value, static_cast<uint64_t>(row.exchanged));
    }
    // Comparing the presence of the line with the flag also proves its absence in the rows without
    // a refusal. The checks below work the same way.
    EXPECT_EQ(HasLine(kvlog::kDetail, "Stack Failed ATT_cltExchangeMtuReq"), row.refused);
    EXPECT_EQ(HasLine(kvlog::kDetail, "GetPixitInt failed."), row.readFailedLine);
    // The text is formatted only with a parameter set, since a null pointer must not reach %s.
    const std::string rangeLine =
        row.pixit != nullptr ? formatStdString("TSPX_mtu_size value %s is outside 23..517.", row.pixit) : "";
    // With no parameter the left side is false, so the row must not expect INCONC. With one, the
    // range line has to appear exactly when the verdict is INCONC.
    EXPECT_EQ(row.pixit != nullptr && HasLine(kvlog::kError, rangeLine), row.verdict == INCONC);
    EXPECT_EQ(HasLine(kvlog::kError, "INCONC"), row.verdict == INCONC);
}

// Both edges are tested from each side: 22 and 518 are refused, 23 and 517 accepted, though 23
// needs no exchange. 70000 cut to 16 bits would be 4464; the row expects the full value in the
// error line and no request. A missing parameter is logged and leaves PASS.
const MtuRow kMtuRows[] = {
    {"Missing", nullptr, false, 0, true},
    {"Default", "23", false, 0, false},
    {"Larger", "100", false, 100, false},
    {"RefusedKeepsPass", "100", true, 100, false},
    {"Largest", "517", false, 517, false},
    {"AboveLargest", "518", false, 0, false, INCONC},
    {"WouldWrapTo16Bits", "70000", false, 0, false, INCONC},
    {"BelowDefault", "22", false, 0, false, INCONC},
    {"Negative", "-1", false, 0, false, INCONC},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConnectMtu, ::testing::ValuesIn(kMtuRows),
                         [](const ::testing::TestParamInfo<MtuRow>& info) { return info.param.name; });

TEST_F(ConnectionsTest, ConnectShowsThePromptAndClosesIt) {
    IutAdvertises();
    Script().On("{1001,", Answer::kOk);
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), PASS);
    EXPECT_EQ(PromptsShown(), 1);
    // Together with the total of 1 above, this shows that the one prompt displayed was the connect
    // prompt.
    EXPECT_EQ(PromptsShown("Please initiate a GATT connection"), 1);
    EXPECT_EQ(PromptCloses(), 1);
}

// The close text replaces the usual close: PromptCloses() stays 0 and the close by text is logged
// once. Without a close text, as in the test before, the count is 1 instead.
TEST_F(ConnectionsTest, ConnectWithACloseTextPressesThatPrompt) {
    IutAdvertises();
    Script().On("{1001,", Answer::kOk);
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, "Please initiate"), PASS);
    EXPECT_EQ(PromptCloses(), 0);
    EXPECT_EQ(PromptLines("close_mmi_msg_box(text = Please initiate)"), 1);
}

TEST_F(ConnectionsTest, ConnectWithoutAnAdvertisingIutTimesOutBeforeConnecting) {
    // The prompt is answered OK, so the TIME_OUT comes from the search for the IUT and not from a
    // cancelled prompt.
    AnswerRest();
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), TIME_OUT);
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
}

// The refusal has no verdict of its own: the procedure goes on to wait for a connection that
// cannot come, and that wait runs out.
TEST_F(ConnectionsTest, RefusedConnectRequestShowsAsATimeOut) {
    AnswerRest();
    IutAdvertises();
    ASSERT_TRUE(control_->SetResult("ATT_ConnectReq", 255));
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), TIME_OUT);
    EXPECT_FALSE(HasOutputLine("Connection setup successfully."));
}

// An IUT known by its key rather than by a fixed address. On start the stack holds kIrk and just
// kOther is advertising, so a pass has something to look at but nothing that matches; each test
// decides if and when the IUT appears.
class ResolvableIutTest : public ConnectionsTest {
protected:
    void SetUp() override {
        ConnectionsTest::SetUp();
        // An ASSERT that fails in the base SetUp() returns from that function only, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure()) return;
        // The flag comes only from the parameters.
        for (const auto& [name, type, value] :
             std::vector<std::array<const char*, 3>>{{"TSPX_bd_addr_iut", "OCTETSTRING", "112233445566"},
                                                     {"TSPX_delete_link_key", "BOOLEAN", "FALSE"},
                                                     {"TSPX_delete_ltk", "BOOLEAN", "FALSE"},
                                                     {"TSPX_security_enabled", "BOOLEAN", "FALSE"},
                                                     {"TSPX_mtu_size", "INTEGER", "23"},
                                                     {"TSPX_iut_use_resolvable_random_address", "BOOLEAN", "TRUE"}})
            Pixit(name, type, value);
        int mtu = 0;
        // Stops the set-up if the parameters do not load, and the next line makes sure that the
        // flag really came from them; without it these tests would run the ordinary search.
        ASSERT_EQ(context_->LoadBasicPixitValues(&mtu), PASS);
        ASSERT_TRUE(context_->GetIutUseResolvableRandomAddress());
        // Set after the load, so the tests start from kIutAddress whatever address the parameters
        // gave. The test in which the IUT is not found compares against it.
        context_->SetBdAddrIut(kIutAddress);
        ::stack::LeSecurityInfo info{};
        std::memcpy(info.irk, kIrk.data(), 16);
        // Gives the stack the key that ResolvableIut() advertises with; without this entry the
        // address could not be resolved.
        control_->AddLeSecurityInfo(info);
        ASSERT_TRUE(control_->SetAdvertisers({Advertiser(kOther)}));
        AnswerRest();
    }
};

TEST_F(ResolvableIutTest, FoundOnTheThirdPassUpdatesTheIutAddress) {
    // The IUT starts advertising as the third pass starts scanning.
    CallTrigger third(*control_, "HCI_leSetScanEnable", 3,
                      [&] { control_->SetAdvertisers({Advertiser(kOther), ResolvableIut()}); }, 0, 1);
    // Starts at false, so the true checked below can only have been set by the connect.
    context_->SetPeerAddrRandom(false);
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), PASS);
    EXPECT_EQ(ScanStarts(), 3);
    const uint8_t* iut = context_->GetBdAddrIut();
    // iut[5] is the most significant octet, and a resolvable private address has 01 in its top two
    // bits. For example 0x7A & 0xC0 is 0x40, while a static random address would give 0xC0.
    EXPECT_EQ(iut[5] & 0xC0, 0x40) << "a resolvable private address";
    EXPECT_TRUE(context_->GetPeerAddrRandom());
    // The request must go to the address just found, not to the one stored before the search.
    EXPECT_EQ(ArgOctets("ATT_ConnectReq", 0), std::vector<uint8_t>(iut, iut + 6));
}

// The search gives up after ten passes. Since nothing was found, no connect request goes out and
// the stored IUT address stays as it was.
TEST_F(ResolvableIutTest, NeverFoundIsInconcAfterTenPasses) {
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), INCONC);
    EXPECT_EQ(ScanStarts(), 10);
    EXPECT_TRUE(HasOutputLine(kCannotResolve));
    EXPECT_TRUE(HasLine(kvlog::kDetail, kCannotResolve));
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
    EXPECT_EQ(std::memcmp(context_->GetBdAddrIut(), kIutAddress, 6), 0);
}

TEST_F(ResolvableIutTest, AStopInTheSecondPassEndsTheSearchAtOnce) {
    // The last two arguments limit the count to calls whose argument 0 is 1. The calls that turn
    // scanning off are not counted, so the stop falls in the second pass.
    CallTrigger second(*control_, "HCI_leSetScanEnable", 2, [&] { OperatorStops(key_); }, 0, 1);
    EXPECT_EQ(helper_->GattConnect(kConnectPrompt, nullptr, nullptr, nullptr), INCONC);
    EXPECT_EQ(ScanStarts(), 2);
    // INCONC is also the verdict when the passes run out; the missing message shows that the
    // search was broken off instead.
    EXPECT_FALSE(HasOutputLine(kCannotResolve));
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
}

TEST_F(ConnectionsTest, DualModeChoosesTheTransport) {
    AnswerRest();
    // Two inputs choose the transport: this setting and the forceBrEdr argument. With the setting
    // off, the argument alone decides, as the first two calls show.
    context_->SetIutSetupAttOverBrEdr(false);
    IutAdvertises();
    EXPECT_EQ(helper_->GattConnectDualMode(nullptr, nullptr, nullptr, true, nullptr), PASS);
    EXPECT_EQ(control_->Calls("ATT_ConnectBrEdrReq").size(), 1u);
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattConnectDualMode, forceBrEdr = 1"));

    // The journal adds up over calls, so it is cleared before each further connect; otherwise the
    // counts and empty checks would include the earlier one.
    control_->ClearJournal();
    EXPECT_EQ(helper_->GattConnectDualMode(nullptr, nullptr, nullptr, false, nullptr), PASS);
    EXPECT_TRUE(control_->Calls("ATT_ConnectBrEdrReq").empty());
    EXPECT_EQ(control_->Calls("ATT_ConnectReq").size(), 1u);

    control_->ClearJournal();
    // With the setting on, BR/EDR is used although forceBrEdr is false: either of the two is
    // enough.
    context_->SetIutSetupAttOverBrEdr(true);
    EXPECT_EQ(helper_->GattConnectDualMode(nullptr, nullptr, nullptr, false, nullptr), PASS);
    EXPECT_EQ(control_->Calls("ATT_ConnectBrEdrReq").size(), 1u);
}

TEST_F(ConnectionsTest, BrEdrConnectGivesTheChannelAndExchangesTheMtu) {
    Pixit("TSPX_mtu_size", "INTEGER", "64");
    // Starts at 0, so 0x0040 below proves that the call wrote the channel.
    uint16_t channel = 0;
    EXPECT_EQ(helper_->GattConnectBrEdr(nullptr, &channel), PASS);
    EXPECT_EQ(channel, 0x0040);
    EXPECT_EQ(ArgOctets("ATT_ConnectBrEdrReq", 0), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    EXPECT_TRUE(HasOutputLine("BR/EDR Connection setup successfully."));
    EXPECT_EQ(ArgValue("ATT_cltExchangeMtuReq", 0), 64u);
}

TEST_F(ConnectionsTest, BrEdrConnectWithAnMtuOutOfRangeIsInconcWithoutAnExchange) {
    Pixit("TSPX_mtu_size", "INTEGER", "70000");
    uint16_t channel = 0;
    EXPECT_EQ(helper_->GattConnectBrEdr(nullptr, &channel), INCONC);
    // The channel is handed out although the verdict is INCONC: the MTU is judged after the
    // connection is up, so a caller may hold a live channel on this path.
    EXPECT_EQ(channel, 0x0040);
    EXPECT_TRUE(control_->Calls("ATT_cltExchangeMtuReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kError, "TSPX_mtu_size value 70000 is outside 23..517."));
}

TEST_F(ConnectionsTest, BrEdrConnectPromptCancelledSendsNothing) {
    // The prompt comes before the request, so cancelling it must leave the journal without a
    // connect call.
    Script().On("{1002,", Answer::kCancel);
    EXPECT_EQ(helper_->GattConnectBrEdr("{1002,%s,GATT}Connect over BR/EDR.", nullptr), INCONC);
    EXPECT_TRUE(control_->Calls("ATT_ConnectBrEdrReq").empty());
}

// ---- the IUT connects --------------------------------------------------------------

TEST_F(ConnectionsTest, ReceiveConnectAdvertisesAndTakesTheIutsConnection) {
    // Makes the simulated peer connect as soon as advertising is turned on; the OK on the prompt
    // does not bring the connection.
    ASSERT_TRUE(control_->SetState(sim::kStatePeerConnectsOnAdvertising, 1));
    Script().On("{1007,", Answer::kOk);
    EXPECT_EQ(helper_->ReceiveGattConnect("{1007,%s,GATT}Please prepare IUT into a connectable mode.", true), PASS);
    EXPECT_EQ(control_->Calls("HCI_leSetAdvertiseEnable").size(), 1u) << "advertising left as it was first";
    EXPECT_EQ(PromptsShown("{1007,"), 1);
    EXPECT_EQ(PromptCloses(), 1);
    EXPECT_TRUE(HasOutputLine("Connection established successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "ReceiveGattConnect:   enableAdvertising = 1"));
    // The exit line prints the verdict as a number: 2 with PASS here, 4 with TIME_OUT in the test
    // of the prompt's closing.
    EXPECT_TRUE(HasLine(kvlog::kExit, "ReceiveGattConnect Verdict = 2"));
}

// Passing false does not mean going without advertising: it is turned off first and then on again,
// which gives the two calls with 0 and 1. With true there is a single call.
TEST_F(ConnectionsTest, ReceiveConnectWithoutAdvertisingTurnsItOffFirst) {
    AnswerRest();
    ASSERT_TRUE(control_->SetState(sim::kStatePeerConnectsOnAdvertising, 1));
    EXPECT_EQ(helper_->ReceiveGattConnect(nullptr, false), PASS);
    const std::vector<sim::SimCall> calls = control_->Calls("HCI_leSetAdvertiseEnable");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0].value, 0u);
    EXPECT_EQ(calls[1].args[0].value, 1u);
}

TEST_F(ConnectionsTest, ReceiveConnectClosesThePromptOnEveryPath) {
    // Takes away the default answer to the advertising command, so its wait runs out. The prompt
    // still has to be closed once, since one left open would stay on the operator's screen.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leSetAdvertiseEnable", false));
    EXPECT_EQ(helper_->ReceiveGattConnect(nullptr, true), TIME_OUT);
    EXPECT_EQ(PromptCloses(), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "ReceiveGattConnect Verdict = 4"));
}

// What the stack does with the connect request of role 3, and what that should make of the
// connection that has already come.
struct RetrievalRow {
    const char* name;
    std::function<void(const sim::SimStackControl&)> arrange;
    int verdict;
    bool successLine;
};

void PrintTo(const RetrievalRow& row, std::ostream* out) { *out << row.name; }

class ReceiveConnectAsRoleThree : public ConnectionsTest, public ::testing::WithParamInterface<RetrievalRow> {};

// The IUT's link comes without an ATT channel; the tester in role 3 opens one.
TEST_P(ReceiveConnectAsRoleThree, RetrievalVerdictIsNotLost) {
    const RetrievalRow& row = GetParam();
    AnswerRest();
    handler_->SetMyRole(3);
    // The reaction is bound to argument 0 being 1, so the connection complete follows the command
    // that turns advertising on and not one that turns it off.
    ASSERT_TRUE(control_->ReactWhen("HCI_leSetAdvertiseEnable", 0, 1,
                                    {sim::records::HciLeConnectionComplete(0, 0, kIutAddress)}, 20));
    row.arrange(*control_);
    EXPECT_EQ(helper_->ReceiveGattConnect(nullptr, true), row.verdict);
    // Holds for each row: the channel is asked for once, and a failed attempt is not repeated.
    EXPECT_EQ(control_->Calls("ATT_ConnectReq").size(), 1u);
    EXPECT_EQ(HasOutputLine("Connection established successfully."), row.successLine);
}

// An error record turns the connection's PASS into INCONC and suppresses the success line, whereas
// a retrieval without any answer changes neither. The rows keep these two failures apart.
const RetrievalRow kRetrievalRows[] = {
    {"Opened", [](const sim::SimStackControl&) {}, PASS, true},
    {"ErrorRecord",
     [](const sim::SimStackControl& c) {
         // Answers the connect request with an error record, so the wait for the channel ends by
         // an event and not by running out.
         c.React("ATT_ConnectReq", {sim::records::Error(kModuleAtt, "no channel")}, 0, true);
     },
     INCONC, false},
    // A retrieval that times out leaves the connection's PASS.
    {"TimedOut", [](const sim::SimStackControl& c) { c.SetDefaultAnswer("ATT_ConnectReq", false); }, PASS, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReceiveConnectAsRoleThree, ::testing::ValuesIn(kRetrievalRows),
                         [](const ::testing::TestParamInfo<RetrievalRow>& info) { return info.param.name; });

// Here the peer's connection brings its channel with it, unlike in the rows above, so role 3 has
// nothing to open and must send no connect request.
TEST_F(ConnectionsTest, ReceiveConnectAsRoleThreeKeepsAnExistingChannel) {
    AnswerRest();
    handler_->SetMyRole(3);
    ASSERT_TRUE(control_->SetState(sim::kStatePeerConnectsOnAdvertising, 1));
    EXPECT_EQ(helper_->ReceiveGattConnect(nullptr, true), PASS);
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
    EXPECT_TRUE(HasOutputLine("Connection established successfully."));
}

TEST_F(ConnectionsTest, ReceiveConnectStoppedByTheOperatorIsInconc) {
    // The stop is given through the prompt itself, before a peer has connected, so the success
    // line must not appear.
    Script().On("{1007,", Answer::kStopped);
    EXPECT_EQ(helper_->ReceiveGattConnect("{1007,%s,GATT}Please prepare IUT into a connectable mode.", true),
              INCONC);
    EXPECT_FALSE(HasOutputLine("Connection established successfully."));
}

TEST_F(ConnectionsTest, ReceiveBrEdrConnect) {
    // No button is pressed; the peer's connection, started when the prompt shows, is what the
    // procedure waits for.
    Script().On("{1002,", Answer::kNone, {PeerDoes(SimPeerActionKind::kConnectBrEdr)});
    EXPECT_EQ(helper_->ReceiveGattConnectBrEdr("{1002,%s,GATT}Please initiate a GATT connection over BR/EDR."),
              PASS);
    EXPECT_TRUE(HasOutputLine("BR/EDR Connection established successfully."));
}

// ---- a connection that must not come -------------------------------------------------

class RejectConnect;

// Defined before the fixture, which takes it as its parameter type, while arrange needs a
// reference to that fixture; the forward declaration above breaks the circle.
struct RejectRow {
    const char* name;
    // Chooses the path: 0 shows the prompt and goes by it, any other value in the rows waits that
    // long without a prompt.
    uint32_t waitMs;
    std::function<void(RejectConnect&)> arrange;
    int verdict;
    std::vector<std::string> lines;  // output lines about the connection, in order
    // True in one row only: on the prompt path an unwanted connection is taken down again, while
    // the timed wait reports it with FAIL and sends no disconnect.
    bool disconnected;               // an HCI disconnect sent
};

void PrintTo(const RejectRow& row, std::ostream* out) { *out << row.name; }

// The helpers are public, and AnswerRest is raised from protected, because the lambdas in the rows
// call them from outside the class.
class RejectConnect : public ConnectionsTest, public ::testing::WithParamInterface<RejectRow> {
public:
    using ConnectionsTest::AnswerRest;
    void IutConnects() { ASSERT_TRUE(control_->SetState(sim::kStatePeerConnectsOnAdvertising, 1)); }
    // The operator stops the test case once the advertising is on: while
    // the advertising's completion is being dispatched, so the stop reaches
    // the next wait.
    void StopAfterAdvertising() {
        // Held in a member because the trigger has to be in place after arrange has returned,
        // while RejectGattConnect runs.
        trigger_ = std::make_unique<CallTrigger>(*control_, "HCI_StrError", 1, [this] { OperatorStops(key_); });
    }
    void ErrorAfterAdvertising() {
        // Tied to advertising being turned on, so the error record arrives while the procedure is
        // waiting for a connection and not during its set-up.
        ASSERT_TRUE(control_->ReactWhen("HCI_leSetAdvertiseEnable", 0, 1, {sim::records::Error(kModuleAtt, "error")},
                                        20));
    }
    void ScriptStops() { Script().On("{1007,", Answer::kStopped); }
    std::unique_ptr<CallTrigger> trigger_;
};

TEST_P(RejectConnect, JudgesWhatCame) {
    const RejectRow& row = GetParam();
    row.arrange(*this);
    EXPECT_EQ(helper_->RejectGattConnect("{1007,%s,GATT}Please prepare IUT into a connectable mode.", row.waitMs),
              row.verdict);
    std::vector<std::string> lines;
    // Searching for "onnection" finds both "Connection" and "connection". Other output is dropped,
    // so the row lists just the lines that judge the connection.
    for (const std::string& line : common::test::OutputLines())
        if (line.find("onnection") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(!control_->Calls("HCI_disconnect").empty(), row.disconnected);
    EXPECT_TRUE(HasLine(kvlog::kExit, "RejectGattConnect Verdict = " + std::to_string(row.verdict)));
    // The trigger was built on control_, which belongs to the base fixture, so it goes before the
    // teardown begins.
    trigger_.reset();
}

// The two paths judge the same event differently. In the timed wait a connection is a FAIL and
// silence a PASS; on the prompt path a connection that can be rejected is a PASS and silence a
// TIME_OUT. A stop gives INCONC on both, without a line about the connection.
const RejectRow kRejectRows[] = {
    {"TimedWaitNothingCame", 200, [](RejectConnect&) {}, PASS,
     {"PASS: Connection is not expected successfully.", "Reject connection successfully."}, false},
    {"TimedWaitConnection", 200, [](RejectConnect& t) { t.IutConnects(); }, FAIL,
     {"FAIL: Connection is not expected."}, false},
    // A stop or an error is not a connection that did not come.
    {"TimedWaitStopped", 200, [](RejectConnect& t) { t.StopAfterAdvertising(); }, INCONC, {}, false},
    {"TimedWaitErrorRecord", 200, [](RejectConnect& t) { t.ErrorAfterAdvertising(); }, INCONC, {}, false},
    {"PromptConnectionRejected", 0,
     [](RejectConnect& t) {
         t.IutConnects();
         t.AnswerRest();
     },
     PASS,
     {"Reject connection successfully."}, true},
    {"PromptTimedOut", 0, [](RejectConnect& t) { t.AnswerRest(); }, TIME_OUT, {}, false},
    {"PromptStopped", 0, [](RejectConnect& t) { t.ScriptStops(); }, INCONC, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, RejectConnect, ::testing::ValuesIn(kRejectRows),
                         [](const ::testing::TestParamInfo<RejectRow>& info) { return info.param.name; });

TEST_F(ConnectionsTest, RejectWithAWaitTimeShowsNoPrompt) {
    // The rule is there to show that it stays unused: with 100 ms to wait, the prompt text is
    // passed in but not displayed.
    Script().On("{1007,", Answer::kOk);
    EXPECT_EQ(helper_->RejectGattConnect("{1007,%s,GATT}Please prepare IUT into a connectable mode.", 100), PASS);
    EXPECT_EQ(PromptsShown(), 0);
}

// ---- disconnections -------------------------------------------------------------------

TEST_F(ConnectionsTest, DisconnectWithoutAChannelIsInconc) {
    // Both values take the same way out, because a missing channel ends the call before the
    // security wait that noWait controls could matter.
    for (const bool noWait : {false, true}) {
        EXPECT_EQ(helper_->GattDisconnect(noWait), INCONC);
    }
    EXPECT_EQ(helper_->HciDisconnect(), INCONC);
    EXPECT_TRUE(control_->Calls("ATT_disconnectReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Channel you are trying to disconnect doesn't exist."));
}

TEST_F(ConnectionsTest, DisconnectWaitsInStepsWhileSecurityIsUnderWay) {
    LinkUp();
    context_->SetTimeGuard(2000);  // room for the 500 ms steps
    // Two readings of 1 and then 0 give two sleeps and three queries. The two steps take about
    // 1000 ms, which fits into the guard of 2000 set above but not into the 300 ms these tests
    // otherwise run with.
    ASSERT_TRUE(control_->SetStateSequence("SEC_GetSecurityOngoingSecurity", {1, 1, 0}));
    EXPECT_EQ(helper_->GattDisconnect(false), PASS);
    EXPECT_EQ(CountLinesContaining("Sleeping: while(sec->security_status.ongoingSecurity)"), 2);
    const std::vector<std::string> calls = Calls("SEC_GetSecurityOngoingSecurity");
    EXPECT_EQ(calls.size(), 3u);
    // This handler setting must read 0 when the call returns, whether the wait ended normally, as
    // here, or by an operator's stop, as tested further down.
    EXPECT_EQ(handler_->GetForwardReadByTypeError(), 0);
    EXPECT_EQ(control_->Calls("ATT_disconnectReq").size(), 1u);
    EXPECT_TRUE(HasOutputLine("Connection terminated successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattDisconnect()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattDisconnect"));
}

TEST_F(ConnectionsTest, DisconnectToldNotToWaitIgnoresSecurity) {
    LinkUp();
    ASSERT_TRUE(control_->SetState("SEC_GetSecurityOngoingSecurity", 1));
    EXPECT_EQ(helper_->GattDisconnect(true), PASS);
    // The state above says that security is under way, so any query would have led to a wait; with
    // noWait the question is not even asked.
    EXPECT_TRUE(Calls("SEC_GetSecurityOngoingSecurity").empty());
}

// The guard bounds the security wait. When it runs out, the procedure ends INCONC and leaves the
// link alone, because a disconnect request would cut into the security procedure.
TEST_F(ConnectionsTest, SecurityThatNeverEndsStopsAtTheTimeGuard) {
    LinkUp();
    ASSERT_TRUE(control_->SetState("SEC_GetSecurityOngoingSecurity", 1));
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(helper_->GattDisconnect(false), INCONC);
    // Measured from before the call: ending earlier than the guard would mean that the wait was
    // not used up.
    EXPECT_GE(os::clock::TickCount() - start, static_cast<uint32_t>(kTimeGuardMs));
    EXPECT_TRUE(control_->Calls("ATT_disconnectReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kError, "Security still under way after 300 ms; the link is not disconnected."));
}

TEST_F(ConnectionsTest, AStopDuringTheSecurityWaitEndsTheDisconnection) {
    LinkUp();
    ASSERT_TRUE(control_->SetState("SEC_GetSecurityOngoingSecurity", 1));
    // Queued before the call, so the stop is found in the first sleep: one line about sleeping,
    // then INCONC without a disconnect request.
    OperatorStops(key_);
    EXPECT_EQ(helper_->GattDisconnect(false), INCONC);
    EXPECT_EQ(CountLinesContaining("Sleeping: while"), 1);
    EXPECT_TRUE(control_->Calls("ATT_disconnectReq").empty());
    EXPECT_EQ(handler_->GetForwardReadByTypeError(), 0);
}

// As with a refused connect request, the refusal is logged and the wait for the event still runs,
// so the verdict is TIME_OUT.
TEST_F(ConnectionsTest, RefusedDisconnectRequestStillWaits) {
    LinkUp();
    ASSERT_TRUE(control_->SetResult("ATT_disconnectReq", 255));
    EXPECT_EQ(helper_->GattDisconnect(false), TIME_OUT);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Stack Failed ATT_disconnectReq"));
}

TEST_F(ConnectionsTest, HciDisconnectTakesTheDisconnectionComplete) {
    LinkUp();
    // The event comes in answer to the ATT request, before the fallback is due, and so no
    // HCI_disconnect may follow.
    ASSERT_TRUE(control_->React("ATT_disconnectReq", {sim::records::HciDisconnectionComplete(0, 0x16)}));
    EXPECT_EQ(helper_->HciDisconnect(), PASS);
    EXPECT_TRUE(control_->Calls("HCI_disconnect").empty());
    EXPECT_FALSE(HasOutputLine("Connection terminated successfully.")) << "no success line";
    EXPECT_TRUE(HasLine(kvlog::kEntry, "HciDisconnect()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "HciDisconnect"));
}

TEST_F(ConnectionsTest, HciDisconnectFallsBackAfter3000Ms) {
    LinkUp();
    // The elapsed time is read from the same clock, so speeding it up shortens the run without
    // loosening the 3000 ms bound.
    os::clock::SetSpeed(25);
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(helper_->HciDisconnect(), PASS);
    EXPECT_GE(os::clock::TickCount() - start, 3000u);
    // Also secures the order check below: with HCI_disconnect known to be in the list, its search
    // cannot return end().
    ASSERT_EQ(control_->Calls("HCI_disconnect").size(), 1u);
    EXPECT_EQ(ArgValue("HCI_disconnect", 0), 0u);
    const std::vector<std::string> calls = Calls("");
    // The journal keeps the order of the calls. Had ATT_disconnectReq been missing, its search
    // would return end() and the comparison would fail as well.
    EXPECT_LT(std::find(calls.begin(), calls.end(), "ATT_disconnectReq"),
              std::find(calls.begin(), calls.end(), "HCI_disconnect"));
}

TEST_F(ConnectionsTest, HciDisconnectStoppedBeforeTheFallbackSendsNoHciDisconnect) {
    LinkUp();
    // Fires on the ATT request, so the stop is met in the wait before the fallback, which must
    // then be skipped.
    CallTrigger stop(*control_, "ATT_disconnectReq", 1, [&] { OperatorStops(key_); });
    EXPECT_EQ(helper_->HciDisconnect(), INCONC);
    EXPECT_TRUE(control_->Calls("HCI_disconnect").empty());
}

// The marks tell ATT and HCI that a disconnection is expected. They are set to 1 before the wait
// and back to 0 after PASS, hence two calls each; after a TIME_OUT there is one call each and the
// marks stay set.
TEST_F(ConnectionsTest, ReceiveDisconnectClearsTheMarksOnlyAfterPass) {
    LinkUp();
    Script().On("{1005,", Answer::kNone, {PeerDoes(SimPeerActionKind::kDisconnect)});
    EXPECT_EQ(helper_->ReceiveGattDisconnect("{1005,%s,GATT}Please initiate a GATT disconnection to the VRO."), PASS);
    const std::vector<sim::SimCall> att = control_->Calls("ATT_SetDisconnectExpected");
    const std::vector<sim::SimCall> hci = control_->Calls("HCI_SetDisconnectExpected");
    ASSERT_EQ(att.size(), 2u);
    ASSERT_EQ(hci.size(), 2u);
    EXPECT_EQ(att[0].args[0].value, 1u);
    EXPECT_EQ(att[1].args[0].value, 0u);
    EXPECT_EQ(hci[1].args[0].value, 0u);
    EXPECT_TRUE(HasOutputLine("Connection terminated successfully."));

    // Drops the rule that made the peer disconnect, so the second run can be given a prompt that
    // brings nothing.
    script_.reset();
    handler_->cleanUpQueue(20);  // the second of the two disconnection events
    // The counts of 1 and the missing success line below hold only if the first run's calls and
    // output are gone.
    control_->ClearJournal();
    common::test::ClearCaptured();
    Script().On("{1005,", Answer::kNone);
    EXPECT_EQ(helper_->ReceiveGattDisconnect("{1005,%s,GATT}Please initiate a GATT disconnection to the VRO."),
              TIME_OUT);
    ASSERT_EQ(control_->Calls("ATT_SetDisconnectExpected").size(), 1u);
    ASSERT_EQ(control_->Calls("HCI_SetDisconnectExpected").size(), 1u);
    EXPECT_FALSE(HasOutputLine("Connection terminated successfully."));
}

// ---- the device-info file ---------------------------------------------------------------

struct DeviceInfoRow {
    const char* name;
    // Returns the verdict, which the test ignores: the file is read whether or not the connection
    // succeeds.
    std::function<int(GattTestHelper&)> connect;
};

void PrintTo(const DeviceInfoRow& row, std::ostream* out) { *out << row.name; }

class EveryConnectReadsTheDeviceInfo : public ConnectionsTest,
                                       public ::testing::WithParamInterface<DeviceInfoRow> {};

TEST_P(EveryConnectReadsTheDeviceInfo, FlagRefreshed) {
    AnswerRest();
    // Starts from the opposite of the file's value, so true afterwards can only have come from
    // reading it.
    helper_->SetServiceChangedIndication(false);
    WriteStateFile("DeviceInfo.txt", "ServiceChangedIndication 1");
    // Most peers here are not set up, and a connect may well fail; what counts is that the file
    // was read on the way.
    GetParam().connect(*helper_);
    EXPECT_TRUE(helper_->GetServiceChangedIndication());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "LoadDeviceInfo()"));
}

const DeviceInfoRow kDeviceInfoRows[] = {
    {"GattConnect", [](GattTestHelper& h) { return h.GattConnect(nullptr, nullptr, nullptr, nullptr); }},
    {"GattConnectBrEdr", [](GattTestHelper& h) { return h.GattConnectBrEdr(nullptr, nullptr); }},
    {"ReceiveGattConnect", [](GattTestHelper& h) { return h.ReceiveGattConnect(nullptr, true); }},
    {"ReceiveGattConnectBrEdr", [](GattTestHelper& h) { return h.ReceiveGattConnectBrEdr(nullptr); }},
};

INSTANTIATE_TEST_SUITE_P(Rows, EveryConnectReadsTheDeviceInfo, ::testing::ValuesIn(kDeviceInfoRows),
                         [](const ::testing::TestParamInfo<DeviceInfoRow>& info) { return info.param.name; });

// ---- advertising data of the IUT ----------------------------------------------------------

TEST_F(ConnectionsTest, IutAdvertisingDataIsFiveReportsThenScanningOff) {
    IutAdvertises();
    AdvertisingReportList reports;
    EXPECT_EQ(helper_->GetIutAdvertisingData(&reports), PASS);
    // The helper stops collecting at five reports, although the advertiser is set once only.
    EXPECT_EQ(reports.size(), 5u);
    EXPECT_FALSE(control_->Calls("HCI_leAddDeviceToWhiteList").empty()) << "the IUT in the white list";
    const std::vector<sim::SimCall> scans = control_->Calls("HCI_leSetScanEnable");
    ASSERT_FALSE(scans.empty());
    // The last scan call has to carry 0, since scanning left on would reach into whatever
    // procedure runs next. The assertion above guards back().
    EXPECT_EQ(scans.back().args[0].value, 0u);
}

// The operator stops the test case while the white-list step of the set-up
// waits for its completion: the procedure ends with the stop's INCONC and
// never starts scanning.
TEST_F(ConnectionsTest, AStopDuringTheAdvertisingDataSetUpEndsTheProcedure) {
    IutAdvertises();
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leAddDeviceToWhiteList", false));  // the step waits
    // Queued before the call, so the wait for the missing completion picks the stop up instead of
    // running to its end.
    ASSERT_TRUE(CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."));
    AdvertisingReportList reports;
    EXPECT_EQ(helper_->GetIutAdvertisingData(&reports), INCONC);
    EXPECT_TRUE(HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(control_->Calls("HCI_leSetScanEnable").empty());
    EXPECT_TRUE(reports.empty());
}

// The operator stops the test case while GattConnect waits for the close
// event of the prompt it pressed: no connection is asked for.
TEST_F(ConnectionsTest, AStopWhileTheConnectPromptClosesEndsTheConnect) {
    IutAdvertises();
    // The script leaves the prompt's buttons alone, so the press checked below can only come from
    // GattConnect's own close by text.
    Script().On("{1001,", Answer::kNone);
    // Opens a window for the close text to find: its text item contains "Please initiate" and it
    // has an OK button that can be pressed.
    const os::Window window =
        os::OpenPromptWindow("User Action Required", {{os::kPromptTextItem, "Please initiate"}}, {os::kIdOk});
    int verdict = NONE;
    {
        // Posted as scanning goes off: its completion comes first, the stop
        // is the next event, inside the close's wait.
        CallTrigger stop(*control_, "HCI_leSetScanEnable", 1,
                         [] { CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."); }, 0, 0);
        // The inner scope removes the trigger as soon as the call is over, so no later call can
        // post a second stop.
        verdict = helper_->GattConnect(kConnectPrompt, nullptr, nullptr, "Please initiate");
    }
    EXPECT_EQ(verdict, INCONC);
    // The press did happen; what the stop broke off was the wait for the close event, and the
    // expected log line reports that failure.
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);
    os::ClosePromptWindow(window);  // later tests find no window of this caption
    EXPECT_TRUE(common::test::HasLogLine(gattproc::logcat::kPrompts, kvlog::kExit,
                                         "close_mmi_msg_box(text) - failed verdict = 1"));
    EXPECT_TRUE(HasOutputLine("User Stopped Test Case."));
    EXPECT_TRUE(control_->Calls("ATT_ConnectReq").empty());
}

TEST_F(ConnectionsTest, ExchangeMtuSendsTheValue) {
    // The value is passed directly, without the parameter TSPX_mtu_size: 0x0100 must reach the
    // request as 256 and show as four hex digits in the entry line.
    EXPECT_EQ(helper_->GattExchangeMTU(0x0100), PASS);
    EXPECT_EQ(ArgValue("ATT_cltExchangeMtuReq", 0), 0x0100u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattExchangeMTU, mtu size = 0x0100"));
    EXPECT_TRUE(HasOutputLine("Exchange MTU Request completed successfully."));
}

}  // namespace
}  // namespace gptest
