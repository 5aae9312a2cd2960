// Value formats of the weight scale and body composition features and of the
// user data characteristics. These encoders test no octet buffer (a null one
// encodes nothing); the two feature decoders log their bare names.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// Date of Birth: year (2 octets), month, day.
constexpr FieldOp kDateOfBirth[] = {
    Field(KV_MEMBER(AttDateOfBirthValue, year)),
    Field(KV_MEMBER(AttDateOfBirthValue, month)),
    Field(KV_MEMBER(AttDateOfBirthValue, day)),
};

// Shared by first name, last name, language and email address, which are thus all bounded by the
// size of AttUserTextValue::text.
constexpr FieldOp kText[] = {Text(offsetof(AttUserTextValue, text), sizeof(AttUserTextValue::text))};
// The three fixed lists copy to or from offset 0, so the value must be the first member of every
// struct used with them.
constexpr FieldOp kOctets1[] = {Field(0, 1)};
// Used for weight, height, waist circumference and hip circumference.
constexpr FieldOp kOctets2[] = {Field(0, 2)};
// Used only for the database change increment.
constexpr FieldOp kOctets4[] = {Field(0, 4)};

using DA = AttDateOfAssessmentValue;
// A 2-octet year and five single octets make the 7 passed to the decoder.
constexpr FieldOp kDateOfAssessment[] = {
    Field(KV_MEMBER(DA, year)),  Field(KV_MEMBER(DA, month)),   Field(KV_MEMBER(DA, day)),
    Field(KV_MEMBER(DA, hours)), Field(KV_MEMBER(DA, minutes)), Field(KV_MEMBER(DA, seconds)),
};

// Zone limits: stored only from a value of exactly their length.
constexpr FieldOp kFiveZoneFields[] = {Field(KV_MEMBER(AttFiveZoneLimitsValue, limits))};
// Lowest and highest length are both 4, so a value of 3 or 5 octets matches no row.
constexpr Case kFiveZoneCases[] = {{4, 4, kFiveZoneFields}};
// The empty last list means that an unmatched length stores nothing, so the limits in the value
// keep what they held.
constexpr Switch kFiveZoneByLength{Selector::kLength, 0, 0, 0, kFiveZoneCases, {}};
// The length test belongs to decoding only, which is why the encoder runs kFiveZoneFields directly
// and the switch is wrapped in a list of its own.
constexpr FieldOp kFiveZoneDecode[] = {SwitchOn(&kFiveZoneByLength)};
constexpr FieldOp kThreeZoneFields[] = {Field(KV_MEMBER(AttThreeZoneLimitsValue, limits))};
// The same scheme with a length of exactly 2.
constexpr Case kThreeZoneCases[] = {{2, 2, kThreeZoneFields}};
constexpr Switch kThreeZoneByLength{Selector::kLength, 0, 0, 0, kThreeZoneCases, {}};
constexpr FieldOp kThreeZoneDecode[] = {SwitchOn(&kThreeZoneByLength)};
// The two-zone limit is one octet, so the general one-octet list serves as its field list; an
// empty or 2-octet value is not stored.
constexpr Case kTwoZoneCases[] = {{1, 1, kOctets1}};
constexpr Switch kTwoZoneByLength{Selector::kLength, 0, 0, 0, kTwoZoneCases, {}};
constexpr FieldOp kTwoZoneDecode[] = {SwitchOn(&kTwoZoneByLength)};

// Weight Scale Feature: two octets in (the upper half zero), four out.
constexpr FieldOp kWeightScaleFeatureDecode[] = {
    FieldZx(offsetof(AttFeature32Value, feature), 2, sizeof(AttFeature32Value::feature))};
// Four octets, used by the weight scale encoder and by the body composition feature both ways.
constexpr FieldOp kFeature32[] = {Field(KV_MEMBER(AttFeature32Value, feature))};

}  // namespace

// Turns the method name into the converter's name and, with "()" joined on, into its entry and
// exit texts. The initializer stops after the program, so the later members, among them the buffer
// check and its messages, keep their defaults. The semicolon comes from the place of use.
#define KV_USER_ENCODER(var, method, program) \
    const Converter var { #method, #method "()", #method "()", program }

// Has a name but null entry and exit texts; the 4 is the 2-octet year plus month and day.
const Converter kDecodeDateOfBirth{"ATT_DATE_OF_BIRTH", nullptr, nullptr, kDateOfBirth, 4};

// Decoding uses its own list because the incoming value is 2 octets while the member has 4. Octets
// written by the encoder below are thus twice as many as this decoder's length of 2.
const Converter kWeightScaleFeatureToStruct{"weightScaleFeatureToStruct", "weightScaleFeatureToStruct",
                                            "weightScaleFeatureToStruct", kWeightScaleFeatureDecode, 2};
KV_USER_ENCODER(kAttWeightScaleFeatureToOctet, AttWeightScaleFeatureToOctet, kFeature32);
// Unlike the weight scale feature this one has 4 octets in both directions, so decoder and encoder
// share kFeature32.
const Converter kBodyCompositionFeatureToStruct{"bodyCompositionFeatureToStruct", "bodyCompositionFeatureToStruct",
                                                "bodyCompositionFeatureToStruct", kFeature32, 4};
KV_USER_ENCODER(kAttBodyCompositionFeatureToOctet, AttBodyCompositionFeatureToOctet, kFeature32);

// The text decoders pass 0 since a text has no fixed length.
KV_FAMILY_DECODER(kFirstNameOctetToStruct, firstNameOctetToStruct, kText, 0);
KV_USER_ENCODER(kAttFirstNameToOctet, AttFirstNameToOctet, kText);
KV_FAMILY_DECODER(kLanguageOctetToStruct, languageOctetToStruct, kText, 0);
KV_USER_ENCODER(kAttLanguageToOctet, AttLanguageToOctet, kText);
KV_FAMILY_DECODER(kLastNameOctetToStruct, lastNameOctetToStruct, kText, 0);
KV_USER_ENCODER(kAttLastNameToOctet, AttLastNameToOctet, kText);
KV_FAMILY_DECODER(kEmailAddressOctetToStruct, emailAddressOctetToStruct, kText, 0);
KV_USER_ENCODER(kAttEmailAddressToOctet, AttEmailAddressToOctet, kText);

// From here on most pairs differ only in name and width. The decoder takes its width twice, in the
// list and in the last argument, and the encoder must name the same list; all three change
// together.
KV_FAMILY_DECODER(kAgeOctetToStruct, ageOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAgeToOctet, AttAgeToOctet, kOctets1);
KV_FAMILY_DECODER(kGenderOctetToStruct, genderOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttGenderToOctet, AttGenderToOctet, kOctets1);
KV_FAMILY_DECODER(kWeightOctetToStruct, weightOctetToStruct, kOctets2, 2);
KV_USER_ENCODER(kAttWeightToOctet, AttWeightToOctet, kOctets2);
KV_FAMILY_DECODER(kHeightOctetToStruct, heightOctetToStruct, kOctets2, 2);
KV_USER_ENCODER(kAttHeightToOctet, AttHeightToOctet, kOctets2);
KV_FAMILY_DECODER(kVo2maxOctetToStruct, vo2maxOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttVo2MaxToOctet, AttVo2MaxToOctet, kOctets1);
KV_FAMILY_DECODER(kHeartRateMaxOctetToStruct, heartRateMaxOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttHeartRateMaxToOctet, AttHeartRateMaxToOctet, kOctets1);
KV_FAMILY_DECODER(kRestingHROctetToStruct, restingHROctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttRestingHeartRateToOctet, AttRestingHeartRateToOctet, kOctets1);
KV_FAMILY_DECODER(kMaxHeartRateOctetToStruct, maxHeartRateOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttMaxRecommendedHRToOctet, AttMaxRecommendedHRToOctet, kOctets1);
KV_FAMILY_DECODER(kAerobicThresholdOctetToStruct, aerobicThresholdOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAerobicThresholdToOctet, AttAerobicThresholdToOctet, kOctets1);
KV_FAMILY_DECODER(kAnaerobicThresholdOctetToStruct, anaerobicThresholdOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAnaerobicThresholdToOctet, AttAnaerobicThresholdToOctet, kOctets1);
KV_FAMILY_DECODER(kSportTypeForThresholdOctetToStruct, sportTypeForThresholdOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttSportTypeForThresholdToOctet, AttSportTypeForThresholdToOctet, kOctets1);
// The one multi-field layout among these pairs; 7 is the sum of kDateOfAssessment's field widths.
KV_FAMILY_DECODER(kDateOfAssessmentOctetToStruct, dateOfAssessmentOctetToStruct, kDateOfAssessment, 7);
KV_USER_ENCODER(kAttDateOfAssessmentForThresholdToOctet, AttDateOfAssessmentForThresholdToOctet, kDateOfAssessment);
KV_FAMILY_DECODER(kWaistCircumferenceOctetToStruct, waistCircumferenceOctetToStruct, kOctets2, 2);
KV_USER_ENCODER(kAttWaistCircumferenceToOctet, AttWaistCircumferenceToOctet, kOctets2);
KV_FAMILY_DECODER(kHipCircumferenceOctetToStruct, hipCircumferenceOctetToStruct, kOctets2, 2);
KV_USER_ENCODER(kAttHipCircumferenceToOctet, AttHipCircumferenceToOctet, kOctets2);
KV_FAMILY_DECODER(kFatBurnLowerOctetToStruct, fatBurnLowerOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttFatBurnLowerToOctet, AttFatBurnLowerToOctet, kOctets1);
KV_FAMILY_DECODER(kFatBurnUpperOctetToStruct, fatBurnUpperOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttFatBurnUpperToOctet, AttFatBurnUpperToOctet, kOctets1);
KV_FAMILY_DECODER(kAerobicLowerOctetToStruct, aerobicLowerOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAerobicLowerToOctet, AttAerobicLowerToOctet, kOctets1);
KV_FAMILY_DECODER(kAerobicUpperOctetToStruct, aerobicUpperOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAerobicUpperToOctet, AttAerobicUpperToOctet, kOctets1);
KV_FAMILY_DECODER(kAnaerobicLowerOctetToStruct, anaerobicLowerOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAnaerobicLowerToOctet, AttAnaerobicLowerToOctet, kOctets1);
KV_FAMILY_DECODER(kAnaerobicUpperOctetToStruct, anaerobicUpperOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttAnaerobicUpperToOctet, AttAnaerobicUpperToOctet, kOctets1);
// The zone decoders pass 0 because their own switch tests the length.
KV_FAMILY_DECODER(kFiveZoneLimitsOctetToStruct, fiveZoneLimitsOctetToStruct, kFiveZoneDecode, 0);
KV_USER_ENCODER(kAttFiveZoneLimitsToOctet, AttFiveZoneLimitsToOctet, kFiveZoneFields);
KV_FAMILY_DECODER(kThreeZoneLimitsOctetToStruct, threeZoneLimitsOctetToStruct, kThreeZoneDecode, 0);
KV_USER_ENCODER(kAttThreeZoneLimitsToOctet, AttThreeZoneLimitsToOctet, kThreeZoneFields);
// Decoding goes through the length switch, while the encoder below writes its single octet without
// any test.
KV_FAMILY_DECODER(kTwoZoneLimitsOctetToStruct, twoZoneLimitsOctetToStruct, kTwoZoneDecode, 0);
KV_USER_ENCODER(kAttTwoZoneLimitsToOctet, AttTwoZoneLimitsToOctet, kOctets1);
// The widest of the fixed decoders here, with 4 octets to match kOctets4.
KV_FAMILY_DECODER(kDbChangeIncrementOctetToStruct, dbChangeIncrementOctetToStruct, kOctets4, 4);
KV_USER_ENCODER(kAttDbChangeIncrementToOctet, AttDbChangeIncrementToOctet, kOctets4);
KV_FAMILY_DECODER(kMultiuserIndexOctetToStruct, multiuserIndexOctetToStruct, kOctets1, 1);
KV_USER_ENCODER(kAttMultiuserIndexToOctet, AttMultiuserIndexToOctet, kOctets1);

}  // namespace codec::formats
