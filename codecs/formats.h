// The converters of every value format, one constant per direction. The
// dispatch table (dispatch_table.cpp) and the named CdbInterface methods
// (codec_methods.inc) refer to them; each family's file defines its own.
//
// Adding a family:
//  1. members/<family>.h: one plain struct per layout (fields in value order,
//     static_asserts where widths are fixed); add the members to
//     AttValueUnion in att_value_struct.h.
//  2. formats_<family>.cpp: constexpr FieldOp programs (codec_engine.h) and one
//     Converter per direction, declared below. Symmetric formats share one
//     program; a Hook covers what the ops cannot say.
//  3. dispatch_table.cpp: fill the family's rows (decoder, encoder).
//  4. codec_methods.inc: one line per named converter method; that line also
//     declares its converter here (converters used only inside the dispatch
//     are declared by hand below).
//  5. tests: golden rows from the format's own byte examples.
#pragma once

#include "codecs/codec_engine.h"

namespace codec::formats {

// ---- GATT declarations and descriptors, GAP/GATT, Device Information
//      (formats_gatt.cpp) ----
// Decoders with methods of their own.
extern const Converter kConvertValueService;
extern const Converter kConvertValueInclude;
extern const Converter kConvertValueCharacteristic;
extern const Converter kConvertValueCharacteristicExtenedProperties;
extern const Converter kConvertValueText;
extern const Converter kConvertValueClientCharacteristicConfiguration;
extern const Converter kConvertValueServerCharacteristicConfiguration;
extern const Converter kConvertValueCharacteristicPresentationFormat;
extern const Converter kConvertValueCharacteristicAggregateFormat;
extern const Converter kConvertValueAppearance;
extern const Converter kConvertValuePrivacyFlag;
extern const Converter kConvertValueReconnectionAddress;
extern const Converter kConvertValuePreferredConectionParameters;
extern const Converter kConvertValueServiceChanged;
extern const Converter kConvertValueOctetString;
// Decoders inside the dispatch.
extern const Converter kDecodeValidRange;
extern const Converter kDecodeExternalReportReference;
extern const Converter kDecodeDeviceName;
extern const Converter kDecodeAlertLevel;
extern const Converter kDecodeTxPowerLevel;
extern const Converter kDecodeSystemId;
extern const Converter kDecodeModelNumber;
extern const Converter kDecodeSerialNumber;
extern const Converter kDecodeFirmwareRevision;
extern const Converter kDecodeHardwareRevision;
extern const Converter kDecodeSoftwareRevision;
extern const Converter kDecodeManufacturerName;
extern const Converter kDecodeRegulatoryCertification;
extern const Converter kDecodePnpId;
extern const Converter kDecodePlaceholder;
// Encoders inside the dispatch.
extern const Converter kEncodeService;
extern const Converter kEncodeCharacteristic;
extern const Converter kEncodeConfiguration;
extern const Converter kEncodePresentationFormat;
extern const Converter kEncodeValidRange;
extern const Converter kEncodeDeviceName;
extern const Converter kEncodeOneOctet;
extern const Converter kEncodeReconnectionAddress;
extern const Converter kEncodePreferredConnectionParameters;
extern const Converter kEncodeServiceChanged;
extern const Converter kEncodeSystemId;
extern const Converter kEncodeText;

// ---- User data (formats_user_data.cpp) ----
extern const Converter kDecodeDateOfBirth;

// ---- Health measurements (formats_health.cpp): conversions inside the dispatch ----
extern const Converter kDecodeWholeValue;      // the whole value from the member's start
extern const Converter kDecodeSensorLocation;  // one octet
extern const Converter kDecodeFeature16;       // 16-bit feature bits
extern const Converter kEncodeIntermediateTemperature;
extern const Converter kEncodeSixteenBits;

// ---- Every converter with a named method of its own, one per line of
//      codec_methods.inc (the families' formats_<family>.cpp define them) ----
#define KV_CODEC_DECLARE(method, converter) extern const Converter converter;
#define KV_CODEC_DECODER(method, converter) KV_CODEC_DECLARE(method, converter)
#define KV_CODEC_DECODER_VOID(method, converter) KV_CODEC_DECLARE(method, converter)
#define KV_CODEC_DECODER_FIXED(method, converter) KV_CODEC_DECLARE(method, converter)
#define KV_CODEC_DECODER_PTR_LEN(method, converter) KV_CODEC_DECLARE(method, converter)
#define KV_CODEC_ENCODER(method, converter) KV_CODEC_DECLARE(method, converter)
#include "codecs/codec_methods.inc"
#undef KV_CODEC_DECODER
#undef KV_CODEC_DECODER_VOID
#undef KV_CODEC_DECODER_FIXED
#undef KV_CODEC_DECODER_PTR_LEN
#undef KV_CODEC_ENCODER
#undef KV_CODEC_DECLARE

}  // namespace codec::formats
