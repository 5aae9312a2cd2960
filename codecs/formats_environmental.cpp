// Value formats of the environmental sensing descriptors and scalar
// characteristics. These encoders test no octet buffer (a null one encodes
// nothing); decoders log their bare names, encoders "name()".
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// ES Trigger Setting: condition, then every octet after it as the operand.
using TS = AttEsTriggerSettingValue;
// The operand has no length of its own in the value: it is what remains after the condition, and
// operandLength records it. With three octets left, operandLength becomes 3.
constexpr FieldOp kTriggerSetting[] = {
    Field(KV_MEMBER(TS, condition)),
    Octets(offsetof(TS, operand), sizeof(TS::operand), KV_MEMBER(TS, operandLength)),
};
// A single field, whose width must match the 1 given to the decoder.
constexpr FieldOp kConfiguration[] = {Field(KV_MEMBER(AttEsConfigurationValue, triggerLogic))};
using MD = AttEsMeasurementValue;
// Six fields in value order, whose widths must add up to the 11 given to the decoder.
constexpr FieldOp kMeasurement[] = {
    Field(KV_MEMBER(MD, flags)),          Field(KV_MEMBER(MD, samplingFunction)),
    Field(KV_MEMBER(MD, measurementPeriod)), Field(KV_MEMBER(MD, updateInterval)),
    Field(KV_MEMBER(MD, application)),    Field(KV_MEMBER(MD, measurementUncertainty)),
};

// This program and the next three name a width and no member, so structs of different types can
// share them. Each struct they serve must hold its value at offset 0, and changing one of them
// changes every characteristic that uses it.
constexpr FieldOp kOctets1[] = {Field(0, 1)};
constexpr FieldOp kOctets2[] = {Field(0, 2)};
// Moves exactly three octets, so a wider member would keep its remaining octets as they were.
constexpr FieldOp kOctets3[] = {Field(0, 3)};
constexpr FieldOp kOctets4[] = {Field(0, 4)};
// Named members are used here because the second component does not start at offset 0. The two
// components fill 4 octets.
constexpr FieldOp kFlux2D[] = {
    Field(KV_MEMBER(AttEsMagneticFluxDensity2DValue, x)),
    Field(KV_MEMBER(AttEsMagneticFluxDensity2DValue, y)),
};
// The third component brings the value to 6 octets, two for each axis.
constexpr FieldOp kFlux3D[] = {
    Field(KV_MEMBER(AttEsMagneticFluxDensity3DValue, x)),
    Field(KV_MEMBER(AttEsMagneticFluxDensity3DValue, y)),
    Field(KV_MEMBER(AttEsMagneticFluxDensity3DValue, z)),
};

}  // namespace

// The # operator turns the method name into a text, and the adjacent "()" literal is joined to it
// at compile time. The closing semicolon is left to the place of use. No length is passed, since
// the octets to write follow from the program.
#define KV_ES_ENCODER(var, method, program) \
    const Converter var { #method, #method "()", #method "()", program }
// Repeats the bare method name three times. With esUVIndexToStruct, kOctets1 and 1 it yields three
// texts "esUVIndexToStruct", the one-octet program and the length 1.
#define KV_ES_DECODER(var, method, program, fixedLength) \
    const Converter var { #method, #method, #method, program, fixedLength }

KV_ES_ENCODER(kAttEsTriggerSettingToOctet, AttEsTriggerSettingToOctet, kTriggerSetting);
// The 0 reflects an operand of varying length.
KV_ES_DECODER(kEsTriggerSettingToStruct, esTriggerSettingToStruct, kTriggerSetting, 0);
KV_ES_ENCODER(kAttEsConfigurationToOctet, AttEsConfigurationToOctet, kConfiguration);
KV_ES_DECODER(kEsConfigurationToStruct, esConfigurationToStruct, kConfiguration, 1);
KV_ES_ENCODER(kAttEsMeasurementToOctet, AttEsMeasurementToOctet, kMeasurement);
KV_ES_DECODER(kEsMeasurementToStruct, esMeasurementToStruct, kMeasurement, 11);

// From here on, both directions of a characteristic share one program.
KV_ES_ENCODER(kAttEsElevationToOctet, AttEsElevationToOctet, kOctets3);
// The width appears twice, in the program and as the length. Nothing ties the two together, so
// they must be changed as a pair.
KV_ES_DECODER(kEsElevationToStruct, esElevationToStruct, kOctets3, 3);
KV_ES_ENCODER(kAttEsPressureToOctet, AttEsPressureToOctet, kOctets4);
KV_ES_DECODER(kEsPressureToStruct, esPressureToStruct, kOctets4, 4);
KV_ES_ENCODER(kAttEsTemperatureToOctet, AttEsTemperatureToOctet, kOctets2);
KV_ES_DECODER(kEsTemperatureToStruct, esTemperatureToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsHumidityToOctet, AttEsHumidityToOctet, kOctets2);
KV_ES_DECODER(kEsHumidityToStruct, esHumidityToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsTrueWindSpeedToOctet, AttEsTrueWindSpeedToOctet, kOctets2);
KV_ES_DECODER(kEsTrueWindSpeedToStruct, esTrueWindSpeedToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsTrueWindDirectionToOctet, AttEsTrueWindDirectionToOctet, kOctets2);
KV_ES_DECODER(kEsTrueWindDirectionToStruct, esTrueWindDirectionToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsApparentWindSpeedToOctet, AttEsApparentWindSpeedToOctet, kOctets2);
KV_ES_DECODER(kEsApparentWindSpeedToStruct, esApparentWindSpeedToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsApparentWindDirectionToOctet, AttEsApparentWindDirectionToOctet, kOctets2);
KV_ES_DECODER(kEsApparentWindDirectionToStruct, esApparentWindDirectionToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsGustFactorToOctet, AttEsGustFactorToOctet, kOctets1);
// A one-octet value, hence kOctets1 together with length 1.
KV_ES_DECODER(kEsGustFactorToStruct, esGustFactorToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsPollenConcentrationToOctet, AttEsPollenConcentrationToOctet, kOctets3);
KV_ES_DECODER(kEsPollenConcentrationToStruct, esPollenConcentrationToStruct, kOctets3, 3);
KV_ES_ENCODER(kAttEsUVIndexToOctet, AttEsUVIndexToOctet, kOctets1);
KV_ES_DECODER(kEsUVIndexToStruct, esUVIndexToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsIrradianceToOctet, AttEsIrradianceToOctet, kOctets2);
KV_ES_DECODER(kEsIrradianceToStruct, esIrradianceToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsRainfallToOctet, AttEsRainfallToOctet, kOctets2);
KV_ES_DECODER(kEsRainfallToStruct, esRainfallToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsWindChillToOctet, AttEsWindChillToOctet, kOctets1);
KV_ES_DECODER(kEsWindChillToStruct, esWindChillToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsHeatIndexToOctet, AttEsHeatIndexToOctet, kOctets1);
KV_ES_DECODER(kEsHeatIndexToStruct, esHeatIndexToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsDewPointToOctet, AttEsDewPointToOctet, kOctets1);
KV_ES_DECODER(kEsDewPointToStruct, esDewPointToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsTrendToOctet, AttEsTrendToOctet, kOctets1);
KV_ES_DECODER(kEsTrendToStruct, esTrendToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsBarometricPressureTrendToOctet, AttEsBarometricPressureTrendToOctet, kOctets1);
KV_ES_DECODER(kEsBarometricPressureTrendToStruct, esBarometricPressureTrendToStruct, kOctets1, 1);
KV_ES_ENCODER(kAttEsMagneticDeclinationToOctet, AttEsMagneticDeclinationToOctet, kOctets2);
KV_ES_DECODER(kEsMagnericDeclinationToStruct, esMagnericDeclinationToStruct, kOctets2, 2);
KV_ES_ENCODER(kAttEsMagneticFluxDensity2DToOctet, AttEsMagneticFluxDensity2DToOctet, kFlux2D);
// The 4 is two components of two octets; the three-component form below needs 6.
KV_ES_DECODER(kEsMagneticFluxDensity2DToStruct, esMagneticFluxDensity2DToStruct, kFlux2D, 4);
KV_ES_ENCODER(kAttEsMagneticFluxDensity3DToOctet, AttEsMagneticFluxDensity3DToOctet, kFlux3D);
KV_ES_DECODER(kEsMagneticFluxDensity3DToStruct, esMagneticFluxDensity3DToStruct, kFlux3D, 6);

}  // namespace codec::formats
