// Texts of the time service characteristics (the codecs' formats_time.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

using codec::formats::kCurrentTimeOctetToStruct;
using codec::formats::kLocalTimeInformationOctetToStruct;
using codec::formats::kReferenceTimeInformationOctetToStruct;
using codec::formats::kTimeUpdateControlPointOctetToStruct;
using codec::formats::kTimeUpdateStatusOctetToStruct;
using codec::formats::kTimeWithDstOctetToStruct;

// Turns decoded time service values into log texts, mostly with one "name = number" line per
// field. Months and weekdays are given as names through MonthName and WeekdayName, and other
// fields stay plain decimal numbers. Each row pairs a decoder with a formatter that reads the
// member for that characteristic. CurrentTimeText is a function of its own with outside linkage,
// and the current time row uses it in place of a lambda.
constexpr int kText = kvlog::kEngine;

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A0F, "ATT_LOCAL_TIME_INFORMATION", kText, "GetLocalTimeInformationText", LogForm::kPlain,
     &kLocalTimeInformationOctetToStruct,
     [](const AttValueStruct& v) {
         const AttLocalTimeInformationValue& t = v.value.localTimeInformation;
         // Both numbers are printed in their stored units, with no conversion to hours or minutes.
         // The text begins with a line break, so the fields start below whatever is logged in
         // front of them.
         return formatStdString("\nTime Zone = %d\nDST Offset = %d", t.timeZone.timeZone, t.dstOffset.dstOffset);
     }},
    {0x2A11, "ATT_TIME_WITH_DST", kText, "GetTimeWithDstText", LogForm::kPlain, &kTimeWithDstOctetToStruct,
     [](const AttValueStruct& v) {
         // The date sits two levels down, as the date-time value wraps a group of plain fields.
         // The reference only shortens the argument list.
         const AttDateTimeGroup& d = v.value.timeWithDst.dateTime.dateTime;
         // The arguments must keep the order of the labels. The month is the one %s, since
         // MonthName replaces its number; the DST offset comes from outside the date group.
         return formatStdString("\nYear = %d\nMonth = %s\nDay = %d\nHours = %d\nMinutes = %d\nSeconds = %d\nDST Offset = %d",
                                d.year, MonthName(d.month), d.day, d.hours, d.minutes, d.seconds,
                                v.value.timeWithDst.dstOffset.dstOffset);
     }},
    {0x2A14, "ATT_REFERENCE_TIME_INFORMATION", kText, "GetReferenceTimeInformationText", LogForm::kPlain,
     &kReferenceTimeInformationOctetToStruct,
     [](const AttValueStruct& v) {
         const AttReferenceTimeInformationValue& r = v.value.referenceTimeInformation;
         // Days and hours are separate fields, not one total: 2 days and 5 hours print as 2 and 5.
         return formatStdString("\nSource = %d\nAccuracy = %d\nDays Since Update = %d\nHours Since Update = %d",
                                r.timeSource.source, r.timeAccuracy.accuracy, r.daysSinceUpdate, r.hoursSinceUpdate);
     }},
    {0x2A16, "ATT_TIME_UPDATE_CONTROL_POINT", kText, "GetTimeUpdateControlPointText", LogForm::kPlain,
     &kTimeUpdateControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         // A single field, so this text stays on one line without a leading break.
         return formatStdString("Time Update Control Point = %d", v.value.timeUpdateControlPoint.command);
     }},
    // The current state is printed under the word Source.
    {0x2A17, "ATT_TIME_UPDATE_STATE", kText, "GetTimeUpdateStatusText", LogForm::kPlain, &kTimeUpdateStatusOctetToStruct,
     [](const AttValueStruct& v) {
         // A current state of 1 with result 0 prints "Source = 1" and "Result = 0", each on its
         // own line.
         return formatStdString("\nSource = %d\nResult = %d", v.value.timeUpdateState.currentState,
                                v.value.timeUpdateState.result);
     }},
    {0x2A2B, "ATT_CURRENT_TIME", kText, "GetCurrentTimeText", LogForm::kPlain, &kCurrentTimeOctetToStruct,
     CurrentTimeText},
};
// clang-format on

}  // namespace

std::string CurrentTimeText(const AttValueStruct& v) {
    const AttCurrentTimeValue& t = v.value.currentTime;
    // The date is nested inside the day-date-time, which is itself part of the exact time, so day
    // of week and fractions are read from outer levels.
    const AttDateTimeGroup& d = t.exactTime256.dayDateTime.dateTime.dateTime;
    // Unlike the other multi-line texts here, this one has no leading line break. Fractions256 is
    // the raw count of 1/256 seconds, so half a second prints as 128. The two string pieces join
    // into one format, and its nine conversions match the nine arguments in order.
    return formatStdString(
        "Year = %d\nMonth = %s\nDay = %d\nHours = %d\nMinutes = %d\nSeconds = %d\nDay of Week = %s\nFractions256 = "
        "%d\nAdjust Reason = %d",
        d.year, MonthName(d.month), d.day, d.hours, d.minutes, d.seconds,
        WeekdayName(t.exactTime256.dayDateTime.dayOfWeek.dayOfWeek), t.exactTime256.fractions256, t.adjustReason);
}

// The returned span refers to the constant rows and needs no release.
std::span<const TextRow> TimeTextRows() { return kRows; }

}  // namespace valuetext
