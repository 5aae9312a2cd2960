// Value formats of the user data characteristics.
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// Date of Birth: year (2 octets), month, day.
constexpr FieldOp kDateOfBirth[] = {
    Field(KV_MEMBER(AttDateOfBirthValue, year)),
    Field(KV_MEMBER(AttDateOfBirthValue, month)),
    Field(KV_MEMBER(AttDateOfBirthValue, day)),
};

}  // namespace

const Converter kDecodeDateOfBirth{"ATT_DATE_OF_BIRTH", nullptr, nullptr, kDateOfBirth, 4};

}  // namespace codec::formats
