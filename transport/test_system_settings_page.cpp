/*
 * Lets the user pick a transport driver and keeps the resulting setting until it is applied. The
 * constructor fills transports_ with the loaded libraries, and the later methods only look entries
 * up in it. OnInitDialog seeds settingsByPrefix_ from the stored setting, and a list selection or
 * a More answer adds to that map and sets chosen_. CurrentSetting reads the map before it asks a
 * library, so a refined setting survives switching to another transport and back. Apply is the one
 * step that writes chosen_ to the stored settings.
 */
#include "transport/test_system_settings_page.h"

#include "platform/common/log_handler.h"
#include "transport/setting_kinds.h"
#include "transport/setting_string.h"
#include "transport/settings_ids.h"
#include "transport/settings_interface.h"

using namespace settings_ids;

namespace {

// Strips the space character only, so tabs stay. Text that is empty or all spaces returns early,
// which keeps npos out of the length sum. With two spaces before "VROUSB_CSR0_" and one after,
// first is 2 and last is 13, giving 12 characters.
std::string TrimSpaces(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

CTestSystemSettingsPage::CTestSystemSettingsPage() : PropertyPage(kTestSystemTemplate, "Test System") {
    DeclareControl(ui::kIdStatic, ui::ControlKind::Label, "Transport Layer");
    DeclareControl(kTransportList, ui::ControlKind::ComboBox);
    DeclareControl(kMoreButton, ui::ControlKind::Button, "More...");
    for (const transport::TransportLibrary& library : transport::kPageTransports) {
        os::Module module = transport::LoadTransportLibrary(library.fileName);
        // Skipping a null module means each entry in transports_ holds one that the destructor has
        // to free.
        if (module == nullptr) continue;
        transports_.push_back({library.displayText, library.prefix, module, transport::LookUpPageEntryPoints(module)});
    }
}

CTestSystemSettingsPage::~CTestSystemSettingsPage() {
    for (Transport& transport : transports_) os::FreeLibrary(transport.module);
}

std::vector<std::string> CTestSystemSettingsPage::TransportNames() const {
    std::vector<std::string> names;
    for (const Transport& transport : transports_) names.push_back(transport.displayText);
    return names;
}

bool CTestSystemSettingsPage::OnInitDialog() {
    // The list must be filled before the preselection below, which searches it by display text.
    for (const Transport& transport : transports_) AddString(kTransportList, transport.displayText);
    // "More..." is for a chosen transport whose library offers it.
    EnableWindow(kMoreButton, false);
    // Exceptions of the settings object are not caught here.
    std::string setting = TrimSpaces(CSettingsInterface::GetInstance()->GetSetting(
        transport::kTestSystemSettingName, transport::kKindTs));
    std::size_t first = setting.find('_');
    // A setting needs two underscores to be used: "VROUSB_CSR0_" has them at 6 and 11 and gives
    // the prefix "VROUSB", while "VROUSB_CSR0" has one and selects nothing.
    if (first != std::string::npos && setting.find('_', first + 1) != std::string::npos) {
        std::string prefix = setting.substr(0, first);
        // Kept even if no loaded transport has this prefix. chosen_ stays empty, because showing
        // the stored setting is not a choice.
        settingsByPrefix_[prefix] = setting;
        for (const Transport& transport : transports_) {
            if (transport.prefix != prefix) continue;
            int index = FindStringExact(kTransportList, transport.displayText);
            if (index >= 0) {
                SetCurSel(kTransportList, index);
                listText_ = transport.displayText;
            }
            UpdateMoreState(transport);
        }
    }
    return true;
}

void CTestSystemSettingsPage::OnNotify(int id, ui::Notify code) {
    if (id == kTransportList && code == ui::Notify::SelChange) {
        OnSelChangeTransport();
    } else if (id == kMoreButton && code == ui::Notify::Clicked) {
        OnMore();
    } else {
        PropertyPage::OnNotify(id, code);  // the right button and the rest: default handling
    }
}

const CTestSystemSettingsPage::Transport* CTestSystemSettingsPage::FindTransport(const std::string& text) const {
    for (const Transport& transport : transports_) {
        if (transport.displayText == text) return &transport;
    }
    return nullptr;
}

void CTestSystemSettingsPage::UpdateMoreState(const Transport& transport) {
    // The null test comes first because a library may lack this entry point; such a library gets a
    // disabled button.
    bool more = transport.entry.hasMoreButton != nullptr && transport.entry.hasMoreButton();
    EnableWindow(kMoreButton, more);
}

std::optional<std::string> CTestSystemSettingsPage::Accepted(const std::string& setting, const char* source) const {
    if (setting.empty()) return std::nullopt;
    // A value from CheckSetting is the reason for refusal, and no value means the setting is well
    // formed. Empty text has already returned above without a log line.
    if (std::optional<std::string> why = transport::CheckSetting(setting)) {
        LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(
            kvlog::kStartup, kvlog::kError, "CTestSystemSettingsPage: %s \"%s\" ignored: %s", source,
            transport::LogExcerpt(setting), *why);
        return std::nullopt;
    }
    return setting;
}

std::optional<std::string> CTestSystemSettingsPage::CurrentSetting(const Transport& transport) {
    auto known = settingsByPrefix_.find(transport.prefix);
    if (known != settingsByPrefix_.end()) return known->second;
    if (transport.entry.defaultSettingString == nullptr) return std::nullopt;
    return Accepted(transport.entry.defaultSettingString(), "default setting");
}

void CTestSystemSettingsPage::OnSelChangeTransport() {
    listText_ = GetWindowText(kTransportList);
    const Transport* transport = FindTransport(listText_);
    if (transport == nullptr) return;
    std::optional<std::string> setting = CurrentSetting(*transport);
    if (!setting) return;
    chosen_ = *setting;
    settingsByPrefix_[transport->prefix] = *setting;
    UpdateMoreState(*transport);
}

void CTestSystemSettingsPage::OnMore() {
    listText_ = GetWindowText(kTransportList);
    const Transport* transport = FindTransport(listText_);
    if (transport == nullptr || transport->entry.showMoreDialog == nullptr) return;
    // This may be the library's default, so the dialog can open for a transport that was never
    // picked by a selection change.
    std::optional<std::string> current = CurrentSetting(*transport);
    if (!current) return;
    std::optional<std::string> answer = Accepted(transport->entry.showMoreDialog(*current), "More answer");
    if (!answer) return;
    chosen_ = *answer;
    // chosen_ is what Apply stores; the map entry makes the next More dialog start from this
    // answer.
    settingsByPrefix_[transport->prefix] = *answer;
}

bool CTestSystemSettingsPage::Apply() {
    if (chosen_.empty()) return true;
    return CSettingsInterface::GetInstance()->SetSetting(transport::kTestSystemSettingName, chosen_);
}
