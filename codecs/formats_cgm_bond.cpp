// Value formats of CGM Feature, Status and Session Start Time and of the bond
// management characteristics.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// The order of the fields is their order in the value, and their widths must add up to the 4
// passed to the decoder.
constexpr FieldOp kCgmFeature[] = {
    Field(KV_MEMBER(AttCgmFeatureValue, features)),
    Field(KV_MEMBER(AttCgmFeatureValue, typeSampleLocation)),
};

// CGM Status: stored only from a value of 5 or 7 octets.
constexpr FieldOp kCgmStatusFields[] = {
    Field(KV_MEMBER(AttCgmStatusValue, timeOffset)),
    Field(KV_MEMBER(AttCgmStatusValue, status)),
};
// Both lengths run the same two fields, so a 7-octet value stores no more than a 5-octet one.
constexpr Case kCgmStatusCases[] = {{5, 5, kCgmStatusFields}, {7, 7, kCgmStatusFields}};
// The zeros stand where a member switch would name its member. The empty default means that a
// length such as 6 runs no field, rather than being turned down by a Refuse.
constexpr Switch kCgmStatusByLength{Selector::kLength, 0, 0, 0, kCgmStatusCases, {}};
constexpr FieldOp kCgmStatus[] = {SwitchOn(&kCgmStatusByLength)};

using SST = AttCgmSessionStartTimeValue;
// These eight fields make up the 9 octets passed to the decoder. Reordering them would shift each
// later field onto the wrong octets.
constexpr FieldOp kCgmSessionStartTime[] = {
    Field(KV_MEMBER(SST, year)),    Field(KV_MEMBER(SST, month)),    Field(KV_MEMBER(SST, day)),
    Field(KV_MEMBER(SST, hours)),   Field(KV_MEMBER(SST, minutes)),  Field(KV_MEMBER(SST, seconds)),
    Field(KV_MEMBER(SST, timeZone)), Field(KV_MEMBER(SST, dstOffset)),
};

// Bond Management Feature: every octet in, the first three out.
constexpr FieldOp kBondFeatureDecode[] = {
    Octets(offsetof(AttBondManagementFeatureValue, features), sizeof(AttBondManagementFeatureValue::features), 0, 0)};
// The 3 limits the output even when decoding has filled more of features.
constexpr FieldOp kBondFeatureEncode[] = {Field(offsetof(AttBondManagementFeatureValue, features), 3)};

using BMCP = AttBondManagementControlPointValue;
// The operand is whatever follows the op code, up to kOperandOctets, and operandCount keeps its
// length. A value holding just the op code has an empty operand.
constexpr FieldOp kBondControlPoint[] = {
    Field(KV_MEMBER(BMCP, opCode)),
    Octets(offsetof(BMCP, operand), BMCP::kOperandOctets, KV_MEMBER(BMCP, operandCount)),
};

}  // namespace

KV_FAMILY_ENCODER(kAttCgmFeatureToOctet, AttCgmFeatureToOctet, kCgmFeature, 0);
KV_FAMILY_DECODER(kCgmFeatureOctetToStruct, cgmFeatureOctetToStruct, kCgmFeature, 4);
// Passes 0 because two lengths are accepted and the switch inside the program tells them apart.
KV_FAMILY_DECODER(kCgmStatusOctetToStruct, cgmStatusOctetToStruct, kCgmStatus, 0);
KV_FAMILY_DECODER(kCgmSessionStartTimeOctetToStruct, cgmSessionStartTimeOctetToStruct, kCgmSessionStartTime, 9);
// The bond management encoders do not test the octet buffer.
const Converter kAttBondManagementFeatureToOctet{"AttBondManagementFeatureToOctet", "AttBondManagementFeatureToOctet()",
                                                 "AttBondManagementFeatureToOctet()", kBondFeatureEncode};
KV_FAMILY_DECODER(kBondManagementFeatureOctetToStruct, BondManagementFeatureOctetToStruct, kBondFeatureDecode, 0);
// Runs the same program as its decoder, so a change to kBondControlPoint alters both directions.
const Converter kAttBondManagementControlPointToOctet{"AttBondManagementControlPointToOctet",
                                                      "AttBondManagementControlPointToOctet()",
                                                      "AttBondManagementControlPointToOctet()", kBondControlPoint};
KV_FAMILY_DECODER(kBondManagementControlPointOctetToStruct, BondManagementControlPointOctetToStruct,
                  kBondControlPoint, 0);

}  // namespace codec::formats
