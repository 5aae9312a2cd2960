// The IUT's discoveries behind a prompt, looked up in the tester's local
// database: the prompt script acts for the IUT, the database is declared
// with the builder. The out values, the "Fail: ..." texts of the local
// database's category, the prompt closed on every path, and the required
// out pointers.
#include "gattproc/tests/support/peer_database_file.h"
#include "platform/os/prompt_window.h"
#include "gattproc/tests/support/prompt_script.h"
#include "gattproc/tests/support/scripted_fixture.h"

namespace gptest {
namespace {

using Answer = PromptScript::Answer;
using sim::SimPeerAction;
using sim::SimPeerActionKind;
using sim::Uuid16;
namespace g = sim::gatt;
namespace op = stack::att_op;

// Calls the three IUT lookups (service, included service, characteristic), which show a prompt,
// wait for the IUT's request and then search the local database for a UUID. A test arms the prompt
// script with IutSends before the call, because the request is sent in reaction to the prompt. The
// database is loaded in SetUp, and a test that needs another one frees it first. Out variables
// often start at 0x7777, a handle no database here uses, so a failed lookup can be seen to leave
// them alone.
const char* const kPrompt = "{1001,%s,GATT}Please let the IUT discover.";
const char* const kName = "Heart Rate";
constexpr int kLocalDatabase = gattproc::logcat::kLocalDatabase;

// Builds the request the simulated IUT sends to the tester's server. The type is the attribute
// type asked for, as octets with the least significant first.
SimPeerAction Request(uint8_t opCode, std::vector<uint8_t> type) {
    SimPeerAction action;
    action.kind = SimPeerActionKind::kServerRequest;
    action.opCode = opCode;
    action.type = std::move(type);
    return action;
}

// 0x0020 is a 128-bit service whose first two octets hold 0x180A, and
// 0x0016 a characteristic whose 128-bit UUID begins with 0x2A39: neither
// names the 16-bit UUID.
sim::PeerBuilder Database() {
    // At moves the next handle forward and leaves gaps, so a group ends at its last attribute and
    // not just before the next service: the one at 0x0010 ends at 0x0017, although the next starts
    // at 0x0020. The expected handles in the tests are taken from this layout.
    sim::PeerBuilder db;
    db.Service(Uuid16(0x1800))                                                 // 0x0001
        .Characteristic(Uuid16(0x2A01), g::kRead, {0x00, 0x00})                // 0x0002, 0x0003
        .At(0x0010)
        .Service(Uuid16(0x180D))                                               // 0x0010
        .IncludedService(0x0030, 0x0032, Uuid16(0x180F))                       // 0x0011
        .Characteristic(Uuid16(0x2A37), g::kNotify, {0x00, 0x40})              // 0x0012, 0x0013
        .Characteristic(Uuid16(0x2A38), g::kRead, {0x01})                      // 0x0014, 0x0015
        .Characteristic(CustomUuid128(0x2A39), g::kRead | g::kWrite, {0x07})   // 0x0016, 0x0017
        .At(0x0020)
        .Service(CustomUuid128(0x180A))                                        // 0x0020
        .Characteristic(Uuid16(0x2A29), g::kRead, sim::Octets("Maker"))        // 0x0021, 0x0022
        .At(0x0030)
        .Service(Uuid16(0x180F), false)                                        // 0x0030
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x64});                     // 0x0031, 0x0032
    return db;
}

class VerifyIutTest : public Scripted<LocalDatabaseFixture> {
protected:
    void SetUp() override {
        // A prompt window an earlier test left open would take the close.
        for (const os::PromptWindowInfo& window : os::ListPromptWindows()) os::ClosePromptWindow(window.id);
        LocalDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the database would be loaded into a fixture that is not ready.
        if (HasFatalFailure()) return;
        SetLocalDatabase(Database());
    }
    // The IUT answers the prompt with the request (none: it does nothing).
    void IutSends(std::optional<SimPeerAction> request) {
        std::vector<SimPeerAction> actions;
        // With no request the list stays empty: the prompt is still taken by the script, but
        // nothing arrives and the helper's wait runs out.
        if (request) actions.push_back(*request);
        // The rule matches the start of the prompt, the part before the %s of kPrompt. The prompt
        // gets no answer of its own; the wait ends through the request.
        Script().On("{1001,", Answer::kNone, actions);
    }
    // Searches the local database's own log category. The helper's entry and exit lines are
    // checked with HasLine instead.
    static bool HasLocalDatabaseLine(int level, const std::string& text) {
        return common::test::HasLogLine(kLocalDatabase, level, text);
    }
    // The prompt's close failed somewhere.
    static bool CloseFailed() { return CountLinesContaining("close_mmi_msg_box failed.") > 0; }

};

// {0x00, 0x28} is 0x2800, the primary service declaration, the grouping type of a Read By Group
// Type request.
const SimPeerAction kGroupRequest = Request(op::kSrvReadByGroupTypeInd, {0x00, 0x28});
// Type 0x2802, the include declaration.
const SimPeerAction kIncludeRequest = Request(op::kSrvReadByTypeInd, {0x02, 0x28});
// Type 0x2803, the characteristic declaration. It shares its opcode with the include request, so
// only the type sets the two apart.
const SimPeerAction kCharacteristicRequest = Request(op::kSrvReadByTypeInd, {0x03, 0x28});

// ---- services --------------------------------------------------------------------

TEST_F(VerifyIutTest, ServiceFoundGivesItsRangeFromTheDatabase) {
    IutSends(kGroupRequest);
    uint16_t start = 0, end = 0;
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &start, &end, kName), PASS);
    EXPECT_EQ(start, 0x0010);
    // The last attribute of the group is the value at 0x0017; the unused handles up to 0x001F do
    // not belong to it.
    EXPECT_EQ(end, 0x0017);
    // One prompt is shown for one lookup.
    ASSERT_EQ(Script().Seen().size(), 1u);
    // The search logs each primary service it looks at, numbered from 0, which makes visible how
    // far it went.
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kDetail, "i = 0, startingHandle = 0x0001, endingHandle = 0x0003"));
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kDetail, "i = 1, startingHandle = 0x0010, endingHandle = 0x0017"));
    EXPECT_FALSE(HasLocalDatabaseLine(kvlog::kDetail, "i = 2, startingHandle = 0x0020, endingHandle = 0x0022"))
        << "the search stops at the first match";
    EXPECT_FALSE(CloseFailed());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "IutDiscoverAndVerifyService, uuid = 0x180D"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "IutDiscoverAndVerifyService"));
}

// A UUID the database must not yield, used for the service rows and for the characteristic rows.
struct MissingCase {
    const char* name;
    uint16_t uuid;
};

class ServiceNotInDatabase : public VerifyIutTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ServiceNotInDatabase, FailsWithTheDatabaseText) {
    // The expected request does arrive, so the FAIL comes from the database search and not from
    // the wait.
    IutSends(kGroupRequest);
    uint16_t start = 0x7777, end = 0x7777;
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, GetParam().uuid, &start, &end, kName), FAIL);
    EXPECT_EQ(start, 0x7777);
    EXPECT_EQ(end, 0x7777);
    EXPECT_TRUE(HasOutputLine("Fail: There is no instance of Heart Rate Service in the database file."));
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kError, "There is no instance of Heart Rate Service in the database file."));
    // Index 2 is the last primary service, so the search went through the whole list before it
    // gave up.
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kDetail, "i = 2, startingHandle = 0x0020, endingHandle = 0x0022"));
    EXPECT_FALSE(CloseFailed());
}

// 0x180F is declared only as a secondary service at 0x0030, and 0x180A is only the first two
// octets of the 128-bit UUID at 0x0020. Neither counts as a primary service with that 16-bit UUID.
INSTANTIATE_TEST_SUITE_P(Rows, ServiceNotInDatabase,
                         ::testing::Values(MissingCase{"Absent", 0x1234},
                                           MissingCase{"OnlyAsSecondary", 0x180F},
                                           MissingCase{"LowOctetsOfA128BitUuid", 0x180A}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST_F(VerifyIutTest, DatabaseWithoutPrimaryServicesFails) {
    sim::PeerBuilder db;
    // The wanted UUID is present, but as a secondary service, so the list of primary services is
    // empty.
    db.Service(Uuid16(0x180F), false).Characteristic(Uuid16(0x2A19), g::kRead, {0x64});
    // SetUp has already loaded the standard database, which has to go before this one is loaded.
    handler_->FreeDatabase();
    SetLocalDatabase(db);
    IutSends(kGroupRequest);
    uint16_t start = 0x7777, end = 0x7777;
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180F, &start, &end, kName), FAIL);
    // The text has no "Service" after the name. That separates an empty list of primary services
    // from a list in which none matches.
    EXPECT_TRUE(HasOutputLine("Fail: There is no instance of Heart Rate in the database file."));
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kError, "There is no instance of Heart Rate in the database file."));
    EXPECT_EQ(start, 0x7777);
}

TEST_F(VerifyIutTest, ServiceWaitTimeOutSkipsTheDatabase) {
    IutSends(std::nullopt);
    uint16_t start = 0x7777, end = 0x7777;
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &start, &end, kName), TIME_OUT);
    EXPECT_EQ(start, 0x7777);
    // The lookup's name in the log would show that the database had been searched despite the
    // time-out.
    EXPECT_EQ(CountLinesContaining("GetGattPrimaryServices"), 0);
    EXPECT_FALSE(CloseFailed());
    EXPECT_TRUE(HasLine(kvlog::kExit, "IutDiscoverAndVerifyService"));
}

TEST_F(VerifyIutTest, CancelledPromptIsInconcAndClosed) {
    Script().On("{1001,", Answer::kCancel);
    uint16_t start = 0, end = 0;
    // A cancelled prompt gives INCONC, which keeps it apart from the TIME_OUT of an IUT that does
    // nothing.
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &start, &end, kName), INCONC);
    uint16_t handle = 0;
    AttValueStruct value{};
    // The first call's script is dropped before one is set up for the second lookup.
    script_.reset();
    Script().On("{1001,", Answer::kCancel);
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, &value, &handle, 0x0010, 0x001F, kName),
              INCONC);
    EXPECT_EQ(handle, 0);
}

// ---- included services ------------------------------------------------------------

TEST_F(VerifyIutTest, IncludeFoundGivesTheIncludedRange) {
    IutSends(kIncludeRequest);
    uint16_t start = 0, end = 0;
    // The UUID is that of the included service, not of the service that includes it.
    EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180F, &start, &end, kName), PASS);
    // The range comes from the contents of the include declaration. Its own handle, 0x0011, is not
    // what the caller gets.
    EXPECT_EQ(start, 0x0030);
    EXPECT_EQ(end, 0x0032);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "IutFindAndVerifyIncludeService, uuid = 0x180F"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "IutFindAndVerifyIncludeService"));
}

TEST_F(VerifyIutTest, IncludeNotInDatabaseFails) {
    IutSends(kIncludeRequest);
    uint16_t start = 0x7777, end = 0x7777;
    // 0x180D exists as a primary service at 0x0010, but no include declaration names it, so it
    // must not be found here.
    EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180D, &start, &end, kName), FAIL);
    EXPECT_EQ(start, 0x7777);
    EXPECT_TRUE(HasOutputLine("Fail: There is no instance of Heart Rate Service in the database file."));
    EXPECT_TRUE(HasLocalDatabaseLine(kvlog::kError, "There is no instance of Heart Rate Service in the database file."));
}

TEST_F(VerifyIutTest, IncludeWaitTimeOutIsReturned) {
    IutSends(std::nullopt);
    uint16_t start = 0, end = 0;
    EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180F, &start, &end, kName), TIME_OUT);
    // As with the services, no database lookup follows a wait that ran out.
    EXPECT_EQ(CountLinesContaining("GetReadByTypeFromDb"), 0);
}

// ---- characteristics --------------------------------------------------------------

TEST_F(VerifyIutTest, CharacteristicFoundGivesItsDeclaration) {
    IutSends(kCharacteristicRequest);
    uint16_t handle = 0;
    AttValueStruct value{};
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, &value, &handle, 0x0010, 0x001F, kName),
              PASS);
    // This is the handle of the declaration; the value's handle, 0x0015, is delivered inside the
    // structure.
    EXPECT_EQ(handle, 0x0014);
    EXPECT_EQ(value.format, kUuidFormat16);
    // Two UUIDs are at work: the outer one is the type of the attribute found, a characteristic
    // declaration, and the inner one, checked below, is the characteristic's own 0x2A38.
    EXPECT_EQ(value.gatt_uuid16.uuid16, g::kCharacteristic);
    EXPECT_EQ(value.value.characteristic.properties, g::kRead);
    EXPECT_EQ(value.value.characteristic.valueHandle, 0x0015);
    EXPECT_EQ(value.value.characteristic.type.format, kUuidFormat16);
    EXPECT_EQ(value.value.characteristic.type.gatt_uuid16.uuid16, 0x2A38);
    EXPECT_TRUE(HasLocalDatabaseLine(
        kvlog::kDetail, "attributeHandle = 0x0014, properties = 0x02, handle = 0x0015, UUID = 0x2A38"));
    EXPECT_FALSE(CloseFailed());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "IutDiscoverAndVerifyCharacteristic, uuid = 0x2A38"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "IutDiscoverAndVerifyCharacteristic"));
}

class CharacteristicNotInDatabase : public VerifyIutTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(CharacteristicNotInDatabase, FailsWithTheDatabaseText) {
    IutSends(kCharacteristicRequest);
    uint16_t handle = 0x7777;
    AttValueStruct value{};
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, GetParam().uuid, &value, &handle, 0x0010, 0x001F,
                                                          kName),
              FAIL);
    EXPECT_EQ(handle, 0x7777);
    // The structure was zeroed before the call, so a format of 0 shows that a failed lookup wrote
    // nothing into it.
    EXPECT_EQ(value.format, 0u);
    EXPECT_TRUE(HasOutputLine("Fail: There is no instance of Heart Rate Characteristic in the database file."));
    EXPECT_TRUE(
        HasLocalDatabaseLine(kvlog::kError, "There is no instance of Heart Rate Characteristic in the database file."));
    EXPECT_FALSE(CloseFailed());
}

// 0x2A19 does exist, but its declaration at 0x0031 lies beyond the end of the range, 0x001F.
// 0x2A39 lies inside the range at 0x0016, but only as the first octets of a 128-bit UUID.
INSTANTIATE_TEST_SUITE_P(Rows, CharacteristicNotInDatabase,
                         ::testing::Values(MissingCase{"OutsideTheRange", 0x2A19},
                                           MissingCase{"LowOctetsOfA128BitUuid", 0x2A39}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// ---- vendor 128-bit UUIDs that carry the wanted value -----------------------------

// A vendor block (service, include, characteristic whose 128-bit UUIDs carry
// 0x180D, 0x180F and 0x2A38 in octets 12-13) and the real block of the same
// 16-bit UUIDs, the vendor one at 0x0010 or at 0x0020. The two included
// services: the vendor 0x180F at 0x0040, the real one at 0x0050.
uint16_t VendorBlockAt(bool vendorFirst) { return vendorFirst ? 0x0010 : 0x0020; }

// The vendor include's value naming the included service's range.
std::vector<uint8_t> VendorInclude(uint16_t start, uint16_t end) {
    // Start and end handle, low octet first, come before the 16 octets of the UUID: a range of
    // 0x0050 to 0x0052 begins 50 00 52 00, and the value is 20 octets long.
    std::vector<uint8_t> value = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                  static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    const std::vector<uint8_t> uuid = VendorUuid128(0x180F);
    value.insert(value.end(), uuid.begin(), uuid.end());
    return value;
}

// The loader gives the vendor include the range of the last group whose
// UUID meets its own on octets 12-13 (the real 0x180F at 0x0050), so it is
// declared with that range and set to its own service's range after loading.
sim::PeerBuilder VendorAndRealDatabase(bool vendorFirst) {
    const uint16_t vendorAt = VendorBlockAt(vendorFirst);
    // The real block takes whichever of the two places the vendor block leaves free.
    const uint16_t realAt = vendorFirst ? 0x0020 : 0x0010;
    const std::vector<uint8_t> vendorInclude = VendorInclude(0x0050, 0x0052);
    // Both blocks have the same four-attribute layout, so an expected handle is the block's start
    // plus a fixed offset. The include is declared as a plain descriptor because its value, with a
    // 128-bit UUID, is put together by hand. It must stay at +1, where the test rewrites it.
    auto vendorBlock = [&](sim::PeerBuilder& db) {
        db.At(vendorAt)
            .Service(VendorUuid128(0x180D))                                           // +0
            .Descriptor(Uuid16(g::kInclude), vendorInclude)                           // +1
            .Characteristic(VendorUuid128(0x2A38), g::kRead | g::kWrite, {0x07});     // +2, +3
    };
    auto realBlock = [&](sim::PeerBuilder& db) {
        db.At(realAt)
            .Service(Uuid16(0x180D))                                                  // +0
            .IncludedService(0x0050, 0x0052, Uuid16(0x180F))                          // +1
            .Characteristic(Uuid16(0x2A38), g::kRead, {0x01});                        // +2, +3
    };
    sim::PeerBuilder db;
    db.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A01), g::kRead, {0x00, 0x00});  // 0x0001
    // The blocks are added in ascending handle order in both arrangements; only their places are
    // swapped.
    if (vendorFirst) {
        vendorBlock(db);
        realBlock(db);
    } else {
        realBlock(db);
        vendorBlock(db);
    }
    // The included services keep their handles in both arrangements, so the include rows expect
    // the same range twice.
    db.At(0x0040)
        .Service(VendorUuid128(0x180F), false)                                        // 0x0040
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x32})                             // 0x0041, 0x0042
        .At(0x0050)
        .Service(Uuid16(0x180F), false)                                               // 0x0050
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x64});                            // 0x0051, 0x0052
    return db;
}

enum class IutProcedure { kService, kInclude, kCharacteristic };

// Each procedure is run with the vendor block before and after the real one. A search that takes
// the first match and one that takes the last are then both caught.
struct VendorCase {
    const char* name;
    IutProcedure procedure;
    bool vendorFirst;
    uint16_t first;   // the service's range or the declaration handle found
    uint16_t second;  // the range's end or the declaration's value handle
};

class VendorUuids : public VerifyIutTest, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(VendorUuids, OnlyTheRealAttributeMatches) {
    const VendorCase& c = GetParam();
    handler_->FreeDatabase();
    SetLocalDatabase(VendorAndRealDatabase(c.vendorFirst));
    // A fatal failure while loading ends only the function it occurs in, and the update below
    // needs a loaded database.
    if (HasFatalFailure()) return;
    // With its own range in place, a wrong match on the vendor include would give 0x0040 and
    // 0x0042 instead of 0x0050 and 0x0052. Had the loaded range stayed, the two includes could not
    // be told apart.
    const std::vector<uint8_t> vendorInclude = VendorInclude(0x0040, 0x0042);
    // The include is the second attribute of its block: 0x0011 when the vendor block comes first,
    // otherwise 0x0021. The casts are there because the sum is an int and the size a size_t.
    ASSERT_TRUE(handler_->UpdateAttributeValueOctets(static_cast<uint16_t>(VendorBlockAt(c.vendorFirst) + 1),
                                                     static_cast<uint16_t>(vendorInclude.size()),
                                                     vendorInclude.data()));
    uint16_t first = 0x7777, second = 0x7777;
    switch (c.procedure) {
        case IutProcedure::kService:
            IutSends(kGroupRequest);
            EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &first, &second, kName), PASS);
            break;
        case IutProcedure::kInclude:
            IutSends(kIncludeRequest);
            EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180F, &first, &second, kName), PASS);
            break;
        case IutProcedure::kCharacteristic: {
            IutSends(kCharacteristicRequest);
            AttValueStruct value{};
            // The range spans all handles so that both blocks are candidates. The declaration's
            // handle goes straight into first, while second has to be taken from the structure
            // afterwards.
            EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, &value, &first, 0x0001, 0xFFFF,
                                                                  kName),
                      PASS);
            second = value.value.characteristic.valueHandle;
            EXPECT_EQ(value.value.characteristic.type.format, kUuidFormat16);
            break;
        }
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    // Searching backwards from position 0 can match only at the start of the line, so a result of
    // 0 means that the line begins with "Fail:".
    for (const std::string& line : common::test::OutputLines()) EXPECT_NE(line.rfind("Fail:", 0), 0u) << line;
}

// With the vendor block at 0x0010 the real one starts at 0x0020: its service spans 0x0020 to
// 0x0023, and its characteristic is declared at 0x0022 with the value at 0x0023. A match on the
// vendor characteristic would give 0x0012 instead.
INSTANTIATE_TEST_SUITE_P(
    Rows, VendorUuids,
    ::testing::Values(VendorCase{"ServiceVendorFirst", IutProcedure::kService, true, 0x0020, 0x0023},
                      VendorCase{"ServiceVendorAfter", IutProcedure::kService, false, 0x0010, 0x0013},
                      VendorCase{"IncludeVendorFirst", IutProcedure::kInclude, true, 0x0050, 0x0052},
                      VendorCase{"IncludeVendorAfter", IutProcedure::kInclude, false, 0x0050, 0x0052},
                      VendorCase{"CharacteristicVendorFirst", IutProcedure::kCharacteristic, true, 0x0022, 0x0023},
                      VendorCase{"CharacteristicVendorAfter", IutProcedure::kCharacteristic, false, 0x0012, 0x0013}),
    [](const ::testing::TestParamInfo<VendorCase>& info) { return info.param.name; });

TEST_F(VerifyIutTest, OnlyAVendorServiceIsNoService) {
    sim::PeerBuilder db;
    // The service at 0x0001 keeps the list of primary services from being empty, so the text
    // expected is the one for a list without a match.
    db.Service(Uuid16(0x1800))
        .Characteristic(Uuid16(0x2A01), g::kRead, {0x00, 0x00})
        .At(0x0010)
        .Service(VendorUuid128(0x180D))
        .Characteristic(VendorUuid128(0x2A38), g::kRead, {0x07});
    handler_->FreeDatabase();
    SetLocalDatabase(db);
    IutSends(kGroupRequest);
    uint16_t start = 0x7777, end = 0x7777;
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &start, &end, kName), FAIL);
    EXPECT_EQ(start, 0x7777);
    EXPECT_TRUE(HasOutputLine("Fail: There is no instance of Heart Rate Service in the database file."));
    // The second lookup waits for a different request, so the script that sends the group request
    // is replaced first.
    script_.reset();
    IutSends(kCharacteristicRequest);
    uint16_t handle = 0x7777;
    AttValueStruct value{};
    // The full handle range rules out that the vendor characteristic is missed merely because of
    // its position.
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, &value, &handle, 0x0001, 0xFFFF, kName),
              FAIL);
    EXPECT_EQ(handle, 0x7777);
}

// ---- required out pointers --------------------------------------------------------

TEST_F(VerifyIutTest, NullOutPointersAreInconcWithoutAPrompt) {
    // The prompt would be answered if it were shown, so the absence of prompts below is the work
    // of the pointer checks.
    IutSends(kGroupRequest);
    uint16_t handle = 0x7777;
    AttValueStruct value{};
    // Each call passes one null pointer and a valid one in the other place. A single look at
    // handle at the end then shows that none of the calls wrote through the valid pointer.
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, nullptr, &handle, kName), INCONC);
    EXPECT_EQ(helper_->IutDiscoverAndVerifyService(kPrompt, 0x180D, &handle, nullptr, kName), INCONC);
    EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180F, nullptr, &handle, kName), INCONC);
    EXPECT_EQ(helper_->IutFindAndVerifyIncludeService(kPrompt, 0x180F, &handle, nullptr, kName), INCONC);
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, nullptr, &handle, 0x0010, 0x001F, kName),
              INCONC);
    EXPECT_EQ(helper_->IutDiscoverAndVerifyCharacteristic(kPrompt, 0x2A38, &value, nullptr, 0x0010, 0x001F, kName),
              INCONC);
    EXPECT_EQ(handle, 0x7777);
    EXPECT_TRUE(Script().Seen().empty());
    // Six calls, one line for each null pointer.
    EXPECT_EQ(CountLinesContaining("is NULL"), 6);
    EXPECT_TRUE(HasLine(kvlog::kExit, "IutDiscoverAndVerifyCharacteristic"));
}

}  // namespace
}  // namespace gptest
