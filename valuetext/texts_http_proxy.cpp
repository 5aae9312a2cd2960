// Texts of the HTTP proxy values (the codecs' formats_http_proxy.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded HTTP proxy values into log texts, one table row per characteristic from 0x7F11 to
// 0x7F16. The URI, headers and entity body are character data and pass through Bounded before they
// reach a %s. The status code, control point and security rows format plain numbers or a flag.
// Each formatter reads the member that the decoder in its own row has to fill, so the two must be
// changed together.
constexpr int kText = kvlog::kEngine;

// clang-format off
constexpr TextRow kRows[] = {
    {0x7F11, "ATT_HTTP_URI", kText, "GetURIText", LogForm::kPlain, &f::kHttpUriOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("HTTP URI: %s", Bounded(v.value.httpUri.text)); }},
    {0x7F12, "ATT_HTTP_HEADERS", kText, "GetHttpHeaderText", LogForm::kPlain, &f::kHttpHeaderOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("HTTP HEADERS: %s", Bounded(v.value.httpHeaders.text)); }},
    // The status code after "Data Status", the data status after "Value".
    {0x7F13, "ATT_HTTP_STATUS_CODE", kText, "GetHttpStatusCodeText", LogForm::kPlain, &f::kHttpStatusCodeOctetToStruct,
     [](const AttValueStruct& v) {
         // Both numbers are in hex, four digits and then two. A status code of 200 with data
         // status 1 gives "Data Status - 0x00C8 Value - 0x01".
         return formatStdString("HTTP Status Code: Data Status - 0x%.4X Value - 0x%.2X", v.value.httpStatusCode.statusCode,
                                v.value.httpStatusCode.dataStatus);
     }},
    {0x7F14, "ATT_HTTP_ENTITY_BODY", kText, "GetEntityBodyText", LogForm::kPlain, &f::kHttpEntityBodyOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("HTTP Entity Body: %s", Bounded(v.value.httpEntityBody.text)); }},
    {0x7F15, "ATT_HTTP_CONTROL_POINT", kText, "GetHttpControlPointText", LogForm::kPlain, &f::kHttpControlPointOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Op Code = 0x%.2X", v.value.httpControlPoint.opCode); }},
    {0x7F16, "ATT_HTTP_SECURITY", kText, "GetHttpSecurityText", LogForm::kPlain, &f::kHttpSecurityOctetToStruct,
     [](const AttValueStruct& v) {
         // Any nonzero flag reads as TRUE, not just 1.
         return formatStdString("HTTP Security: %s", v.value.httpSecurity.flag != 0 ? "TRUE" : "FALSE");
     }},
};
// clang-format on

}  // namespace

// Hands out a view of the constant table, with no copy made.
std::span<const TextRow> HttpProxyTextRows() { return kRows; }

}  // namespace valuetext
