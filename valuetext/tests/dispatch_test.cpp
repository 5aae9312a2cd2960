// AttValueToText: which formatter a value reaches, the lines written on the
// way, and the generic text of values without a formatter.
#include <algorithm>
#include <cstring>

#include "codecs/codec_dispatch.h"
#include "runtime/db_interface.h"
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

constexpr const char* kGeneric = "Field Name = Default Value,Field Type = OctetString";

class DispatchTest : public ValueTextTest {};

TEST_F(DispatchTest, PlainFormatterLinesInOrder) {
    std::string text = "replaced, not appended to";
    Decoded decoded;
    Decode(0x2A01, {0xC1, 0x03}, decoded);
    common::test::ClearCaptured();
    formatter->AttValueToText(&decoded.value, &text);
    EXPECT_EQ(text, "Appearance = 0x03C1");
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 AttValueToText format = 1 type = 2a01",
                               "8 ATT_APPEARANCE",
                               "1 GetAppearanceText",
                               "2 GetAppearanceText result = Appearance = 0x03C1",
                           }));
}

TEST_F(DispatchTest, BothServiceKindsReachOneFormatter) {
    EXPECT_EQ(TextOf(0x2800, {0x00, 0x18}), "Primary Service = 0x1800 ");
    EXPECT_EQ(TextOf(0x2801, {0x00, 0x18}), "Secondary Service = 0x1800 ");
    const auto lines = TextLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "1 GetServiceText"), 2);
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kDetail, "ATT_PRIMARY_SERVICE"));
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kDetail, "ATT_SECONDARY_SERVICE"));
}

TEST_F(DispatchTest, FutureCharacteristics) {
    for (uint16_t uuid : {0x3422, 0x4509}) {
        SCOPED_TRACE(uuid);
        common::test::ClearCaptured();
        EXPECT_EQ(TextOf(uuid, {0x01, 0x02}), "Future Charcteristic");
        const std::string entry = uuid == 0x3422 ? "1 AttValueToText format = 1 type = 3422"
                                                 : "1 AttValueToText format = 1 type = 4509";
        EXPECT_EQ(TextLines(), (std::vector<std::string>{entry, "8 Future Charcteristics", "1 GetFutureCharacteristic",
                                                         "2 GetFutureCharacteristic"}));
    }
}

TEST_F(DispatchTest, UnknownTypeWarnsAndGetsTheGenericText) {
    Decoded decoded;
    Decode(0x2A1C, {0x00, 0x01, 0x02, 0x03, 0x04}, decoded);
    common::test::ClearCaptured();
    std::string text;
    formatter->AttValueToText(&decoded.value, &text);
    EXPECT_EQ(text, kGeneric);
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 AttValueToText format = 1 type = 2a1c",
                               "8 default",
                               "4 WARNING: AttValueToText Unknown Type = 2a1c",
                               "1 GetValueFieldText",
                               std::string("2 GetValueFieldText result = ") + kGeneric,
                           }));
}

// The types the codecs decode into layouts of their own but that have no
// text: the layout is never read as the octet form's text pointers, and the
// text is never empty (an empty text fails the caller's step).
TEST_F(DispatchTest, OwnLayoutsWithoutTextGetTheGenericText) {
    for (uint16_t uuid : {0x2A18, 0x2A1C, 0x2A37, 0x2A53, 0x2A5E, 0x2A5F, 0x2A60, 0x2A63, 0x2A64, 0x2A67, 0x2A68}) {
        SCOPED_TRACE(::testing::Message() << std::hex << uuid);
        Decoded decoded;
        // Octets that, read as pointers, point nowhere.
        std::memset(&decoded.value.value, 0x5A, sizeof decoded.value.value);
        Decode(uuid, Octets(40, 0x5A), decoded);
        EXPECT_EQ(TextOf(decoded.value), kGeneric);
    }
}

TEST_F(DispatchTest, OctetFormsUseTheirFieldTexts) {
    // No decoder case for the type: the octet form.
    EXPECT_EQ(TextOf(0x2A08, {0x01, 0x02}), kGeneric);
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kError, "WARNING: AttValueToText Unknown Type = 2a08"));

    // A 128-bit type: the octet form, whatever its 16-bit view holds.
    Decoded decoded;
    const Octets uuid = Seq(0x00, 16);
    const uint8_t value[] = {0x01, 0x02, 0x03};
    CdbInterface::GetInstance("valuetext-tests")->OctetToAttValueStruct(16, uuid.data(), 3, value, &decoded.value);
    ASSERT_EQ(decoded.value.format, kUuidFormat128);
    common::test::ClearCaptured();
    EXPECT_EQ(TextOf(decoded.value), kGeneric);
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 AttValueToText format = 2 type = 100",
                               "8 AttValueToText format=128. Use default convert Octet value text.",
                               "1 GetValueFieldText",
                               std::string("2 GetValueFieldText result = ") + kGeneric,
                           }));

    // A value decoded without a type keeps format 0: the octet form too.
    Decoded typeless;
    CdbInterface::GetInstance("valuetext-tests")->OctetToAttValueStruct(2, nullptr, 3, value, &typeless.value);
    EXPECT_EQ(TextOf(typeless.value), kGeneric);
}

TEST_F(DispatchTest, OctetFormWithoutFieldNameLeavesTheTextAsPassed) {
    const AttValueStruct value{};  // format 0, no field name
    std::string text = "as passed";
    formatter->AttValueToText(&value, &text);
    EXPECT_EQ(text, "as passed");
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kExit, "GetValueFieldText result = as passed"));
    std::string empty;
    formatter->GetValueFieldText(&value, &empty);
    EXPECT_EQ(empty, "");
}

TEST_F(DispatchTest, NullValueLeavesTheTextAndLogsOneError) {
    std::string text = "kept";
    formatter->AttValueToText(nullptr, &text);
    EXPECT_EQ(text, "kept");
    const auto lines = common::test::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, kvlog::kError);
    EXPECT_EQ(lines[0].category, kvlog::kEngine);

    Decoded decoded;
    Decode(0x2A01, {0x01, 0x00}, decoded);
    formatter->AttValueToText(&decoded.value, nullptr);  // nothing to write into; no crash
}

// Outside text never reaches a format: it is an argument in every line.
TEST_F(DispatchTest, OutsideTextIsPrintedLiterallyInTheLines) {
    const std::string text = TextOf(0x2A00, TextOctets("%s%n%x%d"));
    EXPECT_EQ(text, "Device Name = %s%n%x%d");
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kExit,
                                         "GetDeviceNameText result = Device Name = %s%n%x%d"));
}

// A structure reused for a decode whose UUID has neither 2 nor 16 octets:
// the header names the UUID's first two octets, and the text of that UUID
// reads only what the failed decode left, never the octets (a text pointer,
// say) of what the structure held before.
class ReusedStructureTest : public DispatchTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ReusedStructureTest, AFailedDecodeLeavesNoStaleValue) {
    const uint16_t uuid = GetParam();
    CdbInterface* codecs = CdbInterface::GetInstance("valuetext-tests");
    AttValueStruct reused;
    std::memset(&reused, 0xEE, sizeof reused);  // what an earlier decode or no initialisation left
    const uint8_t type[4] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8), 0, 0};
    const uint8_t octets[3] = {1, 2, 3};
    EXPECT_EQ(codecs->OctetToAttValueStruct(4, type, sizeof octets, octets, &reused), codec::kDecodeBadUuidLength);
    EXPECT_EQ(reused.gatt_uuid16.uuid16, uuid);
    const auto* unionOctets = reinterpret_cast<const uint8_t*>(&reused.value);
    EXPECT_TRUE(std::all_of(unionOctets, unionOctets + sizeof reused.value, [](uint8_t o) { return o == 0; }));
    std::string text = "kept";
    formatter->AttValueToText(&reused, &text);  // reads no stale pointer
    EXPECT_LE(text.size(), 64u);
    ReleaseAttValueStruct(&reused);
}

// An unknown UUID (octet form), the Device Name (a text), a value of fields.
INSTANTIATE_TEST_SUITE_P(Uuids, ReusedStructureTest, ::testing::Values(0xB5B5, 0x2A00, 0x2A19));

}  // namespace
