// The dispatch table against the catalogue of dispatched UUIDs (which have a
// decoder case, which an encoder case) and the table of fixed value lengths,
// both written out here independently of the table: every case of the
// catalogue has its converter, and no row's length differs.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "codecs/dispatch_table.h"
#include "codecs/tests/codec_test_support.h"

namespace {

struct Entry {
    uint16_t first;
    uint16_t last;
    bool decode;
    bool encode;
};

// The catalogue, family by family.
const Entry kCatalogue[] = {
    {0x2800, 0x2801, true, true}, {0x2802, 0x2802, true, false}, {0x2803, 0x2803, true, true},
    {0x2900, 0x2901, true, false}, {0x2902, 0x2904, true, true}, {0x2905, 0x2905, true, false},
    {0x2906, 0x2906, true, true}, {0x2907, 0x2907, true, false}, {0x2A00, 0x2A00, true, true},
    {0x2A01, 0x2A01, true, false}, {0x2A02, 0x2A07, true, true}, {0x2A23, 0x2A24, true, true},
    {0x2A25, 0x2A25, true, false}, {0x2A26, 0x2A28, true, true}, {0x2A29, 0x2A2A, true, false},
    {0x2A50, 0x2A50, true, false}, {0x3422, 0x3422, true, false}, {0x4509, 0x4509, true, false},
    // health
    {0x2A18, 0x2A18, true, false}, {0x2A1C, 0x2A1D, true, true}, {0x2A1E, 0x2A1E, false, true},
    {0x2A21, 0x2A21, true, true}, {0x2A35, 0x2A36, true, true}, {0x2A37, 0x2A37, true, false},
    {0x2A39, 0x2A39, true, false}, {0x2A38, 0x2A38, true, true}, {0x2A5D, 0x2A5D, true, true},
    {0x2A49, 0x2A49, true, true}, {0x2A51, 0x2A51, true, true}, {0x2A52, 0x2A52, true, false},
    {0x2AAB, 0x2AAC, true, false},
    // time, battery, alerts
    {0x2A0F, 0x2A0F, true, true}, {0x2A11, 0x2A11, true, true}, {0x2A14, 0x2A14, true, true},
    {0x2A16, 0x2A17, true, true}, {0x2A2B, 0x2A2B, true, true}, {0x2A19, 0x2A1B, true, true},
    {0x2A3A, 0x2A3B, true, true}, {0x2A3F, 0x2A41, true, true}, {0x2A44, 0x2A48, true, true},
    // scan parameters, HID
    {0x2A22, 0x2A22, true, true}, {0x2A31, 0x2A32, true, true}, {0x2A3E, 0x2A3E, true, true},
    {0x2A4A, 0x2A4F, true, true}, {0x2908, 0x2908, true, false}, {0x2A33, 0x2A33, true, false},
    // speed and cadence, pulse oximetry, CGM, bond management
    {0x2A54, 0x2A55, true, true}, {0x2A61, 0x2A62, true, true}, {0x2A5C, 0x2A5C, true, false},
    {0x2AA4, 0x2AA5, true, true}, {0x2AA8, 0x2AA8, true, true}, {0x2AA9, 0x2AAA, true, false},
    // cycling power, location and navigation, automation IO
    {0x2A63, 0x2A6B, true, true}, {0x2A56, 0x2A56, true, true}, {0x2A58, 0x2A58, true, true},
    {0x2A5A, 0x2A5A, true, true}, {0x2909, 0x290A, true, false}, {0x290E, 0x290E, true, false},
    // environmental sensing
    {0x290B, 0x290D, true, true}, {0x2A2C, 0x2A2C, true, true}, {0x2A6C, 0x2A6C, true, true},
    {0x2A6D, 0x2A6D, true, false}, {0x2A6E, 0x2A7C, true, true}, {0x2AA0, 0x2AA1, true, true},
    {0x2AA3, 0x2AA3, true, true},
    // weight scale, body composition, user data
    {0x2A9B, 0x2A9B, true, true}, {0x2A9E, 0x2A9E, true, true}, {0x2A7E, 0x2A81, true, true},
    {0x2A82, 0x2A82, true, false}, {0x2A83, 0x2A84, true, true}, {0x2A85, 0x2A85, true, false},
    {0x2A86, 0x2A9A, true, true}, {0x2AA2, 0x2AA2, true, true},
    // indoor positioning, HTTP proxy
    {0x2B00, 0x2B08, true, true}, {0x7F11, 0x7F16, true, true},
};

// Label only: both cases exist and store nothing.
const uint16_t kLabelOnly[] = {0x2A53, 0x2A5E, 0x2A5F, 0x2A60};

// Fixed value lengths (the four 32-bit features at 4).
const std::map<int, std::vector<uint16_t>> kLengths = {
    {1, {0x2909, 0x2A02, 0x2A06, 0x2A07, 0x2A16, 0x2A19, 0x2A1A, 0x2A1D, 0x2A38, 0x2A39, 0x2A3A, 0x2A3B, 0x2A3E,
         0x2A3F, 0x2A40, 0x2A41, 0x2A4C, 0x2A4E, 0x2A5D, 0x2A74, 0x2A76, 0x2A79, 0x2A7A, 0x2A7B, 0x2A7C, 0x2A80,
         0x2A81, 0x2A82, 0x2A83, 0x2A84, 0x2A88, 0x2A89, 0x2A8C, 0x2A8D, 0x2A91, 0x2A92, 0x2A93, 0x2A95, 0x2A96,
         0x2A9A, 0x2AA3}},
    {2, {0x2800, 0x2801, 0x2900, 0x2902, 0x2903, 0x2A01, 0x2A0F, 0x2A17, 0x2A1B, 0x2A21, 0x2A2C, 0x2A44, 0x2A45,
         0x2A47, 0x2A48, 0x2A49, 0x2A51, 0x2A54, 0x2A58, 0x2A5C, 0x2A6E, 0x2A6F, 0x2A70, 0x2A71, 0x2A72, 0x2A73,
         0x2A77, 0x2A78, 0x2A8E, 0x2A8F, 0x2A94, 0x2A97, 0x2A98}},
    {3, {0x2A6C, 0x2A75}},
    {4, {0x2906, 0x2A05, 0x2A14, 0x2A4A, 0x2A6D, 0x2A85, 0x2A86, 0x2A8B, 0x2A99, 0x2AA0, 0x2A65, 0x2A6A, 0x2A9B,
         0x2A9E}},
    {5, {0x2803}},
    {6, {0x2802, 0x2A03, 0x2AA1}},
    {7, {0x2904, 0x2A08, 0x2A50}},
    {8, {0x2A04, 0x2A11, 0x2A23}},
    {10, {0x2A2B}},
};

TEST(Catalogue, EveryCaseIsDispatchedToAConverter) {
    int uuids = 0;
    for (const Entry& e : kCatalogue) {
        for (uint32_t uuid = e.first; uuid <= e.last; ++uuid) {
            SCOPED_TRACE(::testing::Message() << std::hex << "0x" << uuid);
            ++uuids;
            const codec::DispatchRow* row = codec::FindDispatchRow(static_cast<uint16_t>(uuid));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ((row->cases & codec::kDecodeCase) != 0, e.decode);
            EXPECT_EQ((row->cases & codec::kEncodeCase) != 0, e.encode);
            EXPECT_EQ(row->decoder != nullptr, e.decode);
            EXPECT_EQ(row->encoder != nullptr, e.encode);
            EXPECT_EQ(row->cases & codec::kLabelOnly, 0);
        }
    }
    for (uint16_t uuid : kLabelOnly) {
        const codec::DispatchRow* row = codec::FindDispatchRow(uuid);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->cases & codec::kLabelOnly, 0);
    }
    // Every row is in the catalogue, is label only, or has only a length.
    int rowsWithCases = 0;
    for (const codec::DispatchRow& row : codec::DispatchRows()) rowsWithCases += row.cases != 0 ? 1 : 0;
    EXPECT_EQ(rowsWithCases, uuids + static_cast<int>(std::size(kLabelOnly)));
}

TEST(Catalogue, NoRowDisagreesWithTheFixedLengths) {
    std::map<uint16_t, int> expected;
    for (const auto& [length, uuids] : kLengths)
        for (uint16_t uuid : uuids) EXPECT_TRUE(expected.emplace(uuid, length).second) << uuid;
    for (const codec::DispatchRow& row : codec::DispatchRows()) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << row.uuid);
        const auto found = expected.find(row.uuid);
        EXPECT_EQ(row.fixedLength, found == expected.end() ? -1 : found->second);
    }
    for (const auto& [uuid, length] : expected) EXPECT_NE(codec::FindDispatchRow(uuid), nullptr) << uuid;
}

// A value of a row's fixed length holds everything its decoder reads, but
// for Date of Threshold Assessment (a 4-octet length, a 7-octet layout).
TEST(Catalogue, FixedLengthValuesAreReadWhole) {
    codec_test::LogRecorder log;
    for (const codec::DispatchRow& row : codec::DispatchRows()) {
        if (row.fixedLength <= 0 || row.decoder == nullptr || row.uuid == 0x2A86) continue;
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << row.uuid);
        log.Clear();
        std::vector<uint8_t> value(static_cast<std::size_t>(row.fixedLength), 0x01);
        AttValueStruct s{};
        codec::Decode(*row.decoder, value.size(), value.data(), &s, codec::ErrorSink{});
        EXPECT_EQ(log.CountLevel(4), 0) << "no short-value line";
    }
}

}  // namespace
