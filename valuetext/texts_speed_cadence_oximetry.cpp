// Texts of the running and cycling speed and cadence and the pulse oximetry
// values (the codecs' formats_speed_cadence_oximetry.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded running and cycling speed and cadence and pulse oximetry values into log texts.
// Feature words are printed as plain hex, the SC control point is formatted through a table of op
// codes, and the pulse oximetry features get an optional part for each flag. The text for the
// pulse oximetry configuration is a separate function outside the table. All formatters depend
// only on the value passed in.
constexpr int kText = kvlog::kEngine;

// Here the cumulative value is one 32-bit operand, so a single %.8X is enough. Just op codes 1 and
// 3 have a format with an operand; the closing row shows the op code by itself.
constexpr OpCodeRow kScControlPointRows[] = {
    {{1, 1}, 1, "Op Code = 0x%.2X,Cumulative Value = 0x%.8X", Operand::kU32},
    {{3, 3}, 1, "Op Code = 0x%.2X,Sensor Location = 0x%.2X", Operand::kU8},
    {{0, 0}, 0, "Op Code = 0x%.2X", Operand::kNone},
};

using PO = AttPulseOximetryFeaturesValue;
// The four optional fields in flag order. The two status fields are printed with four digits and
// the two mode fields with two. Each label carries its own leading comma and space, so no
// separator is needed between parts.
constexpr FlagRow kPulseOximetryFlags[] = {
    {0x01, ", Measurement Status Support = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.4X", v.value.pulseOximetryFeatures.measurementStatusSupport); }},
    {0x02, ", Device and Sensor Status Support = ", nullptr,
     [](const AttValueStruct& v) {
         return formatStdString("0x%.4X", v.value.pulseOximetryFeatures.deviceAndSensorStatusSupport);
     }},
    {0x04, ", Spot-Check operating mode Support = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.pulseOximetryFeatures.spotCheckModeSupport); }},
    {0x08, ", Continuous Measurement mode Support = ", nullptr,
     [](const AttValueStruct& v) { return formatStdString("0x%.2X", v.value.pulseOximetryFeatures.continuousModeSupport); }},
};

// Both tables are checked at compile time, before the rows below use them.
static_assert(OpCodeRowsWellFormed(kScControlPointRows));
// Keep new flags in bit order, or this stops the build.
static_assert(FlagBitsInOrder(kPulseOximetryFlags));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A54, "ATT_RSC_FEATURE", kText, "GetRscFeaturesText", LogForm::kPlain, &f::kRscFeatureOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("RSC Features = 0x%.4X", v.value.rscFeature.features); }},
    {0x2A55, "ATT_SC_CONTROL_POINT", kText, "GetScControlPointText", LogForm::kPlain, &f::kScControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         const AttScControlPointValue& c = v.value.scControlPoint;
         // The op code picks the format and the parameter octets supply its operand. The size
         // passed is that of the whole member, whatever number of octets was received.
         return OpCodeText(kScControlPointRows, c.opCode, c.parameters, sizeof c.parameters);
     }},
    {0x2A5C, "ATT_CSC_FEATURE", kText, "GetCscFeaturesText", LogForm::kPlain, &f::kRscFeatureOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("CSC Features = 0x%.4X", v.value.cscFeature.features); }},
    {0x2A61, "ATT_PULSE_OXIMETRY_FEATURES", kText, "GetPulseOximetryFeaturesText", LogForm::kPlain,
     &f::kPulseOximetryFeaturesOctetToStruct,
     [](const AttValueStruct& v) {
         const PO& p = v.value.pulseOximetryFeatures;
         // Flags and configuration support are printed in every case; the rest depends on the
         // flags. With flags 0x05 the measurement status (0x01) and spot-check (0x04) parts are
         // the ones selected.
         std::string text = formatStdString("Flags = 0x%.2X, Configuration Support = 0x%.2X", p.flags, p.configurationSupport);
         AppendFlagTexts(kPulseOximetryFlags, p.flags, v, &text);
         return text;
     }},
    {0x2A62, "ATT_PULSE_OXIMETRY_CONTROL_POINT", kText, "GetPoxControlPointText", LogForm::kInOut,
     &f::kPoxControlPointOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Op Code = 0x%.2X", v.value.pulseOximetryControlPoint.opCode); }},
};
// clang-format on

}  // namespace

// Has no row in kRows and stands outside the unnamed namespace, so other units can call it
// directly. The value must already hold a decoded pulseOximetryConfiguration.
std::string PulseOximetryConfigurationText(const AttValueStruct& v) {
    return formatStdString("Current Operating Mode = 0x%.2X", v.value.pulseOximetryConfiguration.currentOperatingMode);
}

// No copy is made; the table lives as long as the program.
std::span<const TextRow> SpeedCadenceOximetryTextRows() { return kRows; }

}  // namespace valuetext
