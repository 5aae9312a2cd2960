// AttValueStruct: one decoded attribute value. The AttUuid it derives from
// names the attribute type; `value` holds one member per value format, and
// which member is valid follows from the UUID alone.
//
// A decoder writes only its own format's fields: every other octet of the
// union, and the header unless the dispatch sets it, keeps what it held, so
// callers that need defined contents clear the structure first.
//
// Ownership: the caller owns the structure. The one member that points into
// the heap is the Device Name text (deviceName.name), taken by the decoder;
// ReleaseAttValueStruct gives it back. The octet form points at constants.
//
// The members of each family are declared in codecs/members/<family>.h; a new
// family adds its header here and its members to the union.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/att_uuid.h"
#include "codecs/members/declarations.h"
#include "codecs/members/user_data.h"
#include "codecs/members/value_limits.h"

union AttValueUnion {
    // Declarations and descriptors.
    AttServiceValue service;  // 0x2800, 0x2801
    AttIncludeValue include;
    AttCharacteristicValue characteristic;
    AttExtendedPropertiesValue extendedProperties;
    AttTextValue userDescription;
    AttConfigurationValue clientConfiguration;
    AttConfigurationValue serverConfiguration;
    AttPresentationFormatValue presentationFormat;
    AttAggregateFormatValue aggregateFormat;
    AttValidRangeValue validRange;
    AttExternalReportReferenceValue externalReportReference;
    // GAP and GATT services, Alert Level, Tx Power Level.
    AttDeviceNameValue deviceName;
    AttAppearanceValue appearance;
    AttPrivacyFlagValue privacyFlag;
    AttReconnectionAddressValue reconnectionAddress;
    AttPreferredConnectionParametersValue preferredConnectionParameters;
    AttServiceChangedValue serviceChanged;
    AttAlertLevelValue alertLevel;
    AttTxPowerLevelValue txPowerLevel;
    // Device Information.
    AttSystemIdValue systemId;
    AttTextValue modelNumber;
    AttTextValue serialNumber;
    AttTextValue firmwareRevision;
    AttTextValue hardwareRevision;
    AttTextValue softwareRevision;
    AttTextValue manufacturerName;
    AttRegulatoryCertificationValue regulatoryCertificationDataList;
    AttPnpIdValue pnpId;
    // User data.
    AttDateOfBirthValue dateOfBirth;
    // Fallback forms.
    AttOctetStringValue octetString;
    AttPlaceholderValue placeholder;
    // The raw octets of the union, for the codec engine.
    uint8_t octets[codec::kValueUnionOctets];
};

struct AttValueStruct : AttUuid {
    AttValueUnion value;
};

static_assert(sizeof(AttValueUnion) == codec::kValueUnionOctets, "the union is as large as its largest member");
static_assert(sizeof(AttValueUnion) >= sizeof(AttValidRangeValue));
static_assert(sizeof(AttValueStruct) == sizeof(AttUuid) + 4 + codec::kValueUnionOctets, "header, then the 8-aligned union");

// Gives back the Device Name text of a structure whose header names 0x2A00
// (16-bit form) and sets the pointer to null; does nothing otherwise or for
// a null pointer.
void ReleaseAttValueStruct(AttValueStruct* value);
