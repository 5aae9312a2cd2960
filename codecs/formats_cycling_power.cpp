// Value formats of the cycling power characteristics: two flag-driven
// measurements, a 32-bit feature and an op-code control point.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

using CPM = AttCyclingPowerMeasurementValue;
// The flags must come first, as each IfSet below tests them. Fields sharing a mask, such as the
// two wheel fields under 0x0010, appear or vanish together. Flags 0x0011 announce the balance and
// the wheel pair: 4 + 1 + 6 = 11 octets. Bits 0x0002 and 0x0008 guard no field, so they change
// nothing in the layout.
constexpr FieldOp kMeasurement[] = {
    Flags(KV_MEMBER(CPM, flags)),
    Field(KV_MEMBER(CPM, instantaneousPower)),
    IfSet(Field(KV_MEMBER(CPM, pedalPowerBalance)), 0x0001),
    IfSet(Field(KV_MEMBER(CPM, accumulatedTorque)), 0x0004),
    IfSet(Field(KV_MEMBER(CPM, cumulativeWheelRevolutions)), 0x0010),
    IfSet(Field(KV_MEMBER(CPM, lastWheelEventTime)), 0x0010),
    IfSet(Field(KV_MEMBER(CPM, cumulativeCrankRevolutions)), 0x0020),
    IfSet(Field(KV_MEMBER(CPM, lastCrankEventTime)), 0x0020),
    IfSet(Field(KV_MEMBER(CPM, maximumForceMagnitude)), 0x0040),
    IfSet(Field(KV_MEMBER(CPM, minimumForceMagnitude)), 0x0040),
    IfSet(Field(KV_MEMBER(CPM, maximumTorqueMagnitude)), 0x0080),
    IfSet(Field(KV_MEMBER(CPM, minimumTorqueMagnitude)), 0x0080),
    IfSet(Field(KV_MEMBER(CPM, maximumAngle)), 0x0100),
    IfSet(Field(KV_MEMBER(CPM, minimumAngle)), 0x0100),
    IfSet(Field(KV_MEMBER(CPM, topDeadSpotAngle)), 0x0200),
    IfSet(Field(KV_MEMBER(CPM, bottomDeadSpotAngle)), 0x0400),
    IfSet(Field(KV_MEMBER(CPM, accumulatedEnergy)), 0x0800),
};
// The longest measurement the flags can announce.
constexpr uint16_t kMeasurementLongest = 4 + 1 + 2 + 6 + 4 + 4 + 4 + 6 + 2 + 2 + 2;

using CPV = AttCyclingPowerVectorValue;
// The sizes of the two magnitudes are written out, so one two-octet magnitude is carried for each
// whatever the width of the member. Flags 0x05 give 1 + 4 + 2 = 7 octets.
constexpr FieldOp kVector[] = {
    Flags(KV_MEMBER(CPV, flags)),
    IfSet(Field(KV_MEMBER(CPV, cumulativeCrankRevolutions)), 0x01),
    IfSet(Field(KV_MEMBER(CPV, lastCrankEventTime)), 0x01),
    IfSet(Field(KV_MEMBER(CPV, firstCrankMeasurementAngle)), 0x02),
    IfSet(Field(offsetof(CPV, instantaneousForceMagnitude), 2), 0x04),
    IfSet(Field(offsetof(CPV, instantaneousTorqueMagnitude), 2), 0x08),
};
// The terms are the flags, the crank pair under 0x01, then the fields under 0x02, 0x04 and 0x08,
// 11 octets in total. A new field in kVector needs a term here.
constexpr uint16_t kVectorLongest = 1 + 4 + 2 + 2 + 2;

constexpr FieldOp kFeature[] = {Field(KV_MEMBER(AttFeature32Value, feature))};

// Control Point: the op codes with a parameter keep every octet after the op
// code; the encoder writes the op code alone.
using CPCP = AttCyclingPowerControlPointValue;
// No count member is named, so the struct does not tell how many parameter octets were received.
constexpr FieldOp kAllParameters[] = {Octets(offsetof(CPCP, parameters), CPCP::kParameterOctets, 0, 0)};
// Op codes outside these cases, such as 3 or 5, take the default program and store no parameters.
constexpr Case kControlPointCases[] = {
    {1, 2, kAllParameters},   {4, 4, kAllParameters},   {6, 6, kAllParameters},   {8, 8, kAllParameters},
    {10, 10, kAllParameters}, {12, 12, kAllParameters}, {14, 14, kAllParameters},
};
constexpr Switch kControlPointByOpCode{Selector::kMember, KV_MEMBER(CPCP, opCode), 0, kControlPointCases,
                                       kNothingToDisplayOps};
// The op code is decoded before the switch that reads it from the struct.
constexpr FieldOp kControlPointDecode[] = {Field(KV_MEMBER(CPCP, opCode)), SwitchOn(&kControlPointByOpCode)};
// Relies on opCode being the first member of the struct.
constexpr FieldOp kOpCodeOnly[] = {Field(0, 1)};

}  // namespace

KV_FAMILY_ENCODER(kAttCyclingPowerMeasurementToOctet, AttCyclingPowerMeasurementToOctet, kMeasurement, kCountAdd);
// Passes the sum of the field widths with each flag set, 37 octets, not the length of a typical
// value.
KV_FAMILY_DECODER(kCyclingPowerMeasurementOctetToStruct, cyclingPowerMeasurementOctetToStruct, kMeasurement,
                  kMeasurementLongest);
KV_FAMILY_ENCODER(kAttCyclingPowerVectorToOctet, AttCyclingPowerVectorToOctet, kVector, kCountAdd);
KV_FAMILY_DECODER(kCyclingPowerVectorOctetToStruct, cyclingPowerVectorOctetToStruct, kVector, kVectorLongest);
KV_FAMILY_ENCODER(kAttCyclingPowerFeatureToOctet, AttCyclingPowerFeatureToOctet, kFeature, 0);
KV_FAMILY_DECODER(kCyclingPowerFeatureOctetToStruct, cyclingPowerFeatureOctetToStruct, kFeature, 4);
// Uses a different program from the decoder, so parameters that were decoded are not sent back.
KV_FAMILY_ENCODER(kAttCyclingPowerControlPointToOctet, AttCyclingPowerControlPointToOctet, kOpCodeOnly, 0);
KV_FAMILY_DECODER(kCyclingPowerControlPointOctetToStruct, cyclingPowerControlPointOctetToStruct, kControlPointDecode,
                  0);

}  // namespace codec::formats
