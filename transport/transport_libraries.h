// The transport-driver libraries the test-system settings page lists, and
// the page's optional entry points in them.
//
// Only the fixed file names of the table are ever loaded (through
// os::LoadLibrary, which resolves them beside the loading module, never in
// the current directory); no name or path from a setting reaches a load.
// Each of the page's entry points is looked up under the driver interface's
// zt_ name first, then under the page's plain name.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/os/library.h"

namespace transport {

struct TransportLibrary {
    const char* fileName;
    const char* displayText;
    const char* prefix;
};

// In the order the page lists them.
inline constexpr std::array<TransportLibrary, 2> kPageTransports = {{
    {"zt_serial.dll", "UART (H:4)", "ETPL"},
    {"zt_usb3.dll", "USB (H:2)", "CSRUSB"},
}};

// Loads one of the table's file names; null for any other name or a failed load.
os::Module LoadTransportLibrary(const std::string& fileName);

using HasMoreButtonFn = bool (*)();
using DefaultSettingStringFn = std::string (*)();
using ShowMoreDialogFn = std::string (*)(std::string currentSetting);

struct PageEntryPoints {
    HasMoreButtonFn hasMoreButton = nullptr;
    DefaultSettingStringFn defaultSettingString = nullptr;
    ShowMoreDialogFn showMoreDialog = nullptr;
};

// Name pairs, zt_ name first.
inline constexpr const char* kHasMoreButtonNames[] = {"zt_transport_has_more_button", "transport_has_more_button"};
inline constexpr const char* kDefaultSettingNames[] = {"zt_transport_get_default_setting_string",
                                                        "transport_get_default_setting_string"};
inline constexpr const char* kShowMoreDialogNames[] = {"zt_transport_show_more_dialog", "transport_show_more_dialog"};

// Null members for entry points the module has under neither name.
PageEntryPoints LookUpPageEntryPoints(os::Module module);

namespace test {
// Tests only: loads the table's file names some other way (for example a
// fake driver by its path). The loader is only ever given a table name.
// Returns the previous loader; null restores os::LoadLibrary.
using LibraryLoader = std::function<os::Module(const std::string& fileName)>;
LibraryLoader SetTransportLibraryLoader(LibraryLoader loader);
}  // namespace test

}  // namespace transport
