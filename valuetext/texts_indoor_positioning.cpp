// Texts of the indoor positioning values (the codecs'
// formats_indoor_positioning.cpp): numbers shown in decimal and in
// hexadecimal, each with its field's own signedness.
#include <cstring>

#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "valuetext/value_text_engine.h"
#include "valuetext/value_text_tables.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded indoor positioning values into log texts. Coordinates, altitude and floor number
// are printed twice from the same field, in decimal and then in hex within brackets. The
// configuration octet is spelled out through a flag table, the uncertainty octet is split into its
// bit fields, and the location name is shown as the hex of its octets. Every formatter works on
// the AttValueStruct member for its row and keeps no state between calls.
constexpr int kText = kvlog::kEngine;

// One row per bit, lowest first. Bit 0x02 is a choice between two coordinate systems and so has a
// text for either state; the others have nullptr in that place. Each text starts with a line break
// and three tabs, which puts it on its own indented line under the heading.
constexpr FlagRow kConfigurationFlags[] = {
    {0x01, "\n\t\t\tCoordinates", nullptr},
    {0x02, "\n\t\t\tLocal Coordinate System", "\n\t\t\tWGS84 Coordinate System"},
    {0x04, "\n\t\t\tTx Power", nullptr},
    {0x08, "\n\t\t\tAltitude", nullptr},
    {0x10, "\n\t\t\tFloor Number", nullptr},
    {0x20, "\n\t\t\tLocation Name", nullptr},
};

// Bit 0 the state, bits 1-3 the update time, bits 4-6 the precision.
std::string UncertaintyText(uint8_t b) {
    // For 0x2B, bit 0 is set, 0x2B >> 1 masked with 7 is 5 and 0x2B >> 4 masked with 7 is 2,
    // giving "Uncertainty: Mobile, Update time x=5, Precision=2". Bit 7 is not shown. The comma
    // after the state is part of the state's own text.
    return formatStdString("Uncertainty: %s Update time x=%d, Precision=%d", (b & 0x01) != 0 ? "Mobile," : "Stationary,",
                           (b >> 1) & 7, (b >> 4) & 7);
}

// The name octets before the first zero, at most the longest value.
std::string LocationNameText(const AttLocationNameValue& v) {
    // strnlen rather than strlen, because a name that fills the whole member has no closing zero
    // to stop at. The name "AB" is printed as 0x4142, not as letters.
    const std::size_t length = strnlen(v.name, codec::kMaxValueOctets);
    return "Location Name: 0x" +
           BytesToHexString(static_cast<int>(length), reinterpret_cast<const uint8_t*>(v.name), false);
}

// Checked while compiling, so a row that breaks the order stops the build instead of producing a
// wrong text.
static_assert(FlagBitsInOrder(kConfigurationFlags));

// clang-format off
constexpr TextRow kRows[] = {
    {0x2B00, "ATT_INDOOR_POSITIONING_CONFIGURATION", kText, "GetIndoorConfigurationText", LogForm::kPlain,
     &f::kIndoorPositioningConfigOctetToStruct,
     [](const AttValueStruct& v) {
         // The heading comes first, as AppendFlagTexts adds to the string it is given.
         std::string text = "Indoor Positioning Configuration(Adv Data Packet): ";
         AppendFlagTexts(kConfigurationFlags, v.value.indoorPositioningConfiguration.configuration, v, &text);
         return text;
     }},
    {0x2B01, "ATT_LATITUDE", kText, "GetLatitudeText", LogForm::kPlain, &f::kLatitudeOctetToStruct,
     [](const AttValueStruct& v) {
         // The field is passed twice because %d and %X each take their own argument. A stored 16
         // gives 16(0x00000010).
         return formatStdString("Latitue: %d(0x%.8X)", v.value.latitude.coordinate, v.value.latitude.coordinate);
     }},
    {0x2B02, "ATT_LONGITUDE", kText, "GetLongitudeText", LogForm::kPlain, &f::kLongitudeOctetToStruct,
     [](const AttValueStruct& v) {
         // Printed as the stored integer, with no conversion to degrees.
         return formatStdString("Longitude: %d(0x%.8X)", v.value.longitude.coordinate, v.value.longitude.coordinate);
     }},
    {0x2B03, "ATT_LOCAL_NORTH_COORDINATE", kText, "GetLocalNorthText", LogForm::kPlain, &f::kLocalNorthOctetToStruct,
     [](const AttValueStruct& v) {
         // Four is the least number of hex digits, not a limit: 300 shows as 300(0x012C).
         return formatStdString("Local North Coordinate: %d(0x%.4X)", v.value.localNorthCoordinate.coordinate,
                                v.value.localNorthCoordinate.coordinate);
     }},
    {0x2B04, "ATT_LOCAL_EAST_COORDINATE", kText, "GetLocalEastText", LogForm::kPlain, &f::kLocalEastOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Local East Coordinate: %d(0x%.4X)", v.value.localEastCoordinate.coordinate,
                                v.value.localEastCoordinate.coordinate);
     }},
    {0x2B05, "ATT_FLOOR_NUMBER", kText, "GetFloorNumberText", LogForm::kPlain, &f::kFloorNumberOctetToStruct,
     [](const AttValueStruct& v) {
         // Shows the stored number with no offset applied, so 20 gives 20(0x14).
         return formatStdString("Floor Number: %d(0x%.2X)", v.value.floorNumber.floorNumber, v.value.floorNumber.floorNumber);
     }},
    {0x2B06, "ATT_ALTITUDE", kText, "GetAltitudeText", LogForm::kPlain, &f::kAltitudeOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Altitude: %d(0x%.4X)", v.value.altitude.altitude, v.value.altitude.altitude);
     }},
    {0x2B07, "ATT_UNCERTAINTY", kText, "GetUncertaintyText", LogForm::kPlain, &f::kUncertaintyOctetToStruct,
     [](const AttValueStruct& v) { return UncertaintyText(v.value.uncertainty.uncertainty); }},
    {0x2B08, "ATT_LOCATION_NAME", kText, "GetLocationNameText", LogForm::kPlain, &f::kLocationNameOctetToStruct,
     [](const AttValueStruct& v) { return LocationNameText(v.value.locationName); }},
};
// clang-format on

}  // namespace

// The span points at the constant table and stays valid for the whole run.
std::span<const TextRow> IndoorPositioningTextRows() { return kRows; }

}  // namespace valuetext
