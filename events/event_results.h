// The result layouts the HCI, SDAP and L2CAP handlers fill for a waiting
// step: a record's resultBuffer points to one of these (the step owns it and
// sizes it for its data tag). Tags without a struct here take plain octets:
// 0x05, 0x08, 0x2E, 0x77 one octet; 0x78 six; 0x56 sixteen; 0xA1 six; 0x01
// four; 0x1C, 0x1D, 0x1E one uint16_t; 0x92 kSupportedCommandsBufferSize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One collected LE advertising report or scan response (tags 0x51 and 0x55).
struct AdvertisingReportItem {
    uint8_t data[31];
    uint8_t dataLength;
    uint8_t eventType;    // 4: scan response
    uint8_t addressType;
    uint8_t address[6];   // lowest octet first
};
// The buffer of a 0x51 or 0x55 record: reports are appended at the end.
using AdvertisingReportList = std::vector<AdvertisingReportItem>;

// 0x03: the attribute data of a service attribute response.
inline constexpr std::size_t kSdpAttributeDataSize = 512;
struct SdpAttributeResponseBuffer {
    uint8_t data[kSdpAttributeDataSize];
    uint16_t length;  // the octets copied into data
};

// 0x04: a remote device of a device search.
inline constexpr std::size_t kExtendedInquiryResponseSize = 240;
struct SdpRemoteDeviceResult {
    uint8_t address[6];
    uint8_t octets10to12[3];
    uint8_t octet13;
    // In: the caller's kExtendedInquiryResponseSize-octet area (null: no
    // copy). Out: set to null when the event carried no extended inquiry
    // response.
    uint8_t* extendedInquiryResponse;
};

// 0x05: an enumerated remote device.
struct SdpEnumRemoteDeviceResult {
    uint8_t octet4;
    uint16_t value6;
    uint8_t octets8to11[4];
};

// L2CAP 0x1F: connectionless data; the record's struct owns its copy.
struct L2capConnectionlessData {
    uint8_t address[6];
    uint16_t length;             // the octets in data
    std::vector<uint8_t> data;
};

// L2CAP 0x17: the parameters of a peer's connection parameter update request.
struct L2capConnectionUpdateParameters {
    uint16_t minInterval;
    uint16_t maxInterval;
    uint16_t slaveLatency;
};

// HCI 0x92: status at 4 and the 64 supported-command octets at 5-68, at the
// event's own offsets.
inline constexpr std::size_t kSupportedCommandsBufferSize = 70;
