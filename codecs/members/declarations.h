// Decoded members of the GATT declarations and descriptors, the GAP and GATT
// service characteristics, Alert Level, Tx Power Level, Device Information,
// and the two fallback forms (octet form, placeholder text).
//
// Every member lies at the start of AttValueStruct::value. Fields hold the
// value's octets in host order (little-endian, as on the air).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/att_uuid.h"
#include "codecs/members/value_limits.h"

// Primary Service (0x2800) and Secondary Service (0x2801).
struct AttServiceValue {
    AttUuid uuid;
};

// Include (0x2802).
struct AttIncludeValue {
    uint16_t includedServiceHandle;
    uint16_t endGroupHandle;
    AttUuid uuid;  // service UUID
};

// Characteristic declaration (0x2803): member `characteristic`.
struct AttCharacteristicValue {
    uint8_t properties;
    uint16_t valueHandle;
    AttUuid type;  // characteristic UUID
};

// Characteristic Extended Properties (0x2900).
struct AttExtendedPropertiesValue {
    uint16_t properties;
};

// A zero-terminated text over the rest of the union: Characteristic User
// Description (0x2901) and the Device Information strings (0x2A24-0x2A29).
struct AttTextValue {
    char text[codec::kValueUnionOctets];
};

// Client (0x2902) and Server (0x2903) Characteristic Configuration.
struct AttConfigurationValue {
    uint16_t configuration;
};

// Characteristic Presentation Format (0x2904).
struct AttPresentationFormatValue {
    uint8_t format;
    int8_t exponent;
    uint16_t unit;
    uint8_t nameSpace;
    uint16_t description;
};

// Characteristic Aggregate Format (0x2905).
struct AttAggregateFormatValue {
    uint16_t count;
    uint16_t handles[(codec::kValueUnionOctets - sizeof(uint16_t)) / sizeof(uint16_t)];
};

// Valid Range (0x2906): each bound holds halfLength octets.
struct AttValidRangeValue {
    static constexpr std::size_t kBoundOctets = 512;
    uint8_t lower[kBoundOctets];
    uint8_t upper[kBoundOctets];
    uint16_t halfLength;
};

// External Report Reference (0x2907).
struct AttExternalReportReferenceValue {
    AttUuid uuid;
};

// Device Name (0x2A00): a zero-terminated text taken on the heap by the
// decoder (new[]), which marks the structure as its owner;
// ReleaseAttValueStruct gives it back.
struct AttDeviceNameValue {
    char* name;
};

// Appearance (0x2A01).
struct AttAppearanceValue {
    uint16_t category;
};

// Peripheral Privacy Flag (0x2A02): 0 or 1.
struct AttPrivacyFlagValue {
    uint8_t flag;
};

// Reconnection Address (0x2A03), in octet order.
struct AttReconnectionAddressValue {
    uint8_t address[6];
};

// Peripheral Preferred Connection Parameters (0x2A04).
struct AttPreferredConnectionParametersValue {
    uint16_t minimumConnectionInterval;
    uint16_t maximumConnectionInterval;
    uint16_t slaveLatency;
    uint16_t supervisionTimeoutMultiplier;
};

// Service Changed (0x2A05).
struct AttServiceChangedValue {
    uint16_t startHandle;
    uint16_t endHandle;
};

// Alert Level (0x2A06).
struct AttAlertLevelValue {
    uint8_t level;
};

// Tx Power Level (0x2A07).
struct AttTxPowerLevelValue {
    int8_t level;
};

// System ID (0x2A23).
struct AttSystemIdValue {
    uint8_t manufacturerIdentifier[5];
    uint8_t organizationallyUniqueIdentifier[3];
};

// IEEE 11073-20601 Regulatory Certification Data List (0x2A2A): raw octets,
// no count.
struct AttRegulatoryCertificationValue {
    uint8_t octets[codec::kValueUnionOctets];
};

// PnP ID (0x2A50).
struct AttPnpIdValue {
    uint8_t vendorIdSource;
    uint16_t vendorId;
    uint16_t productId;
    uint16_t productVersion;
};

// The octet form: values with a 128-bit UUID, without a known format, or
// without a UUID. The two texts are constants nobody releases.
struct AttOctetStringValue {
    static constexpr std::size_t kOctets = 50;
    const char* valueName;  // "Default Value"
    const char* valueType;  // "OctetString"
    uint8_t octets[kOctets];
    uint16_t count;
};

// The placeholder text form (0x3422, 0x4509).
struct AttPlaceholderValue {
    char text[25];
};

static_assert(sizeof(AttPresentationFormatValue) == 8 && offsetof(AttPresentationFormatValue, description) == 6);
static_assert(offsetof(AttCharacteristicValue, valueHandle) == 2 && offsetof(AttCharacteristicValue, type) == 4);
static_assert(offsetof(AttIncludeValue, uuid) == 4);
static_assert(sizeof(AttValidRangeValue) == 1026, "two 512-octet bounds and a 16-bit half length");
static_assert(sizeof(AttReconnectionAddressValue) == 6 && sizeof(AttSystemIdValue) == 8);
static_assert(sizeof(AttPreferredConnectionParametersValue) == 8 && sizeof(AttServiceChangedValue) == 4);
static_assert(sizeof(AttPnpIdValue) == 8 && offsetof(AttPnpIdValue, productVersion) == 6);
static_assert(sizeof(AttPlaceholderValue) == 25);
static_assert(offsetof(AttOctetStringValue, count) == 2 * sizeof(void*) + AttOctetStringValue::kOctets);
