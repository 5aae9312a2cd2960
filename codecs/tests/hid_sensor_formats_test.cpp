// Golden cases of the scan parameters and HID formats, the speed and cadence
// and pulse oximetry formats, and the CGM and bond management formats: the
// counted reports (16-bit counts), the op-code control points whose encoders
// write the op code alone, and the flag-ordered Pulse Oximetry Features.
#include "codecs/tests/golden_support.h"

namespace {

using namespace codec_golden;
using codec_test::Hex;

// A row holds a title, a UUID, the value octets to decode, a check on the decoded struct and the
// octets expected back from encoding. std::nullopt marks a row with no encoded result, which is
// not the same as an empty Octets{}: that one expects an encoder that writes nothing. The formats
// are views of one storage in s.value, so a check may read the same octets through a second view.
std::vector<Golden> Cases() {
    return {
        {"scan interval window", 0x2A4F, {0x60, 0x00, 0x30, 0x00},
         [](const AttValueStruct& s) {
             // Two-octet fields arrive with the low octet first: 60 00 gives 0x0060. Read the
             // other way round, it would be 0x6000.
             EXPECT_EQ(s.value.scanIntervalWindow.leScanInterval, 0x0060);
             EXPECT_EQ(s.value.scanIntervalWindow.leScanWindow, 0x0030);
         },
         Octets{0x60, 0x00, 0x30, 0x00}},
        {"scan parameter refresh", 0x2A31, {0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.scanParameterRefresh.refresh, 0); }, Octets{0x00}},
        {"hid information", 0x2A4A, {0x11, 0x01, 0x00, 0x02},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.hidInformation.bcdHid, 0x0111);
             EXPECT_EQ(s.value.hidInformation.bCountryCode, 0);
             EXPECT_EQ(s.value.hidInformation.flags, 2);
         },
         Octets{0x11, 0x01, 0x00, 0x02}},
        {"boot keyboard input report of 8 octets", 0x2A22, Seq(1, 8),
         [](const AttValueStruct& s) {
             // The count is in 16-bit elements, not octets: 8 / 2 = 4. The first element joins
             // octets 01 and 02 into 0x0201.
             EXPECT_EQ(s.value.bootKeyboardInputReport.count, 4);
             EXPECT_EQ(s.value.bootKeyboardInputReport.elements[0], 0x0201);
         },
         Seq(1, 8)},
        {"boot keyboard output report of 1 octet: stored, not counted", 0x2A32, {0x05},
         [](const AttValueStruct& s) {
             // One octet is half an element, so 1 / 2 gives count 0 although the octet itself is
             // copied. The encoder goes by the count, so the round trip gives no octets back.
             EXPECT_EQ(s.value.bootKeyboardOutputReport.count, 0);
             EXPECT_EQ(s.value.octets[0], 0x05);
         },
         Octets{}},
        {"boot mouse input report has no encoder", 0x2A33, {0x01, 0x00, 0x10, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bootMouseInputReport.count, 2); }, std::nullopt},
        {"report of 3 octets", 0x2A4D, {0x0A, 0x0B, 0x0C},
         [](const AttValueStruct& s) {
             // Here the count is in octets, unlike the boot reports: 3 octets give 3. Code that
             // shares a path between the two must not mix the units.
             EXPECT_EQ(s.value.report.count, 3);
             EXPECT_EQ(Hex(s.value.report.octets, 3), "0A 0B 0C");
         },
         Octets{0x0A, 0x0B, 0x0C}},
        {"report map of 300 octets keeps its count", 0x2A4B, Seq(0, 300),
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.reportMap.count, 300); }, Seq(0, 300)},
        {"report reference through the report decoder", 0x2908, {0x05, 0x01},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.reportReference.reportId, 5);
             EXPECT_EQ(s.value.reportReference.reportType, 1);
             // The dispatch sends 0x2908 to the report decoder, and this count of 2 is the trace
             // of it. The id and the type can still be read because the report's octets lie where
             // the reference's two fields are.
             EXPECT_EQ(s.value.report.count, 2);
         },
         std::nullopt},
        {"hid control point", 0x2A4C, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.hidControlPoint.command, 1); }, Octets{0x01}},
        {"protocol mode", 0x2A4E, {0x01}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.protocolMode.mode, 1); },
         Octets{0x01}},
        {"network availability", 0x2A3E, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.networkAvailability.availability, 1); }, Octets{0x01}},
        {"rsc feature", 0x2A54, {0x1F, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.rscFeature.features, 0x001F); }, Octets{0x1F, 0x00}},
        {"csc feature decodes into the same field, no encoder", 0x2A5C, {0x07, 0x00},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.rscFeature.features, 7); }, std::nullopt},
        {"sc control point 1: cumulative value", 0x2A55, {0x01, 0x10, 0x27, 0x00, 0x00},
         [](const AttValueStruct& s) {
             // The parameters are a plain octet array, so the number is copied out instead of
             // being read through a cast pointer, which could be misaligned. The octets 10 27 00
             // 00 make 0x2710, which is 10000.
             uint32_t cumulative;
             std::memcpy(&cumulative, s.value.scControlPoint.parameters, 4);
             EXPECT_EQ(cumulative, 10000u);
         },
         Octets{0x01}},
        {"sc control point 3: sensor location", 0x2A55, {0x03, 0x04, 0x99},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.scControlPoint.parameters[0], 4);
             // Op code 3 takes a single parameter. The value has a third octet, 0x99, that must
             // not be stored, so octet 2 of the struct still holds the sentinel.
             EXPECT_TRUE(Untouched(s, 2, 3));
         },
         Octets{0x03}},
        {"pulse oximetry features 0x05", 0x2A61, {0x05, 0x01, 0x34, 0x12, 0x02},
         [](const AttValueStruct& s) {
             const auto& f = s.value.pulseOximetryFeatures;
             // Octet 0 holds the flags and octet 1 this field, so the optional fields start at
             // octet 2. Flags 0x05 have bits 0 and 2 set: 34 12 goes to the measurement status and
             // 02 to the spot check mode.
             EXPECT_EQ(f.configurationSupport, 1);
             EXPECT_EQ(f.measurementStatusSupport, 0x1234);
             EXPECT_EQ(f.spotCheckModeSupport, 2);
             // A field whose flag is clear is skipped, not zeroed. It keeps what the caller had
             // there, so a reader has to look at the flags first.
             EXPECT_EQ(f.continuousModeSupport, kSentinel);
         },
         Octets{0x05, 0x01, 0x34, 0x12, 0x02}},
        {"pulse oximetry features 0x0F: bit order in the octets", 0x2A61,
         {0x0F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         [](const AttValueStruct& s) {
             const auto& f = s.value.pulseOximetryFeatures;
             // With the four low flags set, the fields follow in bit order with widths 2, 2, 1 and
             // 1. After the two leading octets that makes 2 + 6 = 8, the whole value.
             EXPECT_EQ(f.measurementStatusSupport, 0x0201);
             EXPECT_EQ(f.deviceAndSensorStatusSupport, 0x0403);
             EXPECT_EQ(f.spotCheckModeSupport, 5);
             EXPECT_EQ(f.continuousModeSupport, 6);
         },
         Octets{0x0F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
        {"pulse oximetry control point", 0x2A62, {0x02},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.pulseOximetryControlPoint.opCode, 2); }, Octets{0x02}},
        {"cgm feature", 0x2AA8, {0x01, 0x02, 0x03, 0x21, 0xEE, 0xEE},
         [](const AttValueStruct& s) {
             EXPECT_EQ(Hex(s.value.cgmFeature.features, 3), "01 02 03");
             // The format ends after this fourth octet. The two trailing EE octets do not make the
             // decoder refuse the value, and they are absent from the encoded result.
             EXPECT_EQ(s.value.cgmFeature.typeSampleLocation, 0x21);
         },
         Octets{0x01, 0x02, 0x03, 0x21}},
        {"cgm status of 7 octets", 0x2AA9, {0x10, 0x00, 0x01, 0x02, 0x03, 0xAA, 0xBB},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.cgmStatus.timeOffset, 0x10);
             // The time offset takes octets 0 and 1, so the status starts at octet 2. Seven octets
             // are accepted, while the next row shows that six store nothing at all, not even the
             // offset.
             EXPECT_EQ(Hex(s.value.cgmStatus.status, 3), "01 02 03");
         },
         std::nullopt},
        {"cgm status of 6 octets stores nothing", 0x2AA9, Seq(1, 6),
         [](const AttValueStruct& s) { EXPECT_TRUE(Untouched(s, 0, sizeof(AttCgmStatusValue))); }, std::nullopt},
        {"cgm session start time", 0x2AAA, {0xDD, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x04},
         [](const AttValueStruct& s) {
             const auto& t = s.value.cgmSessionStartTime;
             // DD 07 is 0x07DD, or 2013. The year is the one two-octet field here; the other seven
             // take one octet each, 9 in total.
             EXPECT_EQ(t.year, 2013);
             EXPECT_EQ(t.month, 1);
             EXPECT_EQ(t.day, 2);
             EXPECT_EQ(t.hours, 3);
             EXPECT_EQ(t.minutes, 4);
             EXPECT_EQ(t.seconds, 5);
             EXPECT_EQ(t.timeZone, 8);
             EXPECT_EQ(t.dstOffset, 4);
         },
         std::nullopt},
        {"bond management feature: all octets in, three out", 0x2AA5, {0x01, 0x02, 0x03, 0x04},
         [](const AttValueStruct& s) { EXPECT_EQ(Hex(s.value.bondManagementFeature.features, 4), "01 02 03 04"); },
         Octets{0x01, 0x02, 0x03}},
        {"bond management control point 0x03", 0x2AA4, {0x03},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.bondManagementControlPoint.opCode, 3);
             // The operand count is the length less the op code octet: 1 - 1 = 0. The empty value
             // at the end of the table must also give 0, where a bare subtraction kept in 8 bits
             // would wrap to 255.
             EXPECT_EQ(s.value.bondManagementControlPoint.operandCount, 0);
         },
         Octets{0x03}},
        {"bond management control point with an operand", 0x2AA4, {0x04, 0x41, 0x42},
         [](const AttValueStruct& s) {
             // Three octets less the op code leave two operand octets. The encoder uses this count
             // to write the operand after the op code, so both come back.
             EXPECT_EQ(s.value.bondManagementControlPoint.operandCount, 2);
             EXPECT_EQ(Hex(s.value.bondManagementControlPoint.operand, 2), "41 42");
         },
         Octets{0x04, 0x41, 0x42}},
        {"empty bond management control point: count 0, not 255", 0x2AA4, {},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.bondManagementControlPoint.operandCount, 0); },
         Octets{0x00}},
    };
}

using HidSensorFormats = FamilyTest;

// A new row in the table is run from here and needs no test of its own.
TEST_F(HidSensorFormats, Golden) { RunGolden(db, Cases()); }

TEST_F(HidSensorFormats, ReportEncodersAddToTheCount) {
    AttValueStruct s = Named(0x2A4D);
    s.value.report.count = 2;
    s.value.report.octets[0] = 0x0A;
    s.value.report.octets[1] = 0x0B;
    uint8_t out[512];
    // A start value other than zero tells adding from setting: the report's 2 octets bring 3 to 5.
    // A caller that wants the plain length has to pass 0.
    uint32_t count = 3;
    EXPECT_TRUE(db->AttReportToOctet(&s, out, &count));
    EXPECT_EQ(count, 5u);
    // The same start value goes to a fixed format, which must end at 4 and not at 7. The struct
    // still carries the report's UUID, and the direct call succeeds all the same.
    count = 3;
    EXPECT_TRUE(db->AttScanIntervalWindowToOctet(&s, out, &count));
    EXPECT_EQ(count, 4u) << "fixed formats set the count";
}

TEST_F(HidSensorFormats, ReportReferenceDecoderOfItsOwn) {
    const uint8_t value[3] = {0x05, 0x01, 0x07};
    AttValueStruct s = Named(0);
    // The buffer holds three octets but the length says two. The logged value must therefore show
    // 05 01 and leave out the 07.
    db->reportReferenceOctetToStruct(2, value, &s);
    EXPECT_EQ(s.value.reportReference.reportId, 5);
    EXPECT_EQ(s.value.reportReference.reportType, 1);
    EXPECT_TRUE(log.Has(68, 1, "reportReferenceOctetToStruct(v_length=2, p_u8value=0x05 01)"));
    EXPECT_TRUE(log.Has(68, 2, "reportOctetToStruct()"));
    // A fresh struct brings the sentinel back. Without it the 05 01 of the first decode would
    // still be there and the check for untouched octets would fail.
    s = Named(0);
    // This method takes a length of exactly 2. A longer value is refused as a whole, not cut to
    // its first two octets.
    db->reportReferenceOctetToStruct(3, value, &s);
    EXPECT_TRUE(Untouched(s, 0, 2));
    EXPECT_TRUE(log.Has(68, 1, "reportReferenceOctetToStruct() Error in v_length=3 != 2"));
}

TEST_F(HidSensorFormats, OpCodesWithoutParametersSayNothingToDisplay) {
    AttValueStruct s = Named(0);
    const uint8_t sc[1] = {0x02};
    // The length covers the op code alone. It is stored, and the lack of parameters gives a
    // level-8 line, not an error.
    db->scControlPointOctetToStruct(1, sc, &s);
    EXPECT_EQ(s.value.scControlPoint.opCode, 2);
    EXPECT_TRUE(log.Has(52, 8, "Nothing to display, length = 1"));
}

TEST_F(HidSensorFormats, PulseOximetryFeaturesLengthMismatchIsLogged) {
    // Only bit 0 is set, so the fields end at 2 + 2 = 4 and the two 0x77 octets lie beyond them.
    const uint8_t value[6] = {0x01, 0x00, 0x34, 0x12, 0x77, 0x77};
    AttValueStruct s = Named(0);
    db->pulseOximetryFeaturesOctetToStruct(6, value, &s);
    // A wrong length is logged but does not stop the decoding: the fields named by the flags are
    // stored.
    EXPECT_EQ(s.value.pulseOximetryFeatures.measurementStatusSupport, 0x1234);
    EXPECT_TRUE(log.Has(68, 4, "pulseOximetryFeaturesOctetToStruct() Error in v_length=6, the flags end at 4"));
    // The level-4 line of the first call has to go, or the count after the exact-length call could
    // not be 0.
    log.Clear();
    const uint8_t exact[4] = {0x01, 0x00, 0x34, 0x12};
    db->pulseOximetryFeaturesOctetToStruct(4, exact, &s);
    EXPECT_EQ(log.CountLevel(4), 0);
}

TEST_F(HidSensorFormats, PulseOximetryControlPointLogsInAndOut) {
    AttValueStruct s = Named(0);
    const uint8_t value[1] = {0x01};
    db->poxControlPointOctetToStruct(1, value, &s);
    uint8_t out[512];
    uint32_t count = 0;
    // The encoder writes into the same log as the decoder before it, so both pairs of lines, level
    // 1 on entry and level 2 on exit, can be looked up together afterwards.
    EXPECT_TRUE(db->AttPulseOximetryControlPointToOctet(&s, out, &count));
    EXPECT_TRUE(log.Has(68, 1, "IN: poxControlPointOctetToStruct()"));
    EXPECT_TRUE(log.Has(68, 2, "OUT: poxControlPointOctetToStruct()"));
    EXPECT_TRUE(log.Has(68, 1, "IN: AttPulseOximetryControlPointToOctet()"));
    EXPECT_TRUE(log.Has(68, 2, "OUT: AttPulseOximetryControlPointToOctet()"));
}

TEST_F(HidSensorFormats, CscMethodsBehaveLikeTheRscOnes) {
    const uint8_t value[2] = {0x03, 0x00};
    AttValueStruct s = Named(0);
    db->cscFeatureOctetToStruct(2, value, &s);
    EXPECT_EQ(s.value.cscFeature.features, 3);
    uint8_t out[512];
    uint32_t count = 0;
    // The dispatch has no encoder for this format, as its golden row shows, so the direct call is
    // the way to exercise it.
    EXPECT_TRUE(db->AttCscFeatureToOctet(&s, out, &count));
    EXPECT_EQ(Hex(out, count), "03 00");
}

}  // namespace
