// Value formats of the indoor positioning characteristics: fixed fields and
// the Location Name text (encoded up to 512 octets).
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// The three fixed lists name only a width and offset 0, so one list can serve several
// characteristics as long as the value is the first member of its struct.
constexpr FieldOp kOctets1[] = {Field(0, 1)};
// Used for local north, local east and altitude.
constexpr FieldOp kOctets2[] = {Field(0, 2)};
// Used for latitude and longitude.
constexpr FieldOp kOctets4[] = {Field(0, 4)};
// Both the offset and the bound follow the name member, so resizing that array needs no edit here.
constexpr FieldOp kLocationName[] = {Text(offsetof(AttLocationNameValue, name), sizeof(AttLocationNameValue::name))};

}  // namespace

// In each decoder the last argument repeats the width of the list before it, as with kOctets1 and
// 1. Moving a characteristic to another width means changing the list in both its decoder and
// encoder, and this number too.
KV_FAMILY_DECODER(kIndoorPositioningConfigOctetToStruct, indoorPositioningConfigOctetToStruct, kOctets1, 1);
KV_FAMILY_ENCODER(kAttIndoorPositioningConfigToOctet, AttIndoorPositioningConfigToOctet, kOctets1, 0);
KV_FAMILY_DECODER(kLatitudeOctetToStruct, latitudeOctetToStruct, kOctets4, 4);
KV_FAMILY_ENCODER(kAttIndoorPositioningLatitudeToOctet, AttIndoorPositioningLatitudeToOctet, kOctets4, 0);
KV_FAMILY_DECODER(kLongitudeOctetToStruct, longitudeOctetToStruct, kOctets4, 4);
KV_FAMILY_ENCODER(kAttIndoorPositioningLongitudeToOctet, AttIndoorPositioningLongitudeToOctet, kOctets4, 0);
KV_FAMILY_DECODER(kLocalNorthOctetToStruct, localNorthOctetToStruct, kOctets2, 2);
KV_FAMILY_ENCODER(kAttIndoorPositioningLocalNorthToOctet, AttIndoorPositioningLocalNorthToOctet, kOctets2, 0);
KV_FAMILY_DECODER(kLocalEastOctetToStruct, localEastOctetToStruct, kOctets2, 2);
KV_FAMILY_ENCODER(kAttIndoorPositioningLocalEastToOctet, AttIndoorPositioningLocalEastToOctet, kOctets2, 0);
KV_FAMILY_DECODER(kFloorNumberOctetToStruct, floorNumberOctetToStruct, kOctets1, 1);
KV_FAMILY_ENCODER(kAttIndoorPositioningFloorNumberToOctet, AttIndoorPositioningFloorNumberToOctet, kOctets1, 0);
KV_FAMILY_DECODER(kAltitudeOctetToStruct, altitudeOctetToStruct, kOctets2, 2);
KV_FAMILY_ENCODER(kAttIndoorPositioningAltitudeToOctet, AttIndoorPositioningAltitudeToOctet, kOctets2, 0);
KV_FAMILY_DECODER(kUncertaintyOctetToStruct, uncertaintyOctetToStruct, kOctets1, 1);
KV_FAMILY_ENCODER(kAttIndoorPositioningUncertaintyToOctet, AttIndoorPositioningUncertaintyToOctet, kOctets1, 0);
// The name varies in length, hence 0 in place of a width.
KV_FAMILY_DECODER(kLocationNameOctetToStruct, locationNameOctetToStruct, kLocationName, 0);
KV_FAMILY_ENCODER(kAttIndoorPositioningLocationNameToOctet, AttIndoorPositioningLocationNameToOctet, kLocationName, 0);

}  // namespace codec::formats
