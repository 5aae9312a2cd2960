// Decoded members of the phone alert and alert notification characteristics.
// Alert Category ID and its bit mask are nested records (an AttUuid header no
// converter touches, then the value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/att_uuid.h"
#include "codecs/members/value_limits.h"

// Alert Status (0x2A3F).
struct AttAlertStatusValue {
    uint8_t alertStatus;
};
// Ringer Control Point (0x2A40).
struct AttRingerControlPointValue {
    uint8_t command;
};
// Ringer Setting (0x2A41).
struct AttRingerSettingValue {
    uint8_t ringerSetting;
};

struct AttCategoryIdBitMaskComponent {
    AttUuid header;
    uint8_t bitMask0;
    uint8_t bitMask1;
};
struct AttCategoryIdComponent {
    AttUuid header;
    uint8_t categoryId;
};

// Supported New Alert Category (0x2A47), Supported Unread Alert Category (0x2A48).
struct AttSupportedAlertCategoryValue {
    AttCategoryIdBitMaskComponent categoryIdBitMask;
};

// New Alert (0x2A46): the text holds the rest of a 512-octet value and a zero.
struct AttNewAlertValue {
    static constexpr std::size_t kTextOctets = codec::kMaxValueOctets - 2 + 1;
    AttCategoryIdComponent categoryId;
    uint8_t numberOfNewAlert;
    char textStringInformation[kTextOctets];
};

// Unread Alert Status (0x2A45).
struct AttUnreadAlertStatusValue {
    AttCategoryIdComponent categoryId;
    uint8_t unreadCount;
};

// Alert Notification Control Point (0x2A44).
struct AttAlertNotificationControlPointValue {
    uint8_t commandId;
    AttCategoryIdComponent categoryId;
};
