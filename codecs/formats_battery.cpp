// Value formats of the battery characteristics: one-octet fields and the
// two-octet Battery Level State, the same both ways.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

// Addresses octet 0 of whatever struct it is run on, which lets four value types share one
// program. It holds only while their single field stays at offset 0.
constexpr FieldOp kOneOctet[] = {Field(0, 1)};
using BLS = AttBatteryLevelStateValue;
constexpr FieldOp kBatteryLevelState[] = {
    Field(KV_MEMBER(BLS, batteryLevel.level)),
    Field(KV_MEMBER(BLS, batteryPowerState.state)),
};
// Guards the sharing of kOneOctet: putting a member in front of one of these fields stops the
// build instead of silently moving the wrong octet. Field widths are not checked here.
static_assert(offsetof(AttBatteryLevelValue, level) == 0 && offsetof(AttBatteryPowerStateValue, state) == 0 &&
              offsetof(AttServiceRequiredValue, serviceRequired) == 0 && offsetof(AttRemovableValue, removable) == 0);

}  // namespace

KV_FAMILY_ENCODER(kAttBatteryLevelToOctet, AttBatteryLevelToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kBatteryLevelOctetToStruct, batteryLevelOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttBatteryPowerStateToOctet, AttBatteryPowerStateToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kBatteryPowerStateOctetToStruct, batteryPowerStateOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttServiceRequiredToOctet, AttServiceRequiredToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kServiceRequiredOctetToStruct, serviceRequiredOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttRemovableToOctet, AttRemovableToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kRemovableOctetToStruct, removableOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttBatteryLevelStateToOctet, AttBatteryLevelStateToOctet, kBatteryLevelState, 0);
// The 2 is the level octet plus the power state octet, so a field added to kBatteryLevelState must
// raise it too.
KV_FAMILY_DECODER(kBatteryLevelStateOctetToStruct, batteryLevelStateOctetToStruct, kBatteryLevelState, 2);

}  // namespace codec::formats
