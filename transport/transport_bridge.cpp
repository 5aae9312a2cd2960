// The transport bridge with no driver bound: the callback table the stack
// receives answers every call with its "not bound" result, and starting a
// transport fails.
#include "transport/transport_bridge.h"

#include "runtime/stack_exports.h"
#include "runtime/stack_key.h"

namespace {

void RegisterStackCallbacks(zt::StackPacketInFn, zt::StackPacketInFn, zt::StackBufferSizeFn, zt::StackBufferSizeFn) {}
bool StartTransport(const std::string&, const std::string&) { return false; }
bool SetCallbacksEntry() { return BTTL_ZtTransportSetCallbacks(); }
void CopySettingPrefix(char* buffer, uint16_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
}
void GetSetting(const std::string&, const std::string&, const std::string&, char** out) {
    if (out != nullptr) *out = nullptr;
}
void GetActiveSetting(char** out) {
    if (out != nullptr) *out = nullptr;
}
bool SendPacket(int, const uint8_t*, int) { return false; }
bool HasMoreButton() { return false; }
bool SetScoBandwidth(int, int, int) { return false; }
uint8_t StartTestCase(const char*, const char*) { return 0; }
uint8_t EndTestCase(const char*, int) { return 0; }
uint8_t LogVerdictDescription(const char*, int) { return 0; }
bool Lock(bool) { return false; }
int Reinitialise(std::vector<char>, zt::ReceiveFn, zt::ReceiveFn, zt::ReceiveFn) { return -1; }
int Unbound() { return -1; }
int Instance() { return -1; }
int PvStatus() { return 0; }
bool HandlePacket(const uint8_t*, int) { return false; }

}  // namespace

void SetZtTransportCallbacks(os::Module stack) {
    if (stack == nullptr) return;
    auto entry = os::GetProc<::stack::fn::SetZtTransportCallbacks>(stack, "SetZtTransportCallbacks");
    if (entry == nullptr) return;
    entry(g_etsInstanceKey.Pointer(), RegisterStackCallbacks, StartTransport, SetCallbacksEntry, CopySettingPrefix,
          GetSetting, GetActiveSetting, SendPacket, SendPacket, SendPacket, HasMoreButton, SetScoBandwidth,
          StartTestCase, EndTestCase, LogVerdictDescription, Lock, Reinitialise, Unbound, Unbound, Unbound, Instance,
          PvStatus, HandlePacket, HandlePacket, HandlePacket);
}

void BTTL_ZtTransportUnloadSnifferApi() {}

bool BTTL_ZtTransportSetCallbacks() { return false; }
