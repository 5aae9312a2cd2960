// The registry stand-in and INI files.
//
// Registry: a small INI-format file whose sections are key paths
// ("[HKLM\software\tessarovelind\bluetooth VRO 4]") and whose entries are
// values. The file is registry.ini beside this library unless the
// KV_REGISTRY_FILE environment variable names another. Without a file or a
// value, InstallPath is the folder of this library, so the build tree works.
//
// INI files: GetPrivateProfile*-like reads and writes. Section and key names
// compare ignoring case; keys and values are trimmed of blanks. A missing or
// unreadable file (or an empty file name) reads as empty. File names may use
// '\' separators (they are read in '/' form). Writes are atomic (a new file
// renamed over the old one) and serialised within the process; a rewrite
// keeps the file's line ends ("\r\n" or "\n", as its first line has them),
// and a file that is a symbolic link is not rewritten (false, errno ELOOP,
// a line on standard error).
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace os {

inline constexpr const char* kProductRegistryKey = "software\\tessarovelind\\bluetooth VRO 4";

// Reads a string value of a key under HKLM; false when absent.
bool RegQueryString(const std::string& key, const std::string& value, std::string& out);

// "InstallPath" of the product key, as a '/' path ending in '/'.
std::string InstallPath();

// Copies the value (or the default) into buffer, truncated and
// NUL-terminated; returns the characters copied.
uint32_t GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                                 char* buffer, uint32_t size, const std::string& file);
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                             const std::string& file);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback, const std::string& file);
// Writes (creating file and section as needed); false when the file cannot be
// written, or for names and values that would not read back: an empty or
// blank-edged section or key, "[]" in a section, "=" in a key, a key that
// begins with ';' or '[', a line break anywhere.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file);

}  // namespace os
