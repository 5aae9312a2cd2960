// Value formats of the phone alert and alert notification characteristics.
// All are fixed one- or two-octet layouts except New Alert, two octets and a
// text.
#include "codecs/format_helpers.h"
#include "codecs/formats.h"

namespace codec::formats {
namespace {

constexpr FieldOp kOneOctet[] = {Field(0, 1)};
using SAC = AttSupportedAlertCategoryValue;
constexpr FieldOp kSupportedCategory[] = {
    Field(KV_MEMBER(SAC, categoryIdBitMask.bitMask0)),
    Field(KV_MEMBER(SAC, categoryIdBitMask.bitMask1)),
};
// New Alert: the text is terminated on decoding, so a shorter text never
// shows the tail of an older one; encoding writes it without its zero.
using NA = AttNewAlertValue;
constexpr FieldOp kNewAlert[] = {
    Field(KV_MEMBER(NA, categoryId.categoryId)),
    Field(KV_MEMBER(NA, numberOfNewAlert)),
    Text(offsetof(NA, textStringInformation), NA::kTextOctets),
};
using UAS = AttUnreadAlertStatusValue;
constexpr FieldOp kUnreadAlertStatus[] = {
    Field(KV_MEMBER(UAS, categoryId.categoryId)),
    Field(KV_MEMBER(UAS, unreadCount)),
};
using ANCP = AttAlertNotificationControlPointValue;
constexpr FieldOp kAlertNotificationControlPoint[] = {
    Field(KV_MEMBER(ANCP, commandId)),
    Field(KV_MEMBER(ANCP, categoryId.categoryId)),
};

}  // namespace

KV_FAMILY_ENCODER(kAttAlertStatusToOctet, AttAlertStatusToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kAlertStatusOctetToStruct, alertStatusOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttRingerControlPointToOctet, AttRingerControlPointToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kRingerControlPointOctetToStruct, ringerControlPointOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttRingerSettingToOctet, AttRingerSettingToOctet, kOneOctet, 0);
KV_FAMILY_DECODER(kRingerSettingOctetToStruct, ringerSettingOctetToStruct, kOneOctet, 1);
KV_FAMILY_ENCODER(kAttSupportedNewAlertCategoryToOctet, AttSupportedNewAlertCategoryToOctet, kSupportedCategory, 0);
KV_FAMILY_DECODER(kSupportedNewAlertCategoryOctetToStruct, supportedNewAlertCategoryOctetToStruct, kSupportedCategory,
                  2);
KV_FAMILY_ENCODER(kAttNewAlertToOctet, AttNewAlertToOctet, kNewAlert, 0);
KV_FAMILY_DECODER(kNewAlertOctetToStruct, newAlertOctetToStruct, kNewAlert, 0);
KV_FAMILY_ENCODER(kAttSupportedUnreadAlertCategoryToOctet, AttSupportedUnreadAlertCategoryToOctet, kSupportedCategory,
                  0);
KV_FAMILY_DECODER(kSupportedUnreadAlertCategoryOctetToStruct, supportedUnreadAlertCategoryOctetToStruct,
                  kSupportedCategory, 2);
KV_FAMILY_ENCODER(kAttUnreadAlertStatusToOctet, AttUnreadAlertStatusToOctet, kUnreadAlertStatus, 0);
KV_FAMILY_DECODER(kUnreadAlertStatusOctetToStruct, unreadAlertStatusOctetToStruct, kUnreadAlertStatus, 2);
KV_FAMILY_ENCODER(kAttAlertNotificationControlPointToOctet, AttAlertNotificationControlPointToOctet,
                  kAlertNotificationControlPoint, 0);
KV_FAMILY_DECODER(kAlertNotifiationControlPointOctetToStruct, alertNotifiationControlPointOctetToStruct,
                  kAlertNotificationControlPoint, 2);

}  // namespace codec::formats
