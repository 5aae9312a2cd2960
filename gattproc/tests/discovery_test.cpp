// The discovery procedures against a peer declared with the builder: the
// lists equal the declared tables, the by-UUID rules, the secondary-service
// filter, the requests' arguments, and the refused group type.
#include <cstring>

#include "gattproc/tests/support/client_procedures_fixture.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;

// CustomUuid128 puts its argument in the first two octets, low octet first, so 0xA000 begins 00 A0
// and 0xA001 begins 01 A0, with 11 to EE following in both. The two values differ in one octet,
// and neither lies on the Bluetooth base UUID, so neither has a 16-bit form.
const std::vector<uint8_t> kService128 = CustomUuid128(0xA000);
const std::vector<uint8_t> kCharacteristic128 = CustomUuid128(0xA001);

// Handles 0x0001 and 0xFFFF in use, a 128-bit service, an include of a
// secondary service, a characteristic stored in the 128-bit form of 0x2A00.
sim::PeerBuilder Peer() {
    // Handles run on from one call to the next until At() moves the counter. A characteristic
    // takes two of them, the declaration and then the value. The tests below repeat these handles
    // as literals, so an attribute inserted here shifts the numbers they expect. The include at
    // 0x0011 has to name the real range of the service declared at 0x0030, which ends at 0x0032.
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800))                                         // 0x0001
        .Characteristic(Uuid16(0x2A00), g::kRead, Octets("Peer"))        // 0x0002, 0x0003
        .Characteristic(Uuid16(0x2A01), g::kRead, {0x00, 0x00})          // 0x0004, 0x0005
        .At(0x0010)
        .Service(kService128)                                            // 0x0010
        .IncludedService(0x0030, 0x0032, Uuid16(0x180F))                 // 0x0011
        .Characteristic(BaseForm(0x2A00), g::kRead, Octets("Long"))      // 0x0012, 0x0013
        .Characteristic(kCharacteristic128, g::kRead | g::kNotify, {1})  // 0x0014, 0x0015
        .Descriptor(Uuid16(g::kClientConfiguration), {0x00, 0x00})       // 0x0016
        .At(0x0030)
        .Service(Uuid16(0x180F), false)                                  // 0x0030
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x64})                // 0x0031, 0x0032
        .At(0xFFFD)
        .Service(Uuid16(0x180A))                                         // 0xFFFD
        .Characteristic(Uuid16(0x2A29), g::kRead, Octets("Maker"));      // 0xFFFE, 0xFFFF
    return peer;
}

// The size of the octets picks the expected format, and the format is compared along with the
// value. A 16-bit UUID therefore does not equal its own 128-bit form here. Anything not two octets
// long is read as sixteen, so the caller must pass either 2 or 16 octets.
bool SameUuid(const AttUuid& uuid, const std::vector<uint8_t>& octets) {
    if (octets.size() == 2) return uuid.format == kUuidFormat16 && uuid.gatt_uuid16.uuid16 == Le16(octets, 0);
    return uuid.format == kUuidFormat128 && std::memcmp(uuid.gatt_uuid128.uuid128, octets.data(), 16) == 0;
}

// Puts the peer from Peer() in place before the test body runs. A test then calls a procedure on
// helper_, compares the returned list with the declared handles, and looks up the request's
// arguments and the log lines that the fixture recorded.
class DiscoveryTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves that function but not this one. Without this
        // check SetPeer would run on a fixture that is only half set up.
        if (HasFatalFailure()) return;
        SetPeer(Peer());
    }
};

TEST_F(DiscoveryTest, AllPrimaryServicesEqualTheDeclaredGroups) {
    std::vector<GATT_GroupHandleValue> services;
    ASSERT_EQ(helper_->discoverAllPrimaryServices(Uuid16Of(g::kPrimaryService), &services), PASS);
    struct Group {
        uint16_t start, end;
        std::vector<uint8_t> uuid;
    };
    // The group end is the last attribute the service holds, not the handle before the next
    // service: 0x0005 for the first one, although the next begins at 0x0010. The service at 0x0030
    // is missing from the list because it is declared as secondary.
    const Group expected[] = {{0x0001, 0x0005, Uuid16(0x1800)}, {0x0010, 0x0016, kService128},
                              {0xFFFD, 0xFFFF, Uuid16(0x180A)}};
    ASSERT_EQ(services.size(), std::size(expected));
    for (std::size_t i = 0; i < services.size(); ++i) {
        EXPECT_EQ(services[i].startingHandle, expected[i].start) << i;
        EXPECT_EQ(services[i].endingGroupHandle, expected[i].end) << i;
        EXPECT_TRUE(SameUuid(services[i].value.value.service.uuid, expected[i].uuid)) << i;
    }
    // The group type travels as octets with the low one first, so 0x2800 is 00 28, and argument 3
    // carries its length of 2. The search spans the whole handle range, 0x0001 to 0xFFFF.
    EXPECT_EQ(ArgOctets("ATT_cltReadByGroupTypeReq", 2), (std::vector<uint8_t>{0x00, 0x28}));
    EXPECT_EQ(ArgValue("ATT_cltReadByGroupTypeReq", 0), 0x0001u);
    EXPECT_EQ(ArgValue("ATT_cltReadByGroupTypeReq", 1), 0xFFFFu);
    EXPECT_EQ(ArgValue("ATT_cltReadByGroupTypeReq", 3), 2u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "GattDiscoverAllPrimaryServices()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "discoverAllPrimaryServices()"));
    EXPECT_TRUE(HasOutputLine("Discover All Primary Services Request completed successfully."));
}

TEST_F(DiscoveryTest, ServicesAppendToWhatTheBufferHeld) {
    // The vector starts with one marked element. The three services found are added behind it,
    // giving four, so a caller who wants just the new results has to pass an empty vector.
    std::vector<GATT_GroupHandleValue> services(1);
    services[0].startingHandle = 0x7777;
    ASSERT_EQ(helper_->discoverAllPrimaryServices(Uuid16Of(g::kPrimaryService), &services), PASS);
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services[0].startingHandle, 0x7777);
    EXPECT_EQ(services[1].startingHandle, 0x0001);
}

TEST_F(DiscoveryTest, GroupTypeOfAnotherFormatFailsWithoutARequest) {
    AttUuid type{};
    // The value 0x2800 would be the right group type, so the format alone causes the refusal. The
    // procedure gives FAIL before any request is sent, leaves the list alone and still logs its
    // exit line.
    type.format = kUuidFormat32;
    type.gatt_uuid32.uuid32 = 0x2800;
    std::vector<GATT_GroupHandleValue> services;
    EXPECT_EQ(helper_->discoverAllPrimaryServices(type, &services), FAIL);
    EXPECT_TRUE(Calls("ATT_cltReadByGroupTypeReq").empty());
    EXPECT_TRUE(services.empty());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "discoverAllPrimaryServices called with an invalid format."));
    EXPECT_TRUE(HasLine(kvlog::kExit, "discoverAllPrimaryServices()"));
}

TEST_F(DiscoveryTest, GroupTypeOf128BitsGoesAsSixteenOctets) {
    std::vector<GATT_GroupHandleValue> services;
    // The verdict is left unchecked, as this test is about the form of the request: the 128-bit
    // type goes out unshortened, although it is the base form of 0x2800.
    helper_->discoverAllPrimaryServices(Uuid128Of(BaseForm(0x2800)), &services);
    EXPECT_EQ(ArgValue("ATT_cltReadByGroupTypeReq", 3), 16u);
    EXPECT_EQ(ArgOctets("ATT_cltReadByGroupTypeReq", 2), BaseForm(0x2800));
}

// One search by service UUID. The wide flag picks the overload and with it the field that is used:
// uuid128 when set, uuid16 otherwise, the other being a filler. The name becomes part of the
// test's name, so it must be unique in the suite and made of letters and digits.
struct ByUuidCase {
    const char* name;
    bool wide;
    uint16_t uuid16;
    std::vector<uint8_t> uuid128;
    GATT_HandleRange expected;
};

class PrimaryByUuid : public DiscoveryTest, public ::testing::WithParamInterface<ByUuidCase> {};

TEST_P(PrimaryByUuid, PeerAnswersTheDeclaredRange) {
    const ByUuidCase& c = GetParam();
    std::vector<GATT_HandleRange> ranges;
    const int verdict = c.wide ? helper_->GattDiscoverPrimaryServiceByServiceUUID(c.uuid128.data(), &ranges)
                               : helper_->GattDiscoverPrimaryServiceByServiceUUID(c.uuid16, &ranges);
    ASSERT_EQ(verdict, PASS);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].foundAttributeHandle, c.expected.foundAttributeHandle);
    EXPECT_EQ(ranges[0].endFoundHandle, c.expected.endFoundHandle);
    // Arguments 0 and 1 are the range searched and 2 is the attribute type, which is the primary
    // service type whatever the width of the UUID. The wanted UUID is the value compared, and
    // argument 3 gives its length in octets.
    EXPECT_EQ(ArgValue("ATT_cltfindByTypeValueReq", 0), 0x0001u);
    EXPECT_EQ(ArgValue("ATT_cltfindByTypeValueReq", 1), 0xFFFFu);
    EXPECT_EQ(ArgValue("ATT_cltfindByTypeValueReq", 2), 0x2800u);
    EXPECT_EQ(ArgValue("ATT_cltfindByTypeValueReq", 3), c.wide ? 16u : 2u);
    EXPECT_TRUE(HasOutputLine("Discover Primary Service by Service UUID Request completed successfully."));
    if (c.wide) {
        // The wide UUID is logged in storage order, so 0xA000 shows as 00A0 at the front. The
        // short one is logged as a number padded to four hex digits.
        EXPECT_TRUE(HasLine(kvlog::kEntry, "GattDiscoverPrimaryServiceByServiceUUID, uuid = '00A0112233445566778899AABBCCDDEE'O"));
    } else {
        EXPECT_TRUE(HasLine(kvlog::kEntry, formatStdString("GattDiscoverPrimaryServiceByServiceUUID, uuid = 0x%.4X", c.uuid16)));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PrimaryByUuid,
                         ::testing::Values(ByUuidCase{"First", false, 0x1800, {}, {0x0001, 0x0005}},
                                           ByUuidCase{"Last", false, 0x180A, {}, {0xFFFD, 0xFFFF}},
                                           ByUuidCase{"Wide", true, 0, kService128, {0x0010, 0x0016}}),
                         [](const ::testing::TestParamInfo<ByUuidCase>& info) { return std::string(info.param.name); });

// Follows one include from both sides: first the include declaration itself, then the search for a
// secondary service by UUID, which must come to the same range, 0x0030 to 0x0032.
TEST_F(DiscoveryTest, IncludedServicesAndSecondaryRanges) {
    std::vector<GATT_HandleValue> includes;
    ASSERT_EQ(helper_->GattFindIncludedServices(0x0010, 0x0016, &includes), PASS);
    ASSERT_EQ(includes.size(), 1u);
    EXPECT_EQ(includes[0].attributeHandle, 0x0011);
    EXPECT_EQ(includes[0].value.value.include.includedServiceHandle, 0x0030);
    EXPECT_EQ(includes[0].value.value.include.endGroupHandle, 0x0032);
    EXPECT_EQ(Le16(ArgOctets("ATT_cltReadByTypeReq", 2), 0), 0x2802);

    std::vector<GATT_HandleRange> ranges;
    ASSERT_EQ(helper_->GattDiscoverSecondaryServiceByServiceUUID(0x180F, &ranges), PASS);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].foundAttributeHandle, 0x0030);
    EXPECT_EQ(ranges[0].endFoundHandle, 0x0032);
    EXPECT_TRUE(HasOutputLine("Discover Secondary Service by Service UUID Request completed successfully."));

    // A UUID that no include of the peer carries is not an error: the verdict stays PASS and the
    // list stays empty. A caller has to look at the list to know whether something was found.
    std::vector<GATT_HandleRange> none;
    EXPECT_EQ(helper_->GattDiscoverSecondaryServiceByServiceUUID(0x1812, &none), PASS);
    EXPECT_TRUE(none.empty());
}

// Built on ClientFixture directly because it needs a peer without any include, which
// DiscoveryTest's peer has.
TEST_F(ClientFixture, SecondaryServiceWithoutIncludesKeepsTheDiscoverysVerdict) {
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A00), sim::gatt::kRead, sim::Octets("P"));
    SetPeer(peer);
    std::vector<GATT_HandleRange> ranges;
    EXPECT_EQ(helper_->GattDiscoverSecondaryServiceByServiceUUID(0x180F, &ranges), PASS);
    EXPECT_TRUE(ranges.empty());

    // With the read by type request left unanswered, the include search underneath times out. The
    // secondary search must hand on that TIME_OUT, so that an empty list after a failed search can
    // be told from an empty list after PASS.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltReadByTypeReq", false));
    EXPECT_EQ(helper_->GattDiscoverSecondaryServiceByServiceUUID(0x180F, &ranges), TIME_OUT);
    EXPECT_TRUE(ranges.empty());
}

TEST_F(DiscoveryTest, AllCharacteristicsOfAServiceEqualItsDeclarations) {
    std::vector<GATT_HandleValue> declarations;
    ASSERT_EQ(helper_->GattDiscoverAllCharacteristicsOfService(0x0010, 0x0016, &declarations), PASS);
    // The service holds seven attributes, 0x0010 to 0x0016, but two characteristic declarations.
    // The include at 0x0011 and the descriptor at 0x0016 have other types and must not show up
    // among them.
    ASSERT_EQ(declarations.size(), 2u);
    EXPECT_EQ(declarations[0].attributeHandle, 0x0012);
    EXPECT_EQ(declarations[0].value.value.characteristic.valueHandle, 0x0013);
    EXPECT_EQ(declarations[1].attributeHandle, 0x0014);
    EXPECT_EQ(declarations[1].value.value.characteristic.properties, g::kRead | g::kNotify);
    EXPECT_EQ(declarations[1].value.value.characteristic.valueHandle, 0x0015);
    EXPECT_TRUE(SameUuid(declarations[1].value.value.characteristic.type, kCharacteristic128));
    EXPECT_EQ(Le16(ArgOctets("ATT_cltReadByTypeReq", 2), 0), 0x2803);
    EXPECT_EQ(ArgValue("ATT_cltReadByTypeReq", 3), 2u);
    EXPECT_TRUE(HasLine(kvlog::kEntry,
                        "GattDiscoverAllCharacteristicsOfService, startHandle = 0x0010, endHandle = 0x0016"));
}

TEST_F(DiscoveryTest, LastCharacteristicEndsAtTheLastHandle) {
    std::vector<GATT_HandleValue> declarations;
    // The value sits on the highest 16-bit handle, where adding one wraps round to zero. The
    // procedure must still return the single declaration at 0xFFFE and finish with PASS.
    ASSERT_EQ(helper_->GattDiscoverAllCharacteristicsOfService(0xFFFD, 0xFFFF, &declarations), PASS);
    ASSERT_EQ(declarations.size(), 1u);
    EXPECT_EQ(declarations[0].attributeHandle, 0xFFFE);
    EXPECT_EQ(declarations[0].value.value.characteristic.valueHandle, 0xFFFF);
}

// The wanted UUID and the handles of the declarations that should survive the filter, in ascending
// order. An empty list means that nothing matches, which still counts as PASS.
struct CharacteristicCase {
    const char* name;
    AttUuid wanted;
    std::vector<uint16_t> kept;  // declaration handles
};

class CharacteristicsByUuid : public DiscoveryTest, public ::testing::WithParamInterface<CharacteristicCase> {};

TEST_P(CharacteristicsByUuid, KeepsTheMatchingDeclarationsInOrder) {
    std::vector<GATT_HandleValue> out;
    ASSERT_EQ(helper_->GattDiscoverCharacteristicsByUUID(0x0001, 0xFFFF, &GetParam().wanted, &out), PASS);
    std::vector<uint16_t> handles;
    for (const GATT_HandleValue& declaration : out) handles.push_back(declaration.attributeHandle);
    EXPECT_EQ(handles, GetParam().kept);
    EXPECT_TRUE(HasOutputLine("Discover Characteristics by UUID Request completed successfully."));
}

// The match is not symmetric. A 16-bit 0x2A00 meets the short declaration at 0x0002 and also the
// 128-bit one at 0x0012, which lies on the base UUID. The 128-bit form of the same UUID meets
// 0x0012 but not 0x0002, because the short declaration is not widened for it.
INSTANTIATE_TEST_SUITE_P(
    Rules, CharacteristicsByUuid,
    ::testing::Values(CharacteristicCase{"Sixteen", Uuid16Of(0x2A00), {0x0002, 0x0012}},
                      CharacteristicCase{"SixteenOnlyShort", Uuid16Of(0x2A19), {0x0031}},
                      CharacteristicCase{"WideNeverMeetsShort", Uuid128Of(BaseForm(0x2A00)), {0x0012}},
                      CharacteristicCase{"Wide", Uuid128Of(kCharacteristic128), {0x0014}},
                      CharacteristicCase{"None", Uuid16Of(0x2A37), {}}),
    [](const ::testing::TestParamInfo<CharacteristicCase>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, ByUuidLogsEachComparison) {
    std::vector<GATT_HandleValue> out;
    const AttUuid wanted = Uuid16Of(0x2A00);
    ASSERT_EQ(helper_->GattDiscoverCharacteristicsByUUID(0x0010, 0x0016, &wanted, &out), PASS);
    // The range holds two declarations, both with 128-bit UUIDs, so there are two comparisons of
    // format 1 with format 2. The second UUID is logged with its highest octet first, and the
    // closing newline belongs to the text.
    EXPECT_EQ(CountLinesContaining("uuid.format = 1, uuidReturn.format = "), 2);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "uuid.format = 1, uuidReturn.format = 2, uuid.gatt_uuid16.uuid16 = 0x2A00, "
                                        "uuidReturn.gatt_uuid128.uuid128 = 0xEEDDCCBBAA998877665544332211A001\n"));
    // The transformation logs its name on entry and again on exit, so two lines stand for one run
    // of it, although two declarations are compared.
    EXPECT_EQ(CountLinesContaining("TransformToLongUuid"), 2);
}

TEST_F(DiscoveryTest, ByUuidWithErrorCheckingOffHandsTheBufferOnUnfiltered) {
    DisableErrorChecking();
    std::vector<GATT_HandleValue> records;
    // With error checking off, the out argument is this confirmation buffer instead of a plain
    // vector of records. The filter must not touch it, which is why no comparison or
    // transformation may be logged below.
    ReadByTypeCfmBuffer buffer{&records};
    const AttUuid wanted = Uuid16Of(0x2A00);
    ASSERT_EQ(helper_->GattDiscoverCharacteristicsByUUID(0x0010, 0x0016, &wanted, &buffer), PASS);
    EXPECT_EQ(buffer.result, 0x0100);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(CountLinesContaining("TransformToLongUuid"), 0);
    EXPECT_EQ(CountLinesContaining("uuidReturn.format"), 0);
    ASSERT_EQ(Calls("ATT_cltReadByTypeReq").size(), 1u);
    // The request asks for characteristic declarations, 0x2803, and not for the wanted UUID. The
    // selection by UUID is made afterwards on the helper's side, and in this mode it is left out.
    EXPECT_EQ(Le16(ArgOctets("ATT_cltReadByTypeReq", 2), 0), 0x2803);
}

TEST_F(DiscoveryTest, ByUuidWithoutAnOutBufferSendsNothing) {
    const AttUuid wanted = Uuid16Of(0x2A00);
    // The cast gives the null pointer the type of a real result list. The check comes before the
    // request, so the outcome is INCONC with nothing sent.
    EXPECT_EQ(helper_->GattDiscoverCharacteristicsByUUID(0x0001, 0xFFFF, &wanted,
                                                         static_cast<std::vector<GATT_HandleValue>*>(nullptr)),
              INCONC);
    EXPECT_TRUE(Calls("ATT_cltReadByTypeReq").empty());
}

TEST_F(DiscoveryTest, DescriptorsKeepBothFormats) {
    std::vector<GATT_HandleUuid> descriptors;
    // The range begins at the value attribute, so the list opens with the characteristic's own
    // 128-bit type, followed by the 16-bit descriptor type. An ATT find information response holds
    // UUIDs of one format, so this mixed range covers both layouts.
    ASSERT_EQ(helper_->GattDiscoverAllCharacteristicDescriptors(0x0015, 0x0016, &descriptors), PASS);
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0].attributeHandle, 0x0015);
    EXPECT_TRUE(SameUuid(descriptors[0].uuid, kCharacteristic128));
    EXPECT_EQ(descriptors[1].attributeHandle, 0x0016);
    EXPECT_TRUE(SameUuid(descriptors[1].uuid, Uuid16(0x2902)));
    EXPECT_EQ(ArgValue("ATT_cltFindInfoReq", 0), 0x0015u);
    EXPECT_EQ(ArgValue("ATT_cltFindInfoReq", 1), 0x0016u);
    EXPECT_TRUE(HasOutputLine("Discover All Characteristic Discriptors Request completed successfully."));
}

TEST_F(DiscoveryTest, DescriptorsOfTheWholeRangeListEveryAttribute) {
    std::vector<GATT_HandleUuid> descriptors;
    ASSERT_EQ(helper_->GattDiscoverAllCharacteristicDescriptors(0x0001, 0xFFFF, &descriptors), PASS);
    ASSERT_EQ(descriptors.size(), rows_.size());
    // Compares position by position, so the order counts as well as the content. The gaps between
    // the services add nothing: Peer() declares 5 + 7 + 3 + 3 = 18 attributes. The shortening
    // below knows just 0x2A00, so another base-form type in Peer() would need its own case there.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        EXPECT_EQ(descriptors[i].attributeHandle, rows_[i].handle) << i;
        // A type on the base UUID comes back in its 16-bit form.
        const std::vector<uint8_t> type = rows_[i].type == BaseForm(0x2A00) ? Uuid16(0x2A00) : rows_[i].type;
        EXPECT_TRUE(SameUuid(descriptors[i].uuid, type)) << i;
    }
}

TEST_F(GattProcFixture, TransformToLongUuidPutsTheValueOnTheBaseUuid) {
    AttUuid in = Uuid16Of(0x2A37);
    in.format = 7;  // not examined
    AttUuid out{};
    helper_->TransformToLongUuid(&in, &out);
    // The base UUID with its lowest octet first. The short value lands in octets 12 and 13, as 37
    // 2A for 0x2A37, and octets 14 and 15 stay zero. The log line further down shows the same UUID
    // from the other end.
    const uint8_t expected[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                  0x00, 0x10, 0x00, 0x00, 0x37, 0x2A, 0x00, 0x00};
    EXPECT_EQ(out.format, kUuidFormat128);
    EXPECT_EQ(std::memcmp(out.gatt_uuid128.uuid128, expected, 16), 0);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "uuid = 0x00002A3700001000800000805F9B34FB\n"));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "TransformToLongUuid"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "TransformToLongUuid"));
}

}  // namespace
}  // namespace gptest
