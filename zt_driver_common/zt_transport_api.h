// The transport-driver interface of zt_usb3 and zt_serial as their callers
// bind it: the receive callback type, the initialise results and the function
// type of each export (bound by name with os::GetProc). The default-setting
// and more-dialog exports carry their texts as std::string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A receive callback: the packet without a packet-type byte and its length.
// The buffer belongs to the driver and is valid only during the call.
using ZtReceiveCallback = bool (*)(const uint8_t* packet, int length);

inline constexpr int ZT_TP_BUSY = -2;
inline constexpr int ZT_TP_ERROR = -1;

namespace zt_api {
using Initialise = int (*)(std::vector<char> setting, ZtReceiveCallback event, ZtReceiveCallback acl,
                           ZtReceiveCallback sco);
using Send = bool (*)(int user, const uint8_t* packet, int length);
using GetDefaultSettingString = std::string (*)();
using HasMoreButton = bool (*)();
using ShowMoreDialog = std::string (*)(std::string current);
using SetScoBandwidth = bool (*)(int bandwidth, int scoHandle, int mode);
using StartTestCase = void (*)(const char* name, const char* profile);
using EndTestCase = void (*)(const char* name, int verdict);
using LogVerdictDescription = void (*)(const char* text, int verdict);
using Lock = bool (*)(bool lock);
using Exit = bool (*)();
using UnloadSnifferApi = bool (*)();
using Handle = bool (*)(const uint8_t* packet, int length);
// zt_transport_failure_reason: why the last initialisation failed, in words
// (empty when it did not fail). Not one of the 16 entries; bound when present.
using FailureReason = std::string (*)();
}  // namespace zt_api
