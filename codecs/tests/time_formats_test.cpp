// Golden cases of the time, battery and alert formats: fixed layouts inside
// nested component records whose headers stay untouched, and New Alert's text.
#include "codecs/tests/golden_support.h"

namespace {

using namespace codec_golden;
using codec_test::Hex;

// The value octets are packed, while the structs nest records that carry a header of their own. A
// decoder therefore has to place each field by name; a block copy would run over the headers. A
// row may end with a function that prepares the struct before the decoding, as the two-octet new
// alert does.
std::vector<Golden> Cases() {
    return {
        {"current time", 0x2A2B, {0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x02, 0x80, 0x01},
         [](const AttValueStruct& s) {
             const auto& t = s.value.currentTime;
             // The ten octets fill four levels of nesting: 0 to 6 are this innermost date and
             // time, 7 is the day of the week, 8 the fractions and 9 the adjust reason.
             const auto& dt = t.exactTime256.dayDateTime.dateTime.dateTime;
             EXPECT_EQ(dt.year, 2013);
             EXPECT_EQ(dt.month, 12);
             EXPECT_EQ(dt.day, 31);
             EXPECT_EQ(dt.hours, 23);
             EXPECT_EQ(dt.minutes, 59);
             EXPECT_EQ(dt.seconds, 59);
             EXPECT_EQ(t.exactTime256.dayDateTime.dayOfWeek.dayOfWeek, 2);
             // 0x80 is stored as the unsigned 128; a signed octet would read -128.
             EXPECT_EQ(t.exactTime256.fractions256, 128);
             EXPECT_EQ(t.adjustReason, 1);
             // every nested header keeps the caller's octets
             for (std::size_t off : {offsetof(AttCurrentTimeValue, exactTime256.header),
                                     offsetof(AttCurrentTimeValue, exactTime256.dayDateTime.header),
                                     offsetof(AttCurrentTimeValue, exactTime256.dayDateTime.dateTime.header),
                                     offsetof(AttCurrentTimeValue, exactTime256.dayDateTime.dayOfWeek.header)})
                 EXPECT_TRUE(Untouched(s, off, off + sizeof(AttUuid))) << off;
         },
         Octets{0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x02, 0x80, 0x01}},
        {"local time information", 0x2A0F, {0xFC, 0x04},
         [](const AttValueStruct& s) {
             // The time zone is signed: FC reads as -4, where an unsigned field would give 252.
             EXPECT_EQ(s.value.localTimeInformation.timeZone.timeZone, -4);
             EXPECT_EQ(s.value.localTimeInformation.dstOffset.dstOffset, 4);
             // The value opens with the header of its first nested record, so the time zone is not
             // at octet 0 of the struct although it is octet 0 of the value.
             EXPECT_TRUE(Untouched(s, 0, sizeof(AttUuid)));
         },
         Octets{0xFC, 0x04}},
        {"reference time information", 0x2A14, {0x01, 0x02, 0x03, 0x04},
         [](const AttValueStruct& s) {
             const auto& r = s.value.referenceTimeInformation;
             // The four octets map one to one onto the fields in order. The first two go into
             // nested records and the last two directly into the outer one.
             EXPECT_EQ(r.timeSource.source, 1);
             EXPECT_EQ(r.timeAccuracy.accuracy, 2);
             EXPECT_EQ(r.daysSinceUpdate, 3);
             EXPECT_EQ(r.hoursSinceUpdate, 4);
         },
         Octets{0x01, 0x02, 0x03, 0x04}},
        {"time with dst", 0x2A11, {0xDD, 0x07, 0x06, 0x0F, 0x0C, 0x1E, 0x00, 0x04},
         [](const AttValueStruct& s) {
             // The date and time takes the first 7 octets, and the DST offset is the eighth. As in
             // the current time, DD 07 gives 2013.
             EXPECT_EQ(s.value.timeWithDst.dateTime.dateTime.year, 2013);
             EXPECT_EQ(s.value.timeWithDst.dateTime.dateTime.minutes, 30);
             EXPECT_EQ(s.value.timeWithDst.dstOffset.dstOffset, 4);
         },
         Octets{0xDD, 0x07, 0x06, 0x0F, 0x0C, 0x1E, 0x00, 0x04}},
        {"time update control point", 0x2A16, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.timeUpdateControlPoint.command, 1); }, Octets{0x01}},
        {"time update state", 0x2A17, {0x01, 0x02},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.timeUpdateState.currentState, 1);
             EXPECT_EQ(s.value.timeUpdateState.result, 2);
         },
         Octets{0x01, 0x02}},
        {"battery level outside 0-100 is kept", 0x2A19, {0xFF},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.batteryLevel.level, 0xFF); }, Octets{0xFF}},
        {"battery power state", 0x2A1A, {0xBB},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.batteryPowerState.state, 0xBB); }, Octets{0xBB}},
        {"removable", 0x2A3A, {0x01}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.removable.removable, 1); },
         Octets{0x01}},
        {"service required", 0x2A3B, {0x02},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.serviceRequired.serviceRequired, 2); }, Octets{0x02}},
        {"battery level state", 0x2A1B, {0x64, 0xBB},
         [](const AttValueStruct& s) {
             // 0x64 is 100, the top of the nominal range. The range is not enforced, since the
             // single battery level row above keeps 0xFF.
             EXPECT_EQ(s.value.batteryLevelState.batteryLevel.level, 100);
             EXPECT_EQ(s.value.batteryLevelState.batteryPowerState.state, 0xBB);
             EXPECT_TRUE(Untouched(s, 0, sizeof(AttUuid)));
             // The second record's header lies between the two stored octets, so the power state
             // cannot simply follow the level in memory. Its place is taken from offsetof, to hold
             // if the records change size.
             const std::size_t second = offsetof(AttBatteryLevelStateValue, batteryPowerState.header);
             EXPECT_TRUE(Untouched(s, second, second + sizeof(AttUuid)));
         },
         Octets{0x64, 0xBB}},
        {"alert status", 0x2A3F, {0x03}, [](const AttValueStruct& s) { EXPECT_EQ(s.value.alertStatus.alertStatus, 3); },
         Octets{0x03}},
        {"ringer control point", 0x2A40, {0x02},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.ringerControlPoint.command, 2); }, Octets{0x02}},
        {"ringer setting", 0x2A41, {0x01},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.ringerSetting.ringerSetting, 1); }, Octets{0x01}},
        {"supported new alert category", 0x2A47, {0x0A, 0x01},
         [](const AttValueStruct& s) {
             // The two mask octets are kept in separate fields, in the order received, and are not
             // joined into a 16-bit number.
             EXPECT_EQ(s.value.supportedNewAlertCategory.categoryIdBitMask.bitMask0, 0x0A);
             EXPECT_EQ(s.value.supportedNewAlertCategory.categoryIdBitMask.bitMask1, 0x01);
         },
         Octets{0x0A, 0x01}},
        {"supported unread alert category", 0x2A48, {0xFF, 0x03},
         [](const AttValueStruct& s) { EXPECT_EQ(s.value.supportedUnreadAlertCategory.categoryIdBitMask.bitMask1, 3); },
         Octets{0xFF, 0x03}},
        {"new alert with a text", 0x2A46, {0x01, 0x03, 'B', 'o', 'b'},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.newAlert.categoryId.categoryId, 1);
             EXPECT_EQ(s.value.newAlert.numberOfNewAlert, 3);
             // The text is what follows the first two octets: 5 - 2 = 3 characters. The decoder
             // adds the terminating zero that the value lacks, and the encoder leaves it out
             // again.
             EXPECT_STREQ(s.value.newAlert.textStringInformation, "Bob");
         },
         Octets{0x01, 0x03, 'B', 'o', 'b'}},
        // The text is terminated, so an older, longer text leaves no tail;
        // a two-octet value therefore leaves an empty text.
        {"new alert of two octets ends the text", 0x2A46, {0x02, 0x00},
         [](const AttValueStruct& s) { EXPECT_STREQ(s.value.newAlert.textStringInformation, ""); },
         Octets{0x02, 0x00},
         [](AttValueStruct& s) { std::strcpy(s.value.newAlert.textStringInformation, "older text"); }},
        {"unread alert status", 0x2A45, {0x04, 0x09},
         [](const AttValueStruct& s) {
             EXPECT_EQ(s.value.unreadAlertStatus.categoryId.categoryId, 4);
             EXPECT_EQ(s.value.unreadAlertStatus.unreadCount, 9);
         },
         Octets{0x04, 0x09}},
        {"alert notification control point", 0x2A44, {0x02, 0x05},
         [](const AttValueStruct& s) {
             // The command comes first and the category second. In the new alert and the unread
             // status the category is the first octet, so the layouts cannot be swapped.
             EXPECT_EQ(s.value.alertNotificationControlPoint.commandId, 2);
             EXPECT_EQ(s.value.alertNotificationControlPoint.categoryId.categoryId, 5);
         },
         Octets{0x02, 0x05}},
    };
}

using TimeBatteryAlertFormats = FamilyTest;

// A failure in a row points at the dispatch or at a format; the tests below reach the length
// handling that the rows leave out.
TEST_F(TimeBatteryAlertFormats, Golden) { RunGolden(db, Cases()); }

// The method reads its ten octets from any longer value; a shorter length is
// honoured (the octets beyond it read as zero, with a level-4 line), so a
// caller's short buffer is never over-read.
TEST_F(TimeBatteryAlertFormats, CurrentTimeMethodReadsItsTenOctetsBounded) {
    const uint8_t value[10] = {0xDD, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x02, 0x80, 0x01};
    // The array has only ten octets even when the length says 600. The method may use the length
    // as a limit, but not as a number of octets to read.
    for (uint32_t length : {10u, 600u}) {
        SCOPED_TRACE(length);
        // The struct is made anew for each length, so the second pass cannot succeed on fields
        // left by the first.
        AttValueStruct s = Named(0);
        db->currentTimeOctetToStruct(length, value, &s);
        EXPECT_EQ(s.value.currentTime.exactTime256.dayDateTime.dateTime.dateTime.year, 2013);
        EXPECT_EQ(s.value.currentTime.adjustReason, 1);
    }
    EXPECT_TRUE(log.Has(68, 1, "currentTimeOctetToStruct()"));
    EXPECT_TRUE(log.Has(68, 2, "currentTimeOctetToStruct()"));
    // This has to stay ahead of the short call below, which logs at level 4 itself.
    EXPECT_EQ(log.CountLevel(4), 0);
    AttValueStruct s = Named(0);
    // Three octets cover the year and the month, 0C for 12. The day and everything after it come
    // out as 0, not as the caller's old octets, so missing fields are written.
    db->currentTimeOctetToStruct(3, value, &s);
    EXPECT_EQ(s.value.currentTime.exactTime256.dayDateTime.dateTime.dateTime.month, 12);
    EXPECT_EQ(s.value.currentTime.exactTime256.dayDateTime.dateTime.dateTime.day, 0);
    EXPECT_EQ(s.value.currentTime.adjustReason, 0);
    EXPECT_TRUE(log.Has(68, 4, "currentTimeOctetToStruct short value, length = 3"));
}

TEST_F(TimeBatteryAlertFormats, NewAlertTextStopsAtTheBound) {
    AttValueStruct s = Named(0x2A46);
    // The buffer is filled up to kTextOctets, which leaves the encoder no terminator to stop at;
    // only its bound can end the copy.
    std::memset(s.value.newAlert.textStringInformation, 'x', AttNewAlertValue::kTextOctets);  // no zero
    uint8_t out[512];
    uint32_t count = 0;
    EXPECT_TRUE(db->AttNewAlertToOctet(&s, out, &count));
    // The category and the number take 2 octets, so 510 characters of the text fit into the 512.
    EXPECT_EQ(count, 512u);
    // Only the first octet is set apart as the category. The number of alerts is a 'y' as well,
    // and the text would be 698 characters long.
    Octets value(700, 'y');
    value[0] = 1;
    // The UUID is passed as octets, low one first, so 46 2A stands for 0x2A46.
    const uint8_t uuid[2] = {0x46, 0x2A};
    // The result is 0 even though the text does not fit: an overlong text is cut, not refused.
    EXPECT_EQ(db->OctetToAttValueStruct(2, uuid, 700, value.data(), &s), 0);
    // The last place is kept for the terminating zero, so the longest stored text is one character
    // shorter than the field. Without that zero, strlen would run past it.
    EXPECT_EQ(std::strlen(s.value.newAlert.textStringInformation), AttNewAlertValue::kTextOctets - 1);
}

TEST_F(TimeBatteryAlertFormats, ShortNewAlertNeverUnderflows) {
    AttValueStruct s = Named(0);
    // One octet is fewer than the two that come before the text. A text length taken as length - 2
    // in unsigned arithmetic would wrap to a huge number and drive the copy out of both buffers.
    codec_test::GuardedBuffer value(1);
    value.data()[0] = 0x07;
    db->newAlertOctetToStruct(1, value.data(), &s);
    EXPECT_EQ(s.value.newAlert.categoryId.categoryId, 7);
    // The missing second octet is stored as 0. The category that did arrive is kept, so a short
    // value is decoded as far as it goes.
    EXPECT_EQ(s.value.newAlert.numberOfNewAlert, 0);
    EXPECT_STREQ(s.value.newAlert.textStringInformation, "");
    EXPECT_TRUE(log.Has(68, 4, "newAlertOctetToStruct short value, length = 1"));
}

}  // namespace
