// Value formats of the location and navigation characteristics: three
// flag-driven layouts, a 32-bit feature and an op-code control point.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

using LS = AttLocationAndSpeedValue;
// Flags must be first, and the fields follow in the order of their bits. Latitude and longitude
// share bit 0x0004, so they come and go as a pair. Flags 0x0005 give 2 + 2 + 8 = 12 octets: flags,
// speed and position.
constexpr FieldOp kLocationAndSpeed[] = {
    Flags(KV_MEMBER(LS, flags)),
    IfSet(Field(KV_MEMBER(LS, instantaneousSpeed)), 0x0001),
    IfSet(Field(KV_MEMBER(LS, totalDistance)), 0x0002),
    IfSet(Field(KV_MEMBER(LS, latitude)), 0x0004),
    IfSet(Field(KV_MEMBER(LS, longitude)), 0x0004),
    IfSet(Field(KV_MEMBER(LS, elevation)), 0x0008),
    IfSet(Field(KV_MEMBER(LS, heading)), 0x0010),
    IfSet(Field(KV_MEMBER(LS, rollingTime)), 0x0020),
    IfSet(Field(KV_MEMBER(LS, utcTime)), 0x0040),
};
// Flags, speed, distance, both coordinates, elevation, heading, rolling time and UTC time add up
// to 28 octets. A field added to the list must be added here as well.
constexpr uint16_t kLocationAndSpeedLongest = 2 + 2 + 3 + 8 + 3 + 2 + 1 + 7;

using NAV = AttNavigationValue;
// Bearing and heading carry no condition, so even flags 0 give 6 octets; flags 0x0004 add the
// 7-octet arrival time for 13.
constexpr FieldOp kNavigation[] = {
    Flags(KV_MEMBER(NAV, flags)),
    Field(KV_MEMBER(NAV, bearing)),
    Field(KV_MEMBER(NAV, heading)),
    IfSet(Field(KV_MEMBER(NAV, remainingDistance)), 0x0001),
    IfSet(Field(KV_MEMBER(NAV, remainingVerticalDistance)), 0x0002),
    IfSet(Field(KV_MEMBER(NAV, estimatedTimeOfArrival)), 0x0004),
};
// The 6 covers flags, bearing and heading; with the three optional fields the sum is 19.
constexpr uint16_t kNavigationLongest = 6 + 3 + 3 + 7;

using PQ = AttPositionQualityValue;
// Each field has a bit of its own, and only the flags themselves are unconditional.
constexpr FieldOp kPositionQuality[] = {
    Flags(KV_MEMBER(PQ, flags)),
    IfSet(Field(KV_MEMBER(PQ, satellitesInSolution)), 0x0001),
    IfSet(Field(KV_MEMBER(PQ, satellitesInView)), 0x0002),
    IfSet(Field(KV_MEMBER(PQ, timeToFirstFix)), 0x0004),
    IfSet(Field(KV_MEMBER(PQ, ehpe)), 0x0008),
    IfSet(Field(KV_MEMBER(PQ, evpe)), 0x0010),
    IfSet(Field(KV_MEMBER(PQ, hdop)), 0x0020),
    IfSet(Field(KV_MEMBER(PQ, vdop)), 0x0040),
};
// All seven fields present make 16 octets.
constexpr uint16_t kPositionQualityLongest = 2 + 1 + 1 + 2 + 4 + 4 + 1 + 1;

constexpr FieldOp kFeature[] = {Field(KV_MEMBER(AttFeature32Value, feature))};

using LNCP = AttLnControlPointValue;
// No count member is named, so the value does not record how many parameter octets arrived.
constexpr FieldOp kAllParameters[] = {Octets(offsetof(LNCP, parameters), LNCP::kParameterOctets, 0, 0)};
// The rows are inclusive op code ranges: 1 to 3 and 5 to 8 keep their parameters, while 4 or 9
// falls to kNothingToDisplayOps.
constexpr Case kControlPointCases[] = {{1, 3, kAllParameters}, {5, 8, kAllParameters}};
constexpr Switch kControlPointByOpCode{Selector::kMember, KV_MEMBER(LNCP, opCode), 0, kControlPointCases,
                                       kNothingToDisplayOps};
// The op code must be stored first, because the switch selects on the member and not on the
// incoming octets.
constexpr FieldOp kControlPointDecode[] = {Field(KV_MEMBER(LNCP, opCode)), SwitchOn(&kControlPointByOpCode)};
constexpr FieldOp kOpCodeOnly[] = {Field(0, 1)};

}  // namespace

KV_FAMILY_ENCODER(kAttLocationAndSpeedToOctet, AttLocationAndSpeedToOctet, kLocationAndSpeed, kCountAdd);
KV_FAMILY_DECODER(kLocationAndSpeedOctetToStruct, locationAndSpeedOctetToStruct, kLocationAndSpeed,
                  kLocationAndSpeedLongest);
KV_FAMILY_ENCODER(kAttNavigationToOctet, AttNavigationToOctet, kNavigation, kCountAdd);
KV_FAMILY_DECODER(kNavigationOctetToStruct, navigationOctetToStruct, kNavigation, kNavigationLongest);
KV_FAMILY_ENCODER(kAttPositionQualityToOctet, AttPositionQualityToOctet, kPositionQuality, kCountAdd);
KV_FAMILY_DECODER(kPositionQualityOctetToStruct, positionQualityOctetToStruct, kPositionQuality,
                  kPositionQualityLongest);
KV_FAMILY_ENCODER(kAttLnFeatureToOctet, AttLnFeatureToOctet, kFeature, 0);
KV_FAMILY_DECODER(kLnFeatureOctetToStruct, lnFeatureOctetToStruct, kFeature, 4);
// Encoding writes the op code alone; parameters held in the value are not sent.
KV_FAMILY_ENCODER(kAttLnControlPointToOctet, AttLnControlPointToOctet, kOpCodeOnly, 0);
KV_FAMILY_DECODER(kLnControlPointOctetToStruct, lnControlPointOctetToStruct, kControlPointDecode, 0);

}  // namespace codec::formats
