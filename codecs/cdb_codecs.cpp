// The value-codec methods of CdbInterface: thin wrappers that run the
// dispatch or a converter with the object's own queue as the error sink.
#include "codecs/att_value_struct.h"
#include "codecs/codec_dispatch.h"
#include "codecs/formats.h"
#include "runtime/db_interface.h"

namespace {

// The context arrives untyped, so the cast holds only because SinkOf stores a CdbInterface pointer
// beside this function.
void PostToQueue(void* context, const char* text) { static_cast<CdbInterface*>(context)->WriteErrorEvent(text); }

// The sink borrows the object and is built anew for each call, so it must not be kept beyond the
// object's life.
codec::ErrorSink SinkOf(CdbInterface* object) { return codec::ErrorSink{PostToQueue, object}; }

}  // namespace

int32_t CdbInterface::OctetToAttValueStruct(int32_t uuidLength, const uint8_t* uuid, uint16_t valueLength,
                                            const uint8_t* value, AttValueStruct* out) {
    return codec::DecodeValue(SinkOf(this), uuidLength, uuid, valueLength, value, out);
}

int32_t CdbInterface::AttValueStructToOctet(const AttValueStruct* in, uint8_t* octets, uint32_t* count) {
    return codec::EncodeValue(SinkOf(this), in, octets, count);
}

int32_t CdbInterface::GetValueLengthByUUID(const uint8_t* uuid, int32_t uuidLength) {
    return codec::ValueLengthByUuid(SinkOf(this), uuid, uuidLength);
}

void CdbInterface::UUIDToOctet(const AttUuid* uuid, uint8_t* octets, uint32_t* length) {
    codec::UuidToOctets(uuid, octets, length);
}

// Goes straight to the named converter: no table row is looked up by UUID, so the choice of method
// alone decides the format. The result of Decode is handed back as it is, without the mapping
// DecodeValue applies.
#define KV_CODEC_DECODER(method, converter)                                                            \
    int32_t CdbInterface::method(uint32_t valueLength, const uint8_t* value, AttValueStruct* out) {    \
        return codec::Decode(codec::formats::converter, valueLength, value, out, SinkOf(this));        \
    }
// Drops the result of Decode, so the caller gets no return value that tells a refused value from a
// stored one.
#define KV_CODEC_DECODER_VOID(method, converter)                                                       \
    void CdbInterface::method(uint32_t valueLength, const uint8_t* value, AttValueStruct* out) {       \
        codec::Decode(codec::formats::converter, valueLength, value, out, SinkOf(this));               \
    }
// The caller passes no length; the converter's own fixedLength stands in for it. The value must
// therefore hold at least that many octets, and the converter named must be one with a fixed
// length.
#define KV_CODEC_DECODER_FIXED(method, converter)                                                      \
    void CdbInterface::method(const uint8_t* value, AttValueStruct* out) {                             \
        codec::Decode(codec::formats::converter, codec::formats::converter.fixedLength, value, out,    \
                      SinkOf(this));                                                                   \
    }
// Takes the pointer before the length, the reverse of the other decoders with a length; the call
// inside puts them back in the converter's order.
#define KV_CODEC_DECODER_PTR_LEN(method, converter)                                                    \
    void CdbInterface::method(const uint8_t* value, uint32_t valueLength, AttValueStruct* out) {       \
        codec::Decode(codec::formats::converter, valueLength, value, out, SinkOf(this));               \
    }
// True only for kWritten; every other encode result becomes false.
#define KV_CODEC_ENCODER(method, converter)                                                            \
    bool CdbInterface::method(const AttValueStruct* in, uint8_t* octets, uint32_t* count) {            \
        return codec::Encode(codec::formats::converter, in, octets, count, SinkOf(this)) ==            \
               codec::EncodeResult::kWritten;                                                          \
    }
#include "codecs/codec_methods.inc"
