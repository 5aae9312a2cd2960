// Every dispatched UUID with values of every short length and a few long
// ones, each ending at an inaccessible page, decoded into a structure that
// also ends at one: no read past the value, no write past the member; then
// every encoder from a member full of 0xFF (largest counts, no zero octet in
// any text) into 512 octets that end at an inaccessible page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/codec_dispatch.h"
#include "codecs/dispatch_table.h"
#include "codecs/tests/codec_test_support.h"

namespace {

using namespace codec;

// The highest union octet a converter may touch (the whole union for hooks).
std::size_t Extent(const Converter* converter) {
    std::size_t extent = 0;
    ForEachOp(
        converter->program,
        [](void* context, const FieldOp& op) {
            auto& e = *static_cast<std::size_t*>(context);
            std::size_t end = op.off + op.width;
            if (op.kind == OpKind::kFieldZx) end = op.off + op.arg;
            if (op.kind == OpKind::kOctets) end = std::max<std::size_t>(end, op.countOff + op.countWidth);
            if (op.kind == OpKind::kHook) end = kValueUnionOctets;
            e = std::max(e, end);
        },
        &extent);
    return extent;
}

std::vector<std::size_t> Lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 511u, 512u, 513u, 1024u, 1025u, 2049u, 65535u}) lengths.push_back(n);
    return lengths;
}

// The decoders that check the value length, with the lengths they accept;
// every other case returns 0 whatever the length.
int32_t ExpectedResult(uint16_t uuid, std::size_t n) {
    switch (uuid) {
        case 0x2800:
        case 0x2801: return n == 2 || n == 16 ? kDecodeDone : kDecodeLengthRefused;
        case 0x2803: return n == 5 || n == 19 ? kDecodeDone : kDecodeLengthRefused;
        case 0x2A03: return n == 6 ? kDecodeDone : kDecodeLengthRefused;
        case 0x2A04: return n == 8 ? kDecodeDone : kDecodeLengthRefused;
        default: return kDecodeDone;
    }
}

std::vector<uint16_t> DecodedUuids() {
    std::vector<uint16_t> uuids;
    for (const DispatchRow& row : DispatchRows()) uuids.push_back(row.uuid);
    uuids.push_back(0xFFFF);  // no case: the octet form
    return uuids;
}

TEST(BoundsSweep, DecodersStayInsideTheValueAndTheMember) {
    codec_test::QuietLog quiet;
    codec_test::EventRecorder events;
    constexpr uint8_t kSentinel = 0xA7;
    for (uint16_t uuidValue : DecodedUuids()) {
        const DispatchRow* row = FindDispatchRow(uuidValue);
        const Converter* decoder = row != nullptr && (row->cases & kDecodeCase) ? row->decoder : nullptr;
        const bool octetForm = row == nullptr || !(row->cases & kDecodeCase);
        const std::size_t extent = octetForm ? sizeof(AttOctetStringValue) : decoder ? Extent(decoder) : 0;
        const uint8_t uuid[2] = {static_cast<uint8_t>(uuidValue), static_cast<uint8_t>(uuidValue >> 8)};
        for (std::size_t n : Lengths()) {
            SCOPED_TRACE(::testing::Message() << std::hex << "uuid 0x" << uuidValue << std::dec << " n " << n);
            codec_test::GuardedBuffer value(n);
            for (std::size_t i = 0; i < n; ++i) value.data()[i] = static_cast<uint8_t>(0x31 + i % 7);
            codec_test::GuardedBuffer place(sizeof(AttValueStruct));
            std::memset(place.data(), kSentinel, sizeof(AttValueStruct));
            auto* s = reinterpret_cast<AttValueStruct*>(place.data());
            const int32_t result = DecodeValue(events.Sink(), 2, uuid, static_cast<uint16_t>(n),
                                               n == 0 ? uuid : value.data(), s);
            EXPECT_EQ(result, ExpectedResult(uuidValue, n));
            for (std::size_t i = extent; i < kValueUnionOctets; ++i) {
                if (s->value.octets[i] != kSentinel) {
                    ADD_FAILURE() << "octet " << i << " beyond the member (" << extent << ") changed";
                    break;
                }
            }
            ReleaseAttValueStruct(s);
        }
    }
    EXPECT_TRUE(events.texts.empty());
}

TEST(BoundsSweep, EncodersStayInside512Octets) {
    codec_test::QuietLog quiet;
    codec_test::EventRecorder events;
    codec_test::GuardedBuffer longName(600);
    std::memset(longName.data(), 0xFF, 600);
    for (const DispatchRow& row : DispatchRows()) {
        if (!(row.cases & kEncodeCase)) continue;
        SCOPED_TRACE(::testing::Message() << std::hex << "uuid 0x" << row.uuid);
        AttValueStruct s;
        std::memset(&s, 0xFF, sizeof s);
        s.format = kUuidFormat16;
        s.gatt_uuid16.uuid16 = row.uuid;
        if (row.uuid == 0x2A00) s.value.deviceName.name = reinterpret_cast<char*>(longName.data());
        codec_test::GuardedBuffer out(kMaxValueOctets);
        uint32_t count = 0;
        const int32_t result = EncodeValue(events.Sink(), &s, out.data(), &count);
        EXPECT_TRUE(result == kEncodeDone || result == kEncodeNothing);
        EXPECT_LE(count, kMaxValueOctets);
    }
}

}  // namespace
