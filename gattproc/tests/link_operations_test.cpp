// The tester's own link operations over the simulated stack: the requests'
// arguments from the journal, the advertising-report pair with real
// advertisers, the advertising data and scan response, the privacy flag and
// the raw command.
#include <array>
#include <cstring>
#include <functional>

#include "events/event_results.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_script.h"

namespace gptest {
namespace {


// Tests on this fixture read the simulated stack's journal, where each call keeps its arguments by
// position. Some of them install a sleep observer to count or record pauses without looking inside
// the helper.
class LinkOperationsTest : public WithIutAddress<GattProcFixture> {
protected:
    void TearDown() override {
        // The observers capture locals of the test body by reference, and those are gone by now.
        // Removing the observer before the base TearDown keeps a sleep during teardown from
        // writing to them.
        os::clock::SetSleepObserver(nullptr);
        GattProcFixture::TearDown();
    }
    // Returns the integer values of the nth call of that name, starting at argument from, and an
    // empty vector when there were fewer calls. Octet arguments keep their place in the result, so
    // an index here is the stack's argument index less from.
    std::vector<uint64_t> Values(const std::string& name, std::size_t from, std::size_t nth = 0) const {
        std::vector<uint64_t> values;
        const std::vector<sim::SimCall> calls = control_->Calls(name);
        if (nth >= calls.size()) return values;
        for (std::size_t i = from; i < calls[nth].args.size(); ++i) values.push_back(calls[nth].args[i].value);
        return values;
    }
};

// The comparison covers only as many arguments as values holds, so a row may leave out trailing
// ones that are checked elsewhere or do not matter.
struct RequestRow {
    const char* name;
    std::function<int(GattTestHelper&)> invoke;
    const char* request;
    std::size_t firstValue;            // index of the first integer argument compared
    std::vector<uint64_t> values;      // the integer arguments from there on
    bool addressFirst;                 // argument 0 is the IUT address
    const char* line;                  // entry and exit line
};

void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }

// One advertising structure: length 2, type 0x01 for Flags, and the flags value 0x06.
const uint8_t kData[3] = {0x02, 0x01, 0x06};

// Connect starts comparing at argument 1 because argument 0 is the address, which addressFirst
// checks separately. ConnectionUpdate passes the caller's 6, 12, 1 and 300 through in order and
// adds two zeros of its own.
const RequestRow kRequestRows[] = {
    {"ScanOn", [](GattTestHelper& h) { return h.EnableScan(true); }, "HCI_leSetScanEnable", 0, {1, 0}, false,
     "EnableScan()"},
    {"ScanOff", [](GattTestHelper& h) { return h.EnableScan(false); }, "HCI_leSetScanEnable", 0, {0, 0}, false,
     "EnableScan()"},
    {"AdvertiseOn", [](GattTestHelper& h) { return h.EnableAdvertising(true); }, "HCI_leSetAdvertiseEnable", 0, {1},
     false, "EnableAdvertising()"},
    {"Connect", [](GattTestHelper& h) { return h.SendConnectionRequest(); }, "ATT_ConnectReq", 1,
     {1, 0, 0x0032, 0x0046, 0}, true, "SendConnectionRequest()"},
    {"AdvertisingParameters", [](GattTestHelper& h) { return h.SendHciLeSetAdvertisingParameters(); },
     "HCI_leSetAdvertisingParameters", 0, {0x0200, 0x0300, 3, 0, 0}, false, "SendHciLeSetAdvertisingParameters()"},
    {"AdvertisingData", [](GattTestHelper& h) { return h.SendHciLeSetAdvertisingData(3, kData); },
     "HCI_leSetAdvertisingData", 0, {3}, false, "SendHciLeSetAdvertisingData()"},
    {"ConnectionUpdate", [](GattTestHelper& h) { return h.SendHciLeConnectionUpdateReq(6, 12, 1, 300); },
     "HCI_leConnectionUpdate", 0, {6, 12, 1, 300, 0, 0}, false, "SendHciLeConnectionUpdateReq()"},
    {"Disconnect", [](GattTestHelper& h) { return h.SendHciDisconnectReq(0x13); }, "HCI_disconnect", 0, {0x13}, false,
     "SendHciDisconnectReq()"},
};

class LinkRequests : public LinkOperationsTest, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(LinkRequests, SendTheValuesAndAwaitTheCompletion) {
    const RequestRow& row = GetParam();
    context_->SetPeerAddrRandom(true);
    // PASS needs the completion event from the simulated stack, so this checks the wait as well as
    // the sending.
    EXPECT_EQ(row.invoke(*helper_), PASS);
    ASSERT_EQ(control_->Calls(row.request).size(), 1u);
    const std::vector<uint64_t> values = Values(row.request, row.firstValue);
    // Guards the iterator range below, which would run past the end if the call had fewer
    // arguments than the row. AdvertisingParameters, for one, sends eight and compares five.
    ASSERT_GE(values.size(), row.values.size());
    EXPECT_EQ(std::vector<uint64_t>(values.begin(), values.begin() + row.values.size()), row.values);
    if (row.addressFirst) {
        EXPECT_EQ(ArgOctets(row.request, 0), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    }
    EXPECT_TRUE(HasLine(kvlog::kEntry, row.line));
    EXPECT_TRUE(HasLine(kvlog::kExit, row.line));
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkRequests, ::testing::ValuesIn(kRequestRows),
                         [](const ::testing::TestParamInfo<RequestRow>& info) { return info.param.name; });

// Covers the arguments its table row leaves out. The channel map 7 is 1 + 2 + 4, one bit for each
// of the three advertising channels.
TEST_F(LinkOperationsTest, AdvertisingParametersNameTheIutAndAllChannels) {
    EXPECT_EQ(helper_->SendHciLeSetAdvertisingParameters(), PASS);
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingParameters", 5), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 6), 7u);
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 7), 2u);
}

TEST_F(LinkOperationsTest, ConnectionUpdateRegistersLeSignallingFirst) {
    EXPECT_EQ(helper_->SendHciLeConnectionUpdateReq(1, 2, 3, 4), PASS);
    const std::vector<std::string> calls = Calls("");
    const auto reg = std::find(calls.begin(), calls.end(), "RVK_register_L2CAP_LE");
    const auto update = std::find(calls.begin(), calls.end(), "HCI_leConnectionUpdate");
    // Without these two assertions a missing update would go unnoticed: its iterator would be the
    // end of the list, and any found registration lies before that.
    ASSERT_NE(reg, calls.end());
    ASSERT_NE(update, calls.end());
    EXPECT_LT(reg, update);
}

// The reference to an array of six makes the compiler reject an address of another length. The
// count keeps its default, which is enough for the twenty reports below; tests that need fewer set
// it themselves.
sim::SimAdvertiser Advertiser(const uint8_t (&address)[6], uint8_t type) {
    sim::SimAdvertiser advertiser;
    std::memcpy(advertiser.address.data(), address, 6);
    advertiser.addressType = type;
    advertiser.data = {0x02, 0x01, 0x06};
    return advertiser;
}

// A single advertiser fills all twenty places, so repeated reports from one address each count.
// Scan enable goes out twice, {1, 0} to start and {0, 0} to stop once the list is full.
TEST_F(LinkOperationsTest, TwentyReportsAreCollectedAndScanningStops) {
    ASSERT_TRUE(control_->SetAdvertisers({Advertiser(kIutAddress, 0)}));
    AdvertisingReportList reports;
    EXPECT_EQ(helper_->CollectAdvertisingReports(20, &reports), PASS);
    EXPECT_EQ(reports.size(), 20u);
    EXPECT_EQ(Values("HCI_leSetScanEnable", 0, 0), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(Values("HCI_leSetScanEnable", 0, 1), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(std::memcmp(reports[0].address, kIutAddress, 6), 0);
}

// Five reports arrive and the wait for the sixth runs out. Those five stay in the caller's list,
// but the step that disables scanning is not reached, so after a TIME_OUT the scan is still
// running.
TEST_F(LinkOperationsTest, ATimeOutAfterTheFifthReportLeavesScanningOn) {
    sim::SimAdvertiser advertiser = Advertiser(kIutAddress, 0);
    advertiser.count = 5;
    ASSERT_TRUE(control_->SetAdvertisers({advertiser}));
    AdvertisingReportList reports;
    EXPECT_EQ(helper_->CollectAdvertisingReports(20, &reports), TIME_OUT);
    EXPECT_EQ(reports.size(), 5u);
    ASSERT_EQ(control_->Calls("HCI_leSetScanEnable").size(), 1u);
    EXPECT_EQ(ArgValue("HCI_leSetScanEnable", 0), 1u);
}

TEST_F(LinkOperationsTest, AFailedScanEnableCollectsNothing) {
    // Without the default answer the scan enable gets no completion, so the helper times out
    // before it collects anything.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leSetScanEnable", false));
    AdvertisingReportList reports;
    EXPECT_EQ(helper_->CollectAdvertisingReports(3, &reports), TIME_OUT);
    EXPECT_TRUE(reports.empty());
}

// The item is zeroed first, so fields that a test does not set have a known value.
AdvertisingReportItem Report(const uint8_t (&address)[6], uint8_t type) {
    AdvertisingReportItem item{};
    std::memcpy(item.address, address, 6);
    item.addressType = type;
    return item;
}

// The match is the second report, which gives index 1. The 99 is a marker that neither list could
// yield; it survives the failed search, so the caller's index is written only on a match. A null
// list is simply no match.
TEST_F(LinkOperationsTest, APublicAddressMatchesOnlyByEquality) {
    const uint8_t other[6] = {0x12, 0x22, 0x33, 0x44, 0x55, 0x66};
    AdvertisingReportList reports{Report(other, 0), Report(kIutAddress, 0)};
    uint32_t index = 99;
    EXPECT_TRUE(helper_->FindIutAdvertisingReport(&reports, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(control_->Calls("HCI_leEncrypt").empty()) << "no resolution for a public address";
    reports = {Report(other, 0)};
    index = 99;
    EXPECT_FALSE(helper_->FindIutAdvertisingReport(&reports, &index));
    EXPECT_EQ(index, 99u);
    EXPECT_FALSE(helper_->FindIutAdvertisingReport(nullptr, &index));
}

TEST_F(LinkOperationsTest, AMatchWithoutAnIndexPointerStoresNothing) {
    AdvertisingReportList reports{Report(kIutAddress, 0)};
    EXPECT_TRUE(helper_->FindIutAdvertisingReport(&reports, nullptr));
}

// A resolvable private address changes over time, so equality proves nothing and only a stored IRK
// can tie it to the IUT. The test takes a report with a generated address and searches twice: once
// with an equal address but no key, once with the key but a different address.
TEST_F(LinkOperationsTest, AResolvableAddressMatchesOnlyThroughItsIrk) {
    const std::array<uint8_t, 16> irk = {0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34,
                                         0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
    sim::SimAdvertiser hidden;
    hidden.useIrk = true;
    hidden.irk = irk;
    hidden.data = {0x02, 0x01, 0x06};
    hidden.count = 1;
    ASSERT_TRUE(control_->SetAdvertisers({hidden}));
    AdvertisingReportList reports;
    ASSERT_EQ(helper_->CollectAdvertisingReports(1, &reports), PASS);
    ASSERT_EQ(reports.size(), 1u);
    // Octet 5 is the most significant, and its two top bits 01 mark a resolvable private address.
    // Values from 0x40 to 0x7F pass; anything else would make the rest of the test pointless.
    ASSERT_EQ(reports[0].address[5] & 0xC0, 0x40);
    // The IUT address equal to the report's: still only resolution decides.
    context_->SetBdAddrIut(reports[0].address);
    uint32_t index = 99;
    EXPECT_FALSE(helper_->FindIutAdvertisingReport(&reports, &index)) << "no IRK in the LE key list";

    ::stack::LeSecurityInfo info{};
    std::memcpy(info.irk, irk.data(), 16);
    control_->AddLeSecurityInfo(info);
    // The IUT address is set back to one that differs from the report, so the match that follows
    // can come only from the key.
    context_->SetBdAddrIut(kIutAddress);
    EXPECT_TRUE(helper_->FindIutAdvertisingReport(&reports, &index));
    EXPECT_EQ(index, 0u);
}

// Without a confirmation the helper sends the one enable and returns; it neither pauses nor
// disables, so advertising stays on for the caller.
TEST_F(LinkOperationsTest, AdvertisingForConfirmationWithoutAPromptOnlyEnables) {
    int pauses = 0;
    os::clock::SetSleepObserver([&](uint32_t) { ++pauses; });
    EXPECT_EQ(helper_->leSetAdvertisingForConfirmation(false, nullptr), PASS);
    EXPECT_EQ(Values("HCI_leSetAdvertiseEnable", 0), std::vector<uint64_t>{1});
    EXPECT_EQ(control_->Calls("HCI_leSetAdvertiseEnable").size(), 1u);
    EXPECT_EQ(pauses, 0);
}

// With a confirmation the order is enable, pause, prompt, then disable, and the second call
// carries 0.
TEST_F(LinkOperationsTest, AdvertisingForConfirmationPausesPromptsAndDisables) {
    std::vector<uint32_t> pauses;
    os::clock::SetSleepObserver([&](uint32_t ms) { pauses.push_back(ms); });
    PromptScript script(*control_, key_);
    script.On("{1007,", PromptScript::Answer::kOk);
    EXPECT_EQ(helper_->leSetAdvertisingForConfirmation(true, "{1007,%s,GATT}Is the tester advertising?"), PASS);
    ASSERT_EQ(control_->Calls("HCI_leSetAdvertiseEnable").size(), 2u);
    EXPECT_EQ(Values("HCI_leSetAdvertiseEnable", 0, 1), std::vector<uint64_t>{0});
    // The prompt handling may sleep as well, so the 3000 ms pause is searched for among all pauses
    // and not expected at a fixed place.
    EXPECT_NE(std::find(pauses.begin(), pauses.end(), 3000u), pauses.end());
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_TRUE(HasLine(kvlog::kExit, "leSetAdvertisingForConfirmation"));
}

// Only a confirmed prompt leads to the disable step. After INCONC a caller has to stop advertising
// itself.
TEST_F(LinkOperationsTest, ACancelledConfirmationLeavesAdvertisingOn) {
    PromptScript script(*control_, key_);
    script.On("{1007,", PromptScript::Answer::kCancel);
    EXPECT_EQ(helper_->leSetAdvertisingForConfirmation(true, "{1007,%s,GATT}Advertising?"), INCONC);
    EXPECT_EQ(control_->Calls("HCI_leSetAdvertiseEnable").size(), 1u);
}

// The name "Kol" becomes the structure 0x04 0x08 K o l: the length counts the type octet and three
// characters, 0x08 is the shortened local name, and the whole takes 5 octets. It is stored in the
// caller's parameters.
TEST_F(LinkOperationsTest, AdvertisingParaAndDataWithAShortName) {
    AdvertisingParameters p{};
    // Sent to the stack as 0, the third value in the comparison below; the bit above the low octet
    // does not reach it.
    p.advType = 0x100 | 0;
    p.addrType = 1;
    p.advFilter = 0;
    p.AdvDataFlags = 0x06;
    EXPECT_EQ(helper_->SetAdvertisingParaAndData(&p, "Kol", 0x1800, nullptr), PASS);
    EXPECT_EQ(p.scanRspDataLength, 5);
    EXPECT_EQ(std::vector<uint8_t>(p.scanRspData, p.scanRspData + 5), (std::vector<uint8_t>{0x04, 0x08, 'K', 'o', 'l'}));
    const std::vector<uint64_t> parameters = Values("HCI_leSetAdvertisingParameters", 0);
    ASSERT_EQ(parameters.size(), 8u);
    EXPECT_EQ(std::vector<uint64_t>(parameters.begin(), parameters.begin() + 5),
              (std::vector<uint64_t>{0x0200, 0x0300, 0, 1, 1}));
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingParameters", 5), std::vector<uint8_t>(kIutAddress, kIutAddress + 6));
    EXPECT_EQ(parameters[6], 7u);
    EXPECT_EQ(parameters[7], 0u);
    // The data ConfigAdvPacket built, the Flags structure in front.
    const AdvertisingDataRecord built = [&] {
        AttUuid uuid{};
        uuid.format = kUuidFormat16;
        uuid.gatt_uuid16.uuid16 = 0x1800;
        const std::vector<AttUuid> uuids{uuid};
        return helper_->ConfigAdvPacket(&uuids, nullptr, nullptr, nullptr, nullptr, nullptr);
    }();
    // The three writes below need at least that many octets, and something must follow them for
    // the comparison to cover the service UUID.
    ASSERT_GT(built.length(), 3);
    std::vector<uint8_t> expected(built.data(), built.data() + built.length());
    expected[0] = 0x02;
    expected[1] = 0x01;
    expected[2] = 0x06;
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingData", 0), built.length());
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingData", 1), expected);
    EXPECT_TRUE(HasLine(kvlog::kExit, "SetAdvertisingParaAndData()"));
}

TEST_F(LinkOperationsTest, AdvertisingParaAndDataWithoutANameStoresNoScanResponse) {
    AdvertisingParameters p{};
    // A leftover length, so that the 0 checked below shows the helper resets the field and does
    // not merely leave it alone.
    p.scanRspDataLength = 9;
    EXPECT_EQ(helper_->SetAdvertisingParaAndData(&p, nullptr, 0x1800, nullptr), PASS);
    EXPECT_EQ(p.scanRspDataLength, 0);
}

// The name structure adds a length and a type octet, so 29 characters fill the 31 octets of a scan
// response exactly and 30 would need 32. The check comes before the first HCI call, so a name that
// is too long leaves the controller's settings as they were.
TEST_F(LinkOperationsTest, ANameAboveTwentyNineCharactersSendsNothing) {
    AdvertisingParameters p{};
    const std::string name(30, 'n');
    EXPECT_EQ(helper_->SetAdvertisingParaAndData(&p, name.c_str(), 0x1800, nullptr), INCONC);
    EXPECT_TRUE(Calls("HCI_").empty());
    EXPECT_EQ(p.scanRspDataLength, 0);
    EXPECT_EQ(helper_->SetAdvertisingParaAndData(&p, std::string(29, 'n').c_str(), 0x1800, nullptr), PASS);
    EXPECT_EQ(p.scanRspDataLength, 31);
}

// The parameters are sent first and their completion is awaited; without it the helper returns the
// TIME_OUT and the advertising data never goes out.
TEST_F(LinkOperationsTest, AFailedParametersStepSendsNoData) {
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leSetAdvertisingParameters", false));
    AdvertisingParameters p{};
    EXPECT_EQ(helper_->SetAdvertisingParaAndData(&p, "Kol", 0x1800, nullptr), TIME_OUT);
    EXPECT_TRUE(control_->Calls("HCI_leSetAdvertisingData").empty());
}

// The record has 32 octets: up to 31 of data and the count in the last one. Counts of 0 and 32 are
// FAIL with nothing sent, while 5 and 31 go through.
TEST_F(LinkOperationsTest, ScanResponseCountIsChecked) {
    struct Case {
        uint8_t count;
        int verdict;
        bool sent;
    };
    for (const Case c : {Case{0, FAIL, false}, Case{31, PASS, true}, Case{32, FAIL, false}, Case{5, PASS, true}}) {
        // The calls are counted for each case, so those of the case before must not remain in the
        // journal.
        control_->ClearJournal();
        uint8_t record[32] = {0x04, 0x08, 'K', 'o', 'l'};
        record[31] = c.count;
        EXPECT_EQ(helper_->SetScanResponseData(record), c.verdict) << int(c.count);
        EXPECT_EQ(control_->Calls("HCI_leSetScanResponseData").size(), c.sent ? 1u : 0u) << int(c.count);
        if (c.sent) {
            EXPECT_EQ(ArgValue("HCI_leSetScanResponseData", 0), c.count);
        }
    }
}

TEST_F(LinkOperationsTest, PrivacyIsOffWithoutADatabase) {
    // Set to true first, so the false read afterwards shows that the helper overwrites the flag
    // and does not just keep its earlier value.
    context_->SetPrivacyFlagOn(true);
    helper_->SetPrivacyFlag();
    EXPECT_FALSE(context_->GetPrivacyFlagOn());
    EXPECT_TRUE(HasLine(kvlog::kExit, "SetPrivacyFlag(), m_PrivacyFlagOn = 0"));
}

// A command that is taken gives NONE and not PASS, so a caller that tests for PASS would take
// success for failure. Any judgement on the command's effect has to come from elsewhere.
TEST_F(LinkOperationsTest, RawCommandIsNoneWhenTakenAndInconcWhenRefused) {
    EXPECT_EQ(helper_->SendHciRawCmdReq(0x1234, 0x5678), NONE);
    EXPECT_EQ(ArgValue("HCI_rawCmdReq", 0), 0x1234u);
    EXPECT_EQ(ArgValue("HCI_rawCmdReq", 1), 0x5678u);
    ASSERT_TRUE(control_->SetResult("HCI_rawCmdReq", 1));
    EXPECT_EQ(helper_->SendHciRawCmdReq(1, 2), INCONC);
    EXPECT_TRUE(HasLine(kvlog::kExit, "SendHciRawCmdReq()"));
}

TEST_F(LinkOperationsTest, IgnoreSecurityRequestAndInquiry) {
    // A value unlike a plain success or failure flag, to show that the stack's number is returned
    // as it is.
    ASSERT_TRUE(control_->SetResult("RVK_SEC_LE_Ignore_remote_security_request", 7));
    EXPECT_EQ(helper_->API_SEC_LE_Ignore_remote_security_request(true), 7);
    EXPECT_EQ(ArgValue("RVK_SEC_LE_Ignore_remote_security_request", 0), 1u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "API_SEC_LE_Ignore_remote_security_request, enable = 1"));
    helper_->SdapInquiry();
    EXPECT_EQ(Values("SDAP_EnumerateRemDevReq", 0)[0], 4u);
    EXPECT_NE(ArgValue("SDAP_EnumerateRemDevReq", 2), 0u) << "the filter is given";
    EXPECT_EQ(control_->Calls("SDAP_EnumerateRemDevReq").size(), 1u);
}

}  // namespace
}  // namespace gptest
