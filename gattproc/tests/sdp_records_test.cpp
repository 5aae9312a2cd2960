// The tester's own SDP records: the octets the stack's data-element calls
// build (read back from the stack's list of records and from the logged
// octets), the handle ranges taken from the local database, the records of
// every 16-bit primary service, and registrations the stack refuses.
#include <algorithm>

#include "gattproc/tests/support/peer_database_file.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirstLocalHandle = 0x00010000;  // the first handle the stack hands out

// 0x1800 at 0x0001-0x0003, a 128-bit service at 0x0010-0x0012, 0x1801 at
// 0x0020-0x0023.
sim::PeerBuilder Local() {
    sim::PeerBuilder local;
    local.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A00), g::kRead, Octets("Tester"));
    // The 128-bit service stands between the two 16-bit ones, so a walk over the services has to
    // step over it and carry on, not stop at it.
    local.At(0x0010).Service(CustomUuid128(0xB000)).Characteristic(CustomUuid128(0xB001), g::kRead, {0x01});
    // Four handles: the service, the characteristic's declaration, its value and the descriptor,
    // which makes 0x0023 the end of the range.
    local.At(0x0020)
        .Service(Uuid16(0x1801))
        .Characteristic(Uuid16(0x2A05), g::kIndicate, {0, 0, 0, 0})
        .Descriptor(Uuid16(g::kClientConfiguration), {0x00, 0x00});
    return local;
}

// The record of a GATT service as the stack's data-element calls lay it out,
// padded with zeros to the 100 octets of the record buffer.
Bytes GattRecord(uint16_t uuid, uint16_t start, uint16_t end) {
    auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    // Offsets that the tests rely on: the service class list takes octets 0-7, the protocol
    // descriptors 8-31 and the browse groups 32-39. The outer length 0x13 is 8 octets for the
    // L2CAP sequence plus 11 for the ATT one, each with its two header octets. UUIDs and handles
    // go in high octet first.
    Bytes record = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, hi(uuid), lo(uuid),
                    0x09, 0x00, 0x04, 0x35, 0x13, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x1F,
                    0x35, 0x09, 0x19, 0x00, 0x07, 0x09, hi(start), lo(start), 0x09, hi(end), lo(end),
                    0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02};
    record.resize(100, 0x00);
    return record;
}

class SdpRecordsTest : public LocalDatabaseFixture {
protected:
    // Returns the attribute octets in the order of the stack's list, so a comparison also covers
    // the number of records and their sequence.
    std::vector<Bytes> Listed() const {
        std::vector<Bytes> records;
        for (const sim::SimSdpRecord& record : control_->LocalSdpRecords()) records.push_back(record.attributes);
        return records;
    }
    // The octets logged as "original[i] = 0x.." in the n-th pass over the buffer.
    Bytes LoggedOctets(int pass) const {
        Bytes octets;
        // Starts at -1 so that the first line with index 0 opens pass 0. A pass that was never
        // logged gives an empty result.
        int seen = -1;
        for (const common::test::LogLine& line : common::test::LogLines()) {
            unsigned index = 0, value = 0;
            // Both numbers must be read for the line to count, which drops other detail lines of
            // the engine.
            if (line.category != kvlog::kEngine || line.level != kvlog::kDetail ||
                std::sscanf(line.text.c_str(), "original[%u] = 0x%X", &index, &value) != 2)
                continue;
            // Index 0 marks the start of another dump; nothing else in the lines separates the
            // passes. The counter moves before the octet is stored, so octet 0 belongs to the new
            // pass.
            if (index == 0) ++seen;
            if (seen == pass) octets.push_back(static_cast<uint8_t>(value));
        }
        return octets;
    }
};

TEST_F(SdpRecordsTest, GattServiceRecordHoldsTheProtocolDescriptorsAndBrowseGroup) {
    // Handles other than zero are used as given, so no local database is needed here. The flag
    // true asks for the earlier records to be cleared.
    EXPECT_TRUE(helper_->registerLEServiceRecord(0x180F, true, 0, 0x0010, 0x0014));
    const Bytes expected = GattRecord(0x180F, 0x0010, 0x0014);
    ASSERT_EQ(Listed(), std::vector<Bytes>{expected});
    // The first pass logs the buffer before the browse group list, the second after it.
    Bytes beforeBrowse = expected;
    // Octets 32-39 are the browse group attribute. The first dump is made before it is added, so
    // that part of the buffer must still be zero, while everything before it is already final.
    std::fill(beforeBrowse.begin() + 32, beforeBrowse.begin() + 40, 0x00);
    EXPECT_EQ(LoggedOctets(0), beforeBrowse);
    EXPECT_EQ(LoggedOctets(1), expected);
    // Selects the calls whose names begin with R, so the SDAP calls and AddSDPRecord are not in
    // this list. After the attribute ID, the outer and the L2CAP sequence are opened, two elements
    // added and the inner one closed; then the ATT sequence gets its UUID and two handles, and two
    // closes end it and the outer one. The old list is removed after the new record has been
    // registered.
    EXPECT_EQ(Calls("R"), (std::vector<std::string>{"RVK_SECRegisterSecurity", "RVK_SECToggleSecurity",
                                                    "RVK_SDP_AddAttrId", "RVK_SDP_OpenDataSequence",
                                                    "RVK_SDP_OpenDataSequence", "RVK_SDP_ConvAndAddDataElement",
                                                    "RVK_SDP_ConvAndAddDataElement", "RVK_SDP_CloseDataSequence",
                                                    "RVK_SDP_OpenDataSequence", "RVK_SDP_ConvAndAddDataElement",
                                                    "RVK_SDP_ConvAndAddDataElement", "RVK_SDP_ConvAndAddDataElement",
                                                    "RVK_SDP_CloseDataSequence", "RVK_SDP_CloseDataSequence",
                                                    "RegisterServiceRecord", "RemoveAllSDPRecords"}));
    EXPECT_EQ(ArgValue("RVK_SECRegisterSecurity", 0), 0u);
    EXPECT_EQ(ArgValue("RVK_SECRegisterSecurity", 1), 0x1Fu);
    EXPECT_EQ(ArgValue("RegisterServiceRecord", 0), 0u);
    EXPECT_EQ(ArgValue("RegisterServiceRecord", 1), 0u);
    EXPECT_EQ(ArgValue("RegisterServiceRecord", 2), 3u);
    // The attribute calls get the buffer's start + 100 as their limit.
    const uint64_t start = ArgValue("RegisterServiceRecord", 3);
    EXPECT_EQ(ArgValue("SDAP_addServiceClassIdListAttribute", 1), start + 100);
    EXPECT_EQ(ArgValue("SDAP_addBrowseGroupListAttribute", 1), start + 100);
    EXPECT_EQ(Calls("SDAP_unregisterSDPRecordsSecurity").size(), 1u);
    EXPECT_EQ(ArgValue("SDAP_registerSDPRecodsSecurity", 0), 0u);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "registerLEServiceRecord"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "registerLEServiceRecord"));
}

TEST_F(SdpRecordsTest, ZeroHandlesAreTakenFromTheLocalDatabase) {
    SetLocalDatabase(Local());
    // Zero for both handles makes the helper look up the service's range, 0x0020-0x0023 for
    // 0x1801. With the flag false neither the unregistering nor the removal of listed records may
    // take place.
    EXPECT_TRUE(helper_->registerLEServiceRecord(0x1801, false, 1, 0, 0));
    EXPECT_EQ(Listed(), std::vector<Bytes>{GattRecord(0x1801, 0x0020, 0x0023)});
    EXPECT_TRUE(Calls("SDAP_unregisterSDPRecordsSecurity").empty());
    EXPECT_TRUE(Calls("RemoveAllSDPRecords").empty());
}

TEST_F(SdpRecordsTest, ZeroHandlesForAServiceTheDatabaseLacksRegisterNothing) {
    SetLocalDatabase(Local());
    // 0x180D is not in the local database. The lookup comes before the record is built, so a
    // failure leaves no attribute call and no registration behind. The function returns without
    // its exit line.
    EXPECT_FALSE(helper_->registerLEServiceRecord(0x180D, true, 0, 0, 0));
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(Calls("RegisterServiceRecord").empty());
    EXPECT_TRUE(Calls("SDAP_add").empty());
    EXPECT_FALSE(HasLine(kvlog::kExit, "registerLEServiceRecord"));
}

TEST_F(SdpRecordsTest, EveryPrimaryServiceWithA16BitUuidIsRegisteredClearingOnlyFirst) {
    SetLocalDatabase(Local());
    EXPECT_TRUE(helper_->registerServiceRecord(0x1234, 0x1001, false, 0));  // cleared by the first below
    // The database has three services and the count is 2, because the one with a 128-bit UUID is
    // passed over.
    EXPECT_EQ(helper_->RegisterAllPrimaryServiceRecordInDatabase(true, 0), 2);
    // The record with 0x1234 is gone and both new ones are present. If the list were cleared again
    // for the second service, 0x1800 would be missing; the two call counts below check the same
    // thing.
    EXPECT_EQ(Listed(), (std::vector<Bytes>{GattRecord(0x1800, 0x0001, 0x0003), GattRecord(0x1801, 0x0020, 0x0023)}));
    EXPECT_EQ(Calls("SDAP_unregisterSDPRecordsSecurity").size(), 1u);
    EXPECT_EQ(Calls("RemoveAllSDPRecords").size(), 1u);
    EXPECT_TRUE(HasLine(kvlog::kExit, "RegisterAllPrimaryServiceRecordInDatabase() - count = 2"));
}

TEST_F(SdpRecordsTest, RefusedRegistrationsAreNotCounted) {
    SetLocalDatabase(Local());
    // A result of 0 stands for a refusal and applies to each registration in the run. Both
    // services are still tried, as the two error lines show, and neither reaches the listing.
    ASSERT_TRUE(control_->SetResult("RegisterServiceRecord", 0));
    EXPECT_EQ(helper_->RegisterAllPrimaryServiceRecordInDatabase(false, 0), 0);
    for (const char* text : {"Failed to register 0x1800.", "Failed to register 0x1801."})
        EXPECT_TRUE(HasLine(kvlog::kError, text)) << text;
    EXPECT_TRUE(Calls("AddSDPRecord").empty());
}

TEST_F(SdpRecordsTest, WithoutALocalDatabaseTheLookupsVerdictIsReturned) {
    // The lookup's INCONC comes back where a count is read: it reads as 1.
    EXPECT_EQ(helper_->RegisterAllPrimaryServiceRecordInDatabase(true, 0), INCONC);
    EXPECT_TRUE(Calls("RegisterServiceRecord").empty());
    EXPECT_TRUE(Calls("RemoveAllSDPRecords").empty());
    EXPECT_EQ(CountLinesContaining("RegisterAllPrimaryServiceRecordInDatabase() - count"), 0);
}

TEST_F(SdpRecordsTest, PlainServiceRecordHoldsTheServiceIdAndThePsm) {
    EXPECT_TRUE(helper_->registerServiceRecord(0x1234, 0x1001, true, 1));
    // 19 octets before the padding: attribute 0x0003 with the UUID, then attribute 0x0004 with a
    // single L2CAP sequence. Its outer length 0x08 is the inner header of 2 plus 6 octets. The PSM
    // 0x1001 is stored as 10 01. Unlike the GATT record it has no service class list, no handles
    // and no browse groups.
    Bytes expected = {0x09, 0x00, 0x03, 0x19, 0x12, 0x34, 0x09, 0x00, 0x04, 0x35, 0x08,
                      0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x10, 0x01};
    expected.resize(100, 0x00);
    EXPECT_EQ(Listed(), std::vector<Bytes>{expected});
    EXPECT_EQ(LoggedOctets(0), expected);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "registerServiceRecord(UUID=0x1234, PSM=0x1001)"));
    for (const char* text : {"registerServiceRecord Success", "RemoveAllSDPRecords Success", "AddSDPRecord Success"})
        EXPECT_TRUE(HasLine(kvlog::kDetail, text)) << text;
    EXPECT_EQ(ArgValue("SDAP_AddServiceIdAttribute", 2), 0x1234u);
    EXPECT_EQ(ArgValue("SDAP_registerSDPRecodsSecurity", 0), 1u);
    EXPECT_TRUE(HasLine(kvlog::kExit, "registerServiceRecord()"));
}

// A refusal of the registration or of the listing fails both registrations;
// a refused registration lists nothing.
struct RefusalCase {
    const char* name;
    const char* refused;
    bool plain;  // registerServiceRecord, else registerLEServiceRecord
    // How often the listing is attempted: 0 if the registration itself was refused, 1 if the
    // refusal comes at the listing.
    std::size_t addCalls;
};

const RefusalCase kRefusals[] = {
    {"GattRegistrationRefused", "RegisterServiceRecord", false, 0},
    {"GattListingRefused", "AddSDPRecord", false, 1},
    {"PlainRegistrationRefused", "RegisterServiceRecord", true, 0},
    {"PlainListingRefused", "AddSDPRecord", true, 1},
};

class RefusedRecord : public SdpRecordsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRecord, Fails) {
    const RefusalCase& c = GetParam();
    ASSERT_TRUE(control_->SetResult(c.refused, 0));
    // Handles are given for the GATT form so that the lookup in the local database, which would
    // fail here, is not what makes the call return false.
    const bool result = c.plain ? helper_->registerServiceRecord(0x1234, 0x1001, true, 0)
                                : helper_->registerLEServiceRecord(0x180F, true, 0, 0x0010, 0x0014);
    EXPECT_FALSE(result);
    EXPECT_EQ(Calls("AddSDPRecord").size(), c.addCalls);
    EXPECT_TRUE(Listed().empty());
    // A refused listing was of the record just registered.
    if (c.addCalls == 1) {
        EXPECT_EQ(ArgValue("AddSDPRecord", 0), kFirstLocalHandle);
    }
}

INSTANTIATE_TEST_SUITE_P(Sdp, RefusedRecord, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdpRecordsTest, AddAndRemoveWrapTheStacksList) {
    EXPECT_TRUE(helper_->registerLEServiceRecord(0x180F, true, 0, 0x0010, 0x0014));
    EXPECT_TRUE(helper_->removeAllSDPRecords());
    EXPECT_TRUE(Listed().empty());
    // Removing the records empties the list but leaves the registration in place, so the same
    // handle can be listed again. A handle that was never registered is refused, and the exit line
    // is still written for it.
    EXPECT_TRUE(helper_->addSDPRecord(kFirstLocalHandle));
    EXPECT_EQ(Listed().size(), 1u);
    EXPECT_FALSE(helper_->addSDPRecord(0x00012345));
    EXPECT_TRUE(HasLine(kvlog::kExit, "addSDPRecord, handle = 0x00012345"));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "removeAllSDPRecords"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "removeAllSDPRecords"));
}

}  // namespace
}  // namespace gptest
