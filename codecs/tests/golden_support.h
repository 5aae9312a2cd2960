// The golden-case harness of the family format tests: octets are decoded
// through the decoder dispatch into a sentinel-filled structure, the fields
// checked, then the member is encoded again through the encoder dispatch
// (count starting at 0) and compared with the expected octets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "codecs/codec_dispatch.h"
#include "codecs/tests/codec_test_support.h"
#include "runtime/db_interface.h"

namespace codec_golden {

using Octets = std::vector<uint8_t>;
inline constexpr uint8_t kSentinel = 0xCC;

struct Golden {
    const char* name;
    uint16_t uuid;
    Octets value;
    std::function<void(const AttValueStruct&)> check;
    std::optional<Octets> encoded;  // nullopt: the encoder dispatch encodes nothing
    std::function<void(AttValueStruct&)> before = nullptr;
};

// True when octets [from, to) of the union still hold the sentinel.
inline bool Untouched(const AttValueStruct& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s.value.octets[i] != kSentinel) return false;
    return true;
}

inline Octets Seq(uint8_t first, std::size_t n) {
    Octets v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

inline AttValueStruct Named(uint16_t uuid) {
    AttValueStruct s;
    std::memset(&s, kSentinel, sizeof s);
    s.format = kUuidFormat16;
    s.gatt_uuid16.uuid16 = uuid;
    return s;
}

inline std::string EncodeThroughDispatch(CdbInterface* db, const AttValueStruct& s, int32_t* result = nullptr) {
    uint8_t out[codec::kMaxValueOctets];
    uint32_t count = 0;
    const int32_t r = db->AttValueStructToOctet(&s, out, &count);
    if (result != nullptr) *result = r;
    return codec_test::Hex(out, count);
}

inline void RunGolden(CdbInterface* db, const std::vector<Golden>& cases) {
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        AttValueStruct s = Named(0);
        if (c.before) c.before(s);
        const uint8_t uuid[2] = {static_cast<uint8_t>(c.uuid), static_cast<uint8_t>(c.uuid >> 8)};
        const uint8_t dummy = 0;
        EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, static_cast<uint16_t>(c.value.size()),
                                            c.value.empty() ? &dummy : c.value.data(), &s),
                  codec::kDecodeDone);
        EXPECT_EQ(s.gatt_uuid16.uuid16, c.uuid);
        c.check(s);
        int32_t result = 0;
        const std::string encoded = EncodeThroughDispatch(db, s, &result);
        if (c.encoded) {
            EXPECT_EQ(result, codec::kEncodeDone);
            EXPECT_EQ(encoded, codec_test::Hex(*c.encoded));
        } else {
            EXPECT_EQ(result, codec::kEncodeNothing);
        }
    }
    db_event* event = nullptr;
    EXPECT_FALSE(db->Read(&event)) << "the golden cases post no error events";
}

// A fixture with its own queue and a log recorder.
class FamilyTest : public ::testing::Test {
protected:
    CdbInterface* db = CdbInterface::GetInstance(std::string("codecs-") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                                                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    codec_test::LogRecorder log;

    std::vector<std::string> DrainEvents() {
        std::vector<std::string> texts;
        db_event* event = nullptr;
        while (db->Read(&event)) {
            texts.emplace_back(event->error.text);
            ReleaseDbEvent(event);
        }
        return texts;
    }
};

}  // namespace codec_golden
