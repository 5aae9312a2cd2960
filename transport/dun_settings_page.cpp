/*
 * Edits modem settings, one per listed name, by splitting a setting text into a port and serial
 * parameters and building a new text from them. Selecting a name loads portText_ and parameters_
 * through ShowSetting; a new port or a changed port dialog updates them, and StoreEdit puts the
 * rebuilt text into settingsByName_. Edits wait in that map until Apply passes them to the
 * settings facade. OnInitDialog must run first, since it fills both lists.
 */
#include "transport/dun_settings_page.h"

#include "platform/common/log_handler.h"
#include "platform/ui/dialog_front.h"
#include "transport/serial_enum.h"
#include "transport/setting_kinds.h"
#include "transport/settings_ids.h"
#include "transport/settings_interface.h"

using namespace settings_ids;

namespace {

void LogNoText(const char* what, unsigned value) {
    LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
        kvlog::kStartup, kvlog::kError, "CDunSettingsPage: %s %u has no setting text; kept the previous one", what,
        value);
}

}  // namespace

CDunSettingsPage::CDunSettingsPage(std::vector<std::string> settingNames)
    : PropertyPage(kDunTemplate, "Dial-up Network"), settingNames_(std::move(settingNames)) {
    DeclareControl(kDunSettingsList, ui::ControlKind::ListView);
    DeclareControl(kDunPortList, ui::ControlKind::ComboBox);
    DeclareControl(kDunPropertiesButton, ui::ControlKind::Button, "Properties");
}

bool CDunSettingsPage::OnInitDialog() {
    CSerialEnum ports;
    // The ports are listed before a setting is shown, because ShowSetting looks its port up among
    // these texts; port number 3 is listed as "COM3".
    for (int i = 0; i < ports.GetCount(); ++i) AddString(kDunPortList, "COM" + std::to_string(ports.GetPortNumber(i)));
    for (const std::string& name : settingNames_) AddString(kDunSettingsList, name);
    if (GetCount(kDunSettingsList) <= 0) {
        // Nothing to edit.
        EnableWindow(kDunPropertiesButton, false);
        EnableWindow(kDunPortList, false);
        return true;
    }
    SetCurSel(kDunSettingsList, 0);
    ShowSetting(CSettingsInterface::GetInstance()->GetSetting(GetLBText(kDunSettingsList, 0), transport::kKindModem));
    return true;
}

void CDunSettingsPage::OnNotify(int id, ui::Notify code) {
    if (id == kDunSettingsList && code == ui::Notify::ItemChanged) {
        OnItemChangedSettings();
    } else if (id == kDunPortList && code == ui::Notify::SelChange) {
        OnSelChangePort();
    } else if (id == kDunPropertiesButton && code == ui::Notify::Clicked) {
        OnProperties();
    } else {
        PropertyPage::OnNotify(id, code);
    }
}

void CDunSettingsPage::ShowSetting(const std::string& setting) {
    transport::SerialSetting serial = transport::ReadSerialSetting(setting);
    // portText_ is read back from the list instead of taken from serial.port, so it follows what
    // the list could select. OnProperties and StoreEdit both stop when it is empty.
    SetCurSel(kDunPortList, FindStringExact(kDunPortList, serial.port));
    portText_ = GetWindowText(kDunPortList);
    parameters_ = serial.parameters;
    EnableWindow(kDunPropertiesButton, true);
}

void CDunSettingsPage::OnItemChangedSettings() {
    int selected = GetCurSel(kDunSettingsList);
    if (selected < 0) {
        EnableWindow(kDunPropertiesButton, false);
        EnableWindow(kDunPortList, false);
        return;
    }
    EnableWindow(kDunPropertiesButton, true);
    EnableWindow(kDunPortList, true);
    std::string name = GetLBText(kDunSettingsList, selected);
    // An edit made on this page wins over the facade's text, so switching to another name and back
    // does not lose it.
    auto edited = settingsByName_.find(name);
    ShowSetting(edited != settingsByName_.end()
                    ? edited->second
                    : CSettingsInterface::GetInstance()->GetSetting(name, transport::kKindModem));
}

void CDunSettingsPage::OnSelChangePort() {
    portText_ = GetWindowText(kDunPortList);
    StoreEdit();
}

// Passes the parameters to the port dialog as numbers, then takes back the values that a setting
// text can express.
void CDunSettingsPage::OnProperties() {
    portText_ = GetWindowText(kDunPortList);
    if (portText_.empty()) return;
    ui::Dcb dcb;
    dcb.baudRate = static_cast<uint32_t>(parameters_.baudRate);
    dcb.byteSize = transport::DataBitsFlagToCount(parameters_.dataBitsFlag);
    dcb.parity = parameters_.parityCode;
    dcb.stopBits = parameters_.stopBitsCode;
    dcb.outxCtsFlow = parameters_.ctsOutputFlow != 0;
    dcb.rtsControl = static_cast<uint8_t>(parameters_.rtsControl);
    dcb.outX = parameters_.xonXoffOutput != 0;
    dcb.inX = parameters_.xonXoffInput != 0;
    // Keeps the values as handed to the dialog. A cancelled or unchanged dialog ends here without
    // marking an edit, and the comparisons below convert only the fields that differ.
    const ui::Dcb shown = dcb;
    if (!ui::CommConfigDialog(portText_, dcb) || dcb == shown) return;

    // Each field is judged by itself on a copy. If 9600 baud is changed to 14400 together with the
    // parity, 14400 has no text, so p keeps 9600 while a parity that has a text is still taken
    // over.
    transport::SerialParameters p = parameters_;
    if (dcb.baudRate != shown.baudRate) {
        if (transport::BaudRateText(static_cast<int>(dcb.baudRate))) {
            p.baudRate = static_cast<int>(dcb.baudRate);
        } else {
            LogNoText("baud rate", dcb.baudRate);
        }
    }
    if (dcb.byteSize != shown.byteSize) {
        // A flag of 0 means that the count has no data-bits flag.
        uint8_t flag = transport::DataBitsCountToFlag(dcb.byteSize);
        if (flag != 0) {
            p.dataBitsFlag = flag;
        } else {
            LogNoText("data bits", dcb.byteSize);
        }
    }
    if (dcb.parity != shown.parity) {
        if (transport::ParityText(dcb.parity)) {
            p.parityCode = dcb.parity;
        } else {
            LogNoText("parity", dcb.parity);
        }
    }
    if (dcb.stopBits != shown.stopBits) {
        if (transport::StopBitsText(dcb.stopBits)) {
            p.stopBitsCode = dcb.stopBits;
        } else {
            LogNoText("stop bits", dcb.stopBits);
        }
    }
    p.ctsOutputFlow = dcb.outxCtsFlow ? 1 : 0;
    p.rtsControl = dcb.rtsControl;
    p.xonXoffOutput = dcb.outX ? 1 : 0;
    p.xonXoffInput = dcb.inX ? 1 : 0;
    parameters_ = p;
    StoreEdit();
}

// Needs a selected name and a port. If no text can be built, both the map and the change flag stay
// untouched; otherwise the new text replaces any earlier edit of that name.
void CDunSettingsPage::StoreEdit() {
    int selected = GetCurSel(kDunSettingsList);
    if (selected < 0 || portText_.empty()) return;
    std::optional<std::string> setting = transport::BuildSerialSetting(transport::kPrefixModem, portText_, parameters_);
    if (!setting) return;
    settingsByName_[GetLBText(kDunSettingsList, selected)] = *setting;
    changed_ = true;
}

bool CDunSettingsPage::Apply() {
    if (!changed_) return true;
    bool all = true;
    for (const auto& [name, setting] : settingsByName_) {
        // SetSetting stands before "&& all" so that it runs for each entry even after a refusal:
        // if the first of three is refused, the other two are still sent and the result is false.
        all = CSettingsInterface::GetInstance()->SetSetting(name, setting) && all;
    }
    // The map is not emptied, so after a further edit the next Apply sends the earlier entries
    // again as well.
    changed_ = false;
    return all;
}
