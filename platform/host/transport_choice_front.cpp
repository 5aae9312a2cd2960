/*
 * Passes a property sheet to the inner front and, after OK, turns the transport selected on the
 * test system page into a setting string. RunSheet reads the selected list text;
 * DefaultSettingOfTransport matches it against the transport table, loads that library and calls
 * its export. Both stored results are cleared before each sheet, so a cancelled sheet leaves
 * nothing from an earlier one.
 */
#include "platform/host/transport_choice_front.h"

#include "platform/os/library.h"
#include "platform/os/message_box.h"
#include "platform/ui/property_sheet.h"
#include "transport/settings_ids.h"
#include "transport/transport_libraries.h"

namespace host {
namespace {

constexpr const char* kTestSystemPage = "Test System";

}  // namespace

std::optional<std::string> DefaultSettingOfTransport(const std::string& displayText) {
    for (const transport::TransportLibrary& library : transport::kPageTransports) {
        if (displayText != library.displayText) continue;
        os::Module module = os::LoadLibrary(library.fileName);
        if (module == nullptr) return std::nullopt;
        std::optional<std::string> setting;
        // The first name the library exports decides: an empty text from it gives nullopt, without
        // trying later names.
        for (const char* name : transport::kDefaultSettingNames) {
            if (auto fn = os::GetProc<transport::DefaultSettingStringFn>(module, name)) {
                std::string text = fn();
                if (!text.empty()) setting = std::move(text);
                break;
            }
        }
        os::FreeLibrary(module);
        return setting;
    }
    return std::nullopt;
}

int TransportChoiceFront::RunSheet(ui::PropertySheet& sheet) {
    chosen_.reset();
    transport_.clear();
    const int result = inner_->RunSheet(sheet);
    if (result != os::kIdOk) return result;
    // The page windows still exist: the sheet destroys them after the front.
    for (std::size_t i = 0; i < sheet.PageCount(); ++i) {
        ui::PropertyPage& page = sheet.Page(i);
        if (page.caption() != kTestSystemPage || !page.IsCreated()) continue;
        const ui::Control* list = page.Find(settings_ids::kTransportList);
        // With no valid selection, chosen_ and transport_ stay empty while the sheet still returns
        // OK.
        if (list == nullptr || list->selection < 0 || list->selection >= static_cast<int>(list->items.size())) break;
        transport_ = list->items[static_cast<std::size_t>(list->selection)];
        chosen_ = DefaultSettingOfTransport(transport_);
        break;
    }
    return result;
}

}  // namespace host
