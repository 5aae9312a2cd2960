// Texts of the scan parameters, HID and network availability values and the
// Report Reference descriptor (the codecs' formats_hid.cpp).
#include <algorithm>

#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded HID, scan parameter, network availability and Report Reference values into
// one-line log texts. Each row of the table ties a 16-bit characteristic or descriptor number to
// the decoder that fills an AttValueStruct and to a function that formats the matching member of
// it. Decoder and formatter must therefore agree on the member they use. Fixed fields are printed
// straight through formatStdString, while values of varying length go through the two helpers,
// which limit the stored count to the size of the member. The table is constant and leaves this
// unit only as a span.
constexpr int kText = kvlog::kEngine;

// The prefix, then "%.4X" per 16-bit word, as many as the count says and the
// member holds.
std::string BootReportText(const char* prefix, const AttBootReportValue& v) {
    // Upper case digits, so the hand-made hex looks the same as the %X output of the other rows.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The count comes with the value, so it is cut to kElements before it drives the loop; without
    // this a larger count would read past the array. A count of zero leaves just the prefix.
    const std::size_t count = std::min<std::size_t>(v.count, AttBootReportValue::kElements);
    std::string text(prefix);
    // Four digits per word, so the string grows to its final size in one step.
    text.reserve(text.size() + 4 * count);
    // Takes the top four bits first, so each word keeps its leading zeros. The words 0x0102 and
    // 0x00FF come out as 010200FF, with nothing between them.
    for (std::size_t i = 0; i < count; ++i)
        for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(v.elements[i] >> shift) & 0xF];
    return text;
}

// The prefix, then "%.2X" per octet in stored order.
std::string ReportOctetsText(const char* prefix, const AttReportValue& v) {
    // Same limit as in BootReportText, here in octets. It also keeps the cast to int below within
    // the size of the member.
    const std::size_t count = std::min<std::size_t>(v.count, AttReportValue::kOctets);
    return prefix + BytesToHexString(static_cast<int>(count), v.octets, false);
}

// clang-format off
constexpr TextRow kRows[] = {
    // The Report decoder fills it: the first two octets of the Report member.
    {0x2908, "ATT_REPORT_REFERENCE", kText, "GetReportReferenceText", LogForm::kReportReference, &f::kReportOctetToStruct,
     [](const AttValueStruct& v) {
         // The precision pads to two digits: ID 1 and type 2 give "Report ID = 0x01 Report Type =
         // 0x02". The lambda reads reportReference, although the row shares its decoder with the
         // 0x2A4D row, which reads report.
         return formatStdString("Report ID = 0x%.2X Report Type = 0x%.2X", v.value.reportReference.reportId,
                                v.value.reportReference.reportType);
     }},
    {0x2A22, "ATT_BOOT_KEYBOARD_INPUT_REPORT", kText, "GetBootKeyboardInputReportText", LogForm::kPlain,
     &f::kBootKeyboardInputReportOctetToStruct,
     [](const AttValueStruct& v) {
         // The prefix already ends in 0x, as BootReportText adds bare digits.
         return BootReportText("Boot Keyboard Input Report Value = 0x", v.value.bootKeyboardInputReport);
     }},
    {0x2A31, "ATT_SCAN_PARAMETER_REFRESH", kText, "GetScanParameterRefreshText", LogForm::kPlain,
     &f::kScanParameterRefreshOctetToStruct,
     [](const AttValueStruct& v) {
         // Shown as the raw number; no meaning is attached to particular values.
         return formatStdString("Scan Parameter Refresh Value = 0x%.2X", v.value.scanParameterRefresh.refresh);
     }},
    {0x2A32, "ATT_BOOT_KEYBOARD_OUTPUT_REPORT", kText, "GetBootKeyboardOutputReportText", LogForm::kPlain,
     &f::kBootKeyboardOutputReportOctetToStruct,
     [](const AttValueStruct& v) {
         return BootReportText("Boot Keyboard Output Report Value = 0x", v.value.bootKeyboardOutputReport);
     }},
    {0x2A33, "ATT_BOOT_MOUSE_INPUT_REPORT", kText, "GetBootMouseInputReportText", LogForm::kPlain,
     &f::kBootMouseInputReportOctetToStruct,
     [](const AttValueStruct& v) {
         return BootReportText("Boot Mouse Input Report Value = 0x", v.value.bootMouseInputReport);
     }},
    {0x2A3E, "ATT_NETWORK_AVAILABILITY", kText, "GetNetworkAvailabilityText", LogForm::kPlain,
     &f::kNetworkAvailabilityOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Network Availability = 0x%.2X", v.value.networkAvailability.availability);
     }},
    {0x2A4A, "ATT_HID_INFORMATION", kText, "GetHIDInformationText", LogForm::kPlain, &f::kHidInformationOctetToStruct,
     [](const AttValueStruct& v) {
         const AttHidInformationValue& h = v.value.hidInformation;
         // The commas have no space after them. A bcdHid of 0x0111, country code 0 and flags 2
         // give "bcdHID = 0x0111,bCountryCode = 0x00,Flags = 0x02".
         return formatStdString("bcdHID = 0x%.4X,bCountryCode = 0x%.2X,Flags = 0x%.2X", h.bcdHid, h.bCountryCode, h.flags);
     }},
    {0x2A4B, "ATT_REPORT_MAP", kText, "GetReportMapText", LogForm::kPlain, &f::kReportMapOctetToStruct,
     [](const AttValueStruct& v) { return ReportOctetsText("Report Map Value = 0x", v.value.reportMap); }},
    {0x2A4C, "ATT_HID_CONTROL_POINT", kText, "GetHIDControlPointText", LogForm::kPlain, &f::kHidControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("HID Control Point Command = 0x%.2X", v.value.hidControlPoint.command);
     }},
    {0x2A4D, "ATT_REPORT", kText, "GetReportText", LogForm::kPlain, &f::kReportOctetToStruct,
     [](const AttValueStruct& v) { return ReportOctetsText("Report Value = 0x", v.value.report); }},
    {0x2A4E, "ATT_PROTOCOL_MODE", kText, "GetProtocolModeText", LogForm::kPlain, &f::kProtocolModeOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Protocol Mode Value = 0x%.2X", v.value.protocolMode.mode); }},
    {0x2A4F, "ATT_SCAN_INTERVAL_WINDOW", kText, "GetScanIntervalWindowText", LogForm::kPlain,
     &f::kScanIntervalWindowOctetToStruct,
     [](const AttValueStruct& v) {
         // Both are printed as stored, without conversion to milliseconds: an interval of 96 shows
         // as 0x0060.
         return formatStdString("LE Scan Interval = 0x%.4X,LE Scan Window = 0x%.4X", v.value.scanIntervalWindow.leScanInterval,
                                v.value.scanIntervalWindow.leScanWindow);
     }},
};
// clang-format on

}  // namespace

// The rows have static storage, so the span stays valid for the whole run and the caller owns
// nothing.
std::span<const TextRow> HidTextRows() { return kRows; }

}  // namespace valuetext
