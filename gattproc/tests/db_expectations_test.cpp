// The local database expectations over small databases declared as peer rows
// and loaded through the database text loader: the edge handles 0x0001 and
// 0xFFFF, ranges ending on a declaration, one response's worth of services by
// UUID, 128-bit includes, cut values, null lists, passes that do not advance
// and database errors that keep what was found.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gattproc/db_expectations.h"
#include "gattproc/tests/support/peer_database_file.h"
#include "runtime/text_utils.h"

namespace gptest {
namespace {

// Turns a string into the octets of an attribute value, one octet per character and no terminating
// zero, so "Tester" becomes six octets.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Sets the pass hook for the scope of a test.
class PassHookScope {
public:
    // The hook is set through a free function and not through a helper object, so it stays in
    // force for whatever runs next until something sets it again.
    explicit PassHookScope(gattproc::test::PassHook hook) { gattproc::test::SetLocalDatabasePassHook(hook); }
    // Clears the hook even when an ASSERT leaves the test early. It sets nullptr and does not
    // bring back an earlier hook, so one scope must not be opened inside another.
    ~PassHookScope() { gattproc::test::SetLocalDatabasePassHook(nullptr); }
};

// A pass that leaves the start handle where it began.
void StayPut(uint16_t passStart, uint16_t* next) { *next = passStart; }

// Shared start of the database error reports. It ends in a space and is a std::string so that a
// literal can be joined with +. The tests add "start handle and end handle is valid ..." for the
// calls that run in passes and "passing parameters are valid ..." for GetGattPrimaryServiceByUUID.
const std::string kErrorPrefix = "Error happened when reading from database, please make sure ";

// Runs each call against a local database loaded for that test. The helper, the handler and the
// functions that load rows and search the captured lines are not declared here but come with the
// base fixture.
class DbExpectationsTest : public LocalDatabaseFixture {
protected:
    void SetUp() override {
        LocalDatabaseFixture::SetUp();
        // 23 is the smallest ATT MTU, so a response has 22 octets after its opcode and even these
        // small databases need several passes. The five ranges expected by the one-response test
        // depend on this number.
        SetMtu(23);
    }

    // Services at both edge handles, an include of a 128-bit service and of a
    // 16-bit one, 16- and 128-bit characteristics, descriptors.
    static sim::PeerBuilder EdgeDatabase() {
        // Handles count up from 0x0001 in the order of the calls: a service, an include or a
        // descriptor takes one, a characteristic takes two (declaration, then value), and At()
        // jumps ahead and leaves a gap. The tests name these handles directly, so adding a row in
        // the middle shifts the expectations after it.
        sim::PeerBuilder peer;
        peer.Service(sim::Uuid16(0x1800))                                             // 0x0001
            .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, Text("Tester"))  // 0x0002, 0x0003
            .Descriptor(sim::Uuid16(sim::gatt::kUserDescription), Text("Name"))     // 0x0004
            .At(0x0010)
            .Service(sim::Uuid16(0x180F))                                   // 0x0010
            .IncludedService(0x0020, 0x0024, {})                            // 0x0011
            .IncludedService(0x0001, 0x0004, sim::Uuid16(0x1800))           // 0x0012
            .Characteristic(sim::Uuid16(0x2A19), sim::gatt::kRead, {0x64})  // 0x0013, 0x0014
            .Descriptor(sim::Uuid16(sim::gatt::kClientConfiguration), {0x00, 0x00}, sim::SimAccess::kOpen,
                        sim::SimAccess::kOpen)  // 0x0015
            .At(0x0020)
            .Service(CustomUuid128(0xA000), false)                                             // 0x0020
            .Characteristic(CustomUuid128(0xA001), sim::gatt::kRead | sim::gatt::kWrite, {1, 2})  // 0x0021, 0x0022
            .Characteristic(BaseForm(0x2A19), sim::gatt::kRead, {0x32})                       // 0x0023, 0x0024
            .At(0xFFFF)
            .Service(sim::Uuid16(0x181C));  // 0xFFFF
        return peer;
    }
};

// A group at 0xFFFF is the hard case for a loop over 16-bit handles: the handle after it wraps to
// 0x0000, so the end must be noticed without counting past it.
TEST_F(DbExpectationsTest, PrimaryServicesEndingAtTheLastHandlePass) {
    SetLocalDatabase(EdgeDatabase());
    std::vector<GATT_GroupHandleValue> services;
    ASSERT_EQ(helper_->GetGattPrimaryServices(0x0001, 0xFFFF, &services), PASS);
    ASSERT_EQ(services.size(), 3u);  // the secondary service is not one of them
    EXPECT_EQ(services[0].startingHandle, 0x0001);
    // The group ends at its last existing attribute, the descriptor at 0x0004, and not at 0x000F
    // just before the next service.
    EXPECT_EQ(services[0].endingGroupHandle, 0x0004);
    EXPECT_EQ(services[0].value.value.service.uuid.format, kUuidFormat16);
    EXPECT_EQ(services[0].value.value.service.uuid.gatt_uuid16.uuid16, 0x1800);
    EXPECT_EQ(services[1].startingHandle, 0x0010);
    EXPECT_EQ(services[1].endingGroupHandle, 0x0015);
    EXPECT_EQ(services[2].startingHandle, 0xFFFF);
    // Nothing follows the declaration at 0xFFFF, so its group starts and ends on the same handle.
    EXPECT_EQ(services[2].endingGroupHandle, 0xFFFF);
    EXPECT_EQ(services[2].value.value.service.uuid.gatt_uuid16.uuid16, 0x181C);
    EXPECT_TRUE(HasLine(8, "primary service start Handle = 0xFFFF, end handle = 0xFFFF, service UUID = 0x181C"));
    // The verdict alone would not show a stray report, so the test also checks that reaching
    // 0xFFFF was not written out as a database error.
    EXPECT_FALSE(HasOutputLine("Error: " + kErrorPrefix +
                               "start handle and end handle is valid when calling function GetGattPrimaryServices()."));
}

TEST_F(DbExpectationsTest, ResultsAreAppendedToWhatTheListHolds) {
    SetLocalDatabase(EdgeDatabase());
    // One entry is put in beforehand with a handle that no service here has. After the call it
    // must still be first, followed by the two services found: 1 + 2 = 3.
    std::vector<GATT_GroupHandleValue> services(1);
    services[0].startingHandle = 0x0777;
    // The range stops on the second service's declaration. That service still counts, although its
    // group runs on to 0x0015, because only the declaration has to lie within the range.
    ASSERT_EQ(helper_->GetGattPrimaryServices(0x0001, 0x0010, &services), PASS);
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0].startingHandle, 0x0777);
    EXPECT_EQ(services[2].startingHandle, 0x0010);
}

// A declaration on the range's end handle (or an attribute at 0xFFFF): the
// range is done, the passes end with PASS and the records found.
TEST_F(DbExpectationsTest, ADeclarationOnTheEndHandleEndsThePassesWithPass) {
    SetLocalDatabase(EdgeDatabase());
    struct Case {
        const char* what;
        // The calls fill lists of different record types, so each row copies just the handles into
        // one plain vector and a single loop can compare them all.
        std::function<int(GattTestHelper*, std::vector<uint16_t>*)> run;
        std::vector<uint16_t> handles;
    } cases[] = {
        {"primary services to a service declaration",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_GroupHandleValue> list;
             const int verdict = h->GetGattPrimaryServices(0x0001, 0x0010, &list);
             for (const auto& r : list) found->push_back(r.startingHandle);
             return verdict;
         },
         {0x0001, 0x0010}},
        {"characteristics to a declaration",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleValue> list;
             // The declaration at 0x0013 is within the range while its value at 0x0014 is not; the
             // declaration is reported all the same.
             const int verdict = h->GetGattCharacteristics(0x0001, 0x0013, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0002, 0x0013}},
        {"characteristics by UUID to the match",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleValue> list;
             const AttUuid uuid = Uuid16Of(0x2A19);
             // The only match is the end handle itself, so a search that stopped one handle short
             // would come back empty and still pass its verdict check. The comparison of handles
             // catches that.
             const int verdict = h->GetGattCharacteristicsByUUID(0x0010, 0x0013, &uuid, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0013}},
        {"includes to an include",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleValue> list;
             const int verdict = h->GetGattIncludedServices(0x0010, 0x0012, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0011, 0x0012}},
        {"read by type to the value",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleValue> list;
             // Here 0x2A19 is the attribute's own type, so the match is the value at 0x0014 and
             // not the declaration at 0x0013 that announces it.
             const int verdict = h->GetReadByTypeFromDb(0x0001, 0x0014, 0x2A19, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0014}},
        {"descriptors to the end handle",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleUuid> list;
             // The range starts on the characteristic declaration, and the call lists every
             // attribute in it, not just descriptors: declaration 0x0013, value 0x0014 and client
             // configuration 0x0015.
             const int verdict = h->GetGattCharacteristicDescriptors(0x0013, 0x0015, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0013, 0x0014, 0x0015}},
        {"descriptors to an attribute at 0xFFFF",
         [](GattTestHelper* h, std::vector<uint16_t>* found) {
             std::vector<GATT_HandleUuid> list;
             // The handles between 0x0024 and 0xFFFF do not exist and are skipped. The last entry
             // sits at 0xFFFF, where no higher start handle is left for another pass.
             const int verdict = h->GetGattCharacteristicDescriptors(0x0023, 0xFFFF, &list);
             for (const auto& r : list) found->push_back(r.attributeHandle);
             return verdict;
         },
         {0x0023, 0x0024, 0xFFFF}},
    };
    for (const Case& c : cases) {
        // Lines captured for an earlier row would otherwise be counted in this row's check for
        // error reports.
        common::test::ClearCaptured();
        std::vector<uint16_t> found;
        EXPECT_EQ(c.run(helper_, &found), PASS) << c.what;
        EXPECT_EQ(found, c.handles) << c.what;
        EXPECT_EQ(CountLinesContaining(kErrorPrefix), 0) << c.what;
    }
}

TEST_F(DbExpectationsTest, PrimaryServiceByUuidGivesOneResponsesWorth) {
    sim::PeerBuilder peer;
    // Each round takes three handles: service, characteristic declaration and value. Seven rounds
    // fill 0x0001 to 0x0015, which puts the first custom service at 0x0016 and the 0x1800 service
    // at 0x0017.
    for (int i = 0; i < 7; ++i) peer.Service(sim::Uuid16(0x180F)).Characteristic(sim::Uuid16(0x2A19), 0x02, {0x64});
    peer.Service(CustomUuid128(0xA000)).Service(sim::Uuid16(0x1800)).At(0xFFFF).Service(CustomUuid128(0xA000));
    SetLocalDatabase(peer);

    // Unlike the calls that run in passes, this one does not go on after a full response: seven
    // services match and five are returned. With four ranges held, the fifth brings the size to 5
    // x 4 = 20 octets; a sixth would need 24, more than 22.
    std::vector<GATT_HandleRange> ranges;
    const AttUuid battery = Uuid16Of(0x180F);
    ASSERT_EQ(helper_->GetGattPrimaryServiceByUUID(0x0001, 0xFFFF, &battery, &ranges), PASS);
    // (n + 1) x 4 octets within MTU - 1 = 22: five ranges.
    ASSERT_EQ(ranges.size(), 5u);
    // Round i covers handles 1 + 3i to 3 + 3i, so the last range returned, i = 4, is 0x000D to
    // 0x000F.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].foundAttributeHandle, 1 + 3 * i) << i;
        EXPECT_EQ(ranges[i].endFoundHandle, 3 + 3 * i) << i;
    }
    EXPECT_TRUE(HasLine(8, "service start Handle = 0x0001, end handle = 0x0003"));

    // The list is emptied so that the next count holds only what the 128-bit search finds.
    ranges.clear();
    const AttUuid custom = Uuid128Of(CustomUuid128(0xA000));
    ASSERT_EQ(helper_->GetGattPrimaryServiceByUUID(0x0001, 0xFFFF, &custom, &ranges), PASS);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].foundAttributeHandle, 0x0016);
    // The 0x1800 service starts on the very next handle, so this group is its declaration alone.
    EXPECT_EQ(ranges[0].endFoundHandle, 0x0016);
    EXPECT_EQ(ranges[1].foundAttributeHandle, 0xFFFF);
    EXPECT_EQ(ranges[1].endFoundHandle, 0xFFFF);
    EXPECT_TRUE(HasLine(1, "GetGattPrimaryServiceByUUID, startHandle = 0x0001, endHandle = 0xFFFF, UUID = '" +
                               Uuid128ToHexString(custom.gatt_uuid128.uuid128) + "'O"));

    ranges.clear();
    // A UUID that no service has is a normal outcome: PASS with an empty list. INCONC is left for
    // bad arguments and database errors.
    const AttUuid absent = Uuid16Of(0x1234);
    EXPECT_EQ(helper_->GetGattPrimaryServiceByUUID(0x0001, 0xFFFF, &absent, &ranges), PASS);
    EXPECT_TRUE(ranges.empty());
}

// An include declaration has no room for a 128-bit UUID, and the row at 0x0011 is declared without
// one. The octets can therefore only come from the service declaration at 0x0020 that the include
// points to.
TEST_F(DbExpectationsTest, IncludesOfA128BitServiceGetItsSixteenOctets) {
    SetLocalDatabase(EdgeDatabase());
    std::vector<GATT_HandleValue> includes;
    ASSERT_EQ(helper_->GetGattIncludedServices(0x0001, 0xFFFF, &includes), PASS);
    ASSERT_EQ(includes.size(), 2u);
    const AttIncludeValue& wide = includes[0].value.value.include;
    EXPECT_EQ(includes[0].attributeHandle, 0x0011);
    EXPECT_EQ(wide.includedServiceHandle, 0x0020);
    EXPECT_EQ(wide.endGroupHandle, 0x0024);
    ASSERT_EQ(wide.uuid.format, kUuidFormat128);
    const std::vector<uint8_t> custom = CustomUuid128(0xA000);
    EXPECT_EQ(std::memcmp(wide.uuid.gatt_uuid128.uuid128, custom.data(), 16), 0);
    // The 16-bit include carries its UUID in its own declaration. It must come out as 16-bit even
    // though the entry before it was filled in as 128-bit.
    const AttIncludeValue& narrow = includes[1].value.value.include;
    EXPECT_EQ(narrow.includedServiceHandle, 0x0001);
    EXPECT_EQ(narrow.endGroupHandle, 0x0004);
    EXPECT_EQ(narrow.uuid.format, kUuidFormat16);
    EXPECT_EQ(narrow.uuid.gatt_uuid16.uuid16, 0x1800);
    EXPECT_TRUE(HasLine(8, "attributeHandle = 0x0012, Include Start handle = 0x0001, Include End handle = 0x0004, "
                           "UUID = 0x1800"));
    EXPECT_TRUE(HasLine(2, "GetGattIncludedServices found 2 include services."));
}

TEST_F(DbExpectationsTest, CharacteristicsAreDecodedWithTheirLines) {
    SetLocalDatabase(EdgeDatabase());
    std::vector<GATT_HandleValue> declarations;
    ASSERT_EQ(helper_->GetGattCharacteristics(0x0001, 0xFFFF, &declarations), PASS);
    // The four declarations are 0x0002, 0x0013, 0x0021 and 0x0023, so index 2 below is the custom
    // one at 0x0021. Both UUID forms must come back from one call, although a Read By Type
    // response holds entries of one length only.
    ASSERT_EQ(declarations.size(), 4u);
    const AttCharacteristicValue& first = declarations[0].value.value.characteristic;
    EXPECT_EQ(declarations[0].attributeHandle, 0x0002);
    EXPECT_EQ(first.properties, sim::gatt::kRead);
    EXPECT_EQ(first.valueHandle, 0x0003);
    EXPECT_EQ(first.type.gatt_uuid16.uuid16, 0x2A00);
    const AttCharacteristicValue& wide = declarations[2].value.value.characteristic;
    // Read is 0x02 and write is 0x08, which gives the 0x0A seen in the lines checked below.
    EXPECT_EQ(wide.properties, sim::gatt::kRead | sim::gatt::kWrite);
    EXPECT_EQ(wide.valueHandle, 0x0022);
    EXPECT_EQ(wide.type.format, kUuidFormat128);
    const std::string wideHex = Uuid128ToHexString(CustomUuid128(0xA001).data());
    EXPECT_TRUE(HasLine(8, "attributeHandle = 0x0002, characteristics property = 0x02, handle = 0x0003, UUID = 0x2A00"));
    // A 128-bit characteristic is expected to leave two lines with the same values but different
    // wording, "characteristics property" here and "properties" in the next check; both texts are
    // compared literally.
    EXPECT_TRUE(HasLine(8, "attributeHandle = 0x0021, characteristics property = 0x0A, handle = 0x0022, UUID = '" +
                               wideHex + "'O"));
    EXPECT_TRUE(HasLine(8, "attributeHandle = 0x0021, properties = 0x0A, handle = 0x0022, UUID = '" + wideHex + "'O"));
    EXPECT_TRUE(HasLine(2, "GetGattCharacteristics"));
}

// The match is made on the declaration's own form: a 16-bit UUID never
// matches the same UUID declared on the base UUID, nor the reverse.
TEST_F(DbExpectationsTest, CharacteristicsByUuidMatchOnlyTheSameForm) {
    SetLocalDatabase(EdgeDatabase());
    // 0x2A19 is declared twice, as a 16-bit UUID at 0x0013 and in its 128-bit base form at 0x0023.
    // Each wanted form must find one of them and leave out the other.
    struct Case {
        const char* what;
        AttUuid wanted;
        std::vector<uint16_t> handles;
    } cases[] = {
        {"16-bit wanted, declared 16-bit", Uuid16Of(0x2A19), {0x0013}},
        {"128-bit wanted", Uuid128Of(CustomUuid128(0xA001)), {0x0021}},
        {"the base form wanted", Uuid128Of(BaseForm(0x2A19)), {0x0023}},
        {"16-bit wanted, nothing declared", Uuid16Of(0x2A37), {}},
    };
    for (const Case& c : cases) {
        std::vector<GATT_HandleValue> declarations;
        EXPECT_EQ(helper_->GetGattCharacteristicsByUUID(0x0001, 0xFFFF, &c.wanted, &declarations), PASS) << c.what;
        std::vector<uint16_t> found;
        for (const auto& d : declarations) found.push_back(d.attributeHandle);
        EXPECT_EQ(found, c.handles) << c.what;
    }
    // Only the base form declared: the 16-bit UUID finds nothing.
    std::vector<GATT_HandleValue> declarations;
    const AttUuid battery = Uuid16Of(0x2A19);
    // Starting at 0x0020 leaves out the 16-bit declaration at 0x0013, so only 128-bit declarations
    // are looked at.
    EXPECT_EQ(helper_->GetGattCharacteristicsByUUID(0x0020, 0xFFFF, &battery, &declarations), PASS);
    EXPECT_TRUE(declarations.empty());
    // The 21 octets are one Read By Type entry with a 128-bit UUID: attribute handle 2, properties
    // 1, value handle 2 and UUID 16. Skipping such an entry leaves this line but does not change
    // the verdict.
    EXPECT_TRUE(HasLine(4, "GetGattCharacteristicsByUUID - Wrong format: "
                           "handleValue.value.characteristic.type.format = 2, iLength = 21"));
}

// With an MTU of 23 a Read By Type response has room for 19 octets of a value, so a name of 300
// can only come back whole if the rest is fetched beyond that response.
TEST_F(DbExpectationsTest, ReadByTypeDecodesACutValueWhole) {
    std::string longName;
    // The running alphabet makes a lost, repeated or shifted piece show up in the comparison,
    // which a name of one repeated letter would not.
    for (int i = 0; i < 300; ++i) longName += static_cast<char>('a' + i % 26);
    sim::PeerBuilder peer;
    peer.Service(sim::Uuid16(0x1800))
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, Text(longName))
        .At(0xFFFE)
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, Text("short"));
    SetLocalDatabase(peer);

    std::vector<GATT_HandleValue> values;
    // The range ends on the second value, at 0xFFFF, so this also checks that a short value after
    // a long one is decoded at the last handle.
    ASSERT_EQ(helper_->GetReadByTypeFromDb(0x0001, 0xFFFF, 0x2A00, &values), PASS);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].attributeHandle, 0x0003);
    // Building a std::string from a null pointer is undefined, so the test has to stop here if no
    // name was decoded.
    ASSERT_NE(values[0].value.value.deviceName.name, nullptr);
    EXPECT_EQ(std::string(values[0].value.value.deviceName.name), longName);
    EXPECT_EQ(values[1].attributeHandle, 0xFFFF);
    EXPECT_EQ(std::string(values[1].value.value.deviceName.name), "short");
}

TEST_F(DbExpectationsTest, DescriptorsCarryEachAttributesType) {
    SetLocalDatabase(EdgeDatabase());
    std::vector<GATT_HandleUuid> descriptors;
    // The range mixes 16-bit types (0x2801 at 0x0020, the declaration at 0x0021) with a 128-bit
    // one at 0x0022. A Find Information response holds one UUID format, so the result has to be
    // put together from more than one pass.
    ASSERT_EQ(helper_->GetGattCharacteristicDescriptors(0x0020, 0x0022, &descriptors), PASS);
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(descriptors[0].uuid.format, kUuidFormat16);
    EXPECT_EQ(descriptors[0].uuid.gatt_uuid16.uuid16, 0x2801);
    EXPECT_EQ(descriptors[2].attributeHandle, 0x0022);
    EXPECT_EQ(descriptors[2].uuid.format, kUuidFormat128);
    const std::vector<uint8_t> custom = CustomUuid128(0xA001);
    EXPECT_EQ(std::memcmp(descriptors[2].uuid.gatt_uuid128.uuid128, custom.data(), 16), 0);
}

TEST_F(DbExpectationsTest, ANullListGivesItsLineAndInconc) {
    SetLocalDatabase(EdgeDatabase());
    const AttUuid uuid = Uuid16Of(0x1800);
    // The texts differ between calls, "Please send a valid pointer of" in some and "Invalid
    // pointer of" in others, and are matched as they stand. The exit text is checked too, because
    // an early return must still write the function's closing line.
    struct Case {
        const char* line;
        const char* exit;
        std::function<int(GattTestHelper*)> run;
    } cases[] = {
        {"Please send a valid pointer of vector<GATT_GroupHandleValue>.", "GetGattPrimaryServices()",
         [](GattTestHelper* h) { return h->GetGattPrimaryServices(1, 0xFFFF, nullptr); }},
        {"Please send a valid pointer of vector<GATT_HandleRange>.", "GetGattPrimaryServiceByUUID()",
         [&](GattTestHelper* h) { return h->GetGattPrimaryServiceByUUID(1, 0xFFFF, &uuid, nullptr); }},
        {"Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattIncludedServices()",
         [](GattTestHelper* h) { return h->GetGattIncludedServices(1, 0xFFFF, nullptr); }},
        {"Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristics()",
         [](GattTestHelper* h) { return h->GetGattCharacteristics(1, 0xFFFF, nullptr); }},
        {"Invalid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristicsByUUID()",
         [&](GattTestHelper* h) { return h->GetGattCharacteristicsByUUID(1, 0xFFFF, &uuid, nullptr); }},
        {"Invalid pointer of vector<GATT_HandleValue>.", "GetReadByTypeFromDb()",
         [](GattTestHelper* h) { return h->GetReadByTypeFromDb(1, 0xFFFF, 0x2A00, nullptr); }},
        {"Please send a valid pointer of vector<GATT_HandleValue>.", "GetGattCharacteristicDescriptors()",
         [](GattTestHelper* h) { return h->GetGattCharacteristicDescriptors(1, 0xFFFF, nullptr); }},
    };
    for (const Case& c : cases) {
        // Several rows expect the same text, so a line left from an earlier row could satisfy a
        // later one.
        common::test::ClearCaptured();
        EXPECT_EQ(c.run(helper_), INCONC) << c.exit;
        EXPECT_TRUE(HasLine(4, c.line)) << c.exit;
        EXPECT_TRUE(HasLine(2, c.exit)) << c.exit;
    }
    // The includes' entry line is written with 0 entries for a null list.
    common::test::ClearCaptured();
    helper_->GetGattIncludedServices(1, 0xFFFF, nullptr);
    EXPECT_TRUE(HasLine(1, "GetGattIncludedServices pHandleValueArr->size = 0"));
    // A null UUID is refused the same way.
    std::vector<GATT_HandleRange> ranges;
    // The list is valid here, so INCONC can only be due to the missing UUID.
    EXPECT_EQ(helper_->GetGattPrimaryServiceByUUID(1, 0xFFFF, nullptr, &ranges), INCONC);
    std::vector<GATT_HandleValue> declarations;
    EXPECT_EQ(helper_->GetGattCharacteristicsByUUID(1, 0xFFFF, nullptr, &declarations), INCONC);
}

// Without a stack the MTU reads 0, which the database counts as 23: the
// passes still advance and end.
TEST_F(DbExpectationsTest, WithoutAnMtuThePassesEnd) {
    SetMtu(0);
    sim::PeerBuilder peer;
    // Twelve services of one handle each, 0x0001 to 0x000C, are more than one response holds: at
    // 23 octets a Read By Group Type response fits three 16-bit entries, (23 - 2) / 6. The custom
    // service at 0x000D and the one at 0xFFFF bring the total to 14.
    for (int i = 0; i < 12; ++i) peer.Service(sim::Uuid16(static_cast<uint16_t>(0x1800 + i)));
    peer.Service(CustomUuid128(0xA000)).At(0xFFFF).Service(sim::Uuid16(0x181C));
    SetLocalDatabase(peer);
    std::vector<GATT_GroupHandleValue> services;
    ASSERT_EQ(helper_->GetGattPrimaryServices(0x0001, 0xFFFF, &services), PASS);
    EXPECT_EQ(services.size(), 14u);
    std::vector<GATT_HandleUuid> descriptors;
    ASSERT_EQ(helper_->GetGattCharacteristicDescriptors(0x0001, 0xFFFF, &descriptors), PASS);
    // No service here has further attributes, so the list of all attributes is as long as the list
    // of services.
    EXPECT_EQ(descriptors.size(), 14u);
}

// A pass that leaves the start handle where it was (whatever the cause) ends
// the passes as a database error: INCONC, no endless loop.
TEST_F(DbExpectationsTest, APassThatDoesNotAdvanceEndsWithInconc) {
    SetLocalDatabase(EdgeDatabase());
    // The hook stays set for all the rows below. GetGattPrimaryServiceByUUID has no row, since it
    // gives one response's worth and does not go on to a next start handle.
    PassHookScope hook(&StayPut);
    struct Case {
        const char* name;
        std::function<int(GattTestHelper*, std::size_t*)> run;
    } cases[] = {
        {"GetGattPrimaryServices",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_GroupHandleValue> list;
             // The end is 0x0FFF and not 0xFFFF for a reason: the three 16-bit services fit in one
             // response, so the first pass would reach the one at 0xFFFF. An entry there counts as
             // the end of the range, and the stall would not be seen.
             const int verdict = h->GetGattPrimaryServices(1, 0x0FFF, &list);
             *n = list.size();
             return verdict;
         }},
        {"GetGattIncludedServices",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_HandleValue> list;
             const int verdict = h->GetGattIncludedServices(1, 0xFFFF, &list);
             *n = list.size();
             return verdict;
         }},
        {"GetGattCharacteristics",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_HandleValue> list;
             const int verdict = h->GetGattCharacteristics(1, 0xFFFF, &list);
             *n = list.size();
             return verdict;
         }},
        {"GetGattCharacteristicsByUUID",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_HandleValue> list;
             const AttUuid uuid = Uuid16Of(0x2A00);
             const int verdict = h->GetGattCharacteristicsByUUID(1, 0xFFFF, &uuid, &list);
             *n = list.size();
             return verdict;
         }},
        {"GetReadByTypeFromDb",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_HandleValue> list;
             // 0x2803 is the type of a characteristic declaration, so the first pass has something
             // to find.
             const int verdict = h->GetReadByTypeFromDb(1, 0xFFFF, 0x2803, &list);
             *n = list.size();
             return verdict;
         }},
        {"GetGattCharacteristicDescriptors",
         [](GattTestHelper* h, std::size_t* n) {
             std::vector<GATT_HandleUuid> list;
             const int verdict = h->GetGattCharacteristicDescriptors(1, 0xFFFF, &list);
             *n = list.size();
             return verdict;
         }},
    };
    for (const Case& c : cases) {
        common::test::ClearCaptured();
        std::size_t found = 0;
        EXPECT_EQ(c.run(helper_, &found), INCONC) << c.name;
        // Only a lower bound is checked, because how many records the first pass brings depends on
        // the size of each call's entries.
        EXPECT_GE(found, 1u) << c.name << ": the first pass's records are kept";
        // The handle in the text is the start of the stalled pass. It is 0x0001, the start of the
        // range, which shows that the loop gave up after its first pass.
        EXPECT_TRUE(HasLine(4, std::string(c.name) + " - the start handle 0x0001 did not advance; the passes end."))
            << c.name;
        EXPECT_TRUE(HasLine(4, kErrorPrefix + "start handle and end handle is valid when calling function " + c.name +
                                   "()."))
            << c.name;
    }
}

// A refused attribute after the first pass: the database error report, and
// the records found before it stay.
TEST_F(DbExpectationsTest, ADatabaseErrorKeepsTheRecordsFoundBeforeIt) {
    sim::PeerBuilder peer;
    peer.Service(sim::Uuid16(0x1800))
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, Text("Tester"))
        .Service(sim::Uuid16(0x180F))
        .Characteristic(sim::Uuid16(0x2A19), sim::gatt::kRead, {0x64});
    // The attributes are built as plain rows so that access can be changed before loading. Without
    // gaps, row i has handle i + 1: row 3 is the service at 0x0004 and row 4 the declaration at
    // 0x0005.
    std::vector<sim::SimPeerAttribute> rows = peer.Build();
    rows[3].read = sim::SimAccess::kNotPermitted;  // the second service declaration
    rows[4].read = sim::SimAccess::kNotPermitted;  // the second characteristic declaration
    SetLocalDatabaseRows(rows);

    std::vector<GATT_GroupHandleValue> services;
    // The first pass returns the service at 0x0001 and stops before the refused one. The next pass
    // meets the refusal at once, so the call ends with INCONC but keeps its one record.
    EXPECT_EQ(helper_->GetGattPrimaryServices(0x0001, 0xFFFF, &services), INCONC);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].startingHandle, 0x0001);
    const std::string report =
        kErrorPrefix + "start handle and end handle is valid when calling function GetGattPrimaryServices().";
    EXPECT_TRUE(HasLine(4, report));
    EXPECT_TRUE(HasOutputLine("Error: " + report));
    EXPECT_TRUE(HasLine(2, "GetGattPrimaryServices"));

    std::vector<GATT_HandleValue> declarations;
    // The same happens with declarations: 0x0002 is found, then 0x0005 is refused.
    EXPECT_EQ(helper_->GetGattCharacteristics(0x0001, 0xFFFF, &declarations), INCONC);
    ASSERT_EQ(declarations.size(), 1u);
    EXPECT_EQ(declarations[0].attributeHandle, 0x0002);
}

TEST_F(DbExpectationsTest, NoDatabaseIsADatabaseError) {
    // The database is released before any call, so the INCONC verdicts below come from its
    // absence, with valid lists, ranges and UUID.
    handler_->FreeDatabase();
    std::vector<GATT_GroupHandleValue> services;
    EXPECT_EQ(helper_->GetGattPrimaryServices(0x0001, 0xFFFF, &services), INCONC);
    std::vector<GATT_HandleRange> ranges;
    const AttUuid uuid = Uuid16Of(0x1800);
    EXPECT_EQ(helper_->GetGattPrimaryServiceByUUID(0x0001, 0xFFFF, &uuid, &ranges), INCONC);
    EXPECT_TRUE(HasOutputLine("Error: " + kErrorPrefix +
                              "passing parameters are valid when calling function GetGattPrimaryServiceByUUID()."));
    // Find Information answers 10 without a database: nothing found, PASS.
    std::vector<GATT_HandleUuid> descriptors;
    // Error 10 is ATT's Attribute Not Found, the same answer that ends an ordinary search, so this
    // call cannot tell a missing database from an empty range.
    EXPECT_EQ(helper_->GetGattCharacteristicDescriptors(0x0001, 0xFFFF, &descriptors), PASS);
    EXPECT_TRUE(descriptors.empty());
}

// Needs no fixture, because the judgement depends on four handles alone: where the pass began, the
// next start, the end of the range and the last handle found.
TEST(PassAdvance, JudgesTheNextStart) {
    // A next start above the end finishes the range, found entries or not. 0x0000 also finishes
    // it, being 0xFFFF + 1 wrapped round, while a step back to 0x0003 from 0x0005 is a stall.
    // Being lower than the pass start is therefore not enough to tell the two apart.
    struct Row {
        uint16_t passStart, next, end, lastFound;
        gattproc::PassEnd expected;
    } rows[] = {
        {0x0001, 0x0005, 0xFFFF, 0x0004, gattproc::PassEnd::kAnswer},
        {0x0001, 0x0011, 0x0010, 0x0010, gattproc::PassEnd::kRangeDone},
        {0x0001, 0x0011, 0x0010, 0x0000, gattproc::PassEnd::kRangeDone},
        {0xFFF0, 0x0000, 0xFFFF, 0x0000, gattproc::PassEnd::kRangeDone},
        // An entry at 0xFFFF ends the range, also where the database left the start there.
        {0xFFF0, 0xFFFF, 0xFFFF, 0xFFFF, gattproc::PassEnd::kRangeDone},
        {0x0005, 0x0005, 0xFFFF, 0x0007, gattproc::PassEnd::kStalled},
        {0x0005, 0x0005, 0xFFFF, 0x0000, gattproc::PassEnd::kStalled},
        {0x0005, 0x0003, 0xFFFF, 0x0005, gattproc::PassEnd::kStalled},
    };
    // The handles are printed in decimal when a row fails, so 0xFFF0 shows as 65520.
    for (const Row& r : rows)
        EXPECT_EQ(gattproc::JudgeAdvance(r.passStart, r.next, r.end, r.lastFound), r.expected)
            << r.passStart << " " << r.next << " " << r.lastFound;
}

}  // namespace
}  // namespace gptest
