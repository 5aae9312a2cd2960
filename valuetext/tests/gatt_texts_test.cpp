// Golden texts of the declarations, descriptors, GAP/GATT and Device
// Information values, decoded from their octets through the codec dispatch.
#include <cstdio>

#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Adds no state to the shared fixture. Three of the tests hand ExpectGoldens a table whose rows
// hold a label, the 16-bit type, the octets and the exact text. A row may end with a lambda that
// edits the decoded structure before it is formatted, which sets up states such as a null name or
// an oversized count. The last test builds its structure by hand.
class GattTextsTest : public ValueTextTest {};

// " Handle i = 0x%.4X " for handles 0x0100 + i.
std::string AggregateOf(int count) {
    std::string text;
    // The longest piece stays well inside 48 octets: " Handle 59 = 0x013B " takes 20 characters,
    // and even a ten-digit index leaves room for the terminator.
    char piece[48];
    for (int i = 0; i < count; ++i) {
        // The blanks at both ends belong to the golden text, so two neighbouring handles end up
        // two blanks apart.
        std::snprintf(piece, sizeof piece, " Handle %d = 0x%.4X ", i, 0x0100 + i);
        text += piece;
    }
    return text;
}
// Encodes the handles that AggregateOf prints, low octet first: i = 59 gives 0x3B, 0x01, read back
// as 0x013B. The two agree only up to a count of 256, because the high octet stays 0x01 while
// AggregateOf would go on to 0x0200.
Octets AggregateOctets(int count) {
    Octets v;
    for (int i = 0; i < count; ++i) {
        v.push_back(static_cast<uint8_t>(i));
        v.push_back(0x01);
    }
    return v;
}

// n octets of value first + i, as hex digits from the last to the first.
std::string ReversedHex(uint8_t first, int n) {
    std::string text;
    char piece[4];
    for (int i = n - 1; i >= 0; --i) {
        // The inner cast wraps the sum to one octet, as in the stored data: first = 0x80 and i =
        // 511 give 0x27F, printed as "7F". It also keeps each piece at two digits.
        // ReversedHex(0x00, 3) is "020100", and n = 0 gives an empty string.
        std::snprintf(piece, sizeof piece, "%.2X", static_cast<unsigned>(static_cast<uint8_t>(first + i)));
        text += piece;
    }
    return text;
}

TEST_F(GattTextsTest, DeclarationsAndDescriptors) {
    // Sixteen different octets, so that a reversed or shifted UUID shows up in the text.
    const Octets uuid128 = Seq(0x00, 16);
    // Numbers arrive low octet first, so {0x0F, 0x18} prints as 0x180F. A 128-bit UUID is likewise
    // printed from its last octet, except in the external report reference, which keeps the stored
    // order. The length tells the UUID's form: an include has four octets of handles followed by
    // none, 2 or 16 more, and without a UUID it still prints 0x0000. A valid range is split into
    // two equal halves, minimum first. The blank that ends several of these texts is part of the
    // golden.
    ExpectGoldens(formatter, {
        {"primary service, 16-bit", 0x2800, {0x0F, 0x18}, "Primary Service = 0x180F "},
        {"primary service, 128-bit last octet first", 0x2800, uuid128,
         "Primary Service = 0x0F0E0D0C0B0A09080706050403020100 "},
        {"secondary service, 16-bit", 0x2801, {0x0A, 0x18}, "Secondary Service = 0x180A "},
        {"secondary service, 128-bit", 0x2801, Seq(0x10, 16), "Secondary Service = 0x1F1E1D1C1B1A19181716151413121110 "},
        {"include, 16-bit", 0x2802, {0x01, 0x00, 0x05, 0x00, 0x0F, 0x18},
         "Included Service Attribute handle = 0x0001,End Group Handle = 0x0005,Service UUID = 0x180F "},
        {"include, 128-bit", 0x2802, Join({0x10, 0x00, 0x20, 0x00}, uuid128),
         "Included Service Attribute handle = 0x0010,End Group Handle = 0x0020,"
         "Service UUID = 0x0F0E0D0C0B0A09080706050403020100 "},
        {"include without a UUID", 0x2802, {0x01, 0x00, 0x05, 0x00},
         "Included Service Attribute handle = 0x0001,End Group Handle = 0x0005,Service UUID = 0x0000 "},
        {"characteristic, 16-bit", 0x2803, {0x12, 0x03, 0x00, 0x00, 0x2A},
         "Properties = 0x12,Handle = 0x0003,UUID = 0x2A00 "},
        {"characteristic, 128-bit", 0x2803, Join({0x02, 0x10, 0x00}, Seq(0xA0, 16)),
         "Properties = 0x02,Handle = 0x0010,UUID = 0xAFAEADACABAAA9A8A7A6A5A4A3A2A1A0 "},
        {"extended properties", 0x2900, {0x01, 0x00}, "Properties = 0x0001"},
        {"user description with format characters", 0x2901, TextOctets("Level %s%n%x"),
         "User Description = Level %s%n%x"},
        {"user description with trailing blanks", 0x2901, TextOctets("ab  "), "User Description = ab  "},
        {"client configuration", 0x2902, {0x02, 0x00}, "Properties = 0x0002"},
        {"server configuration", 0x2903, {0x01, 0x00}, "Properties = 0x0001"},
        {"presentation format, negative exponent", 0x2904, {0x04, 0xFE, 0x27, 0xAD, 0x01, 0x00, 0x00},
         "Format = 0x04,Exponent = -2,Uint = 0xAD27,Namespace = 0x01,Description = 0x0000"},
        {"aggregate format, two handles", 0x2905, {0x10, 0x00, 0x20, 0x00}, " Handle 0 = 0x0010  Handle 1 = 0x0020 "},
        {"aggregate format, no handles", 0x2905, {}, ""},
        {"aggregate format, 60 handles", 0x2905, AggregateOctets(60), AggregateOf(60)},
        {"aggregate format, count past the member", 0x2905, {},
         AggregateOf(static_cast<int>(std::size(AttAggregateFormatValue{}.handles))),
         [](AttValueStruct& v) {
             // The count claims far more handles than the array has, and the expected text ends at
             // the array's last element. Each element is filled so that every printed handle has a
             // known value.
             v.value.aggregateFormat.count = 0xFFFF;
             for (std::size_t i = 0; i < std::size(v.value.aggregateFormat.handles); ++i)
                 v.value.aggregateFormat.handles[i] = static_cast<uint16_t>(0x0100 + i);
         }},
        {"valid range, size 2", 0x2906, {0x10, 0x00, 0xE8, 0x03}, "Valid Range:\nMin = 0x0010\nMax = 0x03E8"},
        {"valid range, size 0", 0x2906, {}, "Valid Range:\nMin = 0x\nMax = 0x"},
        {"valid range, size 512", 0x2906, Join(Seq(0x00, 512), Seq(0x80, 512)),
         "Valid Range:\nMin = 0x" + ReversedHex(0x00, 512) + "\nMax = 0x" + ReversedHex(0x80, 512)},
        {"valid range, size past the bounds", 0x2906, {},
         "Valid Range:\nMin = 0x" + ReversedHex(0x00, 512) + "\nMax = 0x" + ReversedHex(0x80, 512),
         [](AttValueStruct& v) {
             // Fills both sides with the octets that Seq gives in the size 512 row, wrapping the
             // same way: upper[511] is 0x7F.
             for (int i = 0; i < 512; ++i) {
                 v.value.validRange.lower[i] = static_cast<uint8_t>(i);
                 v.value.validRange.upper[i] = static_cast<uint8_t>(0x80 + i);
             }
             // 600 is past the 512 octets filled above, and the expected text is the one for 512.
             v.value.validRange.halfLength = 600;
         }},
        {"external report reference, 16-bit", 0x2907, {0x19, 0x2A}, "External Report Reference = 0x2A19"},
        {"external report reference, 128-bit in stored order", 0x2907, uuid128,
         "External Report Reference = 0x000102030405060708090A0B0C0D0E0F"},
    });
}

TEST_F(GattTextsTest, GenericAccessValues) {
    // Connection parameters are printed in decimal, so {0xC8, 0x00} becomes 200, while handles and
    // the appearance stay in hex. A null name gives the same text as an empty one: the label with
    // nothing after it.
    ExpectGoldens(formatter, {
        {"device name with format characters", 0x2A00, TextOctets("Kolvane %s%n%x"), "Device Name = Kolvane %s%n%x"},
        {"empty device name", 0x2A00, {}, "Device Name = "},
        {"null device name", 0x2A00, {}, "Device Name = ", [](AttValueStruct& v) { v.value.deviceName.name = nullptr; }},
        {"appearance", 0x2A01, {0xC1, 0x03}, "Appearance = 0x03C1"},
        {"privacy flag", 0x2A02, {0x01}, "Privacy Flag = 0x01"},
        {"reconnection address, last octet first", 0x2A03, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         "Reconnection Address = 0x665544332211"},
        {"preferred connection parameters", 0x2A04, {0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00},
         "Minimum Connection Interval = 6,Maximum Connection Interval = 12,Slave Latency = 0,Supervision Timeout = 200"},
        {"service changed", 0x2A05, {0x01, 0x00, 0xFF, 0xFF}, "Start Handle = 0x0001,End Handle = 0xFFFF"},
    });
}

TEST_F(GattTextsTest, DeviceInformationValues) {
    // The text values stand in single quotes, which makes a trailing blank visible. The system id
    // is cut after its fifth octet, and both parts keep the stored order. The PnP id is one octet
    // followed by three 16-bit numbers, low octet first: {0x34, 0x12} is 0x1234.
    ExpectGoldens(formatter, {
        {"system id in stored order", 0x2A23, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
         "Manufacture ID = 0x1122334455,Organization ID = 0x667788"},
        {"model number", 0x2A24, TextOctets("M-1"), "Model Number = 'M-1'"},
        {"serial number with a trailing blank", 0x2A25, TextOctets("SN 42 "), "Serial Number = 'SN 42 '"},
        {"firmware revision", 0x2A26, TextOctets("1.0"), "Firmware Revision = '1.0'"},
        {"hardware revision", 0x2A27, TextOctets("B"), "Hardware Revision = 'B'"},
        {"software revision", 0x2A28, TextOctets("2.1.7"), "Software Revision = '2.1.7'"},
        {"manufacturer name with a percent sign", 0x2A29, TextOctets("100% %s"), "Manufacture Name = '100% %s'"},
        {"regulatory certification, first four octets", 0x2A2A, {0x01, 0x02, 0x03, 0x04, 0x05},
         "IEEE 11073-20601 Regulatory Certification Data List = 0x01020304"},
        {"pnp id", 0x2A50, {0x01, 0x0D, 0x00, 0x34, 0x12, 0x10, 0x01},
         "Vendor ID Source = 0x01,Vendor ID = 0x000D,Product ID = 0x1234,Product Version = 0x0110"},
    });
}

// A text member filled to its last octet without a terminator is printed up
// to the member's end, never past it.
TEST_F(GattTextsTest, UnterminatedTextStopsAtItsMember) {
    Decoded decoded;
    // The dispatch picks the formatter from the format and the 16-bit type, so both are set by
    // hand here. With format 0 the value would be taken for the octet form.
    decoded.value.format = kUuidFormat16;
    decoded.value.gatt_uuid16.uuid16 = 0x2A24;
    // Overwrites every octet of the member, including the last, where a terminator would normally
    // stand. No decode runs afterwards that could put one back.
    std::memset(decoded.value.value.modelNumber.text, 'x', sizeof decoded.value.value.modelNumber.text);
    const std::string text = TextOf(decoded.value);
    EXPECT_EQ(text, "Model Number = '" + std::string(sizeof decoded.value.value.modelNumber.text, 'x') + "'");
}

}  // namespace
