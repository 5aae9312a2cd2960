// Decoded members of the scan parameters, human interface device and
// network availability characteristics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/members/value_limits.h"

// Scan Interval Window (0x2A4F).
struct AttScanIntervalWindowValue {
    uint16_t leScanInterval;
    uint16_t leScanWindow;
};
// Scan Parameter Refresh (0x2A31).
struct AttScanParameterRefreshValue {
    uint8_t refresh;
};
// HID Information (0x2A4A).
struct AttHidInformationValue {
    uint16_t bcdHid;
    uint8_t bCountryCode;
    uint8_t flags;
};

// Boot Keyboard Input (0x2A22), Boot Keyboard Output (0x2A32) and Boot Mouse
// Input (0x2A33) Reports: 16-bit elements, low octet first. The count is the
// number of whole elements; it is 16 bits wide so no value length wraps it.
struct AttBootReportValue {
    static constexpr std::size_t kElements = codec::kMaxValueOctets;
    uint16_t elements[kElements];
    uint16_t count;
};

// Report Map (0x2A4B) and Report (0x2A4D): octets and their count (16 bits
// wide, so a Report Map of 256 octets or more keeps its length).
struct AttReportValue {
    static constexpr std::size_t kOctets = codec::kMaxValueOctets;
    uint8_t octets[kOctets];
    uint16_t count;
};

// Report Reference (0x2908): decoded by the Report decoder, so these are the
// first two octets of the Report member.
struct AttReportReferenceValue {
    uint8_t reportId;
    uint8_t reportType;
};

// HID Control Point (0x2A4C).
struct AttHidControlPointValue {
    uint8_t command;
};
// Protocol Mode (0x2A4E).
struct AttProtocolModeValue {
    uint8_t mode;
};
// Network Availability (0x2A3E).
struct AttNetworkAvailabilityValue {
    uint8_t availability;
};

static_assert(sizeof(AttBootReportValue) == 1026);
static_assert(offsetof(AttReportValue, count) == 512);
