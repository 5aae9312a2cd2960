// Golden cases of the declaration, descriptor, GAP/GATT, Device Information
// and fallback formats, through the two dispatchers: octets -> fields ->
// octets, plus the refusals and the deliberate departures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "codecs/att_value_struct.h"
#include "codecs/codec_dispatch.h"
#include "codecs/tests/codec_test_support.h"
#include "runtime/db_interface.h"

namespace {

using codec_test::Hex;
using Octets = std::vector<uint8_t>;

// Decodes sample values through the dispatcher, compares the fields, then encodes the same
// structure and compares the octets. Before each table case the structure is filled with 0xCC, so
// a field that a decoder leaves alone can be told from one it sets to zero. Refused values are not
// encoded, and cases without an encoder must leave the count at 0. Further tests pin the log
// texts, the handling of short and over-long values, and the one encoding refusal that posts an
// event.
constexpr uint8_t kSentinel = 0xCC;

// One table case. An empty octet vector and nullopt mean different things for the encoding: the
// first expects success with no octets, the second expects kEncodeNothing. For a case whose result
// is not 0 the expected encoding is not looked at.
struct Golden {
    const char* name;
    uint16_t uuid;
    Octets value;
    int32_t result;
    std::function<void(const AttValueStruct&)> check;
    std::optional<Octets> encoded;  // nullopt: the encoder stores nothing
    // Runs after the 0xCC fill and before the decode, to plant older content that the decoder has
    // to overwrite.
    std::function<void(AttValueStruct&)> before = nullptr;
};

// Tests the half-open range from..to of offsets into the union, so an empty range passes. A
// decoder that stored 0xCC itself would go unnoticed, which is why the sample values avoid that
// octet.
bool MemberUntouched(const AttValueStruct& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s.value.octets[i] != kSentinel) return false;
    return true;
}

// Counts upwards from the first octet, so a misplaced field shows in its content: Seq(0xA0, 16)
// gives A0 to AF. The sum is cut to eight bits and would wrap after FF.
Octets Seq(uint8_t first, std::size_t n) {
    Octets v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}
// The first argument is taken by value and extended, so the caller's vector is unchanged.
Octets Cat(Octets a, const Octets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Golden> Cases() {
    // The checks that need this vector capture it by copy, because they run after this function
    // has returned and the local is gone.
    const Octets uuid128 = Seq(0xA0, 16);
    return {
        {"characteristic, 16-bit type", 0x2803, {0x02, 0x03, 0x00, 0x00, 0x2A}, 0,
         [](const AttValueStruct& s) {
             // Five octets split into 1 of properties, 2 of handle and 2 of type.
             EXPECT_EQ(s.value.characteristic.properties, 0x02);
             EXPECT_EQ(s.value.characteristic.valueHandle, 0x0003);
             EXPECT_EQ(s.value.characteristic.type.format, kUuidFormat16);
             EXPECT_EQ(s.value.characteristic.type.gatt_uuid16.uuid16, 0x2A00);
         },
         Octets{0x02, 0x03, 0x00, 0x00, 0x2A}},
        {"characteristic, 128-bit type", 0x2803, Cat({0x0A, 0x10, 0x00}, uuid128), 0,
         [uuid128](const AttValueStruct& s) {
             // The length selects the form of the type: 19 octets leave 16 after the properties
             // and handle, so the type is read as a 128-bit UUID.
             EXPECT_EQ(s.value.characteristic.valueHandle, 0x0010);
             EXPECT_EQ(s.value.characteristic.type.format, kUuidFormat128);
             EXPECT_EQ(Hex(s.value.characteristic.type.gatt_uuid128.uuid128, 16), Hex(uuid128));
         },
         Cat({0x0A, 0x10, 0x00}, uuid128)},
        {"characteristic of 6 octets is refused and stores nothing", 0x2803, {1, 2, 3, 4, 5, 6}, 3,
         [](const AttValueStruct& s) { EXPECT_TRUE(MemberUntouched(s, 0, sizeof(AttCharacteristicValue))); },
         Octets{}},  // the untouched member is still encodable; not compared
        {"primary service, 16-bit", 0x2800, {0x0F, 0x18}, 0,
         [](const AttValueStruct& s) {
             // Two octets select the 16-bit form and sixteen the 128-bit form; the three-octet
             // case below is refused before anything is stored.
             EXPECT_EQ(s.value.service.uuid.format, kUuidFormat16);
             EXPECT_EQ(s.value.service.uuid.gatt_uuid16.uuid16, 0x180F);
         },
         Octets{0x0F, 0x18}},
        {"secondary service, 128-bit", 0x2801, uuid128, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.service.uuid.format, kUuidFormat128); }, uuid128},
        {"service of 3 octets is refused", 0x2800, {1, 2, 3}, 3,
         [](const AttValueStruct& s) { EXPECT_TRUE(MemberUntouched(s, 0, sizeof(AttServiceValue))); }, Octets{}},
        {"include of 4 octets keeps the UUID", 0x2802, {0x01, 0x00, 0x05, 0x00}, 0,
         [](const AttValueStruct& s) {
             // Four octets carry the two handles only. The UUID member, its format included, keeps
             // the old content, so it says nothing about this value.
             EXPECT_EQ(s.value.include.includedServiceHandle, 1);
             EXPECT_EQ(s.value.include.endGroupHandle, 5);
             EXPECT_TRUE(MemberUntouched(s, offsetof(AttIncludeValue, uuid), sizeof(AttIncludeValue)));
         },
         std::nullopt},
        {"include of 6 octets", 0x2802, {0x01, 0x00, 0x05, 0x00, 0x0F, 0x18}, 0,
         [](const AttValueStruct& s) {
             // Two octets beyond the handles make the UUID a 16-bit one; sixteen, as in the next
             // case, make it a 128-bit one.
             EXPECT_EQ(s.value.include.uuid.format, kUuidFormat16);
             EXPECT_EQ(s.value.include.uuid.gatt_uuid16.uuid16, 0x180F);
         },
         std::nullopt},
        {"include of 20 octets", 0x2802, Cat({0x01, 0x00, 0x05, 0x00}, uuid128), 0,
         [uuid128](const AttValueStruct& s) {
             EXPECT_EQ(s.value.include.uuid.format, kUuidFormat128);
             EXPECT_EQ(Hex(s.value.include.uuid.gatt_uuid128.uuid128, 16), Hex(uuid128));
         },
         std::nullopt},
        {"extended properties", 0x2900, {0x01, 0x00}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.extendedProperties.properties, 1); }, std::nullopt},
        {"user description", 0x2901, codec_test::Bytes("Temp"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.userDescription.text, "Temp"); }, std::nullopt},
        {"client configuration", 0x2902, {0x02, 0x00}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.clientConfiguration.configuration, 2); },
         Octets{0x02, 0x00}},
        {"server configuration", 0x2903, {0x01, 0x00}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.serverConfiguration.configuration, 1); },
         Octets{0x01, 0x00}},
        {"presentation format", 0x2904, {0x0E, 0xFE, 0x2F, 0x27, 0x01, 0x34, 0x12}, 0,
         [](const AttValueStruct& s) {
             // The seven octets are format 1, exponent 1, unit 2, name space 1 and description 2.
             // The exponent is signed, so FE reads as -2.
             const auto& p = s.value.presentationFormat;
             EXPECT_EQ(p.format, 0x0E);
             EXPECT_EQ(p.exponent, -2);
             EXPECT_EQ(p.unit, 0x272F);
             EXPECT_EQ(p.nameSpace, 1);
             EXPECT_EQ(p.description, 0x1234);
         },
         Octets{0x0E, 0xFE, 0x2F, 0x27, 0x01, 0x34, 0x12}},
        {"aggregate format", 0x2905, {0x10, 0x01, 0x20, 0x00}, 0,
         [](const AttValueStruct& s) {
             // The number of handles follows from the length: 4 octets / 2 = 2.
             EXPECT_EQ(s.value.aggregateFormat.count, 2);
             EXPECT_EQ(s.value.aggregateFormat.handles[0], 0x0110);
             EXPECT_EQ(s.value.aggregateFormat.handles[1], 0x0020);
         },
         std::nullopt},
        {"aggregate format drops an odd octet", 0x2905, {0x10, 0x01, 0x20, 0x00, 0x77}, 0,
         [](const AttValueStruct& s) {
             // 5 / 2 rounds down to 2, and the leftover octet 77 is not stored: the slot of a
             // third handle, at offset 4 of the array, still holds the fill.
             EXPECT_EQ(s.value.aggregateFormat.count, 2);
             EXPECT_TRUE(MemberUntouched(s, offsetof(AttAggregateFormatValue, handles) + 4,
                                         offsetof(AttAggregateFormatValue, handles) + 6));
         },
         std::nullopt},
        {"valid range", 0x2906, {0x01, 0x00, 0x64, 0x00}, 0,
         [](const AttValueStruct& s) {
             // The value is two bounds of equal size, so 4 octets give a half length of 2, with
             // the lower bound first. The encoder writes both halves again, which is why an odd
             // fifth octet is gone after a round trip.
             EXPECT_EQ(s.value.validRange.halfLength, 2);
             EXPECT_EQ(Hex(s.value.validRange.lower, 2), "01 00");
             EXPECT_EQ(Hex(s.value.validRange.upper, 2), "64 00");
         },
         Octets{0x01, 0x00, 0x64, 0x00}},
        {"valid range drops an odd fifth octet", 0x2906, {0x01, 0x00, 0x64, 0x00, 0x99}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.validRange.halfLength, 2); },
         Octets{0x01, 0x00, 0x64, 0x00}},
        {"external report reference, 16-bit", 0x2907, {0x19, 0x2A}, 0,
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.externalReportReference.uuid.format, kUuidFormat16);
             EXPECT_EQ(s.value.externalReportReference.uuid.gatt_uuid16.uuid16, 0x2A19);
         },
         std::nullopt},
        {"external report reference, 3 octets go to the 128-bit view", 0x2907, {1, 2, 3}, 0,
         [](const AttValueStruct& s) {
             // Three octets form no valid UUID, yet the value is accepted here, whereas a service
             // of three octets is refused. Only the octets present are copied, so the fourth still
             // shows the fill.
             const auto& u = s.value.externalReportReference.uuid;
             EXPECT_EQ(u.format, kUuidFormat128);
             EXPECT_EQ(Hex(u.gatt_uuid128.uuid128, 4), "01 02 03 CC");
         },
         std::nullopt},
        {"device name", 0x2A00, {0x61, 0x62, 0x63}, 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.deviceName.name, "abc"); }, Octets{0x61, 0x62, 0x63}},
        {"empty device name", 0x2A00, {}, 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.deviceName.name, ""); }, Octets{}},
        {"appearance decodes, has no encoder", 0x2A01, {0xC1, 0x03}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.appearance.category, 0x03C1); }, std::nullopt},
        {"privacy flag is normalised", 0x2A02, {0x05}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.privacyFlag.flag, 1); }, Octets{0x01}},
        {"privacy flag zero", 0x2A02, {0x00}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.privacyFlag.flag, 0); }, Octets{0x00}},
        {"reconnection address", 0x2A03, {1, 2, 3, 4, 5, 6}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(Hex(s.value.reconnectionAddress.address, 6), "01 02 03 04 05 06"); },
         Octets{1, 2, 3, 4, 5, 6}},
        {"reconnection address of 5 octets is refused", 0x2A03, {1, 2, 3, 4, 5}, 3,
         [](const AttValueStruct& s) { EXPECT_TRUE(MemberUntouched(s, 0, 6)); }, Octets{}},
        {"preferred connection parameters", 0x2A04, {0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00}, 0,
         [](const AttValueStruct& s) {
             // Four 16-bit fields in a row, low octet first: C8 00 is 200. The length has to
             // match, as the nine-octet case below is refused.
             const auto& p = s.value.preferredConnectionParameters;
             EXPECT_EQ(p.minimumConnectionInterval, 6);
             EXPECT_EQ(p.maximumConnectionInterval, 12);
             EXPECT_EQ(p.slaveLatency, 0);
             EXPECT_EQ(p.supervisionTimeoutMultiplier, 200);
         },
         Octets{0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00}},
        {"preferred connection parameters of 9 octets are refused", 0x2A04, Seq(1, 9), 3,
         [](const AttValueStruct& s) { EXPECT_TRUE(MemberUntouched(s, 0, 8)); }, Octets{}},
        {"service changed", 0x2A05, {0x01, 0x00, 0xFF, 0xFF}, 0,
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.serviceChanged.startHandle, 1);
             EXPECT_EQ(s.value.serviceChanged.endHandle, 0xFFFF);
         },
         Octets{0x01, 0x00, 0xFF, 0xFF}},
        {"service changed of 2 octets: the end reads as zero", 0x2A05, {0x01, 0x00}, 0,
         [](const AttValueStruct& s) {
             // A missing field reads as zero here instead of causing a refusal. Encoding then
             // writes the full four octets, so a short value comes back longer.
             EXPECT_EQ(s.value.serviceChanged.startHandle, 1);
             EXPECT_EQ(s.value.serviceChanged.endHandle, 0);
         },
         Octets{0x01, 0x00, 0x00, 0x00}},
        {"alert level", 0x2A06, {0x02}, 0, [](const AttValueStruct& s) { EXPECT_EQ(s.value.alertLevel.level, 2); },
         Octets{0x02}},
        {"tx power level is signed", 0x2A07, {0xF6}, 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.txPowerLevel.level, -10); }, Octets{0xF6}},
        {"system id", 0x2A23, Seq(1, 8), 0,
         [](const AttValueStruct& s) {
             // The eight octets split into 5 and 3, both kept in the order received.
             EXPECT_EQ(Hex(s.value.systemId.manufacturerIdentifier, 5), "01 02 03 04 05");
             EXPECT_EQ(Hex(s.value.systemId.organizationallyUniqueIdentifier, 3), "06 07 08");
         },
         Seq(1, 8)},
        {"model number", 0x2A24, codec_test::Bytes("KV-1"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.modelNumber.text, "KV-1"); }, codec_test::Bytes("KV-1")},
        {"serial number has no encoder", 0x2A25, codec_test::Bytes("0042"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.serialNumber.text, "0042"); }, std::nullopt},
        {"firmware revision ends with a zero", 0x2A26, codec_test::Bytes("1.0"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.firmwareRevision.text, "1.0"); },
         codec_test::Bytes("1.0"),
         [](AttValueStruct& s) { std::strcpy(s.value.firmwareRevision.text, "10.20.30"); }},
        // Terminated like its siblings: no tail of the older, longer text.
        {"hardware revision ends with a zero", 0x2A27, codec_test::Bytes("B2"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.hardwareRevision.text, "B2"); }, codec_test::Bytes("B2"),
         [](AttValueStruct& s) { std::strcpy(s.value.hardwareRevision.text, "REV-C"); }},
        {"software revision", 0x2A28, codec_test::Bytes("7.1"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.softwareRevision.text, "7.1"); },
         codec_test::Bytes("7.1")},
        {"manufacturer name has no encoder", 0x2A29, codec_test::Bytes("Acme"), 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.manufacturerName.text, "Acme"); }, std::nullopt},
        {"regulatory certification list", 0x2A2A, {0x00, 0x02, 0x00, 0x0A}, 0,
         [](const AttValueStruct& s) {
             // The list is copied as raw octets with no terminator: the fifth octet still holds
             // the fill.
             EXPECT_EQ(Hex(s.value.regulatoryCertificationDataList.octets, 5), "00 02 00 0A CC");
         },
         std::nullopt},
        {"pnp id", 0x2A50, {0x01, 0x0D, 0x00, 0x00, 0x00, 0x10, 0x01}, 0,
         [](const AttValueStruct& s) {
             // One octet followed by three 16-bit fields; the version 10 01 reads as 0x0110.
             EXPECT_EQ(s.value.pnpId.vendorIdSource, 1);
             EXPECT_EQ(s.value.pnpId.vendorId, 0x000D);
             EXPECT_EQ(s.value.pnpId.productId, 0);
             EXPECT_EQ(s.value.pnpId.productVersion, 0x0110);
         },
         std::nullopt},
        {"date of birth", 0x2A85, {0xC4, 0x07, 0x03, 0x0F}, 0,
         [](const AttValueStruct& s) {
             // The year takes two octets, low first: C4 07 is 0x07C4 = 1988. Month and day take
             // one each.
             EXPECT_EQ(s.value.dateOfBirth.year, 1988);
             EXPECT_EQ(s.value.dateOfBirth.month, 3);
             EXPECT_EQ(s.value.dateOfBirth.day, 15);
         },
         std::nullopt},
        {"placeholder 0x3422 ignores the value", 0x3422, {0x01, 0x02}, 0,
         [](const AttValueStruct& s) {
             // Compares 25 octets, the 21 characters and the four zeros after them. A string
             // comparison would stop at the first zero and miss leftover fill behind the text.
             EXPECT_EQ(std::memcmp(s.value.placeholder.text, "Future Characteristic\0\0\0\0", 25), 0);
         },
         std::nullopt},
        {"placeholder 0x4509", 0x4509, {}, 0,
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.placeholder.text, "Future Characteristic"); },
         std::nullopt},
        {"no case gives the octet form", 0xFFFF, {0x10, 0x20, 0x30}, 0,
         [](const AttValueStruct& s) {
             // The fallback names itself in the structure, so a reader can recognise it without
             // consulting the log; the count gives the number of octets stored.
             EXPECT_STREQ(s.value.octetString.valueName, "Default Value");
             EXPECT_STREQ(s.value.octetString.valueType, "OctetString");
             EXPECT_EQ(s.value.octetString.count, 3);
             EXPECT_EQ(Hex(s.value.octetString.octets, 3), "10 20 30");
         },
         std::nullopt},
        {"date time (0x2A08) has no case", 0x2A08, Seq(1, 7), 0,
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.octetString.count, 7); }, std::nullopt},
        {"rsc measurement is label only", 0x2A53, {1, 2, 3, 4}, 0,
         [](const AttValueStruct& s) { EXPECT_TRUE(MemberUntouched(s, 0, sizeof(AttValueUnion))); }, std::nullopt},
    };
}

// All tests of this fixture ask for the queue by the same name. A test that causes an event has to
// read it off again, or it could surface where another test expects an empty queue.
class GattFormats : public ::testing::Test {
protected:
    CdbInterface* db = CdbInterface::GetInstance("codecs-gatt-formats");
    codec_test::LogRecorder log;
};

TEST_F(GattFormats, GoldenOctetsFieldsOctets) {
    for (const Golden& c : Cases()) {
        SCOPED_TRACE(c.name);
        AttValueStruct s;
        std::memset(&s, kSentinel, sizeof s);
        // Has to follow the fill, which would otherwise wipe what the hook plants.
        if (c.before) c.before(s);
        const uint8_t uuid[2] = {static_cast<uint8_t>(c.uuid), static_cast<uint8_t>(c.uuid >> 8)};
        // An empty vector may return a null data pointer, which the dispatcher would refuse as a
        // null value. Passing a real address with length 0 tests the empty value itself.
        const uint8_t dummy = 0;
        const int32_t result = db->OctetToAttValueStruct(2, uuid, static_cast<uint16_t>(c.value.size()),
                                                         c.value.empty() ? &dummy : c.value.data(), &s);
        EXPECT_EQ(result, c.result);
        // The header is checked for refused values too: it is written even when the converter then
        // rejects the length.
        EXPECT_EQ(s.format, kUuidFormat16);
        EXPECT_EQ(s.gatt_uuid16.uuid16, c.uuid);
        c.check(s);
        if (c.result == 0) {
            uint8_t out[512];
            // Starts at 0 because some encoders add to the count while others replace it; from 0
            // both give the length written.
            uint32_t count = 0;
            const int32_t encoded = db->AttValueStructToOctet(&s, out, &count);
            if (c.encoded) {
                EXPECT_EQ(encoded, codec::kEncodeDone);
                EXPECT_EQ(Hex(out, count), Hex(*c.encoded));
            } else {
                EXPECT_EQ(encoded, codec::kEncodeNothing);
                EXPECT_EQ(count, 0u);
            }
        }
        // Comes after the encoding, which still reads the Device Name text that this call frees.
        ReleaseAttValueStruct(&s);
    }
    db_event* event = nullptr;
    EXPECT_FALSE(db->Read(&event)) << "decoding posts no error events";
}

// Calls the converter directly and not through the dispatcher, so the line checked comes from the
// converter itself. Six octets fit neither the 5-octet nor the 19-octet form.
TEST_F(GattFormats, CharacteristicLengthErrorIsLogged) {
    AttValueStruct s{};
    const uint8_t value[6] = {};
    EXPECT_EQ(db->ConvertValueCharacteristic(6, value, &s), 3);
    EXPECT_TRUE(log.Has(68, 4, "ConvertValueCharacteristic Error in length = 6"));
}

// A refused length leaves the converter before its closing line, so the log shows an entry at
// level 1 without the matching exit at level 2. The accepted two-octet value then writes both.
TEST_F(GattFormats, ServiceRefusalWritesNoExitLine) {
    AttValueStruct s{};
    const uint8_t value[3] = {};
    EXPECT_EQ(db->ConvertValueService(3, value, &s), 3);
    EXPECT_TRUE(log.Has(68, 1, "ConvertValueService"));
    EXPECT_FALSE(log.Has(68, 2, "ConvertValueService"));
    // Drops the entry line of the refused call, so the exit line checked next belongs to the
    // second call.
    log.Clear();
    EXPECT_EQ(db->ConvertValueService(2, value, &s), 0);
    EXPECT_TRUE(log.Has(68, 2, "ConvertValueService"));
}

TEST_F(GattFormats, EntryAndExitTexts) {
    using Method = int32_t (*)(CdbInterface*, const uint8_t*, AttValueStruct*);
    // Pairs a converter with the exact entry and exit texts it writes. Some exit texts end in
    // parentheses and some do not, so they are listed one by one and not derived from the entry
    // text.
    struct Texts {
        Method method;
        const char* entry;
        const char* exit;
    };
    const Texts cases[] = {
        {[](CdbInterface* d, const uint8_t* v, AttValueStruct* s) {
             return d->ConvertValueCharacteristicPresentationFormat(8, v, s);
         },
         "ConvertValueCharacteristicPresentationFormat", "ConvertValueCharacteristicPresentationFormat()"},
        {[](CdbInterface* d, const uint8_t* v, AttValueStruct* s) {
             return d->ConvertValueCharacteristicAggregateFormat(8, v, s);
         },
         "ConvertValueCharacteristicAggregateFormat", "ConvertValueCharacteristicAggregateFormat()"},
        {[](CdbInterface* d, const uint8_t* v, AttValueStruct* s) { return d->ConvertValueServiceChanged(8, v, s); },
         "ConvertValueServiceChanged", "ConvertValueServiceChanged()"},
        {[](CdbInterface* d, const uint8_t* v, AttValueStruct* s) { return d->ConvertValueAppearance(8, v, s); },
         "ConvertValueAppearance", "ConvertValueAppearance"},
        {[](CdbInterface* d, const uint8_t* v, AttValueStruct* s) { return d->ConvertValueInclude(8, v, s); },
         "ConvertValueInclude", "ConvertValueInclude"},
    };
    // Eight octets are enough for each listed converter to return 0, so one value serves them all.
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Texts& c : cases) {
        SCOPED_TRACE(c.entry);
        log.Clear();
        AttValueStruct s{};
        EXPECT_EQ(c.method(db, value, &s), 0);
        EXPECT_TRUE(log.Has(68, 1, c.entry));
        EXPECT_TRUE(log.Has(68, 2, c.exit));
    }
    log.Clear();
    AttValueStruct s{};
    EXPECT_EQ(db->ConvertValueOctetString(2, value, &s), 0);
    EXPECT_TRUE(log.Lines().empty()) << "the octet form writes nothing";
}

// Three octets of a seven-octet format: source and vendor are complete, while product and version
// are missing and read as 0 over the 0xCC fill. The decode still succeeds, and the two missing
// fields together cause a single level-4 line.
TEST_F(GattFormats, ShortFixedValueReadsMissingOctetsAsZeroWithOneErrorLine) {
    AttValueStruct s;
    std::memset(&s, kSentinel, sizeof s);
    const uint8_t value[3] = {0x01, 0x0D, 0x00};
    // The literal is the UUID 0x2A50, low octet first.
    EXPECT_EQ(db->OctetToAttValueStruct(2, reinterpret_cast<const uint8_t*>("\x50\x2A"), 3, value, &s), 0);
    EXPECT_EQ(s.value.pnpId.vendorIdSource, 1);
    EXPECT_EQ(s.value.pnpId.vendorId, 0x000D);
    EXPECT_EQ(s.value.pnpId.productId, 0);
    EXPECT_EQ(s.value.pnpId.productVersion, 0);
    EXPECT_EQ(log.CountLevel(4), 1);
    EXPECT_TRUE(log.Has(68, 4, "ATT_PNP_ID short value, length = 3"));
}

// Sends 2000 octets to a text, to the octet form and to the valid range. Each is cut to what its
// member holds and still counts as decoded.
TEST_F(GattFormats, LongValuesAreClampedToTheMember) {
    std::vector<uint8_t> value(2000, 'x');
    AttValueStruct s;
    std::memset(&s, kSentinel, sizeof s);
    const uint8_t text[2] = {0x24, 0x2A};
    EXPECT_EQ(db->OctetToAttValueStruct(2, text, 2000, value.data(), &s), 0);
    // One octet of the member is kept back for the terminating zero.
    EXPECT_EQ(std::strlen(s.value.modelNumber.text), sizeof(AttTextValue::text) - 1);
    uint8_t out[512];
    uint32_t count = 0;
    EXPECT_EQ(db->AttValueStructToOctet(&s, out, &count), codec::kEncodeDone);
    // The decoded text is longer than the output bound, so a second cut takes place on encoding;
    // the count matches the size of the caller's buffer exactly.
    EXPECT_EQ(count, 512u) << "texts stop at the 512-octet bound";

    const uint8_t octetUuid[2] = {0xFF, 0xFF};
    EXPECT_EQ(db->OctetToAttValueStruct(2, octetUuid, 2000, value.data(), &s), 0);
    // The stored count is the clamped one, so a reader that trusts it stays inside the array.
    EXPECT_EQ(s.value.octetString.count, AttOctetStringValue::kOctets);

    const uint8_t range[2] = {0x06, 0x29};
    EXPECT_EQ(db->OctetToAttValueStruct(2, range, 2000, value.data(), &s), 0);
    // Half of 2000 would be 1000 octets per bound; the half length is limited to what one bound
    // can hold.
    EXPECT_EQ(s.value.validRange.halfLength, AttValidRangeValue::kBoundOctets);
}

// A text can be shortened, but cutting a range would lose part of the upper bound and change its
// meaning. At 300 octets per bound the value needs 600, more than the 512-octet limit, so nothing
// is encoded, the count stays at 7 and one event is posted.
TEST_F(GattFormats, ValidRangeTooLongToEncodeIsRefusedWithAnEvent) {
    AttValueStruct s{};
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = 0x2906;
    s.value.validRange.halfLength = 300;  // 600 octets: cannot be cut
    uint8_t out[512];
    uint32_t count = 7;
    EXPECT_EQ(db->AttValueStructToOctet(&s, out, &count), codec::kEncodeNothing);
    EXPECT_EQ(count, 7u);
    db_event* event = nullptr;
    // An assertion, because the next line reads through the event pointer.
    ASSERT_TRUE(db->Read(&event));
    EXPECT_STREQ(event->error.text, codec::kTooLongEvent);
    ReleaseDbEvent(event);
    // A second read finds nothing, so the refusal posted exactly one event.
    EXPECT_FALSE(db->Read(&event));
}

// A null name is treated as an empty text and not as an error: the result is kEncodeDone. The
// count falls from 5 to 0, which shows that this encoder replaces the count instead of adding to
// it.
TEST_F(GattFormats, NullDeviceNameEncodesEmpty) {
    AttValueStruct s{};
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = 0x2A00;
    s.value.deviceName.name = nullptr;
    uint8_t out[512];
    uint32_t count = 5;
    EXPECT_EQ(db->AttValueStructToOctet(&s, out, &count), codec::kEncodeDone);
    EXPECT_EQ(count, 0u);
}

TEST_F(GattFormats, CharacteristicEncodingGoesThroughUuidToOctet) {
    AttValueStruct s{};
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = 0x2803;
    // Sets the properties and handle and leaves the type empty; the two lines below fill it in.
    s.value.characteristic = {0x12, 0x0025, {}};
    s.value.characteristic.type.format = kUuidFormat16;
    s.value.characteristic.type.gatt_uuid16.uuid16 = 0x2A37;
    uint8_t out[512];
    uint32_t count = 0;
    EXPECT_EQ(db->AttValueStructToOctet(&s, out, &count), codec::kEncodeDone);
    // Properties 12, handle 0x0025 as 25 00, then the type 0x2A37 as 37 2A.
    EXPECT_EQ(Hex(out, count), "12 25 00 37 2A");
    // The entry and exit lines of UUIDToOctet prove that the type was written by that shared
    // method, not by code of the characteristic encoder's own.
    EXPECT_TRUE(log.Has(68, 1, "UUIDToOctet()"));
    EXPECT_TRUE(log.Has(68, 2, "UUIDToOctet()"));
}

}  // namespace
