// Texts of the phone alert and alert notification values (the codecs'
// formats_alerts.cpp).
#include "codecs/formats.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "valuetext/value_text_engine.h"

namespace valuetext {
namespace {

namespace f = codec::formats;
// Turns decoded alert values into one-line texts through a constant table. Each row ties a UUID to
// its label, log category, method name, codec decoder and a render function without captures. The
// decoder and the render of a row have to agree on the member of the value that one fills and the
// other reads. The table is handed out as a span, and the table tests require each UUID to occur
// once among all text rows and to use the decoder of the codec dispatch.
constexpr int kText = kvlog::kEngine;

// Two stages: the text piece first, then the whole line around it.
std::string NewAlertText(const AttNewAlertValue& v) {
    // The received text is passed as an argument and never as the format, so a percent sign in it
    // prints as it stands. Bounded keeps the read within the field.
    const std::string piece = formatStdString("Text String Information = %s", Bounded(v.textStringInformation));
    // Category 1 with 2 new alerts and the text Bob gives "Category ID = 1,Number of New Alert =
    // 2,Text String Information = Bob".
    return formatStdString("Category ID = %d,Number of New Alert = %d,%s", v.categoryId.categoryId, v.numberOfNewAlert,
                           piece);
}

// clang-format off
constexpr TextRow kRows[] = {
    {0x2A3F, "ATT_ALERT_STATUS", kText, "GetAlertStatusText", LogForm::kPlain, &f::kAlertStatusOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Alert Status = %d", v.value.alertStatus.alertStatus); }},
    {0x2A40, "ATT_RINGER_CONTROL_POINT", kText, "GetRingerControlPointText", LogForm::kPlain,
     &f::kRingerControlPointOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Ringer Control Point = %d", v.value.ringerControlPoint.command); }},
    {0x2A41, "ATT_RINGER_SETTING", kText, "GetRingerSettingText", LogForm::kPlain, &f::kRingerSettingOctetToStruct,
     [](const AttValueStruct& v) { return formatStdString("Ringer Setting = %d", v.value.ringerSetting.ringerSetting); }},
    {0x2A44, "ATT_ALERT_NOTIFICATION_CONTROL_POINT", kText, "GetAlertNotificationControlPointText", LogForm::kPlain,
     &f::kAlertNotifiationControlPointOctetToStruct,
     [](const AttValueStruct& v) {
         // The category sits in a component structure of its own, hence the doubled member name.
         // It prints as a plain number, with no lookup of a category name.
         return formatStdString("Command ID = %d,Category ID = %d", v.value.alertNotificationControlPoint.commandId,
                                v.value.alertNotificationControlPoint.categoryId.categoryId);
     }},
    {0x2A45, "ATT_UNREAD_ALERT_STATUS", kText, "GetUnreadAlertStatusText", LogForm::kPlain,
     &f::kUnreadAlertStatusOctetToStruct,
     [](const AttValueStruct& v) {
         return formatStdString("Category ID = %d,Unread Count = %d", v.value.unreadAlertStatus.categoryId.categoryId,
                                v.value.unreadAlertStatus.unreadCount);
     }},
    {0x2A46, "ATT_NEW_ALERT", kText, "GetNewAlertText", LogForm::kPlain, &f::kNewAlertOctetToStruct,
     [](const AttValueStruct& v) { return NewAlertText(v.value.newAlert); }},
    {0x2A47, "ATT_SUPPORTED_NEW_ALERT_CATEGORY", kText, "GetSupportedNewAlertCategoryText", LogForm::kPlain,
     &f::kSupportedNewAlertCategoryOctetToStruct,
     [](const AttValueStruct& v) {
         // Masks print in decimal, unlike the hex used for bit fields in the automation texts:
         // bits 0 and 1 set in the first mask read as 3.
         const AttCategoryIdBitMaskComponent& m = v.value.supportedNewAlertCategory.categoryIdBitMask;
         return formatStdString("Category ID Bit Mask 0 = %d,Category ID Bit Mask 1 = %d", m.bitMask0, m.bitMask1);
     }},
    {0x2A48, "ATT_SUPPORTED_UNREAD_ALERT_CATEGORY", kText, "GetSupportedUnreadAlertCategoryText", LogForm::kPlain,
     &f::kSupportedUnreadAlertCategoryOctetToStruct,
     [](const AttValueStruct& v) {
         // This wording is identical to that of 0x2A47, so the text alone does not tell the two
         // types apart; the label and method name do.
         const AttCategoryIdBitMaskComponent& m = v.value.supportedUnreadAlertCategory.categoryIdBitMask;
         return formatStdString("Category ID Bit Mask 0 = %d,Category ID Bit Mask 1 = %d", m.bitMask0, m.bitMask1);
     }},
};
// clang-format on

}  // namespace

// The array has static storage, so row pointers taken from the span stay valid for the whole run.
// A row added above is picked up by its size, but the table test also needs the type in its list
// of expected rows.
std::span<const TextRow> AlertsTextRows() { return kRows; }

}  // namespace valuetext
