// Texts of the environmental sensing descriptors and values (the codecs'
// formats_environmental.cpp). Their labels are logged in the database
// category.
#include <algorithm>

#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// The category for the table's rows. The detail line written inside EsTriggerSettingText doesn't
// use it and goes to the engine category instead.
constexpr int kDatabase = kvlog::kDatabase;

// "Condition = 0x%.2X " and, with an operand, "Operand = 0x" and its octets
// last first (as many as the length says and the member holds).
std::string EsTriggerSettingText(const AttEsTriggerSettingValue& v) {
    // The closing space separates this part from "Operand" and stays in the text when there is no
    // operand: condition 3 alone gives "Condition = 0x03 ".
    std::string text = formatStdString("Condition = 0x%.2X ", v.condition);
    // The length comes from the decoded value and may be larger than the array, so it is cut to
    // the array's size before any octet is read. The explicit template argument brings both
    // numbers to one type, which std::min needs.
    const std::size_t length = std::min<std::size_t>(v.operandLength, sizeof v.operand);
    // Testing the stated length gives the same answer as testing the clamped one, since the
    // array's size is not zero. With a length of zero neither the log line nor the operand part is
    // produced.
    if (v.operandLength > 0) {
        // Building this text has a side effect: a detail line that comes before any log output of
        // the finished text. It reports the length as stated, before clamping, so it can be larger
        // than the number of octets printed below.
        LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
            kvlog::kEngine, kvlog::kDetail, "GetEsTriggerSettingText, operand len = %d", v.operandLength);
        // The clamped length is used here, never the stated one, and being bounded by the array it
        // loses nothing in the cast to int. Octets 10 27 with length 2 print with 27 first, which
        // reads as 0x2710, or 10000.
        text += "Operand = 0x" + BytesToHexStringReversed(static_cast<int>(length), v.operand, false);
    }
    return text;
}

// clang-format off
constexpr TextRow kRows[] = {
    {0x290B, "ATT_ES_CONFIGURATION", kDatabase, "GetEsConfigurationText", LogForm::kPlain, &f::kEsConfigurationToStruct,
     [](const AttValueStruct& v) { return formatStdString("Trigger Logic = 0x%.2X", v.value.esConfiguration.triggerLogic); }},
    {0x290C, "ATT_ES_MEASUREMENT_DESCRIPTOR", kDatabase, "GetEsMeasurementText", LogForm::kPlain, &f::kEsMeasurementToStruct,
     [](const AttValueStruct& v) {
         // Both fields are printed as raw codes and not translated into names. Flags 0 with
         // sampling function 2 gives "Flags = 0x0000, Sampling Function = 0x02".
         return formatStdString("Flags = 0x%.4X, Sampling Function = 0x%.2X", v.value.esMeasurement.flags,
                                v.value.esMeasurement.samplingFunction);
     }},
    {0x290D, "ATT_ES_TRIGGER_SETTING", kDatabase, "GetEsTriggerSettingText", LogForm::kPlain, &f::kEsTriggerSettingToStruct,
     [](const AttValueStruct& v) { return EsTriggerSettingText(v.value.esTriggerSetting); }},
    {0x2A2C, "ATT_ES_MAGNETIC_DECLINATION", kDatabase, "GetEsMagneticDeclinationText", LogForm::kPlain,
     &f::kEsMagnericDeclinationToStruct,
     [](const AttValueStruct& v) { return formatStdString("Magnetic Declination = 0x%.4X", v.value.esMagneticDeclination.value); }},
    {0x2A6C, "ATT_ES_ELEVATION", kDatabase, "GetEsElevationText", LogForm::kPlain, &f::kEsElevationToStruct,
     [](const AttValueStruct& v) { return "Elevation = 0x" + BytesToHexStringReversed(3, v.value.esElevation.value, false); }},
    {0x2A6D, "ATT_ES_PRESSURE", kDatabase, "GetEsPressureText", LogForm::kPlain, &f::kEsPressureToStruct,
     [](const AttValueStruct& v) { return formatStdString("Pressure = 0x%.8X", v.value.esPressure.value); }},
    {0x2A6E, "ATT_ES_TEMPERATURE", kDatabase, "GetEsTemperatureText", LogForm::kPlain, &f::kEsTemperatureToStruct,
     [](const AttValueStruct& v) { return formatStdString("Temperature = 0x%.4X", v.value.esTemperature.value); }},
    {0x2A6F, "ATT_ES_HUMIDITY", kDatabase, "GetEsHumidityText", LogForm::kPlain, &f::kEsHumidityToStruct,
     [](const AttValueStruct& v) { return formatStdString("Humidity = 0x%.4X", v.value.esHumidity.value); }},
    {0x2A70, "ATT_ES_TRUE_WIND_SPEED", kDatabase, "GetEsTrueWindSpeedText", LogForm::kPlain, &f::kEsTrueWindSpeedToStruct,
     [](const AttValueStruct& v) { return formatStdString("True Wind Speed = 0x%.4X", v.value.esTrueWindSpeed.value); }},
    {0x2A71, "ATT_ES_TRUE_WIND_DIRECTION", kDatabase, "GetEsTrueWindDirectionText", LogForm::kPlain,
     &f::kEsTrueWindDirectionToStruct,
     [](const AttValueStruct& v) { return formatStdString("True Wind Direction = 0x%.4X", v.value.esTrueWindDirection.value); }},
    {0x2A72, "ATT_ES_APPARENT_WIND_SPEED", kDatabase, "GetEsApparentWindSpeedText", LogForm::kPlain,
     &f::kEsApparentWindSpeedToStruct,
     [](const AttValueStruct& v) { return formatStdString("Apparent Wind Speed = 0x%.4X", v.value.esApparentWindSpeed.value); }},
    {0x2A73, "ATT_ES_APPARENT_WIND_DIRECTION", kDatabase, "GetEsApparentWindDirectionText", LogForm::kPlain,
     &f::kEsApparentWindDirectionToStruct,
     [](const AttValueStruct& v) {
         // Like the other hexadecimal values of this table, this is the stored number without unit
         // or scaling: 18000 prints as 0x4650. A reader of the log has to apply the
         // characteristic's resolution to it.
         return formatStdString("Apparent Wind Direction = 0x%.4X", v.value.esApparentWindDirection.value);
     }},
    {0x2A74, "ATT_ES_GUST_FACTOR", kDatabase, "GetEsGustFactorText", LogForm::kPlain, &f::kEsGustFactorToStruct,
     [](const AttValueStruct& v) { return formatStdString("Gust Factor = 0x%.2X", v.value.esGustFactor.value); }},
    {0x2A75, "ATT_ES_POLLEN_CONCENTRATION", kDatabase, "GetEsPollenConcentrationText", LogForm::kPlain,
     &f::kEsPollenConcentrationToStruct,
     [](const AttValueStruct& v) {
         // A 24-bit number has no integer type of its own and is held as three octets, so it goes
         // through the octet helper instead of a %X conversion. Stored as 39 30 00 it prints from
         // the highest octet down, 00 30 39, which is 12345. The elevation row works the same way.
         return "Pollen Concentration = 0x" + BytesToHexStringReversed(3, v.value.esPollenConcentration.value, false);
     }},
    {0x2A76, "ATT_UV_INDEX", kDatabase, "GetEsUVIndexText", LogForm::kPlain, &f::kEsUVIndexToStruct,
     [](const AttValueStruct& v) { return formatStdString("UV Index = 0x%.2X", v.value.esUvIndex.value); }},
    {0x2A77, "ATT_ES_IRRADIANCE", kDatabase, "GetEsIrradianceText", LogForm::kPlain, &f::kEsIrradianceToStruct,
     [](const AttValueStruct& v) { return formatStdString("Irradiance = 0x%.4X", v.value.esIrradiance.value); }},
    {0x2A78, "ATT_ES_RAINFALL", kDatabase, "GetEsRainfallText", LogForm::kPlain, &f::kEsRainfallToStruct,
     [](const AttValueStruct& v) { return formatStdString("Rainfall = 0x%.4X", v.value.esRainfall.value); }},
    {0x2A79, "ATT_ES_WIND_CHILL", kDatabase, "GetEsWindChillText", LogForm::kPlain, &f::kEsWindChillToStruct,
     [](const AttValueStruct& v) { return formatStdString("Wind Chill = 0x%.2X", v.value.esWindChill.value); }},
    {0x2A7A, "ATT_ES_HEAT_INDEX", kDatabase, "GetEsHeatIndexText", LogForm::kPlain, &f::kEsHeatIndexToStruct,
     [](const AttValueStruct& v) { return formatStdString("Heat Index = 0x%.2X", v.value.esHeatIndex.value); }},
    {0x2A7B, "ATT_ES_DEW_POINT", kDatabase, "GetEsDewPointText", LogForm::kPlain, &f::kEsDewPointToStruct,
     [](const AttValueStruct& v) { return formatStdString("Dew Point = 0x%.2X", v.value.esDewPoint.value); }},
    {0x2A7C, "ATT_ES_TREND", kDatabase, "GetEsTrendText", LogForm::kPlain, &f::kEsTrendToStruct,
     [](const AttValueStruct& v) { return formatStdString("Trend = 0x%.2X", v.value.esTrend.value); }},
    {0x2AA0, "ATT_ES_MAGNETIC_FLUX_DENSITY_2D", kDatabase, "GetEsMagneticFluxDensity2DText", LogForm::kPlain,
     &f::kEsMagneticFluxDensity2DToStruct,
     [](const AttValueStruct& v) {
         // The two spaces before "Y-Axis" are part of the text, so anything that compares or
         // searches these lines has to match them. X 0x10 and Y 0x20 give "X-Axis = 0x0010,
         // Y-Axis = 0x0020" after the title.
         return formatStdString("Magnetic Flux Density 2D, X-Axis = 0x%.4X,  Y-Axis = 0x%.4X",
                                v.value.esMagneticFluxDensity2D.x, v.value.esMagneticFluxDensity2D.y);
     }},
    {0x2AA1, "ATT_ES_MAGNETIC_FLUX_DENSITY_3D", kDatabase, "GetEsMagneticFluxDensity3DText", LogForm::kPlain,
     &f::kEsMagneticFluxDensity3DToStruct,
     [](const AttValueStruct& v) {
         const AttEsMagneticFluxDensity3DValue& m = v.value.esMagneticFluxDensity3D;
         // The arguments are matched to the axis labels by position alone, so they must stay in
         // the order x, y, z. A swapped pair would still compile and would print under the wrong
         // label.
         return formatStdString("Magnetic Flux Density 3D, X-Axis = 0x%.4X,  Y-Axis = 0x%.4X,  Z-Axis = 0x%.4X", m.x, m.y,
                                m.z);
     }},
    {0x2AA3, "ATT_ES_BAROMETRIC_PRESSURE_TREND", kDatabase, "GetEsBarometricPressureTrendText", LogForm::kPlain,
     &f::kEsBarometricPressureTrendToStruct,
     [](const AttValueStruct& v) {
         // The trend is a code, not a quantity, and is left as its number: a stored 1 prints as
         // 0x01.
         return formatStdString("Barometric Pressure Trend = 0x%.2X", v.value.esBarometricPressureTrend.value);
     }},
};
// clang-format on

}  // namespace

// The table itself has internal linkage, which is why each of these files can call its own table
// kRows. This function is the way to reach it from outside, and the span it returns stays valid
// because the array is static.
std::span<const TextRow> EnvironmentalTextRows() { return kRows; }

}  // namespace valuetext
