// Golden cases of the cycling power, location and navigation and automation
// IO formats: flag-driven layouts in flag-bit order (the 3+3-octet extreme
// angles), op-code and condition switches, and the asymmetric Digital and
// Aggregate encodings.
#include "codecs/tests/golden_support.h"

namespace {

using namespace codec_golden;
using codec_test::Hex;

// Checks layouts in which a flag field, an op code or a condition decides which fields follow.
// Each table row gives a UUID, the octets to decode, a check of the resulting fields and the
// octets expected from encoding them again, or nullopt where there is no encoding; RunGolden works
// through the rows. Fields whose flag is clear are expected to keep the 0xCC fill, so 0xCCCC in a
// check means not written. The remaining tests call encoders and converters directly, or send very
// short values through the decoding dispatcher.
std::vector<Golden> Cases() {
    return {
        {"cycling power measurement 0x0011: balance and wheel", 0x2A63,
         {0x11, 0x00, 0x2C, 0x01, 0x32, 0x10, 0x27, 0x00, 0x00, 0x00, 0x04},
         [](const AttValueStruct& s) {
             // Flags 0x0011 set bits 0 and 4. After two octets of flags come power 2C 01 = 300,
             // one octet of balance, four of wheel revolutions (10 27 00 00 = 10000) and two of
             // event time: 2+2+1+4+2 = 11. The torque's flag is clear, so that field keeps its
             // fill.
             const auto& m = s.value.cyclingPowerMeasurement;
             EXPECT_EQ(m.instantaneousPower, 300);
             EXPECT_EQ(m.pedalPowerBalance, 0x32);
             EXPECT_EQ(m.cumulativeWheelRevolutions, 10000u);
             EXPECT_EQ(m.lastWheelEventTime, 0x0400);
             EXPECT_EQ(m.accumulatedTorque, 0xCCCC);
         },
         Octets{0x11, 0x00, 0x2C, 0x01, 0x32, 0x10, 0x27, 0x00, 0x00, 0x00, 0x04}},
        {"cycling power measurement 0x0100: three octets per angle", 0x2A63,
         {0x00, 0x01, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         [](const AttValueStruct& s) {
             // Bit 8 brings both angles, the maximum first, as two separate groups of three
             // octets: 2+2+3+3 = 10.
             EXPECT_EQ(Hex(s.value.cyclingPowerMeasurement.maximumAngle, 3), "01 02 03");
             EXPECT_EQ(Hex(s.value.cyclingPowerMeasurement.minimumAngle, 3), "04 05 06");
         },
         Octets{0x00, 0x01, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
        {"cycling power measurement 0x0002: a bit without a field", 0x2A63, {0x02, 0x00, 0x05, 0x00, 0x77},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.cyclingPowerMeasurement.pedalPowerBalance, kSentinel); },
         Octets{0x02, 0x00, 0x05, 0x00}},
        {"cycling power measurement, every field", 0x2A63, [] {
             // Flags 0x0FF5 set the low twelve bits except 1 and 3. The rest counts upwards from
             // 1, so the content of a field tells its position in the value; 2+35 gives 37 octets.
             Octets v{0xF5, 0x0F};
             const Octets rest = Seq(1, 35);
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }(),
         [](const AttValueStruct& s) {
             const auto& m = s.value.cyclingPowerMeasurement;
             EXPECT_EQ(m.instantaneousPower, 0x0201);
             EXPECT_EQ(m.pedalPowerBalance, 3);
             // The last field read holds 22 23. A wrong width anywhere before it would shift these
             // octets, so this check covers the layout of the whole value.
             EXPECT_EQ(m.accumulatedEnergy, 0x2322);  // the last two of 37 octets
         },
         [] {
             // The same 37 octets are expected back, which shows that no field is dropped or
             // reordered on the way out.
             Octets v{0xF5, 0x0F};
             const Octets rest = Seq(1, 35);
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }()},
        {"cycling power vector 0x0C: first force and torque", 0x2A64, {0x0C, 0x10, 0x00, 0xF0, 0xFF},
         [](const AttValueStruct& s) {
             // The flags take a single octet here. Bits 2 and 3 bring one force and one torque,
             // both signed: 10 00 is 16 and F0 FF is -16.
             EXPECT_EQ(s.value.cyclingPowerVector.instantaneousForceMagnitude[0], 16);
             EXPECT_EQ(s.value.cyclingPowerVector.instantaneousTorqueMagnitude[0], -16);
             EXPECT_EQ(s.value.cyclingPowerVector.cumulativeCrankRevolutions, 0xCCCC);
         },
         Octets{0x0C, 0x10, 0x00, 0xF0, 0xFF}},
        {"cycling power feature", 0x2A65, {0x01, 0x02, 0x03, 0x04},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.cyclingPowerFeature.feature, 0x04030201u); },
         Octets{0x01, 0x02, 0x03, 0x04}},
        {"cycling power control point 4: crank length", 0x2A66, {0x04, 0xAF, 0x00},
         [](const AttValueStruct& s) {
             // The parameters are kept as raw octets on decoding, but the encoder is expected to
             // write the op code alone, so this format does not round-trip.
             EXPECT_EQ(s.value.cyclingPowerControlPoint.opCode, 4);
             EXPECT_EQ(Hex(s.value.cyclingPowerControlPoint.parameters, 2), "AF 00");
         },
         Octets{0x04}},
        {"location and speed 0x0044: location and UTC time, 17 octets", 0x2A67,
         {0x44, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B},
         [](const AttValueStruct& s) {
             // Flags 0x0044 set bits 2 and 6: 2 octets of flags, 4 of latitude, 4 of longitude and
             // 7 of time make 17. The longitude has its top bit set and is negative as a signed
             // field, hence the cast before comparing it with 0x88070605.
             const auto& m = s.value.locationAndSpeed;
             EXPECT_EQ(m.latitude, 0x04030201);
             EXPECT_EQ(static_cast<uint32_t>(m.longitude), 0x88070605u);
             EXPECT_EQ(Hex(m.utcTime, 7), "DD 07 0C 1F 17 3B 3B");
             EXPECT_EQ(m.instantaneousSpeed, 0xCCCC);
         },
         Octets{0x44, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        {"location and speed 0x003B", 0x2A67, {0x3B, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 0x68, 0x01, 0x09},
         [](const AttValueStruct& s) {
             // Flags 0x003B set bits 0, 1, 3, 4 and 5, and the fields follow in that order: speed
             // 2, distance 3, elevation 3, heading 2 and rolling time 1, which with the flags make
             // 13 octets. Distance and elevation stay three raw octets.
             const auto& m = s.value.locationAndSpeed;
             EXPECT_EQ(m.instantaneousSpeed, 0x10);
             EXPECT_EQ(Hex(m.totalDistance, 3), "01 02 03");
             EXPECT_EQ(Hex(m.elevation, 3), "04 05 06");
             EXPECT_EQ(m.heading, 0x0168);
             EXPECT_EQ(m.rollingTime, 9);
         },
         Octets{0x3B, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 0x68, 0x01, 0x09}},
        {"navigation", 0x2A68, {0x00, 0x00, 0x10, 0x27, 0x20, 0x4E},
         [](const AttValueStruct& s) {
             // Bearing and heading are present even with all flags clear, so the shortest complete
             // value is 6 octets.
             EXPECT_EQ(s.value.navigation.bearing, 0x2710);
             EXPECT_EQ(s.value.navigation.heading, 0x4E20);
         },
         Octets{0x00, 0x00, 0x10, 0x27, 0x20, 0x4E}},
        {"navigation 0x0007", 0x2A68, [] { Octets v{0x07, 0x00}; const Octets r = Seq(1, 17); v.insert(v.end(), r.begin(), r.end()); return v; }(),
         [](const AttValueStruct& s) {
             // The counting octets place the fields: bearing 01 02, heading 03 04, then the
             // distance 05 06 07. The three octets 08 to 0A belong to the field of the next flag,
             // so the arrival time begins at 0B and takes seven octets.
             EXPECT_EQ(Hex(s.value.navigation.remainingDistance, 3), "05 06 07");
             EXPECT_EQ(Hex(s.value.navigation.estimatedTimeOfArrival, 7), "0B 0C 0D 0E 0F 10 11");
         },
         [] { Octets v{0x07, 0x00}; const Octets r = Seq(1, 17); v.insert(v.end(), r.begin(), r.end()); return v; }()},
        {"position quality 0x0018: EHPE and EVPE", 0x2A69, {0x18, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
         [](const AttValueStruct& s) {
             // Bits 3 and 4 bring two four-octet fields, stored low octet first.
             EXPECT_EQ(s.value.positionQuality.ehpe, 0x04030201u);
             EXPECT_EQ(s.value.positionQuality.evpe, 0x08070605u);
         },
         Octets{0x18, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"ln feature", 0x2A6A, {0xFF, 0x00, 0x00, 0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.lnFeature.feature, 0x010000FFu); },
         Octets{0xFF, 0x00, 0x00, 0x01}},
        {"ln control point 6: selected route", 0x2A6B, {0x06, 0x02, 0x00},
         [](const AttValueStruct& s) {
             // As with the cycling power control point, the parameter octets survive decoding but
             // are not encoded.
             EXPECT_EQ(s.value.lnControlPoint.opCode, 6);
             EXPECT_EQ(Hex(s.value.lnControlPoint.parameters, 2), "02 00");
         },
         Octets{0x06}},
        {"digital of one octet encodes two", 0x2A56, {0x1B},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.digital.digital[0], 0x1B); }, Octets{0x1B, 0xCC}},
        {"analog", 0x2A58, {0x34, 0x12}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.analog.analog, 0x1234); },
         Octets{0x34, 0x12}},
        {"aggregate reads six octets, writes three", 0x2A5A, {0x02, 0x03, 0x34, 0x12, 0x56, 0x78},
         [](const AttValueStruct& s) {
             // Decoding splits six octets into 2 digital, 2 analog and 2 tail octets. Encoding
             // takes only the first digital octet and the analog value, which is why 02 34 12 is
             // expected.
             EXPECT_EQ(Hex(s.value.aggregate.digital, 2), "02 03");
             EXPECT_EQ(s.value.aggregate.analog, 0x1234);
             EXPECT_EQ(Hex(s.value.aggregate.analogTail, 2), "56 78");
         },
         Octets{0x02, 0x34, 0x12}},
        {"number of digitals", 0x2909, {0x04},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.numberOfDigitals.numberOfDigitals, 4); }, std::nullopt},
        {"value trigger setting 5: two intervals", 0x290A, {0x05, 0x10, 0x00, 0x20, 0x00},
         [](const AttValueStruct& s) {
             // The condition selects which fields the following octets fill. Condition 5 loads two
             // intervals and leaves the analog value, which belongs to other conditions, at its
             // fill.
             const auto& v = s.value.valueTriggerSetting;
             EXPECT_EQ(v.condition, 5);
             EXPECT_EQ(v.analogIntervalOne, 0x10);
             EXPECT_EQ(v.analogIntervalTwo, 0x20);
             EXPECT_EQ(v.analogValue, 0xCCCC);
         },
         std::nullopt},
        {"value trigger setting 7 alone", 0x290A, {0x07},
         [](const AttValueStruct& s) {
             // A condition with nothing after it must write its own octet only, so the rest of the
             // member is checked from offset 1.
             EXPECT_EQ(s.value.valueTriggerSetting.condition, 7);
             EXPECT_TRUE(Untouched(s, 1, sizeof(AttValueTriggerSettingValue)));
         },
         std::nullopt},
        {"value trigger setting 2: analog value", 0x290A, {0x02, 0x64, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.valueTriggerSetting.analogValue, 100); }, std::nullopt},
        {"value trigger setting 4: bit mask", 0x290A, {0x04, 0xF0, 0x0F},
         [](const AttValueStruct& s) { EXPECT_EQ(Hex(s.value.valueTriggerSetting.bitMask, 3), "F0 0F CC"); },
         std::nullopt},
        {"time trigger setting 1: 60 seconds", 0x290E, {0x01, 0x3C, 0x00, 0x00},
         [](const AttValueStruct& s) {
             // The interval is kept as three raw octets; 3C 00 00 is 60, low octet first.
             EXPECT_EQ(s.value.timeTriggerSetting.condition, 1);
             EXPECT_EQ(Hex(s.value.timeTriggerSetting.timeInterval, 3), "3C 00 00");
         },
         std::nullopt},
        {"time trigger setting 3: count", 0x290E, {0x03, 0x05, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.timeTriggerSetting.count, 5); }, std::nullopt},
    };
}

using FlagDrivenFormats = FamilyTest;

TEST_F(FlagDrivenFormats, Golden) { RunGolden(db, Cases()); }

// The encoders treat the caller's count in two ways: the first three in the list add their length
// to it, the other four replace it. Starting from 10, navigation ends at 16 while analog ends at
// 2. Code that calls an adding encoder directly must therefore start its count at a known value.
TEST_F(FlagDrivenFormats, FlagDrivenEncodersAddToTheCount) {
    AttValueStruct s = Named(0x2A68);
    s.value.navigation.flags = 0;
    uint8_t out[512];
    // All the encoders below read the same union through their own member. Zeroing its start makes
    // the flags read as 0 for the vector as well, so that it writes its flag octet only.
    std::memset(s.value.octets, 0, 4);
    // The calls go through a local copy of the queue object, not the fixture.
    CdbInterface* const d = db;
    using Encode = std::function<bool(uint32_t*)>;
    // Each pair holds a call and the final count expected when it starts at 10.
    const std::vector<std::pair<Encode, uint32_t>> adds = {
        {[d, &s, &out](uint32_t* c) { return d->AttNavigationToOctet(&s, out, c); }, 10 + 6},
        {[d, &s, &out](uint32_t* c) { return d->AttCyclingPowerVectorToOctet(&s, out, c); }, 10 + 1},
        {[d, &s, &out](uint32_t* c) { return d->AttAggregateToOctet(&s, out, c); }, 10 + 3},
        {[d, &s, &out](uint32_t* c) { return d->AttCyclingPowerFeatureToOctet(&s, out, c); }, 4},
        {[d, &s, &out](uint32_t* c) { return d->AttLnControlPointToOctet(&s, out, c); }, 1},
        {[d, &s, &out](uint32_t* c) { return d->AttAnalogToOctet(&s, out, c); }, 2},
        {[d, &s, &out](uint32_t* c) { return d->AttDigitalInputToOctet(&s, out, c); }, 2},
    };
    for (const auto& [encode, expected] : adds) {
        uint32_t count = 10;
        EXPECT_TRUE(encode(&count));
        EXPECT_EQ(count, expected);
    }
}

// These op codes and conditions take no parameters, and the value has one octet. The decode
// succeeds, stores that octet and reports the lack of parameters in category 52 instead of 68.
TEST_F(FlagDrivenFormats, NothingToDisplayForOpCodesAndConditionsWithoutParameters) {
    struct Quiet {
        uint16_t uuid;
        Octets value;
    };
    const Quiet cases[] = {{0x2A66, {0x03}}, {0x2A6B, {0x04}}, {0x290A, {0x09}}, {0x290E, {0x04}}};
    for (const Quiet& c : cases) {
        SCOPED_TRACE(c.uuid);
        log.Clear();
        AttValueStruct s = Named(0);
        const uint8_t uuid[2] = {static_cast<uint8_t>(c.uuid), static_cast<uint8_t>(c.uuid >> 8)};
        EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 1, c.value.data(), &s), 0);
        EXPECT_TRUE(log.Has(52, 8, "Nothing to display, length = 1"));
        // Offset 0 holds the op code or condition; the octets after it must keep their fill.
        EXPECT_TRUE(Untouched(s, 1, 8));
    }
}

TEST_F(FlagDrivenFormats, LengthLessMethodsReadWhatTheFlagsAnnounce) {
    // The value ends where its flags say; the method reads no octet past it.
    codec_test::GuardedBuffer value(11);
    // The flags 0x0011 account for exactly these 11 octets, so the last field read ends at the end
    // of the guarded buffer.
    const uint8_t octets[11] = {0x11, 0x00, 0x2C, 0x01, 0x32, 0x10, 0x27, 0x00, 0x00, 0x00, 0x04};
    std::memcpy(value.data(), octets, 11);
    AttValueStruct s = Named(0);
    db->cyclingPowerMeasurementOctetToStruct(value.data(), &s);
    EXPECT_EQ(s.value.cyclingPowerMeasurement.lastWheelEventTime, 0x0400);
    // Two octets of flags and two four-octet fields fill the 10 octets with none to spare.
    codec_test::GuardedBuffer quality(10);
    const uint8_t pq[10] = {0x18, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(quality.data(), pq, 10);
    db->positionQualityOctetToStruct(quality.data(), &s);
    EXPECT_EQ(s.value.positionQuality.evpe, 0x08070605u);
    EXPECT_TRUE(log.Has(68, 1, "cyclingPowerMeasurementOctetToStruct()"));
}

// With a length of 0 there is not even an op code, so a parameter length computed as length minus
// one would wrap to a huge number. The op code must read as 0 and no parameter octet may be
// stored.
TEST_F(FlagDrivenFormats, EmptyControlPointsNeverUnderflow) {
    for (uint16_t uuid : {uint16_t{0x2A66}, uint16_t{0x2A6B}, uint16_t{0x2A55}}) {
        SCOPED_TRACE(uuid);
        AttValueStruct s = Named(0);
        // Holds no readable octet but must still yield a non-null address, since the dispatcher
        // refuses a null value pointer before it reaches the format.
        codec_test::GuardedBuffer value(0);
        const uint8_t u[2] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
        EXPECT_EQ(db->OctetToAttValueStruct(2, u, 0, value.data(), &s), 0);
        EXPECT_EQ(s.value.octets[0], 0) << "the missing op code reads as 0";
        EXPECT_TRUE(Untouched(s, 1, codec::kMaxValueOctets));
    }
}

}  // namespace
