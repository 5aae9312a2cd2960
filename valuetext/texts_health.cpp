// Texts of the health measurement values: temperature type, measurement
// interval, heart rate, blood pressure, glucose, the CGM run time and
// specific ops, the sensor locations (the codecs' formats_health.cpp).
#include <algorithm>

#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// The log category of the rows below, including the two blood pressure rows that share one text
// function.
constexpr int kText = kvlog::kEngine;

std::string RecordAccessControlPointText(const AttRecordAccessControlPointValue& v) {
    // Op code and operator are printed in every case; only the operand part depends on the length.
    // Op code 1 with operator 1 and no operand ends after "Operator = 0x01".
    std::string text = formatStdString("Record Access Control Point Opcode = 0x%.2X, Operator = 0x%.2X", v.opCode,
                                       v.operatorCode);
    // The length field may claim more than the operand holds.
    const std::size_t length = std::min<std::size_t>(v.operandLength, AttRecordAccessControlPointValue::kOperandOctets);
    // With a length of zero the whole ", Operand" part is left out. The octets are printed in
    // stored order, because their layout depends on the operator and they are not one number to be
    // reversed.
    if (length > 0) text += ", Operand = 0x" + BytesToHexString(static_cast<int>(length), v.operand, false);
    return text;
}

// Reads two octets, at and at + 1, without a bounds check, so the caller must make sure that both
// lie inside the operand.
uint16_t U16At(const uint8_t* operand, std::size_t at) {
    // The lower octet comes first: 2C 01 gives 0x012C, or 300. The octets are promoted to int for
    // the shift, and the cast brings the result back to 16 bits.
    return static_cast<uint16_t>(operand[at] | (operand[at + 1] << 8));
}

// Calibration: operand offsets count from the first octet after the op code.
std::string CalibrationText(uint8_t opCode, const uint8_t* operand) {
    // The operand is laid out as concentration in octets 0 and 1, time in 2 and 3, type and
    // location in 4, next calibration in 5 and 6, record number in 7 and 8, and status in 9. The
    // function gets no length, so it needs ten readable octets. The concentration is a 16-bit
    // SFLOAT and is converted before printing; the two times are plain decimal numbers.
    return formatStdString(
        "Specific Ops Control Point Opcode = 0x%.2X,Glucose Concentration of Calibration = %.1f,Calibration Time = "
        "%d,Calibration Type-Sample Location = 0x%.2X,Next Calibration Time = %d,Calibration Data Record Number = "
        "0x%.4X,Calibration Status = 0x%.2X",
        opCode, SfloatToFloat(operand), U16At(operand, 2), operand[4], U16At(operand, 5),
        U16At(operand, 7), operand[9]);
}

// The pair in a row names two op codes rather than a closed range: 4 and 6 share the calibration
// row, while 5 has its own row right after it. The calibration row has a null format because
// CalibrationText builds its whole text, having more fields than the single operand the other rows
// print. Op code 1 with interval 5 ends in "Opcode = 0x01,Communication Interval = 5".
constexpr OpCodeRow kSpecificOpsRows[] = {
    {{1, 3}, 2, "Specific Ops Control Point Opcode = 0x%.2X,Communication Interval = %d", Operand::kU8},
    {{4, 6}, 2, nullptr, Operand::kCustom, CalibrationText},
    {{5, 5}, 1, "Specific Ops Control Point Opcode = 0x%.2X,Calibration Data Record Number= 0x%.4X", Operand::kU16},
    {{7, 9}, 2, "Specific Ops Control Point Opcode = 0x%.2X,Patient High Alert Level = %d", Operand::kU16},
    {{10, 12}, 2, "Specific Ops Control Point Opcode = 0x%.2X,Patient Low Alert Level = %d", Operand::kU16},
    {{0, 0}, 0, "Specific Ops Control Point Opcode = 0x%.2X", Operand::kNone},
};

// Makes a malformed op code table a compile error, so a mistake in a new row shows up before the
// program runs.
static_assert(OpCodeRowsWellFormed(kSpecificOpsRows));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A1D, "ATT_TEMPERATURE_TYPE", kText, "GetTemperatureTypeText", LogForm::kPlain, &f::kDecodeWholeValue,
     [](const AttValueStruct& v) { return formatStdString("Temperature Type = 0x%.2X", v.value.temperatureType.type); }},
    {0x2A21, "ATT_MEASUREMENT_INTERVAL", kText, "GetMeasurementIntervalText", LogForm::kPlain, &f::kDecodeWholeValue,
     [](const AttValueStruct& v) {
         return formatStdString("Measurement Interval = '%d'", v.value.measurementInterval.interval);
     }},
    {0x2A35, "ATT_TYPE_BLOOD_PRESSURE_SERVICE_MEASUREMENT", kText, "GetBloodPressureMeasurementText", LogForm::kPlain,
     &f::kConvertValueBloodPressureMeasure, BloodPressureText},
    {0x2A36, "ATT_INTERMEDIATE_CUFF_PRESSURE", kText, "GetBloodPressureMeasurementText", LogForm::kPlain,
     &f::kConvertValueIntermediateCuffPressure, BloodPressureText},
    {0x2A38, "ATT_BODY_SENSOR_LOCATION", kText, "GetBodySensorLocationText", LogForm::kPlain, &f::kDecodeWholeValue,
     [](const AttValueStruct& v) {
         return formatStdString("Body Sensor Location Value = 0x%.2X", v.value.bodySensorLocation.location);
     }},
    {0x2A39, "ATT_HEART_RATE_CONTROL_POINT", kText, "GetHRCtrlPointText", LogForm::kPlain, &f::kDecodeWholeValue,
     [](const AttValueStruct& v) {
         return formatStdString("Heart Rate Control Point value = '%d'", v.value.heartRateControlPoint.value);
     }},
    {0x2A49, "ATT_BLOOD_PRESSURE_FEATURE", kText, "GetBloodPressureFeatureText", LogForm::kPlain, &f::kDecodeFeature16,
     [](const AttValueStruct& v) {
         // A bit mask, printed unexplained: bits 0 and 2 set give 0x0005.
         return formatStdString("Blood Pressure Feature = 0x%.4X", v.value.bloodPressureFeature.feature);
     }},
    {0x2A51, "ATT_GLUCOSE_FEATURE", kText, "GetGlucoseFeatureText", LogForm::kPlain, &f::kDecodeFeature16,
     [](const AttValueStruct& v) { return formatStdString("Glucose Feature = 0x%.4X", v.value.glucoseFeature.feature); }},
    {0x2A52, "ATT_RECORD_ACCESS_CONTROL_POINT", kText, "GetRecordAccessControlPointText", LogForm::kPlain,
     &f::kConvertValueRecordAccessControlPoint,
     [](const AttValueStruct& v) { return RecordAccessControlPointText(v.value.recordAccessControlPoint); }},
    {0x2A5D, "ATT_SENSOR_LOCATION", kText, "GetSensorLocationText", LogForm::kPlain, &f::kDecodeSensorLocation,
     [](const AttValueStruct& v) {
         return formatStdString("Sensor Location Value = 0x%.2X", v.value.sensorLocation.location);
     }},
    {0x2AAB, "ATT_CGM_SESSION_RUN_TIME", kText, "GetSessionRunTimeText", LogForm::kPlain, &f::kConvertValueSessionRunTime,
     [](const AttValueStruct& v) {
         // Hexadecimal although it is a duration: a run time of 168 prints as 0x00A8.
         return formatStdString("Session Run Time = 0x%.4X", v.value.cgmSessionRunTime.runTime);
     }},
    {0x2AAC, "ATT_CGM_SPECIFIC_OPS_CONTROL_POINT", kText, "GetSpecificOpsControlPointText", LogForm::kPlain,
     &f::kConvertValueSpecificOpsControlPoint,
     [](const AttValueStruct& v) {
         const AttCgmSpecificOpsControlPointValue& ops = v.value.cgmSpecificOpsControlPoint;
         // The size is the capacity of the operand array and not the received length.
         // CalibrationText reads up to octet 9, so this array must not become shorter than ten
         // octets.
         return OpCodeText(kSpecificOpsRows, ops.opCode, ops.operand, sizeof ops.operand);
     }},
};
// clang-format on

}  // namespace

// The flags and the first compound value, its four octets printed as the
// float they are held in.
std::string BloodPressureText(const AttValueStruct& v) {
    // Both blood pressure rows point here without a lambda, and this reads
    // bloodPressureMeasurement for both, so the cuff pressure codec has to fill that same member.
    // The table names the function before this definition, so its declaration must come from a
    // header. %f prints six decimals: 120 appears as 120.000000.
    return formatStdString("Flags = 0x%.2X,Blood Pressure = %f", v.value.bloodPressureMeasurement.flags,
                           v.value.bloodPressureMeasurement.pressure);
}

// The table stays private to this file and is handed out as a view of static rows, with no copy
// and no lifetime for the caller to manage.
std::span<const TextRow> HealthTextRows() { return kRows; }

}  // namespace valuetext
