// Golden cases of the environmental sensing, weight scale, body composition,
// user data, indoor positioning and HTTP proxy formats: the scalar families,
// the trigger setting operand, the zone-limit lengths, the 2-in/4-out Weight
// Scale Feature and the texts with their 512-octet bound.
#include "codecs/tests/golden_support.h"

namespace {

using namespace codec_golden;
using codec_test::Hex;

// Many rows have an empty check and rest on the round trip alone: the encoder must give back the
// octets that were decoded. Where a value of the wrong length is ignored, the encoder still runs
// on the untouched struct, so the expected octets are the 0xCC fill and not zeros.
std::vector<Golden> Cases() {
    return {
        {"es temperature", 0x2A6E, {0x2A, 0x0A},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esTemperature.value, 0x0A2A); }, Octets{0x2A, 0x0A}},
        {"es magnetic flux density 3D", 0x2AA1, {1, 0, 2, 0, 0xFD, 0xFF},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.esMagneticFluxDensity3D.x, 1);
             EXPECT_EQ(s.value.esMagneticFluxDensity3D.y, 2);
             // The axes are signed: FD FF is 0xFFFD, which reads as -3. An unsigned field would
             // give 65533.
             EXPECT_EQ(s.value.esMagneticFluxDensity3D.z, -3);
         },
         Octets{1, 0, 2, 0, 0xFD, 0xFF}},
        {"es magnetic flux density 2D", 0x2AA0, {1, 0, 2, 0},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esMagneticFluxDensity2D.y, 2); }, Octets{1, 0, 2, 0}},
        {"es elevation, 3 octets", 0x2A6C, {1, 2, 3},
         [](const AttValueStruct& s) { EXPECT_EQ(Hex(s.value.esElevation.value, 3), "01 02 03"); }, Octets{1, 2, 3}},
        {"es pollen concentration", 0x2A75, {4, 5, 6}, [](const AttValueStruct&) {}, Octets{4, 5, 6}},
        {"es pressure decodes, has no dispatch encoder", 0x2A6D, {1, 2, 3, 4},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esPressure.value, 0x04030201u); }, std::nullopt},
        {"es wind chill is signed", 0x2A79, {0xF6},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esWindChill.value, -10); }, Octets{0xF6}},
        {"es humidity", 0x2A6F, {0x10, 0x27}, [](const AttValueStruct&) {}, Octets{0x10, 0x27}},
        {"es true wind speed", 0x2A70, {1, 2}, [](const AttValueStruct&) {}, Octets{1, 2}},
        {"es true wind direction", 0x2A71, {3, 4}, [](const AttValueStruct&) {}, Octets{3, 4}},
        {"es apparent wind speed", 0x2A72, {5, 6}, [](const AttValueStruct&) {}, Octets{5, 6}},
        {"es apparent wind direction", 0x2A73, {7, 8}, [](const AttValueStruct&) {}, Octets{7, 8}},
        {"es gust factor", 0x2A74, {9}, [](const AttValueStruct&) {}, Octets{9}},
        {"es uv index", 0x2A76, {10}, [](const AttValueStruct&) {}, Octets{10}},
        {"es irradiance", 0x2A77, {1, 1}, [](const AttValueStruct&) {}, Octets{1, 1}},
        {"es rainfall", 0x2A78, {2, 2}, [](const AttValueStruct&) {}, Octets{2, 2}},
        {"es heat index", 0x2A7A, {30}, [](const AttValueStruct&) {}, Octets{30}},
        {"es dew point", 0x2A7B, {0xFE}, [](const AttValueStruct&) {}, Octets{0xFE}},
        {"es trend", 0x2A7C, {1}, [](const AttValueStruct&) {}, Octets{1}},
        {"es barometric pressure trend", 0x2AA3, {2}, [](const AttValueStruct&) {}, Octets{2}},
        {"es magnetic declination", 0x2A2C, {0x10, 0x0E}, [](const AttValueStruct&) {}, Octets{0x10, 0x0E}},
        {"es configuration", 0x290B, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esConfiguration.triggerLogic, 1); }, Octets{0x01}},
        {"es measurement, 11 octets", 0x290C, Seq(1, 11),
         [](const AttValueStruct& s) {
             // The input counts up from 1, so each octet's value is its position, and a shifted
             // field shows at once. The widths are 2, 1, 3, 3, 1 and 1, which add up to 11.
             const auto& m = s.value.esMeasurement;
             EXPECT_EQ(m.flags, 0x0201);
             EXPECT_EQ(m.samplingFunction, 3);
             // The three-octet fields stay as octet arrays in the order received; they are not
             // joined into an integer.
             EXPECT_EQ(Hex(m.measurementPeriod, 3), "04 05 06");
             EXPECT_EQ(Hex(m.updateInterval, 3), "07 08 09");
             EXPECT_EQ(m.application, 10);
             EXPECT_EQ(m.measurementUncertainty, 11);
         },
         Seq(1, 11)},
        {"es trigger setting with an operand", 0x290D, {0x02, 0x10, 0x0E, 0x00},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.esTriggerSetting.condition, 2);
             // The operand is what follows the condition octet: 4 - 1 = 3. A value of one octet
             // gives 0, and so does an empty one, where length - 1 would wrap in unsigned
             // arithmetic. The encoder then writes the condition alone, 00 in both of those rows.
             EXPECT_EQ(s.value.esTriggerSetting.operandLength, 3u);
             EXPECT_EQ(Hex(s.value.esTriggerSetting.operand, 3), "10 0E 00");
         },
         Octets{0x02, 0x10, 0x0E, 0x00}},
        {"es trigger setting of one octet", 0x290D, {0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esTriggerSetting.operandLength, 0u); }, Octets{0x00}},
        {"empty es trigger setting: operand length 0", 0x290D, {},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.esTriggerSetting.operandLength, 0u); }, Octets{0x00}},
        {"first name", 0x2A8A, {'A', 'n', 'n'},
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.firstName.text, "Ann"); }, Octets{'A', 'n', 'n'}},
        {"empty last name", 0x2A90, {}, [](const AttValueStruct& s) { EXPECT_STREQ(s.value.lastName.text, ""); },
         Octets{}},
        {"email address", 0x2A87, codec_test::Bytes("a@b.c"), [](const AttValueStruct&) {},
         codec_test::Bytes("a@b.c")},
        {"language", 0x2AA2, codec_test::Bytes("en"), [](const AttValueStruct&) {}, codec_test::Bytes("en")},
        {"five zone limits", 0x2A8B, {0x5A, 0x6E, 0x82, 0x96},
         [](const AttValueStruct& s) { EXPECT_EQ(Hex(s.value.fiveZoneLimits.limits, 4), "5A 6E 82 96"); },
         Octets{0x5A, 0x6E, 0x82, 0x96}},
        {"five zone limits of 3 octets are ignored", 0x2A8B, {1, 2, 3},
         [](const AttValueStruct& s) { EXPECT_TRUE(Untouched(s, 0, 4)); }, Octets{0xCC, 0xCC, 0xCC, 0xCC}},
        {"three zone limits", 0x2A94, {0x64, 0x82}, [](const AttValueStruct&) {}, Octets{0x64, 0x82}},
        {"three zone limits of 1 octet are ignored", 0x2A94, {1},
         [](const AttValueStruct& s) { EXPECT_TRUE(Untouched(s, 0, 2)); }, Octets{0xCC, 0xCC}},
        {"two zone limit", 0x2A95, {0x78}, [](const AttValueStruct&) {}, Octets{0x78}},
        {"two zone limit of 2 octets is ignored", 0x2A95, {1, 2},
         [](const AttValueStruct& s) { EXPECT_TRUE(Untouched(s, 0, 1)); }, Octets{0xCC}},
        {"weight", 0x2A98, {0xE8, 0x03}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.weight.value, 1000); },
         Octets{0xE8, 0x03}},
        {"height", 0x2A8E, {0xB4, 0x00}, [](const AttValueStruct&) {}, Octets{0xB4, 0x00}},
        {"waist circumference", 0x2A97, {0x50, 0x00}, [](const AttValueStruct&) {}, Octets{0x50, 0x00}},
        {"hip circumference", 0x2A8F, {0x60, 0x00}, [](const AttValueStruct&) {}, Octets{0x60, 0x00}},
        {"date of threshold assessment, 7 octets", 0x2A86, {0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B},
         [](const AttValueStruct& s) {
             const auto& d = s.value.dateOfThresholdAssessment;
             // The year takes two octets, DD 07 for 0x07DD, and the five fields after it one each,
             // so the layout is 7 octets long.
             EXPECT_EQ(d.year, 2013);
             EXPECT_EQ(d.month, 12);
             EXPECT_EQ(d.day, 31);
             EXPECT_EQ(d.hours, 23);
             EXPECT_EQ(d.minutes, 59);
             EXPECT_EQ(d.seconds, 59);
         },
         Octets{0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        {"database change increment", 0x2A99, {1, 2, 3, 4},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.databaseChangeIncrement.increment, 0x04030201u); },
         Octets{1, 2, 3, 4}},
        {"user index", 0x2A9A, {3}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.userIndex.value, 3); },
         Octets{3}},
        {"anaerobic upper limit decodes, has no dispatch encoder", 0x2A82, {0xA0},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.anaerobicUpperLimit.value, 0xA0); }, std::nullopt},
        {"weight scale feature reads 2 octets", 0x2A9E, {0x06, 0x00, 0x01, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.weightScaleFeature.feature, 6u); },
         Octets{0x06, 0x00, 0x00, 0x00}},
        {"body composition feature", 0x2A9B, {1, 2, 3, 4},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bodyCompositionFeature.feature, 0x04030201u); },
         Octets{1, 2, 3, 4}},
        {"ips configuration", 0x2B00, {0x3F}, [](const AttValueStruct&) {}, Octets{0x3F}},
        {"latitude is signed", 0x2B01, {0x00, 0x00, 0x00, 0x80},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.latitude.coordinate, INT32_MIN); },
         Octets{0x00, 0x00, 0x00, 0x80}},
        {"longitude", 0x2B02, {1, 2, 3, 4}, [](const AttValueStruct&) {}, Octets{1, 2, 3, 4}},
        {"local north", 0x2B03, {0xFF, 0xFF},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.localNorthCoordinate.coordinate, -1); }, Octets{0xFF, 0xFF}},
        {"local east", 0x2B04, {0x10, 0x00}, [](const AttValueStruct&) {}, Octets{0x10, 0x00}},
        {"floor number", 0x2B05, {0x14}, [](const AttValueStruct&) {}, Octets{0x14}},
        {"altitude", 0x2B06, {0x20, 0x4E}, [](const AttValueStruct&) {}, Octets{0x20, 0x4E}},
        {"uncertainty", 0x2B07, {0x55}, [](const AttValueStruct&) {}, Octets{0x55}},
        {"location name", 0x2B08, codec_test::Bytes("Hall B"),
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.locationName.name, "Hall B"); },
         codec_test::Bytes("Hall B")},
        {"http uri of 20 octets", 0x7F11, codec_test::Bytes("http://a.example/x/y"),
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.httpUri.text, "http://a.example/x/y"); },
         codec_test::Bytes("http://a.example/x/y")},
        {"empty http headers", 0x7F12, {}, [](const AttValueStruct&) {}, Octets{}},
        {"http status code", 0x7F13, {0xC8, 0x00, 0x05},
         [](const AttValueStruct& s) {
             // The status code is two octets, low one first: C8 00 is 200. The data status is the
             // third octet, and the encoder writes both fields back as 3 octets.
             EXPECT_EQ(s.value.httpStatusCode.statusCode, 200);
             EXPECT_EQ(s.value.httpStatusCode.dataStatus, 5);
         },
         Octets{0xC8, 0x00, 0x05}},
        {"http entity body", 0x7F14, codec_test::Bytes("{}"), [](const AttValueStruct&) {}, codec_test::Bytes("{}")},
        {"http control point", 0x7F15, {0x01}, [](const AttValueStruct&) {}, Octets{0x01}},
        {"http security", 0x7F16, {0x01}, [](const AttValueStruct&) {}, Octets{0x01}},
    };
}

using ScalarTextFormats = FamilyTest;

// The golden rows go through the same fixture as the tests below. Those call methods directly
// where a row cannot express the case, such as a null buffer or a start count.
TEST_F(ScalarTextFormats, Golden) { RunGolden(db, Cases()); }

TEST_F(ScalarTextFormats, OneOctetUserDataRoundTrip) {
    // These formats share one layout, a single octet, so one row is built anew for each UUID
    // instead of being repeated in the table.
    for (uint16_t uuid : {0x2A7E, 0x2A7F, 0x2A80, 0x2A81, 0x2A83, 0x2A84, 0x2A88, 0x2A89, 0x2A8C, 0x2A8D, 0x2A91,
                          0x2A92, 0x2A93, 0x2A96}) {
        // The rows built here share the title "one octet", so the trace is what tells which UUID
        // failed. It prints in decimal: 0x2A7E appears as 10878.
        SCOPED_TRACE(uuid);
        // The check reads the age view whatever the UUID is. That works because these one-octet
        // values lie at the same place in the shared storage; a format that moved its octet would
        // fail here.
        RunGolden(db, {{"one octet", uuid, {0x5B}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.age.value, 0x5B); },
                        Octets{0x5B}}});
    }
}

TEST_F(ScalarTextFormats, WeightScaleFeatureLosesItsUpperHalf) {
    AttValueStruct s = Named(0x2A9E);
    // 65542 is 0x00010006, chosen so that both halves are non-zero. A value below 65536 would
    // survive the round trip and show nothing.
    s.value.weightScaleFeature.feature = 65542;
    uint8_t out[512];
    uint32_t count = 0;
    EXPECT_TRUE(db->AttWeightScaleFeatureToOctet(&s, out, &count));
    // The encoder writes the full 32 bits, low octet first, so the upper half is still present as
    // 01 00.
    EXPECT_EQ(Hex(out, count), "06 00 01 00");
    db->weightScaleFeatureToStruct(out, &s);
    // The decoder reads only the first two octets, 06 00. The struct held 65542 before the call,
    // so a result of 6 also shows that the upper half is cleared and not left over.
    EXPECT_EQ(s.value.weightScaleFeature.feature, 6u);
    EXPECT_TRUE(log.Has(68, 1, "weightScaleFeatureToStruct"));
}

TEST_F(ScalarTextFormats, TextsStopAt512Octets) {
    // The list has the location name, three HTTP texts and four user data texts, so the same bound
    // is checked across the families.
    for (uint16_t uuid : {0x2B08, 0x7F11, 0x7F12, 0x7F14, 0x2A8A, 0x2A90, 0x2A87, 0x2AA2}) {
        SCOPED_TRACE(uuid);
        AttValueStruct s = Named(uuid);
        // The fill goes one octet past kMaxValueOctets. An encoder that looked for the terminating
        // zero alone would run on beyond the bound.
        std::memset(s.value.octets, 'z', codec::kMaxValueOctets + 1);  // no zero in the whole text
        int32_t result = 0;
        // The result is hex text, not octets: two digits for each octet and a space between
        // neighbours, so 512 octets take 512 * 3 - 1 = 1535 characters.
        EXPECT_EQ(EncodeThroughDispatch(db, s, &result).size(), 512u * 3 - 1);
        // A text cut at the bound counts as a completed encoding, so a caller cannot learn of the
        // cut from the result.
        EXPECT_EQ(result, codec::kEncodeDone);
    }
}

TEST_F(ScalarTextFormats, EsTriggerSettingTooLongToEncodeIsRefused) {
    AttValueStruct s = Named(0x290D);
    s.value.esTriggerSetting.operandLength = 512;  // 513 octets: cannot be cut
    uint8_t out[512];
    uint32_t count = 0;
    // Texts are cut at the bound, but this value is refused: 1 condition octet + 512 operand
    // octets = 513. The count stays at 0, so a caller that ignores the result sends nothing.
    EXPECT_FALSE(db->AttEsTriggerSettingToOctet(&s, out, &count));
    EXPECT_EQ(count, 0u);
    // Comparing the whole list shows that the refusal posts one event and no more.
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{codec::kTooLongEvent});
}

TEST_F(ScalarTextFormats, EsAndUserDataEncodersNeedNoBufferCheckButNeverWriteToNull) {
    AttValueStruct s = Named(0x2A6E);
    // The start count differs from what either encoder would set, 2 for the temperature and 1 for
    // the age, so any write to it before the null check would show.
    uint32_t count = 4;
    EXPECT_FALSE(db->AttEsTemperatureToOctet(&s, nullptr, &count));
    EXPECT_FALSE(db->AttAgeToOctet(&s, nullptr, &count));
    EXPECT_EQ(count, 4u);
    // This has to come before the next two calls, which do post events; checked later, it could
    // not tell the families apart.
    EXPECT_TRUE(DrainEvents().empty()) << "these families post nothing";
    // The positioning and HTTP encoders refuse the null buffer too, but each posts the same event,
    // hence the two equal strings below.
    EXPECT_FALSE(db->AttIndoorPositioningLatitudeToOctet(&s, nullptr, &count));
    EXPECT_FALSE(db->AttHttpURI(&s, nullptr, &count));
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"Please pass in a valid octet pointer.",
                                                       "Please pass in a valid octet pointer."}));
    EXPECT_FALSE(log.Has(68, 2, "AttHttpURI()")) << "no exit line after a null buffer";
}

TEST_F(ScalarTextFormats, LogTextsOfTheFamilies) {
    // Four octets are enough for the widest decoder called here, the body composition feature. The
    // temperature takes the first two and the age the first one.
    const uint8_t value[4] = {1, 2, 3, 4};
    AttValueStruct s = Named(0);
    db->esTemperatureToStruct(value, &s);
    // The texts differ between families: some names are logged bare and others with parentheses.
    // Anyone who makes them uniform has to change these expectations as well.
    EXPECT_TRUE(log.Has(68, 1, "esTemperatureToStruct"));
    db->esTriggerSettingToStruct(value, 4, &s);
    // The length passed is 4 and the condition takes one octet, so 3 are left for the operand.
    EXPECT_EQ(s.value.esTriggerSetting.operandLength, 3u);
    EXPECT_TRUE(log.Has(68, 2, "esTriggerSettingToStruct"));
    db->ageOctetToStruct(value, &s);
    EXPECT_TRUE(log.Has(68, 1, "ageOctetToStruct()"));
    db->bodyCompositionFeatureToStruct(value, &s);
    EXPECT_TRUE(log.Has(68, 2, "bodyCompositionFeatureToStruct"));
    uint8_t out[512];
    uint32_t count = 0;
    // The golden row shows no dispatch encoder for the pressure, so it is called directly. It
    // encodes what the last decoder left in the shared storage, and only the length and the log
    // line are checked.
    EXPECT_TRUE(db->AttEsPressureToOctet(&s, out, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(log.Has(68, 1, "AttEsPressureToOctet()"));
    EXPECT_TRUE(db->AttAnaerobicUpperToOctet(&s, out, &count));
    // The count comes in as 4 from the pressure encoder and must end at 1. An encoder that added
    // would give 5, so this one sets it.
    EXPECT_EQ(count, 1u);
}

}  // namespace
