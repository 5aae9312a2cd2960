// Texts of the cycling power values (the codecs' formats_cycling_power.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
constexpr int kText = kvlog::kEngine;

// Each format takes the op code first and then the operand, so the number of conversions must
// agree with the Operand column; the kNone row therefore has just one. Op code 4 with the operand
// 0x0159 gives "Op Code = 0x04,Crank Length Value = 0x0159".
constexpr OpCodeRow kControlPointRows[] = {
    {{1, 1}, 1, "Op Code = 0x%.2X,Cumulative Value = 0x%.8X", Operand::kU32},
    {{2, 2}, 1, "Op Code = 0x%.2X,Sensor Location = 0x%.2X", Operand::kU8},
    {{4, 4}, 1, "Op Code = 0x%.2X,Crank Length Value = 0x%.4X", Operand::kU16},
    {{6, 6}, 1, "Op Code = 0x%.2X,Chain Length Value = 0x%.4X", Operand::kU16},
    {{8, 8}, 1, "Op Code = 0x%.2X,Chain Weight Value = 0x%.4X", Operand::kU16},
    {{10, 10}, 1, "Op Code = 0x%.2X,Span Length Value = 0x%.4X", Operand::kU16},
    // An octet printed with four digits.
    {{12, 12}, 1, "Op Code = 0x%.2X,Cycling Power Vector Control Value = 0x%.4X", Operand::kU8},
    {{14, 14}, 1, "Op Code = 0x%.2X,Content Mask = 0x%.4X", Operand::kU16},
    {{0, 0}, 0, "Op Code = 0x%.2X", Operand::kNone},
};

// Checked at compile time, so a table that breaks the engine's rules stops the build instead of
// producing wrong text at run time.
static_assert(OpCodeRowsWellFormed(kControlPointRows));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A65, "ATT_CYCLING_POWER_FEATURE", kText, "GetCyclingPowerFeatureText", LogForm::kPlain,
     &f::kCyclingPowerFeatureOctetToStruct,
     [](const AttValueStruct& v) {
         // Padded to eight digits, so a feature value of 8 reads 0x00000008.
         return formatStdString("Cycling Power Feature = 0x%.8X", v.value.cyclingPowerFeature.feature);
     }},
    {0x2A66, "ATT_CYCLING_POWER_CONTROL_POINT", kText, "GetCyclingPowerControlPointText", LogForm::kPlain,
     &f::kCyclingPowerControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         const AttCyclingPowerControlPointValue& c = v.value.cyclingPowerControlPoint;
         // The size passed is the capacity of the member, not the number of octets received. This
         // relies on parameters being an array; with a pointer, sizeof would give the pointer's
         // size.
         return OpCodeText(kControlPointRows, c.opCode, c.parameters, sizeof c.parameters);
     }},
};
// clang-format on

}  // namespace

std::span<const TextRow> CyclingPowerTextRows() { return kRows; }

}  // namespace valuetext
