/*
 * Edits the socket setting stored under kPanLanSettingName through an address and a port field.
 * OnInitDialog loads it from the settings facade, OnNotify rebuilds setting_ from both fields on
 * an edit, and Apply sends the text back only if changed_ is set.
 */
#include "transport/raw_socket_settings_page.h"

#include "platform/ui/control.h"
#include "transport/setting_kinds.h"
#include "transport/setting_string.h"
#include "transport/settings_ids.h"
#include "transport/settings_interface.h"

using namespace settings_ids;

CRawSocketSettingsPage::CRawSocketSettingsPage() : PropertyPage(kRawSocketTemplate, "Raw Socket") {
    DeclareControl(kRawSocketAddress, ui::ControlKind::IpAddress, "0.0.0.0");
    DeclareControl(kRawSocketPort, ui::ControlKind::Edit);
}

bool CRawSocketSettingsPage::OnInitDialog() {
    setting_ = CSettingsInterface::GetInstance()->GetSetting(transport::kPanLanSettingName,
                                                             transport::kKindPanRawSocket);
    // A stored host name such as "localhost" is not a dotted quad, so the address field then
    // starts at 0.0.0.0.
    transport::SocketSetting socket = transport::ReadSocketSetting(setting_);
    // The address field holds only an address.
    SetWindowText(kRawSocketAddress, ui::IsDottedQuad(socket.address) ? socket.address : "0.0.0.0");
    SetWindowText(kRawSocketPort, socket.port);
    // Cleared after the fields are filled, so that filling them does not count as an edit.
    changed_ = false;
    return true;
}

void CRawSocketSettingsPage::OnNotify(int id, ui::Notify code) {
    if ((id == kRawSocketAddress && code == ui::Notify::IpFieldChanged) ||
        (id == kRawSocketPort && code == ui::Notify::EditChange)) {
        setting_ = transport::BuildSocketSetting(transport::kPrefixRawSocket, GetWindowText(kRawSocketAddress),
                                                 GetWindowText(kRawSocketPort));
        changed_ = true;
        return;
    }
    PropertyPage::OnNotify(id, code);
}

bool CRawSocketSettingsPage::Apply() {
    // Without an edit nothing is sent and the stored text stays as it is.
    if (!changed_) return true;
    changed_ = false;
    return CSettingsInterface::GetInstance()->SetSetting(transport::kPanLanSettingName, setting_);
}
