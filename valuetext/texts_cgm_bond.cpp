// Texts of the CGM feature, status and session start time and of the bond
// management values (the codecs' formats_cgm_bond.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Shared by the rows of this table as their log category.
constexpr int kText = kvlog::kEngine;

// clang-format off
constexpr TextRow kRows[] = {
    {0x2AA4, "ATT_BOND_MANAGEMENT_CONTROL_POINT", kText, "GetBondManagementControlPointText", LogForm::kInOut,
     &f::kBondManagementControlPointOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Op Code = 0x%.2X", v.value.bondManagementControlPoint.opCode); }},
    // A 32-bit number over the first four feature octets.
    {0x2AA5, "ATT_BOND_MANAGEMENT_FEATURE", kText, "GetBondManagementFeatureText", LogForm::kPlain,
     &f::kBondManagementFeatureOctetToStruct,
     [](const AttValueStruct& v) {
         // The next statement reads octets 0 to 3 without a length check, so the member must hold
         // at least four.
         const uint8_t* o = v.value.bondManagementFeature.features;
         // Octet 0 is the lowest: 01 02 03 04 becomes 0x04030201. Each octet is widened to 32 bits
         // first, because a plain uint8_t is promoted to int and a shift by 24 could then reach
         // the sign bit.
         const uint32_t feature = static_cast<uint32_t>(o[0]) | static_cast<uint32_t>(o[1]) << 8 |
                                  static_cast<uint32_t>(o[2]) << 16 | static_cast<uint32_t>(o[3]) << 24;
         // The precision is a minimum and cuts nothing off: 0x12 prints as 0x0012, while
         // 0x04030201 keeps its eight digits.
         return formatStdString("Bond Management Feature = 0x%.4X", feature);
     }},
    {0x2AA8, "ATT_CGM_FEATURE", kText, "GetCgmFeaturesText", LogForm::kPlain, &f::kCgmFeatureOctetToStruct,
     [](const AttValueStruct& v) {
         const AttCgmFeatureValue& c = v.value.cgmFeature;
         // The three feature octets form one number stored lowest octet first, so they are
         // reversed to read from the highest down.
         return "CGM Features = 0x" + BytesToHexStringReversed(3, c.features, false) +
                formatStdString(", CGM Type-Sample Location = 0x%.2X", c.typeSampleLocation);
     }},
    {0x2AA9, "ATT_CGM_STATUS", kText, "GetCgmStatusText", LogForm::kPlain, &f::kCgmStatusOctetToStruct,
     [](const AttValueStruct& v) {
         const AttCgmStatusValue& c = v.value.cgmStatus;
         // The format ends in a bare "0x" because the status is an octet array that no integer
         // conversion can print; its digits are appended after it.
         return formatStdString("Time Offset = 0X%.4X, CGM Status = 0x", c.timeOffset) +
                BytesToHexStringReversed(3, c.status, false);
     }},
    {0x2AAA, "ATT_CGM_SESSION_START_TIME", kText, "GetCgmSessionStartTimeText", LogForm::kPlain,
     &f::kCgmSessionStartTimeOctetToStruct,
     [](const AttValueStruct& v) {
         const AttCgmSessionStartTimeValue& t = v.value.cgmSessionStartTime;
         // Fields after the year are padded to two digits, giving for example "2024/03/07
         // 09:05:00". Time zone and DST offset appear as the stored numbers, not converted to
         // hours.
         return formatStdString("CGM Session Start Time = %d/%.2d/%.2d %.2d:%.2d:%.2d, Time Zone = %d, DST Offset = %d",
                                t.year, t.month, t.day, t.hours, t.minutes, t.seconds, t.timeZone, t.dstOffset);
     }},
};
// clang-format on

}  // namespace

std::span<const TextRow> CgmBondTextRows() { return kRows; }

}  // namespace valuetext
