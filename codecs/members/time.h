// Decoded members of the time service characteristics. Where a format is
// built from other characteristics, each component is a nested record: an
// AttUuid header, which no converter reads or writes, then its value.
#pragma once

#include <cstdint>

#include "codecs/att_uuid.h"

// The date-and-time group (the Date Time characteristic's fields).
struct AttDateTimeGroup {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
};

struct AttDateTimeComponent {
    AttUuid header;
    AttDateTimeGroup dateTime;
};
struct AttDayOfWeekComponent {
    AttUuid header;
    uint8_t dayOfWeek;
};
struct AttDayDateTimeComponent {
    AttUuid header;
    AttDateTimeComponent dateTime;
    AttDayOfWeekComponent dayOfWeek;
};
struct AttExactTime256Component {
    AttUuid header;
    AttDayDateTimeComponent dayDateTime;
    uint8_t fractions256;
};
struct AttTimeZoneComponent {
    AttUuid header;
    int8_t timeZone;
};
struct AttDstOffsetComponent {
    AttUuid header;
    uint8_t dstOffset;
};
struct AttTimeSourceComponent {
    AttUuid header;
    uint8_t source;
};
struct AttTimeAccuracyComponent {
    AttUuid header;
    uint8_t accuracy;
};

// Current Time (0x2A2B).
struct AttCurrentTimeValue {
    AttExactTime256Component exactTime256;
    uint8_t adjustReason;
};

// Local Time Information (0x2A0F).
struct AttLocalTimeInformationValue {
    AttTimeZoneComponent timeZone;
    AttDstOffsetComponent dstOffset;
};

// Reference Time Information (0x2A14).
struct AttReferenceTimeInformationValue {
    AttTimeSourceComponent timeSource;
    AttTimeAccuracyComponent timeAccuracy;
    uint8_t daysSinceUpdate;
    uint8_t hoursSinceUpdate;
};

// Time with DST (0x2A11).
struct AttTimeWithDstValue {
    AttDateTimeComponent dateTime;
    AttDstOffsetComponent dstOffset;
};

// Time Update Control Point (0x2A16).
struct AttTimeUpdateControlPointValue {
    uint8_t command;
};

// Time Update State (0x2A17).
struct AttTimeUpdateStateValue {
    uint8_t currentState;
    uint8_t result;
};
