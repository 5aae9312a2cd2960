// Texts of the scan parameters, HID and network availability values and the
// Report Reference descriptor (the codecs' formats_hid.cpp).
#include "codecs/formats.h"
#include "platform/common/log_handler.h"
#include "runtime/format_std_string.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

using codec::formats::kReportOctetToStruct;

constexpr int kText = kvlog::kEngine;

// clang-format off
constexpr TextRow kRows[] = {
    // The Report decoder fills it: the first two octets of the Report member.
    {0x2908, "ATT_REPORT_REFERENCE", kText, "GetReportReferenceText", LogForm::kReportReference, &kReportOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Report ID = 0x%.2X Report Type = 0x%.2X", v.value.reportReference.reportId,
                                v.value.reportReference.reportType);
     }},
};
// clang-format on

}  // namespace

std::span<const TextRow> HidTextRows() { return kRows; }

}  // namespace valuetext
