// Decoded members of the user data characteristics (the Weight Scale and
// Body Composition Features are AttFeature32Value, cycling_power.h).
//
// Every member lies at the start of AttValueStruct::value; fields hold the
// value's octets in host order (little-endian, as on the air).
#pragma once

#include <cstdint>

#include "codecs/members/time.h"
#include "codecs/members/value_limits.h"

// Date of Birth (0x2A85): 4 octets.
struct AttDateOfBirthValue {
    uint16_t year;
    uint8_t month;
    uint8_t day;
};

// First Name (0x2A8A), Last Name (0x2A90), E-mail Address (0x2A87), Language
// (0x2AA2): the value's octets and a zero.
struct AttUserTextValue {
    char text[codec::kMaxValueOctets + 1];
};

// The one-octet user data characteristics (ages, heart rates, limits, sport
// type, gender, user index).
struct AttUserUint8Value {
    uint8_t value;
};

// Weight, Height, Waist and Hip Circumference.
struct AttUserUint16Value {
    uint16_t value;
};

// Date of Threshold Assessment (0x2A86): seven octets, a date and time.
using AttDateOfAssessmentValue = AttDateTimeGroup;

// Five Zone Heart Rate Limits (0x2A8B): four limits in value order.
struct AttFiveZoneLimitsValue {
    uint8_t limits[4];
};
// Three Zone Heart Rate Limits (0x2A94): two limits in value order.
struct AttThreeZoneLimitsValue {
    uint8_t limits[2];
};

// Database Change Increment (0x2A99).
struct AttDatabaseChangeIncrementValue {
    uint32_t increment;
};

static_assert(sizeof(AttDateOfBirthValue) == 4);
static_assert(sizeof(AttDateOfAssessmentValue) == 8);
