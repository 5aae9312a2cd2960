// Value formats of the automation IO characteristics and descriptors.
// Digital and Aggregate are asymmetric: the encoders write fewer octets than
// the decoders read.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// Takes the value's octets into digital up to the size of that member. The closing 0, 0 names no
// count member, so the struct does not record how many octets arrived.
constexpr FieldOp kDigitalDecode[] = {Octets(offsetof(AttDigitalValue, digital), sizeof(AttDigitalValue::digital), 0, 0)};
// The size is written out as 2 because KV_MEMBER would send the full width of digital.
constexpr FieldOp kDigitalEncode[] = {Field(offsetof(AttDigitalValue, digital), 2)};
constexpr FieldOp kAnalog[] = {Field(KV_MEMBER(AttAnalogValue, analog))};
// The second field is wider than analog and runs on into the two octets behind it, so
// AttAggregateValue must keep two octets of its own right after that member. The widths 2 + 4 give
// the 6 passed to the decoder below.
constexpr FieldOp kAggregateDecode[] = {
    Field(offsetof(AttAggregateValue, digital), 2),
    Field(offsetof(AttAggregateValue, analog), 4),  // the analog value and the two octets after it
};
// Sends one octet of digital and then analog alone, so a decoded aggregate does not encode back to
// the octets it came from.
constexpr FieldOp kAggregateEncode[] = {
    Field(offsetof(AttAggregateValue, digital), 1),
    Field(KV_MEMBER(AttAggregateValue, analog)),
};
constexpr FieldOp kNumberOfDigitals[] = {Field(KV_MEMBER(AttNumberOfDigitalsValue, numberOfDigitals))};

using VTS = AttValueTriggerSettingValue;
constexpr FieldOp kVtsAnalog[] = {Field(KV_MEMBER(VTS, analogValue))};
constexpr FieldOp kVtsMask[] = {Octets(offsetof(VTS, bitMask), sizeof(VTS::bitMask), 0, 0)};
constexpr FieldOp kVtsIntervals[] = {Field(KV_MEMBER(VTS, analogIntervalOne)), Field(KV_MEMBER(VTS, analogIntervalTwo))};
// Both bounds of a case are inclusive: condition 2 takes the analog value and condition 6 the two
// intervals. Conditions 0 and 7 carry no operand, and listing them with empty programs keeps them
// out of the default program.
constexpr Case kVtsCases[] = {
    {0, 0, {}}, {7, 7, {}}, {1, 3, kVtsAnalog}, {4, 4, kVtsMask}, {5, 6, kVtsIntervals},
};
constexpr Switch kVtsByCondition{Selector::kMember, KV_MEMBER(VTS, condition), 0, kVtsCases, kNothingToDisplayOps};
// The condition has to come first, because the switch selects on the stored member and decoding
// must have filled it by then.
constexpr FieldOp kValueTriggerSetting[] = {Field(KV_MEMBER(VTS, condition)), SwitchOn(&kVtsByCondition)};

using TTS = AttTimeTriggerSettingValue;
constexpr FieldOp kTtsInterval[] = {Field(KV_MEMBER(TTS, timeInterval))};
constexpr FieldOp kTtsCount[] = {Field(KV_MEMBER(TTS, count))};
// Condition 0 has no operand, 1 and 2 carry the interval, 3 carries the count, and 4 or more falls
// to the default program.
constexpr Case kTtsCases[] = {{0, 0, {}}, {1, 2, kTtsInterval}, {3, 3, kTtsCount}};
constexpr Switch kTtsByCondition{Selector::kMember, KV_MEMBER(TTS, condition), 0, kTtsCases, kNothingToDisplayOps};
constexpr FieldOp kTimeTriggerSetting[] = {Field(KV_MEMBER(TTS, condition)), SwitchOn(&kTtsByCondition)};

}  // namespace

// Written out in full because its third text names a different method from the first two, which a
// macro taking a single method name cannot express.
const Converter kAttDigitalInputToOctet{"AttDigitalInputToOctet",
                                        "AttDigitalInputToOctet()",
                                        "AttDigitalToOctet()",
                                        kDigitalEncode,
                                        0,
                                        kCheckBuffer,
                                        kPassValidOctetPointer,
                                        kPassValidOctetPointer};
KV_FAMILY_DECODER(kDigitalOctetToStruct, digitalOctetToStruct, kDigitalDecode, 0);
KV_FAMILY_ENCODER(kAttAnalogToOctet, AttAnalogToOctet, kAnalog, 0);
KV_FAMILY_DECODER(kAnalogOctetToStruct, analogOctetToStruct, kAnalog, 2);
KV_FAMILY_ENCODER(kAttAggregateToOctet, AttAggregateToOctet, kAggregateEncode, kCountAdd);
KV_FAMILY_DECODER(kAggregateOctetToStruct, aggregateOctetToStruct, kAggregateDecode, 6);
const Converter kConvertNumberOfDigitals{"ConvertNumberOfDigitals", "ConvertNumberOfDigitals",
                                         "ConvertNumberOfDigitals", kNumberOfDigitals, 1};
// No length is given, since it depends on the condition.
const Converter kConvertValueTriggerSetting{"ConvertValueTriggerSetting", "ConvertValueTriggerSetting",
                                            "ConvertValueTriggerSetting", kValueTriggerSetting};
const Converter kConvertTimeTriggerSetting{"ConvertTimeTriggerSetting", "ConvertTimeTriggerSetting",
                                           "ConvertTimeTriggerSetting", kTimeTriggerSetting};

}  // namespace codec::formats
