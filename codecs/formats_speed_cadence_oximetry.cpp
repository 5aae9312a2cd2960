// Value formats of RSC and CSC Feature, SC Control Point and the pulse
// oximetry features and control point (the sensor location encoders are in
// formats_health.cpp).
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

constexpr FieldOp kFeatures[] = {Field(KV_MEMBER(AttSpeedCadenceFeatureValue, features))};

// SC Control Point: op code 1 keeps every parameter octet, op code 3 the
// Sensor Location; the encoder writes the op code alone.
using SCCP = AttScControlPointValue;
constexpr FieldOp kScAllParameters[] = {Octets(offsetof(SCCP, parameters), SCCP::kParameterOctets, 0, 0)};
constexpr FieldOp kScSensorLocation[] = {Field(offsetof(SCCP, parameters), 1)};
constexpr Case kScCases[] = {{1, 1, kScAllParameters}, {3, 3, kScSensorLocation}};
constexpr Switch kScByOpCode{Selector::kMember, KV_MEMBER(SCCP, opCode), 0, kScCases, kNothingToDisplayOps};
constexpr FieldOp kScControlPointDecode[] = {Field(KV_MEMBER(SCCP, opCode)), SwitchOn(&kScByOpCode)};
constexpr FieldOp kOpCodeOnly[] = {Field(0, 1)};

// Pulse Oximetry Features: flags, configuration support, then the flagged
// fields in flag-bit order; a length the flags do not account for is logged.
using PLXF = AttPulseOximetryFeaturesValue;
constexpr FieldOp kPulseOximetryFeatures[] = {
    Flags(KV_MEMBER(PLXF, flags)),
    Field(KV_MEMBER(PLXF, configurationSupport)),
    IfSet(Field(KV_MEMBER(PLXF, measurementStatusSupport)), 0x01),
    IfSet(Field(KV_MEMBER(PLXF, deviceAndSensorStatusSupport)), 0x02),
    IfSet(Field(KV_MEMBER(PLXF, spotCheckModeSupport)), 0x04),
    IfSet(Field(KV_MEMBER(PLXF, continuousModeSupport)), 0x08),
    CheckConsumed("pulseOximetryFeaturesOctetToStruct() Error in v_length=%d, the flags end at %d"),
};

}  // namespace

KV_FAMILY_ENCODER(kAttRscFeatureToOctet, AttRscFeatureToOctet, kFeatures, 0);
KV_FAMILY_DECODER(kRscFeatureOctetToStruct, rscFeatureOctetToStruct, kFeatures, 2);
KV_FAMILY_ENCODER(kAttCscFeatureToOctet, AttCscFeatureToOctet, kFeatures, 0);
KV_FAMILY_DECODER(kCscFeatureOctetToStruct, cscFeatureOctetToStruct, kFeatures, 2);
KV_FAMILY_ENCODER(kAttScControlPointToOctet, AttScControlPointToOctet, kOpCodeOnly, 0);
KV_FAMILY_DECODER(kScControlPointOctetToStruct, scControlPointOctetToStruct, kScControlPointDecode, 0);
KV_FAMILY_ENCODER(kAttPulseOximetryFeaturesToOctet, AttPulseOximetryFeaturesToOctet, kPulseOximetryFeatures, 0);
KV_FAMILY_DECODER(kPulseOximetryFeaturesOctetToStruct, pulseOximetryFeaturesOctetToStruct, kPulseOximetryFeatures,
                  0);
const Converter kAttPulseOximetryControlPointToOctet{"AttPulseOximetryControlPointToOctet",
                                                     "IN: AttPulseOximetryControlPointToOctet()",
                                                     "OUT: AttPulseOximetryControlPointToOctet()",
                                                     kOpCodeOnly,
                                                     0,
                                                     kCheckBuffer,
                                                     kPassValidOctetPointer,
                                                     kPassValidOctetPointer};
const Converter kPoxControlPointOctetToStruct{"poxControlPointOctetToStruct", "IN: poxControlPointOctetToStruct()",
                                              "OUT: poxControlPointOctetToStruct()", kOpCodeOnly, 1};

}  // namespace codec::formats
