// Value formats of the GATT declarations and descriptors, the GAP and GATT
// service characteristics, Alert Level, Tx Power Level, Device Information,
// and the octet and placeholder forms.
#include <algorithm>
#include <cstring>

#include "codecs/formats.h"

namespace codec::formats {
namespace {

// The single %d calls for one int argument, the length that was turned down.
constexpr const char* kCharacteristicLengthError = "ConvertValueCharacteristic Error in length = %d";

// ---- Service: 2 or 16 octets, anything else refused ----
constexpr FieldOp kServiceUuid16[] = {Uuid16(offsetof(AttServiceValue, uuid))};
// Fills the same uuid member as the 16-bit program, so a reader of the struct finds either form in
// one place.
constexpr FieldOp kServiceUuid128[] = {Uuid128(offsetof(AttServiceValue, uuid))};
// Shared by the service, reconnection address and connection parameter switches. The
// characteristic switch has its own refusal because it adds an error text.
constexpr FieldOp kRefuseLength[] = {Refuse(kDecodeRefused)};
constexpr Case kServiceCases[] = {{2, 2, kServiceUuid16}, {16, 16, kServiceUuid128}};
// Lengths 2 and 16 pick a UUID form, while a length such as 3 reaches the default and is refused
// before a field is stored.
constexpr Switch kServiceByLength{Selector::kLength, 0, 0, 0, kServiceCases, kRefuseLength};
constexpr FieldOp kServiceDecode[] = {SwitchOn(&kServiceByLength)};
// Encoding has no input length to switch on, so one op writes the UUID in either form.
constexpr FieldOp kServiceEncode[] = {UuidOut(offsetof(AttServiceValue, uuid))};

// ---- Include: the handles always, the UUID by length ----
constexpr FieldOp kIncludeUuid16[] = {Uuid16(offsetof(AttIncludeValue, uuid))};
constexpr FieldOp kIncludeUuid128[] = {Uuid128(offsetof(AttIncludeValue, uuid))};
// The lengths are those of the whole value, not of what is left after the handles: 6 is 4 octets
// of handles plus a 16-bit UUID, and 20 is 4 plus 16.
constexpr Case kIncludeCases[] = {{6, 6, kIncludeUuid16}, {20, 20, kIncludeUuid128}};
// The empty default is not a refusal: with another length the handles stay stored and no UUID is
// decoded.
constexpr Switch kIncludeByLength{Selector::kLength, 0, 0, 0, kIncludeCases, {}};
constexpr FieldOp kIncludeDecode[] = {
    Field(KV_MEMBER(AttIncludeValue, includedServiceHandle)),
    Field(KV_MEMBER(AttIncludeValue, endGroupHandle)),
    SwitchOn(&kIncludeByLength),
};

// ---- Characteristic: 5 or 19 octets ----
constexpr FieldOp kCharacteristic16[] = {
    Field(KV_MEMBER(AttCharacteristicValue, properties)),
    Field(KV_MEMBER(AttCharacteristicValue, valueHandle)),
    Uuid16(offsetof(AttCharacteristicValue, type)),
};
// Properties and handle take 3 octets, so the UUID brings the value to 3 + 16 = 19, against 3 + 2
// = 5 for the short form.
constexpr FieldOp kCharacteristic128[] = {
    Field(KV_MEMBER(AttCharacteristicValue, properties)),
    Field(KV_MEMBER(AttCharacteristicValue, valueHandle)),
    Uuid128(offsetof(AttCharacteristicValue, type)),
};
constexpr FieldOp kCharacteristicRefuse[] = {Refuse(kDecodeRefused, kCharacteristicLengthError)};
constexpr Case kCharacteristicCases[] = {{5, 5, kCharacteristic16}, {19, 19, kCharacteristic128}};
// The switch comes before the fields, unlike in the include program, so a wrong length is refused
// with nothing stored.
constexpr Switch kCharacteristicByLength{Selector::kLength, 0, 0, 0, kCharacteristicCases, kCharacteristicRefuse};
constexpr FieldOp kCharacteristicDecode[] = {SwitchOn(&kCharacteristicByLength)};
// The leading fields must keep the order of the two decode programs, or an encoded declaration
// would not decode to the same struct.
constexpr FieldOp kCharacteristicEncode[] = {
    Field(KV_MEMBER(AttCharacteristicValue, properties)),
    Field(KV_MEMBER(AttCharacteristicValue, valueHandle)),
    UuidOut(offsetof(AttCharacteristicValue, type)),
};

// ---- single fields ----
constexpr FieldOp kU16AtStart[] = {Field(0, 2)};
// Serves several one-octet values, each of which must sit at offset 0 of its struct.
constexpr FieldOp kU8AtStart[] = {Field(0, 1)};
constexpr FieldOp kPrivacyFlag[] = {Bool(offsetof(AttPrivacyFlagValue, flag))};
// The bound is the size of the text member itself, so resizing that array needs no change here.
constexpr FieldOp kWholeText[] = {Text(offsetof(AttTextValue, text), sizeof(AttTextValue::text))};

// These fields make up the 7 octets given to the decoder, and the encoder writes them in the same
// order.
constexpr FieldOp kPresentationFormat[] = {
    Field(KV_MEMBER(AttPresentationFormatValue, format)),
    Field(KV_MEMBER(AttPresentationFormatValue, exponent)),
    Field(KV_MEMBER(AttPresentationFormatValue, unit)),
    Field(KV_MEMBER(AttPresentationFormatValue, nameSpace)),
    Field(KV_MEMBER(AttPresentationFormatValue, description)),
};

// The last argument is the size of one handle, so count is in handles and not in octets: a value
// of 6 octets gives a count of 3.
constexpr FieldOp kAggregateFormat[] = {
    Octets(offsetof(AttAggregateFormatValue, handles), sizeof(AttAggregateFormatValue::handles),
           KV_MEMBER(AttAggregateFormatValue, count), sizeof(uint16_t)),
};

// ---- Reconnection Address: exactly 6; Preferred Connection Parameters: exactly 8 ----
constexpr FieldOp kAddress[] = {Field(KV_MEMBER(AttReconnectionAddressValue, address))};
constexpr Case kAddressCases[] = {{6, 6, kAddress}};
constexpr Switch kAddressByLength{Selector::kLength, 0, 0, 0, kAddressCases, kRefuseLength};
// Just the decoder goes through the length switch. The encoder runs kAddress directly, because its
// output has a fixed size.
constexpr FieldOp kAddressDecode[] = {SwitchOn(&kAddressByLength)};

// Four fields filling 8 octets. The encoder runs this program as it stands, and the decoder
// reaches it through the length switch below.
constexpr FieldOp kConnectionParameters[] = {
    Field(KV_MEMBER(AttPreferredConnectionParametersValue, minimumConnectionInterval)),
    Field(KV_MEMBER(AttPreferredConnectionParametersValue, maximumConnectionInterval)),
    Field(KV_MEMBER(AttPreferredConnectionParametersValue, slaveLatency)),
    Field(KV_MEMBER(AttPreferredConnectionParametersValue, supervisionTimeoutMultiplier)),
};
constexpr Case kConnectionParameterCases[] = {{8, 8, kConnectionParameters}};
constexpr Switch kConnectionParametersByLength{Selector::kLength, 0, 0, 0, kConnectionParameterCases, kRefuseLength};
constexpr FieldOp kConnectionParametersDecode[] = {SwitchOn(&kConnectionParametersByLength)};

constexpr FieldOp kServiceChanged[] = {
    Field(KV_MEMBER(AttServiceChangedValue, startHandle)),
    Field(KV_MEMBER(AttServiceChangedValue, endHandle)),
};

// The widths of the two identifiers must add up to the 8 given to the decoder.
constexpr FieldOp kSystemId[] = {
    Field(KV_MEMBER(AttSystemIdValue, manufacturerIdentifier)),
    Field(KV_MEMBER(AttSystemIdValue, organizationallyUniqueIdentifier)),
};

// No count member is named, so the number of octets received is not kept.
constexpr FieldOp kRegulatoryCertification[] = {Octets(0, sizeof(AttRegulatoryCertificationValue::octets), 0, 0)};

constexpr FieldOp kPnpId[] = {
    Field(KV_MEMBER(AttPnpIdValue, vendorIdSource)),
    Field(KV_MEMBER(AttPnpIdValue, vendorId)),
    Field(KV_MEMBER(AttPnpIdValue, productId)),
    Field(KV_MEMBER(AttPnpIdValue, productVersion)),
};

// ---- External Report Reference: 2 octets a 16-bit UUID, else up to 16 octets of the 128-bit view ----
constexpr FieldOp kReferenceUuid16[] = {Uuid16(offsetof(AttExternalReportReferenceValue, uuid))};
constexpr FieldOp kReferenceUuid128[] = {Uuid128(offsetof(AttExternalReportReferenceValue, uuid))};
constexpr Case kReferenceCases[] = {{2, 2, kReferenceUuid16}};
// The default is the 128-bit program and not a refusal, so a length other than 2 is still decoded.
constexpr Switch kReferenceByLength{Selector::kLength, 0, 0, 0, kReferenceCases, kReferenceUuid128};
constexpr FieldOp kExternalReportReference[] = {SwitchOn(&kReferenceByLength)};

// ---- placeholder: "Future Characteristic" and four zeros, whatever the value ----
constexpr char kPlaceholderText[sizeof(AttPlaceholderValue::text)] = "Future Characteristic";
// The source array has the size of the text member, so the copy fills the member exactly. C++
// zeroes what the literal does not cover, which ends the text and clears older content.
constexpr FieldOp kPlaceholder[] = {Const(offsetof(AttPlaceholderValue, text), kPlaceholderText, sizeof kPlaceholderText)};

// ---- hooks ----

// Device Name: a new heap text of n + 1 octets.
int32_t DecodeDeviceName(DecodeState& s) {
    const std::size_t n = s.Remaining();
    // The extra octet is for the terminating zero, so an empty value still gets a valid text of
    // one octet.
    char* text = new char[n + 1];
    // The test keeps memcpy from being called with a null source, which is undefined even for a
    // length of zero.
    if (n > 0) std::memcpy(text, s.v + s.pos, n);
    text[n] = '\0';
    // Marks the whole value as consumed.
    s.pos = s.n;
    AttDeviceNameValue member{text};
    // Copies the struct, which holds just the pointer; the text stays on the heap. Going through
    // memcpy makes no demand on the alignment of s.member.
    std::memcpy(s.member, &member, sizeof member);
    // Tells the holder of the state that the member now owns heap memory. It came from new[], so
    // it has to be released with delete[].
    s.ownsText = true;
    return kDecodeStored;
}
// The text without its zero, cut at the output bound; a null text is empty.
void EncodeDeviceName(EncodeState& s) {
    AttDeviceNameValue member;
    std::memcpy(&member, s.member, sizeof member);
    // Returns before strnlen, which must not be given a null pointer.
    if (member.name == nullptr) return;
    // strnlen stops at the room left, so it neither reads nor reports more than fits. With room
    // for 20 octets, a name of 30 characters is written as its first 20.
    s.Write(reinterpret_cast<const uint8_t*>(member.name), strnlen(member.name, s.Room()));
}
constexpr Hook kDeviceNameHook{DecodeDeviceName, EncodeDeviceName};
constexpr FieldOp kDeviceName[] = {Call(&kDeviceNameHook)};

// Valid Range: two bounds of n / 2 octets each (an odd last octet dropped,
// each bound at most 512); the encoding writes both bounds or nothing.
int32_t DecodeValidRange(DecodeState& s) {
    // Integer division drops an odd last octet: 5 octets give a half of 2.
    const std::size_t half = std::min(s.Remaining() / 2, AttValidRangeValue::kBoundOctets);
    auto* member = reinterpret_cast<AttValidRangeValue*>(s.member);
    if (half > 0) {
        // With 5 octets, the lower bound takes octets 0 and 1 and the upper one octets 2 and 3.
        // The rest of both arrays keeps its earlier content, so readers must go by halfLength.
        std::memcpy(member->lower, s.v + s.pos, half);
        std::memcpy(member->upper, s.v + s.pos + half, half);
    }
    // The cast loses nothing, as half has been limited to kBoundOctets.
    member->halfLength = static_cast<uint16_t>(half);
    // Consumes the dropped odd octet as well, so it is not left over as unread input.
    s.pos = s.n;
    return kDecodeStored;
}
void EncodeValidRange(EncodeState& s) {
    const auto* member = reinterpret_cast<const AttValidRangeValue*>(s.member);
    const std::size_t half = member->halfLength;
    // halfLength comes from the struct and may exceed the arrays, so it is checked before they are
    // read. The second test needs room for both bounds: a half of 10 passes with room for 20 and
    // fails with 19. A half of 0 passes and writes nothing.
    if (half > AttValidRangeValue::kBoundOctets || 2 * half > s.Room()) {
        s.overflow = true;  // a range cannot be cut
        // Leaves before the first Write, so a lower bound never goes out without its upper one.
        return;
    }
    s.Write(member->lower, half);
    s.Write(member->upper, half);
}
// The decoder comes first and the encoder second. One hook serves both directions, and the
// converter decides which function runs.
constexpr Hook kValidRangeHook{DecodeValidRange, EncodeValidRange};
constexpr FieldOp kValidRange[] = {Call(&kValidRangeHook)};

// Octet form: the two constant texts, up to 50 octets and their count.
int32_t DecodeOctetString(DecodeState& s) {
    auto* member = reinterpret_cast<AttOctetStringValue*>(s.member);
    // A value of 60 octets keeps its first 50, and count then says 50, not 60.
    const std::size_t keep = std::min(s.Remaining(), AttOctetStringValue::kOctets);
    // Both texts are constants that do not depend on the value.
    member->valueName = "Default Value";
    member->valueType = "OctetString";
    if (keep > 0) std::memcpy(member->octets, s.v + s.pos, keep);
    member->count = static_cast<uint16_t>(keep);
    // Moves to the end even when octets were cut off, so the excess is not seen as unread.
    s.pos = s.n;
    return kDecodeStored;
}
// The null second entry means there is no encoding, so this hook belongs in decoding converters
// only.
constexpr Hook kOctetStringHook{DecodeOctetString, nullptr};
constexpr FieldOp kOctetString[] = {Call(&kOctetStringHook)};

}  // namespace

// ---- decoders with methods of their own ----
const Converter kConvertValueService{"ConvertValueService", "ConvertValueService", "ConvertValueService",
                                     kServiceDecode, 16, kNoExitOnRefuse};
// The 6 is the length of the short form; the switch in the program accepts 20 as well. A const
// object at namespace scope is local to its file unless an extern declaration comes first, so
// other files can link to these converters only if they are declared that way.
const Converter kConvertValueInclude{"ConvertValueInclude", "ConvertValueInclude", "ConvertValueInclude",
                                     kIncludeDecode, 6};
const Converter kConvertValueCharacteristic{"ConvertValueCharacteristic", "ConvertValueCharacteristic",
                                            "ConvertValueCharacteristic", kCharacteristicDecode, 5};
// Shares kU16AtStart with both configuration descriptors, Appearance and kEncodeConfiguration, so
// a special case for one of them needs a program of its own.
const Converter kConvertValueCharacteristicExtenedProperties{
    "ConvertValueCharacteristicExtenedProperties", "ConvertValueCharacteristicExtenedProperties",
    "ConvertValueCharacteristicExtenedProperties", kU16AtStart, 2};
const Converter kConvertValueText{"ConvertValueText", "ConvertValueText", "ConvertValueText", kWholeText};
const Converter kConvertValueClientCharacteristicConfiguration{
    "ConvertValueClientCharacteristicConfiguration", "ConvertValueClientCharacteristicConfiguration",
    "ConvertValueClientCharacteristicConfiguration", kU16AtStart, 2};
const Converter kConvertValueServerCharacteristicConfiguration{
    "ConvertValueServerCharacteristicConfiguration", "ConvertValueServerCharacteristicConfiguration",
    "ConvertValueServerCharacteristicConfiguration", kU16AtStart, 2};
// The third text ends in parentheses and the second does not, so one cannot be derived from the
// other.
const Converter kConvertValueCharacteristicPresentationFormat{
    "ConvertValueCharacteristicPresentationFormat", "ConvertValueCharacteristicPresentationFormat",
    "ConvertValueCharacteristicPresentationFormat()", kPresentationFormat, 7};
const Converter kConvertValueCharacteristicAggregateFormat{
    "ConvertValueCharacteristicAggregateFormat", "ConvertValueCharacteristicAggregateFormat",
    "ConvertValueCharacteristicAggregateFormat()", kAggregateFormat};
const Converter kConvertValueAppearance{"ConvertValueAppearance", "ConvertValueAppearance",
                                        "ConvertValueAppearance", kU16AtStart, 2};
const Converter kConvertValuePrivacyFlag{"ConvertValuePrivacyFlag", "ConvertValuePrivacyFlag",
                                         "ConvertValuePrivacyFlag", kPrivacyFlag, 1};
const Converter kConvertValueReconnectionAddress{"ConvertValueReconnectionAddress", "ConvertValueReconnectionAddress",
                                                 "ConvertValueReconnectionAddress", kAddressDecode, 6};
// The length 8 also stands in the switch inside the program, and the two must agree.
const Converter kConvertValuePreferredConectionParameters{
    "ConvertValuePreferredConectionParameters", "ConvertValuePreferredConectionParameters",
    "ConvertValuePreferredConectionParameters", kConnectionParametersDecode, 8};
const Converter kConvertValueServiceChanged{"ConvertValueServiceChanged", "ConvertValueServiceChanged",
                                            "ConvertValueServiceChanged()", kServiceChanged, 4};
// The two null texts mean that this converter writes no lines of its own, like the dispatch
// decoders below.
const Converter kConvertValueOctetString{"ConvertValueOctetString", nullptr, nullptr, kOctetString};

// ---- decoders inside the dispatch (they write no lines of their own) ----
const Converter kDecodeValidRange{"ATT_VALID_RANGE", nullptr, nullptr, kValidRange};
const Converter kDecodeExternalReportReference{"ATT_EXTERNAL_REPORT_REFERENCE", nullptr, nullptr,
                                               kExternalReportReference};
// The decoded member points to heap memory, so whoever runs this converter must deal with
// ownsText.
const Converter kDecodeDeviceName{"ATT_DEVICE_NAME", nullptr, nullptr, kDeviceName};
const Converter kDecodeAlertLevel{"ATT_ALERT_LEVEL", nullptr, nullptr, kU8AtStart, 1};
const Converter kDecodeTxPowerLevel{"ATT_TX_POWER_LEVEL", nullptr, nullptr, kU8AtStart, 1};
// Takes 8 octets, the manufacturer identifier before the organizationally unique one.
const Converter kDecodeSystemId{"ATT_SYSTEM_ID", nullptr, nullptr, kSystemId, 8};
// The text decoders here differ only in their names, as they all run kWholeText.
const Converter kDecodeModelNumber{"ATT_MODEL_NUMBER", nullptr, nullptr, kWholeText};
const Converter kDecodeSerialNumber{"ATT_SERIAL_NUMBER", nullptr, nullptr, kWholeText};
const Converter kDecodeFirmwareRevision{"ATT_FIRMWARE_REVISION", nullptr, nullptr, kWholeText};
// Terminated like its five sibling strings, so a shorter new text never shows
// the tail of an old one.
const Converter kDecodeHardwareRevision{"ATT_HARDWARE_REVISION", nullptr, nullptr, kWholeText};
const Converter kDecodeSoftwareRevision{"ATT_SOFTWARE_REVISION", nullptr, nullptr, kWholeText};
const Converter kDecodeManufacturerName{"ATT_MANUFACTURER_NAME", nullptr, nullptr, kWholeText};
const Converter kDecodeRegulatoryCertification{"ATT_IEEE_11073_20601_REGULATORY_CERTIFICATION_DATA_LIST", nullptr,
                                               nullptr, kRegulatoryCertification};
// The 7 is the sum of the four field widths in kPnpId.
const Converter kDecodePnpId{"ATT_PNP_ID", nullptr, nullptr, kPnpId, 7};
// Gives the same struct for every input, because its program holds nothing but a constant.
const Converter kDecodePlaceholder{"Future Characteristic", nullptr, nullptr, kPlaceholder};

// ---- encoders inside the dispatch ----
const Converter kEncodeService{"ATT_PRIMARY_SERVICE", nullptr, nullptr, kServiceEncode};
// Needs no length switch: the stored UUID settles whether 5 or 19 octets come out.
const Converter kEncodeCharacteristic{"ATT_CHARACTERISTIC", nullptr, nullptr, kCharacteristicEncode};
const Converter kEncodeConfiguration{"ATT_CHARACTERISTIC_CONFIGURATION", nullptr, nullptr, kU16AtStart};
const Converter kEncodePresentationFormat{"ATT_CHARACTERISTIC_PRESENTATION_FORMAT", nullptr, nullptr,
                                          kPresentationFormat};
// Sets overflow when both bounds do not fit, whereas the device name encoder below shortens its
// text.
const Converter kEncodeValidRange{"ATT_VALID_RANGE", nullptr, nullptr, kValidRange};
const Converter kEncodeDeviceName{"ATT_DEVICE_NAME", nullptr, nullptr, kDeviceName};
// Carries a general name because it fits different structs whose single octet lies at offset 0.
const Converter kEncodeOneOctet{"one-octet value", nullptr, nullptr, kU8AtStart};
const Converter kEncodeReconnectionAddress{"ATT_RECONNECTION_ADDRESS", nullptr, nullptr, kAddress};
// Runs the plain field program, as the length test matters only for received values.
const Converter kEncodePreferredConnectionParameters{"ATT_PERIPHERAL_PREFERRED_CONNECTION_PARAMETERS", nullptr,
                                                     nullptr, kConnectionParameters};
const Converter kEncodeServiceChanged{"ATT_SERVICE_CHANGED", nullptr, nullptr, kServiceChanged};
const Converter kEncodeSystemId{"ATT_SYSTEM_ID", nullptr, nullptr, kSystemId};
// One encoder is enough for the text values, since they share the layout of AttTextValue.
const Converter kEncodeText{"device information text", nullptr, nullptr, kWholeText};

}  // namespace codec::formats
