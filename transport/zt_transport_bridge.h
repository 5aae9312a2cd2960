// The transport bridge: the code behind the 24 transport callbacks that the
// protocol stack reaches the controller through.
//
// Starting a transport maps the kind prefix of the setting to a driver file
// through a closed table ("ETPL" zt_serial, "VROUSB"/"CSRUSB" zt_usb3; no
// other name or path is ever loaded), loads and binds it by name, and
// initialises it with the rest of the setting. With zt_usb3 bound, a device
// that cannot be opened is looked for under the other USB device names, and
// a name found that way is stored back under "LM_A". Afterwards the
// forwarders pass the stack's commands and data into the driver, and the
// receive upcalls pass what the driver's reader threads deliver back to the
// stack as a zero-padded copy of the stack's own buffer size.
//
// Every entry catches whatever is thrown below it and answers with its
// failure result instead; nothing throws into the stack.
//
// State: one bridge per process. The four stack upcalls are atomic and held
// (shared) while one runs, so a stack that takes them back is not entered
// afterwards; the
// settings and results are locked; the driver binding is held shared by
// every call into the driver and exclusively only to load or unload it, so a
// driver is never unloaded under a running call. Starts, re-initialisation
// and unloading are serialised. The copy buffers are per reader thread, each
// of the size the stack gave once, so two devices' readers never share one.
//
// THREAD-SAFETY: every function may be called from any thread; the receive
// upcalls run on the driver's reader threads, possibly during a start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/library.h"
#include "stack/stack_transport_callbacks.h"

namespace transport::bridge {

// Setting names, texts and limits.
inline constexpr const char* kActiveSettingName = "LM_A";
inline constexpr const char* kActiveSettingKind = "TS";
inline constexpr const char* kUsbDriverFile = "zt_usb3.dll";
inline constexpr const char* kSerialDriverFile = "zt_serial.dll";
inline constexpr const char* kRetryCsrForm = "VROUSB_CSR%d_";
inline constexpr const char* kRetryBtwForm = "VROUSB_BTWUSB-%d_";
inline constexpr int kMaxDeviceRetries = 8;
// A driver that keeps answering busy is given up on after this long
// (os::clock milliseconds).
inline constexpr uint32_t kBusyRepeatLimitMs = 2000;
// Largest receive buffer the bridge takes from the stack's size upcalls.
inline constexpr int kMaxCopyBufferSize = 1 << 20;
inline constexpr const char* kErrorCaption = "Transport error";
// The output-window line of a start that failed, followed by ": <reason>".
inline constexpr const char* kStartFailedLine = "The transport could not be started";

// The driver file of a kind prefix, or null for a prefix outside the table.
const char* DriverFileOfPrefix(const std::string& prefix);

// ---- the callback table, in argument order ------------------------------------
// Replaces the stack upcalls (nulls take them back) and forgets the buffer
// sizes; returns once no upcall of another thread is still inside the old ones.
void BTTL_ZtTransportRegisterStackCallbacks(zt::StackPacketInFn eventIn, zt::StackPacketInFn dataIn,
                                            zt::StackBufferSizeFn eventBufferSize,
                                            zt::StackBufferSizeFn dataBufferSize);                     // 1
bool BTTL_ZtTransportStartTransport(const std::string& instanceName, const std::string& setting);    // 2
bool BTTL_ZtTransportSetCallbacksEntry();                                                             // 3
// Copies the current setting's prefix and a zero. A null buffer or size 0:
// nothing; a prefix that does not fit: an empty text.
void BTTL_ZtTransportCopySettingPrefix(char* buffer, uint16_t bufferSize);                            // 4
// *out receives a new[]-allocated zero-terminated copy (the caller frees it
// with delete[]); an empty one when the look-up fails (unknown kind).
void BTTL_ZtTransportGetSetting(const std::string& instanceName, const std::string& settingName,
                                const std::string& kind, char** out);                                 // 5
void BTTL_ZtTransportGetActiveSetting(char** out);                                                    // 6
bool BTTL_ZtTransportSendData(int userId, const uint8_t* packet, int length);                         // 7
bool BTTL_ZtTransportSendSco(int userId, const uint8_t* packet, int length);                          // 8
bool BTTL_ZtTransportSendCommand(int userId, const uint8_t* packet, int length);                      // 9
bool BTTL_ZtTransportHasMoreButton();                                                                 // 10
bool BTTL_ZtTransportSetScoBandwidth(int bandwidth, int scoHandle, int mode);                         // 11
// 12-14: 1 when the driver's entry was called, 0 when it is not bound.
uint8_t BTTL_ZtStartTestCase(const char* name, const char* profile);                                  // 12
uint8_t BTTL_ZtEndTestCase(const char* name, int verdict);                                            // 13
uint8_t BTTL_ZtLogVerdictDescription(const char* text, int verdict);                                  // 14
bool BTTL_ZtLock(bool lock);                                                                          // 15
int BTTL_ZtTransportReinitialise(std::vector<char> setting, zt::ReceiveFn event, zt::ReceiveFn data,
                                 zt::ReceiveFn sco);                                                  // 16
// The driver's more dialog with the current setting: 1 when it answered a
// new setting (which becomes the current one), 0 otherwise, -1 unbound.
int BTTL_ZtTransportShowMoreDialog();                                                                 // 17
int BTTL_ZtExit();                                                                                    // 18
int BTTL_ZtUnloadSnifferApi();                                                                        // 19
int BTTL_ZtTransportGetInstance();                                                                    // 20
int BTTL_ZtTransportGetPvStatus();                                                                    // 21
bool BTTL_ZtTransportHandleEvent(const uint8_t* packet, int length);                                  // 22
bool BTTL_ZtTransportHandleData(const uint8_t* packet, int length);                                   // 23
bool BTTL_ZtTransportHandleSco(const uint8_t* packet, int length);                                    // 24

// ---- receive upcalls handed to the driver --------------------------------------
// False when the stack gave no buffer size, the packet is empty or longer
// than the stack's buffer, or the stack registered no upcall.
bool BTTL_ZtTransportEventReceived(const uint8_t* event, int length);
bool BTTL_ZtTransportDataReceived(const uint8_t* packet, int length);
bool BTTL_ZtTransportScoReceived(const uint8_t* packet, int length);

// ---- further operations ----------------------------------------------------------
// Initialises the bound driver once more with the current setting; false
// without a driver or on any negative answer.
bool BTTL_ZtTransportSetCallbacks();
void BTTL_ZtTransportUnloadSnifferApi();
// zt_exit, then the driver is unloaded and forgotten.
void BTTL_ZtTransportUnload();
bool BTTL_ZtLockValue(uint8_t lock);

// Binds the stack module's SetZtTransportCallbacks and calls it with the key
// and the 24 entries above in table order; nothing when the module is null
// or lacks the export.
void HandCallbacksToStack(os::Module stack, const std::string* key);

// True for the 12-byte ACL packet the data upcall drops.
bool IsDroppedAclPacket(const uint8_t* packet, int length);

namespace test {
// Unloads the driver and forgets every setting, result, upcall and buffer size.
void Reset();
std::string CurrentSetting();
std::string ActiveSetting();
// The table file name of the bound driver ("" when none).
std::string BoundDriverFile();
}  // namespace test

}  // namespace transport::bridge
