// Golden cases of the health measurement formats: the length-driven
// Temperature Measurement decode against its flag-driven encode, the Heart
// Rate widths, this system's Blood Pressure layout, the Glucose SFLOAT and
// nibbles, the control point operands and the whole-value copies.
#include "codecs/tests/golden_support.h"

namespace {

using namespace codec_golden;
using codec_test::Hex;

// Builds the table that RunGolden walks: a row gives the octets to decode, a check of the decoded
// fields and the octets the encoder must then produce from that same structure. The structure
// starts out filled with 0xCC, so a field the decoder skipped still holds 0xCC in the check and
// appears as CC octets if the encoder writes it. A row ending in std::nullopt expects
// kEncodeNothing, and its output octets are not compared. Multi-octet integers are little-endian.
std::vector<Golden> Cases() {
    return {
        {"temperature measurement, flags 0x06, 13 octets", 0x2A1C,
         {0x06, 0x01, 0x02, 0x03, 0x04, 0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x02},
         [](const AttValueStruct& s) {
             // 13 octets are flags (1), temperature (4), time stamp (7) and type (1). Flags 0x06
             // agree with that length, so encoding gives the input back; in the next three rows
             // flags and length disagree.
             const auto& m = s.value.temperatureMeasurement;
             EXPECT_EQ(m.flags, 0x06);
             EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&m.temperature), 4), "01 02 03 04") << "raw, not converted";
             EXPECT_EQ(Hex(m.timeStamp, 7), "DD 07 0C 1F 17 3B 3B");
             EXPECT_EQ(m.temperatureType, 2);
         },
         Octets{0x06, 0x01, 0x02, 0x03, 0x04, 0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x02}},
        {"temperature measurement of 6 octets takes the type whatever the flags", 0x2A1C,
         {0x02, 0x01, 0x02, 0x03, 0x04, 0x09},
         [](const AttValueStruct& s) {
             // Length 6 is 1 + 4 + 1, so octet 5 is taken as the type, although flags 0x02
             // announce a time stamp.
             EXPECT_EQ(s.value.temperatureMeasurement.temperatureType, 9);
             // The time stamp has to keep its sentinel here, because the expected output shows
             // those seven octets: 6 octets came in, and 1 + 4 + 7 = 12 go out.
             EXPECT_TRUE(Untouched(s, offsetof(AttTemperatureMeasurementValue, timeStamp),
                                   offsetof(AttTemperatureMeasurementValue, timeStamp) + 7));
         },
         // the encoder follows the flags: the untouched time stamp is written, no type
         Octets{0x02, 0x01, 0x02, 0x03, 0x04, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"temperature measurement of 12 octets takes the time stamp", 0x2A1C,
         {0x00, 0x01, 0x02, 0x03, 0x04, 1, 2, 3, 4, 5, 6, 7},
         [](const AttValueStruct& s) {
             // Length 12 is 1 + 4 + 7, so the time stamp is read although the flags are 0x00. The
             // encoder goes by the flags and drops it again, leaving five octets.
             EXPECT_EQ(Hex(s.value.temperatureMeasurement.timeStamp, 7), "01 02 03 04 05 06 07");
             // No octet is left for the type at this length. The 8-octet row below matches none of
             // the lengths 6, 12 and 13, so its type stays 0xCC too, and flag 0x04 then sends that
             // 0xCC out.
             EXPECT_EQ(s.value.temperatureMeasurement.temperatureType, kSentinel);
         },
         Octets{0x00, 0x01, 0x02, 0x03, 0x04}},
        {"temperature measurement of 8 octets: flags and temperature only", 0x2A1C, {0x04, 1, 2, 3, 4, 5, 6, 7},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.temperatureMeasurement.temperatureType, kSentinel); },
         Octets{0x04, 1, 2, 3, 4, 0xCC}},
        {"heart rate, 16-bit", 0x2A37, {0x01, 0x48, 0x01, 0x10, 0x00, 0x20, 0x03},
         [](const AttValueStruct& s) {
             // Flag 0x01 selects a two-octet rate, 48 01 giving 0x0148, so the value is 1 + 2 + 2
             // + 2 = 7 octets and the later fields sit one octet further on than in the 8-bit row
             // below.
             const auto& m = s.value.heartRateMeasurement;
             EXPECT_EQ(m.flags, 0x01);
             EXPECT_EQ(m.heartRate, 0x0148);
             EXPECT_EQ(m.energyExpended, 0x0010);
             EXPECT_EQ(m.rrInterval, 0x0320);
         },
         std::nullopt},
        {"heart rate, 8-bit widened; flags 0x08/0x10 not read", 0x2A37, {0x00, 0x48, 0x10, 0x00, 0x20, 0x03},
         [](const AttValueStruct& s) {
             // The rate must be widened with zeros: storing just the one octet would leave 0xCC in
             // the upper part. Energy and interval are taken by position, octets 2-3 and 4-5, even
             // though the flags are 0x00.
             const auto& m = s.value.heartRateMeasurement;
             EXPECT_EQ(m.heartRate, 0x0048);
             EXPECT_EQ(m.energyExpended, 0x0010);
             EXPECT_EQ(m.rrInterval, 0x0320);
         },
         std::nullopt},
        {"blood pressure, flags 0x1E: every field, 19 octets", 0x2A35,
         {0x1E, 0x01, 0x02, 0x03, 0x04, 0xDD, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x50, 0x51, 0x52, 0x53, 0x07, 0x34,
          0x12},
         [](const AttValueStruct& s) {
             // Flags 0x1E are 0x02 + 0x04 + 0x08 + 0x10, one bit for each optional field. These
             // follow the five fixed octets in a set order: time stamp at octet 5, pulse rate at
             // 12, user id at 16, status at 17. An absent field takes no room, so in the cuff
             // pressure row below, flags 0x08 put the user id at octet 5.
             const auto& m = s.value.bloodPressureMeasurement;
             EXPECT_EQ(Hex(m.timeStamp, 7), "DD 07 01 02 03 04 05");
             EXPECT_EQ(Hex(m.pulseRate, 4), "50 51 52 53") << "4 raw octets, this system's layout";
             EXPECT_EQ(m.userId, 7);
             EXPECT_EQ(m.measurementStatus, 0x1234);
         },
         Octets{0x1E, 0x01, 0x02, 0x03, 0x04, 0xDD, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x50, 0x51, 0x52, 0x53, 0x07,
                0x34, 0x12}},
        {"blood pressure, flags 0x00: 5 octets", 0x2A35, {0x00, 0x01, 0x02, 0x03, 0x04},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bloodPressureMeasurement.userId, kSentinel); },
         Octets{0x00, 0x01, 0x02, 0x03, 0x04}},
        {"intermediate cuff pressure, flags 0x08", 0x2A36, {0x08, 0x01, 0x02, 0x03, 0x04, 0x09},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.intermediateCuffPressure.userId, 9); },
         Octets{0x08, 0x01, 0x02, 0x03, 0x04, 0x09}},
        {"glucose, flags 0x0B: time offset, kg/L, status", 0x2A18,
         {0x0B, 0x01, 0x00, 0xDD, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x00, 0x50, 0xB0, 0x21, 0x34, 0x12},
         [](const AttValueStruct& s) {
             // Flag 0x01 adds the time offset, 0x02 the concentration with the nibble octet, and
             // 0x08 the status. That puts the offset at octet 10, the concentration at 12, the
             // nibbles at 14 and the status at 15, 17 octets in all.
             const auto& m = s.value.glucoseMeasurement;
             EXPECT_EQ(m.sequenceNumber, 1);
             EXPECT_EQ(Hex(m.baseTime, 7), "DD 07 01 02 03 04 05");
             EXPECT_EQ(Hex(m.timeOffset, 2), "10 00");
             // The top four bits are a signed exponent and the lower twelve the mantissa: 0xB is
             // 11 - 16 = -5, and 0x050 is 80.
             EXPECT_FLOAT_EQ(m.concentrationKgPerL, 80e-5f) << "SFLOAT 0xB050 = 80 x 10^-5";
             // Each unit has its own field and only the one chosen by flag 0x04 is written, so
             // code using the structure must look at the flags before reading a concentration.
             EXPECT_TRUE(Untouched(s, offsetof(AttGlucoseMeasurementValue, concentrationMolPerL),
                                   offsetof(AttGlucoseMeasurementValue, concentrationMolPerL) + 4));
             EXPECT_EQ(m.type, 2) << "high nibble";
             EXPECT_EQ(m.sampleLocation, 1) << "low nibble";
             EXPECT_EQ(m.sensorStatusAnnunciation, 0x1234);
         },
         std::nullopt},
        {"glucose, flags 0x06: mol/L, kg/L unchanged", 0x2A18,
         {0x06, 0x02, 0x00, 0xDD, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x05, 0x00, 0x21},
         [](const AttValueStruct& s) {
             // With flag 0x01 clear there are no offset octets, so the concentration starts at
             // octet 10 instead of 12. 05 00 has exponent 0 and mantissa 5, hence 5.0.
             const auto& m = s.value.glucoseMeasurement;
             EXPECT_FLOAT_EQ(m.concentrationMolPerL, 5.0f);
             EXPECT_TRUE(Untouched(s, offsetof(AttGlucoseMeasurementValue, concentrationKgPerL),
                                   offsetof(AttGlucoseMeasurementValue, concentrationKgPerL) + 4));
             EXPECT_TRUE(Untouched(s, offsetof(AttGlucoseMeasurementValue, timeOffset),
                                   offsetof(AttGlucoseMeasurementValue, timeOffset) + 2));
         },
         std::nullopt},
        {"record access control point 0x01 0x01", 0x2A52, {0x01, 0x01},
         [](const AttValueStruct& s) {
             // The operand length is not sent; it is the value length less the two fixed octets, 2
             // - 2 = 0 here and 7 - 2 = 5 in the next row.
             const auto& m = s.value.recordAccessControlPoint;
             EXPECT_EQ(m.opCode, 1);
             EXPECT_EQ(m.operatorCode, 1);
             EXPECT_EQ(m.operandLength, 0);
         },
         std::nullopt},
        {"record access control point with an operand", 0x2A52, {0x01, 0x03, 0x01, 0x05, 0x00, 0x09, 0x00},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.recordAccessControlPoint.operandLength, 5);
             EXPECT_EQ(Hex(s.value.recordAccessControlPoint.operand, 5), "01 05 00 09 00");
         },
         std::nullopt},
        {"record access control point: operand kept to 18 octets", 0x2A52, Seq(1, 30),
         [](const AttValueStruct& s) {
             // 30 octets leave 28 for the operand, and the decoder cuts that to 18 without
             // failing.
             EXPECT_EQ(s.value.recordAccessControlPoint.operandLength, 18);
             // Seq(1, 30) puts k + 1 at octet k, and operand[17] comes from octet 19, hence 20.
             EXPECT_EQ(s.value.recordAccessControlPoint.operand[17], 20);
         },
         std::nullopt},
        {"specific ops control point", 0x2AAC, {0x1A, 0x05, 0x00},
         [](const AttValueStruct& s) {
             // Only the op code precedes this operand, so its length is 3 - 1 = 2.
             EXPECT_EQ(s.value.cgmSpecificOpsControlPoint.opCode, 0x1A);
             EXPECT_EQ(s.value.cgmSpecificOpsControlPoint.operandLength, 2);
             EXPECT_EQ(Hex(s.value.cgmSpecificOpsControlPoint.operand, 2), "05 00");
         },
         std::nullopt},
        {"session run time", 0x2AAB, {0x10, 0x02},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.cgmSessionRunTime.runTime, 0x0210); }, std::nullopt},
        {"temperature type copies the whole value", 0x2A1D, {0x02, 0x33},
         [](const AttValueStruct& s) {
             // The second octet lands in the tail, but the encoder writes the type alone, so it
             // does not come back out.
             EXPECT_EQ(s.value.temperatureType.type, 2);
             EXPECT_EQ(s.value.temperatureType.tail[0], 0x33);
         },
         Octets{0x02}},
        {"measurement interval", 0x2A21, {0x3C, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.measurementInterval.interval, 60); }, Octets{0x3C, 0x00}},
        {"body sensor location", 0x2A38, {0x01, 0x44},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bodySensorLocation.location, 1); }, Octets{0x01}},
        {"heart rate control point has no encoder", 0x2A39, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.heartRateControlPoint.value, 1); }, std::nullopt},
        {"sensor location reads one octet", 0x2A5D, {0x05, 0x77},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.sensorLocation.location, 5);
             // Unlike the temperature type row, the surplus octet 0x77 must not reach the
             // structure.
             EXPECT_TRUE(Untouched(s, 1, 2));
         },
         Octets{0x05}},
        {"blood pressure feature", 0x2A49, {0x05, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bloodPressureFeature.feature, 5); }, Octets{0x05, 0x00}},
        {"glucose feature", 0x2A51, {0x03, 0x04},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.glucoseFeature.feature, 0x0403); }, Octets{0x03, 0x04}},
    };
}

using HealthFormats = FamilyTest;

// RunGolden reads the event queue once, after the last row, so an unexpected error event fails the
// test without naming its row.
TEST_F(HealthFormats, Golden) {
    RunGolden(db, Cases());
}

// This format stays out of the table because its two directions do not meet: the encoder reads
// intermediateTemperature, while the decoder dispatch treats the same UUID as a plain octet
// string. A table row would encode what it had just decoded.
TEST_F(HealthFormats, IntermediateTemperatureEncodesThreeOctetsAndDecodesAsOctets) {
    AttValueStruct s = Named(0x2A1E);
    s.value.intermediateTemperature = {{0x0A, 0x0B, 0x0C}};
    EXPECT_EQ(EncodeThroughDispatch(db, s), "0A 0B 0C");
    const uint8_t uuid[2] = {0x1E, 0x2A};
    const uint8_t value[3] = {1, 2, 3};
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 3, value, &s), codec::kDecodeDone);
    EXPECT_STREQ(s.value.octetString.valueName, "Default Value");
    EXPECT_EQ(s.value.octetString.count, 3);
}

// A value that ends early still counts as decoded: the missing fields become zero and one log line
// gives the method and the length. As the structure is pre-filled with 0xCC, a zero in a check
// proves that the decoder wrote it.
TEST_F(HealthFormats, ShortValuesReadZerosAndSayWhy) {
    // The line is both the log text expected and the trace name shown when a case fails.
    struct ShortCase {
        uint16_t uuid;
        Octets value;
        const char* line;
        std::function<void(const AttValueStruct&)> check;
    };
    const ShortCase cases[] = {
        {0x2A37, {0x00, 0x48}, "ConvertValueHeartRateMeasure short value, length = 2",
         [](const AttValueStruct& s) {
             // The octet that did arrive is kept; only the fields beyond the end are zeroed.
             EXPECT_EQ(s.value.heartRateMeasurement.heartRate, 0x48);
             EXPECT_EQ(s.value.heartRateMeasurement.energyExpended, 0);
             EXPECT_EQ(s.value.heartRateMeasurement.rrInterval, 0);
         }},
        {0x2A52, {0x01}, "ConvertValueRecordAccessControlPoint short value, length = 1",
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.recordAccessControlPoint.operatorCode, 0);
             EXPECT_EQ(s.value.recordAccessControlPoint.operandLength, 0) << "no underflow";
         }},
        {0x2AAC, {}, "ConvertValueSpecificOpsControlPoint short value, length = 0",
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.cgmSpecificOpsControlPoint.operandLength, 0); }},
        {0x2A18, {0x02, 0x01, 0x00}, "ConvertValueGlucoseMeasure short value, length = 3",
         [](const AttValueStruct& s) {
             // Flags 0x02 announce a concentration that never arrives. It reads as SFLOAT 0x0000,
             // which is 0.0, instead of staying untouched.
             EXPECT_EQ(Hex(s.value.glucoseMeasurement.baseTime, 7), "00 00 00 00 00 00 00");
             EXPECT_FLOAT_EQ(s.value.glucoseMeasurement.concentrationKgPerL, 0.0f);
         }},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Clearing per case keeps a line logged by an earlier case from satisfying the check
        // below.
        log.Clear();
        AttValueStruct s = Named(0);
        const uint8_t uuid[2] = {static_cast<uint8_t>(c.uuid), static_cast<uint8_t>(c.uuid >> 8)};
        // The buffer is given the exact length of the value, so no spare octets stand behind a
        // short one.
        codec_test::GuardedBuffer value(c.value.size());
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero octets.
        if (!c.value.empty()) std::memcpy(value.data(), c.value.data(), c.value.size());
        EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, static_cast<uint16_t>(c.value.size()), value.data(), &s), 0);
        c.check(s);
        EXPECT_TRUE(log.Has(68, 4, c.line));
    }
}

// Calls the methods directly, without the dispatch, and expects two log lines from each decoder,
// told apart by the second argument of Has: 1 on entry and 2 on exit.
TEST_F(HealthFormats, MethodsLogTheirNames) {
    // One array suits all three decoders. Flags 0x06 mean a full 13-octet temperature, an 8-bit
    // heart rate of 1 + 1 + 2 + 2 = 6 octets, and a glucose value of 1 + 2 + 7 + 2 + 1 = 13.
    const uint8_t value[13] = {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    AttValueStruct s = Named(0);
    EXPECT_EQ(db->ConvertValueTemperatureMeasure(13, value, &s), 0);
    EXPECT_TRUE(log.Has(68, 1, "ConvertValueTemperatureMeasure"));
    EXPECT_TRUE(log.Has(68, 2, "ConvertValueTemperatureMeasure()"));
    EXPECT_EQ(db->ConvertValueHeartRateMeasure(6, value, &s), 0);
    EXPECT_TRUE(log.Has(68, 1, "ConvertValueHeartRateMeasure"));
    EXPECT_TRUE(log.Has(68, 2, "ConvertValueHeartRateMeasure()"));
    EXPECT_EQ(db->ConvertValueGlucoseMeasure(13, value, &s), 0);
    // The entry text has parentheses here, unlike the two decoders above, so entry and exit differ
    // only in the second argument.
    EXPECT_TRUE(log.Has(68, 1, "ConvertValueGlucoseMeasure()"));
    EXPECT_TRUE(log.Has(68, 2, "ConvertValueGlucoseMeasure()"));
    uint8_t out[512];
    uint32_t count = 0;
    // The union still holds the glucose fields, so the flags are set anew to fix what the encoder
    // writes: 1 + 4 + 1 = 6 octets. Their contents are left unchecked.
    s.value.temperatureMeasurement.flags = 0x04;
    EXPECT_TRUE(db->AttTemperatureMeasurementToOctet(&s, out, &count));
    EXPECT_EQ(count, 6u) << "flags 0x04: the type at octet 5";
    EXPECT_TRUE(log.Has(68, 1, "AttTemperatureMeasurementToOctet()"));
}

// A null output buffer makes an encoder return false, post an error event and leave the count
// alone.
TEST_F(HealthFormats, EncodersRefuseANullBufferWithTheirOwnTexts) {
    AttValueStruct s = Named(0x2A1C);
    uint32_t count = 9;
    EXPECT_FALSE(db->AttTemperatureMeasurementToOctet(&s, nullptr, &count));
    EXPECT_TRUE(log.Has(68, 4, "DatabaseHelper: AttTemperatureMeasurementToOctet. Please pass in a valid octet pointer."));
    EXPECT_FALSE(db->AttBloodPressureMeasurementToOctet(&s, nullptr, &count));
    EXPECT_EQ(count, 9u);
    // Events come out in call order, and their text lacks the "DatabaseHelper: " prefix that the
    // log line carries.
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{
                                 "AttTemperatureMeasurementToOctet. Please pass in a valid octet pointer.",
                                 "AttBloodPressureMeasurementToOctet. Please pass in a valid octet pointer."}));
    EXPECT_FALSE(log.Has(68, 2, "AttTemperatureMeasurementToOctet()")) << "no exit line";
}

TEST_F(HealthFormats, GlucoseSfloatReservedValuesConvertByTheSameRule) {
    // 0x07FF (NaN in the published standard) converts numerically: 2047.
    const uint8_t value[] = {0x02, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0xFF, 0x07, 0x10};
    AttValueStruct s = Named(0);
    // The 13 octets have no time offset, so the SFLOAT is at octets 10-11. Its exponent is 0 and
    // its mantissa 0x7FF, the largest positive one, so code that needs to spot a reserved value
    // cannot rely on an isnan test.
    EXPECT_EQ(db->ConvertValueGlucoseMeasure(sizeof value, value, &s), 0);
    EXPECT_FLOAT_EQ(s.value.glucoseMeasurement.concentrationKgPerL, 2047.0f);
    EXPECT_EQ(s.value.glucoseMeasurement.type, 1);
    EXPECT_EQ(s.value.glucoseMeasurement.sampleLocation, 0);
}

}  // namespace
