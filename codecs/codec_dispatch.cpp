/*
 * Converts attribute values between octets and AttValueStruct by looking up the 16-bit UUID in a
 * dispatch table and running the converter its row names. DecodeValue fills the header from the
 * UUID and falls back to the octet-string form when no decode case applies. EncodeValue picks its
 * converter from that header and has no such fallback. ValueLengthByUuid reads fixed lengths from
 * the same table, so a change to a row can affect all three.
 */
#include "codecs/codec_dispatch.h"

#include <cstring>

#include "codecs/codec_log.h"
#include "codecs/dispatch_table.h"
#include "codecs/formats.h"
#include "platform/common/log_handler.h"

namespace codec {
namespace {

constexpr int kDb = kvlog::kDatabase;

constexpr const char* kDecodeExit = "OctetToAttValueStruct()";
constexpr const char* kEncodeName = "AttValueStructToOctet()";
constexpr const char* kNullEncodeLog =
    "DatabaseHelper: AttValueStructToOctet. Struct value pointer or octet pointer is NULL.";
constexpr const char* kNullEncodeEvent = "AttValueStructToOctet. Struct value pointer or octet pointer is NULL.";
constexpr const char* kExceptionLog = "DatabaseHelper: AttValueStructToOctet. Please make sure UUID match the struct type.";

// DecodeValue ignores this result, so a value that takes the fallback is reported as kDecodeDone.
int32_t StoreOctetForm(const ErrorSink& sink, uint16_t valueLength, const uint8_t* value, AttValueStruct* out) {
    return Decode(formats::kConvertValueOctetString, valueLength, value, out, sink);
}

int32_t EncodeCases(const ErrorSink& sink, const AttValueStruct* in, uint8_t* octets, uint32_t* count) {
    // A structure decoded from a 16-octet UUID carries the 128-bit format and so stops here, with
    // octets and count untouched.
    if (in->format != kUuidFormat16) return kEncodeNothing;
    const DispatchRow* row = FindDispatchRow(in->gatt_uuid16.uuid16);
    // A row may exist without an encode case, so finding the row is not enough; the case bit
    // decides.
    if (row == nullptr || (row->cases & kEncodeCase) == 0) {
        Log(kDb, kvlog::kDetail, "default");
        return kEncodeNothing;
    }
    if (row->encodeLabel != nullptr) Log(kDb, kvlog::kDetail, "%s", row->encodeLabel);
    // An encode case may have no encoder: its label, if any, is logged, nothing is written, and
    // the caller sees the same result as for an unknown UUID.
    if (row->encoder == nullptr) return kEncodeNothing;
    return Encode(*row->encoder, in, octets, count, sink) == EncodeResult::kWritten ? kEncodeDone : kEncodeNothing;
}

}  // namespace

// Needs value and out, but not uuid. A UUID of 2 octets selects a table row, one of 16 goes to the
// octet form, and any other length is refused.
int32_t DecodeValue(const ErrorSink& sink, int32_t uuidLength, const uint8_t* uuid, uint16_t valueLength,
                    const uint8_t* value, AttValueStruct* out) {
    Log(kDb, kvlog::kEntry, "OctetToAttValueStruct(v_length = %d)", static_cast<int>(valueLength));
    // Only a Device Name decode below leaves the structure owning a text.
    SetAttValueOwnsText(out, false);
    if (value == nullptr) {
        Log(kDb, kvlog::kError, "p_u8value = NULL");
        Log(kDb, kvlog::kExit, kDecodeExit);
        return kDecodeNullPointer;
    }
    if (out == nullptr) {
        Log(kDb, kvlog::kError, "p_value = NULL");
        Log(kDb, kvlog::kExit, kDecodeExit);
        return kDecodeNullPointer;
    }
    // A missing UUID is not an error: the value is still stored in octet form, and this function
    // leaves the header's format as the caller had it.
    if (uuid == nullptr) {
        Log(kDb, kvlog::kDetail, "p_type = NULL");
        Log(kDb, kvlog::kExit, kDecodeExit);
        StoreOctetForm(sink, valueLength, value, out);
        return kDecodeDone;
    }
    // The header names a 16-bit UUID before the length is looked at; its two
    // octets are read only when the UUID has them.
    out->format = kUuidFormat16;
    // Low octet first: 19 2A gives 0x2A19. With fewer than two octets the field keeps its earlier
    // value.
    if (uuidLength >= 2) out->gatt_uuid16.uuid16 = static_cast<uint16_t>(uuid[0] | (uuid[1] << 8));
    if (uuidLength != 2 && uuidLength != 16) {
        Log(kDb, kvlog::kEntry, "OctetToAttValueStruct Error! it is not 16 nor 128 bits UUID.");
        Log(kDb, kvlog::kExit, kDecodeExit);
        // The header now names a UUID: its value must not be what an earlier
        // decode of a reused structure left (a text pointer read as another
        // member's octets, say).
        std::memset(&out->value, 0, sizeof out->value);
        return kDecodeBadUuidLength;
    }
    if (uuidLength == 16) {
        Log(kDb, kvlog::kEntry, "OctetToAttValueStruct 128 bits UUID only return as octet value string! size=%d",
            static_cast<int>(valueLength));
        out->format = kUuidFormat128;
        // The UUID views share storage, so this copy overwrites the two octets stored above
        // through the 16-bit view.
        std::memcpy(out->gatt_uuid128.uuid128, uuid, 16);
        Log(kDb, kvlog::kExit, kDecodeExit);
        StoreOctetForm(sink, valueLength, value, out);
        return kDecodeDone;
    }
    const uint16_t key = out->gatt_uuid16.uuid16;
    const DispatchRow* row = FindDispatchRow(key);
    // A row without a decode case is treated like a missing row, and the value is kept as plain
    // octets.
    if (row == nullptr || (row->cases & kDecodeCase) == 0) {
        Log(kDb, kvlog::kDetail, "default");
        Log(kDb, kvlog::kExit, kDecodeExit);
        Log(kDb, kvlog::kDetail, "*((ATT_Uuid16BitPtr)p_type) = %.4X", static_cast<unsigned>(key));
        StoreOctetForm(sink, valueLength, value, out);
        return kDecodeDone;
    }
    if (row->decodeLabel != nullptr) Log(row->decodeCategory, kvlog::kDetail, "%s", row->decodeLabel);
    int32_t result = kDecodeDone;
    // A decode case without a decoder leaves the value as it was and still counts as done.
    if (row->decoder != nullptr) result = Decode(*row->decoder, valueLength, value, out, sink);
    Log(kDb, kvlog::kExit, kDecodeExit);
    // Only a refusal by the converter reaches the caller; its other results all become
    // kDecodeDone.
    return result == kDecodeRefused ? kDecodeLengthRefused : kDecodeDone;
}

int32_t EncodeValue(const ErrorSink& sink, const AttValueStruct* in, uint8_t* octets, uint32_t* count) {
    Log(kDb, kvlog::kEntry, kEncodeName);
    // All three pointers are checked before the encoder runs, and a null one is both logged and
    // posted to the sink.
    if (in == nullptr || octets == nullptr || count == nullptr) {
        Log(kDb, kvlog::kError, kNullEncodeLog);
        sink.Post(kNullEncodeEvent);
        return kEncodeNothing;
    }
    int32_t result;
    // Turns an exception from the lookup or the converter into a return code, so callers need no
    // handler for encoding failures.
    try {
        result = EncodeCases(sink, in, octets, count);
    } catch (...) {
        Log(kDb, kvlog::kError, kExceptionLog);
        Log(kDb, kvlog::kExit, kEncodeName);
        return kEncodeException;
    }
    Log(kDb, kvlog::kExit, kEncodeName);
    return result;
}

// Returns -1 whenever no fixed length is known. A 16-octet UUID gives -1 without an error, while a
// null pointer or another size is also posted to the sink.
int32_t ValueLengthByUuid(const ErrorSink& sink, const uint8_t* uuid, int32_t uuidLength) {
    Log(kDb, kvlog::kEntry, "GetValueLengthByUUID()");
    if (uuid == nullptr) {
        Log(kDb, kvlog::kError, "CdbInterface::GetValueLengthByUUID(), pUUID is NULL.");
        sink.Post("GetValueLengthByUUID(), pUUID is NULL.");
        return -1;
    }
    int32_t length = -1;
    if (uuidLength == 2) {
        const DispatchRow* row = FindDispatchRow(static_cast<uint16_t>(uuid[0] | (uuid[1] << 8)));
        // A negative fixedLength marks a row without a fixed length; zero is a real length and is
        // returned.
        if (row != nullptr && row->fixedLength >= 0)
            length = row->fixedLength;
        else
            Log(kDb, kvlog::kDetail, "default");
    } else if (uuidLength != 16) {
        Log(kDb, kvlog::kError, "CdbInterface::GetValueLengthByUUID(), UUID size passed in is not correct.");
        sink.Post("GetValueLengthByUUID(), UUID size passed in is not correct.");
    }
    Log(kDb, kvlog::kExit, "GetValueLengthByUUID()");
    return length;
}

void UuidToOctets(const AttUuid* uuid, uint8_t* octets, uint32_t* length) {
    Log(kDb, kvlog::kEntry, "UUIDToOctet()");
    // octets needs room for 16 in the 128-bit format and for 2 otherwise. None of the pointers may
    // be null.
    if (uuid->format == kUuidFormat128) {
        std::memcpy(octets, uuid->gatt_uuid128.uuid128, 16);
        *length = 16;
    } else {
        // Low octet first, the order DecodeValue reads: 0x2A19 becomes 19 2A.
        octets[0] = static_cast<uint8_t>(uuid->gatt_uuid16.uuid16);
        octets[1] = static_cast<uint8_t>(uuid->gatt_uuid16.uuid16 >> 8);
        *length = 2;
    }
    Log(kDb, kvlog::kExit, "UUIDToOctet()");
}

}  // namespace codec

std::string GetServiceNameByUuid(uint16_t serviceUuid) {
    struct Name {
        uint16_t uuid;
        const char* name;
    };
    // Searched from the front entry by entry, so the order is free, but of two entries with the
    // same UUID only the first would be found.
    static constexpr Name kNames[] = {
        {0x1800, "GAP"},
        {0x1801, "GATT"},
        {0x1802, "Immediate Alert"},
        {0x1803, "Link Loss"},
        {0x1804, "Tx Power"},
        {0x1805, "Current Time"},
        {0x1806, "Reference Time Update"},
        {0x1807, "Next DST Change"},
        {0x1809, "Health Thermometer"},
        {0x180A, "Device Information"},
        {0x180B, "Network Availability"},
        {0x180C, "Watchdog"},
        {0x180E, "Phone Alert Status"},
        {0x180F, "Battery"},
        {0x1811, "Alert Notification"},
        {0x1812, "LE Human Interface Device"},
        {0x1813, "Scan Parameters"},
        {0x1814, "Runners Speed and Cadence"},
        {0x1815, "Automation IO"},
        {0x1817, "Pulse Oximeter"},
        {0x1818, "Cycling Power"},
        {0x181A, "Environmental Sensing"},
        {0x181B, "Body Composition"},
        {0x181C, "User Data"},
        {0x181D, "Weight Scale"},
        {0x181E, "Bond Management"},
        {0x18FF, "Indoor Positioning"},
        {0x7F10, "HTTP Proxy"},
    };
    codec::Log(kvlog::kDatabase, kvlog::kEntry, "GetServiceNameByUuid(ServiceUuid=%.4X)",
               static_cast<unsigned>(serviceUuid));
    // Logged ahead of the search so that both returns below are covered.
    codec::Log(kvlog::kDatabase, kvlog::kExit, "GetServiceNameByUuid()");
    for (const Name& entry : kNames)
        if (entry.uuid == serviceUuid) return entry.name;
    // A UUID absent from the table, such as 0x1816, gets this text, so the result is never empty.
    return "Unknown";
}
