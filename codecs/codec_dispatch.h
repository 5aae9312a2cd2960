// The codec dispatch: the decoder and encoder dispatchers, the fixed value
// lengths, the service names and UUIDToOctet, written against an ErrorSink so
// that CdbInterface (codec_methods.inc) and tools can share them.
//
// THREAD-SAFETY: no state; errors go to the sink given.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/att_value_struct.h"
#include "codecs/codec_engine.h"

namespace codec {

// Decoder dispatch results.
inline constexpr int32_t kDecodeDone = 0;
inline constexpr int32_t kDecodeBadUuidLength = 1;
inline constexpr int32_t kDecodeLengthRefused = 3;
inline constexpr int32_t kDecodeNullPointer = 4;

// Encoder dispatch results. kEncodeNothing: no octet was encoded and the
// count is as it was (no case for the UUID, a 128-bit or other UUID form, a
// null pointer, or a value that does not fit in 512 octets).
inline constexpr int32_t kEncodeDone = 1;
inline constexpr int32_t kEncodeNothing = 0;
inline constexpr int32_t kEncodeException = -1;

// Decodes valueLength octets at value by the UUID (uuidLength 2 or 16,
// little-endian) into out. Results above.
int32_t DecodeValue(const ErrorSink& sink, int32_t uuidLength, const uint8_t* uuid, uint16_t valueLength,
                    const uint8_t* value, AttValueStruct* out);

// Encodes in by its UUID into octets (room for 512) and sets or adds to *count.
int32_t EncodeValue(const ErrorSink& sink, const AttValueStruct* in, uint8_t* octets, uint32_t* count);

// The fixed value length of a 16-bit UUID, or -1 (none, a 128-bit UUID, a
// wrong UUID length, a null pointer).
int32_t ValueLengthByUuid(const ErrorSink& sink, const uint8_t* uuid, int32_t uuidLength);

// The 16 octets of a 128-bit UUID (length 16), else the 2 octets of the 16-bit
// view (length 2). The length is assigned.
void UuidToOctets(const AttUuid* uuid, uint8_t* octets, uint32_t* length);

}  // namespace codec

// The name of a service UUID, or "Unknown".
std::string GetServiceNameByUuid(uint16_t serviceUuid);
