// The 24 transport callbacks the transport bridge hands to the protocol stack
// through the stack's SetZtTransportCallbacks export, in argument order, and
// the stack upcalls that callback 1 registers. Types only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

// Stack upcalls registered by callback 1.
using StackPacketInFn = void (*)(const uint8_t* packet, int length);
using StackBufferSizeFn = bool (*)(int* size);
// Receive upcalls handed to the driver (event, ACL data, SCO).
using ReceiveFn = bool (*)(const uint8_t* packet, int length);

using RegisterStackCallbacksFn = void (*)(StackPacketInFn eventIn, StackPacketInFn dataIn,
                                          StackBufferSizeFn eventBufferSize, StackBufferSizeFn dataBufferSize);  // 1
using StartTransportFn = bool (*)(const std::string& instanceName, const std::string& setting);                 // 2
using SetCallbacksEntryFn = bool (*)();                                                                          // 3
using CopySettingPrefixFn = void (*)(char* buffer, uint16_t bufferSize);                                         // 4
using GetSettingFn = void (*)(const std::string& instanceName, const std::string& settingName,
                              const std::string& kind, char** out);                                              // 5
using GetActiveSettingFn = void (*)(char** out);                                                                 // 6
using SendPacketFn = bool (*)(int userId, const uint8_t* packet, int length);                                   // 7, 8, 9
using HasMoreButtonFn = bool (*)();                                                                              // 10
using SetScoBandwidthFn = bool (*)(int bandwidth, int scoHandle, int mode);                                      // 11
using StartTestCaseFn = uint8_t (*)(const char* name, const char* profile);                                      // 12
using EndTestCaseFn = uint8_t (*)(const char* name, int verdict);                                                // 13
using LogVerdictDescriptionFn = uint8_t (*)(const char* text, int verdict);                                      // 14
using LockFn = bool (*)(bool lock);                                                                              // 15
using ReinitialiseFn = int (*)(std::vector<char> setting, ReceiveFn event, ReceiveFn data, ReceiveFn sco);       // 16
using IntQueryFn = int (*)();                                                                                    // 17-21
using HandlePacketFn = bool (*)(const uint8_t* packet, int length);                                              // 22-24

}  // namespace zt
