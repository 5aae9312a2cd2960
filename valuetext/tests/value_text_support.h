// Test helpers of the value texts: a fixture over the host library's capture
// (no log files), decoding through the real codec dispatch, and golden rows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "codecs/codec_log.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "runtime/db_interface.h"
#include "valuetext/att_trace_formatter.h"

namespace valuetext_test {

using Octets = std::vector<uint8_t>;

inline void DropCodecLine(void*, int, int, const std::string&) {}

// \n, \t and other control characters written out, so a failed comparison
// shows where two texts differ.
inline std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            static const char* digits = "0123456789ABCDEF";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline Octets Seq(uint8_t first, std::size_t n) {
    Octets v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}
inline Octets TextOctets(const char* text) { return Octets(text, text + std::strlen(text)); }
inline Octets Join(Octets a, const Octets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A decoded value that gives back its Device Name text.
struct Decoded {
    AttValueStruct value{};
    int32_t result = 0;
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { ReleaseAttValueStruct(&value); }
};

// Decodes octets by a 16-bit UUID through the codec dispatch into a
// value-initialised structure.
inline void Decode(uint16_t uuid, const Octets& octets, Decoded& out) {
    const uint8_t type[2] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
    const uint8_t none = 0;
    out.result = CdbInterface::GetInstance("valuetext-tests")
                     ->OctetToAttValueStruct(2, type, static_cast<uint16_t>(octets.size()),
                                             octets.empty() ? &none : octets.data(), &out.value);
}

// Capture on and emptied, no log files; codec lines dropped.
class ValueTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        codec::SetLogObserver(&DropCodecLine, nullptr);
    }
    void TearDown() override { common::test::Reset(); }

    AttTraceFormatter* formatter = AttTraceFormatter::GetInstance("valuetext-tests");

    std::string TextOf(const AttValueStruct& value) {
        std::string text;
        formatter->AttValueToText(&value, &text);
        return text;
    }
    std::string TextOf(uint16_t uuid, const Octets& octets) {
        Decoded decoded;
        Decode(uuid, octets, decoded);
        return TextOf(decoded.value);
    }
    // The captured lines of the text category, as "level text".
    static std::vector<std::string> TextLines() {
        std::vector<std::string> lines;
        for (const common::test::LogLine& line : common::test::LogLines())
            if (line.category == kvlog::kEngine) lines.push_back(std::to_string(line.level) + " " + line.text);
        return lines;
    }
};

// One golden row: octets decoded through the dispatch (or a value built by
// hand where octets cannot give the case) and the exact text.
struct Golden {
    const char* name;
    uint16_t uuid;
    Octets octets;
    std::string expected;
    std::function<void(AttValueStruct&)> build = nullptr;  // replaces the decoding
};

// Every row's text through AttValueToText.
inline void ExpectGoldens(AttTraceFormatter* formatter, const std::vector<Golden>& rows) {
    for (const Golden& row : rows) {
        SCOPED_TRACE(row.name);
        Decoded decoded;
        if (row.build) {
            decoded.value.format = kUuidFormat16;
            decoded.value.gatt_uuid16.uuid16 = row.uuid;
            row.build(decoded.value);
        } else {
            Decode(row.uuid, row.octets, decoded);
        }
        std::string text;
        formatter->AttValueToText(&decoded.value, &text);
        EXPECT_EQ(Escaped(text), Escaped(row.expected));
    }
}

}  // namespace valuetext_test
