// Texts of the location and navigation values (the codecs'
// formats_location_navigation.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded position quality, LN feature and LN control point values into log texts. Two small
// tables do most of the work: one gives a format for each control point op code, the other gives a
// label and a field formatter for each position quality flag. The rows in kRows pass these tables
// to the shared OpCodeText and AppendFlagTexts. A new op code or flag therefore needs a table row
// here and no new branch.
constexpr int kText = kvlog::kEngine;

// The conversions in each format must match the operand named beside it. The kU24LastFirst rows
// have three %.2X, one per octet, where a kU16 row has a single %.4X. Op code 4 has no row of its
// own. The last row prints the op code alone and takes no operand.
constexpr OpCodeRow kControlPointRows[] = {
    {{1, 1}, 1, "Op Code = 0x%.2X,Cumulative Value = 0x%.2X%.2X%.2X", Operand::kU24LastFirst},
    {{2, 2}, 1, "Op Code = 0x%.2X,Content Mask = 0x%.4X", Operand::kU16},
    {{3, 3}, 1, "Op Code = 0x%.2X,Control Code = 0x%.2X", Operand::kU8},
    {{5, 5}, 1, "Op Code = 0x%.2X,Number of Route = 0x%.4X", Operand::kU16},
    {{6, 6}, 1, "Op Code = 0x%.2X,Selected Route = 0x%.4X", Operand::kU16},
    {{7, 7}, 1, "Op Code = 0x%.2X,Fix Rate = 0x%.2X", Operand::kU8},
    {{8, 8}, 1, "Op Code = 0x%.2X,Elevation Value = 0x%.2X%.2X%.2X", Operand::kU24LastFirst},
    {{0, 0}, 0, "Op Code = 0x%.2X", Operand::kNone},
};

using PQ = AttPositionQualityValue;
// Each row joins a flag bit to the field it announces, and the lambda reads that field from the
// full value. The labels begin with a comma so that they can follow the flags word directly. The
// digit count differs per field: two for the satellite counts, eight for ehpe and evpe.
constexpr FlagRow kPositionQualityFlags[] = {
    {0x0001, ",Number of Satellites in Solution = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.positionQuality.satellitesInSolution); }},
    {0x0002, ",Number of Satellites in View = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.positionQuality.satellitesInView); }},
    {0x0004, ",Time to First Fix = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.4X", v.value.positionQuality.timeToFirstFix); }},
    {0x0008, ",EHPE = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.8X", v.value.positionQuality.ehpe); }},
    {0x0010, ",EVPE = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.8X", v.value.positionQuality.evpe); }},
    {0x0020, ",HDOP = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.positionQuality.hdop); }},
    {0x0040, ",VDOP = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.positionQuality.vdop); }},
};

// A malformed op code table fails the build here.
static_assert(OpCodeRowsWellFormed(kControlPointRows));
// The same kind of compile-time check for the flag table.
static_assert(FlagBitsInOrder(kPositionQualityFlags));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A69, "ATT_POSITION_QUALITY", kText, "GetPositionQualityText", LogForm::kPlain, &f::kPositionQualityOctetToStruct,
     [](const AttValueStruct& v) {
         const PQ& q = v.value.positionQuality;
         // The flags word goes first and in full, so bits without a row can still be seen. Flags
         // of 0x0003 with 5 and 8 satellites lead to "Flags = 0x0003,Number of Satellites in
         // Solution = 0x05,Number of Satellites in View = 0x08".
         std::string text = formatStdString("Flags = 0x%.4X", q.flags);
         AppendFlagTexts(kPositionQualityFlags, q.flags, v, &text);
         return text;
     }},
    {0x2A6A, "ATT_LN_FEATURE", kText, "GetLnFeatureText", LogForm::kPlain, &f::kLnFeatureOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("LN Feature = 0x%.8X", v.value.lnFeature.feature); }},
    {0x2A6B, "ATT_LN_CONTROL_POINT", kText, "GetLnControlPointText", LogForm::kPlain, &f::kLnControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         const AttLnControlPointValue& c = v.value.lnControlPoint;
         // sizeof gives the size of the member, not the number of octets that arrived. It holds
         // only while parameters is an array; for a pointer it would give the pointer's size.
         return OpCodeText(kControlPointRows, c.opCode, c.parameters, sizeof c.parameters);
     }},
};
// clang-format on

}  // namespace

// A view of static rows; callers must not expect to change them.
std::span<const TextRow> LocationNavigationTextRows() { return kRows; }

}  // namespace valuetext
