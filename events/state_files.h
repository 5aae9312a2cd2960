// The folder of the event handlers' state files (link_key.txt, the BR/EDR
// link-key store, and DeviceInfo.txt, the Service Changed switch the GATT
// procedures read): the folder the environment variable KV_STATE_DIR names
// when it is an absolute path, otherwise the current directory. A test
// control replaces the choice.
//
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>

namespace events {

inline constexpr const char* kLinkKeyFileName = "link_key.txt";
inline constexpr const char* kDeviceInfoFileName = "DeviceInfo.txt";

// The folder, ending in "/", or "" for the current directory.
std::string StateFolder();
// The path of a state file in that folder.
std::string StateFilePath(const std::string& fileName);

namespace test {
// Uses this folder instead ("" = the current directory); nullopt goes back
// to KV_STATE_DIR and the current directory.
void SetStateFolder(std::optional<std::string> folder);
}  // namespace test

}  // namespace events
