// Value formats of the health measurement characteristics: Health
// Thermometer, Heart Rate, Blood Pressure, Glucose, CGM Session Run Time and
// Specific Ops Control Point, Body Sensor Location and Sensor Location.
#include <cstring>

#include "codecs/format_helpers.h"
#include "codecs/formats.h"
#include "runtime/text_utils.h"

namespace codec::formats {
namespace {

using TM = AttTemperatureMeasurementValue;
using BP = AttBloodPressureMeasurementValue;
using GM = AttGlucoseMeasurementValue;

// ---- Temperature Measurement: decoded by length, encoded by flags ----
constexpr FieldOp kTemperatureType6[] = {Field(KV_MEMBER(TM, temperatureType))};
constexpr FieldOp kTemperatureStamp12[] = {Field(KV_MEMBER(TM, timeStamp))};
constexpr FieldOp kTemperatureBoth13[] = {Field(KV_MEMBER(TM, timeStamp)), Field(KV_MEMBER(TM, temperatureType))};
// Each row holds the lowest and highest total length, then the fields left after the 5 octets of
// flags and temperature: 5 + 1 = 6 means a type, 5 + 7 = 12 a time stamp, 5 + 7 + 1 = 13 both. Two
// layouts of equal length could not be told apart here.
constexpr Case kTemperatureCases[] = {
    {6, 6, kTemperatureType6}, {12, 12, kTemperatureStamp12}, {13, 13, kTemperatureBoth13}};
// The empty last list is the choice when no row matches, so a plain 5-octet value gets its flags
// and temperature and no optional field.
constexpr Switch kTemperatureByLength{Selector::kLength, 0, 0, 0, kTemperatureCases, {}};
// The flags are read with Field, not Flags, because nothing later in this list tests them; the
// length alone decides which optional members are filled.
constexpr FieldOp kTemperatureDecode[] = {
    Field(KV_MEMBER(TM, flags)),
    Field(KV_MEMBER(TM, temperature)),
    SwitchOn(&kTemperatureByLength),
};
// Flags has to come first, since the IfSet steps test the bits it supplies. The result agrees with
// the decoder's length table: flags 0x06 yield 13 octets, which decode as both fields, and flags
// 0x04 yield 6, which decode as a type.
constexpr FieldOp kTemperatureEncode[] = {
    Flags(KV_MEMBER(TM, flags)),
    Field(KV_MEMBER(TM, temperature)),
    IfSet(Field(KV_MEMBER(TM, timeStamp)), 0x02),
    IfSet(Field(KV_MEMBER(TM, temperatureType)), 0x04),
};

// ---- Heart Rate Measurement: flag 0x01 picks the rate's width; energy
//      expended and RR interval always follow (flags 0x08 and 0x10 unread) ----
using HR = AttHeartRateMeasurementValue;
// The two rate steps exclude each other, so exactly one of them runs. The narrow one widens a
// single octet with zeros to the full member: octet 0x48 becomes 72, with no leftover in the upper
// part.
constexpr FieldOp kHeartRate[] = {
    Flags(KV_MEMBER(HR, flags)),
    IfSet(Field(KV_MEMBER(HR, heartRate)), 0x01),
    IfClear(FieldZx(offsetof(HR, heartRate), 1, sizeof(HR::heartRate)), 0x01),
    Field(KV_MEMBER(HR, energyExpended)),
    Field(KV_MEMBER(HR, rrInterval)),
};

// ---- Blood Pressure Measurement and Intermediate Cuff Pressure (both ways) ----
constexpr FieldOp kBloodPressure[] = {
    Flags(KV_MEMBER(BP, flags)),
    Field(KV_MEMBER(BP, pressure)),
    IfSet(Field(KV_MEMBER(BP, timeStamp)), 0x02),
    IfSet(Field(KV_MEMBER(BP, pulseRate)), 0x04),
    IfSet(Field(KV_MEMBER(BP, userId)), 0x08),
    IfSet(Field(KV_MEMBER(BP, measurementStatus)), 0x10),
};

// ---- Glucose Measurement ----
// Flag 0x02: an SFLOAT concentration (mol/L with flag 0x04, else kg/L), then
// one octet: type in the high nibble, sample location in the low nibble.
int32_t DecodeGlucoseConcentration(DecodeState& s) {
    // Two octets of SFLOAT followed by the packed type and location octet.
    uint8_t raw[3];
    s.Read(raw, sizeof raw);
    const float concentration = SfloatToFloat(static_cast<const uint8_t*>(raw));
    // Flag 0x04 only picks the unit and adds no octets. One of the two concentration members is
    // written and the other keeps what it held, so a reader of the struct has to look at the same
    // flag.
    const std::size_t target =
        (s.flags & 0x04) != 0 ? offsetof(GM, concentrationMolPerL) : offsetof(GM, concentrationKgPerL);
    // The target is a byte offset known only at run time, so the float is copied as bytes; both
    // concentration members must therefore be floats.
    std::memcpy(s.member + target, &concentration, sizeof concentration);
    // For example, 0x23 splits into type 2 and sample location 3.
    s.member[offsetof(GM, type)] = static_cast<uint8_t>(raw[2] >> 4);
    s.member[offsetof(GM, sampleLocation)] = static_cast<uint8_t>(raw[2] & 0x0F);
    return kDecodeStored;
}
// The second slot is null because this hook only decodes; kGlucose is likewise used only by a
// decoder below.
constexpr Hook kGlucoseConcentration{DecodeGlucoseConcentration, nullptr};
// The order of the steps is the order of the octets. The hook runs under flag 0x02 and relies on
// Flags having filled s.flags, where it looks up the unit bit.
constexpr FieldOp kGlucose[] = {
    Flags(KV_MEMBER(GM, flags)),
    Field(KV_MEMBER(GM, sequenceNumber)),
    Field(KV_MEMBER(GM, baseTime)),
    IfSet(Field(KV_MEMBER(GM, timeOffset)), 0x01),
    IfSet(Call(&kGlucoseConcentration), 0x02),
    IfSet(Field(KV_MEMBER(GM, sensorStatusAnnunciation)), 0x08),
};

// ---- control points: op code (and operator), then the operand ----
using RACP = AttRecordAccessControlPointValue;
// Whatever follows the two code octets goes to operand, bounded by kOperandOctets, with its length
// kept in operandLength.
constexpr FieldOp kRecordAccessControlPoint[] = {
    Field(KV_MEMBER(RACP, opCode)),
    Field(KV_MEMBER(RACP, operatorCode)),
    Octets(offsetof(RACP, operand), RACP::kOperandOctets, KV_MEMBER(RACP, operandLength)),
};
using SOCP = AttCgmSpecificOpsControlPointValue;
// Unlike the record access layout there is no operator octet, so the operand starts at the second
// octet.
constexpr FieldOp kSpecificOpsControlPoint[] = {
    Field(KV_MEMBER(SOCP, opCode)),
    Octets(offsetof(SOCP, operand), SOCP::kOperandOctets, KV_MEMBER(SOCP, operandLength)),
};

// ---- one field; the "whole value" copies of the dispatch ----
constexpr FieldOp kOctet[] = {Field(0, 1)};
// The width comes from the octets member itself, so resizing that member changes what is encoded.
constexpr FieldOp kThreeOctets[] = {Field(KV_MEMBER(AttIntermediateTemperatureValue, octets))};
// Offset 0 means that the 16-bit member must stay first in each value struct used with this list.
constexpr FieldOp kSixteenBits[] = {Field(0, 2)};
// The two zeros stand where other lists name a count member, so the number of octets copied is not
// recorded in the value.
constexpr FieldOp kWholeValue[] = {Octets(0, kMaxValueOctets, 0, 0)};

}  // namespace

// ---- methods ----
const Converter kConvertValueTemperatureMeasure{"ConvertValueTemperatureMeasure", "ConvertValueTemperatureMeasure",
                                                "ConvertValueTemperatureMeasure()", kTemperatureDecode};
const Converter kConvertValueHeartRateMeasure{"ConvertValueHeartRateMeasure", "ConvertValueHeartRateMeasure",
                                              "ConvertValueHeartRateMeasure()", kHeartRate};
KV_FAMILY_DECODER(kConvertValueGlucoseMeasure, ConvertValueGlucoseMeasure, kGlucose, 0);
KV_FAMILY_DECODER(kConvertValueRecordAccessControlPoint, ConvertValueRecordAccessControlPoint,
                  kRecordAccessControlPoint, 0);
KV_FAMILY_DECODER(kConvertValueSessionRunTime, ConvertValueSessionRunTime, kSixteenBits, 0);
KV_FAMILY_DECODER(kConvertValueSpecificOpsControlPoint, ConvertValueSpecificOpsControlPoint,
                  kSpecificOpsControlPoint, 0);
KV_FAMILY_DECODER(kConvertValueBloodPressureMeasure, ConvertValueBloodPressureMeasure, kBloodPressure, 0);
// Shares kBloodPressure with the measurement decoder and encoder, so a change to that list alters
// all three.
KV_FAMILY_DECODER(kConvertValueIntermediateCuffPressure, ConvertValueIntermediateCuffPressure, kBloodPressure, 0);
// Uses the flag-driven list; the length-driven one serves decoding only. The two must be kept in
// step by hand.
const Converter kAttTemperatureMeasurementToOctet{
    "AttTemperatureMeasurementToOctet", "AttTemperatureMeasurementToOctet()", "AttTemperatureMeasurementToOctet()",
    kTemperatureEncode, 0, kCheckBuffer,
    "DatabaseHelper: AttTemperatureMeasurementToOctet. Please pass in a valid octet pointer.",
    "AttTemperatureMeasurementToOctet. Please pass in a valid octet pointer."};
const Converter kAttBloodPressureMeasurementToOctet{
    "AttBloodPressureMeasurementToOctet", "AttBloodPressureMeasurementToOctet()",
    "AttBloodPressureMeasurementToOctet()", kBloodPressure, 0, kCheckBuffer,
    "DatabaseHelper: AttBloodPressureMeasurementToOctet. Please pass in a valid octet pointer.",
    "AttBloodPressureMeasurementToOctet. Please pass in a valid octet pointer."};
KV_FAMILY_ENCODER(kAttBodySensorLocationToOctet, AttBodySensorLocationToOctet, kOctet, 0);
KV_FAMILY_ENCODER(kAttSensorLocationToOctet, AttSensorLocationToOctet, kOctet, 0);

// ---- inside the dispatch ----
const Converter kDecodeWholeValue{"whole value", nullptr, nullptr, kWholeValue};
// The trailing 1 is the octet length of kOctet, and the 2 below that of kSixteenBits; change them
// together with the lists.
const Converter kDecodeSensorLocation{"ATT_SENSOR_LOCATION", nullptr, nullptr, kOctet, 1};
const Converter kDecodeFeature16{"feature bits", nullptr, nullptr, kSixteenBits, 2};
const Converter kEncodeIntermediateTemperature{"intermediate temperature", nullptr, nullptr, kThreeOctets};
const Converter kEncodeSixteenBits{"16-bit value", nullptr, nullptr, kSixteenBits};

}  // namespace codec::formats
