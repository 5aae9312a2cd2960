// Service Changed: the configuration of the IUT's characteristic against a
// peer declared with the builder (service and characteristic counts, the
// range check, the CCCD writes read back from the peer, a CCCD that belongs
// to a later characteristic), and the tester's own indication from its local
// database (off, on, no local characteristic, a channel step that fails).
#include <cstring>
#include <functional>
#include <optional>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_records.h"
#include "gattproc/tests/support/call_trigger.h"
#include "gattproc/tests/support/peer_database_file.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;
namespace op = ::stack::att_op;

constexpr uint16_t kServiceChangedCccd = 0x0013;
constexpr uint16_t kLaterCccd = 0x0016;
const std::vector<uint8_t> kCccdStart = {0x02, 0x00};  // neither of the values written

// A GAP service, then a Generic Attribute service at 0x0010 whose Service
// Changed characteristic (0x0011/0x0012) has a CCCD at 0x0013 (when asked),
// followed by a second characteristic with its own CCCD at 0x0016.
sim::PeerBuilder GattPeer(bool serviceChangedCccd, int serviceChangedCount = 1, int gattServices = 1) {
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A00), g::kRead, Octets("Peer"));
    // Services are 0x10 handles apart, so the second starts at 0x0020. A service uses 1 handle, 3
    // for each Service Changed characteristic and 3 for the last characteristic. With two
    // services, up to four Service Changed characteristics fit before the next start: 1 + 12 + 3 =
    // 16. A count of 0 leaves just the GAP service.
    for (int s = 0; s < gattServices; ++s) {
        peer.At(static_cast<uint16_t>(0x0010 + 0x10 * s)).Service(Uuid16(0x1801));
        for (int c = 0; c < serviceChangedCount; ++c) {
            peer.Characteristic(Uuid16(0x2A05), g::kIndicate, {0, 0, 0, 0});
            // Without the CCCD a user description takes its handle, so the later handles do not
            // move and the second characteristic's CCCD is at 0x0016 in both variants.
            if (serviceChangedCccd)
                peer.Descriptor(Uuid16(g::kClientConfiguration), kCccdStart, sim::SimAccess::kOpen, sim::SimAccess::kOpen);
            else
                peer.Descriptor(Uuid16(g::kUserDescription), Octets("SC"));
        }
        // Its CCCD is the trap in this layout: it lies in the same service and is found by a
        // descriptor search that runs to the service's end, but it must not be written.
        peer.Characteristic(Uuid16(0x2B29), g::kRead | g::kIndicate, {0x01})
            .Descriptor(Uuid16(g::kClientConfiguration), kCccdStart, sim::SimAccess::kOpen, sim::SimAccess::kOpen);
    }
    return peer;
}

class ServiceChangedTest : public ClientFixture {
protected:
    // The values written, in order, with their handles.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Writes() const {
        // Collects the write requests as sent, whatever the peer did with them; the tests use
        // PeerValue to see what was stored. A call without octets appears with an empty value, so
        // it is not lost from the count.
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
        for (const sim::SimCall& call : control_->Calls("ATT_cltWriteReq"))
            writes.emplace_back(call.args[0].value, call.args[2].octets.value_or(std::vector<uint8_t>{}));
        return writes;
    }
};

// One row per way the configuration fails before anything is written.
struct RefusedCase {
    const char* name;
    // A function, so the peer is built when the test runs and not when the table is initialized.
    std::function<sim::PeerBuilder()> peer;
    // When present, these ranges are injected after the peer is set and take the place of what it
    // would return; nullopt leaves the peer to answer.
    std::optional<std::vector<GATT_HandleRange>> answered;  // injected ranges instead of the peer's
    std::string output;
    std::string line;
    // The log category of the error line: 52 in the rows refused on the service itself, 148 in
    // those refused on the number of Service Changed characteristics.
    int lineCategory;
};

// The rows follow the order of the checks: number of services, then the range, then the number of
// characteristics. A range is refused when its end lies below its start, as 0x0015-0x0010 does, or
// when it starts at 0, which is not a valid attribute handle. In the last two rows the output and
// the log line differ in wording, so each is given separately.
const RefusedCase kRefusedCases[] = {
    {"NoGenericAttributeService", [] { return GattPeer(true, 1, 0); }, std::nullopt,
     "IUT returned 0 instance of Generic Attribute service attribute handle.",
     "IUT returned 0 instance of Generic Attribute service attribute handle.", 52},
    {"TwoGenericAttributeServices", [] { return GattPeer(true, 1, 2); }, std::nullopt,
     "IUT returned 2 instances of Generic Attribute service attribute handle.",
     "IUT returned 2 instances of Generic Attribute service attribute handle.", 52},
    {"EndBeforeStart", [] { return GattPeer(true); }, std::vector<GATT_HandleRange>{{0x0015, 0x0010}},
     "IUT did not return a valid handle range for Generic Attribute service.",
     "IUT did not return a valid handle range for Generic Attribute service.", 52},
    {"StartZero", [] { return GattPeer(true); }, std::vector<GATT_HandleRange>{{0x0000, 0x0016}},
     "IUT did not return a valid handle range for Generic Attribute service.",
     "IUT did not return a valid handle range for Generic Attribute service.", 52},
    {"NoServiceChanged", [] { return GattPeer(true, 0); }, std::nullopt,
     "INFO: IUT do not contain service changed charateristic.",
     "GattConfigureServiceChanged() - IUT do not contain service changed charateristic.", 148},
    {"TwoServiceChanged", [] { return GattPeer(true, 2); }, std::nullopt,
     "INFO: IUT contain more than one service changed charateristic.",
     "GattConfigureServiceChanged() - IUT contain more than one service changed charateristic.", 148},
};

class RefusedConfiguration : public ServiceChangedTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConfiguration, FailsWithItsLinesAndWritesNothing) {
    const RefusedCase& c = GetParam();
    SetPeer(c.peer());
    // Comes after SetPeer, so that the row's ranges are what the discovery gets.
    if (c.answered) AnswerRanges(*c.answered);
    // Enabling is the stricter choice here, as it would make two writes if a check let the case
    // through. The entry and exit lines must appear on these failures too.
    EXPECT_EQ(helper_->GattConfigureServiceChanged(2), FAIL);
    EXPECT_TRUE(HasOutputLine(c.output));
    EXPECT_TRUE(common::test::HasLogLine(c.lineCategory, kvlog::kError, c.line));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattConfigureServiceChanged(flag=Enable)"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattConfigureServiceChanged()"));
}

INSTANTIATE_TEST_SUITE_P(ServiceChanged, RefusedConfiguration, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceChangedTest, EnableWritesZeroThenTwoToTheServiceChangedCccd) {
    SetPeer(GattPeer(true));
    EXPECT_EQ(helper_->GattConfigureServiceChanged(2), PASS);
    // The CCCD is first cleared and then set, with the value sent low octet first: 0x0002 goes out
    // as 02 00. Comparing the full list also proves that no other handle was written.
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> expected = {
        {kServiceChangedCccd, {0x00, 0x00}}, {kServiceChangedCccd, {0x02, 0x00}}};
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(PeerValue(kServiceChangedCccd), (std::vector<uint8_t>{0x02, 0x00}));
    EXPECT_EQ(PeerValue(kLaterCccd), kCccdStart);
    // The descriptors are looked for from the declaration to the service's end.
    EXPECT_EQ(ArgValue("ATT_cltFindInfoReq", 0), 0x0011u);
    EXPECT_EQ(ArgValue("ATT_cltFindInfoReq", 1), 0x0016u);
}

TEST_F(ServiceChangedTest, DisableWritesOnlyZero) {
    SetPeer(GattPeer(true));
    EXPECT_EQ(helper_->GattConfigureServiceChanged(0), PASS);
    // Disabling needs just the clearing write. The CCCD starts out as 02 00, so reading 00 00
    // afterwards shows that the write reached the peer.
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> expected = {{kServiceChangedCccd, {0x00, 0x00}}};
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(PeerValue(kServiceChangedCccd), (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattConfigureServiceChanged(flag=Disable)"));
}

TEST_F(ServiceChangedTest, NoOwnCccdPassesWithTheWarningAndLeavesALaterCharacteristicsCccdAlone) {
    SetPeer(GattPeer(false));
    // A missing CCCD is reported but does not fail the configuration. The descriptor at 0x0016 is
    // still in reach of the search, and both the empty write list and its unchanged value show
    // that it was not taken for the missing one.
    EXPECT_EQ(helper_->GattConfigureServiceChanged(2), PASS);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(PeerValue(kLaterCccd), kCccdStart);
    EXPECT_TRUE(common::test::HasLogLine(
        148, kvlog::kError,
        "GattConfigureServiceChanged() - does not contain Client Characteristic Configuration descriptor."));
    EXPECT_TRUE(HasOutputLine("WARNNING: IUT does not contain Client Characteristic Configuration descriptor in "
                              "service changed which is mandatory."));
}

TEST_F(ServiceChangedTest, AFailedWriteEndsWithItsVerdict) {
    SetPeer(GattPeer(true));
    // The first write, the clearing one, is left unanswered. Its TIME_OUT ends the configuration,
    // so the second write must not be sent.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltWriteReq", false));
    EXPECT_EQ(helper_->GattConfigureServiceChanged(2), TIME_OUT);
    EXPECT_EQ(Writes().size(), 1u);
}

TEST_F(ServiceChangedTest, AStoppedDiscoveryEndsBeforeTheCharacteristicSearch) {
    SetPeer(GattPeer(true));
    // The stop is raised at the first service discovery request, and with the default answer off
    // nothing else can end the wait. The result is INCONC for the operator's stop, not TIME_OUT.
    // The trigger must exist before the call, since the request is made inside it.
    CallTrigger stop(*control_, "ATT_cltfindByTypeValueReq", 1, [this] { OperatorStops(key_); });
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltfindByTypeValueReq", false));
    EXPECT_EQ(helper_->GattConfigureServiceChanged(2), INCONC);
    EXPECT_TRUE(Calls("ATT_cltReadByTypeReq").empty());
}

// ---- the tester's own Service Changed indication ----

class IndicateServiceChangedTest : public LocalDatabaseFixture {
protected:
    // The local Service Changed value sits at 0x0012 when asked for.
    void SetUpLocal(bool withServiceChanged) {
        // The value is at 0x0012 because the service sits at 0x0010 and the characteristic's
        // declaration at 0x0011. Without the characteristic the service is still there, so the
        // lookup fails on the characteristic and not on the service.
        sim::PeerBuilder local;
        local.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A00), g::kRead, Octets("Tester"));
        local.At(0x0010).Service(Uuid16(0x1801));
        if (withServiceChanged) {
            local.Characteristic(Uuid16(0x2A05), g::kIndicate, {0, 0, 0, 0})
                .Descriptor(Uuid16(g::kClientConfiguration), {0x02, 0x00});
        }
        SetLocalDatabase(local);
    }
    std::vector<uint8_t> LocalValue(uint16_t handle) const {
        // Reads the database entry directly and copies its octets, so a test can see whether the
        // helper stored the range apart from what it sent. An unknown handle gives an empty
        // vector, which differs from the four zeros of an untouched value.
        const DbLine* line = handler_->GetCdbHelper()->GetAttributeByHandle(handle);
        if (line == nullptr) return {};
        return std::vector<uint8_t>(line->p_value, line->p_value + line->i_size);
    }
};

TEST_F(IndicateServiceChangedTest, IndicationsOffWritesOnlyItsLine) {
    SetUpLocal(true);
    // The switch is checked before anything else is done: no ATT call is made and the stored value
    // stays zero. The exit line has its own text here, and the plain one must not be written as
    // well.
    helper_->SetServiceChangedIndication(false);
    helper_->GattIndicateServiceChanged(0x0001, 0xFFFF);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattIndicateServiceChanged(h_start=0x0001, h_stop=0xFFFF)"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattIndicateServiceChanged() - no action : Indication is off."));
    EXPECT_FALSE(HasLine(kvlog::kExit, "GattIndicateServiceChanged()"));
    EXPECT_TRUE(Calls("ATT_").empty());
    EXPECT_EQ(LocalValue(0x0012), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(IndicateServiceChangedTest, OnStoresAndIndicatesTheRangeLowOctetFirst) {
    SetUpLocal(true);
    // A non-zero channel ID makes the helper find an existing channel, so it can indicate without
    // connecting.
    ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", 0x0040));
    helper_->SetServiceChangedIndication(true);
    helper_->GattIndicateServiceChanged(0x0001, 0xFFFF);
    // Start and end follow each other, each low octet first: 0x0001 gives 01 00 and 0xFFFF gives
    // FF FF. The same four octets must be in the indication and in the local database.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(ArgValue("ATT_srvHandleValueReq", 0), 0x0012u);
    EXPECT_EQ(ArgValue("ATT_srvHandleValueReq", 1), 4u);
    EXPECT_EQ(ArgOctets("ATT_srvHandleValueReq", 2), expected);
    EXPECT_EQ(LocalValue(0x0012), expected);
    // The channel existed: no connection attempt.
    EXPECT_TRUE(Calls("ATT_ConnectReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattIndicateServiceChanged()"));
}

TEST_F(IndicateServiceChangedTest, WithoutAChannelOneIsMadeBeforeTheIndication) {
    SetUpLocal(true);
    // No channel state is set in this test, so the helper has to connect first.
    helper_->SetServiceChangedIndication(true);
    helper_->GattIndicateServiceChanged(0x0010, 0x0020);
    const std::vector<std::string> calls = Calls("ATT_");
    const auto connect = std::find(calls.begin(), calls.end(), "ATT_ConnectReq");
    const auto indicate = std::find(calls.begin(), calls.end(), "ATT_srvHandleValueReq");
    // Both calls must have been found before their positions are compared; a missing one would be
    // the end iterator, and the comparison would then say nothing about order.
    ASSERT_NE(connect, calls.end());
    ASSERT_NE(indicate, calls.end());
    EXPECT_LT(connect, indicate);
    EXPECT_EQ(ArgOctets("ATT_srvHandleValueReq", 2), (std::vector<uint8_t>{0x10, 0x00, 0x20, 0x00}));
}

TEST_F(IndicateServiceChangedTest, AStoppedChannelStepLeavesValueAndIndicationOut) {
    SetUpLocal(true);
    helper_->SetServiceChangedIndication(true);
    // The connection is left unanswered and the operator stops during it. The helper returns no
    // verdict, so the outcome is read from its log line, where 1 is INCONC. Since the channel step
    // comes before the value is stored, the database still holds zeros.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_ConnectReq", false));
    CallTrigger stop(*control_, "ATT_ConnectReq", 1, [this] { OperatorStops(key_); });
    helper_->GattIndicateServiceChanged(0x0001, 0xFFFF);
    EXPECT_TRUE(Calls("ATT_srvHandleValueReq").empty());
    EXPECT_EQ(LocalValue(0x0012), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(CountLinesContaining("GattIndicateServiceChanged() - no ATT channel (verdict = 1)"), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattIndicateServiceChanged()"));
}

TEST_F(IndicateServiceChangedTest, AChannelStepThatTimesOutLeavesValueAndIndicationOut) {
    SetUpLocal(true);
    helper_->SetServiceChangedIndication(true);
    // The same unanswered connection without a stop: the wait runs out, and the line shows verdict
    // 4 in place of 1. One connection request is made, with no second attempt.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_ConnectReq", false));
    helper_->GattIndicateServiceChanged(0x0001, 0xFFFF);
    EXPECT_EQ(Calls("ATT_ConnectReq").size(), 1u);
    EXPECT_TRUE(Calls("ATT_srvHandleValueReq").empty());
    EXPECT_EQ(LocalValue(0x0012), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(HasLine(kvlog::kError, "GattIndicateServiceChanged() - no ATT channel (verdict = 4), nothing indicated."));
    EXPECT_TRUE(HasLine(kvlog::kExit, "GattIndicateServiceChanged()"));
}

TEST_F(IndicateServiceChangedTest, NoLocalServiceChangedWritesOnlyTheLine) {
    // Indications are on, so the missing characteristic is what ends the call. The handle is
    // looked up before the channel step, which is why not even a connection is attempted.
    SetUpLocal(false);
    helper_->SetServiceChangedIndication(true);
    helper_->GattIndicateServiceChanged(0x0001, 0xFFFF);
    EXPECT_TRUE(HasLine(kvlog::kError, "GattIndicateServiceChanged() - iHandle = 0!"));
    EXPECT_TRUE(Calls("ATT_").empty());
}

TEST_F(IndicateServiceChangedTest, ForwardersSendThroughTheTimerHelper) {
    const uint8_t value[3] = {1, 2, 3};
    helper_->GattIndicate(0x0021, 3, value);
    // The length decides how much is sent: 2 of the 3 octets go out here. These two calls take the
    // handle as given, so no local database is set up.
    helper_->GattNotify(0x0022, 2, value);
    EXPECT_EQ(ArgValue("ATT_srvHandleValueReq", 0), 0x0021u);
    EXPECT_EQ(ArgOctets("ATT_srvHandleValueReq", 2), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ArgValue("ATT_srvHandleValueNotificationReq", 0), 0x0022u);
    EXPECT_EQ(ArgOctets("ATT_srvHandleValueNotificationReq", 2), (std::vector<uint8_t>{1, 2}));
}

}  // namespace
}  // namespace gptest
