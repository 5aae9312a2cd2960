// Value formats of the time service characteristics: fixed layouts, the same
// both ways; nested component headers are never touched.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

using CT = AttCurrentTimeValue;
// The date and time take 7 octets (a 2-octet year and five single ones), then day of week,
// fraction and adjust reason bring the total to the 10 given to the decoder. Each leaf member is
// named separately because a single copy across the nested structs would run over their headers.
constexpr FieldOp kCurrentTime[] = {
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.year)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.month)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.day)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.hours)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.minutes)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dateTime.dateTime.seconds)),
    Field(KV_MEMBER(CT, exactTime256.dayDateTime.dayOfWeek.dayOfWeek)),
    Field(KV_MEMBER(CT, exactTime256.fractions256)),
    Field(KV_MEMBER(CT, adjustReason)),
};

using LTI = AttLocalTimeInformationValue;
// One octet each for zone and daylight saving offset, 2 in all.
constexpr FieldOp kLocalTimeInformation[] = {
    Field(KV_MEMBER(LTI, timeZone.timeZone)),
    Field(KV_MEMBER(LTI, dstOffset.dstOffset)),
};

using RTI = AttReferenceTimeInformationValue;
// Four single octets: source, accuracy, then the days and hours since the last update.
constexpr FieldOp kReferenceTimeInformation[] = {
    Field(KV_MEMBER(RTI, timeSource.source)),
    Field(KV_MEMBER(RTI, timeAccuracy.accuracy)),
    Field(KV_MEMBER(RTI, daysSinceUpdate)),
    Field(KV_MEMBER(RTI, hoursSinceUpdate)),
};

using TWD = AttTimeWithDstValue;
// The same 7-octet date and time as in the current time, followed by the offset octet: 8 in all.
constexpr FieldOp kTimeWithDst[] = {
    Field(KV_MEMBER(TWD, dateTime.dateTime.year)),    Field(KV_MEMBER(TWD, dateTime.dateTime.month)),
    Field(KV_MEMBER(TWD, dateTime.dateTime.day)),     Field(KV_MEMBER(TWD, dateTime.dateTime.hours)),
    Field(KV_MEMBER(TWD, dateTime.dateTime.minutes)), Field(KV_MEMBER(TWD, dateTime.dateTime.seconds)),
    Field(KV_MEMBER(TWD, dstOffset.dstOffset)),
};

constexpr FieldOp kTimeUpdateControlPoint[] = {Field(KV_MEMBER(AttTimeUpdateControlPointValue, command))};
// State first, then result; swapping the two lines would exchange them on the wire in both
// directions.
constexpr FieldOp kTimeUpdateState[] = {
    Field(KV_MEMBER(AttTimeUpdateStateValue, currentState)),
    Field(KV_MEMBER(AttTimeUpdateStateValue, result)),
};

}  // namespace

// Encoder and decoder run the same list, so reordering it changes both together; a round trip
// would still succeed while the octets no longer matched what a peer expects.
KV_FAMILY_ENCODER(kAttCtTimeToOctet, AttCtTimeToOctet, kCurrentTime, 0);
// The decoder's last argument is the sum of the field widths in its list. It is a separate
// literal, so adding or widening a field calls for a new number here.
KV_FAMILY_DECODER(kCurrentTimeOctetToStruct, currentTimeOctetToStruct, kCurrentTime, 10);
KV_FAMILY_ENCODER(kAttLocalTimeInformationToOctet, AttLocalTimeInformationToOctet, kLocalTimeInformation, 0);
KV_FAMILY_DECODER(kLocalTimeInformationOctetToStruct, localTimeInformationOctetToStruct, kLocalTimeInformation, 2);
KV_FAMILY_ENCODER(kAttReferenceTimeInformationToOctet, AttReferenceTimeInformationToOctet, kReferenceTimeInformation,
                  0);
KV_FAMILY_DECODER(kReferenceTimeInformationOctetToStruct, referenceTimeInformationOctetToStruct,
                  kReferenceTimeInformation, 4);
KV_FAMILY_ENCODER(kAttTimeWithDstToOctet, AttTimeWithDstToOctet, kTimeWithDst, 0);
KV_FAMILY_DECODER(kTimeWithDstOctetToStruct, timeWithDstOctetToStruct, kTimeWithDst, 8);
// The control point is a single command octet, which is why its decoder below is given 1.
KV_FAMILY_ENCODER(kAttTimeUpdateControlPointToOctet, AttTimeUpdateControlPointToOctet, kTimeUpdateControlPoint, 0);
KV_FAMILY_DECODER(kTimeUpdateControlPointOctetToStruct, timeUpdateControlPointOctetToStruct, kTimeUpdateControlPoint,
                  1);
KV_FAMILY_ENCODER(kAttTimeUpdateStatusToOctet, AttTimeUpdateStatusToOctet, kTimeUpdateState, 0);
KV_FAMILY_DECODER(kTimeUpdateStatusOctetToStruct, timeUpdateStatusOctetToStruct, kTimeUpdateState, 2);

}  // namespace codec::formats
