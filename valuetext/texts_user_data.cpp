// Texts of the user data, weight scale and body composition values (the
// codecs' formats_user_data.cpp). Their labels are logged in the database
// category.
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded user data, weight scale and body composition values into log texts, one row per
// characteristic. Most values are a single number printed in two-digit hex, while age and gender
// are decimal and the names, email address and language are text. Height is stored as a whole
// number and scaled while printing, so 175 becomes 1.75 m. Zone limits and dates combine several
// fields in one line. Each row names its decoder next to its formatter, and both must refer to the
// same member of AttValueStruct.
constexpr int kDatabase = kvlog::kDatabase;

// Weight and height share the factor 0.01.
constexpr double kHundredth = 0.01;

// "<label> = <text>".
std::string TextStringText(const AttUserTextValue& v, const char* label) {
    // The label is a parameter, so the helper can serve any value of type AttUserTextValue; in
    // this table the language row uses it. The text passes through Bounded first, as in the other
    // rows that print character data.
    return formatStdString("%s = %s", label, Bounded(v.text));
}

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A7E, "ATT_AEROBIC_LOWER", kDatabase, "GetAerobicLowerText", LogForm::kPlain, &f::kAerobicLowerOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Aerobic Heart Rate Lower Limit = 0x%.2X", v.value.aerobicLowerLimit.value); }},
    {0x2A7F, "ATT_AEROBIC_THRESHOLD", kDatabase, "GetAerobicThresholdText", LogForm::kPlain, &f::kAerobicThresholdOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Aerobic Threshold = 0x%.2X", v.value.aerobicThreshold.value); }},
    {0x2A80, "ATT_AGE", kDatabase, "GetAgeText", LogForm::kPlain, &f::kAgeOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Age = %d", v.value.age.value); }},
    {0x2A81, "ATT_ANAEROBIC_LOWER", kDatabase, "GetAnaerobicLowerText", LogForm::kPlain, &f::kAnaerobicLowerOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Anaerobic Heart Rate Lower Limit = 0x%.2X", v.value.anaerobicLowerLimit.value); }},
    {0x2A82, "ATT_ANAEROBIC_UPPER", kDatabase, "GetAnaerobicUpperText", LogForm::kPlain, &f::kAnaerobicUpperOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Anaerobic Heart Rate Upper Limit = 0x%.2X", v.value.anaerobicUpperLimit.value); }},
    {0x2A83, "ATT_ANAEROBIC_THRESHOLD", kDatabase, "GetAnaerobicThresholdText", LogForm::kPlain,
     &f::kAnaerobicThresholdOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Anaerobic Threshold = 0x%.2X", v.value.anaerobicThreshold.value); }},
    {0x2A84, "ATT_AEROBIC_UPPER", kDatabase, "GetAerobicUpperText", LogForm::kPlain, &f::kAerobicUpperOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Aerobic Heart Rate Upper Limit = 0x%.2X", v.value.aerobicUpperLimit.value); }},
    // Month, day, year.
    {0x2A85, "ATT_DATE_OF_BIRTH", kDatabase, "GetDateOfBirthText", LogForm::kPlain, &f::kDecodeDateOfBirth,
     [](const AttValueStruct& v) {
         // Shortens the three accesses below; the value itself is not copied.
         const AttDateOfBirthValue& d = v.value.dateOfBirth;
         // Every part is named, so the order cannot be misread, and no zeros are added: 7 March
         // 1990 gives "month=3, day=7, year=1990".
         return formatStdString("Date Of Birth: month=%d, day=%d, year=%d", d.month, d.day, d.year);
     }},
    {0x2A86, "ATT_DATE_OF_ASSESSMENT", kDatabase, "GetDateOfAssessmentText", LogForm::kPlain,
     &f::kDateOfAssessmentOctetToStruct,
     [](const AttValueStruct& v) {
         // The member is called dateOfThresholdAssessment, while the row and its decoder speak of
         // the date of assessment; they belong together.
         const AttDateOfAssessmentValue& d = v.value.dateOfThresholdAssessment;
         // Year first, and all parts after it padded to two digits, so texts with four-digit years
         // line up: 7 March 2024 at 9:05 gives "2024/03/07 09:05:00". The values are printed as
         // stored, with no check that they form a real date.
         return formatStdString("Date of Threshold Assessment = %d/%.2d/%.2d %.2d:%.2d:%.2d", d.year, d.month, d.day,
                                d.hours, d.minutes, d.seconds);
     }},
    {0x2A87, "ATT_EMAIL_ADDRESS", kDatabase, "GetEmailAddressText", LogForm::kPlain, &f::kEmailAddressOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Email Address = %s", Bounded(v.value.emailAddress.text)); }},
    {0x2A88, "ATT_FAT_BURN_LOWER", kDatabase, "GetFatBurnLowerText", LogForm::kPlain, &f::kFatBurnLowerOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Fat Burn Heart Rate Lower Limit = 0x%.2X", v.value.fatBurnLowerLimit.value); }},
    {0x2A89, "ATT_FAT_BURN_UPPER", kDatabase, "GetFatBurnUpperText", LogForm::kPlain, &f::kFatBurnUpperOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Fat Burn Heart Rate Upper Limit = 0x%.2X", v.value.fatBurnUpperLimit.value); }},
    {0x2A8A, "ATT_FIRST_NAME", kDatabase, "GetFirstNameText", LogForm::kPlain, &f::kFirstNameOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("First Name = %s", Bounded(v.value.firstName.text)); }},
    {0x2A8B, "ATT_FIVE_ZONE_LIMITS", kDatabase, "GetFiveZoneLimitsText", LogForm::kPlain, &f::kFiveZoneLimitsOctetToStruct,
     [](const AttValueStruct& v) {
         // Four limits separate five zones, so the indexes run from 0 to 3.
         const uint8_t* l = v.value.fiveZoneLimits.limits;
         // The limits go from the lowest boundary to the highest, in stored order. Stored values
         // of 96, 120, 144 and 168 appear as 0x60, 0x78, 0x90 and 0xA8. The format is split in the
         // middle of a field; the compiler joins the two pieces, so the space at the end of the
         // first one matters.
         return formatStdString("Five Zone Heart Rate Limits:  Very light/Light Limit = 0x%.2X, Light/Moderate Limit = "
                                "0x%.2X, Moderate/Hard Limt = 0x%.2X, Hard/Maximum Limit = 0x%.2X",
                                l[0], l[1], l[2], l[3]);
     }},
    {0x2A8C, "ATT_GENDER", kDatabase, "GetGenderText", LogForm::kPlain, &f::kGenderOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Gender = %d", v.value.gender.value); }},
    {0x2A8D, "ATT_HEART_RATE_MAX", kDatabase, "GetHeartRateMaxText", LogForm::kPlain, &f::kHeartRateMaxOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Heart Rate Max = 0x%.2X", v.value.heartRateMax.value); }},
    {0x2A8E, "ATT_HEIGHT", kDatabase, "GetHeightText", LogForm::kPlain, &f::kHeightOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Height = %.2f m", v.value.height.value * kHundredth); }},
    {0x2A8F, "ATT_HIP_CIRCUMFERENCE", kDatabase, "GetHipCircumferenceText", LogForm::kPlain,
     &f::kHipCircumferenceOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Hip Circumference = 0x%.2X", v.value.hipCircumference.value); }},
    {0x2A90, "ATT_LAST_NAME", kDatabase, "GetLastNameText", LogForm::kPlain, &f::kLastNameOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Last Name = %s", Bounded(v.value.lastName.text)); }},
    {0x2A91, "ATT_MAX_RECOMMENDED_HEART_RATE", kDatabase, "GetMaxRecommendedHRText", LogForm::kPlain,
     &f::kMaxHeartRateOctetToStruct,
     [](const AttValueStruct& v) {
         // Hex like the other heart rates in this table, so 190 reads as 0xBE.
         return formatStdString("Maximum Recommended Heart Rate = 0x%.2X", v.value.maximumRecommendedHeartRate.value);
     }},
    {0x2A92, "ATT_RESTING_HEART_RATE", kDatabase, "GetRestingHeartRateText", LogForm::kPlain, &f::kRestingHROctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Resting Heart Rate = 0x%.2X", v.value.restingHeartRate.value); }},
    {0x2A93, "ATT_SPORT_TYPE_FOR_THRESHOLD", kDatabase, "GetSportTypeForThresholdText", LogForm::kPlain,
     &f::kSportTypeForThresholdOctetToStruct,
     [](const AttValueStruct& v) {
         // One code covers both thresholds. It is printed as a number and not translated into the
         // name of a sport.
         return formatStdString("Sport Type For Aerobic and Anaerobic Thresholds = 0x%.2X",
                                v.value.sportTypeForThresholds.value);
     }},
    {0x2A94, "ATT_THREE_ZONE_LIMITS", kDatabase, "GetThreeZoneLimitsText", LogForm::kPlain, &f::kThreeZoneLimitsOctetToStruct,
     [](const AttValueStruct& v) {
         // Two limits for three zones, read from indexes 0 and 1. The layout follows the five-zone
         // text, but each limit is named after the two zones it divides.
         return formatStdString("Three Zone Heart Rate Limits:  Light/Moderate Limit = 0x%.2X, Moderate/Hard Limt = 0x%.2X",
                                v.value.threeZoneLimits.limits[0], v.value.threeZoneLimits.limits[1]);
     }},
    // The heading names the one two-zone limit.
    {0x2A95, "ATT_TWO_ZONE_LIMITS", kDatabase, "GetTwoZoneLimitsText", LogForm::kPlain, &f::kTwoZoneLimitsOctetToStruct,
     [](const AttValueStruct& v) {
         // With two zones there is one boundary, so the member holds a plain value instead of an
         // array of limits.
         return formatStdString("Two Zone Heart Rate Limit:  Fat burn/Fitness Limit = 0x%.2X", v.value.twoZoneLimit.value);
     }},
    {0x2A96, "ATT_VO2_MAX", kDatabase, "GetVo2MaxText", LogForm::kPlain, &f::kVo2maxOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("VO2 Max = 0x%.2X", v.value.vo2Max.value); }},
    {0x2A97, "ATT_WAIST_CIRCUMFERENCE", kDatabase, "GetWaistCircumferenceText", LogForm::kPlain,
     &f::kWaistCircumferenceOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Waist Circumference = 0x%.2X", v.value.waistCircumference.value); }},
    {0x2A98, "ATT_WEIGHT", kDatabase, "GetWeightText", LogForm::kPlain, &f::kWeightOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Weight = %.1f kg", v.value.weight.value * kHundredth); }},
    {0x2A99, "ATT_DATABASE_CHANGE_INCREMENT", kDatabase, "GetDbChangeIncrementText", LogForm::kPlain,
     &f::kDbChangeIncrementOctetToStruct,
     [](const AttValueStruct& v) {
         // No precision is given here, so the number is not padded: 5 shows as 0x5, where the
         // two-digit rows would show 0x05. Anything that compares or parses these texts has to
         // allow for the varying width.
         return formatStdString("Database Change Increment = 0x%X", v.value.databaseChangeIncrement.increment);
     }},
    {0x2A9A, "ATT_USER_INDEX", kDatabase, "GetMultiuserIndexText", LogForm::kPlain, &f::kMultiuserIndexOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Multiuser Index = 0x%.2X", v.value.userIndex.value); }},
    {0x2A9B, "ATT_BODY_COMPOSITION_FEATURE", kDatabase, "GetBodyCompositionFeatureText", LogForm::kPlain,
     &f::kBodyCompositionFeatureToStruct,
     [](const AttValueStruct& v) {
         // Four digits is the minimum width: a feature word of 3 shows as 0x0003. The bits are not
         // explained one by one.
         return formatStdString("Body Composition Feature = 0x%.4X", v.value.bodyCompositionFeature.feature);
     }},
    {0x2A9E, "ATT_WEIGHT_SCALE_FEATURE", kDatabase, "GetWeightScaleFeatureText", LogForm::kPlain,
     &f::kWeightScaleFeatureToStruct,
     [](const AttValueStruct& v) {
         // Padded to eight digits, so a feature word of 5 shows as 0x00000005. As with the body
         // composition feature, the word is left undivided and the reader has to pick out the
         // bits.
         return formatStdString("Weight Scale Feature = 0x%.8X", v.value.weightScaleFeature.feature);
     }},
    {0x2AA2, "ATT_LANGUAGE", kDatabase, "GetTextStringText", LogForm::kPlain, &f::kLanguageOctetToStruct,
     [](const AttValueStruct& v) { return TextStringText(v.value.language, "Language"); }},
};
// clang-format on

}  // namespace

// The one way to these rows from outside, since kRows is local to this unit. The table is built at
// compile time and never changes, so the span can be kept and read at any time.
std::span<const TextRow> UserDataTextRows() { return kRows; }

}  // namespace valuetext
