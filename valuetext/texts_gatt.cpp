// Texts of the GATT declarations and descriptors, the GAP and GATT service
// characteristics, Alert Level, Tx Power Level and Device Information (the
// codecs' formats_gatt.cpp).
#include <algorithm>
#include <iterator>

#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/att_results.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

using codec::formats::kConvertValueAppearance;
using codec::formats::kConvertValueCharacteristic;
using codec::formats::kConvertValueCharacteristicAggregateFormat;
using codec::formats::kConvertValueCharacteristicExtenedProperties;
using codec::formats::kConvertValueCharacteristicPresentationFormat;
using codec::formats::kConvertValueClientCharacteristicConfiguration;
using codec::formats::kConvertValueInclude;
using codec::formats::kConvertValuePreferredConectionParameters;
using codec::formats::kConvertValuePrivacyFlag;
using codec::formats::kConvertValueReconnectionAddress;
using codec::formats::kConvertValueServerCharacteristicConfiguration;
using codec::formats::kConvertValueService;
using codec::formats::kConvertValueServiceChanged;
using codec::formats::kConvertValueText;
using codec::formats::kDecodeAlertLevel;
using codec::formats::kDecodeDeviceName;
using codec::formats::kDecodeExternalReportReference;
using codec::formats::kDecodeFirmwareRevision;
using codec::formats::kDecodeHardwareRevision;
using codec::formats::kDecodeManufacturerName;
using codec::formats::kDecodeModelNumber;
using codec::formats::kDecodePnpId;
using codec::formats::kDecodeRegulatoryCertification;
using codec::formats::kDecodeSerialNumber;
using codec::formats::kDecodeSoftwareRevision;
using codec::formats::kDecodeSystemId;
using codec::formats::kDecodeTxPowerLevel;
using codec::formats::kDecodeValidRange;

// Used by the rows of this table as their log category, for declarations, descriptors and device
// information alike.
constexpr int kText = kvlog::kEngine;

using valuetext::kDeviceNameBound;

// Service kind 1 is the primary service, any other the secondary one.
std::string ServiceText(int kind, const AttUuid& uuid) {
    // Both formats take exactly one string, so the same argument fits whichever is chosen. The two
    // service rows share a codec and a function name, and the kind their lambdas pass, 1 or 2, is
    // what makes their texts differ. For a UUID text of 180F and kind 1 the result is "Primary
    // Service = 0x180F ", closing space included.
    return formatStdString(kind == 1 ? "Primary Service = 0x%s " : "Secondary Service = 0x%s ",
                           DeclarationUuidText(uuid));
}

// " Handle %d = 0x%.4X " per handle, as many as the count says and the
// member holds.
std::string AggregateFormatText(const AttAggregateFormatValue& v) {
    // std::size counts elements, where sizeof would count bytes and could let the loop run past
    // the end of the array.
    const std::size_t count = std::min<std::size_t>(v.count, std::size(v.handles));
    std::string text;
    // Twenty characters per handle are enough for an index of up to two digits: " Handle 0 =
    // 0x0003 " takes 19. This only saves reallocations; a longer entry would make the string grow
    // as usual.
    text.reserve(count * 20);
    // Indexes start at 0, and each entry has a space on both sides, so neighbours are two spaces
    // apart. Handles 3 and 6 give " Handle 0 = 0x0003  Handle 1 = 0x0006 ". The cast is there
    // because %d expects an int, not a size_t.
    for (std::size_t i = 0; i < count; ++i)
        text += formatStdString(" Handle %d = 0x%.4X ", static_cast<int>(i), v.handles[i]);
    // Empty when the count is zero; no placeholder text is put in its place.
    return text;
}

// Both bounds with the size of one, octets last first; the size is at most
// a bound's capacity.
std::string ValidRangeText(const AttValidRangeValue& v) {
    // The stated length is that of one bound, not of the whole value, and the same clamped size
    // serves both arrays. Without the limit, a large length would read past the lower and the
    // upper bound.
    const int size = static_cast<int>(std::min<std::size_t>(v.halfLength, AttValidRangeValue::kBoundOctets));
    std::string text = "Valid Range:\nMin = 0x";
    // The bounds are numbers stored lowest octet first. With a size of 2, a lower bound of 0A 00
    // reads as 000A and an upper bound of 64 00 as 0064. Octets of the arrays beyond the size are
    // not printed.
    text += BytesToHexStringReversed(size, v.lower, false);
    text += "\nMax = 0x";
    text += BytesToHexStringReversed(size, v.upper, false);
    return text;
}

// A 16-bit UUID as a number, any other form as its 16 octets in stored order.
std::string ExternalReportReferenceText(const AttUuid& uuid) {
    // The format tag must be tested before a UUID member is read, since it tells which of them was
    // filled. A 16-bit UUID prints as a number, for example 0x2A4D.
    if (uuid.format == kUuidFormat16) return formatStdString("External Report Reference = 0x%.4X", uuid.gatt_uuid16.uuid16);
    // Not reversed, unlike most multi-octet values in this table, so the first stored octet is the
    // first one printed. Someone comparing this text with a UUID in its usual written form has to
    // allow for the stored order.
    return "External Report Reference = 0x" + BytesToHexString(16, uuid.gatt_uuid128.uuid128, false);
}

std::string SystemIdText(const AttSystemIdValue& v) {
    // The identifier is split into five manufacturer octets and three organization octets, eight
    // in all, each part in its own array. Both are printed in stored order, so manufacturer octets
    // 01 02 03 04 05 start with 01. The counts are fixed and must not exceed the two arrays.
    return "Manufacture ID = 0x" + BytesToHexString(5, v.manufacturerIdentifier, false) +
           ",Organization ID = 0x" + BytesToHexString(3, v.organizationallyUniqueIdentifier, false);
}

// clang-format off
constexpr TextRow kRows[] = {
    {0x2800, "ATT_PRIMARY_SERVICE", kText, "GetServiceText", LogForm::kPlain, &kConvertValueService,
     [](const AttValueStruct& v) { return ServiceText(1, v.value.service.uuid); }},
    {0x2801, "ATT_SECONDARY_SERVICE", kText, "GetServiceText", LogForm::kPlain, &kConvertValueService,
     [](const AttValueStruct& v) { return ServiceText(2, v.value.service.uuid); }},
    {0x2802, "ATT_INCLUDE", kText, "GetIncludeText", LogForm::kPlain, &kConvertValueInclude,
     [](const AttValueStruct& v) {
         const AttIncludeValue& i = v.value.include;
         // The UUID is passed as ready text because its length depends on its form, while the two
         // handles are numbers padded to four digits. The closing space belongs to the text, as in
         // the service and characteristic declarations.
         return formatStdString("Included Service Attribute handle = 0x%.4X,End Group Handle = 0x%.4X,Service UUID = 0x%s ",
                                i.includedServiceHandle, i.endGroupHandle, DeclarationUuidText(i.uuid));
     }},
    {0x2803, "ATT_CHARACTERISTIC", kText, "GetCharacteristicText", LogForm::kPlain, &kConvertValueCharacteristic,
     [](const AttValueStruct& v) {
         const AttCharacteristicValue& c = v.value.characteristic;
         // Properties is a bit mask and stays one: 0x12 means that the bits 0x10 and 0x02 are set,
         // with no names added. With value handle 3 the text begins "Properties = 0x12,Handle =
         // 0x0003,UUID = 0x".
         return formatStdString("Properties = 0x%.2X,Handle = 0x%.4X,UUID = 0x%s ", c.properties, c.valueHandle,
                                DeclarationUuidText(c.type));
     }},
    {0x2900, "ATT_CHARACTERISTIC_EXTENDED_PROPERTIES", kText, "GetCharacteristicExtendedPropertiesText", LogForm::kPlain,
     &kConvertValueCharacteristicExtenedProperties,
     [](const AttValueStruct& v) { return formatStdString("Properties = 0x%.4X", v.value.extendedProperties.properties); }},
    {0x2901, "ATT_CHARACTERISTIC_USER_DESCRIPTION", kText, "GetDescriptionText", LogForm::kPlain, &kConvertValueText,
     [](const AttValueStruct& v) { return formatStdString("User Description = %s", Bounded(v.value.userDescription.text)); }},
    {0x2902, "ATT_CLIENT_CHARACTERISTIC_CONFIGURATION", kText, "GetClientCharacteristicConfigurationText", LogForm::kPlain,
     &kConvertValueClientCharacteristicConfiguration,
     [](const AttValueStruct& v) { return formatStdString("Properties = 0x%.4X", v.value.clientConfiguration.configuration); }},
    {0x2903, "ATT_SERVER_CHARACTERISTIC_CONFIGURATION", kText, "GetServerCharacteristicConfigurationText", LogForm::kPlain,
     &kConvertValueServerCharacteristicConfiguration,
     [](const AttValueStruct& v) { return formatStdString("Properties = 0x%.4X", v.value.serverConfiguration.configuration); }},
    {0x2904, "ATT_CHARACTERISTIC_PRESENTATION_FORMAT", kText, "GetCharFormatText", LogForm::kPlain,
     &kConvertValueCharacteristicPresentationFormat,
     [](const AttValueStruct& v) {
         // Here f is just a local name for the value. This file imports its codecs one by one and
         // has no namespace alias f, so a codec cannot be reached through it.
         const AttPresentationFormatValue& f = v.value.presentationFormat;
         // The exponent is the one field printed in decimal, so a negative power of ten reads
         // naturally, as in "Exponent = -2". It is only reported; the descriptor doesn't contain
         // the number that it scales.
         return formatStdString("Format = 0x%.2X,Exponent = %d,Uint = 0x%.4X,Namespace = 0x%.2X,Description = 0x%.4X",
                                f.format, f.exponent, f.unit, f.nameSpace, f.description);
     }},
    {0x2905, "ATT_CHARACTERISTIC_AGGREGATE_FORMAT", kText, "GetAggregateCharFormatText", LogForm::kPlain,
     &kConvertValueCharacteristicAggregateFormat,
     [](const AttValueStruct& v) { return AggregateFormatText(v.value.aggregateFormat); }},
    {0x2906, "ATT_VALID_RANGE", kText, "GetValidRangeText", LogForm::kPlain, &kDecodeValidRange,
     [](const AttValueStruct& v) { return ValidRangeText(v.value.validRange); }},
    {0x2907, "ATT_EXTERNAL_REPORT_REFERENCE", kText, "GetExternalReportReferenceText", LogForm::kPlain,
     &kDecodeExternalReportReference,
     [](const AttValueStruct& v) { return ExternalReportReferenceText(v.value.externalReportReference.uuid); }},

    {0x2A00, "ATT_DEVICE_NAME", kText, "GetDeviceNameText", LogForm::kPlain, &kDecodeDeviceName,
     [](const AttValueStruct& v) {
         // The limit for the name is given explicitly as kDeviceNameBound, while the other strings
         // of this table hand only their array to Bounded. A change to the name's limit therefore
         // belongs in that constant.
         return formatStdString("Device Name = %s", BoundedText(v.value.deviceName.name, kDeviceNameBound));
     }},
    {0x2A01, "ATT_APPEARANCE", kText, "GetAppearanceText", LogForm::kPlain, &kConvertValueAppearance,
     [](const AttValueStruct& v) { return formatStdString("Appearance = 0x%.4X", v.value.appearance.category); }},
    {0x2A02, "ATT_PRIVACY_FLAG", kText, "GetPrivacyFlagText", LogForm::kPlain, &kConvertValuePrivacyFlag,
     [](const AttValueStruct& v) { return formatStdString("Privacy Flag = 0x%.2X", v.value.privacyFlag.flag); }},
    {0x2A03, "ATT_RECONNECTION_ADDRESS", kText, "GetReconnectAddrText", LogForm::kPlain, &kConvertValueReconnectionAddress,
     [](const AttValueStruct& v) {
         // Reversed so that the six octets read from the highest down, the way a device address is
         // normally written.
         return "Reconnection Address = 0x" + BytesToHexStringReversed(6, v.value.reconnectionAddress.address, false);
     }},
    {0x2A04, "ATT_PERIPHERAL_PREFERRED_CONNECTION_PARAMETERS", kText, "GetPrefConParText", LogForm::kPlain,
     &kConvertValuePreferredConectionParameters,
     [](const AttValueStruct& v) {
         const AttPreferredConnectionParametersValue& p = v.value.preferredConnectionParameters;
         // These are the stored counts, not milliseconds. A connection interval of 24 stands for
         // 30 ms in Bluetooth's 1.25 ms units but prints as 24, and the supervision timeout is
         // likewise the bare multiplier. The two adjacent literals join into one format, so the
         // four conversions have to match the four arguments in order.
         return formatStdString("Minimum Connection Interval = %d,Maximum Connection Interval = %d,Slave Latency = %d,"
                                "Supervision Timeout = %d",
                                p.minimumConnectionInterval, p.maximumConnectionInterval, p.slaveLatency,
                                p.supervisionTimeoutMultiplier);
     }},
    {0x2A05, "ATT_SERVICE_CHANGED", kText, "GetServiceChangedText", LogForm::kPlain, &kConvertValueServiceChanged,
     [](const AttValueStruct& v) {
         // The pair marks a range of handles. Start 1 with end 65535 prints as 0x0001 and 0xFFFF
         // and covers every valid handle.
         return formatStdString("Start Handle = 0x%.4X,End Handle = 0x%.4X", v.value.serviceChanged.startHandle,
                                v.value.serviceChanged.endHandle);
     }},
    {0x2A06, "ATT_ALERT_LEVEL", kText, "GetAlertLevelText", LogForm::kPlain, &kDecodeAlertLevel,
     [](const AttValueStruct& v) { return formatStdString("Alert Level = 0x%.2X", v.value.alertLevel.level); }},
    {0x2A07, "ATT_TX_POWER_LEVEL", kText, "GetTxPowerLevelText", LogForm::kPlain, &kDecodeTxPowerLevel,
     [](const AttValueStruct& v) { return formatStdString("Tx Power Level = %ddbm", v.value.txPowerLevel.level); }},

    {0x2A23, "ATT_SYSTEM_ID", kText, "GetSystemIDText", LogForm::kPlain, &kDecodeSystemId,
     [](const AttValueStruct& v) { return SystemIdText(v.value.systemId); }},
    {0x2A24, "ATT_MODEL_NUMBER", kText, "GetModelNumberText", LogForm::kPlain, &kDecodeModelNumber,
     [](const AttValueStruct& v) { return formatStdString("Model Number = '%s'", Bounded(v.value.modelNumber.text)); }},
    {0x2A25, "ATT_SERIAL_NUMBER", kText, "GetSerialNumberText", LogForm::kPlain, &kDecodeSerialNumber,
     [](const AttValueStruct& v) { return formatStdString("Serial Number = '%s'", Bounded(v.value.serialNumber.text)); }},
    {0x2A26, "ATT_FIRMWARE_REVISION", kText, "GetFirmwareRevisionText", LogForm::kPlain, &kDecodeFirmwareRevision,
     [](const AttValueStruct& v) {
         // The quotes show where the string begins and ends, so an empty revision appears as ''
         // and trailing spaces can be seen. The model, serial number, other revision and
         // manufacturer texts do the same.
         return formatStdString("Firmware Revision = '%s'", Bounded(v.value.firmwareRevision.text));
     }},
    {0x2A27, "ATT_HARDWARE_REVISION", kText, "GetHardwareRevisionText", LogForm::kPlain, &kDecodeHardwareRevision,
     [](const AttValueStruct& v) {
         return formatStdString("Hardware Revision = '%s'", Bounded(v.value.hardwareRevision.text));
     }},
    {0x2A28, "ATT_SOFTWARE_REVISION", kText, "GetSoftwareRevisionText", LogForm::kPlain, &kDecodeSoftwareRevision,
     [](const AttValueStruct& v) {
         return formatStdString("Software Revision = '%s'", Bounded(v.value.softwareRevision.text));
     }},
    {0x2A29, "ATT_MANUFACTURER_NAME", kText, "GetManufacturerNameText", LogForm::kPlain, &kDecodeManufacturerName,
     [](const AttValueStruct& v) {
         return formatStdString("Manufacture Name = '%s'", Bounded(v.value.manufacturerName.text));
     }},
    {0x2A2A, "ATT_IEEE_11073_20601_REGULATORY_CERTIFICATION_DATA_LIST", kText,
     "GetIeee11073_20601RegulatoryCertificationDataListText", LogForm::kPlain, &kDecodeRegulatoryCertification,
     [](const AttValueStruct& v) {
         // The count is fixed at four octets, whatever length was received, and they are printed
         // in stored order. The text is thus a short view of the value, not a decoded list.
         return "IEEE 11073-20601 Regulatory Certification Data List = 0x" +
                BytesToHexString(4, v.value.regulatoryCertificationDataList.octets, false);
     }},
    {0x2A50, "ATT_PNP_ID", kText, "GetPnpIdText", LogForm::kPlain, &kDecodePnpId,
     [](const AttValueStruct& v) {
         const AttPnpIdValue& p = v.value.pnpId;
         // The source is printed beside the vendor ID because the same number can mean different
         // vendors under different sources. The version stays hexadecimal since its digits are the
         // version: 0x0213 reads as 2.1.3, while decimal output would hide that.
         return formatStdString("Vendor ID Source = 0x%.2X,Vendor ID = 0x%.4X,Product ID = 0x%.4X,Product Version = 0x%.4X",
                                p.vendorIdSource, p.vendorId, p.productId, p.productVersion);
     }},
};
// clang-format on

}  // namespace

// Gives access to the file-local table. The rows are static, so the span can be kept, and its
// length follows the array when rows are added.
std::span<const TextRow> GattTextRows() { return kRows; }

}  // namespace valuetext
