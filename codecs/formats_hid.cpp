// Value formats of the scan parameters, HID and network availability
// characteristics, and the Report Reference descriptor.
#include "codecs/codec_log.h"
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// Shared by scan parameter refresh, HID control point, protocol mode and network availability, in
// both directions. Offset 0 requires the octet to be the first member of each of those value
// structs.
constexpr FieldOp kOneOctet[] = {Field(0, 1)};
// Two 16-bit fields, interval before window, which make up the 4 octets given to the decoder
// below.
constexpr FieldOp kScanIntervalWindow[] = {
    Field(KV_MEMBER(AttScanIntervalWindowValue, leScanInterval)),
    Field(KV_MEMBER(AttScanIntervalWindowValue, leScanWindow)),
};
// The version takes 2 octets, the country code and the flags 1 each: 4 in all, the length given to
// the decoder below.
constexpr FieldOp kHidInformation[] = {
    Field(KV_MEMBER(AttHidInformationValue, bcdHid)),
    Field(KV_MEMBER(AttHidInformationValue, bCountryCode)),
    Field(KV_MEMBER(AttHidInformationValue, flags)),
};
// Boot reports: every octet is kept (an odd last one as the low octet of an
// uncounted element); the count is the number of whole elements.
constexpr FieldOp kBootReport[] = {
    Octets(offsetof(AttBootReportValue, elements), sizeof(AttBootReportValue::elements),
           KV_MEMBER(AttBootReportValue, count), sizeof(uint16_t), kOptKeepTail),
};
// Here count is in octets, while the boot reports count 16-bit elements.
constexpr FieldOp kReport[] = {
    Octets(offsetof(AttReportValue, octets), AttReportValue::kOctets, KV_MEMBER(AttReportValue, count)),
};

// The Report Reference decoder the dispatch does not use: exactly 2 octets.
int32_t DecodeReportReference(DecodeState& s) {
    // This test must stay ahead of the log call below, which already reads s.v[0] and s.v[1]. Any
    // other length is logged and leaves the members and s.pos as they were, and the result is
    // still kDecodeStored.
    if (s.n != 2) {
        Log(kvlog::kDatabase, kvlog::kEntry, "reportReferenceOctetToStruct() Error in v_length=%d != 2",
            static_cast<int>(s.n));
        return kDecodeStored;
    }
    // The casts match the %X conversions, which expect unsigned int arguments.
    Log(kvlog::kDatabase, kvlog::kEntry, "reportReferenceOctetToStruct(v_length=2, p_u8value=0x%.2X %.2X)",
        static_cast<unsigned>(s.v[0]), static_cast<unsigned>(s.v[1]));
    // The octets 02 01 give reportId 2 and reportType 1.
    s.member[offsetof(AttReportReferenceValue, reportId)] = s.v[0];
    s.member[offsetof(AttReportReferenceValue, reportType)] = s.v[1];
    // The octets were taken straight from s.v, so the position has to be moved past them by hand.
    s.pos = 2;
    Log(kvlog::kDatabase, kvlog::kExit, "reportOctetToStruct()");
    return kDecodeStored;
}
// Decoding only, hence the null second slot.
constexpr Hook kReportReferenceHook{DecodeReportReference, nullptr};
constexpr FieldOp kReportReference[] = {Call(&kReportReferenceHook)};

}  // namespace

KV_FAMILY_ENCODER(kAttScanIntervalWindowToOctet, AttScanIntervalWindowToOctet, kScanIntervalWindow, 0);
KV_FAMILY_DECODER(kScanIntervalWindowOctetToStruct, scanIntervalWindowOctetToStruct, kScanIntervalWindow, 4);
KV_FAMILY_ENCODER(kAttScanParameterRefreshToOctet, AttScanParameterRefreshToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kScanParameterRefreshOctetToStruct, scanParameterRefreshOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttHIDInformationToOctet, AttHIDInformationToOctet, kHidInformation, 0);
KV_FAMILY_DECODER(kHidInformationOctetToStruct, hidInformationOctetToStruct, kHidInformation, 4);
// The boot report encoders and decoders share one list, so both directions agree on the unit of
// count: 6 octets are 3 elements, and 5 octets are a count of 2 with the fifth octet kept in the
// third element.
KV_FAMILY_ENCODER(kAttBootKeyboardInputReportToOctet, AttBootKeyboardInputReportToOctet, kBootReport, kCountAdd);
KV_FAMILY_DECODER(kBootKeyboardInputReportOctetToStruct, bootKeyboardInputReportOctetToStruct, kBootReport, 0);
KV_FAMILY_ENCODER(kAttBootKeyboardOutputReportToOctet, AttBootKeyboardOutputReportToOctet, kBootReport, kCountAdd);
KV_FAMILY_DECODER(kBootKeyboardOutputReportOctetToStruct, bootKeyboardOutputReportOctetToStruct, kBootReport, 0);
KV_FAMILY_DECODER(kBootMouseInputReportOctetToStruct, bootMouseInputReportOctetToStruct, kBootReport, 0);
KV_FAMILY_ENCODER(kAttReportMapToOctet, AttReportMapToOctet, kReport, kCountAdd);
KV_FAMILY_DECODER(kReportMapOctetToStruct, reportMapOctetToStruct, kReport, 0);
KV_FAMILY_ENCODER(kAttReportToOctet, AttReportToOctet, kReport, kCountAdd);
KV_FAMILY_DECODER(kReportOctetToStruct, reportOctetToStruct, kReport, 0);
// Written out without the macro because the hook logs its own entry and exit and checks the length
// itself; the texts are therefore null and no length is given.
const Converter kReportReferenceOctetToStruct{"reportReferenceOctetToStruct", nullptr, nullptr, kReportReference};
KV_FAMILY_ENCODER(kAttHIDControlPointToOctet, AttHIDControlPointToOctet, kOneOctet, 0);
// The last argument is 1, the size of kOneOctet; the variable-length report decoders above pass 0
// instead.
KV_FAMILY_DECODER(kHidControlPointOctetToStruct, hidControlPointOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttProtocolModeToOctet, AttProtocolModeToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kProtocolModeOctetToStruct, protocolModeOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttNetworkAvailabilityToOctet, AttNetworkAvailabilityToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kNetworkAvailabilityOctetToStruct, networkAvailabilityOctetToStruct, kOneOctet, 1);

}  // namespace codec::formats
