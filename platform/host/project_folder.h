// The project folder of vro-host and what the host keeps in it: the
// transport chosen in the settings dialog ("vro-host-transport.txt", one
// setting text on one line), which every later vro-host command of the
// project starts the transport with.
//
// THREAD-SAFETY: plain functions; the caller keeps one writer per project.
#pragma once

#include <optional>
#include <string>

namespace host {

inline constexpr const char* kTransportChoiceFile = "vro-host-transport.txt";
inline constexpr std::size_t kMaxSettingLength = 255;

enum class ProjectFolder { kExists, kMade, kRefused };

// An existing folder is taken; a missing one is made (owner-only) when its
// parent folder exists; anything else is refused with *error set.
ProjectFolder PrepareProjectFolder(const std::string& path, std::string* error);

// True for a text the host keeps as a transport setting: 1 to
// kMaxSettingLength printable characters without blanks, a prefix ended by
// '_', and a final '_'.
bool IsUsableSetting(const std::string& setting);

// The setting chosen for the project; nullopt when none was chosen, or, with
// *error set, when the file is there but not usable.
std::optional<std::string> ReadTransportChoice(const std::string& project, std::string* error);

// Replaces the project's choice (a new owner-only file renamed over the old
// one, so a reader never sees half a setting); false with *error set.
bool WriteTransportChoice(const std::string& project, const std::string& setting, std::string* error);

}  // namespace host
