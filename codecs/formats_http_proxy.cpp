// Value formats of the HTTP proxy characteristics: three texts (encoded up
// to the 512-octet bound), the status code and two one-octet fields.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// One list serves the URI, the headers and the entity body in both directions, so the size of
// AttHttpTextValue::text bounds all three.
constexpr FieldOp kText[] = {Text(offsetof(AttHttpTextValue, text), sizeof(AttHttpTextValue::text))};
// A 2-octet status code and a 1-octet data status, matching the 3 given to the decoder below.
constexpr FieldOp kStatusCode[] = {
    Field(KV_MEMBER(AttHttpStatusCodeValue, statusCode)),
    Field(KV_MEMBER(AttHttpStatusCodeValue, dataStatus)),
};
// Used for the control point and the security field, whose octet must lie at offset 0 of the value
// struct.
constexpr FieldOp kOctets1[] = {Field(0, 1)};

}  // namespace

// Texts have no fixed length, so 0 is passed where the fixed layouts give theirs.
KV_FAMILY_DECODER(kHttpUriOctetToStruct, HttpUriOctetToStruct, kText, 0);
KV_FAMILY_ENCODER(kAttHttpURI, AttHttpURI, kText, 0);
KV_FAMILY_DECODER(kHttpHeaderOctetToStruct, HttpHeaderOctetToStruct, kText, 0);
KV_FAMILY_ENCODER(kAttHttpHeaders, AttHttpHeaders, kText, 0);
KV_FAMILY_DECODER(kHttpStatusCodeOctetToStruct, HttpStatusCodeOctetToStruct, kStatusCode, 3);
KV_FAMILY_ENCODER(kAttHttpStatusCode, AttHttpStatusCode, kStatusCode, 0);
KV_FAMILY_DECODER(kHttpEntityBodyOctetToStruct, HttpEntityBodyOctetToStruct, kText, 0);
KV_FAMILY_ENCODER(kAttHttpEntityBody, AttHttpEntityBody, kText, 0);
KV_FAMILY_DECODER(kHttpControlPointOctetToStruct, HttpControlPointOctetToStruct, kOctets1, 1);
KV_FAMILY_ENCODER(kAttHttpControlPoint, AttHttpControlPoint, kOctets1, 0);
KV_FAMILY_DECODER(kHttpSecurityOctetToStruct, HttpSecurityOctetToStruct, kOctets1, 1);
KV_FAMILY_ENCODER(kAttHttpSecurity, AttHttpSecurity, kOctets1, 0);

}  // namespace codec::formats
