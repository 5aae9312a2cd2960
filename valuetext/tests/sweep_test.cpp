// Every 16-bit type of the declaration, characteristic and HTTP proxy ranges
// and a 128-bit type, with values of a few lengths that end at an
// inaccessible page, decoded into a structure that also ends at one: the
// text never reads outside either and is never empty (but for an Aggregate
// Format without handles, whose text is empty).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "platform/common/common_test.h"
#include "runtime/db_interface.h"
#include "valuetext/att_trace_formatter.h"

namespace {

std::vector<uint16_t> SweptTypes() {
    std::vector<uint16_t> types;
    for (uint32_t uuid = 0x2800; uuid <= 0x2BFF; ++uuid) types.push_back(static_cast<uint16_t>(uuid));
    for (uint32_t uuid = 0x7F00; uuid <= 0x7FFF; ++uuid) types.push_back(static_cast<uint16_t>(uuid));
    types.push_back(0x3422);
    types.push_back(0x4509);
    return types;
}

void SweepOne(AttTraceFormatter* formatter, int32_t uuidLength, const uint8_t* uuid, uint16_t type, std::size_t n) {
    codec_test::GuardedBuffer value(n == 0 ? 1 : n);
    for (std::size_t i = 0; i < n; ++i) value.data()[i] = static_cast<uint8_t>(0x41 + i % 23);
    const uint8_t* octets = n == 0 ? value.data() + 1 : value.data();  // zero octets right at the page
    codec_test::GuardedBuffer place(sizeof(AttValueStruct));
    std::memset(place.data(), 0, sizeof(AttValueStruct));
    auto* decoded = new (place.data()) AttValueStruct{};
    CdbInterface::GetInstance("valuetext-sweep")
        ->OctetToAttValueStruct(uuidLength, uuid, static_cast<uint16_t>(n), octets, decoded);
    std::string text;
    formatter->AttValueToText(decoded, &text);
    const bool emptyAggregate = uuidLength == 2 && type == 0x2905 && n < 2;
    if (emptyAggregate)
        EXPECT_TRUE(text.empty());
    else
        EXPECT_FALSE(text.empty());
    ReleaseAttValueStruct(decoded);
}

TEST(ValueTextSweep, EveryTypeAndLengthStaysInBoundsAndGivesAText) {
    common::test::Reset();
    common::test::SetCapture(false);
    codec_test::QuietLog quiet;
    AttTraceFormatter* formatter = AttTraceFormatter::GetInstance("valuetext-sweep");
    for (uint16_t type : SweptTypes()) {
        const uint8_t uuid[2] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
        for (std::size_t n : {0u, 1u, 7u, 512u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << "uuid 0x" << type << std::dec << " n " << n);
            SweepOne(formatter, 2, uuid, type, n);
        }
    }
    const uint8_t uuid128[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                 0x00, 0x10, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00};
    for (std::size_t n : {0u, 1u, 7u, 512u}) {
        SCOPED_TRACE(::testing::Message() << "128-bit n " << n);
        SweepOne(formatter, 16, uuid128, 0, n);
    }
    common::test::Reset();
}

}  // namespace
